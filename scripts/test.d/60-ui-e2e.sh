# The launcher end to end in Debian's Chromium: the built interface on the browser test host,
# the real native side, a signed release on nginx and a fake service API. Screenshots go to
# build/ui-e2e/.
set -euo pipefail
source "$QUOR_ROOT/scripts/lib/offline.sh"
"$QUOR_ROOT/scripts/build"
cd "$QUOR_ROOT/ui"
npm run --silent build
QUOR_BIN_DIR="$QUOR_ROOT/build/bin" offline timeout 300 npx vitest run -c vitest.e2e.config.ts
