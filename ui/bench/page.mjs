// The whole window of the test page for the browser benchmarks: built with the project's Vite,
// served from memory, its IPC forwarded to the bridge. The page is http://bench.test/index.html.
import { existsSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const e2e = fileURLToPath(new URL('../e2e', import.meta.url));
const pages = join(e2e, '.build');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

export const benchPage = 'http://bench.test/index.html?fixture=App';

// Where fetching the answer starts to cost less than the binding: through the binding a 60 KB
// answer reaches the page in ~7 ms and a 128 KB one in ~11, fetched ~18 and ~20; they meet near
// 350 KB, and at 1 MB the fetch takes 55 ms against 79.
const largeReply = 256 * 1024;
const replies = new Map();
let nextReply = 1;

export function buildBenchPages() {
  return build({ configFile: join(e2e, 'vite.config.ts'), logLevel: 'warn' });
}

/** A new page whose calls go to the bridge, or to `answer` when it gives a result for them;
 * `onAnswer` sees each request after its answer; `scripts` run after the IPC is installed,
 * before the page's own. */
export async function openBenchPage(
  browser,
  bridge,
  { scripts = [], onAnswer = () => {}, answer = () => undefined, viewport = { width: 1280, height: 800 } } = {}
) {
  const installer = `(${readFileSync(join(e2e, 'lib/ipc-installer.js'), 'utf8').trim().replace(/;$/, '')})();`;
  const context = await browser.newContext({ locale: 'fr-FR', timezoneId: 'Europe/Paris', viewport });
  await context.addInitScript({ content: installer });
  for (const content of scripts) await context.addInitScript({ content });
  await context.exposeBinding('__wrenlockTestInvoke', async (_source, request) => {
    const own = answer(request);
    const text = own === undefined ? await bridge.invokeText(request) : JSON.stringify({ ok: own });
    onAnswer(request);
    // As text, as the shell sends it; a large one is fetched, so that the page holds only what the
    // program's page would hold (the binding keeps copies of what it carries).
    if (text.length < largeReply) return text;
    const id = nextReply++;
    replies.set(id, text);
    return { fetchReply: `/__reply/${id}` };
  });
  await context.route('http://bench.test/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    const reply = /^\/__reply\/(\d+)$/.exec(path);
    if (reply) {
      const body = replies.get(Number(reply[1]));
      replies.delete(Number(reply[1]));
      return body === undefined ? route.fulfill({ status: 404 }) : route.fulfill({ headers: { 'Content-Type': 'application/json' }, body });
    }
    const file = join(pages, path === '/' ? 'index.html' : path);
    if (!file.startsWith(pages) || !existsSync(file)) return route.fulfill({ status: 404 });
    return route.fulfill({ headers: { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }, body: readFileSync(file) });
  });
  return context.newPage();
}

// Runs two measurements alternately, so that the machine's drift weighs on both alike, and
// gives their medians.
export async function alternate(runs, ours, peer) {
  const a = [];
  const b = [];
  for (let run = 0; run < runs; run++) {
    if (run % 2) {
      b.push(await peer());
      a.push(await ours());
    } else {
      a.push(await ours());
      b.push(await peer());
    }
  }
  return [median(a), median(b)];
}

export function median(values) {
  return [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
}
