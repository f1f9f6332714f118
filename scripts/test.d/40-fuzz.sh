# libFuzzer runs of the manifest verifier and the strict JSON reader, bounded in time (QUOR_FUZZ_SECONDS,
# 60 each by default). A crash, a sanitizer report or a broken invariant fails the stage.
set -euo pipefail
build="$QUOR_ROOT/build-fuzz"
seconds="${QUOR_FUZZ_SECONDS:-60}"
cmake -S "$QUOR_ROOT" -B "$build" -G Ninja -DQUOR_FUZZ=ON -DQUOR_TESTS=OFF -DQUOR_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_verify_and_parse fuzz_strict_json
for target in verify_and_parse strict_json; do
  # New inputs go to the build's own corpus; the committed seeds stay as they are.
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/artifacts"
  echo "fuzzing $target for ${seconds}s"
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -dict="$QUOR_ROOT/native/fuzz/manifest.dict" -artifact_prefix="$build/artifacts/$target-" \
    -print_final_stats=1 "$work" "$QUOR_ROOT/native/fuzz/corpus/$target" 2>&1 | tail -n 60
done
