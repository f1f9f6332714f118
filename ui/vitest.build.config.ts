import { defineConfig } from "vitest/config";

// Tests of the built page and of the kit in a real browser; they need `npm run build` first.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/build/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // The layout walk runs one test per language at once.
    maxConcurrency: 7,
  },
});
