import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { licenceNoticesPlugin } from './scripts/licences.mjs';

export default defineConfig({
  plugins: [sveltekit(), licenceNoticesPlugin()],
  // The release CSP forbids fetch: module preloads stay plain <link rel="modulepreload">.
  build: {
    modulePreload: { polyfill: false },
    sourcemap: false,
    // The licence notices are one chunk of about 1.1 MB by design, fetched only by their dialog.
    chunkSizeWarningLimit: 1200,
    // JetBrains Mono's tiny cyrillic-ext subset travels inside the stylesheet; every other
    // font file stays a file of its own, fetched only when its characters appear.
    assetsInlineLimit: (file) => (file.includes('jetbrains-mono-cyrillic-ext') ? true : file.endsWith('.woff2') ? false : undefined)
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    include: ['src/**/*.test.ts', 'scripts/**/*.test.ts'],
    environment: 'node'
  }
});
