// The clone dialog's hosted list in the browser over the test bridge: per keystroke, the time
// from the search input to the frame painted after it (filter, at most 100 items listed, their
// marked slugs), for 3,000 hosted repositories against the same for 100 in the same run. Every
// slug matches every prefix typed, so both lists show 100 items at each step and only the
// filtering differs. Goal: ratio at most 1.5.
//   clone list per keystroke: 3000 X ms, 100 Y ms, ratio R (goal ≤ 1.5)
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { alternate, benchPage, buildBenchPages, median, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const runs = 7;
const typed = 'depot-';

if (!existsSync(bridgeExecutable)) {
  console.log(`clone: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

const words = ['api', 'web', 'outils', 'mobile', 'docs', 'paiement', 'recherche', 'infra'];
const repositories = (count) =>
  Array.from({ length: count }, (_, i) => {
    const slug = `depot-${words[i % words.length]}-${i}`;
    return {
      workspace: `equipe-${i % 17}`,
      slug,
      name: slug,
      project: null,
      updatedAt: 1_760_000_000 - i * 3600,
      httpsUrl: `https://example.org/equipe/${slug}.git`,
      sshUrl: `git@example.org:equipe/${slug}.git`,
      private: true
    };
  });

// GitHub connected, its list answered here; everything else goes to the bridge.
const settings = {
  jira: null,
  bitbucket: null,
  gitlab: null,
  github: { displayName: 'Ana', method: 'token' },
  azure: null,
  linkIssues: true,
  oauth: { jira: false, bitbucket: false, gitlab: false, github: false, azure: false }
};

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

/** Each keystroke's time to the painted frame: the prefix typed letter by letter, then erased. */
const keystrokes = (page) =>
  page.evaluate(
    (typed) =>
      new Promise((done) => {
        const input = document.querySelector('input[type="search"][aria-controls="bitbucket-repositories"]');
        const steps = [];
        for (let i = 1; i <= typed.length; i++) steps.push(typed.slice(0, i));
        for (let i = typed.length - 1; i >= 1; i--) steps.push(typed.slice(0, i));
        const times = [];
        const afterPaint = () =>
          new Promise((painted) =>
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => painted();
              channel.port2.postMessage(null);
            })
          );
        (async () => {
          for (const text of steps) {
            await afterPaint();
            const start = performance.now();
            input.value = text;
            input.dispatchEvent(new Event('input', { bubbles: true }));
            await afterPaint();
            times.push(performance.now() - start);
          }
          done(times);
        })();
      }),
    typed
  );

async function measure(count) {
  const list = repositories(count);
  const page = await openBenchPage(browser, bridge, {
    answer: ({ cmd }) => (cmd === 'atlassian_settings' ? settings : cmd === 'hosted_repositories' ? list : undefined)
  });
  try {
    await page.goto(benchPage);
    await page.waitForSelector('html[data-harness-ready]');
    await page.locator('section[aria-labelledby="home-add"] button', { hasText: 'Depuis GitHub' }).click();
    await page.getByRole('listbox', { name: 'Dépôts GitHub' }).getByRole('option').nth(99).waitFor();
    const times = await keystrokes(page);
    const listed = await page.getByRole('option').count();
    if (listed !== 100) throw new Error(`${listed} items listed for ${count}`);
    return median(times);
  } finally {
    await page.context().close();
  }
}

try {
  // One warm-up of each, so neither pays for the first compilation.
  await measure(100);
  await measure(3000);
  const [large, small] = await alternate(runs, () => measure(3000), () => measure(100));
  console.log(
    `clone list per keystroke: 3000 ${large.toFixed(2)} ms, 100 ${small.toFixed(2)} ms, ratio ${(large / small).toFixed(2)} (goal ≤ 1.5)`
  );
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
