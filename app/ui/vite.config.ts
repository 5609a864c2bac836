import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The production page is index.html, one script and one style sheet under assets/, and the
// script of the worker that places names in order; the native build packs that folder into the
// executable.
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "safari16",
    modulePreload: false,
    cssCodeSplit: false,
    // The page is one script by design; its size is not a reason to warn.
    chunkSizeWarningLimit: 4096,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    globalSetup: ["scripts/reader-fixtures.setup.mjs"],
    setupFiles: ["src/shelfSize.setup.ts"],
    passWithNoTests: true,
    // The suite runs beside the native tests in one ctest run: on a busy machine a test
    // that renders the frame can take longer than Vitest's default of 5 s.
    testTimeout: 30000,
  },
});
