# libFuzzer runs of every reader of untrusted input, bounded in time (QUOR_FUZZ_SECONDS, 60 each by
# default), all targets at once. A crash, a sanitizer report or a broken invariant fails the stage.
set -euo pipefail
build="$QUOR_ROOT/build-fuzz"
seconds="${QUOR_FUZZ_SECONDS:-60}"
fuzz="$QUOR_ROOT/native/fuzz"
# target, dictionary (or -), longest input
targets=(
  "verify_and_parse manifest.dict 8192"
  "strict_json manifest.dict 8192"
  "notes_parse notes.dict 8192"
  "safe_path - 2048"
  "rfc3339_versions - 256"
  "self_update_documents - 4096"
  "bundle_archive archive.dict 16384"
  "redact - 4096"
)
cmake -S "$QUOR_ROOT" -B "$build" -G Ninja -DQUOR_WERROR=ON -DQUOR_FUZZ=ON -DQUOR_TESTS=OFF -DQUOR_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
names=()
for spec in "${targets[@]}"; do names+=("fuzz_${spec%% *}"); done
cmake --build "$build" -j"$(nproc)" --target "${names[@]}"
mkdir -p "$build/artifacts" "$build/logs"
pids=()
for spec in "${targets[@]}"; do
  read -r target dict max_len <<<"$spec"
  # New inputs go to the build's own corpus; the committed seeds stay as they are.
  work="$build/corpus/$target"
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
  [ "$dict" != "-" ] && args+=(-dict="$fuzz/$dict")
  "$build/bin/fuzz_$target" "${args[@]}" "$work" "$fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]%% *}"
  if wait "${pids[$i]}"; then status=passed; else status=FAILED; failed=$((failed + 1)); fi
  echo "fuzz $target (${seconds}s): $status"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE|ERROR|SUMMARY' "$build/logs/$target.log" | tail -n 4
  [ "$status" = passed ] || tail -n 60 "$build/logs/$target.log"
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
