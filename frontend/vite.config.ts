import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";
import tailwindcss from "@tailwindcss/vite";

// The built files are packed into the executable and served from the app's own
// scheme, so the build must be self-contained: no CDN, no inline scripts (the
// page's CSP allows only 'self' scripts).
export default defineConfig({
  plugins: [solid(), tailwindcss()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test-setup.ts"],
    // Tests wait for conditions, never for a time; these limits are only there to end a hang.
    // Mounting a page in jsdom takes well under a second on an idle machine but many seconds
    // on a shared, busy one, so the default of 5 s failed correct tests.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
