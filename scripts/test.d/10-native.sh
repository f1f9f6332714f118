# Native build and every ctest test but the power cuts (a stage of their own).
set -euo pipefail
source "$QUOR_ROOT/scripts/lib/offline.sh"
"$QUOR_ROOT/scripts/build"
offline ctest --test-dir "$QUOR_ROOT/build" --output-on-failure -j"$(nproc)" -LE power-cut
