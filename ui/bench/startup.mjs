// Start-up of the whole window with 50 repositories: from the page's load to `startup_ready`,
// against one `get_workspace` through the same bridge, in the same run. One line:
//   what: ours X ms, peer Y ms (peer), ratio Z
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { alternate, benchPage, buildBenchPages, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const runs = 15;

if (!existsSync(bridgeExecutable)) {
  console.log(`start-up: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

try {
  const paths = Array.from({ length: 50 }, (_, i) => fixtures.repository(`depot-${i}`));
  for (const path of paths) await bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: paths.slice(0, 5) } });

  let ready = () => {};
  const page = await openBenchPage(browser, bridge, { onAnswer: (request) => request.cmd === 'startup_ready' && ready() });

  const startup = async () => {
    const done = new Promise((resolve) => (ready = resolve));
    const start = performance.now();
    await page.goto(benchPage, { waitUntil: 'commit' });
    await done;
    return performance.now() - start;
  };
  const workspace = async () => {
    const start = performance.now();
    await bridge.invoke({ cmd: 'get_workspace', args: {} });
    return performance.now() - start;
  };

  await startup();
  const [a, b] = await alternate(runs, startup, workspace);
  console.log(
    `start-up to startup_ready, 50 repositories: ours ${a.toFixed(1)} ms, peer ${b.toFixed(1)} ms (get_workspace through the bridge), ratio ${(a / b).toFixed(2)}`
  );
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
