// The clone dialog's forge tabs over the real back end: a GitHub account connected by token
// against a fake API on 127.0.0.1 (GITHUB_API_URL), whose hosted list gives file:// bare
// repositories as SSH addresses, so that choosing one really clones it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startFakeService } from '../lib/fakeForge.mjs';
import { setTheme } from '../lib/probe.mjs';
import { waitFor } from '../lib/wait.mjs';

const repositoriesTarget = '/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&direction=desc&per_page=100&page=1';

const forge = {
  bridge: true,
  harness: true,
  keyring: true,
  async setup(t) {
    t.api = await startFakeService();
    t.cleanup(() => t.api.close());
    t.api.on('GET', '/user', { json: { login: 'ana', name: 'Ana Test' } });
    return { GITHUB_API_URL: t.api.base };
  }
};

/** A bare copy of a one-commit repository, as a hosted repository would be. */
function bare(t, name) {
  const { root, git } = t.fixtures;
  const source = t.fixtures.repository(`source-${name}`, { 'LISEZMOI.md': `# ${name}\n` });
  const path = join(root, 'hebergeur', `${name}.git`);
  git(root, 'clone', '-q', '--bare', source, path);
  return path;
}

function hosted(name, { ssh = null, https = null, pushed = '2026-02-20T10:00:00Z' } = {}) {
  return { name, owner: { login: 'ana' }, private: true, archived: false, pushed_at: pushed, clone_url: https, ssh_url: ssh };
}

async function openWindow(t, repositories = []) {
  for (const path of repositories) {
    const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
    assert.ok('ok' in answer, JSON.stringify(answer));
  }
  const connected = await t.bridge.invoke({ cmd: 'connect_github', args: { token: 'ghp_jeton_de_test' } });
  assert.ok('ok' in connected, JSON.stringify(connected));
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
}

const card = (t, title) => t.page.locator('section[aria-labelledby="home-add"] button').filter({ has: t.page.locator('.title', { hasText: title }) });
const shownView = (t) => t.page.evaluate(() => document.querySelector('[data-view]')?.getAttribute('data-view') ?? null);

export default [
  {
    name: 'Clone from GitHub: the account’s list, search with marks, bounded arrows, "Déjà sur ce poste", SSH/HTTPS with fallback; the chosen file:// repository is cloned',
    ...forge,
    async run(t) {
      const { root, git } = t.fixtures;
      const web = bare(t, 'web');
      const api = bare(t, 'api');
      t.api.on('GET', repositoriesTarget, {
        json: [
          hosted('web', { ssh: `file://${web}`, https: 'https://example.org/ana/web.git' }),
          hosted('api', { ssh: `file://${api}` }),
          hosted('outils', { https: 'https://example.org/ana/outils.git' })
        ]
      });
      // Already here: a clone whose origin is ana/api on GitHub.
      const local = t.fixtures.repository('api-local');
      git(local, 'remote', 'add', 'origin', 'https://github.com/ana/api.git');
      await openWindow(t, [local]);

      const forgeCard = card(t, 'Depuis GitHub');
      await forgeCard.getByText('Vos dépôts, en un clic').waitFor();
      await forgeCard.click();
      const dialog = t.page.getByRole('dialog', { name: 'Choisir un dépôt GitHub' });
      await dialog.getByText('ana · 3 dépôts auxquels vous avez accès').waitFor();
      assert.equal(await dialog.getByRole('tab', { name: 'GitHub' }).getAttribute('aria-selected'), 'true');
      const search = dialog.getByRole('searchbox', { name: 'Rechercher un dépôt GitHub' });
      assert.ok(await search.evaluate((element) => element === document.activeElement));
      const list = dialog.getByRole('listbox', { name: 'Dépôts GitHub' });
      const options = list.getByRole('option');
      await waitFor(async () => (await options.count()) === 3, 'three options');
      const selected = async () => (await list.locator('[aria-selected="true"] .slug').innerText()).trim();
      assert.equal(await selected(), 'web');
      assert.equal(await dialog.getByLabel('Nom du dossier').inputValue(), 'web');
      await dialog.getByText(`file://${web}`).waitFor();
      assert.equal(await options.nth(1).getByText('Déjà sur ce poste').count(), 1);
      assert.equal(await options.nth(0).getByText('Déjà sur ce poste').count(), 0);
      assert.equal(await dialog.getByText('↑ ↓ pour choisir · Entrée pour cloner · Échap pour fermer').count(), 1);
      // The dialog's opening animation is over.
      await t.page.waitForTimeout(250);
      await t.screenshot('clone-github-light');

      // Arrows stop at both ends.
      for (let i = 0; i < 4; i++) await search.press('ArrowDown');
      assert.equal(await selected(), 'outils');
      // No SSH address: the HTTPS one stands in.
      await dialog.getByText('https://example.org/ana/outils.git').waitFor();
      for (let i = 0; i < 4; i++) await search.press('ArrowUp');
      assert.equal(await selected(), 'web');
      // A click highlights and leaves the focus in the search, where the arrows still work.
      await options.nth(2).click();
      assert.equal(await selected(), 'outils');
      assert.ok(await search.evaluate((element) => element === document.activeElement));
      await t.page.keyboard.press('ArrowUp');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await selected(), 'web');

      // The search narrows and marks; typing highlights the first remaining item.
      await search.pressSequentially('pi');
      await waitFor(async () => (await options.count()) === 1, 'one option');
      assert.equal(await list.locator('mark').innerText(), 'pi');
      assert.equal(await selected(), 'api');
      await search.fill('zzz');
      await dialog.getByText('Aucun dépôt ne correspond à cette recherche.').waitFor();
      assert.equal(await dialog.getByLabel('Nom du dossier').inputValue(), '');
      assert.equal(await dialog.getByRole('button', { name: 'Cloner' }).isDisabled(), true);
      await search.fill('');

      await dialog.getByRole('button', { name: 'HTTPS' }).click();
      await dialog.getByText('https://example.org/ana/web.git').waitFor();
      assert.equal(await dialog.getByRole('button', { name: 'HTTPS' }).getAttribute('aria-pressed'), 'true');
      await dialog.getByRole('button', { name: 'SSH' }).click();
      await dialog.getByText(`file://${web}`).waitFor();
      await setTheme(t.page, 'dark');
      await t.screenshot('clone-github-dark');
      await setTheme(t.page, null);

      // Another tab and back: the list is not read again.
      await dialog.getByRole('tab', { name: 'Adresse' }).click();
      await t.page.getByRole('dialog', { name: 'Cloner un dépôt' }).getByRole('tab', { name: 'GitHub' }).click();
      await waitFor(async () => (await options.count()) === 3, 'the list again');
      assert.equal(t.api.requestsTo('GET', repositoriesTarget).length, 1);

      // Enter in the search clones the highlighted repository over its file:// address.
      await search.focus();
      await search.press('Enter');
      await waitFor(async () => (await shownView(t)) === `repository:${join(root, 'web')}`, 'the clone opens');
      assert.equal(git(join(root, 'web'), 'remote', 'get-url', 'origin').trim(), `file://${web}`);
      assert.deepEqual(t.callsOf('clone_repository')[0].args.request, { url: `file://${web}`, parent: root, name: 'web' });
    }
  },

  {
    name: 'Clone from GitHub: a failed list shows its text and "Réessayer", which reads it again',
    ...forge,
    async run(t) {
      let answers = 0;
      t.api.on('GET', repositoriesTarget, () => {
        answers += 1;
        return answers === 1 ? { status: 500, json: { message: 'panne' } } : { json: [hosted('web', { https: 'https://example.org/ana/web.git' })] };
      });
      await openWindow(t);
      await card(t, 'Depuis GitHub').click();
      const dialog = t.page.getByRole('dialog', { name: 'Choisir un dépôt GitHub' });
      await dialog.getByRole('alert').getByText('Le service a signalé une erreur', { exact: false }).waitFor();
      await dialog.getByText('Les dépôts de votre compte GitHub.').waitFor();
      await t.page.waitForTimeout(250);
      await t.screenshot('clone-github-failure');
      await dialog.getByRole('button', { name: 'Réessayer' }).click();
      await dialog.getByRole('listbox', { name: 'Dépôts GitHub' }).getByRole('option').first().waitFor();
      await dialog.getByText('ana · 1 dépôt auquel vous avez accès').waitFor();
      assert.equal(t.api.requestsTo('GET', repositoriesTarget).length, 2);
      assert.equal(await dialog.getByLabel('Nom du dossier').inputValue(), 'web');
    }
  }
];
