// The home screen with 500 repositories through the bridge, as frame budgets: how many frames
// after the workspace answer reaches the page every row the view can show is drawn (goal: within
// 6; the list puts in the document only the rows in or near the view, each marked with its
// position among all 500, so the count is of the positions 1… that reach the view's bottom), and the
// frame times while a user types in its search over them (goal: p95 at most 16.7 ms), beside
// those of the same page left alone for as long. Two lines:
//   what: ours X, goal Y
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { benchPage, buildBenchPages, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const count = 500;
const runs = 5;

if (!existsSync(bridgeExecutable)) {
  console.log(`home: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

// Counts frames from the page's start; marks the frame the workspace answer arrived in and the
// first frame whose rendering has every row the view shows: the rows of positions 1 to n, all
// of the ${count}, laid out one after the other, n being the last or the one that reaches the
// bottom of the view.
const meter = `(() => {
  window.__frames = { frame: 0, times: [], answered: null, drawn: null };
  const ipc = window.__WRENLOCK_IPC__;
  const invoke = ipc.invoke;
  ipc.invoke = (cmd, args) => invoke(cmd, args).then((answer) => {
    if (cmd === 'get_workspace' && window.__frames.answered === null) window.__frames.answered = window.__frames.frame;
    return answer;
  });
  const viewDrawn = () => {
    const rows = [...document.querySelectorAll('.repository-row')];
    if (rows.length === 0 || rows[0].getAttribute('aria-setsize') !== '${count}') return false;
    const bottom = document.querySelector('.home').getBoundingClientRect().bottom;
    let last = null;
    for (const [index, row] of rows.entries()) {
      if (row.getAttribute('aria-posinset') !== String(index + 1)) return false;
      const box = row.getBoundingClientRect();
      if (box.height === 0 || (last !== null && box.top < last.bottom)) return false;
      if (box.bottom >= bottom || index === ${count} - 1) return true;
      last = box;
    }
    return false;
  };
  const tick = (time) => {
    const frames = window.__frames;
    frames.frame += 1;
    frames.times.push(time);
    if (frames.drawn === null && frames.answered !== null && viewDrawn()) frames.drawn = frames.frame;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();`;

try {
  // One real repository, copied: 500 git runs would take longer than the measure itself.
  const model = fixtures.repository('modele');
  const root = join(fixtures.root, 'depots');
  mkdirSync(root);
  for (let i = 0; i < count; i++) execFileSync('cp', ['-a', model, join(root, `depot-${String(i).padStart(3, '0')}`)]);
  // Added 25 at a time: one by one, a loaded machine spends minutes before the measure starts.
  const names = Array.from({ length: count }, (_, i) => `depot-${String(i).padStart(3, '0')}`);
  for (let i = 0; i < count; i += 25) {
    await Promise.all(
      names.slice(i, i + 25).map((name) => bridge.invoke({ cmd: 'add_existing_repository', args: { path: join(root, name) } }))
    );
  }

  const page = await openBenchPage(browser, bridge, { scripts: [meter] });

  const drawnFrames = [];
  const typingFrames = [];
  const idleFrames = [];
  for (let run = 0; run < runs; run++) {
    await page.goto(benchPage, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__frames?.drawn !== null, null, { timeout: 120_000 });
    const frames = await page.evaluate(() => window.__frames);
    drawnFrames.push(frames.drawn - frames.answered);

    // Typing narrows the list letter by letter, then clears it back to all 500.
    const search = page.getByRole('searchbox', { name: 'Rechercher un dépôt' });
    await search.focus();
    await page.waitForTimeout(500);
    const from = await page.evaluate(() => window.__frames.times.length);
    await page.keyboard.type('depot-4', { delay: 60 });
    for (let i = 0; i < 7; i++) await page.keyboard.press('Backspace', { delay: 60 });
    await page.waitForTimeout(400);
    const times = await page.evaluate((from) => window.__frames.times.slice(from), from);
    for (let i = 1; i < times.length; i++) typingFrames.push(times[i] - times[i - 1]);
    // The same page left alone for as long: what the browser and the machine allow at that moment.
    const idleFrom = await page.evaluate(() => window.__frames.times.length);
    await page.waitForTimeout(times[times.length - 1] - times[0]);
    const idle = await page.evaluate((from) => window.__frames.times.slice(from), idleFrom);
    for (let i = 1; i < idle.length; i++) idleFrames.push(idle[i] - idle[i - 1]);
  }
  const sorted = (values) => [...values].sort((a, b) => a - b);
  const median = (values) => sorted(values)[Math.floor(values.length / 2)];
  const p95 = (values) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
  console.log(`home with ${count} repositories, frames from the workspace answer to every row drawn: ours ${median(drawnFrames)} (runs ${drawnFrames.join(', ')}), goal 6`);
  // A frame of seconds counts once among hundreds of idle ones: the longest is shown beside the p95.
  console.log(
    `home search typing over ${count} repositories, p95 frame: ours ${p95(typingFrames).toFixed(1)} ms (${typingFrames.length} frames, longest ${Math.max(...typingFrames).toFixed(1)} ms), goal 16.7 ms; the page idle as long: p95 ${p95(idleFrames).toFixed(1)} ms, longest ${Math.max(...idleFrames).toFixed(1)} ms`
  );
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
