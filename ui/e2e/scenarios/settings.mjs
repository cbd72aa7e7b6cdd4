// The settings page in the whole window over the real back end: navigation, profile, theme,
// notifications, shortcuts and the about section.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { waitFor, watchSpan } from '../lib/wait.mjs';

const settings = { bridge: true, harness: true };

async function openSettings(t) {
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
  await t.page.keyboard.press('Control+,');
  await t.page.getByRole('heading', { name: 'Paramètres', level: 1 }).waitFor();
}

const nav = (t) => t.page.getByRole('navigation', { name: 'Sections des paramètres' });
const section = (t, name) => t.page.getByRole('region', { name, exact: true });
// The answer of atlassian_settings with the given connections.
const connected = (connections) => ({
  ...{ jira: null, bitbucket: null, gitlab: null, github: null, azure: null, linkIssues: true },
  ...connections,
  oauth: { jira: false, bitbucket: false, gitlab: false, github: false, azure: false }
});

export default [
  {
    name: 'Settings: six entries, only a click makes one current and scrolls to its section, without a jump of the address',
    ...settings,
    async run(t) {
      await openSettings(t);
      const links = nav(t).getByRole('link');
      assert.deepEqual(await links.allInnerTexts(), ['Profil', 'Apparence', 'Comptes', 'Notifications', 'Raccourcis', 'À propos']);
      const current = async () => nav(t).locator('[aria-current="true"]').innerText();
      assert.equal(await current(), 'Profil');
      for (const id of ['profil', 'apparence', 'comptes', 'notifications', 'raccourcis', 'a-propos']) {
        assert.equal(await t.page.locator(`section#${id}`).count(), 1, id);
      }
      const before = t.page.url();
      await links.filter({ hasText: 'Raccourcis' }).click();
      assert.equal(await current(), 'Raccourcis');
      assert.equal(t.page.url(), before);
      const heading = section(t, 'Raccourcis').getByRole('heading', { name: 'Raccourcis' });
      await waitFor(async () => {
        const box = await heading.boundingBox();
        return box && box.y < 200;
      }, 'scrolled to Raccourcis');
      // Scrolling back up leaves the current entry as it is.
      await t.page.mouse.move(700, 400);
      await t.page.mouse.wheel(0, -5000);
      await t.page.waitForTimeout(300);
      assert.equal(await current(), 'Raccourcis');

      const rows = section(t, 'Raccourcis').locator('dl > div');
      assert.equal(await rows.count(), 15);
      assert.equal(await rows.first().locator('dt').innerText(), 'Ouvrir la palette de commandes');
      assert.deepEqual(await rows.first().locator('kbd').allInnerTexts(), ['Ctrl', 'K']);
      assert.deepEqual(await rows.last().locator('kbd').allInnerTexts(), ['Ctrl', 'Entrée']);
      await t.screenshot('settings-light');
    }
  },

  {
    name: 'Settings profile: fields wait for the identity, initials, what blocks Enregistrer, saving to the global configuration',
    ...settings,
    async run(t) {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      t.answer('get_identity', async () => {
        await held;
        return { name: 'Ana Maria Test', email: 'ana@example.com' };
      });
      await openSettings(t);
      const profile = section(t, 'Profil');
      const name = profile.getByRole('textbox', { name: 'Nom de l’auteur' });
      const email = profile.getByRole('textbox', { name: 'Adresse e-mail de l’auteur' });
      const save = profile.getByRole('button', { name: 'Enregistrer' });
      assert.equal(await name.isDisabled(), true);
      assert.equal(await email.isDisabled(), true);
      release();
      await waitFor(async () => !(await name.isDisabled()), 'loaded');
      assert.equal(await name.inputValue(), 'Ana Maria Test');
      assert.equal(await profile.locator('.badge').innerText(), 'AT');
      assert.equal(await save.isDisabled(), true);
      t.overrides.delete('get_identity');

      for (const [typedName, typedEmail] of [
        ['Ana Maria Test ', 'ana@example.com'],
        ['-Ana', 'ana@example.com'],
        ['Ana <x>', 'ana@example.com'],
        ['Ana', 'ana @example.com'],
        ['', 'ana@example.com']
      ]) {
        await name.fill(typedName);
        await email.fill(typedEmail);
        assert.equal(await save.isDisabled(), true, `${typedName} / ${typedEmail}`);
      }
      await name.fill('');
      assert.equal(await profile.locator('.badge').innerText(), '');
      await name.fill('élodie');
      assert.equal(await profile.locator('.badge').innerText(), 'É');

      await name.fill('Élodie Martin');
      await email.fill('elodie@example.org');
      // How long the mark stays, seen in the page: the runner may look late on a loaded machine.
      const mark = await watchSpan(
        t.page,
        () => [...document.querySelectorAll('[role="status"]')].some((status) => status.textContent.includes('Enregistré')),
        4800
      );
      await email.press('Enter');
      const saved = profile.getByRole('status');
      await saved.getByText('Enregistré').waitFor();
      assert.deepEqual(t.callsOf('set_identity').map((call) => call.args), [{ name: 'Élodie Martin', email: 'elodie@example.org' }]);
      const config = readFileSync(t.fixtures.env.GIT_CONFIG_GLOBAL, 'utf8');
      assert.match(config, /name = Élodie Martin/);
      assert.match(config, /email = elodie@example.org/);
      assert.equal(await save.isDisabled(), true);
      const { lasted, withinBound } = await mark.ended();
      assert.ok(withinBound && lasted >= 2350, `the mark stayed ${lasted} ms, gone before 4,800: ${withinBound}`);
      await saved.waitFor({ state: 'detached' });
    }
  },

  {
    name: 'Settings: three theme cards set the theme; the notification switches, their groups and the test notice',
    ...settings,
    async run(t) {
      await openSettings(t);
      const appearance = section(t, 'Apparence');
      const radios = appearance.getByRole('radio');
      assert.equal(await radios.count(), 3);
      await appearance.getByText('Sombre', { exact: true }).click();
      await waitFor(() => t.callsOf('set_theme').length === 1, 'set_theme');
      assert.deepEqual(t.callsOf('set_theme')[0].args, { theme: 'dark' });
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
      assert.equal(await appearance.getByRole('radio', { name: /Sombre/ }).isChecked(), true);
      await t.page.waitForTimeout(400);
      await t.screenshot('settings-dark');
      await appearance.getByText('Automatique', { exact: true }).click();
      await waitFor(async () => (await t.page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === null, 'system');
      // A save that fails brings the card and the page back to the theme before it.
      t.answer('set_theme', () => {
        throw { code: 'storage', message: 'disque plein' };
      });
      await appearance.getByText('Clair', { exact: true }).click();
      await t.page.getByRole('alert').filter({ hasText: 'disque plein' }).waitFor();
      await waitFor(() => appearance.getByRole('radio', { name: /Automatique/ }).isChecked(), 'Automatique again');
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-theme')), null);
      t.overrides.delete('set_theme');

      const notices = section(t, 'Notifications');
      await notices
        .getByText(
          'Wrenlock vous prévient par une notification du système quand un pipeline ou un build se termine. Il surveille Bitbucket, GitLab, GitHub et Azure Repos tant qu’il est ouvert, même réduit ou caché derrière d’autres fenêtres.'
        )
        .waitFor();
      await notices
        .getByText('Connectez votre compte Bitbucket, GitLab, GitHub ou Azure DevOps dans la section Comptes pour recevoir ces notifications.')
        .waitFor();
      const main = notices.getByRole('switch', { name: 'Prévenir à la fin des pipelines et des builds' });
      assert.equal(await main.getAttribute('aria-checked'), 'true');
      await notices.getByRole('switch', { name: 'Tous les pipelines du dépôt' }).click();
      await waitFor(() => t.callsOf('set_notifications').length === 1, 'first save');
      assert.equal(t.callsOf('set_notifications')[0].args.settings.allPipelines, true);
      await main.click();
      await waitFor(async () => (await main.getAttribute('aria-checked')) === 'false', 'off');
      for (const group of ['Ce qui est suivi', 'Résultats qui préviennent', 'Dépôts surveillés']) {
        assert.equal(await notices.getByRole('group', { name: group }).evaluate((fieldset) => fieldset.disabled), true, group);
      }
      assert.equal(await notices.getByRole('switch', { name: 'Pipelines de mes branches' }).isDisabled(), true);
      assert.equal(await notices.getByRole('checkbox', { name: /Échec/ }).isDisabled(), true);
      assert.equal(await notices.getByRole('radio', { name: 'Dépôts ouverts dans un onglet' }).isDisabled(), true);
      const tray = notices.getByRole('switch', { name: 'Rester dans la zone de notification à la fermeture' });
      assert.equal(await tray.isDisabled(), false);
      await tray.click();
      await waitFor(() => t.callsOf('set_notifications').length === 3, 'three saves');
      const record = t.callsOf('set_notifications')[2].args.settings;
      assert.deepEqual([record.enabled, record.allPipelines, record.keepInTray], [false, true, true]);

      await notices.getByRole('button', { name: 'Envoyer un essai' }).click();
      await waitFor(() => t.callsOf('plugin:notification|notify').length === 1, 'test notice');
      assert.deepEqual(t.callsOf('plugin:notification|notify')[0].args, {
        title: 'Wrenlock',
        body: 'Les notifications fonctionnent : vous serez prévenu à la fin des pipelines.'
      });
    }
  },

  {
    name: 'Settings opened at a section: scrolled straight to it, its entry current',
    ...settings,
    async run(t) {
      // The sidebar's bell, whose panel opens the settings at their notifications, needs a
      // connected service.
      t.answer('atlassian_settings', connected({ github: { displayName: 'Ana Test', method: 'token' } }));
      await t.openHarness('App');
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      await t.page.getByRole('button', { name: 'Notifications', exact: true }).click();
      await t.page.getByRole('button', { name: 'Régler les notifications' }).click();
      await t.page.getByRole('heading', { name: 'Paramètres', level: 1 }).waitFor();
      assert.equal(await nav(t).locator('[aria-current="true"]').innerText(), 'Notifications');
      const heading = section(t, 'Notifications').getByRole('heading', { name: 'Notifications' });
      const box = await heading.boundingBox();
      assert.ok(box && box.y >= 0 && box.y < 120, `heading at ${box?.y}`);
      await t.screenshot('settings-notifications-light');
    }
  },

  {
    name: 'Settings opened at the accounts from the clone dialog’s invitation: scrolled to them, Comptes current',
    ...settings,
    async run(t) {
      await t.openHarness('App');
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      await t.page.getByRole('button', { name: /Depuis un hébergeur/ }).click();
      await t.page.getByRole('button', { name: /^Connecter / }).first().click();
      await t.page.getByRole('heading', { name: 'Paramètres', level: 1 }).waitFor();
      assert.equal(await nav(t).locator('[aria-current="true"]').innerText(), 'Comptes');
      const accounts = await section(t, 'Comptes').getByRole('heading', { name: 'Comptes', exact: true }).boundingBox();
      assert.ok(accounts && accounts.y >= 0 && accounts.y < 120, `heading at ${accounts?.y}`);
    }
  },

  {
    name: 'Settings notifications: the connected services named, a refused test notice shows the alert',
    ...settings,
    async run(t) {
      t.answer(
        'atlassian_settings',
        connected({
          gitlab: { displayName: 'Ana Test', method: 'token' },
          azure: { organization: 'equipe', displayName: 'Ana Test', method: 'token' }
        })
      );
      t.answer('plugin:notification|is_permission_granted', false);
      t.answer('plugin:notification|request_permission', 'denied');
      await openSettings(t);
      const notices = section(t, 'Notifications');
      await notices
        .getByText(
          'Wrenlock vous prévient par une notification du système quand un pipeline ou un build se termine. Il surveille GitLab et Azure Repos tant qu’il est ouvert, même réduit ou caché derrière d’autres fenêtres.'
        )
        .waitFor();
      assert.equal(await notices.getByText('Connectez votre compte', { exact: false }).count(), 0);
      const refusal = notices.getByRole('alert').filter({
        hasText: 'Le système refuse les notifications de Wrenlock. Autorisez-les dans les réglages de notifications de votre système.'
      });
      assert.equal(await refusal.count(), 0);
      await notices.getByRole('switch', { name: 'Prévenir à la fin des pipelines et des builds' }).focus();
      await t.page.keyboard.press('Tab');
      await t.page.keyboard.press('Enter');
      await refusal.waitFor();
      assert.equal(t.callsOf('plugin:notification|notify').length, 0);
    }
  },

  {
    name: 'Settings about: the version, no update controls in this build, the licence dialog holding the focus',
    ...settings,
    async run(t) {
      await openSettings(t);
      const about = section(t, 'À propos');
      await about.getByText('Version 1.0.0').waitFor();
      await about
        .getByText(
          'Cette installation ne se met pas à jour d’elle-même : elle a été compilée à la main, ou installée avec un paquet du système. Wrenlock ne contacte aucun serveur.'
        )
        .waitFor();
      assert.equal(await about.getByRole('button', { name: 'Rechercher maintenant' }).count(), 0);
      assert.equal(await about.getByRole('checkbox').count(), 0);

      // The notices module is held until the dialog has shown that it waits for it.
      const fetched = [];
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await t.page.route(/licence-notices[^/]*\.js$/, async (route) => {
        fetched.push(route.request().url());
        await held;
        await route.fallback();
      });
      const open = about.getByRole('button', { name: 'Licences' });
      const dialog = t.page.getByRole('dialog', { name: 'Licences' });
      const close = dialog.getByRole('button', { name: 'Fermer' });
      await open.focus();
      await t.page.keyboard.press('Enter');
      await dialog.waitFor();
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');
      assert.equal(await dialog.evaluate((element) => element.parentElement?.parentElement === document.body), true);
      await dialog.getByText('Chargement…').waitFor();
      release();
      const text = dialog.locator('pre').first();
      await text.waitFor();
      const notices = await dialog.locator('.text').evaluate((element) => element.textContent);
      assert.ok(notices.length > 100_000, `${notices.length} characters`);
      assert.match(notices, /@codemirror\/state 6\.7\.6/);
      for (let i = 0; i < 3; i++) {
        await t.page.keyboard.press('Tab');
        assert.equal(await close.evaluate((element) => element === document.activeElement), true);
      }
      await t.page.keyboard.press('Shift+Tab');
      assert.equal(await close.evaluate((element) => element === document.activeElement), true);
      await t.screenshot('settings-licences');
      // Escape closes the dialog and reaches nothing else: the settings page stays.
      await t.page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await open.evaluate((element) => element === document.activeElement), true);
      assert.equal(await t.page.getByRole('heading', { name: 'Paramètres', level: 1 }).count(), 1);

      // A second opening gets the text the page already has.
      await t.page.keyboard.press('Enter');
      await text.waitFor();
      assert.equal(fetched.length, 1, fetched.join(', '));
      await close.click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await open.evaluate((element) => element === document.activeElement), true);
    }
  },

  {
    name: 'Settings about: notices that cannot be fetched show the failure in the dialog, which still closes',
    ...settings,
    async run(t) {
      await t.page.route(/licence-notices[^/]*\.js$/, (route) => route.abort('connectionfailed'));
      await openSettings(t);
      const about = section(t, 'À propos');
      await about.getByRole('button', { name: 'Licences' }).click();
      const dialog = t.page.getByRole('dialog', { name: 'Licences' });
      await dialog.getByRole('alert').waitFor();
      assert.equal(await dialog.locator('pre').count(), 0);
      await dialog.getByRole('button', { name: 'Fermer' }).click();
      await dialog.waitFor({ state: 'detached' });
    },
    // The browser logs the refused fetch.
    allowPageErrors: true
  }
];
