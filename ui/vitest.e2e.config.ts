import { defineConfig } from "vitest/config";

// The launcher end to end in Chromium against the test host and the real native side; needs
// `npm run build` and the native test tools (quor-ui-host, quor-publish) first.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/e2e/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
