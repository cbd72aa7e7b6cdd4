import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // The release CSP forbids fetch: module preloads stay plain <link rel="modulepreload">.
  build: { modulePreload: { polyfill: false }, sourcemap: false },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
