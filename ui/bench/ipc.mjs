// What one call costs the browser benchmarks and scenarios on each hop of the test runner's IPC,
// which the program's own IPC does not pay: node to the bridge over HTTP (an asset GET that is not
// there, so no command runs, then a trivial command), the page to the runner through playwright's
// binding (answered in the runner), the page to the bridge (the whole way), and a large answer,
// which the page fetches instead of receiving through the binding.
// Environment: WRENLOCK_TEST_BRIDGE, CHROMIUM.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { buildBenchPages, median, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
if (!existsSync(bridgeExecutable)) {
  console.log(`ipc: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

const calls = 300;
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const line = (what, times) =>
  `ipc, ${what}: median ${median(times).toFixed(2)} ms, p95 ${p95(times).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms (${times.length} calls in turn)`;

async function timeEach(task) {
  const times = [];
  for (let k = 0; k < calls; k++) {
    const start = performance.now();
    await task();
    times.push(performance.now() - start);
  }
  return times;
}

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });
try {
  const large = 'x'.repeat(1 << 20);
  const medium = 'x'.repeat(128 * 1024);
  const page = await openBenchPage(browser, bridge, {
    answer: (request) =>
      request.cmd === 'bench_echo' ? null : request.cmd === 'bench_large' ? large : request.cmd === 'bench_medium' ? medium : undefined
  });
  // The test page of controls: it makes no call of its own.
  await page.goto('http://bench.test/index.html?fixture=Controls');
  await page.waitForSelector('html[data-harness-ready]');
  const fromPage = (cmd) =>
    page.evaluate(
      async ([cmd, calls]) => {
        const times = [];
        for (let k = 0; k < calls; k++) {
          const start = performance.now();
          await window.__WRENLOCK_IPC__.invoke(cmd, {});
          times.push(performance.now() - start);
        }
        return times;
      },
      [cmd, calls]
    );

  // Warm every path once.
  await bridge.request('GET', '/none').catch(() => {});
  await bridge.invoke({ cmd: 'get_workspace', args: {} });
  await fromPage('get_workspace');

  console.log(line('node to the bridge, no command (an asset that is not there)', await timeEach(() => bridge.request('GET', '/none').catch(() => {}))));
  console.log(line('node to the bridge, get_workspace', await timeEach(() => bridge.invoke({ cmd: 'get_workspace', args: {} }))));
  console.log(line('page to the runner, answered there (the binding alone)', await fromPage('bench_echo')));
  console.log(line('page to the bridge, get_workspace', await fromPage('get_workspace')));
  console.log(line('page to the runner, a 128 KiB answer', await fromPage('bench_medium')));
  console.log(line('page to the runner, a 1 MiB answer (fetched by the page)', await fromPage('bench_large')));
  // Calls at once, as a view's first reads go.
  const burst = await page.evaluate(async () => {
    const times = [];
    for (let k = 0; k < 30; k++) {
      const start = performance.now();
      await Promise.all(Array.from({ length: 10 }, () => window.__WRENLOCK_IPC__.invoke('get_workspace', {})));
      times.push(performance.now() - start);
    }
    return times;
  });
  console.log(
    `ipc, page to the bridge, 10 get_workspace at once: median ${median(burst).toFixed(2)} ms, p95 ${p95(burst).toFixed(2)} ms for the ten (30 bursts)`
  );
  await page.context().close();
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
