// The program's own page, served by the test bridge from the compiled-in asset table under the
// release policy, with the real back end behind it.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTheme, tokenMismatches } from '../lib/probe.mjs';
import { themedTokens } from '../lib/tokens.mjs';

export default [
  {
    name: 'page: "/" boots under the release policy without a console error and reports ready',
    bridge: true,
    async run(t) {
      const scripts = [];
      t.page.on('response', async (response) => {
        if (response.url().endsWith('.js')) scripts.push(await response.text());
      });
      const response = await t.page.goto(t.bridge.url);
      const policy = response.headers()['content-security-policy'];
      assert.match(await response.text(), /<link rel="icon" href="\/favicon\.png" \/>/);
      assert.ok(
        policy.startsWith(
          "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src ipc: http://ipc.localhost"
        ),
        policy
      );
      const scriptSources = policy.split(';').find((directive) => directive.trim().startsWith('script-src'));
      assert.ok(scriptSources && !scriptSources.includes('unsafe'), scriptSources);
      await t.page.waitForFunction(() => document.querySelectorAll('link[rel="stylesheet"]').length > 0);
      const deadline = Date.now() + 30_000;
      while (t.callsOf('startup_ready').length === 0 && Date.now() < deadline) await t.page.waitForTimeout(50);
      assert.equal(t.callsOf('startup_ready').length, 1);

      const head = await t.page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]')?.getAttribute('content'),
        // The router rewrites the icon's address as an absolute one once it starts.
        icon: new URL(document.querySelector('link[rel="icon"]')?.href ?? '').pathname,
        preloads: document.querySelectorAll('link[rel="modulepreload"]').length,
        inline: [...document.scripts].filter((script) => !script.src).length,
        preloadData: document.body.dataset.sveltekitPreloadData
      }));
      assert.deepEqual(
        { ...head, preloads: head.preloads > 0 },
        {
          lang: 'fr',
          title: 'Wrenlock',
          charset: 'UTF-8',
          viewport: 'width=device-width, initial-scale=1',
          icon: '/favicon.png',
          preloads: true,
          inline: 1,
          preloadData: 'hover'
        }
      );
      const icon = Buffer.from(await (await fetch(new URL('/favicon.png', t.bridge.url))).arrayBuffer());
      assert.equal(icon.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20), icon[24], icon[25]], [128, 128, 8, 6]);

      // Reporting is not configured here: one question, no client, nothing sent.
      assert.deepEqual(t.callsOf('error_reporting_config').map((call) => call.args), [{}]);
      assert.equal(t.callsOf('report_interface_errors').length, 0);
      assert.ok(scripts.every((text) => !text.includes('report_interface_errors')));
      const log = await t.bridge.log();
      assert.equal(log.filter((call) => call.cmd === 'error_reporting_config').length, 1);
    }
  },

  {
    name: 'page: any other path shows the error page, a 404 heading and a paragraph',
    bridge: true,
    allowPageErrors: true,
    async run(t) {
      await t.openApp('/ailleurs/dans/la/page');
      const heading = t.page.getByRole('heading', { level: 1 });
      await heading.waitFor();
      assert.equal(await heading.textContent(), '404');
      assert.ok((await t.page.locator('p').textContent()).trim().length > 0);
      assert.equal(t.callsOf('startup_ready').length, 0);
    }
  },

  {
    name: 'page: the compiled-in stylesheet follows a dark system preference and data-theme light',
    bridge: true,
    context: { colorScheme: 'dark' },
    async run(t) {
      await t.openApp('/');
      await t.page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--color-bg') !== '');
      const rows = (theme) =>
        themedTokens.map(([name, light, dark]) => [name, theme === 'dark' ? dark : light, name === '--shadow-float' ? 'box-shadow' : 'color']);
      assert.deepEqual(await tokenMismatches(t.page, rows('dark')), []);
      await setTheme(t.page, 'light');
      assert.deepEqual(await tokenMismatches(t.page, rows('light')), []);
    }
  },

  {
    name: 'harness: back-end events reach the page listeners, dialogs answer as scripted, calls are logged',
    bridge: true,
    async run(t) {
      const repository = t.fixtures.repository('depot');
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: repository }]);
      await t.openApp('/');
      const picked = await t.page.evaluate(() => window.__WRENLOCK_IPC__.invoke('pick_directory', { title: 'Ouvrir un dépôt' }));
      assert.equal(picked, repository);
      const [asked] = await t.bridge.dialogs();
      assert.equal(asked.kind, 'pick_directory');
      assert.equal(asked.title, 'Ouvrir un dépôt');

      await t.page.evaluate(() => {
        window.changed = [];
        return window.__WRENLOCK_IPC__.listen('working-tree-changed', (path) => window.changed.push(path));
      });
      await t.page.evaluate((path) => window.__WRENLOCK_IPC__.invoke('watch_repository', { path }), repository);
      writeFileSync(join(repository, 'README.md'), '# Changé\n');
      await t.page.waitForFunction((path) => window.changed.includes(path), repository, { timeout: 30_000 });

      const failure = await t.page.evaluate(() =>
        window.__WRENLOCK_IPC__.invoke('working_changes', { path: '/nulle/part' }).catch((error) => error)
      );
      assert.equal(typeof failure.code, 'string');
      const log = await t.bridge.log();
      assert.deepEqual(
        log.filter((call) => call.cmd === 'watch_repository').map((call) => call.args),
        [{ path: repository }]
      );
    }
  }
];
