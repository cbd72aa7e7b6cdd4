// The history grid in the browser over the test bridge. Lines:
//   tab to first painted rows of a 300,000-commit repository, against the bridge's own
//   open_graph + first page of 128 rows in the same run;
//   frame times while scrolling for 5 s and while dragging the scroll bar to the end (300,000
//   real commits, then 1,000,000 rows of a fake graph answered by the runner), with the rows in
//   the page, graph_rows calls and canvas draws per frame, and draws while hovering; beside each,
//   the same loop over a bare scroller of the same size, what the machine allows at that moment.
//   a diff under 1 MiB from the click to its first painted lines, and one of 20 MiB after
//   "Afficher quand même", against the file_diff call alone, with the page's memory and scrolling;
//   the blame of 100,000 lines likewise against file_blame.
// Environment: WRENLOCK_TEST_BRIDGE, CHROMIUM, WRENLOCK_BENCH_CACHE (synthetic-300000 is made
// there with bench/make-synthetic-repo when missing); BENCH_ONLY=tab, fake or diff measures one
// part (tab includes the scrolling of the 300,000 commits).
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { benchPage, buildBenchPages, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const cache = process.env.WRENLOCK_BENCH_CACHE ?? resolve(ui, '../bench/cache');
const runs = 7;

if (!existsSync(bridgeExecutable)) {
  console.log(`history: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

const synthetic = join(cache, 'synthetic-300000');
if (!existsSync(synthetic)) execFileSync(resolve(ui, '../bench/make-synthetic-repo'), ['300000', synthetic], { stdio: 'inherit' });

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc']
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const ms = (value) => `${value.toFixed(1)} ms`;

// Counts the lane canvas's drawings, one clearRect each.
const drawCounter = `(() => {
  window.__draws = 0;
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (this.canvas.classList.contains('lanes')) window.__draws += 1;
    return clear.apply(this, args);
  };
})();`;

// Times every call the page makes, in the page's clock: the parts of a click's way to its paint.
const callTimer = `(() => {
  window.__timedCalls = [];
  const ipc = window.__WRENLOCK_IPC__;
  const invoke = ipc.invoke;
  ipc.invoke = (cmd, args) => {
    const call = { cmd, start: performance.now(), end: null };
    window.__timedCalls.push(call);
    const answer = invoke(cmd, args);
    const done = () => (call.end = performance.now());
    answer.then(done, done);
    return answer;
  };
})();`;

/** A window of the App page whose commands go to the bridge, or to `answer` when it answers. */
async function openPage(answer = () => undefined) {
  const calls = [];
  const page = await openBenchPage(browser, bridge, {
    scripts: [drawCounter, callTimer],
    answer,
    onAnswer: (request) => calls.push(request),
    viewport: { width: 1440, height: 900 }
  });
  await page.goto(benchPage);
  await page.waitForSelector('html[data-harness-ready]');
  await page.getByRole('list', { name: 'Dépôts ouverts' }).waitFor();
  return { page, calls, context: page.context() };
}

/** From Ctrl+1 to the frame after the first row shows its message, measured in the page; the
 * part of it after open_graph's answer reached the page is kept in `__afterSummary`. */
const tabToRows = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        const start = performance.now();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: '1', code: 'Digit1', ctrlKey: true, bubbles: true, cancelable: true }));
        const look = () => {
          const first = document.querySelector('[role="grid"] [role="row"][aria-rowindex="1"] .text');
          if (first)
            requestAnimationFrame(() => {
              const end = performance.now();
              const summary = window.__timedCalls.findLast((call) => call.cmd === 'open_graph' && call.start >= start);
              window.__afterSummary = summary?.end == null ? null : end - summary.end;
              done(end - start);
            });
          else requestAnimationFrame(look);
        };
        look();
      })
  );

/** The measure's own cost: a page that asks for the first page and the summary as the view does
 * (side by side) and shows nothing, ended as `tabToRows` is, at the frame after the one that
 * could show them. With `moving`, the view's entering motion (`page-enter`) runs meanwhile over a
 * plain box where the view stands, as it runs over the view in ours. */
const floorToRows = (page, path, mode, moving) =>
  page.evaluate(
    ([path, mode, moving]) =>
      new Promise((done) => {
        const start = performance.now();
        let cover = null;
        if (moving) {
          const box = document.querySelector('.page').getBoundingClientRect();
          cover = document.createElement('div');
          cover.className = 'page-enter';
          Object.assign(cover.style, { position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`, background: 'var(--color-bg)', zIndex: '10' });
          document.body.append(cover);
        }
        const ipc = window.__WRENLOCK_IPC__;
        let summaryAt = null;
        const rows = ipc.invoke('graph_rows', { path, mode, offset: 0, limit: 128 });
        const summary = ipc.invoke('open_graph', { path, mode }).then(() => (summaryAt = performance.now()));
        let ready = false;
        Promise.all([rows, summary]).then(() => (ready = true));
        const look = () => {
          if (!ready) return requestAnimationFrame(look);
          requestAnimationFrame(() => {
            const end = performance.now();
            cover?.remove();
            done({ total: end - start, afterSummary: end - summaryAt });
          });
        };
        look();
      }),
    [path, mode, moving]
  );

/** Frame intervals while `step` moves the grid each frame, with rows in the page and draws. */
const scrollFrames = (page, kind, seconds, selector = '[role="grid"]') =>
  page.evaluate(
    ([kind, seconds, selector]) =>
      new Promise((done) => {
        const grid = document.querySelector(selector);
        const frames = [];
        const rows = [];
        const draws = [];
        const end = grid.scrollHeight - grid.clientHeight;
        let last = performance.now();
        const start = last;
        let drawn = window.__draws;
        grid.scrollTop = 0;
        const frame = (now) => {
          frames.push(now - last);
          last = now;
          rows.push(grid.querySelectorAll('[role="row"]').length);
          draws.push(window.__draws - drawn);
          drawn = window.__draws;
          const elapsed = (now - start) / 1000;
          if (elapsed >= seconds) {
            const last = [...grid.querySelectorAll('[role="row"]')].map((row) => Number(row.getAttribute('aria-rowindex')));
            done({ frames: frames.slice(1), rows, draws, visible: Math.ceil(grid.clientHeight / 36) + 1, reached: Math.min(...last) });
            return;
          }
          // A wheel turning steadily, or the thumb dragged from the top to the bottom.
          grid.scrollTop = kind === 'wheel' ? grid.scrollTop + 90 : (end * elapsed) / seconds;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    [kind, seconds, selector]
  );

/** The same loop over a bare scroller laid over the grid, as tall and as wide, holding nothing:
 * what the page and the machine alone allow in the same run. */
async function floorFrames(page, kind, seconds) {
  await page.evaluate(() => {
    const grid = document.querySelector('[role="grid"]');
    const box = grid.getBoundingClientRect();
    const floor = document.createElement('div');
    floor.id = 'bench-floor';
    Object.assign(floor.style, { position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`, overflow: 'auto', contain: 'strict', background: 'var(--color-card)', zIndex: '10' });
    const spacer = document.createElement('div');
    spacer.style.height = `${grid.scrollHeight}px`;
    floor.append(spacer);
    document.body.append(floor);
  });
  const result = await scrollFrames(page, kind, seconds, '#bench-floor');
  await page.evaluate(() => document.getElementById('bench-floor').remove());
  return result;
}

const hoverDraws = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        const rows = [...document.querySelectorAll('[role="grid"] [role="row"]')];
        const before = window.__draws;
        if (rows.length === 0) done(-1);
        let k = 0;
        const step = () => {
          const row = rows[k % rows.length];
          row.dispatchEvent(new PointerEvent('pointerenter'));
          row.dispatchEvent(new PointerEvent('pointerleave'));
          if (++k < 120) requestAnimationFrame(step);
          else requestAnimationFrame(() => done(window.__draws - before));
        };
        step();
      })
  );

function scrollLine(what, result, floor) {
  const most = Math.max(...result.rows) - result.visible;
  const bare = floor ? `; a bare scroller in the same loop: p95 ${ms(p95(floor.frames))}, max ${ms(Math.max(...floor.frames))}` : '';
  return `${what}: median frame ${ms(median(result.frames))}, p95 ${ms(p95(result.frames))}, max ${ms(Math.max(...result.frames))}, rows in the page ≤ visible + ${most}, canvas draws per frame ≤ ${Math.max(...result.draws)}${bare}`;
}

const only = process.env.BENCH_ONLY ?? '';
try {
  if (!only || only === 'tab') {
    const path = join(fixtures.root, 'synthetic');
    execFileSync('git', ['clone', '-q', '--shared', synthetic, path], { env: fixtures.env });
    await bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
    await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
    const mode = { kind: 'all' };
    const { page, calls, context } = await openPage();
    // The peer goes the page's own way, through the same IPC, without showing anything.
    const peer = () =>
      page.evaluate(
        async ([path, mode]) => {
          const start = performance.now();
          await window.__WRENLOCK_IPC__.invoke('open_graph', { path, mode });
          await window.__WRENLOCK_IPC__.invoke('graph_rows', { path, mode, offset: 0, limit: 128 });
          return performance.now() - start;
        },
        [path, mode]
      );
    const home = () => page.getByRole('button', { name: 'Accueil' }).click();
    await tabToRows(page);
    const ours = [];
    const theirs = [];
    const oursAfter = [];
    const still = [];
    const moving = [];
    const afterSummary = () => page.evaluate(() => window.__afterSummary);
    // The view's own reads after its first rows (the references above all) finish before the
    // next measure, so that neither side runs beside the other's.
    const settle = () => page.waitForTimeout(1500);
    for (let run = 0; run < runs; run++) {
      await home();
      await page.waitForSelector('[role="grid"]', { state: 'detached' });
      await settle();
      if (run % 2) {
        theirs.push(await peer());
        ours.push(await tabToRows(page));
        oursAfter.push(await afterSummary());
        await settle();
      } else {
        ours.push(await tabToRows(page));
        oursAfter.push(await afterSummary());
        await settle();
        theirs.push(await peer());
      }
      await settle();
      still.push(await floorToRows(page, path, mode, false));
      await settle();
      moving.push(await floorToRows(page, path, mode, true));
    }
    const [a, b] = [median(ours), median(theirs)];
    console.log(
      `history, 300,000 commits, tab to first painted rows: ours ${ms(a)}, peer ${ms(b)} (open_graph + first page alone from the page), ratio ${(a / b).toFixed(2)}`
    );
    const [c, d] = [median(still.map((run) => run.total)), median(moving.map((run) => run.total))];
    const after = (runs) => ms(median(runs.filter((value) => value !== null)));
    console.log(
      `history, 300,000 commits, the tab measure's own cost, a page that asks the same and shows nothing: ${ms(c)}, ratio ${(c / b).toFixed(2)}; the same under the view's entering motion ${ms(d)}, ratio ${(d / b).toFixed(2)}; from open_graph's answer in the page to the end: ours ${after(oursAfter)}, showing nothing ${after(still.map((run) => run.afterSummary))}, under the motion ${after(moving.map((run) => run.afterSummary))}`
    );

    const wheel = await scrollFrames(page, 'wheel', 5);
    console.log(scrollLine('history scroll 5 s, 300,000 commits', wheel, await floorFrames(page, 'wheel', 5)));
    const drag = await scrollFrames(page, 'drag', 3);
    console.log(scrollLine('history scroll-bar drag to the end, 300,000 commits', drag, await floorFrames(page, 'drag', 3)));
    await context.close();
  }

  if (!only || only === 'fake') {
    if (only === 'fake') {
      // The fake answers the graph of whichever repository the tab shows: one must be open.
      const path = join(fixtures.root, 'synthetic');
      execFileSync('git', ['clone', '-q', '--shared', synthetic, path], { env: fixtures.env });
      await bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
      await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
    }
    const total = 1_000_000;
    const fakeRow = (index) => ({
      id: index.toString(16).padStart(40, '0'),
      shortId: index.toString(16).padStart(7, '0'),
      message: `Commit synthétique ${index}`,
      author: `Auteur ${index % 97}`,
      timestamp: 1_772_355_600 - index * 60,
      references: index % 50 === 0 ? [{ name: `feature/${index}`, kind: 'local' }] : [],
      isHead: index === 0,
      lane: index % 6,
      color: index % 8,
      through: [0, 1, 2, 3, 4, 5].filter((lane) => lane !== index % 6).map((lane) => ({ lane, color: lane })),
      into: index % 7 === 0 ? [{ lane: (index + 1) % 6, color: 2 }] : [],
      out: index % 11 === 0 ? [{ lane: (index + 2) % 6, color: 3 }] : [],
      links: index % 13 === 0 ? [{ merged: true, branch: 'main' }, { merged: false, branch: null }] : []
    });
    const fake = await openPage((request) => {
      if (request.cmd === 'open_graph')
        return {
          version: 'fake',
          rowCount: total,
          laneCount: 6,
          linkedBranchCount: 0,
          branches: [{ name: 'main', kind: 'local' }],
          currentBranch: 'main',
          defaultBranch: 'main'
        };
      if (request.cmd === 'graph_rows') {
        const { offset, limit } = request.args;
        return Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => fakeRow(offset + i));
      }
      return undefined;
    });
    await tabToRows(fake.page);
    // As before the 300,000 commits' scroll: the view's own reads after its first rows (the
    // references of the repository behind the tab above all: 10,000 of them, which the sidebar
    // draws once) are in before the frames are measured, so they measure the grid alone.
    await fake.page.waitForTimeout(1500);
    const pagesBefore = fake.calls.filter((call) => call.cmd === 'graph_rows').length;
    const fakeWheel = await scrollFrames(fake.page, 'wheel', 5);
    const wheelPages = fake.calls.filter((call) => call.cmd === 'graph_rows').length - pagesBefore;
    const passed = Math.ceil(fakeWheel.reached / 128);
    console.log(`${scrollLine('history scroll 5 s, 1,000,000 fake rows', fakeWheel, await floorFrames(fake.page, 'wheel', 5))}, graph_rows ${wheelPages} for ${passed} pages passed`);
    const fakeDrag = await scrollFrames(fake.page, 'drag', 3);
    console.log(scrollLine('history scroll-bar drag to the end, 1,000,000 fake rows', fakeDrag, await floorFrames(fake.page, 'drag', 3)));
    // Whatever the last scroll still had on its way lands first.
    await fake.page.waitForTimeout(1000);
    console.log(`history hovering 120 rows: canvas draws ${await hoverDraws(fake.page)}`);
    await fake.context.close();
  }

  if (!only || only === 'diff') {

    // Diffs and blame: a file of 25,000 lines (under 1 MiB), one of 20 MiB, one of 100,000 lines
    // whose every tenth line a second commit changes.
    const diffs = fixtures.repository('diffs');
    const commitFile = (name, lines, message) => {
      writeFileSync(join(diffs, name), lines.join('\n') + '\n');
      fixtures.git(diffs, 'add', '-A');
      fixtures.git(diffs, 'commit', '-q', '-m', message);
    };
    // A commit of two files: its first is shown with it, its second read only when chosen.
    writeFileSync(join(diffs, 'a-court.txt'), 'une ligne courte\n');
    commitFile('b-moyen.txt', Array.from({ length: 25_000 }, (_, i) => `ligne ${i} du second fichier`), 'Deux fichiers');
    commitFile('un-mio.txt', Array.from({ length: 25_000 }, (_, i) => `ligne ${i} du fichier moyen`), 'Moins d’un Mio');
    commitFile('vingt-mio.txt', Array.from({ length: 500_000 }, (_, i) => `ligne ${i} du très gros fichier, ${'x'.repeat(8)}`), 'Vingt Mio');
    const blameLines = Array.from({ length: 100_000 }, (_, i) => `ligne ${i}`);
    commitFile('blame.txt', blameLines, 'Cent mille lignes');
    commitFile('blame.txt', blameLines.map((line, i) => (i % 10 === 0 ? `${line} changée` : line)), 'Une ligne sur dix');
    await bridge.invoke({ cmd: 'add_existing_repository', args: { path: diffs } });
    await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [diffs] } });
    const head = (n) => fixtures.git(diffs, 'rev-parse', `HEAD~${n}`).trim();
    // The peer goes the page's own way, through the same IPC, without showing anything.
    const timed = (call) =>
      view.page.evaluate(async ({ cmd, args }) => {
        const start = performance.now();
        await window.__WRENLOCK_IPC__.invoke(cmd, args);
        return performance.now() - start;
      }, call);

    /** From a click on `selector`'s element to the frame after `ready` matches (an element holding
     * its text, or all of its texts), in the page. */
    const clickToPaint = (page, target, ready) =>
      page.evaluate(
        ([target, ready]) =>
          new Promise((done) => {
            window.__timedCalls.length = 0;
            const start = performance.now();
            window.__clickedAt = start;
            const element = [...document.querySelectorAll(target.selector)].find((node) => node.textContent.includes(target.text));
            element.click();
            const texts = [ready.text].flat();
            const look = () => {
              const shown = [...document.querySelectorAll(ready.selector)].some((node) => texts.every((text) => node.textContent.includes(text)));
              if (shown) requestAnimationFrame(() => done(performance.now() - start));
              else requestAnimationFrame(look);
            };
            look();
          }),
        [target, ready]
      );
    const heap = (page) => page.evaluate(() => (globalThis.gc?.(), performance.memory.usedJSHeapSize));
    const editorFrames = (page, selector) =>
      page.evaluate(
        (selector) =>
          new Promise((done) => {
            const scroller = document.querySelector(selector);
            const frames = [];
            let last = performance.now();
            const start = last;
            const frame = (now) => {
              frames.push(now - last);
              last = now;
              if (now - start > 3000) return done(frames.slice(1));
              scroller.scrollTop += 400;
              requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }),
        selector
      );

    const view = await openPage();
    await tabToRows(view.page);
    await view.page.waitForTimeout(500);
    const row = (text) => ({ selector: '[role="grid"] [role="row"]', text });
    const lineOf = (text, editor = '.diff-view') => ({ selector: `${editor} .cm-line`, text });
    // The cut diff of that file, not the one of the commit shown before.
    const cutOf = (file) => ({ selector: '[aria-label="Différences du fichier"]', text: [file, 'Afficher quand même'] });
    const file = (text) => ({ selector: '[aria-label="Détails du commit"] button.file', text });
    // Where the last click's time went: the wait before the commit is read, commit_details,
    // file_diff (each from its call to its parsed answer) and the rest until the paint.
    const clickParts = (page, total) =>
      page.evaluate((total) => {
        const at = window.__clickedAt;
        const call = (cmd) => window.__timedCalls.find((entry) => entry.cmd === cmd && entry.start >= at);
        const details = call('commit_details');
        const diff = call('file_diff');
        if (!details || !diff) return null;
        return { wait: details.start - at, details: details.end - details.start, diff: diff.end - diff.start, drawing: at + total - diff.end };
      }, total);
    const smallOurs = [];
    const smallPeer = [];
    const chosenOurs = [];
    const chosenPeer = [];
    const parts = [];
    const goHome = () => view.page.getByRole('button', { name: 'Accueil' }).click();
    for (let run = 0; run < 3; run++) {
      // A new view each time: its commit caches start empty.
      if (run > 0) {
        await goHome();
        await view.page.waitForSelector('[role="grid"]', { state: 'detached' });
        await tabToRows(view.page);
        await view.page.waitForTimeout(500);
      }
      // From a commit whose diff is cut, its own shown: the measured diff is read, not cached.
      await clickToPaint(view.page, row('Vingt Mio'), cutOf('vingt-mio.txt'));
      await view.page.waitForTimeout(300);
      const total = await clickToPaint(view.page, row('Moins d’un Mio'), lineOf('du fichier moyen'));
      smallOurs.push(total);
      parts.push(await clickParts(view.page, total));
      smallPeer.push(await timed({ cmd: 'file_diff', args: { path: diffs, commit: head(3), file: 'un-mio.txt', oldFile: null, full: false } }));
      // The second file of a commit already shown: file_diff and its drawing only.
      await clickToPaint(view.page, row('Deux fichiers'), lineOf('une ligne courte'));
      await view.page.waitForTimeout(300);
      chosenOurs.push(await clickToPaint(view.page, file('b-moyen.txt'), lineOf('du second fichier')));
      chosenPeer.push(await timed({ cmd: 'file_diff', args: { path: diffs, commit: head(4), file: 'b-moyen.txt', oldFile: null, full: false } }));
      // The view comes back on the row it left: leave it on the cut one.
      await clickToPaint(view.page, row('Vingt Mio'), cutOf('vingt-mio.txt'));
    }
    console.log(
      `diff under 1 MiB (25,000 lines), a file chosen in the commit's details, click to first painted lines: ours ${ms(median(chosenOurs))}, peer ${ms(median(chosenPeer))} (file_diff alone from the page), ratio ${(median(chosenOurs) / median(chosenPeer)).toFixed(2)}`
    );
    const part = (name) => ms(median(parts.filter(Boolean).map((entry) => entry[name])));
    console.log(
      `diff under 1 MiB (25,000 lines), a commit's row clicked to its first file's painted lines: ours ${ms(median(smallOurs))}, peer ${ms(median(smallPeer))} (file_diff alone from the page), ratio ${(median(smallOurs) / median(smallPeer)).toFixed(2)}; of which the wait before reading the commit ${part('wait')}, commit_details ${part('details')}, file_diff ${part('diff')}, the rest to the paint ${part('drawing')}`
    );

    await clickToPaint(view.page, row('Vingt Mio'), cutOf('vingt-mio.txt'));
    const before = await heap(view.page);
    const large = await clickToPaint(view.page, { selector: '.diff-pane button', text: 'Afficher quand même' }, lineOf('du très gros fichier'));
    const largePeer = await timed({ cmd: 'file_diff', args: { path: diffs, commit: head(2), file: 'vingt-mio.txt', oldFile: null, full: true } });
    const grown = (await heap(view.page)) - before;
    const size = 500_000 * 44;
    const largeFrames = await editorFrames(view.page, '.diff-view .cm-scroller');
    console.log(
      `diff of 20 MiB after Afficher quand même, to first painted lines: ours ${ms(large)}, peer ${ms(largePeer)} (file_diff full alone from the page), ratio ${(large / largePeer).toFixed(2)}; page memory ${(grown / size).toFixed(2)} × the file; scrolling median ${ms(median(largeFrames))}, p95 ${ms(p95(largeFrames))}`
    );

    // Its diff is over the size limit: the panel shows the file, not its lines.
    await clickToPaint(view.page, row('Une ligne sur dix'), cutOf('blame.txt'));
    await view.page.waitForTimeout(300);
    const blame = await clickToPaint(view.page, { selector: '[aria-label="Différences du fichier"] button', text: 'Blame' }, lineOf('ligne 0', '.blame-view'));
    const blamePeer = await timed({ cmd: 'file_blame', args: { path: diffs, commit: head(0), file: 'blame.txt' } });
    const blameFrames = await editorFrames(view.page, '.blame-view .cm-scroller');
    console.log(
      `blame of 100,000 lines, press to first painted lines: ours ${ms(blame)}, peer ${ms(blamePeer)} (file_blame alone from the page), ratio ${(blame / blamePeer).toFixed(2)}; scrolling median ${ms(median(blameFrames))}, p95 ${ms(p95(blameFrames))}`
    );
    await view.context.close();
  }
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
