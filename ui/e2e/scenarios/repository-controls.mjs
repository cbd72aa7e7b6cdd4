// The repository's sidebar sections, header, menus, name and worktree dialogs, remote
// operations with credentials, the merge family and history rewriting, over the real bridge on
// repositories made with git.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { httpPassword, httpUser, startGitHttpServer, startSilentServer } from '../lib/gitHttp.mjs';
import { style } from '../lib/probe.mjs';
import { waitFor, watchSpan } from '../lib/wait.mjs';

const controls = { bridge: true, harness: true };

async function open(t, path) {
  await t.openHarness(`RepositoryControls&path=${encodeURIComponent(path)}`);
  await t.page.locator('[data-ready]').waitFor();
}

const sidebar = (t) => t.page.getByRole('region', { name: 'Branches, tags et stashs' });
const menu = (t, name) => t.page.getByRole('menu', { name });
const dialog = (t, name) => t.page.getByRole('dialog', { name });
const failure = (t) => t.page.locator('.failure');
const status = (t) => t.page.locator('.transfer-status');

async function menuEntries(t, name) {
  const entries = menu(t, name).getByRole('menuitem');
  const out = [];
  for (const entry of await entries.all()) out.push(`${await entry.textContent()}${(await entry.isDisabled()) ? ' (off)' : ''}`);
  return out.map((text) => text.trim());
}

/** A repository with a bare file:// remote, two local branches, main one commit ahead. */
function withRemote(t, name = 'depot') {
  const { git, root } = t.fixtures;
  const path = t.fixtures.repository(name);
  const remote = join(root, `${name}-remote.git`);
  git(root, 'init', '-q', '--bare', remote);
  git(path, 'remote', 'add', 'origin', remote);
  git(path, 'push', '-q', '-u', 'origin', 'main');
  git(path, 'branch', 'feature');
  writeFileSync(join(path, 'a.txt'), 'a\n');
  git(path, 'add', 'a.txt');
  git(path, 'commit', '-q', '-m', 'Deuxième commit');
  return { path, remote };
}

/** Everything the sidebar can show: 450 tags, a stash without message, an uninitialised
 * submodule, a live and a removed linked worktree and an LFS pattern. */
function richRepository(t) {
  const { git, root } = t.fixtures;
  const { path, remote } = withRemote(t);
  const head = git(path, 'rev-parse', 'HEAD').trim();
  const lines = Array.from({ length: 450 }, (_, i) => `create refs/tags/v${String(i + 1).padStart(3, '0')} ${head}\n`).join('');
  execInput(t, path, ['update-ref', '--stdin'], lines);
  const library = t.fixtures.repository('bibliotheque');
  git(path, '-c', 'protocol.file.allow=always', 'submodule', 'add', '-q', library, 'lib');
  git(path, 'lfs', 'track', '*.psd');
  git(path, 'add', '-A');
  git(path, 'commit', '-q', '-m', 'Sous-module et LFS');
  git(path, 'submodule', 'deinit', '-q', '-f', 'lib');
  git(path, 'worktree', 'add', '-q', join(root, 'depot-live'), '-b', 'live');
  git(path, 'worktree', 'add', '-q', join(root, 'depot-gone'), '-b', 'gone');
  rmSync(join(root, 'depot-gone'), { recursive: true, force: true });
  writeFileSync(join(path, 'README.md'), 'changé\n');
  git(path, 'stash', '-q');
  return { path, remote };
}

import { execFileSync } from 'node:child_process';
function execInput(t, cwd, args, input) {
  execFileSync('git', args, { cwd, env: t.fixtures.env, input });
}

async function openInWindow(t, path) {
  const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in answer, JSON.stringify(answer));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  const name = path.slice(path.lastIndexOf('/') + 1);
  await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name, exact: true }).click();
  await t.page.getByRole('grid', { name: 'Historique des commits' }).waitFor();
}

async function setTheme(t, theme) {
  await t.page.evaluate((theme) => (document.documentElement.dataset.theme = theme), theme);
  await new Promise((done) => setTimeout(done, 300));
}

export default [
  {
    name: 'Repository window: lent sections, header, commit menu, stash as the right panel, palette entries; light and dark',
    ...controls,
    async run(t) {
      const { path } = richRepository(t);
      await openInWindow(t, path);
      const region = sidebar(t);
      await region.getByRole('button', { name: 'Tags 450' }).waitFor();
      await t.page.getByRole('button', { name: 'Push 2' }).waitFor();
      await t.screenshot('repository-window-light');
      await setTheme(t, 'dark');
      await t.screenshot('repository-window-dark');
      await setTheme(t, 'light');

      const first = t.page.getByRole('grid', { name: 'Historique des commits' }).locator('[role="row"][aria-rowindex="2"]');
      await first.click({ button: 'right' });
      const commitMenu = t.page.getByRole('menu', { name: /^Actions du commit / });
      await commitMenu.waitFor();
      assert.deepEqual((await commitMenu.getByRole('menuitem').allTextContents()).map((text) => text.trim()), [
        'Nouvelle branche à partir d’ici…',
        'Nouveau tag ici…',
        'Reprendre ce commit ici (cherry-pick)',
        'Annuler ce commit (revert)',
        'Modifier le message…',
        'Rebase interactif à partir d’ici…',
        'Copier l’identifiant'
      ]);
      await t.screenshot('repository-commit-menu');
      await t.page.keyboard.press('Escape');

      await region.getByRole('button', { name: 'Sans titre, sur main', exact: true }).click();
      const panel = t.page.getByRole('complementary', { name: 'Détails du commit' });
      await panel.getByRole('button', { name: 'Appliquer et retirer' }).waitFor();
      await t.screenshot('repository-stash-panel');
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: true }]);
      await panel.getByRole('button', { name: 'Supprimer' }).click();
      await region.getByText('Aucun stash.').waitFor();
      await waitFor(async () => (await panel.getByRole('button', { name: 'Appliquer et retirer' }).count()) === 0, 'back to the commit');

      await t.page.keyboard.press('Control+k');
      const palette = t.page.getByRole('dialog').filter({ has: t.page.getByRole('combobox') });
      await t.page.keyboard.type('Changer vers');
      await palette.getByText('Changer vers feature').waitFor();
      await t.screenshot('repository-palette');
      await t.page.keyboard.press('Escape');
    }
  },

  {
    name: 'Sidebar sections: order, collapsed groups, row texts, 450 tags shown 200 at a time',
    ...controls,
    async run(t) {
      const { path } = richRepository(t);
      await open(t, path);
      const region = sidebar(t);
      const headings = await region.locator('section > .heading > .toggle').allTextContents();
      assert.deepEqual(
        headings.map((text) => text.replace(/\s+/g, ' ').trim()),
        ['Branches locales 4', 'Dépôts distants 1', 'Tags 450', 'Stashs 1', 'Sous-modules 1', 'Worktrees 3', 'Git LFS 1']
      );
      assert.equal(await region.getByRole('button', { name: 'Worktrees 3' }).getAttribute('aria-expanded'), 'false');
      assert.equal(await region.getByRole('button', { name: 'origin 1' }).getAttribute('aria-expanded'), 'false');

      const main = region.getByRole('button', { name: /^main/ });
      assert.equal(await main.getAttribute('title'), 'main (suit origin/main)');
      assert.match(await main.textContent(), /↑2/);
      await region.getByText('Sans titre, sur main').waitFor();
      await region.getByText('Non initialisé').waitFor();
      await region.getByText('*.psd').waitFor();

      t.calls.length = 0;
      await region.getByRole('button', { name: 'lib Non initialisé' }).dblclick();
      await region.getByRole('button', { name: 'Worktrees 3' }).click();
      await region.getByText('Dossier absent').waitFor();
      await region.getByText('ici', { exact: true }).waitFor();
      await region.getByRole('button', { name: 'gone Dossier absent' }).dblclick();
      await region.getByRole('button', { name: 'main ici' }).dblclick();
      await new Promise((done) => setTimeout(done, 200));
      assert.deepEqual(t.callsOf('add_existing_repository'), []);
      await region.locator('button[title$="depot-live"]').dblclick();
      await waitFor(() => t.callsOf('add_existing_repository').length === 1, 'the live worktree opened');
      assert.equal(t.callsOf('add_existing_repository')[0].args.path, join(t.fixtures.root, 'depot-live'));

      const tags = region.locator('section[aria-label="Tags"] li');
      assert.equal(await tags.count(), 200);
      await region.getByRole('button', { name: 'Afficher plus (250)' }).click();
      assert.equal(await tags.count(), 400);
      await region.getByRole('button', { name: 'Afficher plus (50)' }).click();
      assert.equal(await tags.count(), 450);
      assert.equal(await region.getByRole('button', { name: /^Afficher plus/ }).count(), 0);
      await t.screenshot('repository-sidebar-light');
    }
  },

  {
    name: 'Sidebar and header without remote, tag, stash or LFS: empty texts, transfers disabled',
    ...controls,
    async run(t) {
      const path = t.fixtures.repository('seul');
      await open(t, path);
      const region = sidebar(t);
      for (const text of ['Aucun dépôt distant.', 'Aucun tag.', 'Aucun stash.']) await region.getByText(text).waitFor();
      assert.equal(await region.getByRole('button', { name: /^Git LFS/ }).count(), 0);
      assert.equal(await region.getByRole('button', { name: /^Sous-modules/ }).count(), 0);
      for (const name of ['Fetch', 'Pull', 'Push']) assert.equal(await t.page.getByRole('button', { name, exact: true }).isDisabled(), true);
      assert.equal(await t.page.getByRole('button', { name: 'Fetch' }).getAttribute('title'), 'Ajoutez d’abord un dépôt distant');
      const palette = await t.page.evaluate(() => window.__controls.palette());
      assert.deepEqual(
        palette.filter((entry) => ['fetch', 'pull', 'push'].includes(entry.id)).map((entry) => entry.enabled),
        [false, false, false]
      );
    }
  },

  {
    name: 'Header of a repository without commits: the unborn branch is named, the selector is off',
    ...controls,
    async run(t) {
      const path = join(t.fixtures.root, 'vide');
      mkdirSync(path);
      t.fixtures.git(path, 'init', '-q', '-b', 'main');
      await open(t, path);
      const selector = t.page.getByRole('button', { name: 'main', exact: true });
      await selector.waitFor();
      assert.equal(await selector.isDisabled(), true);
      assert.equal(await t.page.getByRole('button', { name: 'HEAD détaché' }).count(), 0);
    }
  },

  {
    name: 'Header and menus: selector, counts, publish highlight, menus in order, show only, copy the id',
    ...controls,
    async run(t) {
      const { path } = withRemote(t);
      const { git } = t.fixtures;
      await open(t, path);
      assert.ok(await t.page.getByRole('button', { name: 'Push 1' }).isEnabled());
      assert.equal(await t.page.getByRole('button', { name: 'Pull', exact: true }).isEnabled(), true);
      await t.page.getByRole('button', { name: 'main', exact: true }).click();
      const selector = menu(t, 'Changer de branche');
      assert.deepEqual((await selector.getByRole('menuitemcheckbox').allTextContents()).map((text) => text.trim()), ['feature', 'main']);
      assert.equal(await selector.getByRole('menuitemcheckbox', { name: 'main' }).getAttribute('aria-checked'), 'true');
      await t.page.keyboard.press('Escape');

      const region = sidebar(t);
      await region.getByRole('button', { name: 'Actions de la branche main' }).click();
      assert.deepEqual(await menuEntries(t, 'Actions de la branche main'), [
        'Changer vers cette branche (off)',
        'Fusionner dans main (off)',
        'Rebaser main sur cette référence… (off)',
        'Afficher seulement cette branche',
        'Nouvelle branche à partir d’ici…',
        'Renommer…',
        'Supprimer… (off)'
      ]);
      await menu(t, 'Actions de la branche main').getByRole('menuitem', { name: 'Afficher seulement cette branche' }).click();
      assert.deepEqual(await t.page.evaluate(() => window.__controls.events()), ['branch:main']);

      const id = git(path, 'rev-parse', 'HEAD').trim();
      await t.page.evaluate(([id]) => window.__controls.commitMenu(id, id.slice(0, 7)), [id]);
      await menu(t, `Actions du commit ${id.slice(0, 7)}`).getByRole('menuitem', { name: 'Copier l’identifiant' }).click();
      assert.deepEqual(await t.page.evaluate(() => window.__controls.events()), ['branch:main', `copy:${id}`]);

      // A new branch without upstream: push publishes.
      git(path, 'switch', '-q', '-c', 'nouvelle');
      await t.page.evaluate(() => window.__WRENLOCK_IPC__.emit('working-tree-changed', {}));
      await t.page.getByRole('button', { name: 'Mettre vos modifications de côté (stash)' }).waitFor();
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      const push = t.page.getByRole('button', { name: 'Push', exact: true });
      await waitFor(async () => (await push.getAttribute('title')) === 'Publier cette branche sur le dépôt distant', 'publish tooltip');
      assert.match(await push.getAttribute('class'), /highlighted/);
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: false }]);
      await push.click();
      await waitFor(async () => (await t.bridge.dialogs()).length === 1, 'the publish question');
      const [question] = await t.bridge.dialogs();
      assert.equal(question.title, 'Publier cette branche ?');
      assert.equal(question.message, 'La branche « nouvelle » n’existe pas encore à distance. Elle sera créée sur « origin », et suivie ensuite.');

      // Detached: the selector says so, pull and push are off.
      git(path, 'switch', '-q', '--detach', 'main');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      await t.page.getByRole('button', { name: 'HEAD détaché' }).waitFor();
      assert.equal(await t.page.getByRole('button', { name: 'Push', exact: true }).isDisabled(), true);
      assert.equal(await t.page.getByRole('button', { name: 'Pull', exact: true }).isDisabled(), true);
    }
  },

  {
    name: 'Name dialogs: refused names, back-end refusal in place, rename selected, branch, tag, stash and remote made',
    ...controls,
    async run(t) {
      const { path } = withRemote(t);
      const { git } = t.fixtures;
      await open(t, path);
      await t.page.getByRole('button', { name: 'Créer une branche' }).click();
      const create = dialog(t, 'Nouvelle branche');
      const name = create.getByLabel('Nom de la branche');
      const submit = create.getByRole('button', { name: 'Créer la branche' });
      const refused = 'Git n’accepte pas ce nom : évitez notamment les espaces et les caractères ~ ^ : ? * [ \\.';
      assert.equal(await submit.isDisabled(), true);
      assert.equal(await create.locator('.problem').textContent(), '');
      for (const bad of ['feature/.x', 'x.lock', 'a..b', 'a b', 'HEAD']) {
        await name.fill(bad);
        assert.equal(await create.locator('.problem').textContent(), refused, bad);
        assert.equal(await submit.isDisabled(), true);
      }
      await name.fill('feature');
      await submit.click();
      await create.getByText('Ce nom est déjà utilisé.').waitFor();
      assert.equal(await name.inputValue(), 'feature');
      await name.press('End');
      await name.press('2');
      assert.equal(await create.locator('.problem').textContent(), '');
      await create.getByLabel('Changer vers cette branche').uncheck();
      await name.press('Enter');
      await create.waitFor({ state: 'detached' });
      assert.deepEqual(t.callsOf('create_branch').at(-1).args, {
        path,
        name: 'feature2',
        start: git(path, 'rev-parse', 'HEAD').trim(),
        switch: false
      });
      assert.equal(git(path, 'branch', '--show-current').trim(), 'main');
      await sidebar(t).getByRole('button', { name: /^feature2/ }).waitFor();

      await sidebar(t).getByRole('button', { name: 'Actions de la branche feature2' }).click();
      await menu(t, 'Actions de la branche feature2').getByRole('menuitem', { name: 'Renommer…' }).click();
      const rename = dialog(t, 'Renommer la branche');
      const field = rename.getByLabel('Nouveau nom');
      assert.equal(await field.evaluate((input) => input.value.slice(input.selectionStart, input.selectionEnd)), 'feature2');
      assert.equal(await rename.getByRole('button', { name: 'Renommer' }).isDisabled(), true);
      await field.fill('topic');
      await t.page.keyboard.press('Control+Enter');
      await rename.waitFor({ state: 'detached' });
      assert.match(git(path, 'branch', '--list', 'topic'), /topic/);

      git(path, 'reset', '-q', '--hard');
      writeFileSync(join(path, 'nouveau.txt'), 'x\n');
      await t.page.evaluate(() => window.__WRENLOCK_IPC__.emit('working-tree-changed', {}));
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      const stashButton = t.page.getByRole('button', { name: 'Mettre vos modifications de côté (stash)' });
      await waitFor(() => stashButton.isEnabled(), 'stash enabled with a change');
      await stashButton.click();
      const stash = dialog(t, 'Mettre de côté');
      assert.equal(await stash.getByLabel('Inclure les fichiers non suivis').isChecked(), true);
      await stash.getByLabel('Message (facultatif)').fill('Essai');
      await stash.getByRole('button', { name: 'Mettre de côté' }).click();
      await stash.waitFor({ state: 'detached' });
      assert.match(git(path, 'stash', 'list'), /Essai/);
      assert.equal(existsSync(join(path, 'nouveau.txt')), false);

      await t.page.evaluate(() => window.__controls.runPalette('ajouter-distant'));
      const add = dialog(t, 'Ajouter un dépôt distant');
      assert.equal(await add.getByLabel('Nom', { exact: true }).inputValue(), '');
      await add.getByLabel('Nom', { exact: true }).fill('secours');
      const address = add.getByLabel('Adresse du dépôt');
      for (const bad of ['ftp://h/r.git', 'ext::sh -c id']) {
        await address.fill(bad);
        await add.getByText('Cette adresse n’est pas acceptée : utilisez une adresse HTTPS, SSH ou un chemin local.').waitFor();
      }
      await address.fill('git@example.com:equipe/depot.git');
      await add.getByRole('button', { name: 'Ajouter' }).click();
      await add.waitFor({ state: 'detached' });
      assert.equal(git(path, 'remote', 'get-url', 'secours').trim(), 'git@example.com:equipe/depot.git');

      await sidebar(t).getByRole('button', { name: /^secours/ }).click({ button: 'right' });
      await menu(t, 'Actions du dépôt distant secours').getByRole('menuitem', { name: 'Modifier l’adresse…' }).click();
      const edit = dialog(t, 'Modifier l’adresse du dépôt distant');
      assert.equal(await edit.getByLabel('Nouvelle adresse').inputValue(), 'git@example.com:equipe/depot.git');
      assert.equal(await edit.getByRole('button', { name: 'Modifier l’adresse' }).isDisabled(), true);
      await t.page.keyboard.press('Escape');
      await edit.waitFor({ state: 'detached' });
    }
  },

  {
    name: 'Worktree dialog: the proposal follows the branch until a folder is picked; the worktree is added',
    ...controls,
    async run(t) {
      const { path } = withRemote(t, 'proj');
      await open(t, path);
      await t.page.evaluate(() => window.__controls.runPalette('worktree'));
      const add = dialog(t, 'Ajouter un worktree');
      await add.getByLabel('Nom de la branche').fill('feature/login');
      assert.equal(await add.getByLabel('Dossier').inputValue(), join(t.fixtures.root, 'proj-feature-login'));
      const picked = join(t.fixtures.root, 'ailleurs');
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: picked }]);
      await add.getByRole('button', { name: 'Parcourir…' }).click();
      await waitFor(async () => (await add.getByLabel('Dossier').inputValue()) === picked, 'picked folder');
      const [asked] = await t.bridge.dialogs();
      assert.equal(asked.title, 'Dossier du worktree');
      await add.getByLabel('Nom de la branche').fill('topic/other');
      assert.equal(await add.getByLabel('Dossier').inputValue(), picked);
      await add.getByRole('button', { name: 'Ajouter le worktree' }).click();
      await add.waitFor({ state: 'detached' });
      assert.deepEqual(t.callsOf('add_worktree')[0].args, { path, target: picked, branch: 'topic/other', createBranch: true });
      assert.match(t.fixtures.git(path, 'worktree', 'list'), /ailleurs/);
    }
  },

  {
    name: 'Runner: fetch shows its success text 2,400 ms, one operation at a time; stash-and-switch; an unmerged branch asks twice',
    ...controls,
    async run(t) {
      const { path, remote } = withRemote(t);
      const { git, root } = t.fixtures;
      // Someone else pushes to the remote: the fetch has something to get.
      const other = join(root, 'autre');
      git(root, 'clone', '-q', remote, other);
      writeFileSync(join(other, 'b.txt'), 'b\n');
      git(other, 'add', 'b.txt');
      git(other, 'commit', '-q', '-m', 'Commit distant');
      git(other, 'push', '-q', 'origin', 'main');
      await open(t, path);
      const fetch = t.page.getByRole('button', { name: 'Fetch' });
      const text = await watchSpan(
        t.page,
        () => [...document.querySelectorAll('.transfer-status .done')].some((done) => done.textContent.includes('Changements récupérés')),
        4800
      );
      await fetch.click();
      await status(t).getByText('Changements récupérés').waitFor();
      assert.equal(t.callsOf('fetch_remotes').length, 1);
      assert.match(t.callsOf('fetch_remotes')[0].args.operationId, /^echange-\d+$/);
      const { lasted, withinBound } = await text.ended();
      assert.ok(withinBound && lasted >= 2350, `the text stayed ${lasted} ms, gone before 4,800: ${withinBound}`);
      await status(t).waitFor({ state: 'detached' });
      assert.match(git(path, 'rev-parse', 'origin/main'), new RegExp(git(other, 'rev-parse', 'HEAD').trim()));

      // Switching with changes that would be overwritten offers the stash.
      git(path, 'switch', '-q', 'feature');
      writeFileSync(join(path, 'a.txt'), 'local\n');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      t.calls.length = 0;
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: true }]);
      await sidebar(t).getByRole('button', { name: /^main/ }).dblclick();
      await waitFor(() => git(path, 'branch', '--show-current').trim() === 'main', 'switched to main');
      const [question] = await t.bridge.dialogs();
      assert.equal(question.title, 'Mettre vos modifications de côté ?');
      assert.deepEqual(
        t.calls.filter((call) => ['switch_branch', 'stash_save'].includes(call.cmd)).map((call) => [call.cmd, call.args]),
        [
          ['switch_branch', { path, name: 'main' }],
          ['stash_save', { path, message: 'Avant de passer à main', includeUntracked: true }],
          ['switch_branch', { path, name: 'main' }]
        ]
      );

      // An unmerged branch: two questions; declining the second keeps it.
      git(path, 'switch', '-q', '-c', 'perso');
      writeFileSync(join(path, 'p.txt'), 'p\n');
      git(path, 'add', 'p.txt');
      git(path, 'commit', '-q', '-m', 'Perso');
      git(path, 'switch', '-q', 'main');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      await t.bridge.scriptDialogs([
        { kind: 'confirm_action', answer: true },
        { kind: 'confirm_action', answer: false }
      ]);
      await sidebar(t).getByRole('button', { name: 'Actions de la branche perso' }).click();
      await menu(t, 'Actions de la branche perso').getByRole('menuitem', { name: 'Supprimer…' }).click();
      await waitFor(async () => (await t.bridge.dialogs()).length === 3, 'two questions');
      const asked = (await t.bridge.dialogs()).slice(1).map((dialog) => dialog.title);
      assert.deepEqual(asked, ['Supprimer cette branche ?', 'Cette branche n’a pas été fusionnée']);
      assert.match(git(path, 'branch', '--list', 'perso'), /perso/);
    }
  },

  {
    name: 'Credentials: a protected smart-HTTP remote asks, a refusal reopens with the alert, the same id every time',
    ...controls,
    async run(t) {
      const server = await startGitHttpServer(join(t.fixtures.root, 'http'), t.fixtures.env);
      try {
        const { path } = withRemote(t);
        const url = server.add('private/depot.git', path);
        t.fixtures.git(path, 'remote', 'set-url', 'origin', url);
        await open(t, path);
        await t.page.getByRole('button', { name: 'Fetch' }).click();
        const ask = dialog(t, 'Connexion requise');
        await ask.getByText('Le dépôt distant demande vos identifiants pour récupérer les changements.').waitFor();
        assert.equal(await t.page.evaluate(() => document.activeElement?.id), 'credentials-user');
        assert.equal(await ask.getByLabel('Enregistrer dans le gestionnaire d’identifiants de Git').isChecked(), true);
        assert.equal(await ask.getByRole('button', { name: 'Se connecter' }).isDisabled(), true);
        await t.screenshot('repository-credentials');
        // A press on the backdrop does nothing.
        await t.page.mouse.click(5, 5);
        await ask.waitFor();
        await ask.getByLabel('Nom d’utilisateur').fill(`  ${httpUser}  `);
        await ask.getByLabel('Mot de passe ou jeton d’accès').fill('faux');
        await ask.getByLabel('Enregistrer dans le gestionnaire d’identifiants de Git').uncheck();
        await ask.getByLabel('Mot de passe ou jeton d’accès').press('Enter');
        await dialog(t, 'Connexion requise')
          .getByText('Ces identifiants ont été refusés. Vérifiez-les : de nombreux services demandent un jeton d’accès à la place du mot de passe.')
          .waitFor();
        await ask.getByLabel('Nom d’utilisateur').fill(httpUser);
        await ask.getByLabel('Mot de passe ou jeton d’accès').fill(httpPassword);
        await ask.getByLabel('Enregistrer dans le gestionnaire d’identifiants de Git').uncheck();
        await ask.getByRole('button', { name: 'Se connecter' }).click();
        await status(t).getByText('Changements récupérés').waitFor();
        const calls = t.callsOf('fetch_remotes');
        assert.deepEqual(
          calls.map((call) => call.args.credentials && { ...call.args.credentials, password: call.args.credentials.password.length }),
          [null, { username: httpUser, password: 4, save: false }, { username: httpUser, password: httpPassword.length, save: false }]
        );
        assert.equal(new Set(calls.map((call) => call.args.operationId)).size, 1);

        // Escape ends silently.
        await t.page.getByRole('button', { name: 'Fetch' }).click();
        await ask.waitFor();
        await t.page.keyboard.press('Escape');
        await ask.waitFor({ state: 'detached' });
        await new Promise((done) => setTimeout(done, 300));
        assert.equal(await failure(t).count(), 0);
        assert.equal(await status(t).count(), 0);
      } finally {
        server.stop();
      }
    }
  },

  {
    name: 'Runner: "Arrêter" cancels a fetch that never gets an answer, with neither banner nor text',
    ...controls,
    async run(t) {
      const silent = await startSilentServer();
      try {
        const path = t.fixtures.repository('lent');
        t.fixtures.git(path, 'remote', 'add', 'origin', silent.url);
        await open(t, path);
        await t.page.getByRole('button', { name: 'Fetch' }).click();
        await status(t).getByText('Récupération des changements').waitFor();
        assert.equal(await t.page.getByRole('button', { name: 'Push', exact: true }).isDisabled(), true);
        await t.screenshot('repository-transfer');
        await status(t).getByRole('button', { name: 'Arrêter' }).click();
        await status(t).waitFor({ state: 'detached', timeout: 15000 });
        const id = t.callsOf('fetch_remotes')[0].args.operationId;
        assert.deepEqual(t.callsOf('cancel_remote').map((call) => call.args), [{ operationId: id }]);
        await new Promise((done) => setTimeout(done, 300));
        assert.equal(await failure(t).count(), 0);
        assert.ok(t.callsOf('repository_operation').length >= 2, 'the state is read again');
      } finally {
        silent.stop();
      }
    }
  },

  {
    name: 'Merge family: up to date, merged, cherry-pick, revert; a conflicted merge shows the banner and aborts',
    ...controls,
    async run(t) {
      const { path } = withRemote(t);
      const { git } = t.fixtures;
      git(path, 'switch', '-q', '-c', 'side', 'feature');
      writeFileSync(join(path, 'side.txt'), 'side\n');
      git(path, 'add', 'side.txt');
      git(path, 'commit', '-q', '-m', 'Côté');
      const side = git(path, 'rev-parse', 'HEAD').trim();
      git(path, 'switch', '-q', 'main');
      await open(t, path);
      const mergeInto = async (branch) => {
        await sidebar(t).getByRole('button', { name: `Actions de la branche ${branch}` }).click();
        await menu(t, `Actions de la branche ${branch}`).getByRole('menuitem', { name: 'Fusionner dans main' }).click();
      };
      await mergeInto('feature');
      await status(t).getByText('Déjà à jour').waitFor();
      await mergeInto('side');
      await status(t).getByText('side fusionnée').waitFor();
      assert.match(git(path, 'log', '--format=%s', '-1'), /Merge branch 'side'/);

      git(path, 'reset', '-q', '--hard', 'HEAD~1');
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), side);
      await menu(t, `Actions du commit ${side.slice(0, 7)}`).getByRole('menuitem', { name: 'Reprendre ce commit ici (cherry-pick)' }).click();
      await status(t).getByText('Commit repris').waitFor();
      const picked = git(path, 'rev-parse', 'HEAD').trim();
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), picked);
      await menu(t, `Actions du commit ${picked.slice(0, 7)}`).getByRole('menuitem', { name: 'Annuler ce commit (revert)' }).click();
      await status(t).getByText('Commit annulé').waitFor();

      // Both sides change one line: the merge stops on a conflict.
      git(path, 'switch', '-q', '-c', 'conflit');
      writeFileSync(join(path, 'a.txt'), 'eux\n');
      git(path, 'commit', '-q', '-am', 'Eux');
      git(path, 'switch', '-q', 'main');
      writeFileSync(join(path, 'a.txt'), 'nous\n');
      git(path, 'commit', '-q', '-am', 'Nous');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      await mergeInto('conflit');
      const banner = t.page.locator('.operation-banner');
      await banner.getByText('Fusion en cours').waitFor();
      assert.equal(await banner.getAttribute('role'), 'status');
      assert.equal(await failure(t).count(), 0);
      assert.ok((await t.page.evaluate(() => window.__controls.events())).includes('changes'));
      assert.equal(await banner.getByRole('button', { name: 'Passer ce commit' }).count(), 0);
      const finish = banner.getByRole('button', { name: 'Terminer la fusion' });
      await waitFor(() => finish.isDisabled(), 'finish disabled while conflicted');
      assert.equal(await finish.getAttribute('title'), 'Résolvez d’abord les fichiers en conflit');
      await t.screenshot('repository-merge-banner');
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: true }]);
      await banner.getByRole('button', { name: 'Annuler la fusion' }).click();
      await banner.waitFor({ state: 'detached' });
      const asked = (await t.bridge.dialogs()).at(-1);
      assert.equal(asked.title, 'Annuler la fusion ?');
      assert.equal(git(path, 'status', '--porcelain').trim(), '');
    }
  },

  {
    name: 'Rebase and reword: the plan goes oldest first with its head, the history is rewritten; reword notes and blocks',
    ...controls,
    async run(t) {
      const path = t.fixtures.repository('reecrit');
      const { git } = t.fixtures;
      for (const name of ['un', 'deux', 'trois']) {
        writeFileSync(join(path, `${name}.txt`), `${name}\n`);
        git(path, 'add', '-A');
        git(path, 'commit', '-q', '-m', `Commit ${name}`);
      }
      const head = git(path, 'rev-parse', 'HEAD').trim();
      const oldest = git(path, 'rev-parse', 'HEAD~2').trim();
      await open(t, path);
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), oldest);
      await menu(t, `Actions du commit ${oldest.slice(0, 7)}`).getByRole('menuitem', { name: 'Rebase interactif à partir d’ici…' }).click();
      const rebase = dialog(t, 'Rebase interactif');
      const launch = rebase.getByRole('button', { name: 'Lancer le rebase' });
      await rebase.getByLabel('Action pour Commit un').waitFor();
      assert.equal(await launch.isDisabled(), true);
      // The page draws its selects: the desktop web view's own are grey buttons in either theme.
      assert.equal((await style(rebase.getByLabel('Action pour Commit un'), 'appearance')).appearance, 'none');
      const order = async () => (await rebase.locator('.subject').allTextContents()).map((text) => text.trim());
      assert.deepEqual(await order(), ['Commit trois', 'Commit deux', 'Commit un']);
      assert.equal(await rebase.getByRole('button', { name: 'Monter Commit trois' }).isDisabled(), true);
      assert.equal(await rebase.getByRole('button', { name: 'Descendre Commit un' }).isDisabled(), true);
      await rebase.getByRole('button', { name: 'Monter Commit un' }).click();
      assert.deepEqual(await order(), ['Commit trois', 'Commit un', 'Commit deux']);
      assert.equal(await launch.isDisabled(), false);
      await rebase.getByRole('button', { name: 'Descendre Commit un' }).click();
      assert.deepEqual(await order(), ['Commit trois', 'Commit deux', 'Commit un']);
      assert.equal(await launch.isDisabled(), true);
      // Dragging an item over another moves it there at once, passing over the items between, and
      // the pointer then held on the place it took (dragover keeps coming while the displaced item
      // slides away under it) leaves the order as it is.
      const drag = async (name, onto) => {
        await waitFor(() => rebase.evaluate((list) => list.getAnimations({ subtree: true }).length === 0), 'the plan settled');
        const from = await rebase.locator('li', { hasText: name }).boundingBox();
        const to = await rebase.locator('li', { hasText: onto }).boundingBox();
        await t.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
        await t.page.mouse.down();
        await t.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 6, { steps: 2 });
        await t.page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 4 });
        for (const dx of [1, 2, 1]) await t.page.mouse.move(to.x + to.width / 2 + dx, to.y + to.height / 2);
        await t.page.mouse.up();
      };
      await drag('Commit un', 'Commit trois');
      assert.deepEqual(await order(), ['Commit un', 'Commit trois', 'Commit deux']);
      await drag('Commit un', 'Commit deux');
      assert.deepEqual(await order(), ['Commit trois', 'Commit deux', 'Commit un']);
      await rebase.getByLabel('Action pour Commit un').selectOption('squash');
      await rebase.getByText('« Commit un » n’a aucun commit précédent auquel se fusionner.').waitFor();
      assert.equal(await launch.isDisabled(), true);
      await rebase.getByLabel('Action pour Commit un').selectOption('pick');
      await rebase.getByLabel('Action pour Commit trois').selectOption('reword');
      await rebase.getByLabel('Nouveau message de Commit trois').fill('');
      await rebase.getByText('Écrivez un message pour « Commit trois ».').waitFor();
      await rebase.getByLabel('Nouveau message de Commit trois').fill('Trois, réécrit');
      await rebase.getByLabel('Action pour Commit deux').selectOption('drop');
      await t.screenshot('repository-rebase');
      await launch.click();
      await status(t).getByText('Rebase terminé').waitFor();
      const sent = t.callsOf('run_interactive_rebase')[0].args;
      assert.equal(sent.head, head);
      assert.equal(sent.from, oldest);
      assert.deepEqual(
        sent.steps.map((step) => [step.action, step.message]),
        [
          ['pick', null],
          ['drop', null],
          ['reword', 'Trois, réécrit']
        ]
      );
      assert.deepEqual(git(path, 'log', '--format=%s', '-3').trim().split('\n'), ['Trois, réécrit', 'Commit un', 'Premier commit']);

      // Reword: HEAD is never blocked, even with tracked changes; an older commit is.
      writeFileSync(join(path, 'un.txt'), 'changé\n');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      const now = git(path, 'rev-parse', 'HEAD').trim();
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), now);
      await menu(t, `Actions du commit ${now.slice(0, 7)}`).getByRole('menuitem', { name: 'Modifier le message…' }).click();
      const reword = dialog(t, 'Modifier le message du commit');
      const summary = reword.getByLabel('Résumé');
      await summary.waitFor();
      await waitFor(async () => (await t.page.evaluate(() => document.activeElement?.id)) === 'reword-subject', 'focus in the summary');
      assert.equal(await reword.locator('.warning, .note').count(), 0);
      await summary.fill('  Trois, réécrit  ');
      assert.equal(await reword.getByRole('button', { name: 'Modifier le message' }).isDisabled(), true);
      await t.page.keyboard.press('Escape');
      await reword.waitFor({ state: 'detached' });
      const older = git(path, 'rev-parse', 'HEAD~1').trim();
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), older);
      await menu(t, `Actions du commit ${older.slice(0, 7)}`).getByRole('menuitem', { name: 'Modifier le message…' }).click();
      await reword.getByText('Validez ou mettez de côté vos modifications : les commits qui suivent doivent être rejoués.').waitFor();
      await reword.getByLabel('Résumé').fill('Un, réécrit');
      assert.equal(await reword.getByRole('button', { name: 'Modifier le message' }).isDisabled(), true);
      await t.page.keyboard.press('Escape');

      git(path, 'checkout', '-q', '--', 'un.txt');
      await t.page.reload();
      await t.page.locator('[data-ready]').waitFor();
      await t.page.evaluate((id) => window.__controls.commitMenu(id, id.slice(0, 7)), older);
      await menu(t, `Actions du commit ${older.slice(0, 7)}`).getByRole('menuitem', { name: 'Modifier le message…' }).click();
      await reword.getByText('Le commit qui suit sera rejoué à l’identique (rebase) : son identifiant changera.').waitFor();
      await reword.getByLabel('Résumé').fill('Un, réécrit');
      await t.page.keyboard.press('Control+Enter');
      await status(t).getByText('Message modifié').waitFor();
      assert.deepEqual(git(path, 'log', '--format=%s', '-2').trim().split('\n'), ['Trois, réécrit', 'Un, réécrit']);
    }
  }
];
