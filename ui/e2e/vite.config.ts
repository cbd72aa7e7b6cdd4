// The test page: controls that no screen mounts yet, built with the project's own toolchain and
// stylesheet, served to the browser by the runner (never part of ui/build).
import { fileURLToPath } from 'node:url';
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here('./harness'),
  base: './',
  logLevel: 'warn',
  plugins: [svelte({ configFile: false, preprocess: vitePreprocess(), compilerOptions: { runes: true } })],
  resolve: { alias: { $lib: here('../src/lib') } },
  build: {
    outDir: here('./.build'),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // NO_MINIFY=1 keeps names readable in a browser profile of the benchmarks.
    minify: process.env.NO_MINIFY ? false : undefined,
    assetsInlineLimit: (file) => (file.includes('jetbrains-mono-cyrillic-ext') ? true : file.endsWith('.woff2') ? false : undefined)
  }
});
