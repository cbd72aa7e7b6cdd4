// The forge watcher over the real back end: a GitHub account connected by token (kept in a
// private keyring), a fake GitHub API on 127.0.0.1, builds that end within one 30-second watch
// period, the window sent to the tray through the bridge, and the desktop notice the bridge
// records.
import assert from 'node:assert/strict';
import { githubPull, githubRun, startFakeGitHub } from '../lib/fakeGitHub.mjs';
import { setTheme } from '../lib/probe.mjs';

const watched = {
  bridge: true,
  harness: true,
  keyring: true,
  async setup(t) {
    t.github = await startFakeGitHub({ login: 'ada' });
    t.cleanup(() => t.github.close());
    return { GITHUB_API_URL: t.github.url };
  }
};

async function waitFor(condition, what, seconds = 10) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`never: ${what}`);
}

const sha = 'c0ffee'.padEnd(40, '0');

/** The pull request #12 of ada with three builds: a workflow run, a check run and a commit status. */
function builds(state) {
  const ended = state === 'success';
  const run = githubRun(501, { branch: 'feature/login', pull: 12, state: ended ? 'success' : 'in_progress', updated: ended ? 1_772_355_900 : 1_772_355_700 });
  return {
    pulls: [githubPull(12, { title: 'Connexion', branch: 'feature/login', sha })],
    runs: [run],
    runsOf: { [sha]: [run] },
    checkRuns: {
      [sha]: [{ name: 'lint', status: 'completed', conclusion: 'success', app: { slug: 'linter' }, completed_at: '2026-03-01T09:01:00Z' }]
    },
    statuses: {
      [sha]: [{ context: 'deploy', state: ended ? 'success' : 'pending', updated_at: ended ? '2026-03-01T09:05:00Z' : '2026-03-01T09:00:00Z' }]
    }
  };
}

async function openLinkedRepository(t) {
  const path = t.fixtures.repository('app');
  t.fixtures.git(path, 'remote', 'add', 'origin', 'https://github.com/team/app.git');
  const connected = await t.bridge.invoke({ cmd: 'connect_github', args: { token: 'ghp_watcher' } });
  assert.ok('ok' in connected, JSON.stringify(connected));
  const added = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in added, JSON.stringify(added));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  return path;
}

const notices = async (t) => (await t.bridge.shell()).filter((record) => record.kind === 'notify');

export default [
  {
    ...watched,
    name: 'Watcher: my pull request\'s builds ending while the window is in the tray give one desktop notice, none at the first check',
    async run(t) {
      const github = t.github;
      github.repositories.set('team/app', builds('running'));
      await openLinkedRepository(t);
      await t.bridge.emit('window-hidden', true);

      // The first check reads the statuses and announces nothing, even of builds already over.
      const statusReads = () => github.count('GET /repos/team/app/commits/' + sha + '/status');
      await waitFor(() => statusReads() >= 1, 'the first check', 20);
      assert.deepEqual(await notices(t), []);

      // The builds end; the next check, 30 s after the first while they ran, tells of it.
      github.repositories.set('team/app', builds('success'));
      await waitFor(async () => (await notices(t)).length > 0, 'the desktop notice', 45);
      assert.deepEqual(
        (await notices(t)).map(({ title, body }) => [title, body]),
        [['Builds de la pull request #12 réussis', 'app · Connexion · 3 builds']]
      );
      assert.equal(statusReads(), 2);
      // The pull request's own workflow run is not announced on its own, and the notice is listed.
      await t.page.getByRole('button', { name: 'Notifications, 1 non lue' }).click();
      const panel = t.page.getByRole('dialog', { name: 'Notifications récentes' });
      await panel.getByText('Builds de la pull request #12 réussis').waitFor();
      for (const theme of ['light', 'dark']) {
        await setTheme(t.page, theme);
        await t.page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {}))));
        await t.screenshot(`watcher-notice-${theme}`);
      }
      assert.equal((await notices(t)).length, 1);
    }
  }
];
