/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The build output is embedded into the executable and served from its own scheme,
// so every reference is relative ("./assets/…") and no image is inlined: the table
// holds exactly the page, one script, one style sheet and the logo.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Time in these tests is faked; a real-time limit is only a backstop against a test
    // that hangs, and a machine kept busy can take more than the default 5 s for a long one.
    testTimeout: 60_000,
    // Vitest gives each file's worker a fixed minute to start, page environment included; on
    // a busy machine, fewer starting at once each get enough of the processor to make it.
    maxWorkers: '50%',
  },
});
