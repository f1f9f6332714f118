# The Release configuration builds as well, warnings as errors; its tests are the native stage's.
set -euo pipefail
QUOR_BUILD_DIR="$QUOR_ROOT/build-release" "$QUOR_ROOT/scripts/build" -DCMAKE_BUILD_TYPE=Release
