# Native build and every ctest test.
set -euo pipefail
"$QUOR_ROOT/scripts/build"
ctest --test-dir "$QUOR_ROOT/build" --output-on-failure -j"$(nproc)"
