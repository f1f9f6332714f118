# The same tests once more under AddressSanitizer and UBSan (the power cuts have a stage of their own).
set -euo pipefail
source "$QUOR_ROOT/scripts/lib/offline.sh"
QUOR_BUILD_DIR="$QUOR_ROOT/build-asan" "$QUOR_ROOT/scripts/build" -DQUOR_SANITIZE=ON -DQUOR_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  offline ctest --test-dir "$QUOR_ROOT/build-asan" --output-on-failure -j"$(nproc)" -LE 'no-sanitizer|power-cut'
