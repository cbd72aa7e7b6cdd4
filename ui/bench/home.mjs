// The home screen with 500 repositories through the bridge, as frame budgets: how many frames
// after the workspace answer reaches the page every row the view can show is drawn (goal: within
// 6; the list puts in the document only the rows in or near the view, each marked with its
// position among all 500, so the count is of the positions 1… that reach the view's bottom), and the
// frame times while a user types in its search over them (goal: p95 at most 16.7 ms). Three lines:
//   what: ours X, goal Y
// the third checks the frame reading itself: on the same page left alone for as long (no frame may
// read late) and while typing with 20 ms of work added to every key (it must read over the goal).
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { benchPage, buildBenchPages, median, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const count = 500;
const runs = 5;
const sorted = (values) => [...values].sort((a, b) => a - b);
const p95 = (values) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const intervals = (times) => times.slice(1).map((time, index) => time - times[index]);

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
// `__slowKeys` ms of work on every key, before the page's own handlers, for the reading's check.
const meter = `(() => {
  window.__frames = { frame: 0, times: [], answered: null, drawn: null };
  window.__slowKeys = 0;
  addEventListener('keydown', () => {
    const start = performance.now();
    while (performance.now() - start < window.__slowKeys);
  }, true);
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

// requestAnimationFrame stamps each frame with the vsync it began on, through a clock chromium
// coarsens and jitters (100 µs): an idle page's intervals read 16.6 to 16.8 ms, so a p95 of them
// reads 16.8 with every frame on time. Worse, the stamps stay on the vsync grid when the page is
// late: a frame whose main-thread part misses its deadline is shown at the next vsync while its
// stamp says it began on time (20 ms of work on every key leaves most intervals at 16.7). So the
// frames are read from chromium's own frame reports (PipelineReporter, one per vsync and per
// fork of a frame): a vsync is late when a frame of the page's renderer was dropped there or shown
// without its main-thread part; an on-time frame reads one period. The stamps, read as before,
// are printed beside.
const frameCategories = ['disabled-by-default-devtools.timeline.frame'];

/** The vsyncs of the page's renderer while `step` runs, each late or not, in order, and the
 * requestAnimationFrame intervals over the same time. */
async function framesDuring(page, step) {
  await browser.startTracing(page, { categories: frameCategories });
  const from = await page.evaluate(() => window.__frames.times.length);
  await step();
  const stamps = intervals(await page.evaluate((from) => window.__frames.times.slice(from), from));
  const events = JSON.parse(await browser.stopTracing()).traceEvents;
  const renderers = new Set(events.filter((event) => event.name === 'process_name' && event.args?.name === 'Renderer').map((event) => event.pid));
  const byRenderer = new Map();
  for (const event of events) {
    if (event.name !== 'PipelineReporter' || event.ph !== 'b' || !renderers.has(event.pid) || !event.args?.frame_reporter) continue;
    const { state, frame_sequence: sequence } = event.args.frame_reporter;
    const frames = byRenderer.get(event.pid) ?? new Map();
    byRenderer.set(event.pid, frames);
    frames.set(sequence, frames.get(sequence) === true || state === 'STATE_DROPPED' || state === 'STATE_PRESENTED_PARTIAL');
  }
  // The page's renderer is the one that made frames; a spare one has none.
  const frames = [...byRenderer.values()].sort((a, b) => b.size - a.size)[0] ?? new Map();
  const late = [...frames.entries()].sort((a, b) => a[0] - b[0]).map(([, frameLate]) => frameLate);
  return { stamps, late };
}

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
  const measured = { typing: [], idle: [], slow: [] };
  const keys = async () => {
    await page.keyboard.type('depot-4', { delay: 60 });
    for (let i = 0; i < 7; i++) await page.keyboard.press('Backspace', { delay: 60 });
    await page.waitForTimeout(400);
  };
  for (let run = 0; run < runs; run++) {
    await page.goto(benchPage, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__frames?.drawn !== null, null, { timeout: 120_000 });
    const frames = await page.evaluate(() => window.__frames);
    drawnFrames.push(frames.drawn - frames.answered);

    const search = page.getByRole('searchbox', { name: 'Rechercher un dépôt' });
    await search.focus();
    await page.waitForTimeout(500);
    // Typing narrows the list letter by letter, then clears it back to all 500.
    const typed = await framesDuring(page, keys);
    measured.typing.push(typed);
    // The same page left alone for as long: what the browser and the machine allow at that moment.
    measured.idle.push(await framesDuring(page, () => page.waitForTimeout(typed.stamps.reduce((sum, interval) => sum + interval, 0))));
    await page.evaluate(() => (window.__slowKeys = 20));
    measured.slow.push(await framesDuring(page, keys));
    await page.evaluate(() => (window.__slowKeys = 0));
  }

  const all = (phase, field) => measured[phase].flatMap((result) => result[field]);
  // The vsync period, from the idle page's requestAnimationFrame stamps: the mean of the single ones.
  const idleStamps = all('idle', 'stamps');
  const nominal = median(idleStamps);
  const single = idleStamps.filter((interval) => Math.abs(interval - nominal) < nominal / 4);
  const period = single.reduce((sum, interval) => sum + interval, 0) / single.length;
  // The frame interval as shown: a vsync whose frame came on time closes an interval of one period
  // plus one for each late vsync just before it.
  const shown = (phase) =>
    measured[phase].flatMap(({ late }) => {
      const intervals = [];
      let missed = 0;
      for (const frameLate of late) {
        if (frameLate) missed += 1;
        else {
          intervals.push((missed + 1) * period);
          missed = 0;
        }
      }
      if (missed > 0) intervals.push(missed * period);
      return intervals;
    });
  const ms = (value) => `${value.toFixed(1)} ms`;
  const lateCount = (phase) => `late ${all(phase, 'late').filter(Boolean).length} of ${all(phase, 'late').length} vsyncs`;
  const raw = (phase) => `requestAnimationFrame intervals p95 ${ms(p95(all(phase, 'stamps')))}, longest ${ms(Math.max(...all(phase, 'stamps')))}`;
  const reading = (phase) => `p95 ${ms(p95(shown(phase)))}, longest ${ms(Math.max(...shown(phase)))}, ${lateCount(phase)} (${raw(phase)})`;
  console.log(`home with ${count} repositories, frames from the workspace answer to every row drawn: ours ${median(drawnFrames)} (runs ${drawnFrames.join(', ')}), goal 6`);
  console.log(`home search typing over ${count} repositories, p95 frame: ours ${ms(p95(shown('typing')))} (longest ${ms(Math.max(...shown('typing')))}, ${lateCount('typing')}; ${raw('typing')}), goal 16.7 ms`);
  console.log(`home frame reading, at a period of ${ms(period)}: the page idle as long ${reading('idle')}; typing with 20 ms of work added to every key ${reading('slow')}`);
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
