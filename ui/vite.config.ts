import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fontFamilyOf } from "./src/fonts/families.ts";

// The native side embeds dist/ under fixed key shapes (assets/{name}-{hash}.{ext}), so the
// output names stay Vite's own; only the font files, whose package names carry the weight
// as "Saira_700Bold", are named after their font family.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The embedded table holds every picture as a file of its own, never inlined.
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        assetFileNames: (asset) => {
          const family = fontFamilyOf(asset.originalFileNames?.[0] ?? asset.names?.[0] ?? "");
          return family ? `assets/${family}-[hash][extname]` : "assets/[name]-[hash][extname]";
        },
      },
    },
  },
});
