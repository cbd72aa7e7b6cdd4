import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  compilerOptions: { runes: true },
  kit: {
    // A single-page application served from the program's asset table: every unknown path
    // falls back to index.html, nothing is rendered ahead of time.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: false }),
    // The page never fetches: no version polling, no service worker, no inline data script.
    version: { pollInterval: 0 },
    serviceWorker: { register: false },
    output: { bundleStrategy: 'split' },
    alias: { $lib: 'src/lib' }
  }
};
