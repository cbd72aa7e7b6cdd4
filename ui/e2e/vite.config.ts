// The test page: controls that no screen mounts yet, built with the project's own toolchain and
// stylesheet, served to the browser by the runner (never part of ui/build).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';
import { licenceNoticesPlugin } from '../scripts/licences.mjs';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
// The licence notices the program's build made, when there is one: the same text as the program.
const madeLicences = here('../../build/generated/licence-notices.js');

export default defineConfig({
  root: here('./harness'),
  base: './',
  logLevel: 'warn',
  plugins: [svelte({ configFile: false, preprocess: vitePreprocess(), compilerOptions: { runes: true } }), licenceNoticesPlugin(process.env.WRENLOCK_LICENCE_NOTICES ?? (existsSync(madeLicences) ? madeLicences : undefined))],
  resolve: { alias: { $lib: here('../src/lib') } },
  build: {
    outDir: here('./.build'),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // NO_MINIFY=1 keeps names readable in a browser profile of the benchmarks.
    minify: process.env.NO_MINIFY ? false : undefined,
    // The licence notices are one chunk of about 1.1 MB by design, fetched only by their dialog.
    chunkSizeWarningLimit: 1200,
    assetsInlineLimit: (file) => (file.includes('jetbrains-mono-cyrillic-ext') ? true : file.endsWith('.woff2') ? false : undefined)
  }
});
