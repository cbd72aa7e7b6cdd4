// The repository view of a GitHub repository: the forge sections of the sidebar, the pull request
// and pipeline as the right panel's subject, checking out a pull request's branch (fetch and
// checkout are real: the tests' git configuration sends the GitHub address to a local bare
// repository), Jira chips in the history, a notice's focus and the pause while hidden. The
// account and the forge's answers are the runner's; git is the bridge's.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeService } from '../lib/fakeForge.mjs';
import { setTheme } from '../lib/probe.mjs';
import { waitFor } from '../lib/wait.mjs';

const remoteUrl = 'https://github.com/octo/app.git';
const now = Math.floor(Date.now() / 1000);
const runUrl = 'https://github.com/octo/app/actions/runs/40';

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

const iso = (seconds) => new Date(seconds * 1000).toISOString();
const sha = 'a1b2c3d4e5f60718293a4b5c6d7e8f9012345678';

/** GitHub's answers for one open pull request whose run 40 has 3 of its 5 jobs done. */
function scriptGitHub(github) {
  const repo = '/repos/octo/app';
  const run = {
    id: 40,
    run_number: 40,
    workflow_id: 7,
    name: 'CI',
    display_title: 'ABC-1 Connexion par e-mail',
    head_branch: 'feature/late',
    created_at: iso(now - 120),
    updated_at: iso(now - 10),
    pull_requests: [{ number: 12 }],
    status: 'in_progress',
    conclusion: null,
    html_url: 'https://github.com/octo/app/actions/runs/40'
  };
  const job = (id, name, status, conclusion, seconds) => ({
    id,
    name,
    status,
    conclusion,
    started_at: seconds === null ? null : iso(now - 100),
    completed_at: seconds === null ? null : iso(now - 100 + seconds)
  });
  github.on('GET', '/user', { json: { login: 'ana' } });
  github.on('GET', `${repo}/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1`, {
    json: [
      {
        number: 12,
        title: 'ABC-1 Connexion par e-mail',
        head: { ref: 'feature/late', sha },
        base: { ref: 'main' },
        user: { login: 'zoe' },
        html_url: 'https://github.com/octo/app/pull/12',
        created_at: iso(now - 3600),
        requested_reviewers: [{ login: 'marc' }]
      }
    ]
  });
  github.on('GET', `${repo}/pulls/12/reviews?per_page=100&page=1`, { json: [{ user: { login: 'lea' }, state: 'APPROVED' }] });
  github.on('GET', `${repo}/pulls/12`, { json: { number: 12, head: { ref: 'feature/late', sha } } });
  github.on('GET', `${repo}/actions/runs?head_sha=${sha}&per_page=20`, { json: { workflow_runs: [run] } });
  github.on('GET', `${repo}/commits/${sha}/check-runs?per_page=100&page=1`, {
    json: {
      check_runs: [
        { name: 'SonarCloud', status: 'completed', conclusion: 'success', app: { slug: 'sonarcloud' }, details_url: 'https://sonarcloud.io/app', completed_at: iso(now - 30) }
      ]
    }
  });
  github.on('GET', `${repo}/commits/${sha}/status`, {
    json: { statuses: [{ context: 'ci/jenkins', state: 'pending', description: 'En file', target_url: 'https://jenkins.example.com/12', updated_at: iso(now - 20) }] }
  });
  github.on('GET', `${repo}/actions/runs?per_page=50`, { json: { workflow_runs: [run] } });
  github.on('GET', `${repo}/actions/runs/40`, { json: run });
  github.on('GET', `${repo}/actions/runs/40/jobs?filter=latest&per_page=100&page=1`, {
    json: {
      jobs: [
        job(1, 'build', 'completed', 'success', 65),
        job(2, 'lint', 'completed', 'success', 4),
        job(3, 'unit', 'completed', 'failure', 12),
        job(4, 'e2e', 'in_progress', null, null),
        job(5, 'deploy', 'queued', null, null)
      ]
    }
  });
}

function scriptJira(site) {
  site.on('GET', '/rest/api/3/myself', { json: { displayName: 'Ana' } });
  site.on('GET', '/rest/api/3/project/search?startAt=0&maxResults=100', { json: { values: [{ key: 'ABC' }], isLast: true } });
  site.on('GET', '/rest/api/3/issue/ABC-1?fields=summary,description,status,issuetype,priority,assignee,parent', {
    json: {
      key: 'ABC-1',
      fields: {
        summary: 'Connexion par e-mail',
        status: { name: 'En cours', statusCategory: { key: 'indeterminate' } },
        issuetype: { name: 'Story' },
        priority: { name: 'High' },
        assignee: { displayName: 'Léa Martin' }
      }
    }
  });
}

const sidebar = (t) => t.page.getByRole('region', { name: 'Branches, tags et stashs' });
const banner = (t) => t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
const pullPanel = (t) => t.page.getByRole('complementary', { name: 'Détails de la pull request' });
const currentBranch = (t, path) => t.fixtures.git(path, 'branch', '--show-current').trim();

export default [
  (() => {
    let github;
    let site;
    return {
      name: 'Repository forge: against fake GitHub and Jira APIs, sections, checks with the run’s jobs, the pipeline panel, Jira’s local page refused',
      bridge: true,
      harness: true,
      keyring: true,
      async setup(t) {
        github = await startFakeService();
        site = await startFakeService();
        t.cleanup(() => github.close());
        t.cleanup(() => site.close());
        scriptGitHub(github);
        scriptJira(site);
        return { GITHUB_API_URL: github.base };
      },
      async run(t) {
        const { path } = world(t);
        const connected = await t.bridge.invoke({ cmd: 'connect_github', args: { token: 'ghp_test' } });
        assert.ok(connected.ok, JSON.stringify(connected));
        const jira = await t.bridge.invoke({ cmd: 'connect_jira', args: { site: site.base, email: 'ana@example.com', token: 'jira-test' } });
        assert.ok(jira.ok, JSON.stringify(jira));
        await open(t, path);

        const row = sidebar(t).getByRole('region', { name: 'Pull requests' }).getByRole('button', { name: /ABC-1 Connexion par e-mail/ });
        assert.equal(await row.getAttribute('title'), 'ABC-1 Connexion par e-mail (#12, feature/late → main)');
        const run = sidebar(t).getByRole('region', { name: 'Actions' }).getByRole('button', { name: /feature\/late/ });
        assert.match((await run.innerText()).replace(/\s+/g, ' '), /CI #40 · PR #12/);

        // From the keyboard: the row takes the focus and Enter shows it.
        await row.focus();
        await t.page.keyboard.press('Enter');
        const panel = pullPanel(t);
        await panel.getByText('1 approbation sur 2').waitFor();
        await panel.getByText('2 builds en cours sur 3').waitFor();
        for (const name of ['CI #40', 'SonarCloud', 'ci/jenkins']) await panel.getByRole('button', { name, exact: true }).waitFor();
        const bar = panel.getByRole('progressbar', { name: 'Étapes terminées' });
        assert.deepEqual([await bar.getAttribute('aria-valuenow'), await bar.getAttribute('aria-valuemax')], ['3', '5']);
        await panel.getByRole('button', { name: 'Me prévenir à la fin des builds' }).click();
        await panel.getByText('Vous serez prévenu quand les 3 builds seront terminés.').waitFor();

        const card = panel.getByRole('region', { name: 'Tickets Jira' }).getByRole('article', { name: 'Ticket ABC-1' });
        await card.getByText('Story · priorité high').waitFor();
        await card.getByRole('button', { name: 'Ouvrir dans Jira ↗' }).click();
        await card.getByText('Le navigateur n’a pas pu ouvrir cette page.').waitFor();
        assert.equal(site.requests.filter((request) => request.target.startsWith('/rest/api/3/issue/ABC-1')).length, 1);

        await run.click();
        const pipeline = t.page.getByRole('complementary', { name: 'Détails du pipeline' });
        await pipeline.getByText('CI #40').waitFor();
        assert.match(await pipeline.locator('dl').innerText(), /Lancé\s+pour la pull request #12/);
        assert.deepEqual(
          (await pipeline.locator('.steps li').allInnerTexts()).map((line) => line.replace(/\s+/g, ' ').trim()),
          ['build 1 min 5 s', 'lint 4 s', 'unit 12 s', 'e2e —', 'deploy —']
        );
        await pipeline.getByRole('button', { name: 'Voir le journal dans GitHub ↗' }).waitFor();
      }
    };
  })(),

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
      assert.match((await run.innerText()).replace(/\s+/g, ' '), /^feature\/late CI #40 · PR #12 · (à l’instant|il y a \d+ min)$/);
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
    name: 'Repository forge: a notice opens its pipeline or its listed pull request; one of a closed pull request selects nothing; hidden pauses and showing reads at once',
    bridge: true,
    harness: true,
    async run(t) {
      const { path } = world(t);
      answerForge(t, { pulls: () => [pull(12, 'feature/late', 'ABC-1 Connexion par e-mail')] });
      const notice = (id, kind, target) => ({
        id,
        kind,
        state: 'successful',
        title: kind === 'pipeline' ? 'CI #40 réussi' : `Builds de la pull request #${target} réussis`,
        detail: 'app · feature/late',
        path,
        target,
        url: runUrl,
        at: Date.now(),
        read: false
      });
      await t.page.addInitScript(
        (notices) => localStorage.setItem('wrenlock.notifications', JSON.stringify(notices)),
        [notice('a', 'pullRequest', '77'), notice('b', 'pipeline', '40'), notice('c', 'pullRequest', '12')]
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

      // A notice of a listed pull request shows it.
      await bell.click();
      await t.page.getByRole('dialog', { name: 'Notifications récentes' }).getByRole('button', { name: /pull request #12/ }).click();
      await pullPanel(t).getByText('Pull request #12').waitFor();

      // Running builds are followed every 15 s: none while hidden, one at once when shown again.
      await pullPanel(t).getByText('1 build en cours sur 1').waitFor();
      const reads = () => t.callsOf('pull_request_statuses').length + t.callsOf('pull_request_builds').length;
      // Counted once the page has the event, however long the bridge's stream takes to bring it.
      const delivered = t.page.evaluate(() => new Promise((done) => window.__WRENLOCK_IPC__.listen('window-hidden', done)));
      await t.bridge.emit('window-hidden', true);
      await delivered;
      const hidden = reads();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(reads(), hidden);
      await t.bridge.emit('window-hidden', false);
      await waitFor(() => reads() > hidden, 'a read once shown');
    }
  }
];
