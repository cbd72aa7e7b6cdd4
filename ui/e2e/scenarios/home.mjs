// The home screen in the whole window over the real back end: the cards, the missing-Git alert,
// the repository list with its states, search and row menu, and the ways to add a repository.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chownSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, watchSpan } from '../lib/wait.mjs';

const home = { bridge: true, harness: true };

async function openWindow(t, { repositories = [], tabs = [], theme } = {}) {
  for (const path of repositories) {
    const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
    assert.ok('ok' in answer, JSON.stringify(answer));
  }
  if (tabs.length) await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs } });
  if (theme) await t.bridge.invoke({ cmd: 'set_theme', args: { theme } });
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
}

const cards = (t) => t.page.locator('section[aria-labelledby="home-add"] button');
const card = (t, title) => cards(t).filter({ has: t.page.locator('.title', { hasText: title }) });
const rows = (t) => t.page.getByRole('list', { name: /^Mes dépôts/ }).getByRole('listitem');
const row = (t, name) => rows(t).filter({ has: t.page.getByRole('button', { name: `Actions pour ${name}`, exact: true }) });
// The list as assistive technologies read it: the rows in the document, each with its position
// among all the matches. Found and read in one step in the page: rows found first and read after
// a change could mix a row the change removed with the others' new places.
const listed = async (t) => {
  const items = await t.page.getByRole('list', { name: /^Mes dépôts/, includeHidden: true }).evaluate((list) =>
    [...(list.hidden ? [] : list.children)].filter((element) => element.localName === 'li' && element.getAttribute('aria-hidden') !== 'true').map((element) => ({
      position: Number(element.getAttribute('aria-posinset')),
      size: Number(element.getAttribute('aria-setsize')),
      name: element.querySelector('[aria-label^="Actions pour "]').getAttribute('aria-label').slice('Actions pour '.length)
    }))
  );
  const sizes = new Set(items.map((item) => item.size));
  assert.ok(sizes.size <= 1, `one set size: ${[...sizes]}`);
  return { size: items[0]?.size ?? 0, positions: items.map((item) => item.position), items };
};
// Every row in the document stands at its place in `names`, in order, the first and last among them.
async function expectListed(t, names) {
  const { size, positions, items } = await listed(t);
  assert.equal(size, names.length);
  assert.deepEqual(positions, [...positions].sort((a, b) => a - b));
  assert.equal(positions[0], 1);
  assert.equal(positions.at(-1), names.length);
  for (const item of items) assert.equal(item.name, names[item.position - 1], `position ${item.position}`);
}
// The part of the view the list covers is filled with its rows, one after the other, no gap, once
// the rows that rise in have risen.
async function expectViewDrawn(t) {
  await waitFor(() => t.page.evaluate(() => document.getAnimations().length === 0), 'the motion done');
  const gaps = await t.page.evaluate(() => {
    const view = document.querySelector('.home').getBoundingClientRect();
    const list = document.querySelector('.home ul').getBoundingClientRect();
    const top = Math.max(view.top, list.top);
    const bottom = Math.min(view.bottom, list.bottom);
    const boxes = [...document.querySelectorAll('.repository-row')].map((row) => row.getBoundingClientRect()).filter((box) => box.bottom > top && box.top < bottom);
    const found = [];
    let reached = top;
    for (const box of boxes) {
      if (box.top > reached + 2.5) found.push([reached, box.top]);
      reached = Math.max(reached, box.bottom);
    }
    if (reached < bottom) found.push([reached, bottom]);
    return found;
  });
  assert.deepEqual(gaps, []);
}
const shownView = (t) => t.page.evaluate(() => document.querySelector('[data-view]')?.getAttribute('data-view') ?? null);
const cloneSource = (t) => t.page.evaluate(() => document.querySelector('[data-clone-source]')?.getAttribute('data-clone-source') ?? null);
const listTitle = async (t) => (await t.page.locator('#home-list').innerText()).replace(/\s+/g, ' ');

export default [
  {
    name: 'Home: start-up lands here with the tabs restored, an empty workspace shows the four cards and the empty text',
    ...home,
    async run(t) {
      await openWindow(t);
      assert.equal(await shownView(t), 'home');
      await t.page.getByText('Retrouvez vos dépôts ou ajoutez-en un nouveau.').waitFor();
      const seen = [];
      for (let i = 0; i < 4; i++) {
        const one = cards(t).nth(i);
        seen.push([await one.locator('.title').innerText(), await one.locator('.description').innerText(), await one.isDisabled()]);
      }
      assert.deepEqual(seen, [
        ['Ouvrir un dépôt', 'Un dossier de la machine', false],
        ['Cloner un dépôt', 'Adresse HTTPS ou SSH', false],
        ['Créer un dépôt', 'Dans un nouveau dossier', false],
        ['Depuis un hébergeur', 'Bitbucket, GitLab, GitHub ou Azure Repos', false]
      ]);
      await t.page.getByText('Aucun dépôt pour le moment').waitFor();
      await t.page.getByText('Ouvrez, clonez ou créez un dépôt pour commencer.').waitFor();
      assert.equal(await t.page.getByRole('list', { name: /^Mes dépôts/ }).count(), 0);
      await t.screenshot('home-empty-light');

      // The clone cards and quick open's clone entry hand their source to the clone dialog.
      assert.equal(await cloneSource(t), null);
      await card(t, 'Cloner un dépôt').click();
      assert.equal(await cloneSource(t), 'address');
      await t.page.getByRole('dialog', { name: 'Cloner un dépôt' }).waitFor();
      await t.page.keyboard.press('Escape');
      assert.equal(await cloneSource(t), null);
      await card(t, 'Depuis un hébergeur').click();
      assert.equal(await cloneSource(t), 'bitbucket');
      const forgeTab = t.page.getByRole('dialog', { name: 'Choisir un dépôt Bitbucket' });
      await forgeTab.getByRole('button', { name: 'Connecter Bitbucket' }).waitFor();
      await t.page.keyboard.press('Escape');
      await forgeTab.waitFor({ state: 'detached' });

      // Cancelling the folder dialog sends nothing more and shows nothing.
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: null }]);
      t.calls.length = 0;
      await card(t, 'Ouvrir un dépôt').click();
      await waitFor(() => t.callsOf('pick_directory').length === 1, 'picker');
      await t.page.waitForTimeout(200);
      assert.deepEqual(t.calls.map((call) => call.cmd), ['pick_directory']);
      assert.deepEqual(t.calls[0].args, { title: 'Ouvrir un dépôt' });
      assert.equal(await t.page.getByRole('alert').count(), 0);
      assert.equal(await shownView(t), 'home');

      await t.bridge.invoke({ cmd: 'set_theme', args: { theme: 'dark' } });
      await t.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await t.page.waitForTimeout(400);
      await t.screenshot('home-empty-dark');
    }
  },

  {
    name: 'Home: stored tabs are restored without being shown and without saving them again',
    ...home,
    async run(t) {
      const a = t.fixtures.repository('alpha');
      const b = t.fixtures.repository('beta');
      await openWindow(t, { repositories: [a, b], tabs: [b, a] });
      assert.equal(await shownView(t), 'home');
      const strip = t.page.getByRole('list', { name: 'Dépôts ouverts' });
      assert.deepEqual(await strip.getByRole('listitem').allInnerTexts().then((texts) => texts.map((text) => text.trim())), ['beta', 'alpha']);
      await t.page.waitForTimeout(300);
      assert.equal(t.callsOf('set_open_tabs').length, 0);
      assert.equal(t.callsOf('watch_repository').length, 0);

      // Opening a repository that already has its tab saves nothing either.
      await row(t, 'alpha').getByRole('button').first().click();
      await waitFor(async () => (await shownView(t)) === `repository:${a}`, 'alpha shown');
      await waitFor(() => t.callsOf('watch_repository').length === 1, 'watching alpha');
      assert.deepEqual(t.callsOf('watch_repository')[0].args, { path: a });
      assert.equal(t.callsOf('set_open_tabs').length, 0);
    }
  },

  {
    name: 'Home: rows in workspace order with branch, state and last commit, or the missing and unsafe lines',
    ...home,
    async run(t) {
      const { git, root } = t.fixtures;
      const upstream = t.fixtures.repository('amont', { 'a.txt': 'a\n', 'b.txt': 'b\n', 'c.txt': 'c\n' });
      const alpha = join(root, 'alpha');
      git(root, 'clone', '-q', upstream, alpha);
      for (const n of [1, 2]) git(alpha, 'commit', '-q', '--allow-empty', '-m', `Travail ${n}`);
      git(upstream, 'commit', '-q', '--allow-empty', '-m', 'Ailleurs');
      git(alpha, 'fetch', '-q');
      for (const file of ['a.txt', 'b.txt', 'c.txt']) writeFileSync(join(alpha, file), 'changé\n');
      const detached = t.fixtures.repository('beta-detache');
      git(detached, 'checkout', '-q', '--detach');
      const empty = join(root, 'gamma-vide');
      mkdirSync(empty);
      git(empty, 'init', '-q');
      const missing = t.fixtures.repository('delta-disparu');
      const foreign = t.fixtures.repository('epsilon-autre');
      const clean = t.fixtures.repository('zeta-propre');
      const asRoot = process.getuid?.() === 0;
      const listed = [alpha, detached, empty, missing, ...(asRoot ? [foreign] : []), clean];
      for (const path of listed) {
        const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
        assert.ok('ok' in answer, JSON.stringify(answer));
      }
      rmSync(missing, { recursive: true, force: true });
      if (asRoot) for (const path of [foreign, join(foreign, '.git')]) chownSync(path, 4321, 4321);
      await openWindow(t);

      const names = listed.map((path) => path.split('/').pop());
      await waitFor(async () => (await rows(t).count()) === listed.length, 'all rows');
      await t.page.waitForTimeout(500);
      assert.equal(await listTitle(t), `Mes dépôts ${listed.length}`);
      const texts = [];
      for (const name of names) texts.push((await row(t, name).innerText()).replace(/\s+/g, ' ').trim());
      const expected = [
        ['alpha', '~', 'main', '↑2 · ↓1 · 3 modifiés', 'Travail 2'],
        ['beta-detache', 'HEAD détaché', 'À jour', 'Premier commit'],
        ['gamma-vide', 'main', 'À jour', 'Aucun commit'],
        ['delta-disparu', 'Dossier introuvable : il a peut-être été déplacé ou supprimé.'],
        ...(asRoot ? [['epsilon-autre', 'Git refuse d’ouvrir ce dépôt, car il appartient à un autre utilisateur.']] : []),
        ['zeta-propre', 'main', 'À jour', 'Premier commit']
      ];
      expected.forEach((parts, index) => {
        for (const part of parts.filter((part) => part !== '~')) assert.ok(texts[index].includes(part), `${texts[index]} lacks ${part}`);
      });
      // The path under the home folder would read "~"; these live elsewhere, written in full.
      assert.equal(await row(t, 'alpha').getByTitle(alpha, { exact: true }).innerText(), alpha);
      assert.equal(await row(t, 'beta-detache').getByTitle('HEAD détaché').count(), 1);
      assert.equal(await row(t, 'alpha').getByTitle('main', { exact: true }).count(), 1);
      // The last commit's date, relative to now: the fixtures' fixed date.
      assert.match(texts.at(-1), /1 mars/);
      await t.screenshot('home-list-light');

      // Search by name or path, case ignored; no match keeps the total.
      const search = t.page.getByRole('searchbox', { name: 'Rechercher un dépôt' });
      assert.equal(await search.getAttribute('placeholder'), 'Rechercher un dépôt');
      await search.fill('ALPHA');
      await waitFor(async () => (await rows(t).count()) === 1, 'one row');
      await search.fill(root.toUpperCase());
      await waitFor(async () => (await rows(t).count()) === listed.length, 'all by path');
      await search.fill('introuvable-zz');
      await t.page.getByText('Aucun dépôt ne correspond à cette recherche.').waitFor();
      assert.equal(await listTitle(t), `Mes dépôts ${listed.length}`);
      await search.fill('');
      await waitFor(async () => (await rows(t).count()) === listed.length, 'all back');

      await t.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      // Rows rise in again and colours settle before the picture.
      await t.page.waitForTimeout(700);
      await t.screenshot('home-list-dark');
      await t.page.evaluate(() => document.documentElement.removeAttribute('data-theme'));

      // The row menu, from its button and from a right click; the missing row leaves the list.
      const more = t.page.getByRole('button', { name: 'Actions pour alpha', exact: true });
      assert.equal(await more.getAttribute('title'), 'Personnaliser ou retirer de la liste');
      assert.equal(await more.getAttribute('aria-expanded'), 'false');
      await more.click();
      const menu = t.page.getByRole('menu', { name: 'Actions pour alpha' });
      await menu.waitFor();
      assert.equal(await more.getAttribute('aria-expanded'), 'true');
      const moreBox = await more.boundingBox();
      const menuBox = await menu.boundingBox();
      assert.ok(Math.abs(menuBox.x - (moreBox.x + moreBox.width - 220)) <= 1, `menu at ${menuBox.x}`);
      assert.ok(Math.abs(menuBox.y - (moreBox.y + moreBox.height + 4)) <= 1, `menu top ${menuBox.y}`);
      assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Personnaliser…', 'Retirer de la liste']);
      await t.screenshot('home-row-menu-light');
      await menu.getByRole('menuitem', { name: 'Personnaliser…' }).click();
      const dialog = t.page.getByRole('dialog', { name: 'Personnaliser le dépôt' });
      await dialog.waitFor();
      await t.page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await more.getAttribute('aria-expanded'), 'false');

      // Keyboard only: from the search field Tab reaches the first row, then its menu button,
      // which shows itself once focused; Enter opens the menu, Escape gives the focus back.
      await search.focus();
      const focused = () =>
        t.page.evaluate(() => [document.activeElement?.getAttribute('aria-label'), document.activeElement?.closest('li')?.innerText.split('\n')[0]]);
      await t.page.keyboard.press('Tab');
      assert.deepEqual(await focused(), [null, 'alpha']);
      await t.page.keyboard.press('Tab');
      assert.deepEqual(await focused(), ['Actions pour alpha', 'alpha']);
      await waitFor(async () => (await more.evaluate((element) => getComputedStyle(element).opacity)) === '1', 'menu button shown');
      await t.page.keyboard.press('Enter');
      await menu.waitFor();
      assert.equal(await menu.getByRole('menuitem').first().evaluate((element) => element === document.activeElement), true);
      await t.page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      assert.deepEqual(await focused(), ['Actions pour alpha', 'alpha']);
      // Opened again while it still fades out, the menu takes the focus and closes as before.
      await t.page.keyboard.press('Enter');
      await menu.waitFor();
      await t.page.keyboard.press('Escape');
      await t.page.keyboard.press('Enter');
      await waitFor(async () => (await more.getAttribute('aria-expanded')) === 'true', 'the menu open again');
      await waitFor(
        () => menu.getByRole('menuitem').first().evaluate((element) => element === document.activeElement),
        'the focus in the menu again'
      );
      await t.page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached', timeout: 5000 });
      assert.deepEqual(await focused(), ['Actions pour alpha', 'alpha']);

      await row(t, 'delta-disparu').click({ button: 'right', position: { x: 40, y: 10 } });
      const missingMenu = t.page.getByRole('menu', { name: 'Actions pour delta-disparu' });
      await missingMenu.getByRole('menuitem', { name: 'Retirer de la liste' }).click();
      await waitFor(async () => (await row(t, 'delta-disparu').count()) === 0, 'row gone');
      assert.deepEqual(t.callsOf('remove_repository').map((call) => call.args), [{ path: missing }]);
      assert.equal(await listTitle(t), `Mes dépôts ${listed.length - 1}`);
      assert.equal(t.callsOf('set_open_tabs').length, 0);
    }
  },

  {
    name: 'Home: a search longer than the view is walked by keyboard, matching rows only, each scrolled into view, the order kept',
    ...home,
    async run(t) {
      // Interleaved, so that a match stands between rows the search hides.
      const model = t.fixtures.repository('modele');
      const names = Array.from({ length: 30 }, (_, i) => [`alpha-${String(i).padStart(2, '0')}`, `beta-${String(i).padStart(2, '0')}`]).flat();
      const paths = names.map((name) => join(t.fixtures.root, name));
      for (const path of paths) execFileSync('cp', ['-a', model, path]);
      await openWindow(t, { repositories: paths });
      await waitFor(async () => (await listed(t)).size === names.length, 'all rows');
      await expectListed(t, names);
      // Only the rows in or near the view are in the document.
      assert.ok((await rows(t).count()) < names.length, 'a window of the rows');
      await expectViewDrawn(t);
      const shownNames = async () => (await rows(t).getByRole('button', { name: /^Actions pour / }).evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-label'))));

      const search = t.page.getByRole('searchbox', { name: 'Rechercher un dépôt' });
      await search.focus();
      await t.page.keyboard.type('beta');
      let betas = names.filter((name) => name.startsWith('beta'));
      await waitFor(async () => (await listed(t)).size === betas.length, 'beta rows');
      await expectListed(t, betas);
      await expectViewDrawn(t);

      // Tab goes from row to row through the matches only; the focused row is brought into view.
      const focusedRow = () =>
        t.page.evaluate(() => {
          const row = document.activeElement?.closest('li');
          const view = document.querySelector('.home').getBoundingClientRect();
          const box = row?.getBoundingClientRect();
          return { name: row?.innerText.split('\n')[0], label: document.activeElement?.getAttribute('aria-label'), inView: !!box && box.top >= view.top && box.bottom <= view.bottom };
        });
      // To the list's end: rows far below the first screen are reached and shown the same way.
      for (let i = 0; i < betas.length; i++) {
        await t.page.keyboard.press('Tab');
        const open = await focusedRow();
        assert.deepEqual(open, { name: betas[i], label: null, inView: true }, `row ${i}`);
        await t.page.keyboard.press('Tab');
        assert.equal((await focusedRow()).label, `Actions pour ${betas[i]}`);
      }
      // The walk went past the rows first put in the document.
      assert.ok((await rows(t).count()) < betas.length, 'a window of the matches');
      await expectViewDrawn(t);
      await t.screenshot('home-search-keyboard-light');
      await t.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await t.page.waitForTimeout(400);
      await t.screenshot('home-search-keyboard-dark');
      await t.page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
      assert.ok(await t.page.evaluate(() => document.querySelector('.home').scrollTop > 0), 'the list scrolled');
      // A repository that arrives during the search is listed only once it matches; one that
      // leaves above the focused row moves it up, and the focus stays on it.
      const late = join(t.fixtures.root, 'alpha-30');
      execFileSync('cp', ['-a', model, late]);
      assert.ok('ok' in (await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path: late } })));
      assert.ok('ok' in (await t.bridge.invoke({ cmd: 'remove_repository', args: { path: paths[names.indexOf('beta-00')] } })));
      const refreshes = t.callsOf('get_workspace').length;
      await t.page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
      await waitFor(async () => t.callsOf('get_workspace').length > refreshes && (await listed(t)).size === betas.length - 1, 'the late row');
      assert.equal(await listTitle(t), `Mes dépôts ${names.length}`);
      betas = betas.slice(1);
      await expectListed(t, betas);
      assert.deepEqual(await focusedRow(), { name: betas.at(-1), label: `Actions pour ${betas.at(-1)}`, inView: true });
      await t.page.keyboard.press('Shift+Tab');
      assert.deepEqual(await focusedRow(), { name: betas.at(-1), label: null, inView: true });
      await t.page.keyboard.press('Enter');
      await waitFor(async () => (await shownView(t)) === `repository:${paths[names.indexOf(betas.at(-1))]}`, 'the focused row opened');

      // Back home the search starts again empty: every row, in workspace order.
      await t.page.getByRole('button', { name: 'Accueil' }).click();
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      const all = [...names.filter((name) => name !== 'beta-00'), 'alpha-30'];
      await waitFor(async () => (await listed(t)).size === all.length, 'all rows again');
      await expectListed(t, all);
      // Rows still closing are out of reach at once: neither listed nor focusable.
      await search.fill('beta-1');
      assert.equal(await rows(t).count(), 10);
      await search.fill('alpha-3');
      assert.deepEqual(await shownNames(), ['Actions pour alpha-30']);
      await search.fill('');
      await waitFor(async () => (await listed(t)).size === all.length, 'all rows back');
      await expectListed(t, all);
      // Rows brought back stand in their places, no motion's leftovers on them.
      await t.page.waitForTimeout(500);
      const styles = await t.page.locator('.repository-row').evaluateAll((items) => items.map((item) => item.getAttribute('style') ?? ''));
      for (const style of styles) assert.match(style, /^top: \d+(\.\d+)?px;$/);

      // Scrolled to the end by the wheel, then a search that empties the list and one that fills it
      // again: the view is drawn wherever it stands, Enter on the last row opens it.
      await t.page.mouse.move(640, 600);
      for (let i = 0; i < 12; i++) await t.page.mouse.wheel(0, 400);
      await waitFor(async () => (await listed(t)).positions.includes(all.length), 'the end');
      await expectViewDrawn(t);
      await search.fill('zz-rien');
      await t.page.getByText('Aucun dépôt ne correspond à cette recherche.').waitFor();
      assert.equal(await rows(t).count(), 0);
      await search.fill('a');
      await waitFor(async () => (await listed(t)).size === all.length, 'refilled');
      await expectListed(t, all);
      await expectViewDrawn(t);
      for (let i = 0; i < 12; i++) await t.page.mouse.wheel(0, 400);
      await waitFor(async () => (await listed(t)).positions.includes(all.length - 1), 'the end again');
      await t.page.getByRole('button', { name: 'Actions pour beta-29', exact: true }).focus();
      await t.page.keyboard.press('Tab');
      assert.deepEqual(await focusedRow(), { name: 'alpha-30', label: null, inView: true });
      await t.page.keyboard.press('Enter');
      await waitFor(async () => (await shownView(t)) === `repository:${late}`, 'the last row opened');
    }
  },

  {
    name: 'Home: without git the alert shows, every card is disabled, and Réessayer reads git again',
    ...home,
    async run(t) {
      t.answer('git_status', { available: false, version: null });
      await openWindow(t);
      const alert = t.page.getByRole('alert').filter({ hasText: 'Git est introuvable sur cette machine' });
      await alert.getByText('Wrenlock en a besoin pour fonctionner. Installez-le depuis git-scm.com, puis réessayez.').waitFor();
      for (let i = 0; i < 4; i++) assert.equal(await cards(t).nth(i).isDisabled(), true);
      await t.screenshot('home-no-git-light');

      t.overrides.delete('git_status');
      const before = t.callsOf('git_status').length;
      await alert.getByRole('button', { name: 'Réessayer' }).click();
      await alert.waitFor({ state: 'detached' });
      assert.equal(t.callsOf('git_status').length, before + 1);
      for (let i = 0; i < 4; i++) assert.equal(await cards(t).nth(i).isDisabled(), false);
    }
  },

  {
    name: 'Home: a sub-folder opens its repository, saves the root’s tab and watches it; a non-empty folder is created once accepted',
    ...home,
    async run(t) {
      const repository = t.fixtures.repository('projet');
      mkdirSync(join(repository, 'src'));
      writeFileSync(join(repository, 'src', 'main.c'), 'int main;\n');
      t.fixtures.git(repository, 'add', '-A');
      t.fixtures.git(repository, 'commit', '-q', '-m', 'Sources');
      await openWindow(t);
      await t.bridge.scriptDialogs([{ kind: 'pick_directory', answer: join(repository, 'src') }]);
      await t.page.keyboard.press('Control+o');
      await waitFor(async () => (await shownView(t)) === `repository:${repository}`, 'repository shown');
      assert.deepEqual(t.callsOf('add_existing_repository').map((call) => call.args), [{ path: join(repository, 'src') }]);
      assert.deepEqual(t.callsOf('set_open_tabs').map((call) => call.args), [{ tabs: [repository] }]);
      await waitFor(() => t.callsOf('watch_repository').length === 1, 'watching');
      assert.deepEqual(t.callsOf('watch_repository')[0].args, { path: repository });

      await t.page.getByRole('button', { name: 'Accueil' }).click();
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      const full = join(t.fixtures.root, 'nouveau');
      mkdirSync(full);
      writeFileSync(join(full, 'notes.txt'), 'x');
      await t.bridge.scriptDialogs([
        { kind: 'pick_directory', answer: full },
        { kind: 'confirm_non_empty_folder', answer: true }
      ]);
      t.calls.length = 0;
      await card(t, 'Créer un dépôt').click();
      await waitFor(async () => (await shownView(t)) === `repository:${full}`, 'created repository shown');
      assert.deepEqual(
        t.calls.filter((call) => ['pick_directory', 'create_repository', 'confirm_non_empty_folder'].includes(call.cmd)),
        [
          { cmd: 'pick_directory', args: { title: 'Choisir le dossier du nouveau dépôt' } },
          { cmd: 'create_repository', args: { path: full, allowNonEmpty: false } },
          { cmd: 'confirm_non_empty_folder', args: { path: full } },
          { cmd: 'create_repository', args: { path: full, allowNonEmpty: true } }
        ]
      );
      assert.equal(await t.page.getByRole('alert').count(), 0);
    }
  },

  {
    name: 'Home: F5, Ctrl+Shift+L and Ctrl+W are taken and do nothing; Ctrl+digit by the physical key; Ctrl+W closing rules',
    ...home,
    async run(t) {
      const paths = ['un', 'deux', 'trois'].map((name) => t.fixtures.repository(name));
      await openWindow(t, { repositories: paths, tabs: paths });
      t.calls.length = 0;
      const press = (init) =>
        t.page.evaluate((init) => {
          const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
          window.dispatchEvent(event);
          return event.defaultPrevented;
        }, init);
      assert.equal(await press({ key: 'F5', code: 'F5' }), true);
      assert.equal(await press({ key: 'L', code: 'KeyL', ctrlKey: true, shiftKey: true }), true);
      assert.equal(await press({ key: 'w', code: 'KeyW', ctrlKey: true }), true);
      await t.page.waitForTimeout(200);
      assert.equal(await shownView(t), 'home');
      assert.deepEqual([t.callsOf('set_open_tabs').length, t.callsOf('git_status').length], [0, 0]);

      // An AZERTY keyboard types "&" and "\"" on the digit keys: the key's position counts.
      assert.equal(await press({ key: '"', code: 'Digit2', ctrlKey: true }), true);
      await waitFor(async () => (await shownView(t)) === `repository:${paths[1]}`, 'second tab');
      await press({ key: 'w', code: 'KeyW', ctrlKey: true });
      await waitFor(async () => (await shownView(t)) === `repository:${paths[2]}`, 'its right neighbour');
      await press({ key: 'w', code: 'KeyW', ctrlKey: true });
      await waitFor(async () => (await shownView(t)) === `repository:${paths[0]}`, 'the one before');
      await press({ key: 'w', code: 'KeyW', ctrlKey: true });
      await waitFor(async () => (await shownView(t)) === 'home', 'home');
      assert.deepEqual(
        t.callsOf('set_open_tabs').map((call) => call.args.tabs),
        [[paths[0], paths[2]], [paths[0]], []]
      );
      await waitFor(() => t.callsOf('watch_repository').at(-1)?.args.path === null, 'watching nothing');
      assert.deepEqual(
        t.callsOf('watch_repository').map((call) => call.args.path),
        [paths[1], paths[2], paths[0], null]
      );
    }
  },

  {
    name: 'Home: a theme change animates for 320 ms; a failed save puts the old theme back and says so',
    ...home,
    async run(t) {
      await openWindow(t, { theme: 'light' });
      const root = () =>
        t.page.evaluate(() => [document.documentElement.getAttribute('data-theme'), document.documentElement.classList.contains('theme-changing')]);
      assert.deepEqual(await root(), ['light', false]);
      const palette = async (label) => {
        await t.page.keyboard.press('Control+k');
        await t.page.keyboard.type(label);
        await t.page.keyboard.press('Enter');
      };
      // When the class comes and goes, seen from the page itself (a loaded machine delays the runner).
      const changing = await watchSpan(t.page, () => document.documentElement.classList.contains('theme-changing'), 640);
      await palette('Thème sombre');
      await waitFor(async () => (await root())[0] === 'dark', 'dark');
      const { lasted, withinBound } = await changing.ended();
      assert.ok(withinBound && lasted >= 300, `theme-changing for ${lasted} ms, gone before 640: ${withinBound}`);
      assert.deepEqual(await root(), ['dark', false]);

      t.answer('set_theme', () => {
        throw { code: 'storage', message: 'disque plein' };
      });
      await palette('Thème automatique');
      const banner = t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
      await banner.waitFor();
      await waitFor(async () => (await root())[0] === 'dark', 'dark again');
      assert.deepEqual(t.callsOf('set_theme').map((call) => call.args.theme), ['dark', 'system']);
    }
  },
  {
    name: 'Home: a slow start-up keeps the card empty; a failed one still gets ready, the banner and the home screen',
    ...home,
    async run(t) {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      t.answer('get_workspace', async () => {
        await held;
        throw { code: 'storage', message: 'workspace.json illisible' };
      });
      await t.openHarness('App');
      await waitFor(() => t.callsOf('get_workspace').length === 1, 'workspace asked');
      await t.page.waitForTimeout(300);
      assert.equal(await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).count(), 0);
      assert.equal(t.callsOf('startup_ready').length, 0);
      release();
      await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
      const banner = t.page.getByRole('alert').filter({ hasText: 'Une erreur est survenue' });
      await banner.getByText('workspace.json illisible', { exact: false }).waitFor();
      await t.page.getByRole('heading', { name: 'Accueil', level: 1 }).waitFor();
      await t.page.getByText('Aucun dépôt pour le moment').waitFor();
      await t.page.waitForTimeout(300);
      assert.equal(t.callsOf('startup_ready').length, 1);
      await t.screenshot('home-failed-start-light');
    }
  }
];
