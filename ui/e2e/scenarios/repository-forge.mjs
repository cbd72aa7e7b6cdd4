// The repository view of a GitHub repository: the forge sections of the sidebar, the pull request
// and pipeline as the right panel's subject, checking out a pull request's branch (fetch and
// checkout are real: the tests' git configuration sends the GitHub address to a local bare
// repository), Jira chips in the history, a notice's focus and the pause while hidden. The
// account and the forge's answers are the runner's; git is the bridge's.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTheme } from '../lib/probe.mjs';

const remoteUrl = 'https://github.com/octo/app.git';
const now = Math.floor(Date.now() / 1000);
const runUrl = 'https://github.com/octo/app/actions/runs/40';

async function waitFor(condition, what, tries = 400) {
  for (let i = 0; i < tries; i++) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const pull = (id, sourceBranch, title) => ({
  id,
  title,
  sourceBranch,
  destinationBranch: 'main',
  author: 'zoe',
  createdAt: now - 3600,
  url: `https://github.com/octo/app/pull/${id}`,
  reviewers: [{ name: 'lea', approved: true }],
  build: null
});

const run40 = {
  id: '40',
  buildNumber: 40,
  name: 'CI',
  displayNumber: null,
  pullRequest: 12,
  state: 'inProgress',
  branch: 'feature/late',
  createdAt: now - 120,
  durationSeconds: null,
  url: runUrl,
  steps: [{ name: 'build', state: 'inProgress', durationSeconds: null }]
};

/** A bare repository standing for github.com/octo/app, a clone of it, then a branch pushed later. */
function world(t) {
  const { git, root, env } = t.fixtures;
  const bare = join(root, 'app.git');
  git(root, 'init', '-q', '--bare', bare);
  git(root, 'config', '--file', env.GIT_CONFIG_GLOBAL, `url.file://${bare}.insteadOf`, remoteUrl);
  const seed = t.fixtures.repository('seed');
  writeFileSync(join(seed, 'login.txt'), 'connexion\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '-q', '-m', 'ABC-1 Connexion par e-mail');
  git(seed, 'remote', 'add', 'origin', remoteUrl);
  git(seed, 'push', '-q', 'origin', 'main');
  git(root, 'clone', '-q', remoteUrl, join(root, 'app'));
  // On the forge only after the clone: checking it out needs a fetch.
  git(seed, 'push', '-q', 'origin', 'main:feature/late');
  return { path: join(root, 'app') };
}

function answerForge(t, { pulls }) {
  t.answer('atlassian_settings', {
    jira: { site: 'https://team.atlassian.net', email: 'ana@example.com', displayName: 'Ana', method: 'token' },
    bitbucket: null,
    gitlab: null,
    github: { displayName: 'ana', method: 'token' },
    azure: null,
    linkIssues: true,
    oauth: { jira: false, bitbucket: false, gitlab: false, github: false, azure: false }
  });
  t.answer('jira_projects', ['ABC']);
  t.answer('jira_issue', ({ key }) => ({
    key,
    summary: 'Connexion par e-mail',
    description: '',
    status: 'En cours',
    category: 'inProgress',
    issueType: 'Story',
    priority: null,
    assignee: null,
    parent: null,
    url: `https://team.atlassian.net/browse/${key}`
  }));
  t.answer('pull_requests', () => pulls());
  t.answer('recent_pipelines', [run40]);
  t.answer('pipeline_detail', run40);
  t.answer('pipeline_steps', run40.steps);
  t.answer('pull_request_statuses', [{ key: 'ci', name: 'CI', state: 'inProgress', description: null, url: runUrl, updatedAt: now }]);
  t.answer('pull_request_builds', {
    statuses: [{ key: 'ci', name: 'CI', state: 'inProgress', description: null, url: runUrl, updatedAt: now }],
    pipeline: run40,
    overall: 'inProgress'
  });
}

async function open(t, path) {
  const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in answer, JSON.stringify(answer));
  assert.equal(answer.ok.forge?.forge, 'github');
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'app', exact: true }).click();
  await sidebar(t).getByRole('region', { name: 'Pull requests' }).waitFor();
}

const sidebar = (t) => t.page.getByRole('region', { name: 'Branches, tags et stashs' });
const banner = (t) => t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
const pullPanel = (t) => t.page.getByRole('complementary', { name: 'Détails de la pull request' });
const currentBranch = (t, path) => t.fixtures.git(path, 'branch', '--show-current').trim();

export default [
  {
    name: 'Repository forge: GitHub sections and rows, the panels as the right panel, a branch fetched and tracked, missing and invalid names',
    bridge: true,
    harness: true,
    async run(t) {
      const { path } = world(t);
      const listed = [pull(12, 'feature/late', 'ABC-1 Connexion par e-mail'), pull(13, 'ghost', 'Branche disparue'), pull(14, 'bad..name', 'Nom refusé')];
      answerForge(t, { pulls: () => listed });
      await open(t, path);

      const pulls = sidebar(t).getByRole('region', { name: 'Pull requests' });
      const row = pulls.getByRole('button', { name: /ABC-1 Connexion par e-mail/ });
      await row.waitFor();
      assert.equal(await row.getAttribute('title'), 'ABC-1 Connexion par e-mail (#12, feature/late → main)');
      assert.match(await row.innerText(), /#12 · feature\/late/);
      const runs = sidebar(t).getByRole('region', { name: 'Actions' });
      const run = runs.getByRole('button', { name: /feature\/late/ });
      assert.equal(await run.getAttribute('title'), 'CI #40 sur feature/late');
      assert.match((await run.innerText()).replace(/\s+/g, ' '), /CI #40 · PR #12 · à l’instant|CI #40 · PR #12 · il y a 2 min/);
      await pulls.getByRole('button', { name: 'Nouvelle pull request' }).waitFor();

      // The history's message starts with its key: a chip, then the rest.
      const message = t.page.getByRole('grid', { name: 'Historique des commits' }).locator('.message').filter({ hasText: 'Connexion par e-mail' }).first();
      assert.equal(await message.locator('.jira-chip').innerText(), 'ABC-1');
      assert.equal(await message.locator('.text').innerText(), 'Connexion par e-mail');

      // The pipeline, then its pull request through the panel's link.
      await run.click();
      const pipelinePanel = t.page.getByRole('complementary', { name: 'Détails du pipeline' });
      await pipelinePanel.getByText('CI #40').waitFor();
      await pipelinePanel.getByRole('button', { name: 'pull request #12' }).click();
      await pullPanel(t).getByText('Pull request #12').waitFor();
      await pullPanel(t).getByText('1 approbation sur 1').waitFor();
      for (const theme of ['light', 'dark']) {
        await setTheme(t.page, theme);
        await t.screenshot(`repository-forge-${theme}`);
      }

      // A branch only on the forge: fetched, then tracked and switched to.
      await pullPanel(t).getByRole('button', { name: 'Basculer sur la branche' }).click();
      await waitFor(() => currentBranch(t, path) === 'feature/late', 'the switch to feature/late');
      assert.equal(t.fixtures.git(path, 'rev-parse', '--abbrev-ref', 'feature/late@{upstream}').trim(), 'origin/feature/late');
      await pullPanel(t).getByRole('button', { name: 'Branche actuelle' }).waitFor();

      // Nowhere even after a fetch.
      await pulls.getByRole('button', { name: /Branche disparue/ }).click();
      await pullPanel(t).getByText('Pull request #13').waitFor();
      await pullPanel(t).getByRole('button', { name: 'Basculer sur la branche' }).click();
      await banner(t).getByText('La branche ghost est introuvable sur origin, même après un fetch.').waitFor();
      await banner(t).getByRole('button', { name: 'Fermer' }).click();

      // A name git would refuse never reaches it.
      await pulls.getByRole('button', { name: /Nom refusé/ }).click();
      await pullPanel(t).getByText('Pull request #14').waitFor();
      const before = t.calls.length;
      await pullPanel(t).getByRole('button', { name: 'Basculer sur la branche' }).click();
      await banner(t).getByText(/Git n’accepte pas ce nom/).waitFor();
      assert.ok(!t.calls.slice(before).some((call) => /switch_branch|track_remote_branch|fetch/.test(call.cmd)));
      assert.equal(currentBranch(t, path), 'feature/late');
    }
  },

  {
    name: 'Repository forge: a notice opens its pipeline; a notice of a closed pull request selects nothing; hidden pauses and showing reads at once',
    bridge: true,
    harness: true,
    async run(t) {
      const { path } = world(t);
      answerForge(t, { pulls: () => [pull(12, 'feature/late', 'ABC-1 Connexion par e-mail')] });
      const notice = (id, kind, target) => ({
        id,
        kind,
        state: 'successful',
        title: kind === 'pipeline' ? 'CI #40 réussi' : 'Builds de la pull request #77 réussis',
        detail: 'app · feature/late',
        path,
        target,
        url: runUrl,
        at: Date.now(),
        read: false
      });
      await t.page.addInitScript(
        (notices) => localStorage.setItem('wrenlock.notifications', JSON.stringify(notices)),
        [notice('a', 'pullRequest', '77'), notice('b', 'pipeline', '40')]
      );
      await open(t, path);

      const bell = t.page.getByRole('button', { name: /^Notifications/ });
      await bell.click();
      await t.page.getByRole('dialog', { name: 'Notifications récentes' }).getByRole('button', { name: /CI #40 réussi/ }).click();
      await t.page.getByRole('complementary', { name: 'Détails du pipeline' }).getByText('CI #40').waitFor();

      await bell.click();
      await t.page.getByRole('dialog', { name: 'Notifications récentes' }).getByRole('button', { name: /pull request #77/ }).click();
      await t.page.getByRole('dialog', { name: 'Notifications récentes' }).waitFor({ state: 'detached' });
      assert.equal(await pullPanel(t).count(), 0);
      await t.page.getByRole('complementary', { name: 'Détails du pipeline' }).waitFor();

      // Running builds are followed every 15 s: none while hidden, one at once when shown again.
      await sidebar(t).getByRole('button', { name: /ABC-1 Connexion par e-mail/ }).click();
      await pullPanel(t).getByText('1 build en cours sur 1').waitFor();
      const reads = () => t.callsOf('pull_request_statuses').length + t.callsOf('pull_request_builds').length;
      await t.bridge.emit('window-hidden', true);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const hidden = reads();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(reads(), hidden);
      await t.bridge.emit('window-hidden', false);
      await waitFor(() => reads() > hidden, 'a read once shown');
    }
  }
];
