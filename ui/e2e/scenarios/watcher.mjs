// The forge watcher over the real back end: a GitHub account connected by token (kept in a
// private keyring), a fake GitHub API on 127.0.0.1 whose builds end within one 30-second watch
// period, the window sent to the tray through the bridge, and the desktop notice the bridge
// records.
import assert from 'node:assert/strict';
import { startFakeService } from '../lib/fakeForge.mjs';
import { setTheme } from '../lib/probe.mjs';
import { waitFor } from '../lib/wait.mjs';

const sha = 'c0ffee'.padEnd(40, '0');
const repo = '/repos/team/app';
const iso = (seconds) => new Date(seconds * 1000).toISOString();

/**
 * GitHub's answers for the pull request #12 and its three builds (a workflow run, a check run,
 * a commit status), which run until `world.ended` is set.
 */
function scriptGitHub(github, { author }) {
  const world = { ended: false };
  const run = () => ({
    id: 501,
    run_number: 501,
    workflow_id: 7,
    name: 'CI',
    display_title: 'Connexion',
    head_branch: 'feature/login',
    pull_requests: [{ number: 12 }],
    status: world.ended ? 'completed' : 'in_progress',
    conclusion: world.ended ? 'success' : null,
    created_at: iso(1_772_355_600),
    run_started_at: iso(1_772_355_600),
    updated_at: iso(world.ended ? 1_772_355_900 : 1_772_355_700),
    html_url: 'https://github.com/team/app/actions/runs/501'
  });
  const pull = {
    number: 12,
    title: 'Connexion',
    head: { ref: 'feature/login', sha },
    base: { ref: 'main' },
    user: { login: author },
    created_at: iso(1_772_355_600),
    html_url: 'https://github.com/team/app/pull/12',
    requested_reviewers: []
  };
  github.on('GET', '/user', { json: { login: 'ada' } });
  github.on('GET', `${repo}/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1`, { json: [pull] });
  github.on('GET', `${repo}/pulls/12/reviews?per_page=100&page=1`, { json: [] });
  github.on('GET', `${repo}/pulls/12`, { json: pull });
  github.on('GET', `${repo}/actions/runs?head_sha=${sha}&per_page=20`, () => ({ json: { workflow_runs: [run()] } }));
  github.on('GET', `${repo}/actions/runs?per_page=50`, () => ({ json: { workflow_runs: [run()] } }));
  github.on('GET', `${repo}/actions/runs/501`, () => ({ json: run() }));
  github.on('GET', `${repo}/actions/runs/501/jobs?filter=latest&per_page=100&page=1`, { json: { jobs: [] } });
  github.on('GET', `${repo}/commits/${sha}/check-runs?per_page=100&page=1`, {
    json: { check_runs: [{ name: 'lint', status: 'completed', conclusion: 'success', app: { slug: 'linter' }, completed_at: '2026-03-01T09:01:00Z' }] }
  });
  github.on('GET', `${repo}/commits/${sha}/status`, () => ({
    json: { statuses: [{ context: 'deploy', state: world.ended ? 'success' : 'pending', updated_at: world.ended ? '2026-03-01T09:05:00Z' : '2026-03-01T09:00:00Z' }] }
  }));
  return world;
}

const watched = {
  bridge: true,
  harness: true,
  keyring: true,
  async setup(t) {
    t.github = await startFakeService();
    t.cleanup(() => t.github.close());
    return { GITHUB_API_URL: t.github.base };
  }
};

/** A repository whose origin is github.com/team/app, the account connected by token, its tab open. */
async function openLinkedRepository(t, notifications) {
  const path = t.fixtures.repository('app');
  t.fixtures.git(path, 'remote', 'add', 'origin', 'https://github.com/team/app.git');
  const connected = await t.bridge.invoke({ cmd: 'connect_github', args: { token: 'ghp_watcher' } });
  assert.ok('ok' in connected, JSON.stringify(connected));
  const added = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in added, JSON.stringify(added));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  if (notifications) await t.bridge.invoke({ cmd: 'set_notifications', args: { settings: notifications } });
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
}

/** Until the animations that end (openings, fades) are over; endless ones (a running build) go on. */
const settled = (t) =>
  t.page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => {}))
    )
  );
const notices = async (t) => (await t.bridge.shell()).filter((record) => record.kind === 'notify');
const statusReads = (t) => t.github.requestsTo('GET', `${repo}/commits/${sha}/status`).length;
const announced = [['Builds de la pull request #12 réussis', 'app · Connexion · 3 builds']];

export default [
  {
    bridge: true,
    harness: true,
    name: 'Notices read back from storage open only https pages; another address says the browser could not open it',
    async run(t) {
      const notice = (id, url) => ({
        id,
        kind: 'pipeline',
        state: 'failed',
        title: `Pipeline ${id} en échec`,
        detail: 'ailleurs · main',
        path: '/plus/dans/la/liste',
        target: id,
        url,
        at: Date.now(),
        read: false
      });
      const seeded = [notice('local', 'http://127.0.0.1:8080/browse/ABC-1'), notice('script', 'javascript:alert(1)')];
      await t.context.addInitScript((value) => localStorage.setItem('wrenlock.notifications', value), JSON.stringify(seeded));
      await t.openHarness('App');
      await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
      const banner = t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
      for (const [index, title] of ['Pipeline local en échec', 'Pipeline script en échec'].entries()) {
        await t.page.getByRole('button', { name: `Notifications, ${2 - index} non ${index === 0 ? 'lues' : 'lue'}` }).click();
        await t.page.getByRole('dialog', { name: 'Notifications récentes' }).getByRole('button', { name: new RegExp(title) }).click();
        await banner.getByText('Le navigateur n’a pas pu ouvrir cette page.').waitFor();
        await banner.getByRole('button', { name: 'Fermer' }).click();
      }
      assert.equal(t.callsOf('plugin:opener|open_url').length, 0);
    }
  },
  {
    ...watched,
    name: 'Watcher: my pull request\'s builds ending while the window is in the tray give one desktop notice, none at the first check',
    async run(t) {
      const world = scriptGitHub(t.github, { author: 'ada' });
      await openLinkedRepository(t);
      await t.bridge.emit('window-hidden', true);

      // The first check reads the statuses and announces nothing, even of builds already over.
      await waitFor(() => statusReads(t) >= 1, 'the first check');
      assert.deepEqual(await notices(t), []);

      // The builds end; the next check, 30 s after the first while they ran, tells of it; the
      // pull request's own workflow run is not announced on its own.
      world.ended = true;
      await waitFor(async () => (await notices(t)).length > 0, 'the desktop notice', 45);
      assert.deepEqual((await notices(t)).map(({ title, body }) => [title, body]), announced);
      assert.equal(statusReads(t), 2);

      await t.page.getByRole('button', { name: 'Notifications, 1 non lue' }).click();
      const panel = t.page.getByRole('dialog', { name: 'Notifications récentes' });
      await panel.getByText('Builds de la pull request #12 réussis').waitFor();
      for (const theme of ['light', 'dark']) {
        await setTheme(t.page, theme);
        await settled(t);
        await t.screenshot(`watcher-notice-${theme}`);
      }
      assert.equal((await notices(t)).length, 1);
    }
  },
  {
    ...watched,
    name: 'Watcher: a pull request watched from its panel notifies with every switch off, then is no longer watched',
    async run(t) {
      const world = scriptGitHub(t.github, { author: 'zoe' });
      const off = {
        enabled: false,
        myBranchPipelines: false,
        allPipelines: false,
        myPullRequests: false,
        reviewPullRequests: false,
        onSuccess: false,
        onFailure: false,
        onStop: false,
        allRepositories: false,
        keepInTray: false
      };
      await openLinkedRepository(t, off);
      await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'app', exact: true }).click();
      const pulls = t.page.getByRole('region', { name: 'Branches, tags et stashs' }).getByRole('region', { name: 'Pull requests' });
      await pulls.getByRole('button', { name: /Connexion/ }).click();
      const panel = t.page.getByRole('complementary', { name: 'Détails de la pull request' });
      await panel.getByText('Pull request #12').waitFor();

      await panel.getByRole('button', { name: 'Me prévenir à la fin des builds' }).click();
      await panel.getByText('Vous serez prévenu quand les 3 builds seront terminés.').waitFor();
      await panel.getByRole('button', { name: 'Ne plus suivre les builds' }).waitFor();
      for (const theme of ['light', 'dark']) {
        await setTheme(t.page, theme);
        await settled(t);
        await t.screenshot(`watcher-watching-${theme}`);
      }

      world.ended = true;
      await waitFor(async () => (await notices(t)).length > 0, 'the desktop notice', 45);
      assert.deepEqual((await notices(t)).map(({ title, body }) => [title, body]), announced);
      // The watch ends with that first outcome.
      await panel.getByRole('button', { name: 'Me prévenir à la fin des builds' }).waitFor();
      await t.page.getByRole('button', { name: 'Notifications, 1 non lue' }).waitFor();
    }
  }
];
