// The repository's sidebar sections, header, menus, name and worktree dialogs, remote
// operations with credentials, the merge family and history rewriting, over the real bridge on
// repositories made with git.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { httpPassword, httpUser, startGitHttpServer, startSilentServer } from '../lib/gitHttp.mjs';

const controls = { bridge: true, harness: true };

async function open(t, path) {
  await t.openHarness(`RepositoryControls&path=${encodeURIComponent(path)}`);
  await t.page.locator('[data-ready]').waitFor();
}

async function waitFor(condition, what) {
  for (let i = 0; i < 400; i++) {
    if (await condition()) return;
    await new Promise((done) => setTimeout(done, 25));
  }
  assert.fail(`never: ${what}`);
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
  }
];
