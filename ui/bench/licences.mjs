// The licence dialog in the browser over the test bridge: from the press on "Licences" to the
// first frame painted with the notices, against a bare page that puts the same text in one
// preformatted block on a press, in the same run (goal: ratio at most 1.2). Two lines: the first
// opening of a page (the notices module fetched and parsed on both sides), then a later opening
// (the text already in the page). Environment: WRENLOCK_TEST_BRIDGE, CHROMIUM.
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { alternate, benchPage, buildBenchPages, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const runs = 9;

if (!existsSync(bridgeExecutable)) {
  console.log(`licences: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

await buildBenchPages();
const chunk = readdirSync(join(ui, 'e2e/.build/assets')).find((name) => /^licence-notices.*\.js$/.test(name));
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

// Both sides time the same way: from the press to a task queued by the first animation frame
// that has the text in the document, which runs once that frame is painted.
const meter = `window.__paintedAfter = (start, ready) => new Promise((done) => {
  const frame = () => {
    if (!ready()) return requestAnimationFrame(frame);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(performance.now() - start);
    channel.port2.postMessage(null);
  };
  requestAnimationFrame(frame);
});`;

// The peer: an empty page with nothing but the block, its text from the same module.
const bare = `<!doctype html><html lang="fr"><meta charset="utf-8"><title>Licences</title>
<body><button id="open">Licences</button><script type="module">
let loaded = null;
document.getElementById('open').addEventListener('click', async () => {
  loaded ??= import('./assets/${chunk}').then((module) => module.default);
  const pre = document.createElement('pre');
  pre.textContent = await loaded;
  document.body.append(pre);
});
</script></body></html>`;

try {
  const page = await openBenchPage(browser, bridge, { scripts: [meter] });
  await page.route('http://bench.test/bare.html', (route) => route.fulfill({ headers: { 'Content-Type': 'text/html' }, body: bare }));

  const openAbout = async () => {
    await page.goto(benchPage);
    await page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: 'Licences' }).waitFor();
  };
  const ours = () =>
    page.evaluate(() => {
      const button = [...document.querySelectorAll('button')].find((element) => element.textContent?.trim() === 'Licences');
      const start = performance.now();
      button.click();
      return window.__paintedAfter(start, () => document.querySelector('[role="dialog"] pre')?.textContent);
    });
  const closeOurs = async () => {
    await page.keyboard.press('Escape');
    await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
  };
  const openBare = () => page.goto('http://bench.test/bare.html');
  const theirs = () =>
    page.evaluate(() => {
      const start = performance.now();
      document.getElementById('open').click();
      return window.__paintedAfter(start, () => document.querySelector('pre')?.textContent);
    });
  const closeBare = () => page.evaluate(() => document.querySelector('pre')?.remove());

  const [firstOurs, firstTheirs] = await alternate(
    runs,
    async () => {
      await openAbout();
      return ours();
    },
    async () => {
      await openBare();
      return theirs();
    }
  );
  const characters = await page.evaluate(() => document.querySelector('pre').textContent.length);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(
    `licence dialog, first opening (${characters.toLocaleString('en')} characters fetched): ours ${ms(firstOurs)}, peer ${ms(firstTheirs)} (bare page, one pre), ratio ${(firstOurs / firstTheirs).toFixed(2)}, goal 1.2`
  );

  // Later openings in one page each: the text is already there on both sides.
  await openAbout();
  await ours();
  await closeOurs();
  const later = [];
  for (let run = 0; run < runs; run++) {
    later.push(await ours());
    await closeOurs();
  }
  await openBare();
  await theirs();
  await closeBare();
  const laterBare = [];
  for (let run = 0; run < runs; run++) {
    laterBare.push(await theirs());
    await closeBare();
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const [a, b] = [median(later), median(laterBare)];
  console.log(`licence dialog, later opening: ours ${ms(a)}, peer ${ms(b)} (bare page, one pre), ratio ${(a / b).toFixed(2)}, goal 1.2`);
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
