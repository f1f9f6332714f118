# The interface: build, type check, unit tests, then the tests of the built page and of the kit in Chromium.
set -euo pipefail
cd "$QUOR_ROOT/ui"
npm run --silent build
npx tsc --noEmit
if compgen -G "tests/unit/*.test.ts*" >/dev/null; then npx vitest run; fi
npx vitest run -c vitest.build.config.ts
