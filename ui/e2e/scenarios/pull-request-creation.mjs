// Creating a pull request: the dialog over the real bridge, a GitHub account and a Jira site
// connected by token against fake APIs on 127.0.0.1, and a repository whose GitHub remote the
// tests' git configuration sends to a local bare repository, so the push before creation is real.
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeService } from '../lib/fakeForge.mjs';
import { startSilentServer } from '../lib/gitHttp.mjs';
import { setTheme } from '../lib/probe.mjs';
import { waitFor } from '../lib/wait.mjs';

const remoteUrl = 'https://github.com/octo/app.git';
const forbidden =
  'Votre compte GitHub ne peut pas créer de pull request dans ce dépôt : il faut pouvoir y écrire, l’accès « repo », et l’accord de l’organisation pour Wrenlock.';

function createdPullRequest(number, body, reviewers = []) {
  return {
    number,
    title: body.title,
    head: { ref: body.head, sha: '0'.repeat(40) },
    base: { ref: body.base },
    user: { login: 'ana' },
    html_url: `https://github.com/octo/app/pull/${number}`,
    created_at: '2026-03-01T09:00:00Z',
    requested_reviewers: reviewers.map((login) => ({ login }))
  };
}

/**
 * The fake GitHub and Jira APIs, a bare repository standing for github.com/octo/app with main and
 * develop, and a clone of it on `branch` with `commits`, not pushed.
 */
async function world(t, { branch, commits, jira = true, refuseFirst = false, holdCreation = false }) {
  const { git, root, env } = t.fixtures;
  const github = await startFakeService();
  t.cleanup(() => github.close());
  github.on('GET', '/user', { json: { login: 'ana' } });
  github.on('GET', '/repos/octo/app/contents/.github/CODEOWNERS', {
    json: { content: Buffer.from('* @lea @marc\n/docs/ @lea\n').toString('base64') }
  });
  github.on('GET', '/repos/octo/app/assignees?per_page=100&page=1', {
    json: ['lea', 'marc', 'nora', 'omar'].map((login) => ({ login }))
  });
  let creations = 0;
  // A held creation answers once the scenario releases it, however slow the machine.
  let releaseCreation = () => {};
  const creationHeld = holdCreation ? new Promise((resolve) => (releaseCreation = resolve)) : null;
  const listed = [createdPullRequest(5, { title: 'Page d’accueil', head: 'accueil', base: 'main' })];
  github.on('POST', '/repos/octo/app/pulls', async (request) => {
    creations++;
    if (refuseFirst && creations === 1) return { status: 403, json: { message: 'Resource not accessible by integration' } };
    const created = createdPullRequest(12, JSON.parse(request.body));
    listed.unshift(created);
    await creationHeld;
    return { status: 201, json: created };
  });
  // What the repository view's forge panels read.
  github.on('GET', '/repos/octo/app/pulls?state=open&sort=updated&direction=desc&per_page=100&page=1', () => ({ json: listed }));
  for (const number of [5, 12]) {
    github.on('GET', `/repos/octo/app/pulls/${number}/reviews?per_page=100&page=1`, { json: [] });
    github.on('GET', `/repos/octo/app/pulls/${number}`, () => ({ json: listed.find((pull) => pull.number === number) }));
  }
  github.on('GET', '/repos/octo/app/actions/runs?per_page=50', { json: { workflow_runs: [] } });
  github.on('GET', `/repos/octo/app/actions/runs?head_sha=${'0'.repeat(40)}&per_page=20`, { json: { workflow_runs: [] } });
  github.on('GET', `/repos/octo/app/commits/${'0'.repeat(40)}/check-runs?per_page=100&page=1`, { json: { check_runs: [] } });
  github.on('GET', `/repos/octo/app/commits/${'0'.repeat(40)}/status`, { json: { statuses: [] } });
  github.on('POST', '/repos/octo/app/pulls/12/requested_reviewers', (request) => ({
    status: 201,
    json: createdPullRequest(12, { title: 'x', head: branch, base: 'develop' }, JSON.parse(request.body).reviewers)
  }));

  const site = await startFakeService();
  t.cleanup(() => site.close());
  site.on('GET', '/rest/api/3/myself', { json: { displayName: 'Ana' } });
  site.on('GET', '/rest/api/3/project/search?startAt=0&maxResults=100', { json: { values: [{ key: 'ABC' }], isLast: true } });
  site.on('GET', '/rest/api/3/issue/ABC-123?fields=summary,description,status,issuetype,priority,assignee,parent', {
    json: {
      key: 'ABC-123',
      fields: { summary: 'Connexion impossible avec un e-mail', status: { name: 'En cours', statusCategory: { key: 'indeterminate' } } }
    }
  });

  return { github, site, jira, releaseCreation, ...hostedRepository(t, remoteUrl, branch, commits) };
}

/** A bare repository standing for the hosted one with main and develop, and a clone on `branch` with `commits`, not pushed. */
function hostedRepository(t, url, branch, commits) {
  const { git, root, env } = t.fixtures;
  const bare = join(root, 'app.git');
  git(root, 'init', '-q', '--bare', bare);
  git(root, 'config', '--file', env.GIT_CONFIG_GLOBAL, `url.file://${bare}.insteadOf`, url);
  const path = t.fixtures.repository('app');
  git(path, 'remote', 'add', 'origin', url);
  git(path, 'branch', 'develop');
  git(path, 'push', '-q', '-u', 'origin', 'main', 'develop');
  git(path, 'switch', '-q', '-c', branch);
  commits.forEach((summary, i) => {
    writeFileSync(join(path, `fichier-${i}.txt`), `${summary}\n`);
    git(path, 'add', '-A');
    git(path, 'commit', '-q', '-m', summary);
  });
  return { bare, path };
}

async function connect(t, w) {
  const github = await t.bridge.invoke({ cmd: 'connect_github', args: { token: 'ghp_test' } });
  assert.ok(github.ok, JSON.stringify(github));
  if (w.jira) {
    const jira = await t.bridge.invoke({ cmd: 'connect_jira', args: { site: w.site.base, email: 'ana@example.com', token: 'jira-test' } });
    assert.ok(jira.ok, JSON.stringify(jira));
  }
}

async function open(t, w) {
  await connect(t, w);
  await t.openHarness(`PullRequestDialog&path=${encodeURIComponent(w.path)}`);
  await t.page.locator('[data-ready]').waitFor();
  await dialog(t).waitFor();
  await t.page.getByText(/\d+ commits? · /).waitFor();
}

/** A scenario with the fake services started before the bridge, their addresses in its environment. */
function scenario(name, options, run) {
  let w;
  return {
    name: `pull-request creation: ${name}`,
    bridge: true,
    harness: true,
    keyring: true,
    async setup(t) {
      w = await world(t, options);
      return { GITHUB_API_URL: w.github.base };
    },
    run: (t) => run(t, w)
  };
}

const dialog = (t) => t.page.getByRole('dialog', { name: 'Nouvelle pull request' });
const title = (t) => dialog(t).getByLabel('Titre', { exact: true });
const description = (t) => dialog(t).getByLabel('Description', { exact: true });
const create = (t) => dialog(t).getByRole('button', { name: 'Créer la pull request' });
const combo = (t) => dialog(t).getByRole('combobox', { name: 'Rechercher une personne' });
const chips = (t) => dialog(t).getByRole('group', { name: 'Relecteurs' }).locator('.person .name');

async function openInWindow(t, w) {
  await connect(t, w);
  const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path: w.path } });
  assert.equal(answer.ok?.forge?.forge, 'github', JSON.stringify(answer));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [w.path] } });
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'app', exact: true }).click();
}

export default [
  scenario(
    'the Jira issue titles it, CODEOWNERS first, the picker by keyboard and pointer, pushed, refused once, then created',
    { branch: 'feature/ABC-123-fix-login', commits: ['Ajoute le formulaire', 'ABC-123: Répare la connexion'], refuseFirst: true },
    async (t, w) => {
      await open(t, w);
      const page = t.page;
      // Defaults: the current branch, develop before main; the comparison and the push notice.
      assert.equal(await dialog(t).getByLabel('Depuis').inputValue(), 'feature/ABC-123-fix-login');
      assert.equal(await dialog(t).getByLabel('Vers').inputValue(), 'develop');
      await dialog(t).getByText('2 commits · 2 fichiers modifiés').waitFor();
      await dialog(t).getByText('Cette branche n’est pas encore sur GitHub : elle sera envoyée (push) avant la création.').waitFor();
      assert.equal(await dialog(t).locator('.subtitle').textContent(), 'octo/app');
      // The title from the Jira issue, the focus on it; the description from the commits.
      await waitFor(async () => (await title(t).inputValue()) === 'ABC-123 Connexion impossible avec un e-mail', 'the issue title');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'pull-request-title');
      await dialog(t).getByText('Proposé d’après le ticket').waitFor();
      const chip = dialog(t).locator('.from-issue .jira-chip');
      assert.equal((await chip.innerText()).trim(), 'ABC-123');
      assert.equal(await chip.getAttribute('title'), 'Ticket Jira ABC-123');
      const proposed = await description(t).inputValue();
      assert.deepEqual(proposed.split('\n').sort(), ['', '- Ajoute le formulaire', '- Répare la connexion', 'Ticket : ABC-123'].sort());
      assert.ok(proposed.endsWith('\n\nTicket : ABC-123'), proposed);
      // CODEOWNERS reviewers, each once, with the forge's hint.
      await dialog(t).getByText('Relecteurs proposés d’après le fichier CODEOWNERS du dépôt.').waitFor();
      assert.deepEqual(await chips(t).allTextContents(), ['lea', 'marc']);
      // GitHub offers drafts, not the removal of the source branch.
      assert.equal(await dialog(t).getByLabel('Supprimer la branche après la fusion').count(), 0);
      await dialog(t).getByLabel('Créer en brouillon').check();

      // Enter in the description is a line break, never a submission.
      await description(t).focus();
      await page.keyboard.press('End');
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Testé à la main.');
      assert.ok((await description(t).inputValue()).endsWith('ABC-123\nTesté à la main.'));
      assert.equal(w.github.requestsTo('POST', '/repos/octo/app/pulls').length, 0);

      // The picker: a combo box controlling the list; Enter adds the highlighted member.
      await dialog(t).getByRole('button', { name: 'Ajouter' }).click();
      await waitFor(() => combo(t).evaluate((input) => input === document.activeElement), 'the picker input focused');
      assert.equal(await combo(t).getAttribute('aria-controls'), 'reviewer-options');
      const options = page.locator('#reviewer-options [role="option"]');
      await waitFor(async () => (await options.count()) === 2, 'the members not already chosen');
      assert.deepEqual(await options.evaluateAll((all) => all.map((option) => option.id)), ['reviewer-nora', 'reviewer-omar']);
      assert.equal(await combo(t).getAttribute('aria-activedescendant'), 'reviewer-nora');
      await page.keyboard.press('ArrowDown');
      assert.equal(await combo(t).getAttribute('aria-activedescendant'), 'reviewer-omar');
      await page.keyboard.press('Enter');
      assert.deepEqual(await chips(t).allTextContents(), ['lea', 'marc', 'omar']);
      assert.equal(await combo(t).getAttribute('aria-activedescendant'), 'reviewer-nora');
      // A pointer press adds without taking the focus from the input.
      await page.locator('#reviewer-nora').click();
      assert.deepEqual(await chips(t).allTextContents(), ['lea', 'marc', 'omar', 'nora']);
      assert.ok(await combo(t).evaluate((input) => input === document.activeElement));
      await dialog(t).getByText('Personne d’autre à proposer.').waitFor();
      // Escape closes the picker only.
      await page.keyboard.press('Escape');
      assert.equal(await combo(t).count(), 0);
      assert.equal(await dialog(t).count(), 1);
      await dialog(t).getByRole('button', { name: 'Retirer marc' }).click();
      assert.deepEqual(await chips(t).allTextContents(), ['lea', 'omar', 'nora']);

      // Pushed first, then refused by the forge: its text, and nothing typed is lost.
      await create(t).click();
      await dialog(t).getByRole('alert').getByText(forbidden).waitFor();
      assert.ok(t.fixtures.git(w.bare, 'branch', '--list', 'feature/ABC-123-fix-login').includes('feature/ABC-123-fix-login'));
      assert.equal(await title(t).inputValue(), 'ABC-123 Connexion impossible avec un e-mail');
      assert.ok((await description(t).inputValue()).endsWith('Testé à la main.'));
      // The branch is on GitHub now: no notice any more.
      await waitFor(
        async () => (await dialog(t).getByText(/pas encore sur GitHub/).count()) === 0,
        'the push notice gone once the branch is on the forge'
      );

      // Enter in the title submits; created, the dialog closes.
      await title(t).focus();
      await page.keyboard.press('Enter');
      await dialog(t).waitFor({ state: 'detached' });
      const created = await page.evaluate(() => window.__pullRequests.created());
      assert.equal(created[0].id, 12);
      const posts = w.github.requestsTo('POST', '/repos/octo/app/pulls');
      assert.equal(posts.length, 2);
      const sent = JSON.parse(posts[1].body);
      assert.equal(sent.title, 'ABC-123 Connexion impossible avec un e-mail');
      assert.equal(sent.head, 'feature/ABC-123-fix-login');
      assert.equal(sent.base, 'develop');
      assert.equal(sent.draft, true);
      assert.ok(sent.body.endsWith('Ticket : ABC-123\nTesté à la main.'), sent.body);
      const requested = w.github.requestsTo('POST', '/repos/octo/app/pulls/12/requested_reviewers');
      assert.deepEqual(JSON.parse(requested[0].body).reviewers, ['lea', 'omar', 'nora']);
      assert.equal(posts[0].headers.authorization, 'Bearer ghp_test');
    }
  ),

  scenario(
    'without Jira: the single commit titles it; same branches, 256 characters, and the branch rule',
    { branch: 'hotfix/page-aide', commits: ['Ajoute la page d’aide'], jira: false },
    async (t, w) => {
      await open(t, w);
      const page = t.page;
      // A hotfix goes to main; one commit gives its summary.
      assert.equal(await dialog(t).getByLabel('Vers').inputValue(), 'main');
      await waitFor(async () => (await title(t).inputValue()) === 'Ajoute la page d’aide', 'the commit summary');
      assert.equal(await dialog(t).getByText('Proposé d’après le ticket').count(), 0);
      assert.equal(await description(t).inputValue(), '- Ajoute la page d’aide');

      // A new source keeps the chosen destination; the same branch on both sides is refused.
      await dialog(t).getByLabel('Depuis').selectOption('develop');
      assert.equal(await dialog(t).getByLabel('Vers').inputValue(), 'main');
      await dialog(t).getByLabel('Vers').selectOption('develop');
      await dialog(t).getByText('Les deux branches doivent être différentes.').waitFor();
      assert.ok(await create(t).isDisabled());
      await dialog(t).getByLabel('Depuis').selectOption('hotfix/page-aide');
      assert.equal(await dialog(t).getByLabel('Vers').inputValue(), 'develop');
      await dialog(t).getByText('1 commit · 1 fichier modifié').waitFor();
      assert.ok(await create(t).isEnabled());

      // 256 characters are refused, 255 accepted.
      await title(t).fill('é'.repeat(256));
      await dialog(t).getByText('GitHub accepte 255 caractères au plus.').waitFor();
      assert.equal(await title(t).getAttribute('aria-invalid'), 'true');
      assert.ok(await create(t).isDisabled());
      await title(t).fill('é'.repeat(255));
      assert.equal(await dialog(t).getByText('GitHub accepte 255 caractères au plus.').count(), 0);
      assert.ok(await create(t).isEnabled());

      // Escape in the picker closes it alone, a second Escape the dialog. On another branch with
      // two commits, the title comes from its name.
      await dialog(t).getByRole('button', { name: 'Ajouter' }).click();
      await combo(t).waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await combo(t).count(), 0);
      assert.equal(await dialog(t).count(), 1);
      await page.keyboard.press('Escape');
      await dialog(t).waitFor({ state: 'detached' });
      t.fixtures.git(w.path, 'switch', '-q', '-c', 'feature/add-help_page');
      t.fixtures.git(w.path, 'commit', '-q', '--allow-empty', '-m', 'Deux');
      await page.reload();
      await page.locator('[data-ready]').waitFor();
      await dialog(t).waitFor();
      assert.equal(await dialog(t).getByLabel('Vers').inputValue(), 'develop');
      await waitFor(async () => (await title(t).inputValue()) === 'Add help page', 'the title from the branch name');
    }
  ),

  scenario(
    'a refused push creates nothing; a slow forge keeps every control disabled and the dialog open',
    { branch: 'feature/lente', commits: ['Un', 'Deux'], jira: false, holdCreation: true },
    async (t, w) => {
      // The remote refuses the first push; it holds the second until the scenario has seen it.
      const hook = join(w.bare, 'hooks', 'pre-receive');
      writeFileSync(
        hook,
        '#!/bin/sh\nif [ ! -e "$GIT_DIR/accept" ]; then echo refus >&2; exit 1; fi\nwhile [ ! -e "$GIT_DIR/go" ]; do sleep 0.05; done\n'
      );
      chmodSync(hook, 0o755);
      await open(t, w);
      const page = t.page;
      await create(t).click();
      await dialog(t).getByRole('alert').getByText('La branche n’a pas pu être envoyée : la pull request n’a pas été créée.').waitFor();
      assert.equal(w.github.requestsTo('POST', '/repos/octo/app/pulls').length, 0);

      writeFileSync(join(w.bare, 'accept'), '');
      await create(t).click();
      // The push first, then the creation alone.
      await dialog(t).getByRole('button', { name: 'Envoi et création…' }).waitFor();
      writeFileSync(join(w.bare, 'go'), '');
      const working = dialog(t).getByRole('button', { name: 'Création…' });
      await working.waitFor();
      await waitFor(async () => w.github.requestsTo('POST', '/repos/octo/app/pulls').length === 1, 'the creation asked');
      for (const control of [
        dialog(t).getByLabel('Depuis'),
        dialog(t).getByLabel('Vers'),
        title(t),
        description(t),
        dialog(t).getByRole('button', { name: 'Ajouter' }),
        dialog(t).getByRole('button', { name: 'Annuler' }),
        dialog(t).getByLabel('Créer en brouillon'),
        working
      ]) {
        assert.ok(await control.isDisabled(), `${control} disabled while creating`);
      }
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      assert.equal(await dialog(t).count(), 1);
      w.releaseCreation();
      await dialog(t).waitFor({ state: 'detached' });
      assert.equal((await page.evaluate(() => window.__pullRequests.created()))[0].id, 12);
    }
  ),

  scenario(
    'from the repository view: the section and the palette open it; created, it heads the list, selected',
    { branch: 'feature/page-aide', commits: ['Ajoute la page', 'Ajoute les liens'], jira: false },
    async (t, w) => {
      await openInWindow(t, w);
      const page = t.page;
      const pulls = page.getByRole('region', { name: 'Branches, tags et stashs' }).getByRole('region', { name: 'Pull requests' });
      await pulls.getByRole('button', { name: /Page d’accueil/ }).waitFor();
      // The section's heading action, then the palette entry.
      await pulls.getByRole('button', { name: 'Nouvelle pull request' }).click();
      await dialog(t).waitFor();
      await page.keyboard.press('Escape');
      await dialog(t).waitFor({ state: 'detached' });
      await page.keyboard.press('Control+k');
      const palette = page.getByRole('dialog', { name: 'Palette de commandes' });
      await palette.getByRole('combobox', { name: 'Rechercher une commande' }).fill('Nouvelle pull request');
      await palette.getByRole('option', { name: /Nouvelle pull request…/ }).waitFor();
      await page.keyboard.press('Enter');
      await dialog(t).waitFor();
      await dialog(t).getByText('2 commits · 2 fichiers modifiés').waitFor();
      assert.equal(await title(t).inputValue(), 'Page aide');
      for (const theme of ['dark', 'light']) {
        await setTheme(page, theme);
        await t.screenshot(`pull-request-dialog-window-${theme}`);
      }
      await create(t).click();
      await dialog(t).waitFor({ state: 'detached' });
      // First in the list and selected; the right panel shows it.
      const first = pulls.getByRole('listitem').first().getByRole('button').first();
      await waitFor(async () => /#12 · feature\/page-aide/.test(await first.innerText()), 'the new pull request first');
      assert.equal(await first.getAttribute('aria-current'), 'true');
      await page.getByRole('complementary', { name: 'Détails de la pull request' }).getByText('Pull request #12').waitFor();
      assert.ok(t.fixtures.git(w.bare, 'branch', '--list', 'feature/page-aide').includes('feature/page-aide'));
    }
  ),

  scenario(
    'while a transfer of the repository runs, the pull request cannot be created',
    { branch: 'feature/attente', commits: ['Un'], jira: false },
    async (t, w) => {
      const silent = await startSilentServer();
      t.cleanup(() => silent.stop());
      t.fixtures.git(w.path, 'remote', 'add', 'lent', silent.url);
      await open(t, w);
      assert.ok(await create(t).isEnabled());
      await t.page.evaluate(() => window.__pullRequests.fetch());
      await t.page.getByText('Récupération des changements').waitFor();
      assert.ok(await create(t).isDisabled());
      await t.page.evaluate(() => window.__pullRequests.stop());
      await waitFor(() => create(t).isEnabled(), 'the button enabled once the transfer ended');
      assert.equal(w.github.requestsTo('POST', '/repos/octo/app/pulls').length, 0);
    }
  ),

  {
    name: 'pull-request creation: GitLab speaks of merge requests, offers the removal of the source branch and refuses 256 characters',
    bridge: true,
    harness: true,
    keyring: true,
    async setup(t) {
      const gitlab = await startFakeService();
      t.cleanup(() => gitlab.close());
      t.gitlab = gitlab;
      t.repository = hostedRepository(t, 'https://gitlab.com/octo/app.git', 'feature/aide', ['Un', 'Deux']);
      const project = '/projects/octo%2Fapp';
      gitlab.on('GET', '/user', { json: { id: 1, username: 'ana' } });
      gitlab.on('GET', `${project}/approval_rules`, { json: [{ eligible_approvers: [{ id: 7, name: 'Léa Martin' }] }] });
      gitlab.on('GET', `${project}/members/all?per_page=100&page=1`, {
        json: [
          { id: 7, name: 'Léa Martin', state: 'active' },
          { id: 8, name: 'Noé Petit', state: 'active' },
          { id: 9, name: 'Ancien Compte', state: 'blocked' }
        ]
      });
      gitlab.on('POST', `${project}/merge_requests`, (request) => {
        const body = JSON.parse(request.body);
        return {
          status: 201,
          json: {
            iid: 3,
            title: body.title,
            source_branch: body.source_branch,
            target_branch: body.target_branch,
            author: { name: 'Ana' },
            web_url: 'https://gitlab.com/octo/app/-/merge_requests/3',
            created_at: '2026-03-01T09:00:00Z',
            reviewers: []
          }
        };
      });
      return { GITLAB_API_URL: gitlab.base };
    },
    async run(t) {
      const connected = await t.bridge.invoke({ cmd: 'connect_gitlab', args: { token: 'glpat-test' } });
      assert.ok(connected.ok, JSON.stringify(connected));
      await t.openHarness(`PullRequestDialog&path=${encodeURIComponent(t.repository.path)}`);
      const merge = t.page.getByRole('dialog', { name: 'Nouvelle merge request' });
      await merge.getByText('2 commits · 2 fichiers modifiés').waitFor();
      await merge.getByText('Cette branche n’est pas encore sur GitLab : elle sera envoyée (push) avant la création.').waitFor();
      await merge.getByText('Relecteurs prévus par les règles d’approbation du projet.').waitFor();
      await merge.getByText('Demande le rôle Developer sur le projet GitLab.').waitFor();
      assert.equal(await merge.getByLabel('Créer en brouillon').count(), 0);
      const removal = merge.getByLabel('Supprimer la branche après la fusion');
      assert.ok(await removal.isChecked());
      await merge.getByText('Sur GitLab seulement : la branche de ce poste reste.').waitFor();
      // The picker offers the active members not yet chosen.
      await merge.getByRole('button', { name: 'Ajouter' }).click();
      const option = t.page.locator('#reviewer-8');
      await option.waitFor();
      assert.equal(await t.page.locator('#reviewer-options [role="option"]').count(), 1);
      await t.page.keyboard.press('Enter');
      await merge.getByText('Personne d’autre à proposer.').waitFor();
      await t.page.keyboard.press('Escape');

      const field = merge.getByLabel('Titre', { exact: true });
      await field.fill('x'.repeat(256));
      await merge.getByText('GitLab accepte 255 caractères au plus.').waitFor();
      const submit = merge.getByRole('button', { name: 'Créer la merge request' });
      assert.ok(await submit.isDisabled());
      await field.fill('Page d’aide');
      await removal.uncheck();
      await submit.click();
      await merge.waitFor({ state: 'detached' });
      const [post] = t.gitlab.requestsTo('POST', '/projects/octo%2Fapp/merge_requests');
      assert.deepEqual(JSON.parse(post.body), {
        title: 'Page d’aide',
        description: '- Un\n- Deux',
        source_branch: 'feature/aide',
        target_branch: 'develop',
        reviewer_ids: [7, 8],
        remove_source_branch: false
      });
      assert.ok(t.fixtures.git(t.repository.bare, 'branch', '--list', 'feature/aide').includes('feature/aide'));
    }
  },

  scenario('looks: light and dark', { branch: 'feature/ABC-123-fix-login', commits: ['Ajoute le formulaire', 'Répare'] }, async (t, w) => {
    await open(t, w);
    await dialog(t).getByText('Relecteurs proposés d’après le fichier CODEOWNERS du dépôt.').waitFor();
    for (const theme of ['light', 'dark']) {
      await setTheme(t.page, theme);
      await dialog(t).getByRole('button', { name: 'Ajouter' }).click();
      await t.page.locator('#reviewer-options [role="option"]').first().waitFor();
      await t.page.waitForTimeout(300);
      await t.screenshot(`pull-request-dialog-${theme}`);
      await t.page.keyboard.press('Escape');
    }
  })
];
