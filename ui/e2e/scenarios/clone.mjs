// The clone dialog in the whole window over the real back end: clones from a password-protected
// smart-HTTP server with the credentials dialog over it, a server that never answers and its
// stop, the tab list and keyboard, and the quick open's entry.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTheme } from '../lib/probe.mjs';
import { httpPassword, httpUser, startGitHttpServer, startSilentServer } from '../lib/gitHttp.mjs';
import { waitFor } from '../lib/wait.mjs';

const app = { bridge: true, harness: true };

async function openWindow(t, { repositories = [], tabs = [] } = {}) {
  for (const path of repositories) {
    const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
    assert.ok('ok' in answer, JSON.stringify(answer));
  }
  if (tabs.length) await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs } });
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
}

const card = (t, title) => t.page.locator('section[aria-labelledby="home-add"] button').filter({ has: t.page.locator('.title', { hasText: title }) });
const dialog = (t, name) => t.page.getByRole('dialog', { name });
const shownView = (t) => t.page.evaluate(() => document.querySelector('[data-view]')?.getAttribute('data-view') ?? null);
const focusedName = (t) =>
  t.page.evaluate(() => {
    const active = document.activeElement;
    return active?.id || active?.textContent?.trim() || active?.tagName || null;
  });

async function darkShot(t, name) {
  await setTheme(t.page, 'dark');
  await t.screenshot(name);
  await setTheme(t.page, null);
}

/** A dialog's opening animation is over. */
const settled = (t) => t.page.waitForTimeout(250);

export default [
  {
    name: 'Clone: a protected smart-HTTP address asks through the credentials dialog; Escape closes only it; the right password clones and opens',
    ...app,
    async run(t) {
      const server = await startGitHttpServer(join(t.fixtures.root, 'http'), t.fixtures.env);
      try {
        const { root, git } = t.fixtures;
        const existing = t.fixtures.repository('existant');
        const upstream = t.fixtures.repository('amont', { 'LISEZMOI.md': '# Amont\n' });
        const url = server.add('private/app.git', upstream);
        await openWindow(t, { repositories: [existing] });
        await card(t, 'Cloner un dépôt').click();
        const clone = dialog(t, 'Cloner un dépôt');
        await clone.getByText('Copie un dépôt distant sur cette machine.').waitFor();
        assert.equal(await clone.getAttribute('aria-modal'), 'true');
        assert.equal(await focusedName(t), 'clone-url');
        const tabs = clone.getByRole('tablist', { name: 'Origine du dépôt' }).getByRole('tab');
        assert.deepEqual(await tabs.allInnerTexts(), ['Adresse', 'Bitbucket', 'GitLab', 'GitHub', 'Azure Repos']);
        assert.equal(await tabs.first().getAttribute('aria-selected'), 'true');
        assert.equal(await clone.getByLabel('Dossier parent').inputValue(), root);
        const cloneButton = clone.getByRole('button', { name: 'Cloner' });
        assert.equal(await cloneButton.isDisabled(), true);

        await clone.getByLabel('Adresse du dépôt').fill(`${url}/`);
        assert.equal(await clone.getByLabel('Nom du dossier').inputValue(), 'app');
        await clone.getByText(`Le dépôt sera créé dans ${join(root, 'app')}.`).waitFor();
        await settled(t);
      await t.screenshot('clone-address-light');
        await darkShot(t, 'clone-address-dark');

        // Enter in the address submits; the remote refuses anonymous access.
        await clone.getByLabel('Adresse du dépôt').press('Enter');
        const ask = dialog(t, 'Connexion requise');
        await ask.getByText('Le dépôt distant demande vos identifiants pour cloner ce dépôt.').waitFor();
        await dialog(t, 'Clonage de app').waitFor();
        await settled(t);
      await t.screenshot('clone-credentials-light');
        await ask.getByLabel('Nom d’utilisateur').fill(httpUser);
        await ask.getByLabel('Mot de passe ou jeton d’accès').fill('faux');
        await ask.getByLabel('Mot de passe ou jeton d’accès').press('Enter');
        await ask.getByText('Ces identifiants ont été refusés.', { exact: false }).waitFor();
        await darkShot(t, 'clone-credentials-dark');

        // Escape gives up the credentials only: the clone dialog comes back to its form, silent.
        await t.page.keyboard.press('Escape');
        await ask.waitFor({ state: 'detached' });
        await clone.getByLabel('Adresse du dépôt').waitFor();
        assert.equal(await clone.getByRole('alert').count(), 0);
        await clone.getByText(`Le dépôt sera créé dans ${join(root, 'app')}.`).waitFor();
        assert.equal(existsSync(join(root, 'app')), false, 'a given-up clone leaves no folder');
        const first = t.callsOf('clone_repository');
        assert.equal(first.length, 2);
        assert.deepEqual(first[0].args.request, { url: `${url}/`, parent: root, name: 'app' });
        assert.equal(first[0].args.credentials, null);
        assert.equal(first[1].args.operationId, first[0].args.operationId);
        assert.match(first[0].args.operationId, /^echange-\d+$/);

        await cloneButton.click();
        await ask.getByLabel('Nom d’utilisateur').fill(httpUser);
        await ask.getByLabel('Mot de passe ou jeton d’accès').fill(httpPassword);
        await ask.getByLabel('Enregistrer dans le gestionnaire d’identifiants de Git').uncheck();
        await ask.getByRole('button', { name: 'Se connecter' }).click();
        await waitFor(async () => (await shownView(t)) === `repository:${join(root, 'app')}`, 'the clone opens');
        assert.equal(await t.page.getByRole('dialog').count(), 0);
        assert.equal(git(join(root, 'app'), 'log', '--format=%s').trim(), 'Premier commit');
        const second = t.callsOf('clone_repository').slice(2);
        assert.deepEqual(
          second.map((call) => call.args.credentials && { ...call.args.credentials, password: call.args.credentials.password.length }),
          [null, { username: httpUser, password: httpPassword.length, save: false }]
        );
        assert.notEqual(second[0].args.operationId, first[0].args.operationId);
        await waitFor(async () => (await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByText('app', { exact: true }).count()) === 1, 'its tab');
        await t.page.getByRole('button', { name: 'Accueil' }).first().click().catch(() => {});
      } finally {
        server.stop();
      }
    }
  },

  {
    name: 'Clone: from quick open, a server that never answers shows only its own progress, ignores Escape and the backdrop, and "Arrêter" leaves no folder',
    ...app,
    async run(t) {
      const silent = await startSilentServer();
      try {
        const { root } = t.fixtures;
        const existing = t.fixtures.repository('existant');
        await openWindow(t, { repositories: [existing], tabs: [existing] });
        await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByText('existant').click();
        await waitFor(async () => (await shownView(t)) === `repository:${existing}`, 'the repository shown');
        await t.page.keyboard.press('Control+p');
        await t.page.locator('#quick-open-results').getByText('Cloner une adresse…').click();
        const clone = dialog(t, 'Cloner un dépôt');
        await clone.waitFor();
        assert.equal(await shownView(t), 'home');

        // A refused address says so and sends nothing.
        await clone.getByLabel('Adresse du dépôt').fill('ext::sh -c touch% /tmp/pwned');
        await clone.getByText('Cette adresse n’est pas acceptée : utilisez une adresse HTTPS, SSH ou un chemin local.').waitFor();
        assert.equal(await clone.getByLabel('Adresse du dépôt').getAttribute('aria-invalid'), 'true');
        assert.equal(await clone.getByRole('button', { name: 'Cloner' }).isDisabled(), true);

        await clone.getByLabel('Adresse du dépôt').fill(silent.url);
        await clone.getByRole('button', { name: 'Cloner' }).click();
        const running = dialog(t, 'Clonage de never');
        await running.getByText('Connexion au dépôt').waitFor();
        await running.getByText(silent.url).waitFor();
        const bar = running.getByRole('progressbar', { name: 'Avancement du clonage' });
        assert.equal(await bar.getAttribute('aria-valuenow'), null);
        await waitFor(() => t.callsOf('clone_repository').length === 1, 'the clone sent');
        const id = t.callsOf('clone_repository')[0].args.operationId;

        // Another exchange's progress is not this one's.
        await t.bridge.emit('remote-progress', { operationId: `${id}0`, stage: 'resolving', percent: 90 });
        await t.bridge.emit('remote-progress', { operationId: id, stage: 'receiving', percent: 37 });
        await running.getByText('37 %').waitFor();
        await running.getByText('Réception des objets').waitFor();
        assert.equal(await bar.getAttribute('aria-valuenow'), '37');
        assert.equal(await running.getByText('90 %').count(), 0);

        await t.page.keyboard.press('Escape');
        await t.page.mouse.click(4, 4);
        await t.page.waitForTimeout(200);
        await running.waitFor();
        await t.screenshot('clone-running-light');
        await darkShot(t, 'clone-running-dark');

        await running.getByRole('button', { name: 'Arrêter' }).click();
        await clone.getByLabel('Adresse du dépôt').waitFor({ timeout: 15000 });
        assert.deepEqual(t.callsOf('cancel_remote').map((call) => call.args), [{ operationId: id }]);
        assert.equal(await clone.getByRole('alert').count(), 0);
        assert.equal(await clone.getByLabel('Adresse du dépôt').inputValue(), silent.url);
        assert.equal(existsSync(join(root, 'never')), false, 'a stopped clone leaves no folder');

        // A remote that refuses the connection: its text under the fields, the form kept.
        await clone.getByLabel('Adresse du dépôt').fill('http://127.0.0.1:9/rien.git');
        await clone.getByRole('button', { name: 'Cloner' }).click();
        await clone.getByRole('alert').getByText('Impossible de joindre le dépôt distant', { exact: false }).waitFor();
        assert.equal(existsSync(join(root, 'rien')), false);
        // Once the form is back, Escape closes the dialog and the focus returns to the page.
        await t.page.keyboard.press('Escape');
        await clone.waitFor({ state: 'detached' });
      } finally {
        silent.stop();
      }
    }
  },

  {
    name: 'Clone: keyboard only, the tab list and the fields cycle, an empty workspace leaves the parent blank, an edited name stays, a tab switch resets',
    ...app,
    async run(t) {
      await openWindow(t);
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      await card(t, 'Cloner un dépôt').focus();
      await t.page.keyboard.press('Enter');
      const clone = dialog(t, 'Cloner un dépôt');
      await clone.waitFor();
      // Escape closes and gives the focus back to the card; Enter opens it again.
      await t.page.keyboard.press('Escape');
      await clone.waitFor({ state: 'detached' });
      assert.ok(await card(t, 'Cloner un dépôt').evaluate((element) => element === document.activeElement));
      await t.page.keyboard.press('Enter');
      await clone.waitFor();
      assert.equal(await clone.getByLabel('Dossier parent').inputValue(), '');
      await t.page.keyboard.type('git@example.org:team/app.git');
      assert.equal(await clone.getByLabel('Nom du dossier').inputValue(), 'app');
      assert.equal(await clone.getByRole('button', { name: 'Cloner' }).isDisabled(), true, 'no parent folder yet');

      const order = [];
      for (let i = 0; i < 11; i++) {
        await t.page.keyboard.press('Tab');
        order.push(await focusedName(t));
      }
      assert.deepEqual(order, [
        'clone-parent',
        'Parcourir…',
        'clone-name',
        'Annuler',
        'Adresse',
        'Bitbucket',
        'GitLab',
        'GitHub',
        'Azure Repos',
        'clone-url',
        'clone-parent'
      ]);
      await t.page.keyboard.type('/tmp/clones');
      assert.equal(await clone.getByRole('button', { name: 'Cloner' }).isDisabled(), false);
      await clone.getByLabel('Nom du dossier').fill('mon-app');
      await clone.getByLabel('Adresse du dépôt').fill('git@example.org:team/other.git');
      assert.equal(await clone.getByLabel('Nom du dossier').inputValue(), 'mon-app');
      await clone.getByLabel('Nom du dossier').fill('mon/app');
      await clone.getByText('Ce nom ne peut pas être utilisé pour un dossier.').waitFor();
      assert.equal(await clone.getByLabel('Nom du dossier').getAttribute('aria-invalid'), 'true');

      // Arrows walk the tab list; a forge without an account offers to connect it.
      await clone.getByRole('tab', { name: 'Adresse' }).focus();
      await t.page.keyboard.press('ArrowRight');
      await t.page.keyboard.press('ArrowRight');
      const gitlab = dialog(t, 'Choisir un projet GitLab');
      await gitlab.getByText('Connectez votre compte GitLab pour choisir un projet dans la liste, sans copier son adresse.').waitFor();
      await gitlab.getByText('Les projets de votre compte GitLab.').waitFor();
      assert.equal(await gitlab.getByRole('tab', { name: 'GitLab' }).getAttribute('aria-selected'), 'true');
      assert.equal(await gitlab.getByRole('button', { name: 'Cloner' }).isDisabled(), true);
      await settled(t);
      await t.screenshot('clone-connect-light');
      await gitlab.getByRole('tab', { name: 'Adresse' }).click();
      await waitFor(async () => (await focusedName(t)) === 'clone-url', 'the address focused');
      assert.deepEqual(
        [await clone.getByLabel('Adresse du dépôt').inputValue(), await clone.getByLabel('Nom du dossier').inputValue()],
        ['', '']
      );
      await clone.getByLabel('Adresse du dépôt').fill('https://example.org/team/tool.git');
      assert.equal(await clone.getByLabel('Nom du dossier').inputValue(), 'tool');
      assert.equal(await clone.getByLabel('Dossier parent').inputValue(), '/tmp/clones');

      // "Connecter GitLab" closes the dialog and opens the accounts section.
      await clone.getByRole('tab', { name: 'GitLab' }).click();
      await gitlab.getByRole('button', { name: 'Connecter GitLab' }).click();
      await waitFor(async () => (await shownView(t)) === 'settings', 'the settings');
      assert.equal(await t.page.getByRole('dialog').count(), 0);
    }
  }
];
