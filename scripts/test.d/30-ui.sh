# The interface: build, type check, unit tests, then the tests of the built page and of the kit in Chromium.
set -euo pipefail
cd "$QUOR_ROOT/ui"
npm run --silent build
npx tsc --noEmit
npx vitest run
npx vitest run -c vitest.build.config.ts
