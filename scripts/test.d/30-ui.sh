# The interface: build, type check, unit tests, then the tests of the built page and of the kit in Chromium.
set -euo pipefail
source "$QUOR_ROOT/scripts/lib/offline.sh"
cd "$QUOR_ROOT/ui"
npm run --silent build
npx tsc --noEmit
npx vitest run
offline npx vitest run -c vitest.build.config.ts
