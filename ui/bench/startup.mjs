// Start-up of the whole window with 50 repositories: from the page's load to `startup_ready`,
// against one `get_workspace` through the same bridge, in the same run. One line:
//   what: ours X ms, peer Y ms (peer), ratio Z
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const e2e = join(ui, 'e2e');
const pages = join(e2e, '.build');
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const runs = 15;

if (!existsSync(bridgeExecutable)) {
  console.log(`start-up: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

await build({ configFile: join(e2e, 'vite.config.ts'), logLevel: 'warn' });
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

try {
  const paths = Array.from({ length: 50 }, (_, i) => fixtures.repository(`depot-${i}`));
  for (const path of paths) await bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: paths.slice(0, 5) } });

  const installer = `(${readFileSync(join(e2e, 'lib/ipc-installer.js'), 'utf8').trim().replace(/;$/, '')})();`;
  const context = await browser.newContext({ locale: 'fr-FR', viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: installer });
  let ready = () => {};
  await context.exposeBinding('__wrenlockTestInvoke', async (_source, request) => {
    const answer = await bridge.invoke(request);
    if (request.cmd === 'startup_ready') ready();
    return answer;
  });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
  await context.route('http://bench.test/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(pages, path === '/' ? 'index.html' : path);
    if (!file.startsWith(pages) || !existsSync(file)) return route.fulfill({ status: 404 });
    return route.fulfill({ headers: { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }, body: readFileSync(file) });
  });
  const page = await context.newPage();

  const startup = async () => {
    const done = new Promise((resolve) => (ready = resolve));
    const start = performance.now();
    await page.goto('http://bench.test/index.html?fixture=App', { waitUntil: 'commit' });
    await done;
    return performance.now() - start;
  };
  const workspace = async () => {
    const start = performance.now();
    await bridge.invoke({ cmd: 'get_workspace', args: {} });
    return performance.now() - start;
  };

  await startup();
  const ours = [];
  const peer = [];
  for (let run = 0; run < runs; run++) {
    // Alternated, so that the machine's drift weighs on both alike.
    if (run % 2) {
      peer.push(await workspace());
      ours.push(await startup());
    } else {
      ours.push(await startup());
      peer.push(await workspace());
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const [a, b] = [median(ours), median(peer)];
  console.log(
    `start-up to startup_ready, 50 repositories: ours ${a.toFixed(1)} ms, peer ${b.toFixed(1)} ms (get_workspace through the bridge), ratio ${(a / b).toFixed(2)}`
  );
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
