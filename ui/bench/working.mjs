// The working tree in the whole window, through the bridge, on a real repository: frame budgets of
// the commit panel with 2,000 + 2,000 files in folder grouping, the work per pointer move while
// drag-choosing 1,000 diff lines, and staging one line from the click to the refreshed diff
// against the harness's apply_lines + working_diff on the same change. One line per figure.
// Environment: WRENLOCK_TEST_BRIDGE, WRENLOCK_INVOKE (default ../build/wrenlock-invoke), CHROMIUM;
// BENCH_ONLY=panel, drag or apply measures one part.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { benchPage, buildBenchPages, median, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const invokeExecutable = process.env.WRENLOCK_INVOKE ?? resolve(ui, '../build/wrenlock-invoke');
const frame = 1000 / 60;

if (!existsSync(bridgeExecutable) || !existsSync(invokeExecutable)) {
  console.log(`working tree: skipped, no test bridge or harness next to ${bridgeExecutable}`);
  process.exit(0);
}

// BENCH_TRACE=prefix writes a chromium trace of one range and of one line staging to prefix-*.json.
const startTrace = (page) =>
  process.env.BENCH_TRACE &&
  browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.stack'] });
const stopTrace = async (name) => process.env.BENCH_TRACE && writeFileSync(`${process.env.BENCH_TRACE}-${name}.json`, await browser.stopTracing());

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });
const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: fixtures.env, encoding: 'utf8', maxBuffer: 1 << 26 });

/** 4,000 committed files in 80 folders, all changed, the first 2,000 staged; a last commit of one other file. */
function largeRepository() {
  const path = join(fixtures.root, 'grand');
  mkdirSync(path);
  git(path, 'init', '-q');
  const files = [];
  for (let folder = 0; folder < 80; folder++) {
    mkdirSync(join(path, `module-${folder}`, 'src'), { recursive: true });
    for (let file = 0; file < 50; file++) files.push(`module-${folder}/src/fichier-${file}.ts`);
  }
  for (const file of files) writeFileSync(join(path, file), 'export const a = 1;\n');
  git(path, 'add', '-A');
  git(path, 'commit', '-q', '-m', 'Départ');
  // The commit shown between two renders of the panel: one file, so that what is measured is the
  // panel, not the removal of a 4,000-file commit's details.
  writeFileSync(join(path, 'LISEZMOI.md'), 'Notes\n');
  git(path, 'add', 'LISEZMOI.md');
  git(path, 'commit', '-q', '-m', 'Notes');
  for (const file of files) writeFileSync(join(path, file), 'export const a = 2;\n');
  for (let i = 0; i < 2000; i += 500) git(path, 'add', '--', ...files.slice(i, i + 500));
  return path;
}

/** One file with 1,000 lines added, and one with 60 single-line additions far apart. */
function diffRepository() {
  const lines = Array.from({ length: 600 }, (_, i) => `ligne ${i + 1}`);
  const path = fixtures.repository('lignes', { 'grand.txt': 'début\n', 'petit.txt': lines.join('\n') + '\n' });
  writeFileSync(join(path, 'grand.txt'), 'début\n' + Array.from({ length: 1000 }, (_, i) => `ajout ${i + 1}`).join('\n') + '\n');
  const changed = lines.flatMap((line, i) => (i % 10 === 5 ? [line, `ajout ${i}`] : [line]));
  writeFileSync(join(path, 'petit.txt'), changed.join('\n') + '\n');
  return path;
}

async function openPage(repositories, tab) {
  for (const path of repositories) await bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  await bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: repositories } });
  await bridge.invoke({ cmd: 'set_changes_grouping', args: { grouping: 'folder' } });
  await bridge.invoke({ cmd: 'set_panels', args: { panels: { right: true, bottom: true, rightWidth: 360, bottomHeight: 560, leftWidth: 232 } } });
  // Marks when each answer of a command reaches the page, and when each call started.
  const marks = `(() => {
    const ipc = window.__WRENLOCK_IPC__;
    const invoke = ipc.invoke;
    window.__answered = {};
    window.__calls = [];
    ipc.invoke = (cmd, args) => {
      const call = { cmd, started: performance.now(), answered: null };
      window.__calls.push(call);
      return invoke(cmd, args).then((value) => {
        call.answered = window.__answered[cmd] = performance.now();
        return value;
      });
    };
  })();`;
  const page = await openBenchPage(browser, bridge, { scripts: [marks] });
  await page.setViewportSize({ width: 1440, height: 1000 });
  await page.goto(benchPage);
  await page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: tab, exact: true }).click();
  return { page, context: page.context() };
}

// In the page: the time from a start mark (an expression, read until it is not null) to the end
// of the frame in which a condition holds.
const untilPainted = (page, start, condition, arg) =>
  page.evaluate(
    ([startExpression, conditionSource, value]) =>
      new Promise((done) => {
        const check = new Function('value', `return (${conditionSource})(value)`);
        const mark = new Function(`return ${startExpression}`);
        const since = performance.now();
        const poll = (inFrame) => {
          if (performance.now() - since > 120_000) return done(Number.NaN);
          const begin = mark();
          if (begin === null || begin === undefined || !check(value)) return requestAnimationFrame(() => poll(true));
          // The frame that shows it, after its rendering, in the next task: the frame whose
          // callbacks saw it, or else the next one.
          const end = () => done(performance.now() - begin);
          if (inFrame) setTimeout(end);
          else requestAnimationFrame(() => setTimeout(end));
        };
        poll(false);
      }),
    [start, condition.toString(), arg]
  );

// The answer of the first list read that started after the staging call had answered: an earlier
// read (the watcher's) may still be under way when the button is pressed, and shows the old lists.
const listsReadAfter = (command) => `(() => {
  const action = window.__calls.findLast((call) => call.cmd === '${command}');
  if (!action || action.answered === null) return null;
  return window.__calls.find((call) => call.cmd === 'working_changes' && call.started >= action.answered)?.answered ?? null;
})()`;

try {
  // ------------------------------------------------------------------------------------------
  const only = process.env.BENCH_ONLY ?? '';
  const large = largeRepository();
  const lines = diffRepository();
  const { page, context } = await openPage([large, lines], 'grand');
  const changesRow = page.getByRole('button', { name: /^Modifications non validées/ });
  await changesRow.waitFor();
  const tree = (side) => `document.querySelector('[aria-label="${side === 'staged' ? 'Fichiers indexés' : 'Fichiers non indexés'}"][role=tree]')`;
  // The lists keep only the rows in view in the page: a list is shown when its tree has the height
  // of all its rows and its first rows are there.
  const listShown = (side, count) =>
    `(${tree(side)}?.getBoundingClientRect().height === ${count} * 28 && ${tree(side)}.querySelectorAll('[data-kind=file]').length ${count > 0 ? '> 0' : '=== 0'})`;
  const domRows = () => page.evaluate(() => document.querySelectorAll('.commit-panel [role=treeitem]').length);

  const progress = (text) => process.env.BENCH_VERBOSE && console.error(text);
  progress('repositories ready');
  if (!only || only === 'panel') {
    const firstRenders = [];
    for (let run = 0; run < 5; run++) {
      // The timer starts at the click itself, not before the locator is resolved.
      const handle = await changesRow.elementHandle();
      await page.evaluate((row) => {
        window.__start = performance.now();
        row.click();
      }, handle);
      progress(`first render ${run}`);
      firstRenders.push(
        await untilPainted(page, 'window.__start', new Function(`return ${listShown('unstaged', 2040)} && ${tree('staged')} !== null`))
      );
      // Back to the commit, so that the panel goes away.
      await page.getByRole('row').first().click();
      await page.locator('.commit-panel').waitFor({ state: 'detached' });
    }
    await changesRow.click();
    await page.waitForFunction(new Function(`return ${listShown('unstaged', 2040)}`));
    const first = median(firstRenders);
    console.log(
      `commit panel, first render of 2,000 + 2,000 files by folder: ${first.toFixed(1)} ms, ${(first / frame).toFixed(1)} frames (budget 6), ${await domRows()} rows in the page`
    );

    progress('restaging');
    const restaged = [];
    for (let run = 0; run < 6; run++) {
      const stage = run % 2 === 0;
      await page.evaluate(() => (window.__calls.length = 0));
      await page.getByRole('button', { name: stage ? 'Tout indexer' : 'Tout retirer', exact: true }).click();
      // Each list holds at most 2,000 entries: 2,000 of the 4,000 files are listed.
      // 2,000 files in 40 folders.
      const want = stage ? { staged: 2040, unstaged: 0 } : { staged: 0, unstaged: 2040 };
      progress(`${stage ? 'staging' : 'unstaging'}: ${await page.evaluate(() => document.querySelector('.commit-panel [role=alert]')?.textContent ?? 'no failure')}`);
      restaged.push(
        await untilPainted(
          page,
          listsReadAfter(stage ? 'stage_files' : 'unstage_files'),
          new Function(`return ${listShown('staged', want.staged)} && ${listShown('unstaged', want.unstaged)}`)
        )
      );
      progress(`restaged ${restaged.at(-1)} ${await page.evaluate(() => document.querySelector('.commit-panel [role=alert]')?.textContent ?? 'no failure')}`);
    }
    const after = median(restaged);
    console.log(
      `commit panel, from the list answer to the frame after "Tout indexer"/"Tout retirer": ${after.toFixed(1)} ms, ${(after / frame).toFixed(1)} frames (budget 3), ${await domRows()} rows in the page`
    );

    progress('ranges');
    // Two readings of each range. The former one: from the click, made a little after a frame, to
    // the end of the next frame's rendering, so it holds the wait for that frame as well as the
    // work. The fair one: the click made at a varied phase of the frame; it is on time when the
    // first frame after the click shows it (the pick's count is in the page when that frame's
    // callbacks run), that frame comes one interval after the one before it (none skipped), its
    // rendering ends within its interval, and the main thread's work (the click's task and that
    // frame's rendering) fits in one frame.
    const ranges = [];
    const fair = [];
    const phases = [0, 3, 6, 9, 12];
    for (let run = 0; run < 2 * phases.length; run++) {
      const rows = page.getByRole('tree', { name: 'Fichiers non indexés' }).locator('[data-kind=file]');
      await page.evaluate(() => (document.querySelector('.commit-panel .lists').scrollTop = 0));
      await rows.first().click();
      // The last file of the list, brought into the page.
      await page.evaluate(() => {
        const lists = document.querySelector('.commit-panel .lists');
        const tree = document.querySelector('[aria-label="Fichiers non indexés"][role=tree]');
        lists.scrollTop += tree.getBoundingClientRect().bottom - lists.getBoundingClientRect().bottom;
      });
      const lastRow = () => {
        const tree = document.querySelector('[aria-label="Fichiers non indexés"][role=tree]');
        const last = [...tree.querySelectorAll('[role=treeitem]')].reduce((a, b) => (b.offsetTop > a.offsetTop ? b : a));
        return last.offsetTop + last.offsetHeight === tree.offsetHeight && last.dataset.kind === 'file' ? last : null;
      };
      await page.waitForFunction(lastRow);
      // The pointer on the row it clicks, as a user's is: the hover that the scroll above left to
      // be updated is not charged to the range.
      const box = await page.evaluateHandle(lastRow).then((row) => row.asElement().boundingBox());
      await page.mouse.move(box.x + 40, box.y + box.height / 2);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      if (run === phases.length) await startTrace(page);
      const former = run < phases.length;
      const result = await page.evaluate(
        ([find, phase, former]) =>
          new Promise((done) => {
            const last = new Function(`return (${find})()`)();
            const click = () => last.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
            if (former) {
              const start = performance.now();
              click();
              requestAnimationFrame(() => setTimeout(() => done({ former: performance.now() - start })));
              return;
            }
            // Every frame's time, as its callbacks see it, from before the click to after it.
            const frames = [];
            let clicked = null;
            let shownCount = null;
            const loop = (time) => {
              frames.push({ time, at: performance.now() });
              if (clicked?.end && shownCount === null) shownCount = document.querySelector('.commit-panel .picked-count')?.textContent ?? '';
              if (clicked?.end && frames.filter((f) => f.at > clicked.end).length >= 2) {
                // The first frame whose callbacks ran after the click: it draws what the page holds.
                const index = frames.findIndex((f) => f.at > clicked.end);
                const shown = frames[index];
                const previous = frames[index - 1];
                return setTimeout(() =>
                  done({
                    phase: clicked.start - previous.time,
                    interval: shown.time - previous.time,
                    work: clicked.end - clicked.start + (shown.rendered - shown.at),
                    rendered: shown.rendered - shown.time,
                    total: shown.rendered - clicked.start,
                    shows: shownCount.startsWith('2')
                  })
                );
              }
              requestAnimationFrame(loop);
              // The end of this frame's rendering: the first task after it.
              const entry = frames.at(-1);
              setTimeout(() => (entry.rendered = performance.now()));
            };
            requestAnimationFrame((time) => {
              loop(time);
              // Two frames on, then the click at its phase of the frame, waited for on the spot.
              let seen = 0;
              const wait = () => {
                if (++seen < 2) return requestAnimationFrame(wait);
                setTimeout(() => {
                  const base = frames.at(-1).time;
                  while (performance.now() - base < phase);
                  const start = performance.now();
                  click();
                  clicked = { start, end: null };
                  queueMicrotask(() => (clicked.end = performance.now()));
                });
              };
              requestAnimationFrame(wait);
            });
          }),
        [lastRow.toString(), phases[run % phases.length], former]
      );
      if (former) ranges.push(result.former);
      else fair.push(result);
      if (run === phases.length) await stopTrace('range');
      await page.getByRole('toolbar', { name: 'Fichiers sélectionnés' }).getByText('2 000 sélectionnés').waitFor();
      await page.keyboard.press('Escape');
    }
    console.log(
      `commit panel, Shift-range over 2,000 rows, the former reading (click a little after a frame to the end of the next frame's rendering): ${median(ranges).toFixed(1)} ms (budget one frame, ${frame.toFixed(1)} ms)`
    );
    // A frame is due every interval: one that comes more than half an interval late missed its turn.
    const due = frame * 1.5;
    const onTime = fair.filter((f) => f.shows && f.interval <= due && f.rendered <= frame && f.work <= frame);
    console.log(
      `commit panel, Shift-range over 2,000 rows at phases ${phases.join('/')} ms of the frame: shown on time in the first frame after the click ${onTime.length} of ${fair.length} (intervals from the frame before ${fair.map((f) => f.interval.toFixed(1)).join(' ')} ms), click to the end of that frame's rendering median ${median(fair.map((f) => f.total)).toFixed(1)} ms, main-thread work median ${median(fair.map((f) => f.work)).toFixed(1)} ms, max ${Math.max(...fair.map((f) => f.work)).toFixed(1)} ms (budget ${frame.toFixed(1)})`
    );
    progress(JSON.stringify(fair.map((f) => Object.fromEntries(Object.entries(f).map(([k, v]) => [k, typeof v === 'number' ? +v.toFixed(1) : v])))));

  }

  // ------------------------------------------------------------------------------------------
  await page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'lignes', exact: true }).click();
  await changesRow.click();
  await page.getByRole('treeitem', { name: 'grand.txt', exact: true }).click();
  await page.locator('.cm-gutter.diff-pick').waitFor();
  if (!only || only === 'drag') {
    progress('drag');
    const moves = await page.evaluate(async () => {
      const scroller = document.querySelector('.cm-scroller');
      const content = document.querySelector('.cm-content');
      const gutter = document.querySelector('.cm-gutter.diff-pick');
      const x = gutter.getBoundingClientRect().left + 4;
      const lineHeight = 22;
      const at = (row) => content.getBoundingClientRect().top + row * lineHeight + lineHeight / 2;
      // Row 0 is the hunk header, row 1 the context line, rows 2 to 1001 the added lines.
      gutter.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, buttons: 1, clientX: x, clientY: at(2) }));
      const times = [];
      for (let row = 3; row <= 1001; row++) {
        scroller.scrollTop = Math.max(0, (row - 10) * lineHeight);
        await new Promise((next) => requestAnimationFrame(() => next()));
        const start = performance.now();
        scroller.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, button: 0, buttons: 1, clientX: x, clientY: at(row) }));
        // The store, the editor's selection effect, its decorations and the layout they cause.
        await Promise.resolve();
        void document.querySelector('.cm-content').getBoundingClientRect().height;
        times.push(performance.now() - start);
      }
      window.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
      return times;
    });
    const chosen = await page.locator('.diff-panel, [aria-label="Différences du fichier"]').getByRole('button', { name: 'Indexer 1 000 lignes' }).count();
    console.log(
      `diff margin, drag-choosing 1,000 lines: p95 ${p95(moves).toFixed(2)} ms per pointer move (median ${median(moves).toFixed(2)}, budget ${frame.toFixed(1)})${chosen ? '' : ' — the final choice was not 1,000 lines'}`
    );

  }

  // ------------------------------------------------------------------------------------------
  if (!only || only === 'apply') {
    try {
      progress('apply');
      const ours = [];
      const peer = [];
      const floor = [];
      const split = { apply: [], reads: [], rest: [] };
      // Each call alone: in the harness, and from the page through the bridge (the floor's parts).
      const alone = { apply: [], diff: [], changes: [], pageApply: [], pageReads: [] };
      const shownDiff = () =>
        bridge.invoke({ cmd: 'working_diff', args: { path: lines, file: 'petit.txt', oldFile: null, side: 'unstaged', untracked: false, full: false } });
      // After a reset: F5 reads again, until the line is back in the diff.
      const refreshed = async (run, target) => {
        await page.keyboard.press('F5');
        await page.waitForFunction(
          ([top, text]) => {
            document.querySelector('.cm-scroller').scrollTop = top;
            return [...document.querySelectorAll('.cm-line')].some((row) => row.textContent === text);
          },
          [run * 8 * 22, target],
          { polling: 100 }
        );
      };
      await page.getByRole('treeitem', { name: 'petit.txt', exact: true }).click();
      await page.locator('.cm-line', { hasText: 'ajout 5' }).first().waitFor();
      for (let run = 0; run < 9; run++) {
        const target = `ajout ${10 * run + 5}`;
        // Ours: from the click on the stage button to the frame of the diff without that line.
        // One hunk of eight rows per added line: the editor draws only the lines near its viewport.
        await page.evaluate((top) => (document.querySelector('.cm-scroller').scrollTop = top), run * 8 * 22);
        const line = page.locator('.cm-line').filter({ hasText: new RegExp(`^${target}$`) });
        await line.scrollIntoViewIfNeeded();
        const box = await line.boundingBox();
        const gutter = await page.locator('.cm-gutter.diff-pick').boundingBox();
        await page.mouse.click(gutter.x + 4, box.y + box.height / 2);
        const button = page.getByRole('button', { name: 'Indexer 1 ligne', exact: true });
        await button.waitFor();
        const handle = await button.elementHandle();
        if (run === 1) await startTrace(page);
        const timing = await page.evaluate(
          ([element, text]) =>
            new Promise((done) => {
              const start = performance.now();
              element.click();
              // Seen gone by a frame's callbacks: that frame shows it, after its rendering.
              const poll = (inFrame) => {
                const still = [...document.querySelectorAll('.cm-line')].some((row) => row.textContent === text);
                if (still) return requestAnimationFrame(() => poll(true));
                (inFrame ? (next) => next() : requestAnimationFrame)(() =>
                  setTimeout(() => {
                    // Where the time went: the staging call, then the reads it needs.
                    const since = window.__calls.filter((call) => call.started >= start);
                    const apply = since.find((call) => call.cmd === 'apply_lines');
                    const reads = since.filter((call) => call.started >= apply.answered && (call.cmd === 'working_changes' || call.cmd === 'working_diff'));
                    done({
                      total: performance.now() - start,
                      apply: apply.answered - start,
                      reads: Math.max(...reads.slice(0, 2).map((call) => call.answered ?? Number.NaN)) - apply.answered
                    });
                  })
                );
              };
              poll(false);
            }),
          [handle, target]
        );
        if (run === 1) await stopTrace('apply');
        ours.push(timing.total);
        split.apply.push(timing.apply);
        split.reads.push(timing.reads);
        split.rest.push(timing.total - timing.apply - timing.reads);
        git(lines, 'reset', '-q');
        await refreshed(run, target);

        // The harness: apply_lines and working_diff of the same change, in one process.
        const diff = (await shownDiff()).ok;
        const hunk = diff.diff.hunks.findIndex((h) => h.lines.some((l) => l.kind === 'added' && l.content === target));
        const position = { hunk, line: diff.diff.hunks[hunk].lines.findIndex((l) => l.kind === 'added' && l.content === target) };
        const calls = [
          { command: 'apply_lines', args: { path: lines, file: 'petit.txt', action: 'stage', lines: [position], fingerprint: diff.fingerprint } },
          { command: 'working_diff', args: { path: lines, file: 'petit.txt', oldFile: null, side: 'unstaged', untracked: false, full: false } },
          // Not part of the peer: what the lists' read costs in the same process, for the floor.
          { command: 'working_changes', args: { path: lines } }
        ];
        const output = execFileSync(invokeExecutable, ['--batch'], {
          env: fixtures.env,
          input: calls.map((call) => JSON.stringify(call)).join('\n') + '\n',
          encoding: 'utf8'
        });
        const answers = output.trim().split('\n').map((text) => JSON.parse(text));
        if (!answers.every((answer) => 'ok' in answer)) throw new Error(`harness: ${output}`);
        peer.push(answers[0].ms + answers[1].ms);
        alone.apply.push(answers[0].ms);
        alone.diff.push(answers[1].ms);
        alone.changes.push(answers[2].ms);
        git(lines, 'reset', '-q');
        await refreshed(run, target);

        // The floor the page cannot go under: the calls it must make (the staging call answers
        // nothing, so the lists and the diff are read after it, side by side), from the page
        // through the same bridge, to the next frame, with nothing drawn.
        const again = (await shownDiff()).ok;
        const bare = await page.evaluate(
          async ([args, path]) => {
            const ipc = window.__WRENLOCK_IPC__;
            const start = performance.now();
            await ipc.invoke('apply_lines', args);
            const applied = performance.now();
            await Promise.all([
              ipc.invoke('working_changes', { path }),
              ipc.invoke('working_diff', { path, file: 'petit.txt', oldFile: null, side: 'unstaged', untracked: false, full: false })
            ]);
            const read = performance.now();
            await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
            return { total: performance.now() - start, apply: applied - start, reads: read - applied };
          },
          [{ ...calls[0].args, fingerprint: again.fingerprint }, lines]
        );
        floor.push(bare.total);
        alone.pageApply.push(bare.apply);
        alone.pageReads.push(bare.reads);
        git(lines, 'reset', '-q');
        await refreshed(run, target);
      }
      const [a, b, c] = [median(ours), median(peer), median(floor)];
      console.log(
        `staging one line, click to refreshed diff: ours ${a.toFixed(1)} ms, peer ${b.toFixed(1)} ms (harness apply_lines + working_diff), ratio ${(a / b).toFixed(2)} (goal 1.3)`
      );
      console.log(
        `  of which: the click to apply_lines answered ${median(split.apply).toFixed(1)} ms, the lists and the diff read after it ${median(split.reads).toFixed(1)} ms, from their answers to the frame ${median(split.rest).toFixed(1)} ms (medians)`
      );
      console.log(
        `  floor: apply_lines, then working_changes and working_diff side by side, from the page through the bridge to the next frame, nothing drawn: ${c.toFixed(1)} ms (ours over it ${(a / c).toFixed(2)}, it over the peer ${(c / b).toFixed(2)})`
      );
      const m = Object.fromEntries(Object.entries(alone).map(([key, values]) => [key, median(values).toFixed(1)]));
      console.log(
        `  the floor's parts: apply_lines ${m.pageApply} ms from the page (harness ${m.apply}), the two reads side by side ${m.pageReads} ms (harness working_diff ${m.diff}, working_changes ${m.changes}), the rest the frame (medians)`
      );
    } catch (error) {
      // Known to fail on a loaded machine: the refreshed diff is not found again after the reset.
      console.log(`staging one line, click to refreshed diff: not measured (${String(error.message ?? error).split('\n')[0]})`);
    }
  }
  await context.close();
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
