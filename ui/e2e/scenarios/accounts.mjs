// The accounts section over the real back end: fake forge APIs on 127.0.0.1, the tokens kept in
// a real gnome-keyring of a private D-Bus session; the sign-ins with build settings of a test.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeService } from '../lib/fakeForge.mjs';
import { waitFor } from '../lib/wait.mjs';

/** A fake forge for the scenario's bridge; `build` gives its --forge-build file. */
function withForge(env, build) {
  return async (t) => {
    t.forge = await startFakeService();
    t.cleanup(() => t.forge.close());
    if (build) {
      const file = join(t.fixtures.root, 'forge-build.json');
      writeFileSync(file, JSON.stringify(build(t.forge.base)));
      t.bridgeArgs.push('--forge-build', file);
    }
    return env(t.forge.base);
  };
}

async function openAccounts(t) {
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
  await t.page.keyboard.press('Control+,');
  await t.page.getByRole('navigation', { name: 'Sections des paramètres' }).getByRole('link', { name: 'Comptes' }).click();
  return t.page.getByRole('region', { name: 'Comptes', exact: true });
}

const block = (accounts, name) => accounts.getByRole('group', { name, exact: true });
const status = (accounts, name) => block(accounts, name).locator('.status').innerText();
const opened = async (t) => (await t.bridge.shell()).filter((record) => record.kind === 'open_url').map((record) => record.url);

export default [
  {
    name: 'Accounts: five blocks not configured for the browser, token connections with their failures, linking, disconnecting, token pages',
    bridge: true,
    harness: true,
    keyring: true,
    setup: withForge((base) => ({ GITHUB_API_URL: base })),
    async run(t) {
      const accounts = await openAccounts(t);
      await accounts
        .getByText(
          'Wrenlock se connecte à Jira, à Bitbucket, à GitLab, à GitHub et à Azure DevOps par le navigateur. Les autorisations sont rangées dans le trousseau du système, jamais dans les réglages.'
        )
        .waitFor();
      const names = ['Jira', 'Bitbucket', 'GitLab', 'GitHub', 'Azure Repos'];
      assert.deepEqual(await accounts.locator('.block .name').allInnerTexts(), names);
      for (const name of names) {
        assert.equal(await status(accounts, name), 'Pas encore connecté', name);
        await block(accounts, name).getByText('La connexion par le navigateur n’est pas configurée dans cette version de Wrenlock.').waitFor();
      }
      await t.screenshot('accounts-light');

      // GitHub by a personal access token: the note's button switches to the form.
      const github = block(accounts, 'GitHub');
      await github.getByRole('button', { name: 'Utiliser un jeton d’accès personnel' }).click();
      const token = github.getByLabel('Jeton d’accès personnel');
      assert.equal(await token.getAttribute('type'), 'password');
      assert.equal(await token.getAttribute('autocomplete'), 'off');
      await github
        .getByText(
          'Sur github.com, créez un jeton avec les accès « repo » et « read:user » : Wrenlock lit vos dépôts, pull requests et Actions, et crée des pull requests.'
        )
        .waitFor();
      const submit = github.getByRole('button', { name: 'Se connecter' });
      assert.equal(await submit.isDisabled(), true);
      await token.fill('   ');
      assert.equal(await submit.isDisabled(), true);

      t.forge.on('GET', '/user', { status: 401, json: { message: 'Bad credentials' } });
      await token.fill('ghp_wrong');
      await token.press('Enter');
      await github.getByRole('alert').getByText('La connexion est refusée ou a expiré : reconnectez le compte dans les paramètres.').waitFor();
      assert.equal(await status(accounts, 'GitHub'), 'Pas encore connecté');

      let release;
      const held = new Promise((resolve) => (release = resolve));
      t.forge.on('GET', '/user', async () => {
        await held;
        return { json: { login: 'ada' } };
      });
      await token.fill('ghp_s3cret');
      await submit.click();
      await github.getByRole('button', { name: 'Connexion…' }).waitFor();
      await github.getByRole('alert').waitFor({ state: 'detached' });
      release();
      await github.getByText('Connecté', { exact: true }).waitFor();
      assert.equal(await status(accounts, 'GitHub'), 'github.com · connecté en tant que ada · jeton d’accès personnel');
      assert.equal(t.forge.requestsTo('GET', '/user').at(-1).headers.authorization, 'Bearer ghp_s3cret');
      // The typed token went to its command only.
      const log = JSON.stringify(await t.bridge.log());
      assert.equal(log.includes('ghp_s3cret'), false);

      // Disconnecting brings the browser method back, not the form.
      await github.getByRole('button', { name: 'Déconnecter' }).click();
      await github.getByText('La connexion par le navigateur n’est pas configurée dans cette version de Wrenlock.').waitFor();
      assert.equal(await github.getByLabel('Jeton d’accès personnel').count(), 0);
      assert.equal(await status(accounts, 'GitHub'), 'Pas encore connecté');

      // Jira through the method menu, from the keyboard; the site is the fake's own address.
      const jira = block(accounts, 'Jira');
      const method = jira.getByRole('button', { name: 'Méthode de connexion à Jira' });
      assert.equal(await method.getAttribute('title'), 'Changer de méthode de connexion');
      await method.focus();
      await t.page.keyboard.press('Enter');
      const menu = t.page.getByRole('menu', { name: 'Méthode de connexion à Jira' });
      await menu.waitFor();
      assert.equal(await method.getAttribute('aria-expanded'), 'true');
      const entries = menu.getByRole('menuitemcheckbox');
      assert.deepEqual(await entries.allInnerTexts(), ['Par le navigateur (recommandé)', 'Avec un jeton d’API']);
      assert.deepEqual(await entries.evaluateAll((items) => items.map((item) => item.getAttribute('aria-checked'))), ['true', 'false']);
      await t.page.keyboard.press('ArrowDown');
      await t.page.keyboard.press('Enter');
      await menu.waitFor({ state: 'detached' });
      assert.equal(await method.getAttribute('aria-expanded'), 'false');

      t.forge.on('GET', '/rest/api/3/myself', { json: { displayName: 'Ada Lovelace' } });
      t.forge.on('GET', '/rest/api/3/project/search?startAt=0&maxResults=100', {
        json: { values: ['ABC', 'DEF', 'GHI', 'JKL', 'MNO', 'PQR'].map((key) => ({ key })), isLast: true }
      });
      const site = t.forge.base;
      await jira.getByLabel('Site Jira').fill(site);
      await jira.getByLabel('Adresse e-mail du compte Atlassian').fill('ada@example.org');
      await jira.getByLabel('Jeton d’API').fill('atl-token');
      await jira.getByRole('button', { name: 'Se connecter' }).click();
      await jira.getByText('Connecté', { exact: true }).waitFor();
      assert.equal(await status(accounts, 'Jira'), `${site.replace('http://', '')} · connecté en tant que Ada Lovelace · jeton d’API`);
      const linking = jira.getByRole('checkbox', { name: /Relier les commits et les branches aux tickets/ });
      assert.equal(await linking.isChecked(), true);
      await jira.getByText('Clés reconnues dans les messages et les noms de branche : ABC-…, DEF-…, GHI-…, JKL-… et 2 autres projets').waitFor();

      // A refused change comes back, with its text under the checkbox.
      t.answer('set_link_issues', () => {
        throw { code: 'storage', message: 'disque plein' };
      });
      await linking.click();
      await jira.getByRole('alert').getByText('Impossible d’enregistrer vos réglages : disque plein').waitFor();
      assert.equal(await linking.isChecked(), true);
      t.overrides.delete('set_link_issues');
      await linking.click();
      await waitFor(async () => !(await linking.isChecked()), 'linking off');
      await jira.getByRole('alert').waitFor({ state: 'detached' });
      assert.deepEqual(t.callsOf('set_link_issues').map((call) => call.args), [{ enabled: false }, { enabled: false }]);

      // Bitbucket's e-mail starts from Jira's.
      const bitbucket = block(accounts, 'Bitbucket');
      await bitbucket.getByRole('button', { name: 'Utiliser un jeton d’API' }).click();
      assert.equal(await bitbucket.getByLabel('Adresse e-mail du compte Atlassian').inputValue(), 'ada@example.org');

      await t.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await t.screenshot('accounts-dark');
      await t.page.evaluate(() => document.documentElement.removeAttribute('data-theme'));

      // Disconnected Jira: the form comes back with the site and e-mail kept, the token emptied.
      await jira.getByRole('button', { name: 'Déconnecter' }).click();
      await method.click();
      await t.page.getByRole('menu', { name: 'Méthode de connexion à Jira' }).getByRole('menuitemcheckbox', { name: 'Avec un jeton d’API' }).click();
      assert.equal(await jira.getByLabel('Site Jira').inputValue(), site);
      assert.equal(await jira.getByLabel('Adresse e-mail du compte Atlassian').inputValue(), 'ada@example.org');
      assert.equal(await jira.getByLabel('Jeton d’API').inputValue(), '');

      // Token pages, and the Azure organization rule.
      await jira.getByRole('button', { name: 'Créer un jeton ↗' }).click();
      const azure = block(accounts, 'Azure Repos');
      await azure.getByRole('button', { name: 'Utiliser un jeton d’accès personnel' }).click();
      const organization = azure.getByLabel('Organisation');
      assert.equal(await organization.getAttribute('placeholder'), 'tessaron');
      await organization.fill('my org');
      await azure.getByRole('button', { name: 'Créer un jeton ↗' }).click();
      await organization.fill(' my-org ');
      await azure.getByRole('button', { name: 'Créer un jeton ↗' }).click();
      await waitFor(async () => (await opened(t)).length === 3, 'three pages');
      assert.deepEqual(await opened(t), [
        'https://id.atlassian.com/manage-profile/security/api-tokens',
        'https://dev.azure.com',
        'https://dev.azure.com/my-org/_usersSettings/tokens'
      ]);

      // Leaving the settings empties everything typed.
      await t.page.getByRole('button', { name: 'Accueil' }).first().click();
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      await t.page.keyboard.press('Control+,');
      await t.page.getByRole('heading', { name: 'Paramètres', level: 1 }).waitFor();
      assert.equal(await accounts.getByLabel('Site Jira').count(), 0);
      await block(accounts, 'Jira').getByRole('button', { name: 'Utiliser un jeton d’API' }).click();
      assert.equal(await accounts.getByLabel('Site Jira').inputValue(), '');
      assert.equal(await block(accounts, 'Azure Repos').getByLabel('Organisation').count(), 0);
    }
  },
  {
    // One scenario for every browser sign-in: they share the loopback receiver's port.
    name: 'Accounts sign-ins: the GitHub device code, cancelling, Jira and Microsoft browser sign-ins through the loopback to a choice of sites and organizations',
    bridge: true,
    harness: true,
    keyring: true,
    setup: withForge(
      (base) => ({ GITHUB_AUTH_URL: base, GITHUB_API_URL: base, AZURE_DEVOPS_AUTH_URL: base, AZURE_DEVOPS_API_URL: base }),
      (base) => ({
        githubClientId: 'gh-client',
        azureClientId: 'azure-client',
        jiraClientId: 'jira-client',
        jiraClientSecret: 'jira-secret',
        atlassianAuthUrl: base,
        atlassianGatewayUrl: base
      })
    ),
    async run(t) {
      // The page's clipboard, held in the page so the test reads it and can refuse it.
      await t.context.addInitScript(() => {
        Object.defineProperty(navigator, 'clipboard', {
          configurable: true,
          value: {
            writeText: async (text) => {
              if (window.__clipboardRefuses) throw new Error('refused');
              window.__copied = text;
            }
          }
        });
      });
      const copied = () => t.page.evaluate(() => window.__copied);
      let granted = false;
      let lifetime = 899;
      t.forge.on('POST', '/login/device/code', () => ({
        json: { device_code: 'dev-1', user_code: 'WDJB-MJHT', verification_uri: 'https://github.com/login/device', expires_in: lifetime, interval: 1 }
      }));
      t.forge.on('POST', '/login/oauth/access_token', () => ({ json: granted ? { access_token: 'gho_token' } : { error: 'authorization_pending' } }));
      t.forge.on('GET', '/user', { json: { login: 'ada' } });

      const accounts = await openAccounts(t);
      const github = block(accounts, 'GitHub');
      const jira = block(accounts, 'Jira');
      assert.equal(await jira.getByText('La connexion par le navigateur n’est pas configurée', { exact: false }).count(), 0);
      await block(accounts, 'Bitbucket').getByText('La connexion par le navigateur n’est pas configurée', { exact: false }).waitFor();

      await github.getByRole('button', { name: 'Se connecter avec GitHub' }).click();
      const code = github.getByRole('group', { name: 'Code à saisir sur GitHub' });
      await code.waitFor();
      assert.equal(await code.innerText(), 'WDJB-MJHT');
      await github.getByText('Le code expire dans 15 min.', { exact: false }).waitFor();
      await github
        .getByText(
          'Saisissez ce code sur github.com/login/device pour autoriser Wrenlock à lire vos dépôts, pull requests et Actions, et à créer des pull requests. Aucun jeton à créer.'
        )
        .waitFor();
      // Every other sign-in and every method button waits meanwhile.
      assert.equal(await jira.getByRole('button', { name: 'Se connecter avec Atlassian' }).isDisabled(), true);
      for (const name of ['Jira', 'Bitbucket', 'GitLab', 'GitHub', 'Azure Repos']) {
        assert.equal(await block(accounts, name).getByRole('button', { name: `Méthode de connexion à ${name}` }).isDisabled(), true, name);
      }
      await t.screenshot('accounts-device-code');
      await github.getByRole('button', { name: 'Copier le code et ouvrir GitHub' }).click();
      await github.getByRole('button', { name: 'Code copié · ouvrir GitHub' }).waitFor();
      assert.equal(await copied(), 'WDJB-MJHT');
      await waitFor(async () => (await opened(t)).includes('https://github.com/login/device'), 'device page opened');

      granted = true;
      await github.getByText('Connecté', { exact: true }).waitFor();
      assert.equal(await status(accounts, 'GitHub'), 'github.com · connecté en tant que ada');
      assert.equal(await jira.getByRole('button', { name: 'Se connecter avec Atlassian' }).isDisabled(), false);

      // A short code reads one minute; cancelling it shows nothing.
      await github.getByRole('button', { name: 'Déconnecter' }).click();
      granted = false;
      lifetime = 20;
      await github.getByRole('button', { name: 'Se connecter avec GitHub' }).click();
      await github.getByText('Le code expire dans 1 min.', { exact: false }).waitFor();
      await github.getByRole('button', { name: 'Annuler' }).click();
      await github.getByRole('button', { name: 'Se connecter avec GitHub' }).waitFor();
      await waitFor(() => t.callsOf('cancel_atlassian_authorization').length === 1, 'cancelled');
      await t.page.waitForTimeout(300);
      assert.equal(await github.getByRole('alert').count(), 0);
      assert.equal(await status(accounts, 'GitHub'), 'Pas encore connecté');

      // Jira in the browser: the address is http here, so the opener is not asked and the
      // waiting block offers to copy it.
      t.forge.on('POST', '/oauth/token', { json: { access_token: 'jira-access', refresh_token: 'jira-refresh', expires_in: 3600 } });
      t.forge.on('GET', '/oauth/token/accessible-resources', {
        json: [
          { id: 'aaaa-0001', url: 'https://a.atlassian.net', name: 'Équipe A', scopes: ['read:jira-work'] },
          { id: 'bbbb-0002', url: 'https://b.atlassian.net', name: 'Équipe B', scopes: ['read:jira-work'] }
        ]
      });
      t.forge.on('GET', '/ex/jira/bbbb-0002/rest/api/3/myself', { json: { displayName: 'Ada' } });
      t.forge.on('GET', '/ex/jira/bbbb-0002/rest/api/3/project/search?startAt=0&maxResults=100', { json: { values: [{ key: 'APP' }], isLast: true } });
      const before = (await opened(t)).length;
      await jira.getByRole('button', { name: 'Se connecter avec Atlassian' }).click();
      await jira.getByText('En attente de votre autorisation dans le navigateur…').waitFor();
      assert.equal(await github.getByRole('button', { name: 'Se connecter avec GitHub' }).isDisabled(), true);
      await t.page.evaluate(() => (window.__clipboardRefuses = true));
      await jira.getByRole('button', { name: 'Copier l’adresse' }).click();
      const failure = accounts.getByRole('alert').filter({ hasText: 'Ouvrez cette adresse dans votre navigateur : ' });
      await failure.waitFor();
      const address = (await failure.innerText()).replace('Ouvrez cette adresse dans votre navigateur : ', '').trim();
      assert.ok(address.startsWith(`${t.forge.base}/authorize?`), address);
      await t.page.evaluate(() => (window.__clipboardRefuses = false));
      await jira.getByRole('button', { name: 'Copier l’adresse' }).click();
      await jira.getByRole('button', { name: 'Adresse copiée' }).waitFor();
      assert.equal(await copied(), address);
      assert.equal((await opened(t)).length, before);
      await t.screenshot('accounts-waiting');

      // The browser comes back to the loopback receiver.
      const state = new URL(address).searchParams.get('state');
      const back = await fetch(`http://127.0.0.1:51789/callback?code=the-code&state=${state}`);
      assert.equal(back.status, 200);
      await jira.getByText('Votre compte ouvre plusieurs sites Jira : lequel relier à Wrenlock ?').waitFor();
      assert.equal(await jira.getByRole('button', { name: 'Méthode de connexion à Jira' }).isDisabled(), true);
      assert.equal(await github.getByRole('button', { name: 'Se connecter avec GitHub' }).isDisabled(), false);
      await t.screenshot('accounts-sites');
      await jira.getByRole('button', { name: /Équipe B/ }).click();
      await jira.getByText('Connecté', { exact: true }).waitFor();
      assert.equal(await status(accounts, 'Jira'), 'b.atlassian.net · connecté en tant que Ada');
      await jira.getByText('Clés reconnues dans les messages et les noms de branche : APP-…').waitFor();
      assert.equal(JSON.parse(t.forge.requestsTo('POST', '/oauth/token')[0].body).code, 'the-code');

      // Microsoft: an account in two organizations, offered in order, one chosen.
      t.forge.on('POST', '/organizations/oauth2/v2.0/token', { json: { access_token: 'ms-access', refresh_token: 'ms-refresh', expires_in: 3600 } });
      t.forge.on('GET', '/_apis/profile/profiles/me?api-version=7.1', { json: { id: 'me-1' } });
      t.forge.on('GET', '/_apis/accounts?memberId=me-1&api-version=7.1', {
        json: { count: 2, value: [{ accountName: 'fabrikam' }, { accountName: 'contoso' }] }
      });
      t.forge.on('GET', '/contoso/_apis/connectionData', { json: { authenticatedUser: { providerDisplayName: 'Ada' } } });
      const azure = block(accounts, 'Azure Repos');
      await azure.getByRole('button', { name: 'Se connecter avec Microsoft' }).click();
      await azure.getByText('En attente de votre autorisation dans le navigateur…').waitFor();
      await azure.getByRole('button', { name: 'Copier l’adresse' }).click();
      await azure.getByRole('button', { name: 'Adresse copiée' }).waitFor();
      const microsoft = new URL(await copied());
      const returned = await fetch(`http://127.0.0.1:51789/callback?code=ms-code&state=${microsoft.searchParams.get('state')}`);
      assert.equal(returned.status, 200);
      await azure.getByText('Votre compte Microsoft ouvre plusieurs organisations Azure DevOps : laquelle relier à Wrenlock ?').waitFor();
      const options = azure.locator('.option');
      assert.deepEqual(await options.allInnerTexts(), ['contoso\ndev.azure.com/contoso', 'fabrikam\ndev.azure.com/fabrikam']);
      assert.equal(await azure.getByRole('button', { name: 'Méthode de connexion à Azure Repos' }).isDisabled(), true);
      await options.first().click();
      await azure.getByText('Connecté', { exact: true }).waitFor();
      assert.equal(await status(accounts, 'Azure Repos'), 'dev.azure.com/contoso · connecté en tant que Ada');
    }
  }
];

