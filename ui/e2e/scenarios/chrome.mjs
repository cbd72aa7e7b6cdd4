// The window's chrome over the real back end: start-up, failure banner, sidebar, tabs, title
// bar, palette, quick open, customise dialog and notification bell. The page is the whole
// window mounted on the test page; every command goes to the bridge.
import assert from 'node:assert/strict';
import { chownSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../lib/wait.mjs';

const chrome = { bridge: true, harness: true };

/** Adds the repositories to the workspace, opens those tabs, then opens the whole window. */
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

const repos = (t, count, prefix = 'depot') =>
  Array.from({ length: count }, (_, i) => t.fixtures.repository(`${prefix}-${String(i + 1).padStart(2, '0')}`));

const tab = (t, name) =>
  t.page
    .getByRole('list', { name: 'Dépôts ouverts' })
    .getByRole('listitem')
    .filter({ has: t.page.getByRole('button', { name, exact: true }) });
const shownRepository = (t) =>
  t.page.evaluate(() => document.querySelector('[data-view]')?.getAttribute('data-view') ?? null);

const pressedPrevented = (t, key) =>
  t.page.evaluate(
    (key) =>
      new Promise((done) => {
        const seen = (event) => {
          window.removeEventListener('keydown', seen);
          done(event.defaultPrevented);
        };
        window.addEventListener('keydown', seen);
        window.dispatchEvent(new KeyboardEvent('keydown', { key, code: `Key${key.toUpperCase()}`, ctrlKey: true, bubbles: true, cancelable: true }));
      }),
    key
  );

// A 1 x 1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

export default [
  {
    name: 'Root: start-up order, update support, watching follows the active tab, theme',
    ...chrome,
    async run(t) {
      const [a, b] = repos(t, 2);
      await openWindow(t, { repositories: [a, b], tabs: [a, b] });
      await waitFor(() => t.callsOf('updates_supported').length === 1, 'updates_supported');
      assert.deepEqual(
        t.calls
          .filter((call) => ['startup_progress', 'git_status', 'get_workspace', 'startup_ready', 'updates_supported'].includes(call.cmd))
          .map((call) => (call.cmd === 'startup_progress' ? [call.cmd, call.args.fraction, call.args.label] : [call.cmd])),
        [
          ['startup_progress', 0.35, 'Recherche de Git…'],
          ['git_status'],
          ['startup_progress', 0.7, 'Restauration des dépôts…'],
          ['get_workspace'],
          ['startup_ready'],
          ['updates_supported']
        ]
      );
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-theme')), null);

      // The bridge does not update itself: no palette entry for it.
      await t.page.keyboard.press('Control+k');
      const palette = t.page.getByRole('dialog', { name: 'Palette de commandes' });
      await palette.waitFor();
      assert.equal(await palette.getByRole('option', { name: 'Rechercher les mises à jour' }).count(), 0);
      await t.page.keyboard.type('Thème sombre');
      await t.page.keyboard.press('Enter');
      await palette.waitFor({ state: 'detached' });
      await waitFor(() => t.callsOf('set_theme').length === 1, 'set_theme');
      assert.deepEqual(t.callsOf('set_theme')[0].args, { theme: 'dark' });
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');

      // The web view's own menu only on editable text.
      const menuPrevented = (selector) =>
        t.page.evaluate((selector) => {
          const target = document.querySelector(selector);
          const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
          target.dispatchEvent(event);
          return event.defaultPrevented;
        }, selector);
      assert.equal(await menuPrevented('input[role="combobox"]'), false);
      assert.equal(await menuPrevented('nav'), true);

      assert.equal(t.callsOf('watch_repository').length, 0);
      await tab(t, 'depot-02').getByRole('button', { name: 'depot-02', exact: true }).click();
      await waitFor(() => t.callsOf('watch_repository').length === 1, 'watch b');
      await tab(t, 'depot-01').getByRole('button', { name: 'depot-01', exact: true }).click();
      await t.page.getByRole('button', { name: 'Accueil' }).click();
      await waitFor(() => t.callsOf('watch_repository').length === 3, 'watch none');
      assert.deepEqual(
        t.callsOf('watch_repository').map((call) => call.args.path),
        [b, a, null]
      );
    }
  },

  {
    name: 'Root: two file changes 200 ms apart give one refresh 1,500 ms after the first; a background tab none; focus refreshes',
    ...chrome,
    async run(t) {
      const [a, b] = repos(t, 2);
      await openWindow(t, { repositories: [a, b], tabs: [a, b] });
      await tab(t, 'depot-01').getByRole('button', { name: 'depot-01', exact: true }).click();
      const emit = (path) => t.page.evaluate((path) => window.__WRENLOCK_IPC__.emit('working-tree-changed', path), path);
      const refreshes = () => t.callsOf('get_workspace').length;
      const before = refreshes();
      await emit(b);
      await t.page.waitForTimeout(1800);
      assert.equal(refreshes(), before, 'a background tab refreshes nothing');
      const start = Date.now();
      // The 200 ms between the two counted by the page, whose timers keep their order under load.
      await t.page.evaluate(async (path) => {
        window.__WRENLOCK_IPC__.emit('working-tree-changed', path);
        await new Promise((done) => setTimeout(done, 200));
        window.__WRENLOCK_IPC__.emit('working-tree-changed', path);
      }, a);
      await waitFor(() => refreshes() === before + 1, 'one refresh');
      const waited = Date.now() - start;
      assert.ok(waited >= 1450, `refreshed after ${waited} ms`);
      await t.page.waitForTimeout(1700);
      assert.equal(refreshes(), before + 1);

      // The window taking the focus refreshes too.
      await t.page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
      await waitFor(() => refreshes() === before + 2, 'focus refresh');
    }
  },

  {
    name: 'Banner: a plain folder, a folder of another user with its trust offer, Fermer, a non-empty folder refused',
    ...chrome,
    async run(t) {
      await openWindow(t);
      const plain = join(t.fixtures.root, 'plain');
      mkdirSync(plain);
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: plain }]);
      await t.page.getByRole('button', { name: 'Ouvrir un dépôt', exact: true }).click();
      const banner = t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
      await banner.getByText('Ce dossier n’est pas un dépôt Git.').waitFor();
      assert.equal(await banner.getByRole('button', { name: 'Autoriser ce dépôt' }).count(), 0);
      await t.screenshot('chrome-banner-light');

      const foreign = t.fixtures.repository('foreign');
      for (const path of [foreign, join(foreign, '.git')]) chownSync(path, 4321, 4321);
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: foreign }]);
      await t.page.keyboard.press('Control+o');
      await banner
        .getByText('Si vous lui faites confiance, Wrenlock peut l’ajouter aux dossiers autorisés de votre configuration Git.')
        .waitFor();
      const trust = banner.getByRole('button', { name: 'Autoriser ce dépôt' });
      assert.equal(await trust.getAttribute('title'), `Ajoute ${foreign} à safe.directory dans la configuration Git globale`);
      assert.equal(t.callsOf('trust_repository').length, 0);
      await trust.click();
      await banner.waitFor({ state: 'detached' });
      assert.deepEqual(t.callsOf('trust_repository').map((call) => call.args), [{ path: foreign }]);
      await tab(t, 'foreign').waitFor();

      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: plain }]);
      await t.page.getByRole('button', { name: 'Ouvrir un dépôt', exact: true }).click();
      await banner.waitFor();
      await banner.getByRole('button', { name: 'Fermer' }).click();
      await banner.waitFor({ state: 'detached' });

      const full = join(t.fixtures.root, 'full');
      mkdirSync(full);
      writeFileSync(join(full, 'notes.txt'), 'x');
      await t.bridge.scriptDialogs([
        { kind: 'pick_directory', answer: full },
        { kind: 'confirm_non_empty_folder', answer: false }
      ]);
      t.calls.length = 0;
      await t.page.keyboard.press('Control+k');
      await t.page.keyboard.type('Créer un dépôt');
      await t.page.keyboard.press('Enter');
      await waitFor(() => t.callsOf('confirm_non_empty_folder').length === 1, 'question');
      await t.page.waitForTimeout(300);
      assert.deepEqual(
        t.calls.map((call) => call.cmd),
        ['pick_directory', 'create_repository', 'confirm_non_empty_folder']
      );
      assert.equal(await banner.count(), 0);
    }
  },

  {
    name: 'Sidebar: navigation, open button, separator ranges, drag and keys saving, collapse, profile',
    ...chrome,
    context: { reducedMotion: 'reduce' },
    async run(t) {
      t.fixtures.git(t.fixtures.home, 'config', '--global', 'user.name', '  Ana   Lima ');
      t.fixtures.git(t.fixtures.home, 'config', '--global', 'user.email', 'ana@example.org');
      await openWindow(t);
      const nav = t.page.getByRole('navigation', { name: 'Application' });
      assert.equal(await nav.getByRole('button', { name: 'Accueil' }).getAttribute('aria-current'), 'page');
      assert.equal(await nav.getByRole('button', { name: 'Commandes' }).getAttribute('aria-current'), null);
      assert.equal(
        await t.page.getByRole('button', { name: 'Ouvrir un dépôt', exact: true }).getAttribute('title'),
        'Ouvrir un dossier de votre machine (Ctrl O)'
      );
      const profile = t.page.getByTitle(/^ *Ana +Lima *<ana@example.org> : profil Git et paramètres$/);
      await profile.getByText('AL').waitFor();
      await profile.getByText('Profil Git · ana@example.org').waitFor();
      assert.match(await profile.innerText(), /Ana\s+Lima/);

      const handle = t.page.getByRole('separator', { name: 'Redimensionner la barre latérale' });
      const values = async () => ['aria-valuenow', 'aria-valuemin', 'aria-valuemax'].map(async (name) => Number(await handle.getAttribute(name)));
      const read = async () => Promise.all(await values());
      assert.deepEqual(await read(), [232, 160, 480]);
      await t.page.setViewportSize({ width: 1000, height: 800 });
      await waitFor(async () => (await read())[2] === 380, 'range at 1000');

      const panels = () => t.callsOf('set_panels');
      const place = await handle.boundingBox();
      await t.page.mouse.move(place.x + 3, place.y + 300);
      await t.page.mouse.down();
      for (let step = 1; step <= 8; step++) await t.page.mouse.move(place.x + 3 + step * 10, place.y + 300);
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-resizing')), 'x');
      assert.equal(panels().length, 0);
      await t.page.mouse.up();
      await waitFor(() => panels().length === 1, 'one save');
      assert.equal(await t.page.evaluate(() => document.documentElement.getAttribute('data-resizing')), null);
      assert.deepEqual(panels()[0].args.panels, { right: true, bottom: true, rightWidth: 320, bottomHeight: 300, leftWidth: 312 });

      await handle.dblclick();
      await waitFor(() => panels().length === 2, 'double click');
      await t.page.waitForTimeout(200);
      assert.equal(panels().length, 2);
      assert.equal(panels()[1].args.panels.leftWidth, 232);

      await handle.focus();
      for (const key of ['ArrowRight', 'ArrowLeft', 'End', 'Home']) await t.page.keyboard.press(key);
      await waitFor(() => panels().length === 6, 'keys');
      assert.deepEqual(
        panels().slice(2).map((call) => call.args.panels.leftWidth),
        [248, 232, 380, 160]
      );

      await t.page.setViewportSize({ width: 700, height: 800 });
      await waitFor(async () => (await read())[2] === 160, 'range at 700');
      await t.page.setViewportSize({ width: 1280, height: 800 });

      await t.page.getByRole('button', { name: 'Réduire la barre latérale' }).click();
      await t.page.getByRole('button', { name: 'Déplier la barre latérale' }).waitFor();
      // The bar narrows and the name fades over the motion's duration: what is checked is where
      // they come to rest.
      await waitFor(async () => (await t.page.locator('aside').boundingBox()).width === 64, 'the bar at 64 px');
      assert.equal(await handle.count(), 0);
      await waitFor(async () => (await t.page.getByText('Wrenlock', { exact: true }).count()) === 0, 'the name gone');
      await t.screenshot('chrome-collapsed-light');
    }
  },

  {
    name: 'Sidebar: an unknown identity shows the empty profile',
    ...chrome,
    async run(t) {
      t.fixtures.git(t.fixtures.home, 'config', '--global', '--unset', 'user.name');
      t.fixtures.git(t.fixtures.home, 'config', '--global', '--unset', 'user.email');
      await openWindow(t);
      const profile = t.page.getByTitle('Définir le profil Git et ouvrir les paramètres');
      await profile.getByText('?', { exact: true }).waitFor();
      await profile.getByText('Profil Git', { exact: true }).waitFor();
      await profile.getByText('Nom et e-mail des commits').waitFor();
      await profile.click();
      assert.equal(await profile.getAttribute('aria-current'), 'page');
    }
  },

  {
    name: 'Tabs: closing rules, middle click, the tab menu and removing without a question',
    ...chrome,
    async run(t) {
      const paths = repos(t, 5);
      await openWindow(t, { repositories: paths, tabs: paths });
      const show = (name) => tab(t, name).getByRole('button', { name, exact: true }).click();
      await show('depot-03');
      await tab(t, 'depot-03').getByRole('button', { name: 'Fermer l’onglet depot-03' }).click();
      await waitFor(async () => (await shownRepository(t)) === `repository:${paths[3]}`, 'right neighbour');
      await show('depot-05');
      await tab(t, 'depot-05').getByRole('button', { name: 'Fermer l’onglet depot-05' }).click();
      await waitFor(async () => (await shownRepository(t)) === `repository:${paths[3]}`, 'previous');

      // A middle click closes a background tab without showing it.
      await tab(t, 'depot-01').click({ button: 'middle' });
      await tab(t, 'depot-01').waitFor({ state: 'detached' });
      assert.equal(await shownRepository(t), `repository:${paths[3]}`);

      const place = await tab(t, 'depot-02').boundingBox();
      await tab(t, 'depot-02').click({ button: 'right', position: { x: 20, y: 10 } });
      const menu = t.page.getByRole('menu', { name: 'Actions pour depot-02' });
      await menu.waitFor();
      assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Personnaliser…', 'Fermer l’onglet', 'Retirer de la liste']);
      const box = await menu.boundingBox();
      assert.deepEqual([Math.round(box.x), Math.round(box.y)], [Math.round(place.x + 20), Math.round(place.y + 10)]);
      await menu.getByRole('menuitem', { name: 'Retirer de la liste' }).click();
      await tab(t, 'depot-02').waitFor({ state: 'detached' });
      assert.deepEqual(t.callsOf('remove_repository').map((call) => call.args), [{ path: paths[1] }]);

      await tab(t, 'depot-04').getByRole('button', { name: 'Fermer l’onglet depot-04' }).click();
      await waitFor(async () => (await shownRepository(t)) === 'home', 'home');
      assert.equal(await t.page.getByRole('button', { name: 'Accueil' }).getAttribute('aria-current'), 'page');
    }
  },

  {
    name: 'Tabs: with 20 tabs in a narrow window the hidden ones are counted, listed and follow the wheel',
    ...chrome,
    context: { viewport: { width: 1000, height: 700 } },
    async run(t) {
      const paths = repos(t, 20, 'projet');
      await openWindow(t, { repositories: paths, tabs: paths });
      const outside = () =>
        t.page.evaluate(() => {
          const strip = document.querySelector('[aria-label="Dépôts ouverts"]').getBoundingClientRect();
          return [...document.querySelectorAll('[aria-label="Dépôts ouverts"] [role="listitem"]')]
            .filter((tab) => {
              const box = tab.getBoundingClientRect();
              return box.left < strip.left - 1 || box.right > strip.right + 1;
            })
            .map((tab) => tab.querySelector('.name').textContent);
        });
      const more = t.page.getByRole('button', { name: /^\d+ autres?$/ });
      await more.waitFor();
      let hidden = await outside();
      assert.ok(hidden.length > 5, `${hidden.length}`);
      assert.equal(await more.innerText(), `${hidden.length} autres`);
      await more.click();
      const menu = t.page.getByRole('menu', { name: 'Onglets cachés' });
      await menu.waitFor();
      assert.deepEqual(await menu.locator('[role^="menuitem"]').allInnerTexts(), hidden);
      await t.page.keyboard.press('Escape');

      const strip = await t.page.getByRole('list', { name: 'Dépôts ouverts' }).boundingBox();
      await t.page.mouse.move(strip.x + 50, strip.y + 20);
      await t.page.mouse.wheel(0, 600);
      await waitFor(async () => (await outside())[0] === 'projet-01', 'scrolled');
      assert.equal(await t.page.evaluate(() => window.scrollY), 0);
      hidden = await outside();
      await waitFor(async () => (await more.innerText()) === `${hidden.length} autres`, 'count follows');
      await more.click();
      await menu.waitFor();
      assert.deepEqual(await menu.locator('[role^="menuitem"]').allInnerTexts(), hidden);
      await menu.locator('[role^="menuitem"]', { hasText: 'projet-20' }).click();
      await waitFor(async () => !(await outside()).includes('projet-20'), 'shown tab scrolled into view');
      await t.screenshot('chrome-tabs-narrow-light');
    }
  },

  {
    name: 'Title bar: only without decorations, its three buttons out of the tab order',
    ...chrome,
    async run(t) {
      await openWindow(t);
      assert.equal(await t.page.getByRole('button', { name: 'Réduire', exact: true }).count(), 0);

      await t.bridge.setWindow({ decorated: false });
      t.calls.length = 0;
      await t.page.reload();
      await t.page.waitForSelector('html[data-harness-ready]');
      const minimize = t.page.getByRole('button', { name: 'Réduire', exact: true });
      await minimize.waitFor();
      for (const name of ['Réduire', 'Agrandir', 'Fermer']) {
        const button = t.page.getByRole('button', { name, exact: true }).first();
        const box = await button.boundingBox();
        assert.deepEqual([box.width, box.height], [46, 32], name);
        assert.equal(await button.getAttribute('tabindex'), '-1');
      }
      await minimize.click();
      await t.page.getByRole('button', { name: 'Agrandir', exact: true }).click();
      await t.page.getByRole('button', { name: 'Restaurer', exact: true }).waitFor();
      await t.page.locator('[data-wrenlock-drag-region]').getByRole('button', { name: 'Fermer', exact: true }).click();
      await waitFor(() => t.callsOf('plugin:window|close').length === 1, 'close');
      assert.equal(t.callsOf('plugin:window|minimize').length, 1);
      assert.equal(t.callsOf('plugin:window|toggle_maximize').length, 1);
      await t.screenshot('chrome-titlebar-light');
    }
  },

  {
    name: 'Palette: both shortcuts, headings once, 50 entries with wrap, Enter closes then runs, Escape returns the focus',
    ...chrome,
    async run(t) {
      const paths = repos(t, 62);
      await openWindow(t, { repositories: paths, tabs: paths.slice(0, 2) });
      const palette = t.page.getByRole('dialog', { name: 'Palette de commandes' });
      const field = palette.getByRole('combobox', { name: 'Rechercher une commande' });
      for (const keys of ['Control+k', 'Control+Shift+P']) {
        await t.page.keyboard.press(keys);
        await palette.waitFor();
        assert.equal(await palette.getAttribute('aria-modal'), 'true');
        assert.ok(await field.evaluate((element) => element === document.activeElement));
        await t.page.keyboard.press(keys);
        await palette.waitFor({ state: 'detached' });
      }

      const commandes = t.page.getByRole('button', { name: 'Commandes' });
      await commandes.focus();
      await t.page.keyboard.press('Control+k');
      const headings = await palette.locator('.heading').allInnerTexts();
      assert.deepEqual(headings, ['Onglets', 'Dépôts']);
      const options = palette.getByRole('option');
      assert.equal(await options.count(), 50);
      for (const disabled of ['Fermer l’onglet', 'Personnaliser le dépôt…']) {
        assert.equal(await palette.getByRole('option', { name: disabled }).count(), 0, disabled);
      }
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await options.nth(49).getAttribute('aria-selected'), 'true');
      await t.page.keyboard.press('Escape');
      await palette.waitFor({ state: 'detached' });
      assert.ok(await commandes.evaluate((element) => element === document.activeElement));

      await t.page.keyboard.press('Control+k');
      await t.page.keyboard.type('zzqqxw');
      await palette.getByText('Aucune commande ne correspond.').waitFor();
      await field.fill('');
      await field.fill('Application');
      await field.fill('');
      assert.deepEqual(await palette.locator('.heading').allInnerTexts(), ['Onglets', 'Dépôts']);
      await field.fill('accueil');
      assert.equal(await palette.locator('.heading').count(), 0);
      await t.page.keyboard.press('Enter');
      await palette.waitFor({ state: 'detached' });

      // Ctrl+W at home: nothing to close, yet the key is taken.
      assert.equal(await pressedPrevented(t, 'w'), true);
      assert.equal(t.callsOf('set_open_tabs').length, 0);
      await t.screenshot('chrome-palette-home-light');
    }
  },

  {
    name: 'Palette: no shortcut runs under a modal dialog',
    ...chrome,
    async run(t) {
      const [a] = repos(t, 1);
      await openWindow(t, { repositories: [a], tabs: [a] });
      await tab(t, 'depot-01').click({ button: 'right' });
      await t.page.getByRole('menuitem', { name: 'Personnaliser…' }).click();
      const dialog = t.page.getByRole('dialog', { name: 'Personnaliser le dépôt' });
      await dialog.waitFor();
      await t.page.keyboard.press('Control+k');
      await t.page.keyboard.press('Control+o');
      await t.page.waitForTimeout(200);
      assert.equal(await t.page.getByRole('dialog', { name: 'Palette de commandes' }).count(), 0);
      assert.equal(t.callsOf('pick_directory').length, 0);
    }
  },

  {
    name: 'Quick open: recent and found repositories, already open, Enter opens the first, Escape empties',
    ...chrome,
    async run(t) {
      const paths = repos(t, 12);
      await openWindow(t, { repositories: paths, tabs: paths.slice(0, 1) });
      const field = t.page.getByRole('combobox', { name: 'Ouvrir un dépôt' });
      await t.page.keyboard.press('Control+p');
      assert.ok(await field.evaluate((element) => element === document.activeElement));
      assert.equal(await field.getAttribute('aria-expanded'), 'true');
      const results = t.page.locator('#quick-open-results');
      await results.getByText('Dépôts récents').waitFor();
      const rows = results.locator('.row:not(.action)');
      assert.equal(await rows.count(), 8);
      assert.match(await rows.first().innerText(), / · déjà ouvert/);
      assert.deepEqual(await results.locator('.row.action').allInnerTexts(), ['Ouvrir un dossier…\nCtrl O', 'Cloner une adresse…']);
      await t.screenshot('chrome-quickopen-light');

      await field.pressSequentially('depot-1');
      await results.getByText('Dépôts trouvés').waitFor();
      assert.equal(await rows.count(), 3);
      await t.page.keyboard.press('Enter');
      await tab(t, 'depot-10').waitFor();
      assert.equal(await field.inputValue(), '');
      assert.equal(await results.count(), 0);

      await field.click();
      await field.pressSequentially('rien-de-tel');
      await results.getByText('Aucun dépôt ne correspond.').waitFor();
      await t.page.keyboard.press('Escape');
      assert.equal(await results.count(), 0);
      assert.equal(await field.inputValue(), '');
      assert.equal(await tab(t, 'depot-02').count(), 0);

      // Tab away from the field: the results go with the focus, the typed text too.
      await field.click();
      await field.pressSequentially('depot');
      await results.getByText('Dépôts trouvés').waitFor();
      await t.page.keyboard.press('Tab');
      assert.ok(await field.evaluate((element) => element !== document.activeElement));
      assert.equal(await results.count(), 0);
      assert.equal(await field.getAttribute('aria-expanded'), 'false');
      assert.equal(await field.inputValue(), '');
    }
  },

  {
    name: 'Quick open: an empty workspace says so, and Down highlights the first action',
    ...chrome,
    async run(t) {
      await openWindow(t);
      const field = t.page.getByRole('combobox', { name: 'Ouvrir un dépôt' });
      await field.click();
      const results = t.page.locator('#quick-open-results');
      await results.getByText('Aucun dépôt pour l’instant.').waitFor();
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await results.getByRole('option', { name: 'Ouvrir un dossier…' }).getAttribute('aria-selected'), 'true');
    }
  },

  {
    name: 'Customise: name checks, saving only a real change, 18 then 19 radios with roving focus, failures in the dialog',
    ...chrome,
    async run(t) {
      const [a] = repos(t, 1);
      await openWindow(t, { repositories: [a], tabs: [a] });
      await tab(t, 'depot-01').click({ button: 'right' });
      await t.page.getByRole('menuitem', { name: 'Personnaliser…' }).click();
      const dialog = t.page.getByRole('dialog', { name: 'Personnaliser le dépôt' });
      await dialog.waitFor();
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');
      const name = dialog.getByRole('textbox', { name: 'Nom affiché' });
      assert.ok(await name.evaluate((element) => element === document.activeElement));
      const save = dialog.getByRole('button', { name: 'Enregistrer' });
      assert.ok(await save.isDisabled());
      await name.fill('x'.repeat(81));
      await dialog.getByText('80 caractères au plus.').waitFor();
      assert.ok(await save.isDisabled());
      await name.fill('x'.repeat(80));
      assert.ok(await save.isEnabled());
      await name.fill('un\tdeux');
      await dialog.getByText('Le nom tient sur une seule ligne.').waitFor();
      await name.fill('   ');
      assert.ok(await save.isDisabled());

      const radios = dialog.getByRole('radio');
      assert.equal(await radios.count(), 18);
      await radios.first().focus();
      await t.page.keyboard.press('ArrowDown');
      const documentation = dialog.getByRole('radio', { name: 'Documentation' });
      assert.equal(await documentation.getAttribute('aria-checked'), 'true');
      assert.ok(await documentation.evaluate((element) => element === document.activeElement));
      await t.page.keyboard.press('End');
      await t.page.keyboard.press('ArrowRight');
      assert.equal(await radios.last().getAttribute('aria-checked'), 'true');
      assert.ok(await radios.last().evaluate((element) => element === document.activeElement));
      assert.deepEqual(
        await radios.evaluateAll((all) => all.filter((radio) => radio.tabIndex === 0).length),
        1
      );

      const text = join(t.fixtures.root, 'texte.png');
      writeFileSync(text, 'pas une image');
      const image = join(t.fixtures.root, 'logo.png');
      writeFileSync(image, png);
      await t.bridge.scriptDialogs([
        { kind: 'pick_icon_image', answer: text },
        { kind: 'pick_icon_image', answer: join(t.fixtures.root, 'absente.png') },
        { kind: 'pick_icon_image', answer: image }
      ]);
      const importButton = dialog.getByRole('button', { name: 'Importer une image…' });
      await importButton.click();
      await dialog
        .getByRole('alert')
        .getByText('Ce fichier n’est pas une image acceptée : choisissez un PNG, un JPEG, un SVG, un WebP, un GIF, un BMP ou un ICO.')
        .waitFor();
      // A file gone meanwhile: the back end answers a storage failure with its own text.
      await importButton.click();
      await dialog.getByRole('alert').getByText(/^Impossible d’enregistrer vos réglages : /).waitFor();
      await importButton.click();
      await dialog.getByRole('radio', { name: 'Image importée' }).waitFor();
      assert.equal(await radios.count(), 19);
      assert.equal(await dialog.getByRole('radio', { name: 'Image importée' }).getAttribute('aria-checked'), 'true');
      assert.deepEqual(
        (await t.bridge.dialogs()).filter((asked) => asked.kind === 'pick_icon_image').map((asked) => asked.title),
        ['Choisir une image', 'Choisir une image', 'Choisir une image']
      );
      await t.screenshot('chrome-customise-light');

      // Tab goes round inside the dialog.
      await save.focus();
      await name.fill('  Appli  ');
      await save.focus();
      await t.page.keyboard.press('Tab');
      assert.ok(await name.evaluate((element) => element === document.activeElement));
      await t.page.keyboard.press('Shift+Tab');
      assert.ok(await save.evaluate((element) => element === document.activeElement));

      await save.click();
      await dialog.waitFor({ state: 'detached' });
      const sent = t.callsOf('customize_repository')[0].args;
      assert.equal(sent.displayName, '  Appli  ');
      assert.equal(sent.icon.kind, 'image');
      await tab(t, 'Appli').waitFor();

      await tab(t, 'Appli').click({ button: 'right' });
      await t.page.getByRole('menuitem', { name: 'Personnaliser…' }).click();
      await dialog.waitFor();
      await t.page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      // The palette entry customises the repository shown.
      await tab(t, 'Appli').getByRole('button', { name: 'Appli', exact: true }).click();
      await t.page.keyboard.press('Control+k');
      await t.page.keyboard.type('Personnaliser');
      await t.page.keyboard.press('Enter');
      await dialog.waitFor();
      await t.page.mouse.click(5, 400);
      await dialog.waitFor({ state: 'detached' });
    }
  },

  {
    name: 'Bell: seeded notices, unread count, relative times, mark all read, opening in the browser or in a tab',
    ...chrome,
    async run(t) {
      const [app] = repos(t, 1);
      const now = new Date('2026-03-02T00:10:00+01:00').getTime();
      const notice = (id, at, over = {}) => ({
        id,
        kind: 'pipeline',
        state: 'successful',
        title: `Pipeline ${id}`,
        detail: 'ailleurs · main',
        path: '/nulle/part',
        target: id,
        url: `https://forge.example.org/pipelines/${id}`,
        at,
        read: true,
        ...over
      });
      const seeded = [
        notice('recent', now - 30_000, { read: false, path: app, detail: 'depot-01 · main\n2 min' }),
        notice('hier', new Date('2026-03-01T22:00:00+01:00').getTime(), { read: false }),
        notice('minutes', new Date('2026-03-01T23:50:00+01:00').getTime(), { read: false }),
        { id: 'cassee', kind: 'pipeline' },
        notice('encours', now, { state: 'inProgress' }),
        ...Array.from({ length: 40 }, (_, i) => notice(`ancien-${i}`, now - 86_400_000 * 10))
      ];
      await t.context.addInitScript((value) => localStorage.setItem('wrenlock.notifications', value), JSON.stringify(seeded));
      await t.page.clock.setFixedTime(now);
      await openWindow(t, { repositories: [app] });

      const bell = t.page.getByRole('button', { name: 'Notifications, 3 non lues' });
      await bell.waitFor();
      assert.equal(await bell.getAttribute('title'), 'Notifications, 3 non lues');
      assert.match(await bell.innerText(), /3/);
      await bell.click();
      const panel = t.page.getByRole('dialog', { name: 'Notifications récentes' });
      await panel.waitFor();
      const rows = panel.getByRole('listitem');
      assert.equal(await rows.count(), 30);
      assert.match(await rows.nth(0).innerText(), /À l’instant/);
      assert.match(await rows.nth(0).innerText(), /depot-01 · main · 2 min/);
      assert.match(await rows.nth(1).innerText(), /Hier/);
      assert.match(await rows.nth(2).innerText(), /Il y a 20 min/);
      assert.equal(await rows.nth(0).getByRole('button').getAttribute('title'), 'Ouvrir dans depot-01');
      await t.screenshot('chrome-bell-light');

      await rows.nth(1).getByRole('button').click();
      await panel.waitFor({ state: 'detached' });
      await waitFor(() => t.callsOf('plugin:opener|open_url').length === 1, 'opener');
      assert.deepEqual(t.callsOf('plugin:opener|open_url')[0].args, { url: 'https://forge.example.org/pipelines/hier' });
      assert.equal(await shownRepository(t), 'home');

      await t.page.getByRole('button', { name: 'Notifications, 2 non lues' }).click();
      await panel.getByRole('button', { name: 'Tout marquer comme lu' }).click();
      await t.page.getByRole('button', { name: 'Notifications', exact: true }).waitFor();
      assert.equal(await panel.getByRole('button', { name: 'Tout marquer comme lu' }).count(), 0);
      await rows.nth(0).getByRole('button').click();
      await waitFor(async () => (await shownRepository(t)) === `repository:${app}`, 'tab of the notice');
      await tab(t, 'depot-01').waitFor();
      assert.equal(t.callsOf('plugin:opener|open_url').length, 1);
    }
  },

  {
    name: 'Update notice: found 4 s after start-up, notes as text, postponed until asked again, download and restart',
    ...chrome,
    async run(t) {
      let release;
      const installing = new Promise((done) => (release = done));
      t.answer('updates_supported', true);
      t.answer('plugin:updater|check', { version: '1.1.0', body: '<b>Corrections</b>\nDeuxième ligne' });
      t.answer('plugin:updater|download_and_install', async ({ event }) => {
        const emit = (payload) => t.page.evaluate(([name, value]) => window.__WRENLOCK_IPC__.emit(name, value), [event, payload]);
        await emit({ kind: 'started', contentLength: 200 });
        await emit({ kind: 'progress', chunkLength: 50 });
        await installing;
        return null;
      });
      t.answer('plugin:process|restart', null);
      await openWindow(t);
      const card = t.page.getByRole('status').filter({ hasText: 'Wrenlock 1.1.0 est disponible' });
      await t.page.waitForTimeout(3000);
      assert.equal(t.callsOf('plugin:updater|check').length, 0);
      await card.waitFor();
      assert.equal(await card.locator('.notes').innerText(), '<b>Corrections</b>\nDeuxième ligne');
      await card.getByText('Wrenlock redémarrera à la fin. Un message de commit en cours de rédaction ne sera pas gardé.').waitFor();
      await t.screenshot('chrome-update-light');
      await card.getByRole('button', { name: 'Plus tard' }).click();
      await card.waitFor({ state: 'detached' });

      await t.page.keyboard.press('Control+k');
      await t.page.keyboard.type('Rechercher les mises');
      await t.page.keyboard.press('Enter');
      await card.waitFor();
      assert.equal(t.callsOf('plugin:updater|check').length, 2);
      await card.getByRole('button', { name: 'Installer et redémarrer' }).click();
      await card.getByText('Téléchargement : 25 %').waitFor();
      release();
      await card.getByText('Redémarrage…').waitFor();
      await waitFor(() => t.callsOf('plugin:process|restart').length === 1, 'restart');
    }
  }
];
