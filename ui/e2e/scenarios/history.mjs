// The repository view's read side over the real back end: the history grid and its lanes,
// commit search, commit details, commit diffs and blame, panels and the unavailable page.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { style } from '../lib/probe.mjs';
import { waitFor, watchSpan } from '../lib/wait.mjs';

const view = { bridge: true, harness: true };

/**
 * main: Premier commit, a file of 1.2 MiB, a binary, a feature branch merged back, an octopus of
 * three topics, tags v1 and v2 on the last commit, a commit by another committer, a deleted file.
 */
function richRepository(t, name = 'depot') {
  const path = t.fixtures.repository(name, { 'README.md': '# Dépôt\n', 'notes.txt': 'un\ndeux\ntrois\nquatre\n' });
  const git = (...args) => t.fixtures.git(path, ...args);
  let clock = 0;
  const commit = (message, extra = []) => {
    clock += 60;
    const date = `2026-03-01T10:${String(Math.floor(clock / 60)).padStart(2, '0')}:00+01:00`;
    t.fixtures.git(path, '-c', `user.name=Ana Test`, 'commit', '-q', '-m', message, ...extra, `--date=${date}`);
  };
  const write = (file, content) => {
    mkdirSync(join(path, file, '..'), { recursive: true });
    writeFileSync(join(path, file), content);
    git('add', '-A');
  };
  write('big.txt', Array.from({ length: 40000 }, (_, i) => `ligne numéro ${i} du gros fichier de test`).join('\n') + '\n');
  commit('Ajoute un gros fichier');
  write('logo.bin', Buffer.from([0, 1, 2, 3, 0, 255, 254, 0]));
  commit('Ajoute une image binaire');
  git('checkout', '-q', '-b', 'feature/login');
  write('login.txt', 'connexion\n');
  commit('Écran de connexion');
  git('checkout', '-q', 'main');
  write('notes.txt', 'un\ndeux\n');
  commit('Raccourcit les notes');
  git('merge', '-q', '--no-ff', '-m', 'Fusionne feature/login', 'feature/login');
  for (const topic of ['alpha', 'beta', 'gamma']) {
    git('checkout', '-q', '-b', `topic/${topic}`, 'main');
    write(`${topic}.txt`, `${topic}\n`);
    commit(`Sujet ${topic}`);
  }
  git('checkout', '-q', 'main');
  git('merge', '-q', '--no-ff', '-m', 'Fusion à trois branches', 'topic/alpha', 'topic/beta', 'topic/gamma');
  rmSync(join(path, 'login.txt'));
  git('add', '-A');
  t.fixtures.git(path, '-c', 'user.name=Bea Relue', '-c', 'user.email=bea@example.com', 'commit', '-q', '-m', 'Retire la connexion\n\nLe corps du message.\nSur deux lignes.');
  git('tag', 'v1');
  git('tag', 'v2');
  return path;
}

/** A straight history of `count` commits, each changing its own file. */
function linearRepository(t, count, name = 'lineaire') {
  const path = t.fixtures.repository(name);
  for (let i = 1; i < count; i++) {
    writeFileSync(join(path, `f${i}.txt`), `${i}\n`);
    t.fixtures.git(path, 'add', '-A');
    t.fixtures.git(path, 'commit', '-q', '-m', `Commit ${i}`);
  }
  return path;
}

async function openRepository(t, path) {
  const answer = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in answer, JSON.stringify(answer));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  t.calls.length = 0;
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  const name = path.slice(path.lastIndexOf('/') + 1);
  await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name, exact: true }).click();
  await grid(t).waitFor();
}

/** Commits for the details panel: 2,500 files, a 3-line deletion, another committer. */
function detailsRepository(t) {
  const path = t.fixtures.repository('details', { 'notes.txt': 'a\nb\nc\nd\ne\n' });
  const git = (...args) => t.fixtures.git(path, ...args);
  mkdirSync(join(path, 'many'));
  for (let i = 0; i < 2500; i++) writeFileSync(join(path, 'many', `f${String(i).padStart(4, '0')}.txt`), `${i}\n`);
  git('add', '-A');
  git('commit', '-q', '-m', 'Deux mille cinq cents fichiers');
  writeFileSync(join(path, 'notes.txt'), 'a\nb\n');
  git('add', '-A');
  git('-c', 'user.name=Bea Relue', '-c', 'user.email=bea@example.com', 'commit', '-q', '--author=Ana Test <ana@example.com>', '-m', 'Trois lignes en moins');
  return path;
}

const grid = (t) => t.page.getByRole('grid', { name: 'Historique des commits' });
const row = (t, index) => grid(t).locator(`[role="row"][aria-rowindex="${index + 1}"]`);
const details = (t) => t.page.getByRole('complementary', { name: 'Détails du commit' });

export default [
  {
    name: 'History: rows, chips, link texts, octopus, headings; screenshots light and dark',
    ...view,
    async run(t) {
      const path = richRepository(t);
      await openRepository(t, path);
      await row(t, 0).getByText('Retire la connexion').waitFor();
      assert.equal(await grid(t).getAttribute('aria-rowcount'), '11');
      for (const heading of ['Graphe', 'Message', 'Auteur', 'Date', 'Commit']) await t.page.getByText(heading, { exact: true }).first().waitFor();
      await t.page.getByText('11 commits', { exact: true }).waitFor();
      await details(t).getByText('Le corps du message.', { exact: false }).waitFor();
      await t.screenshot('history-light');
      await t.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await t.page.waitForTimeout(300);
      await t.screenshot('history-dark');
    }
  },

  {
    name: 'History: keyboard moves, one commit read after twelve quick steps, the changes row above row 0',
    ...view,
    async run(t) {
      const path = linearRepository(t, 60);
      await openRepository(t, path);
      await row(t, 0).getByText('Commit 59').waitFor();
      await waitFor(() => t.callsOf('commit_details').length === 1, 'row 0 read');
      const changes = t.page.getByRole('button', { name: 'Aucune modification' });
      await row(t, 0).click();
      await t.page.keyboard.press('ArrowUp');
      await waitFor(async () => (await changes.getAttribute('aria-pressed')) === 'true', 'changes selected');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await changes.getAttribute('aria-pressed'), 'true');
      await t.page.keyboard.press('ArrowDown');
      await waitFor(async () => (await row(t, 0).getAttribute('aria-selected')) === 'true', 'row 0 selected');
      assert.equal(await changes.getAttribute('aria-pressed'), 'false');

      t.calls.length = 0;
      // Twelve steps inside one task, faster than the 70 ms the selection waits.
      await grid(t).evaluate((element) => {
        for (let i = 0; i < 12; i++) element.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
      });
      await row(t, 12).and(t.page.locator('[aria-selected="true"]')).waitFor();
      await t.page.waitForTimeout(400);
      assert.deepEqual(
        t.callsOf('commit_details').map((call) => call.args.commit.length),
        [40]
      );
      await details(t).getByText('Commit 47').waitFor();

      // The selection scrolled out of view: ArrowDown takes the first fully visible row.
      // Two frames: the scroll event has reached the list before the key, however slow the page.
      await grid(t).evaluate((element) => {
        element.scrollTop = 36 * 30 + 10;
        return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      });
      await t.page.keyboard.press('ArrowDown');
      await row(t, 31).and(t.page.locator('[aria-selected="true"]')).waitFor();
      const rendered = await grid(t).locator('[role="row"]').count();
      const visible = await grid(t).evaluate((element) => Math.ceil(element.clientHeight / 36) + 1);
      assert.ok(rendered <= visible + 8, `${rendered} rows in the page for ${visible} visible`);
      assert.equal(await grid(t).getAttribute('tabindex'), '0');
      assert.equal(await grid(t).locator('[tabindex]').count(), 0);
    }
  },

  {
    name: 'History: an empty repository selects the changes row; a removed folder shows the unavailable page',
    ...view,
    async run(t) {
      const empty = join(t.fixtures.root, 'vide');
      mkdirSync(empty);
      t.fixtures.git(empty, 'init', '-q');
      const gone = t.fixtures.repository('parti');
      for (const path of [empty, gone]) await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
      await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [empty, gone] } });
      await t.openHarness('App');
      await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
      const tabs = t.page.getByRole('list', { name: 'Dépôts ouverts' });
      await tabs.getByRole('button', { name: 'vide', exact: true }).click();
      await t.page.getByText('Ce dépôt ne contient encore aucun commit.').waitFor();
      await waitFor(
        async () => (await t.page.getByRole('button', { name: 'Aucune modification' }).getAttribute('aria-pressed')) === 'true',
        'changes row selected'
      );
      await t.screenshot('history-empty-light');

      rmSync(gone, { recursive: true, force: true });
      await t.page.keyboard.press('F5');
      await tabs.getByRole('button', { name: 'parti', exact: true }).click();
      await t.page.getByText('Ce dossier est introuvable : il a peut-être été déplacé ou supprimé.').waitFor();
      await t.page.getByText(gone, { exact: true }).waitFor();
      await t.screenshot('history-missing-light');
      await t.page.getByRole('button', { name: 'Retirer de la liste' }).click();
      await waitFor(() => t.callsOf('remove_repository').length === 1, 'removed');
      assert.deepEqual(t.callsOf('remove_repository')[0].args, { path: gone });
    }
  },

  {
    name: 'Details: parents, first-parent note, committer, tags, 2,500 files, binary and minus counts, copy, Détails kept collapsed',
    ...view,
    async run(t) {
      // The test page is not a secure context: a clipboard of our own, refusing when asked to.
      await t.page.addInitScript(() => {
        Object.defineProperty(navigator, 'clipboard', {
          value: {
            writeText: async (text) => {
              if (window.__refuseCopy) throw new Error('refusé');
              window.__copied = text;
            }
          }
        });
      });
      const path = detailsRepository(t);
      await openRepository(t, path);
      const panel = details(t);
      await panel.getByText('Trois lignes en moins').waitFor();
      await panel.getByText('Validé par', { exact: true }).waitFor();
      assert.equal(await panel.getByText('Bea Relue', { exact: true }).getAttribute('title'), 'bea@example.com');
      const notes = panel.getByRole('button', { name: /notes\.txt/ });
      assert.deepEqual(await notes.locator('.counts span').allTextContents(), ['−3']);
      assert.match(await panel.getByText(/^Commit · /).textContent(), /^Commit · [a-zà-ÿ0-9 ]+$/);

      const copy = panel.getByRole('button', { name: 'Copier l’identifiant complet' });
      // When the label turns to Copié and back, measured in the page: a loaded machine may not
      // look in time at a label shown 1.4 s.
      const copied = await watchSpan(t.page, () => document.querySelector('.commit-id button')?.getAttribute('aria-label') === 'Copié', 2800);
      await copy.click();
      const { lasted, withinBound } = await copied.ended();
      assert.ok(withinBound && lasted >= 1350, `Copié for ${lasted} ms, gone before 2,800: ${withinBound}`);
      const id = await t.page.evaluate(() => window.__copied);
      assert.equal(await panel.locator('.commit-id .mono').getAttribute('title'), id);
      assert.match(id, /^[0-9a-f]{40}$/);
      // A refused write leaves the button as it was.
      await t.page.evaluate(() => (window.__refuseCopy = true));
      await copy.click();
      await t.page.waitForTimeout(300);
      assert.equal(await panel.getByRole('button', { name: 'Copié' }).count(), 0);

      await panel.getByRole('button', { name: 'Détails' }).click();
      await panel.getByText('Validé par').waitFor({ state: 'detached' });
      await row(t, 1).click();
      await panel.getByText('Deux mille cinq cents fichiers').waitFor();
      assert.equal(await panel.getByRole('button', { name: 'Détails' }).getAttribute('aria-expanded'), 'false');
      await panel.getByText('Seuls les 2\u202f000 premiers fichiers sont listés.').waitFor();
      await panel.getByRole('button', { name: /Fichiers modifiés\s*2\s?500/ }).waitFor();
      // The files after the first hundred come a few hundred a frame.
      await waitFor(async () => (await panel.locator('ul.files > li').count()) === 2000, 'every file listed');
      // Files far below the view are not laid out, yet Tab still goes from one to the next and
      // shows the one it reaches.
      const files = panel.locator('ul.files > li button');
      await files.nth(1998).focus();
      await t.page.keyboard.press('Tab');
      const last = await files.nth(1999).getAttribute('title');
      assert.equal(await t.page.evaluate(() => document.activeElement?.getAttribute('title')), last);
      const [lastBox, panelBox] = [await files.nth(1999).boundingBox(), await panel.boundingBox()];
      assert.ok(lastBox.height === 30 && lastBox.y >= panelBox.y && lastBox.y + lastBox.height <= panelBox.y + panelBox.height, JSON.stringify([lastBox, panelBox]));
      await t.page.keyboard.press('Shift+Tab');
      assert.equal(await t.page.evaluate(() => document.activeElement?.getAttribute('title')), await files.nth(1998).getAttribute('title'));
      await t.screenshot('details-last-files-light');
      await panel.getByRole('button', { name: 'Détails' }).click();
      await panel.getByText('Parent', { exact: true }).waitFor();
      await row(t, 2).click();
      await panel.getByText('Aucun', { exact: true }).waitFor();
    }
  },

  {
    name: 'Diffs: the first file read at once, binary text, a diff over 1 MiB shown on request with only the visible lines',
    ...view,
    async run(t) {
      const path = richRepository(t);
      await openRepository(t, path);
      await waitFor(() => t.callsOf('file_diff').length === 1, 'first diff');
      const head = (await t.callsOf('commit_details')[0]).args.commit;
      assert.deepEqual(t.callsOf('file_diff')[0].args, { path, commit: head, file: 'login.txt', oldFile: null, full: false });
      await t.page.locator('.cm-content').getByText('connexion').waitFor();
      await grid(t).getByText('Fusionne feature/login').click();
      await details(t).getByText('Comparé au premier parent.').waitFor();
      await details(t).getByText('Parents', { exact: true }).waitFor();

      await grid(t).getByText('Ajoute une image binaire').click();
      await t.page.getByText('Fichier binaire : aperçu non disponible.').waitFor();
      await details(t).getByText('binaire', { exact: true }).waitFor();

      await grid(t).getByText('Ajoute un gros fichier').click();
      await t.page.getByText('Cette différence est très grande et peut ralentir l’affichage.').waitFor();
      t.calls.length = 0;
      await t.page.getByRole('button', { name: 'Afficher quand même' }).click();
      await t.page.locator('.cm-content').getByText('ligne numéro 0 du gros fichier de test').waitFor();
      assert.equal(t.callsOf('file_diff')[0].args.full, true);
      const lines = await t.page.locator('.cm-line').count();
      assert.ok(lines < 200, `${lines} lines in the page`);
      await t.screenshot('diff-large-light');
    }
  },

  {
    name: 'Blame: one origin per group, an origin reveals its commit, another commit shows its diff, a deleted file cannot',
    ...view,
    async run(t) {
      const path = richRepository(t);
      await openRepository(t, path);
      const bottom = t.page.getByRole('region', { name: 'Différences du fichier' });
      const blame = bottom.getByRole('button', { name: 'Blame' });
      await bottom.getByText('login.txt').first().waitFor();
      assert.equal(await blame.isDisabled(), true);
      assert.equal(await blame.getAttribute('title'), 'Ce fichier n’existe plus dans ce commit');

      await grid(t).getByText('Raccourcit les notes').click();
      await bottom.getByText('notes.txt').first().waitFor();
      await blame.click();
      await waitFor(() => t.callsOf('file_blame').length === 1, 'blame read');
      const shown = t.callsOf('commit_details').at(-1).args.commit;
      assert.deepEqual(t.callsOf('file_blame')[0].args, { path, commit: shown, file: 'notes.txt' });
      const origins = bottom.locator('.blame-cell');
      await origins.first().waitFor();
      // "un" and "deux" both come from the first commit: one cell.
      assert.equal(await origins.count(), 1);
      await t.screenshot('blame-light');
      t.calls.length = 0;
      await origins.first().locator('.blame-id').click();
      await waitFor(() => t.callsOf('locate_commit').length === 1, 'locate');
      await row(t, 10).and(t.page.locator('[aria-selected="true"]')).waitFor();
      await details(t).getByText('Premier commit').waitFor();
      await bottom.getByText('README.md').first().waitFor();
      assert.equal(await bottom.locator('.blame-cell').count(), 0);
      assert.equal(await blame.getAttribute('class').then((c) => c.includes('primary')), false);
    }
  },

  {
    name: 'Search: Ctrl+F, one request per burst, n/total, Enter and Shift+Enter wrap, Aucun, Escape back to the grid',
    ...view,
    async run(t) {
      const path = richRepository(t);
      await openRepository(t, path);
      await row(t, 0).getByText('Retire la connexion').waitFor();
      await t.page.keyboard.press('Control+f');
      const field = t.page.getByRole('textbox', { name: 'Rechercher un commit par message, auteur ou identifiant' });
      assert.equal(await field.evaluate((element) => element === document.activeElement), true);
      t.calls.length = 0;
      // A burst of five keys inside one task, well within the 120 ms of the debounce.
      await field.evaluate((input) => {
        for (const text of ['s', 'su', 'suj', 'suje', 'sujet']) {
          input.value = text;
          input.dispatchEvent(new InputEvent('input', { bubbles: true, data: text.at(-1) }));
        }
      });
      await t.page.getByText('1/3', { exact: true }).waitFor();
      assert.deepEqual(
        t.callsOf('search_commits').map((call) => call.args.query),
        ['sujet']
      );
      await row(t, 2).and(t.page.locator('[aria-selected="true"]')).waitFor();
      assert.equal(await grid(t).locator('.row.match').count(), 3);
      await t.screenshot('search-light');
      await field.press('Enter');
      await t.page.getByText('2/3', { exact: true }).waitFor();
      await field.press('Shift+Enter');
      await field.press('Shift+Enter');
      await t.page.getByText('3/3', { exact: true }).waitFor();
      await row(t, 4).and(t.page.locator('[aria-selected="true"]')).waitFor();
      assert.equal(
        await t.page.getByRole('button', { name: 'Correspondance précédente' }).getAttribute('title'),
        'Précédente (Maj + Entrée)'
      );

      await field.fill('   ');
      await t.page.waitForTimeout(300);
      assert.equal(t.callsOf('search_commits').length, 1);
      await field.fill('introuvable');
      await t.page.getByText('Aucun', { exact: true }).waitFor();
      await field.press('Escape');
      assert.equal(await field.inputValue(), '');
      assert.equal(await grid(t).evaluate((element) => element === document.activeElement), true);
      assert.equal(await grid(t).locator('.row.match').count(), 0);
    }
  },

  {
    name: 'History: one branch, the branch last shown, a deleted branch falls back; an outside commit appears; a tab keeps its place',
    ...view,
    async run(t) {
      const path = linearRepository(t, 80);
      t.fixtures.git(path, 'branch', 'autre', 'HEAD~5');
      await openRepository(t, path);
      await row(t, 0).getByText('Commit 79').waitFor();
      await t.page.getByRole('button', { name: 'Une seule branche' }).click();
      const select = t.page.getByRole('combobox', { name: 'Branche affichée' });
      await select.waitFor();
      assert.equal(await select.inputValue(), 'main');
      // Drawn by the page with its chevron: the desktop web view's own select is a grey button.
      const drawn = await style(select, 'appearance', 'background-image');
      assert.equal(drawn.appearance, 'none');
      assert.notEqual(drawn['background-image'], 'none');
      await t.page.getByText(/^80 commits · \d+ branches? liées?$/).waitFor();
      await select.selectOption('autre');
      await row(t, 0).getByText('Commit 74').waitFor();
      await t.page.getByRole('button', { name: 'Toutes les branches' }).click();
      await row(t, 0).getByText('Commit 79').waitFor();
      await t.page.getByRole('button', { name: 'Une seule branche' }).click();
      await row(t, 0).getByText('Commit 74').waitFor();
      assert.equal(await select.inputValue(), 'autre');

      t.fixtures.git(path, 'checkout', '-q', 'main');
      t.fixtures.git(path, 'branch', '-D', 'autre');
      await t.page.keyboard.press('F5');
      await row(t, 0).getByText('Commit 79').waitFor();
      await select.waitFor({ state: 'detached' });
      assert.equal(await t.page.getByRole('alert').count(), 0);

      await grid(t).evaluate((element) => (element.scrollTop = 36 * 40));
      await row(t, 45).click();
      writeFileSync(join(path, 'dehors.txt'), 'x\n');
      t.fixtures.git(path, 'add', '-A');
      t.fixtures.git(path, 'commit', '-q', '-m', 'Fait ailleurs');
      await t.page.keyboard.press('F5');
      await grid(t).evaluate((element) => (element.scrollTop = 0));
      await row(t, 0).getByText('Fait ailleurs').waitFor();
      await grid(t).evaluate((element) => (element.scrollTop = 36 * 40));
      await t.page.waitForTimeout(100);
      const top = await grid(t).evaluate((element) => element.scrollTop);
      const selectedText = await grid(t).locator('[aria-selected="true"]').textContent();

      await t.page.getByRole('button', { name: 'Accueil' }).click();
      await grid(t).waitFor({ state: 'detached' });
      await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'lineaire', exact: true }).click();
      await grid(t).locator('[aria-selected="true"]').waitFor();
      assert.equal(await grid(t).locator('[aria-selected="true"]').textContent(), selectedText);
      assert.equal(await grid(t).evaluate((element) => element.scrollTop), top);
    }
  },

  {
    name: 'Panels: Ctrl+J saves the bottom panel, a 900-px window gets a 240-px right panel, F5 reads again',
    ...view,
    context: { viewport: { width: 900, height: 700 } },
    async run(t) {
      const path = richRepository(t);
      await openRepository(t, path);
      const right = details(t);
      await right.getByText('Retire la connexion').waitFor();
      assert.equal(Math.round((await right.boundingBox()).width), 240);
      // The history's toolbar in what is left: the search field whole, the panel buttons beside it.
      const searchBox = await t.page.getByRole('textbox', { name: 'Rechercher un commit par message, auteur ou identifiant' }).boundingBox();
      assert.ok(searchBox.width >= 60, `search field ${searchBox.width} px wide`);
      for (const name of ['Masquer le panneau du bas', 'Masquer le panneau de droite']) {
        const button = await t.page.getByRole('button', { name }).boundingBox();
        assert.ok(button.x >= searchBox.x + searchBox.width || button.y >= searchBox.y + searchBox.height, `${name} over the search field`);
      }
      t.calls.length = 0;
      await t.page.keyboard.press('Control+j');
      await waitFor(() => t.callsOf('set_panels').length === 1, 'set_panels');
      assert.equal(t.callsOf('set_panels')[0].args.panels.bottom, false);
      await t.page.getByRole('region', { name: 'Différences du fichier' }).waitFor({ state: 'detached' });
      await t.page.getByRole('button', { name: 'Afficher le panneau du bas' }).waitFor();
      await t.screenshot('panels-900-light');
      t.calls.length = 0;
      await t.page.keyboard.press('F5');
      await waitFor(() => t.callsOf('get_workspace').length === 1, 'refresh');
      await waitFor(() => t.callsOf('open_graph').length === 1, 'graph read again');
    }
  },

  {
    name: 'History: 1,000,000 rows from a fake graph keep a 15,000,000-px scroll, row 1,000,000 at the end, ~500,000 in the middle',
    ...view,
    async run(t) {
      const path = linearRepository(t, 2);
      const total = 1_000_000;
      const fakeRow = (index) => ({
        id: index.toString(16).padStart(40, '0'),
        shortId: index.toString(16).padStart(7, '0'),
        message: `Commit synthétique ${index}`,
        author: 'Ana Test',
        timestamp: 1_772_355_600 - index * 60,
        references: index === 0 ? [{ name: 'main', kind: 'local' }] : [],
        isHead: index === 0,
        lane: index % 3,
        color: index % 3,
        through: [0, 1, 2].filter((lane) => lane !== index % 3).map((lane) => ({ lane, color: lane })),
        into: [],
        out: [],
        links: []
      });
      t.answer('open_graph', () => ({
        version: 'synthetique',
        rowCount: total,
        laneCount: 3,
        linkedBranchCount: 0,
        branches: [{ name: 'main', kind: 'local' }],
        currentBranch: 'main',
        defaultBranch: 'main'
      }));
      t.answer('graph_rows', ({ offset, limit }) =>
        Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => fakeRow(offset + i))
      );
      const idOf = (index) => index.toString(16).padStart(40, '0');
      t.answer('commit_details', ({ commit }) => {
        const index = parseInt(commit, 16);
        const who = { name: 'Ana Test', email: 'ana@example.com' };
        const at = 1_772_355_600 - index * 60;
        return { id: commit, shortId: commit.slice(-7), parents: [idOf(index + 1)], author: who, committer: who, authoredAt: at, committedAt: at, subject: `Commit synthétique ${index}`, body: '', files: [], totalFiles: 0 };
      });
      await openRepository(t, path);
      assert.equal(await grid(t).getAttribute('aria-rowcount'), String(total));
      await row(t, 0).getByText('Commit synthétique 0').waitFor();
      assert.equal(await grid(t).evaluate((element) => element.scrollHeight), 15_000_000);
      const pagesBefore = t.callsOf('graph_rows').length;
      await grid(t).evaluate((element) => (element.scrollTop = element.scrollHeight));
      await row(t, total - 1).getByText(`Commit synthétique ${total - 1}`).waitFor();
      await grid(t).evaluate((element) => (element.scrollTop = (element.scrollHeight - element.clientHeight) / 2));
      await t.page.waitForTimeout(200);
      const middle = Number(await grid(t).locator('[role="row"]').first().getAttribute('aria-rowindex'));
      assert.ok(Math.abs(middle - total / 2) < 100, `middle row ${middle}`);
      assert.ok(t.callsOf('graph_rows').length - pagesBefore <= 4, 'at most two pages per jump');
      // Rows that leave the window are reused by those that come in, across a page boundary too:
      // each must show its own commit, in order, one row height apart.
      for (let step = 0; step < 8; step++) {
        await grid(t).evaluate((element) => (element.scrollTop += 700));
        await t.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
      }
      const rowsInOrder = async () => {
        await t.page.waitForFunction(() => [...document.querySelectorAll('[role="grid"] [role="row"]')].every((row) => row.querySelector('.text')));
        const shown = await grid(t)
          .locator('[role="row"]')
          .evaluateAll((rows) =>
            rows.map((row) => [Number(row.getAttribute('aria-rowindex')), row.querySelector('.text').textContent, row.getBoundingClientRect().top, row.classList.contains('loading')])
          );
        shown.forEach(([index, text, top, loading], k) => {
          assert.equal(text, `Commit synthétique ${index - 1}`);
          assert.equal(loading, false, `row ${index} still drawn as a placeholder`);
          if (k > 0) {
            assert.equal(index, shown[k - 1][0] + 1);
            assert.ok(Math.abs(top - shown[k - 1][2] - 36) < 0.5, `row ${index} at ${top}, the one before at ${shown[k - 1][2]}`);
          }
        });
      };
      await rowsInOrder();
      await t.screenshot('history-million-light');

      // A drag of the thumb to the end, one step a frame: the pages that come in on the way wait
      // for the next scroll; once the last is in, every row shows its own commit, and the keyboard
      // and the details go on from the rows shown there.
      await grid(t).evaluate(
        (element) =>
          new Promise((done) => {
            const from = element.scrollTop;
            const to = element.scrollHeight - element.clientHeight;
            let step = 0;
            const move = () => {
              element.scrollTop = from + ((to - from) * ++step) / 30;
              if (step < 30) requestAnimationFrame(move);
              else done();
            };
            requestAnimationFrame(move);
          })
      );
      await row(t, total - 1).getByText(`Commit synthétique ${total - 1}`).waitFor();
      await rowsInOrder();
      const firstVisible = await grid(t).evaluate((element, total) => Math.ceil((total * 36 - element.clientHeight) / 36), total);
      await grid(t).focus();
      await t.page.keyboard.press('ArrowDown');
      await row(t, firstVisible).and(t.page.locator('[aria-selected="true"]')).waitFor();
      await t.page.keyboard.press('ArrowDown');
      await row(t, firstVisible + 1).and(t.page.locator('[aria-selected="true"]')).waitFor();
      await details(t).getByRole('heading', { name: `Commit synthétique ${firstVisible + 1}` }).waitFor();
      assert.equal(t.callsOf('commit_details').at(-1).args.commit, idOf(firstVisible + 1));
    }
  },
];
