// The sidebar and palette of a repository with 5,000 branches and 5,000 tags: from the moment
// the page gets the `repository_refs` answer to the sections painted and the palette entries
// built, against that command's own time through the same bridge, in the same run. One line:
//   what: ours X ms, peer Y ms (peer), ratio Z
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startBridge } from '../e2e/lib/bridge.mjs';
import { makeFixtures } from '../e2e/lib/fixtures.mjs';
import { alternate, buildBenchPages, openBenchPage } from './page.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const runs = 11;

if (!existsSync(bridgeExecutable)) {
  console.log(`sidebar: skipped, no test bridge at ${bridgeExecutable}`);
  process.exit(0);
}

await buildBenchPages();
const fixtures = makeFixtures();
const bridge = await startBridge(bridgeExecutable, fixtures.env);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--disable-gpu'] });

try {
  const path = fixtures.repository('grand');
  const head = fixtures.git(path, 'rev-parse', 'HEAD').trim();
  const names = Array.from({ length: 5000 }, (_, i) => String(i).padStart(4, '0'));
  const refs = names.map((n) => `create refs/heads/branche-${n} ${head}\ncreate refs/tags/t-${n} ${head}\n`).join('');
  execFileSync('git', ['update-ref', '--stdin'], { cwd: path, env: fixtures.env, input: refs });
  fixtures.git(path, 'pack-refs', '--all');

  // The page notes when the answer reached it; the measure ends once the sections are
  // painted and the palette entries built from them.
  const noteAnswer = `(() => {
    const wrap = () => {
      const ipc = window.__WRENLOCK_IPC__;
      if (!ipc || ipc.invoke.wrapped) return setTimeout(wrap, 0);
      const real = ipc.invoke;
      const invoke = async (cmd, args) => {
        const answer = await real.call(ipc, cmd, args);
        if (cmd === 'repository_refs') window.__refsAt = performance.now();
        return answer;
      };
      invoke.wrapped = true;
      ipc.invoke = invoke;
    };
    wrap();
  })();`;
  const page = await openBenchPage(browser, bridge, { scripts: [noteAnswer] });
  const url = `http://bench.test/index.html?fixture=RepositoryControls&path=${encodeURIComponent(path)}`;

  const ours = async () => {
    await page.goto(url);
    await page.locator('[data-ready]').waitFor();
    return page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              const entries = window.__controls.palette();
              if (entries.length < 5000) throw new Error('palette not built');
              if (document.querySelectorAll('section[aria-label="Tags"] li').length !== 200) throw new Error('tags not painted');
              done(performance.now() - window.__refsAt);
            })
          )
        )
    );
  };
  const peer = async () => {
    const start = performance.now();
    await bridge.invoke({ cmd: 'repository_refs', args: { path } });
    return performance.now() - start;
  };

  await ours();
  const [x, y] = await alternate(runs, ours, peer);
  console.log(
    `sidebar and palette, 5,000 branches and 5,000 tags: ours ${x.toFixed(1)} ms, peer ${y.toFixed(1)} ms (repository_refs through the bridge), ratio ${(x / y).toFixed(2)}`
  );
} finally {
  await browser.close();
  await bridge.stop();
  fixtures.remove();
}
