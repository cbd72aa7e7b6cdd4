// The working tree of the repository view over the real back end: the commit panel's lists and
// form, line staging in the diff margin, the working diff's actions and blame, and the conflict
// view during a merge and a rebase. Every result is checked in the repository with git.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ringAfterScriptedKey } from '../lib/probe.mjs';
import { waitFor } from '../lib/wait.mjs';

const scenario = { bridge: true, harness: true, context: { viewport: { width: 1440, height: 1000 } } };

const numbered = (prefix, from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${prefix} ${from + i}`);
const text = (lines) => lines.join('\n') + '\n';

/**
 * One commit of liste.txt (40 lines), ancien.txt and pret.txt; then liste.txt changed in three
 * hunks (line 3 rewritten, a line after 30, six lines at the end), ancien.txt deleted, pret.txt
 * changed and staged, nouveau.txt untracked.
 */
function workingRepository(t, name = 'travail') {
  const path = t.fixtures.repository(name, {
    'liste.txt': text(numbered('ligne', 1, 40)),
    'ancien.txt': 'ancien\n',
    'pret.txt': 'a\n'
  });
  const lines = numbered('ligne', 1, 40);
  lines[2] = 'ligne 3 modifiée';
  lines.splice(30, 0, 'ajout après 30');
  writeFileSync(join(path, 'liste.txt'), text([...lines, ...numbered('fin', 1, 6)]));
  unlinkSync(join(path, 'ancien.txt'));
  writeFileSync(join(path, 'pret.txt'), 'a\nb\n');
  t.fixtures.git(path, 'add', 'pret.txt');
  writeFileSync(join(path, 'nouveau.txt'), 'neuf\n');
  return path;
}

/** Opens the window on one repository tab and shows its working tree. */
async function openChanges(t, path, { panels } = {}) {
  const added = await t.bridge.invoke({ cmd: 'add_existing_repository', args: { path } });
  assert.ok('ok' in added, JSON.stringify(added));
  await t.bridge.invoke({ cmd: 'set_open_tabs', args: { tabs: [path] } });
  if (panels) await t.bridge.invoke({ cmd: 'set_panels', args: { panels } });
  await t.openHarness('App');
  await waitFor(() => t.callsOf('startup_ready').length === 1, 'startup_ready');
  const name = path.split('/').pop();
  await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name, exact: true }).click();
  await t.page.getByRole('button', { name: /^Modifications non validées|^Aucune modification/ }).click();
  await panel(t).waitFor();
}

const panel = (t) => t.page.locator('.commit-panel');
const section = (t, name) => t.page.getByRole('region', { name });
const fileRow = (t, side, path) =>
  section(t, side === 'staged' ? 'Fichiers indexés' : 'Fichiers non indexés').getByRole('treeitem', { name: path, exact: true });
const diffPanel = (t) => t.page.getByRole('region', { name: 'Différences du fichier' });
const diffButton = (t, name) => diffPanel(t).getByRole('button', { name, exact: true });
const git = (t, path, ...args) => t.fixtures.git(path, ...args);

/** Runs a git command that must stop on conflicts, quietly. */
function stopsOnConflicts(t, path, ...args) {
  const run = spawnSync('git', args, { cwd: path, env: t.fixtures.env, encoding: 'utf8' });
  assert.notEqual(run.status, 0, `git ${args.join(' ')} did not stop`);
}

/** The centre of the pick-gutter cell of the diff line holding exactly this text. */
async function marginPoint(t, lineText) {
  const line = diffPanel(t).locator('.cm-line').filter({ hasText: new RegExp(`^${lineText.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) });
  await line.first().scrollIntoViewIfNeeded();
  const lineBox = await line.first().boundingBox();
  const gutterBox = await diffPanel(t).locator('.cm-gutter.diff-pick').boundingBox();
  assert.ok(lineBox && gutterBox, `no line ${lineText}`);
  return { x: gutterBox.x + gutterBox.width / 2, y: lineBox.y + lineBox.height / 2 };
}

async function pressMargin(t, lineText, { button = 'left', shift = false } = {}) {
  const { x, y } = await marginPoint(t, lineText);
  await t.page.mouse.move(x, y);
  if (shift) await t.page.keyboard.down('Shift');
  await t.page.mouse.down({ button });
  await t.page.mouse.up({ button });
  if (shift) await t.page.keyboard.up('Shift');
}

const pickedLines = (t) =>
  diffPanel(t)
    .locator('.cm-line.diff-picked')
    .evaluateAll((lines) => lines.map((line) => line.textContent));

async function showFile(t, side, path) {
  await fileRow(t, side, path).click();
  await diffPanel(t).locator('header').getByText(path.split('/').pop(), { exact: true }).waitFor();
  await diffPanel(t).locator('.cm-content').waitFor();
}

export default [
  {
    name: 'Working tree: lists, letters, row buttons, the first file shown at once, pills and the margin hint',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);
      // A file staged and unstaged counts once: pret.txt is only staged here, so four files.
      await t.page.getByRole('button', { name: 'Modifications non validées (4)' }).waitFor();
      await panel(t).getByRole('heading', { name: 'Modifications' }).waitFor();
      await section(t, 'Fichiers non indexés').getByRole('heading', { name: 'Non indexés' }).waitFor();
      await section(t, 'Fichiers indexés').getByRole('heading', { name: 'Indexés' }).waitFor();
      await section(t, 'Fichiers non indexés').getByRole('button', { name: 'Tout indexer' }).waitFor();
      await section(t, 'Fichiers indexés').getByRole('button', { name: 'Tout retirer' }).waitFor();

      const letter = async (side, file) => fileRow(t, side, file).locator('.letter').getAttribute('title');
      assert.equal(await letter('unstaged', 'liste.txt'), 'Modifié');
      assert.equal(await letter('unstaged', 'ancien.txt'), 'Supprimé');
      assert.equal(await letter('unstaged', 'nouveau.txt'), 'Non suivi');
      const buttons = async (side, file) => {
        await fileRow(t, side, file).hover();
        return fileRow(t, side, file)
          .locator('button')
          .evaluateAll((all) => all.map((button) => button.getAttribute('aria-label')));
      };
      assert.deepEqual(await buttons('unstaged', 'liste.txt'), ['Annuler ces modifications', 'Indexer ce fichier']);
      assert.deepEqual(await buttons('unstaged', 'nouveau.txt'), ['Supprimer ce fichier', 'Indexer ce fichier']);
      assert.deepEqual(await buttons('staged', 'pret.txt'), ['Retirer de l’index']);

      // The first unstaged file (ancien.txt, in the list's order) is shown at once.
      await waitFor(() => t.callsOf('working_diff').length >= 1, 'first diff');
      const first = t.callsOf('working_diff')[0].args;
      assert.deepEqual(first, { path, file: first.file, oldFile: null, side: 'unstaged', untracked: false, full: false });
      assert.equal(await fileRow(t, 'unstaged', first.file).getAttribute('aria-current'), 'true');

      await showFile(t, 'unstaged', 'liste.txt');
      assert.deepEqual(t.callsOf('working_diff').at(-1).args, {
        path,
        file: 'liste.txt',
        oldFile: null,
        side: 'unstaged',
        untracked: false,
        full: false
      });
      await diffPanel(t).getByText('+8', { exact: true }).waitFor();
      await diffPanel(t).getByText('−1', { exact: true }).waitFor();
      await diffPanel(t).getByText('Cliquez dans la marge pour choisir des lignes').waitFor();
      await diffButton(t, 'Indexer le fichier').waitFor();
      await diffButton(t, 'Annuler le fichier').waitFor();
      await t.screenshot('working-lists');
      // Each section head on one line, whole, its button inside the panel, even at the right
      // panel's 240-px floor (a 900-px window).
      const heads = () =>
        panel(t)
          .locator('.section-head')
          .evaluateAll((all) =>
            all.map((head) => {
              const title = head.querySelector('h3');
              const button = head.querySelector('button').getBoundingClientRect();
              return { height: title.offsetHeight, whole: title.scrollWidth <= title.clientWidth, inside: button.right <= head.getBoundingClientRect().right };
            })
          );
      const wide = await heads();
      // Narrow, the header's controls go to a second line: the file's name stays readable and
      // no control is cut at the panel's edge.
      await t.page.setViewportSize({ width: 900, height: 800 });
      await waitFor(async () => (await panel(t).boundingBox())?.width === 240, 'the 240-px right panel');
      assert.deepEqual(await heads(), wide.map(({ height }) => ({ height, whole: true, inside: true })));
      await waitFor(async () => {
        const panel = await diffPanel(t).boundingBox();
        const name = await diffPanel(t).getByText('liste.txt', { exact: true }).boundingBox();
        const close = await diffButton(t, 'Fermer le panneau du bas').boundingBox();
        return panel && name && close && name.width > 30 && close.x + close.width <= panel.x + panel.width;
      }, 'the narrow header shows the name and every control');
      // The hint is never cut: beside the name when the line has room, else on a line of its own.
      for (const width of [1440, 1280, 1100, 900, 1440]) {
        await t.page.setViewportSize({ width, height: 800 });
        await waitFor(
          () =>
            diffPanel(t)
              .locator('header .hint')
              .evaluate((hint) => {
                const header = hint.closest('header').getBoundingClientRect();
                const box = hint.getBoundingClientRect();
                return hint.scrollWidth <= hint.clientWidth && box.left >= header.left && box.right <= header.right;
              }),
          `the whole hint at ${width} px`
        );
      }
      await t.page.setViewportSize({ width: 1440, height: 1000 });
    }
  },

  {
    name: 'Working tree: one margin press stages exactly one line with the fingerprint shown',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);
      await showFile(t, 'unstaged', 'liste.txt');
      const before = readFileSync(join(path, 'liste.txt'), 'utf8');
      const shown = await t.bridge.invoke({
        cmd: 'working_diff',
        args: { path, file: 'liste.txt', oldFile: null, side: 'unstaged', untracked: false, full: false }
      });
      const counts = (side) => fileRow(t, side, 'liste.txt').locator('.plus, .minus').allTextContents();
      assert.deepEqual(await counts('unstaged'), ['+8', '−1']);
      await pressMargin(t, 'ajout après 30');
      await diffButton(t, 'Indexer 1 ligne').waitFor();
      await diffButton(t, 'Annuler cette ligne').waitFor();
      assert.deepEqual(await pickedLines(t), ['ajout après 30']);
      await diffButton(t, 'Indexer 1 ligne').click();
      await waitFor(() => t.callsOf('apply_lines').length === 1, 'apply_lines');
      const sent = t.callsOf('apply_lines')[0].args;
      assert.deepEqual(sent.lines, [{ hunk: 1, line: 3 }]);
      assert.equal(sent.action, 'stage');
      assert.equal(sent.fingerprint, shown.ok.fingerprint);
      const cached = git(t, path, 'diff', '--cached', '--', 'liste.txt');
      const changed = cached.split('\n').filter((line) => /^[+-][^+-]/.test(line));
      assert.deepEqual(changed, ['+ajout après 30']);
      assert.equal(readFileSync(join(path, 'liste.txt'), 'utf8'), before);
      // The list reads again: liste.txt is now on both sides, each row with its own counts (the
      // unstaged rows stay where they were, and still show what the new read says).
      await fileRow(t, 'staged', 'liste.txt').waitFor();
      assert.deepEqual(await counts('staged'), ['+1']);
      await waitFor(async () => (await counts('unstaged')).join(' ') === '+7 −1', 'the unstaged counts read again');
      assert.deepEqual(
        await section(t, 'Fichiers non indexés').getByRole('treeitem').evaluateAll((rows) => rows.map((row) => row.getAttribute('aria-label'))),
        ['ancien.txt', 'liste.txt', 'nouveau.txt']
      );
    }
  },

  {
    name: 'Working tree: a refreshed diff is drawn in the same editor, at the same scroll position, as a new editor draws it',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      // A diff taller than its panel, so that it scrolls.
      await openChanges(t, path, { panels: { right: true, bottom: true, rightWidth: 360, bottomHeight: 220, leftWidth: 232 } });
      await showFile(t, 'unstaged', 'liste.txt');
      const scroller = diffPanel(t).locator('.cm-scroller');
      await scroller.evaluate((element) => {
        element.scrollTop = 110;
        element.closest('.cm-editor').dataset.first = 'oui';
      });
      await waitFor(async () => (await scroller.evaluate((element) => element.scrollTop)) === 110, 'the scroll');
      await pressMargin(t, 'ajout après 30');
      const top = await scroller.evaluate((element) => element.scrollTop);
      await diffButton(t, 'Indexer 1 ligne').click();
      await fileRow(t, 'staged', 'liste.txt').waitFor();
      await waitFor(async () => (await diffPanel(t).locator('.cm-line', { hasText: 'ajout après 30' }).count()) === 0, 'the refreshed diff');
      assert.equal(await diffPanel(t).locator('.cm-editor[data-first]').count(), 1, 'the editor was replaced');
      assert.equal(await scroller.evaluate((element) => element.scrollTop), top);
      assert.deepEqual(await pickedLines(t), []);

      // Every row and gutter cell drawn, by its height in the document.
      const drawn = () =>
        diffPanel(t)
          .locator('.cm-editor')
          .evaluate((editor) => {
            const content = editor.querySelector('.cm-content').getBoundingClientRect().top;
            const cells = {};
            const at = (element) => Math.round(element.getBoundingClientRect().top - content);
            for (const line of editor.querySelectorAll('.cm-line')) cells[at(line)] = [line.className, line.textContent];
            for (const column of editor.querySelectorAll('.cm-gutter')) {
              for (const cell of column.querySelectorAll('.cm-gutterElement')) {
                if (cell.style.visibility === 'hidden' || cell.getBoundingClientRect().height === 0) continue;
                (cells[at(cell)] ??= []).push(`${column.className}: ${cell.innerHTML}`);
              }
            }
            return cells;
          });
      // The drawing once it holds still, two looks 100 ms apart alike: a loaded machine may
      // draw an editor's rows and gutters later than any fixed wait.
      const settled = async () => {
        const end = Date.now() + 30000;
        let last = await drawn();
        for (;;) {
          await t.page.waitForTimeout(100);
          const now = await drawn();
          if (JSON.stringify(now) === JSON.stringify(last) || Date.now() >= end) return now;
          last = now;
        }
      };
      await scroller.evaluate((element) => (element.scrollTop = 0));
      await waitFor(async () => (await scroller.evaluate((element) => element.scrollTop)) === 0, 'the top');
      const reused = await settled();
      await showFile(t, 'unstaged', 'nouveau.txt');
      await showFile(t, 'unstaged', 'liste.txt');
      assert.equal(await diffPanel(t).locator('.cm-editor[data-first]').count(), 0);
      assert.deepEqual(reused, await settled());
      assert.ok(Object.values(reused).some(([, line]) => line === 'fin 6'), 'the last rows drawn');
    }
  },

  {
    name: 'Working tree: hunk header, drag, drag back, right press, Shift range; discarding lines refused then accepted',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);
      await showFile(t, 'unstaged', 'liste.txt');

      await pressMargin(t, '@@ -1,6 +1,6 @@');
      assert.deepEqual(await pickedLines(t), ['ligne 3', 'ligne 3 modifiée']);
      await diffButton(t, 'Indexer 2 lignes').waitFor();
      await diffButton(t, 'Annuler ces lignes').waitFor();
      await pressMargin(t, '@@ -1,6 +1,6 @@');
      assert.deepEqual(await pickedLines(t), []);
      await diffPanel(t).getByText('Cliquez dans la marge pour choisir des lignes').waitFor();

      // A drag over the six added lines, then back to the second.
      const from = await marginPoint(t, 'fin 1');
      const to = await marginPoint(t, 'fin 6');
      const back = await marginPoint(t, 'fin 2');
      await t.page.mouse.move(from.x, from.y);
      await t.page.mouse.down();
      await t.page.mouse.move(to.x, to.y, { steps: 6 });
      assert.deepEqual(await pickedLines(t), numbered('fin', 1, 6));
      await t.page.mouse.move(back.x, back.y, { steps: 4 });
      await t.page.mouse.up();
      assert.deepEqual(await pickedLines(t), ['fin 1', 'fin 2']);

      // A right press changes nothing; a Shift press extends from the last line pressed.
      await pressMargin(t, 'fin 5', { button: 'right' });
      assert.deepEqual(await pickedLines(t), ['fin 1', 'fin 2']);
      await pressMargin(t, 'fin 4', { shift: true });
      assert.deepEqual(await pickedLines(t), numbered('fin', 1, 4));
      await pressMargin(t, 'fin 3');
      await pressMargin(t, 'fin 4');
      assert.deepEqual(await pickedLines(t), ['fin 1', 'fin 2']);
      await diffButton(t, 'Annuler ces lignes').waitFor();

      // Refused: nothing changes on disk.
      const before = readFileSync(join(path, 'liste.txt'), 'utf8');
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: false }]);
      await diffButton(t, 'Annuler ces lignes').click();
      await waitFor(async () => (await t.bridge.dialogs()).length === 1, 'the question');
      const [question] = await t.bridge.dialogs();
      assert.deepEqual([question.title, question.message, question.labels[0]], [
        'Annuler 2 lignes ?',
        'Ces modifications de « liste.txt » seront définitivement perdues.',
        'Annuler les lignes'
      ]);
      await t.page.waitForTimeout(200);
      assert.equal(t.callsOf('apply_lines').length, 0);
      assert.equal(readFileSync(join(path, 'liste.txt'), 'utf8'), before);
      assert.equal(await panel(t).getByRole('alert').count(), 0);

      // Accepted: exactly those two lines leave the file.
      await t.bridge.scriptDialogs([{ kind: 'confirm_action', answer: true }]);
      await diffButton(t, 'Annuler ces lignes').click();
      await waitFor(() => t.callsOf('apply_lines').length === 1, 'apply_lines');
      // git rewrites the file: it may be missing for a moment.
      const now = () => {
        try {
          return readFileSync(join(path, 'liste.txt'), 'utf8');
        } catch {
          return null;
        }
      };
      await waitFor(() => now() !== null && now() !== before, 'the file');
      assert.equal(now(), before.replace('fin 1\nfin 2\n', ''));
    }
  },

  {
    name: 'Working tree: a file changed between showing and staging: the stale text, the index unchanged, the diff read again',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);
      await showFile(t, 'unstaged', 'liste.txt');
      await pressMargin(t, 'ajout après 30');
      // The file changes on disk just before the back end applies the lines.
      t.answer('apply_lines', async (args) => {
        writeFileSync(join(path, 'liste.txt'), readFileSync(join(path, 'liste.txt'), 'utf8') + 'plus tard\n');
        const answer = await t.bridge.invoke({ cmd: 'apply_lines', args });
        if ('err' in answer) throw answer.err;
        return answer.ok;
      });
      const reads = t.callsOf('working_diff').length;
      await diffButton(t, 'Indexer 1 ligne').click();
      await panel(t)
        .getByRole('alert')
        .getByText('Ce fichier a changé entre-temps : vérifiez la différence, puis recommencez.')
        .waitFor();
      assert.equal(git(t, path, 'diff', '--cached', '--name-only'), 'pret.txt\n');
      await waitFor(() => t.callsOf('working_diff').length > reads, 'the diff read again');
      await diffPanel(t).locator('.cm-line', { hasText: 'plus tard' }).waitFor();
      assert.deepEqual(await pickedLines(t), []);
    }
  },

  {
    name: 'Working tree: discard questions, staging the shown file moves the selection, Ctrl-click picks, Escape, grouping',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);

      await t.bridge.scriptDialogs([
        { kind: 'confirm_action', answer: false },
        { kind: 'confirm_action', answer: true }
      ]);
      await fileRow(t, 'unstaged', 'liste.txt').hover();
      await fileRow(t, 'unstaged', 'liste.txt').getByRole('button', { name: 'Annuler ces modifications' }).click();
      await fileRow(t, 'unstaged', 'nouveau.txt').hover();
      await fileRow(t, 'unstaged', 'nouveau.txt').getByRole('button', { name: 'Supprimer ce fichier' }).click();
      await fileRow(t, 'unstaged', 'nouveau.txt').waitFor({ state: 'detached' });
      const asked = (await t.bridge.dialogs()).map((dialog) => [dialog.title, dialog.message, dialog.labels[0]]);
      assert.deepEqual(asked, [
        ['Annuler ces modifications ?', 'Les modifications non indexées de « liste.txt » seront définitivement perdues.', 'Annuler les modifications'],
        ['Supprimer ce fichier ?', '« nouveau.txt » n’est pas suivi par Git : il sera supprimé définitivement.', 'Supprimer le fichier']
      ]);
      assert.deepEqual(t.callsOf('discard_files').map((call) => call.args), [{ path, tracked: [], untracked: ['nouveau.txt'] }]);
      assert.equal(git(t, path, 'status', '--porcelain', '--', 'nouveau.txt', 'liste.txt'), ' M liste.txt\n');

      // ancien.txt is shown; staging it shows the file now at its place.
      await fileRow(t, 'unstaged', 'ancien.txt').click();
      await fileRow(t, 'unstaged', 'ancien.txt').getByRole('button', { name: 'Indexer ce fichier' }).click();
      await fileRow(t, 'staged', 'ancien.txt').waitFor();
      await waitFor(async () => (await fileRow(t, 'unstaged', 'liste.txt').getAttribute('aria-current')) === 'true', 'selection moved');

      // A pick of two with Ctrl, one stage_files for both, Escape clears.
      writeFileSync(join(path, 'a.txt'), 'a\n');
      writeFileSync(join(path, 'b.txt'), 'b\n');
      await t.page.getByRole('button', { name: 'Relire le dépôt' }).click().catch(async () => {
        await t.page.keyboard.press('F5');
      });
      await fileRow(t, 'unstaged', 'b.txt').waitFor();
      await fileRow(t, 'unstaged', 'a.txt').click();
      await fileRow(t, 'unstaged', 'b.txt').click({ modifiers: ['Control'] });
      const toolbar = t.page.getByRole('toolbar', { name: 'Fichiers sélectionnés' });
      await toolbar.getByText('2 sélectionnés').waitFor();
      await fileRow(t, 'unstaged', 'b.txt').press('Escape');
      await toolbar.waitFor({ state: 'detached' });
      await fileRow(t, 'unstaged', 'a.txt').click();
      await fileRow(t, 'unstaged', 'b.txt').click({ modifiers: ['Control'] });
      const stages = t.callsOf('stage_files').length;
      await toolbar.getByRole('button', { name: 'Indexer', exact: true }).click();
      await fileRow(t, 'staged', 'b.txt').waitFor();
      assert.deepEqual(
        t.callsOf('stage_files').slice(stages).map((call) => call.args),
        [{ path, files: { kind: 'paths', paths: ['a.txt', 'b.txt'] } }]
      );

      // Grouping.
      await panel(t).getByRole('button', { name: 'Regrouper : Liste' }).click();
      const menu = t.page.getByRole('menu', { name: 'Regrouper les modifications' });
      assert.deepEqual(
        await menu.getByRole('menuitemcheckbox').evaluateAll((items) => items.map((item) => item.textContent.trim())),
        ['Liste', 'Par dossier', 'Par statut', 'Par module', 'Par nature']
      );
      await menu.getByRole('menuitemcheckbox', { name: 'Par statut' }).click();
      await waitFor(() => t.callsOf('set_changes_grouping').length === 1, 'set_changes_grouping');
      assert.deepEqual(t.callsOf('set_changes_grouping')[0].args, { grouping: 'status' });
      await panel(t).getByRole('button', { name: 'Regrouper : Par statut' }).waitFor();
      await section(t, 'Fichiers non indexés').getByRole('treeitem', { name: /Modifiés/ }).waitFor();
    }
  },

  {
    name: 'Working tree: keyboard in the lists (arrows, groups, Home/End, Shift range, Ctrl+A, Ctrl+Space, Escape, Enter) and the row menu',
    ...scenario,
    async run(t) {
      const path = t.fixtures.repository('clavier', { 'src/a.ts': 'a\n', 'src/b.ts': 'b\n', 'docs/c.md': 'c\n', 'racine.txt': 'r\n' });
      for (const file of ['src/a.ts', 'src/b.ts', 'docs/c.md', 'racine.txt']) writeFileSync(join(path, file), 'changé\n');
      await t.bridge.invoke({ cmd: 'set_changes_grouping', args: { grouping: 'folder' } });
      await openChanges(t, path);
      const unstaged = section(t, 'Fichiers non indexés');
      const focused = () => t.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim());
      const rowNames = () =>
        unstaged.getByRole('treeitem').evaluateAll((rows) => rows.map((row) => row.getAttribute('aria-label') ?? row.querySelector('.group-label')?.textContent));
      assert.deepEqual(await rowNames(), ['docs', 'docs/c.md', 'src', 'src/a.ts', 'src/b.ts', 'racine.txt']);
      // One tab stop in the lists.
      assert.equal(await panel(t).locator('[data-nav][tabindex="0"]').count(), 1);

      await unstaged.getByRole('treeitem').first().focus();
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await focused(), 'docs/c.md');
      await t.page.keyboard.press('ArrowLeft');
      assert.match(await focused(), /^docs/);
      await t.page.keyboard.press('ArrowLeft');
      assert.deepEqual(await rowNames(), ['docs', 'src', 'src/a.ts', 'src/b.ts', 'racine.txt']);
      await t.page.keyboard.press('ArrowRight');
      await t.page.keyboard.press('ArrowRight');
      assert.equal(await focused(), 'docs/c.md');
      await t.page.keyboard.press('End');
      assert.equal(await focused(), 'racine.txt');
      await t.page.keyboard.press('Home');
      assert.match(await focused(), /^docs/);
      // After a press of the pointer on a row, the arrows still draw the ring where they go.
      await fileRow(t, 'unstaged', 'src/a.ts').click();
      assert.deepEqual(await ringAfterScriptedKey(t.page, 'ArrowDown'), { focused: 'src/b.ts', ring: true });

      // Enter shows a file; Shift+ArrowDown extends a pick from it.
      await fileRow(t, 'unstaged', 'src/a.ts').focus();
      await t.page.keyboard.press('Enter');
      await diffPanel(t).locator('header').getByText('a.ts', { exact: true }).waitFor();
      await t.page.keyboard.press('Shift+ArrowDown');
      assert.equal(await focused(), 'src/b.ts');
      const toolbar = t.page.getByRole('toolbar', { name: 'Fichiers sélectionnés' });
      await toolbar.getByText('2 sélectionnés').waitFor();
      // A picked row in focus still shows where the focus is.
      assert.notEqual(await fileRow(t, 'unstaged', 'src/b.ts').evaluate((row) => getComputedStyle(row).outlineStyle), 'none');
      await t.page.keyboard.press('Control+Space');
      await toolbar.waitFor({ state: 'detached' });
      await t.page.keyboard.press('Control+a');
      await toolbar.getByText('4 sélectionnés').waitFor();
      await toolbar.getByRole('button', { name: 'Indexer', exact: true }).waitFor();
      assert.equal(await toolbar.getByRole('button', { name: 'Indexer', exact: true }).getAttribute('title'), 'Indexer 4 fichiers');
      await t.page.keyboard.press('Escape');
      await toolbar.waitFor({ state: 'detached' });

      // The row menu: a file outside the pick is picked alone first.
      await fileRow(t, 'unstaged', 'racine.txt').click({ button: 'right' });
      const menu = t.page.getByRole('menu', { name: 'Actions sur les fichiers' });
      assert.deepEqual(
        await menu.getByRole('menuitem').evaluateAll((items) => items.map((item) => item.textContent.trim())),
        ['Annuler ces modifications', 'Indexer ce fichier', 'Sélectionner tous les fichiers non indexés']
      );
      await menu.getByRole('menuitem', { name: 'Sélectionner tous les fichiers non indexés' }).click();
      await toolbar.getByText('4 sélectionnés').waitFor();
      await menu.waitFor({ state: 'detached' });
      await fileRow(t, 'unstaged', 'src/a.ts').click({ button: 'right' });
      assert.deepEqual(
        await menu.getByRole('menuitem').evaluateAll((items) => items.map((item) => item.textContent.trim())),
        ['Annuler les modifications de 4 fichiers', 'Indexer 4 fichiers', 'Sélectionner tous les fichiers non indexés']
      );
      await menu.getByRole('menuitem', { name: 'Indexer 4 fichiers' }).click();
      await fileRow(t, 'staged', 'racine.txt').waitFor();
      assert.equal(git(t, path, 'diff', '--cached', '--name-only'), 'docs/c.md\nracine.txt\nsrc/a.ts\nsrc/b.ts\n');
    }
  },

  {
    name: 'Working tree: the commit form: button texts, tooltip, Enter in the description, Ctrl+Enter, amend, the flash',
    ...scenario,
    async run(t) {
      const path = t.fixtures.repository('commit');
      writeFileSync(join(path, 'README.md'), '# Dépôt\n\nPlus.\n');
      await openChanges(t, path);
      const button = panel(t).getByRole('button', { name: 'Aucun fichier indexé' });
      await button.waitFor();
      assert.equal(await button.isDisabled(), true);

      await t.page.keyboard.press('Control+Shift+S');
      await fileRow(t, 'staged', 'README.md').waitFor();
      const summary = panel(t).getByRole('textbox', { name: 'Résumé' });
      const description = panel(t).getByRole('textbox', { name: 'Description (facultative)' });
      await summary.fill('  Ajoute une ligne ');
      const commit = panel(t).getByRole('button', { name: 'Valider 1 fichier' });
      assert.equal(await commit.getAttribute('title'), 'Ctrl + Entrée');
      await description.click();
      await t.page.keyboard.type('Première ligne');
      await t.page.keyboard.press('Enter');
      await t.page.keyboard.type('Deuxième ligne');
      assert.equal(await description.inputValue(), 'Première ligne\nDeuxième ligne');
      assert.equal(t.callsOf('create_commit').length, 0);

      // A long summary shows its count, marked beyond 72.
      await summary.fill('x'.repeat(51));
      await panel(t).getByText('51', { exact: true }).waitFor();
      await summary.fill('é'.repeat(73));
      assert.equal(await panel(t).locator('[data-too-long]').textContent(), '73');
      await summary.fill('  Ajoute une ligne ');

      await description.press('Control+Enter');
      await panel(t).getByRole('status').getByText('Commit créé').waitFor();
      assert.deepEqual(t.callsOf('create_commit')[0].args, {
        path,
        subject: '  Ajoute une ligne ',
        body: 'Première ligne\nDeuxième ligne',
        amend: false
      });
      assert.equal(git(t, path, 'log', '-1', '--format=%B'), 'Ajoute une ligne\n\nPremière ligne\nDeuxième ligne\n\n');
      assert.equal(await summary.inputValue(), '');
      await panel(t).getByText('Aucune modification. Tout est enregistré dans le dernier commit.').waitFor();

      // Amend fills both fields; switching it off gives back what was typed.
      await summary.fill('Brouillon');
      const amend = panel(t).getByRole('checkbox', { name: 'Modifier le dernier commit' });
      await amend.check();
      await waitFor(async () => (await summary.inputValue()) === 'Ajoute une ligne', 'amend subject');
      assert.equal(await description.inputValue(), 'Première ligne\nDeuxième ligne');
      await panel(t).getByRole('button', { name: 'Modifier le dernier commit' }).waitFor();
      await amend.uncheck();
      assert.equal(await summary.inputValue(), 'Brouillon');
      assert.equal(await description.inputValue(), '');

      // Enter in the summary submits: here it is amend on, nothing staged.
      await amend.check();
      await waitFor(async () => (await summary.inputValue()) === 'Ajoute une ligne', 'amend subject');
      await summary.fill('Ajoute une ligne, reformulé');
      await summary.press('Enter');
      await waitFor(() => t.callsOf('create_commit').length === 2, 'amend commit');
      assert.equal(t.callsOf('create_commit')[1].args.amend, true);
      assert.equal(git(t, path, 'log', '--format=%s').trim(), 'Ajoute une ligne, reformulé\nPremier commit');
      await t.screenshot('working-commit');
    }
  },

  {
    name: 'Working tree: without an identity the failure offers the profile and the draft stays; Ctrl+Shift+U unstages all',
    ...scenario,
    async run(t) {
      const path = t.fixtures.repository('sans-nom');
      writeFileSync(join(path, 'README.md'), 'changé\n');
      writeFileSync(t.fixtures.env.GIT_CONFIG_GLOBAL, '[user]\n\tuseConfigOnly = true\n[init]\n\tdefaultBranch = main\n');
      await openChanges(t, path);
      await section(t, 'Fichiers non indexés').getByRole('button', { name: 'Tout indexer' }).click();
      await fileRow(t, 'staged', 'README.md').waitFor();
      const summary = panel(t).getByRole('textbox', { name: 'Résumé' });
      await summary.fill('Sans identité');
      await summary.press('Control+Enter');
      const failure = panel(t).getByRole('alert');
      await failure.getByText('Git ne sait pas à quel nom créer ce commit : renseignez votre profil dans les paramètres.').waitFor();
      assert.equal(await summary.inputValue(), 'Sans identité');
      await failure.getByRole('button', { name: 'Renseigner mon profil' }).click();
      await t.page.locator('[data-view="settings"]').waitFor();
      await t.page.getByRole('list', { name: 'Dépôts ouverts' }).getByRole('button', { name: 'sans-nom', exact: true }).click();
      await panel(t).waitFor();
      assert.equal(await panel(t).getByRole('textbox', { name: 'Résumé' }).inputValue(), 'Sans identité');
      await t.page.keyboard.press('Control+Shift+U');
      await fileRow(t, 'unstaged', 'README.md').waitFor();
      assert.equal(git(t, path, 'diff', '--cached', '--name-only'), '');
    }
  },

  {
    name: 'Working tree: blame of the working copy, and none for an untracked file',
    ...scenario,
    async run(t) {
      const path = workingRepository(t);
      await openChanges(t, path);
      await showFile(t, 'unstaged', 'liste.txt');
      await diffButton(t, 'Blame').click();
      await waitFor(() => t.callsOf('file_blame').length === 1, 'file_blame');
      assert.deepEqual(t.callsOf('file_blame')[0].args, { path, commit: null, file: 'liste.txt' });
      await diffPanel(t).getByText('Pas encore validé').first().waitFor();
      await fileRow(t, 'unstaged', 'nouveau.txt').click();
      const blame = diffButton(t, 'Blame');
      await waitFor(async () => await blame.isDisabled(), 'blame disabled');
      assert.equal(await blame.getAttribute('title'), 'Ce fichier n’a pas encore d’historique à montrer');
    }
  },

  {
    name: 'Conflicts: a merge with two blocks and a modify/delete; apply, whole side, marked resolved by hand',
    ...scenario,
    async run(t) {
      const path = mergeConflicts(t);
      writeFileSync(join(path, 'note.txt'), 'à part\n');
      await openChanges(t, path);
      // Conflicted files are resolved one by one: a pick acts on the others only.
      const toolbar = t.page.getByRole('toolbar', { name: 'Fichiers sélectionnés' });
      await fileRow(t, 'unstaged', 'conflit.txt').click();
      await fileRow(t, 'unstaged', 'autre.txt').click({ modifiers: ['Control'] });
      await toolbar.getByText('2 sélectionnés').waitFor();
      await toolbar.getByText('Conflits à résoudre un par un').waitFor();
      await fileRow(t, 'unstaged', 'note.txt').click({ modifiers: ['Control'] });
      await toolbar.getByText('3 sélectionnés').waitFor();
      assert.equal(await toolbar.getByRole('button', { name: 'Indexer', exact: true }).getAttribute('title'), 'Indexer 1 fichier');
      await t.page.keyboard.press('Escape');
      await toolbar.waitFor({ state: 'detached' });
      const commit = panel(t).getByRole('button', { name: 'Aucun fichier indexé' });
      assert.equal(await commit.getAttribute('title'), 'Terminez d’abord l’opération en cours, depuis le bandeau');
      assert.equal(await fileRow(t, 'unstaged', 'conflit.txt').locator('.letter').getAttribute('title'), 'En conflit');
      assert.equal(await fileRow(t, 'unstaged', 'conflit.txt').locator('.letter').textContent(), '!');
      await fileRow(t, 'unstaged', 'conflit.txt').hover();
      assert.deepEqual(
        await fileRow(t, 'unstaged', 'conflit.txt').locator('button').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label'))),
        ['Marquer comme résolu']
      );

      await fileRow(t, 'unstaged', 'conflit.txt').click();
      const view = diffPanel(t);
      await view.getByRole('group', { name: 'Conflit 1' }).waitFor();
      await view.getByRole('group', { name: 'Conflit 2' }).waitFor();
      await view.getByRole('button', { name: 'Tout garder : votre version' }).waitFor();
      await view.getByRole('button', { name: 'Tout garder : version entrante' }).waitFor();
      await view.getByText('7 lignes communes').waitFor();
      const first = view.getByRole('group', { name: 'Conflit 1' });
      await first.getByText('Votre version', { exact: true }).waitFor();
      await first.getByText('Version entrante (feature)', { exact: true }).waitFor();
      await view.getByText('0 conflit sur 2 résolu').waitFor();
      const apply = view.getByRole('button', { name: 'Appliquer' });
      assert.equal(await apply.isDisabled(), true);
      assert.equal(await apply.getAttribute('title'), 'Choisissez d’abord une version par conflit');
      assert.equal(await diffButton(t, 'Annuler le fichier').count(), 0);
      assert.equal(await view.locator('.pill').count(), 0);

      await first.getByRole('button', { name: 'Garder' }).first().click();
      await first.getByRole('button', { name: 'Gardée' }).click();
      await first.getByRole('button', { name: 'Garder' }).first().click();
      await first.getByRole('button', { name: 'Gardée' }).waitFor();
      const second = view.getByRole('group', { name: 'Conflit 2' });
      await second.getByRole('button', { name: 'Garder les deux' }).click();
      await second.getByRole('button', { name: 'Les deux sont gardées' }).waitFor();
      await view.getByText('2 conflits sur 2 résolus').waitFor();
      await t.screenshot('working-conflict');
      await apply.click();
      await fileRow(t, 'staged', 'conflit.txt').waitFor();
      assert.equal(git(t, path, 'ls-files', '-u', '--', 'conflit.txt'), '');
      const lines = numbered('ligne', 1, 20);
      lines[1] = 'main 2';
      lines.splice(15, 1, 'main 16', 'feature 16');
      assert.equal(readFileSync(join(path, 'conflit.txt'), 'utf8'), text(lines));

      await fileRow(t, 'unstaged', 'supprime.txt').click();
      await view.getByText('Ce fichier a été modifié d’un côté et supprimé de l’autre.').waitFor();
      await view.getByRole('button', { name: 'Garder : version entrante (supprime le fichier)' }).click();
      await fileRow(t, 'unstaged', 'supprime.txt').waitFor({ state: 'detached' });
      assert.equal(git(t, path, 'ls-files', '-u'), git(t, path, 'ls-files', '-u', '--', 'autre.txt'));

      writeFileSync(join(path, 'autre.txt'), 'réglé à la main\n');
      await fileRow(t, 'unstaged', 'autre.txt').hover();
      await fileRow(t, 'unstaged', 'autre.txt').getByRole('button', { name: 'Marquer comme résolu' }).click();
      await fileRow(t, 'staged', 'autre.txt').waitFor();
      assert.equal(git(t, path, 'ls-files', '-u'), '');
    }
  },

  {
    name: 'Conflicts: a rebase names its sides; one block reads 1 conflit then Conflit résolu',
    ...scenario,
    async run(t) {
      const path = rebaseConflict(t);
      await openChanges(t, path);
      await fileRow(t, 'unstaged', 'r.txt').click();
      const view = diffPanel(t);
      const block = view.getByRole('group', { name: 'Conflit 1' });
      await block.getByText('Version de la base', { exact: true }).waitFor();
      await block.getByText('Votre commit', { exact: true }).waitFor();
      await view.getByText('1 conflit', { exact: true }).waitFor();
      await block.getByRole('button', { name: 'Garder' }).nth(1).click();
      await view.getByText('Conflit résolu', { exact: true }).waitFor();
      await view.getByRole('button', { name: 'Appliquer' }).click();
      await fileRow(t, 'staged', 'r.txt').waitFor();
      assert.equal(readFileSync(join(path, 'r.txt'), 'utf8'), 'un\nfeature\ntrois\n');
    }
  },

  {
    name: 'Working tree: a clean tree says so',
    ...scenario,
    async run(t) {
      const path = t.fixtures.repository('propre');
      await openChanges(t, path);
      await panel(t).getByText('Aucune modification. Tout est enregistré dans le dernier commit.').waitFor();
      assert.equal(await section(t, 'Fichiers non indexés').count(), 0);
    }
  },
  {
    name: 'Working tree: a long list keeps only the rows in view in the page; keys, ranges and the tab stop still reach every row',
    ...scenario,
    async run(t) {
      // 12 folders of 25 untracked files, beyond the short lists whose rows are all in the page.
      const path = t.fixtures.repository('longue');
      const files = [];
      for (let folder = 0; folder < 12; folder++) {
        mkdirSync(join(path, `dossier-${String(folder).padStart(2, '0')}`));
        for (let file = 0; file < 25; file++) files.push(`dossier-${String(folder).padStart(2, '0')}/f-${String(file).padStart(2, '0')}.txt`);
      }
      for (const file of files) writeFileSync(join(path, file), `${file}\n`);
      await t.bridge.invoke({ cmd: 'set_changes_grouping', args: { grouping: 'folder' } });
      await openChanges(t, path);
      const unstaged = section(t, 'Fichiers non indexés');
      const tree = unstaged.getByRole('tree', { name: 'Fichiers non indexés' });
      await fileRow(t, 'unstaged', files[0]).waitFor();
      const inPage = () => tree.getByRole('treeitem').count();
      assert.ok((await inPage()) < 80, `${await inPage()} rows in the page`);
      // Each row says where it stands among its siblings.
      assert.deepEqual(
        await fileRow(t, 'unstaged', files[1]).evaluate((row) => [row.getAttribute('aria-level'), row.getAttribute('aria-posinset'), row.getAttribute('aria-setsize')]),
        ['2', '2', '25']
      );
      const focused = () => t.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim());
      const scroller = t.page.locator('.commit-panel .lists');
      const inView = async (name) => {
        const row = await t.page.evaluate(() => document.activeElement.getBoundingClientRect().toJSON());
        const box = await scroller.boundingBox();
        assert.ok(row.top >= box.y - 1 && row.bottom <= box.y + box.height + 1, `${name} out of view`);
      };

      // End and Home reach rows that were not in the page.
      await fileRow(t, 'unstaged', files[0]).focus();
      await t.page.keyboard.press('End');
      assert.equal(await focused(), files.at(-1));
      await inView('End');
      assert.ok((await inPage()) < 80);
      await t.page.keyboard.press('Home');
      assert.match(await focused(), /^dossier-00/);
      await inView('Home');
      for (let i = 0; i < 60; i++) await t.page.keyboard.press('ArrowDown');
      // The first folder and its 25 files, the second and its 25, then the third's eighth file.
      assert.equal(await focused(), files[57]);
      await inView('ArrowDown');

      // The tab stop stays in the page when scrolled away from, and keeps the focus.
      await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await waitFor(async () => (await fileRow(t, 'unstaged', files.at(-1)).count()) === 1, 'the last rows');
      assert.equal(await focused(), files[57]);
      assert.equal(await t.page.locator('.commit-panel [data-nav][tabindex="0"]').count(), 1);
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await focused(), files[58]);
      await inView('after a scroll');

      // A Shift range from the first file to the last, over rows never in the page together.
      await scroller.evaluate((element) => (element.scrollTop = 0));
      await fileRow(t, 'unstaged', files[0]).click();
      await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await fileRow(t, 'unstaged', files.at(-1)).click({ modifiers: ['Shift'] });
      const toolbar = t.page.getByRole('toolbar', { name: 'Fichiers sélectionnés' });
      await toolbar.getByText('300 sélectionnés').waitFor();
      assert.equal(await toolbar.getByRole('button', { name: 'Indexer', exact: true }).getAttribute('title'), 'Indexer 300 fichiers');
      const selected = (file) => fileRow(t, 'unstaged', file).getAttribute('aria-selected');
      // Ctrl takes one row inside the range back out; rows drawn after the range show the pick too.
      await fileRow(t, 'unstaged', files.at(-3)).click({ modifiers: ['Control'] });
      await toolbar.getByText('299 sélectionnés').waitFor();
      assert.deepEqual([await selected(files.at(-4)), await selected(files.at(-3)), await selected(files.at(-2))], ['true', 'false', 'true']);
      assert.equal(await toolbar.getByRole('button', { name: 'Indexer', exact: true }).getAttribute('title'), 'Indexer 299 fichiers');
      await scroller.evaluate((element) => (element.scrollTop = 0));
      await waitFor(async () => (await fileRow(t, 'unstaged', files[1]).count()) === 1, 'the first rows again');
      assert.deepEqual([await selected(files[0]), await selected(files[1])], ['true', 'true']);
      await toolbar.getByRole('button', { name: 'Indexer', exact: true }).click();
      await section(t, 'Fichiers indexés').getByRole('button', { name: 'Tout retirer' }).waitFor();
      await waitFor(async () => (await unstaged.getByRole('treeitem').count()) === 2, 'the file left out and its folder');
      assert.equal(git(t, path, 'diff', '--cached', '--name-only').trim().split('\n').length, 299);
      await fileRow(t, 'unstaged', files.at(-3)).waitFor();
    }
  }
];

/** main and feature change lines 2 and 16 of conflit.txt and autre.txt; main changes
 * supprime.txt, which feature deletes; main then merges feature and stops. */
function mergeConflicts(t) {
  const path = t.fixtures.repository('fusion', {
    'conflit.txt': text(numbered('ligne', 1, 20)),
    'supprime.txt': 'garde-moi\n',
    'autre.txt': 'base\n'
  });
  const change = (who) => {
    const lines = numbered('ligne', 1, 20);
    lines[1] = `${who} 2`;
    lines[15] = `${who} 16`;
    writeFileSync(join(path, 'conflit.txt'), text(lines));
    writeFileSync(join(path, 'autre.txt'), `${who}\n`);
  };
  git(t, path, 'checkout', '-q', '-b', 'feature');
  change('feature');
  git(t, path, 'rm', '-q', 'supprime.txt');
  git(t, path, 'commit', '-q', '-am', 'Côté feature');
  git(t, path, 'checkout', '-q', 'main');
  change('main');
  writeFileSync(join(path, 'supprime.txt'), 'garde-moi, changé\n');
  git(t, path, 'commit', '-q', '-am', 'Côté main');
  stopsOnConflicts(t, path, 'merge', 'feature');
  return path;
}

/** feature changes line 2 of r.txt, main too; feature is rebased onto main and stops. */
function rebaseConflict(t) {
  const path = t.fixtures.repository('rebase', { 'r.txt': 'un\ndeux\ntrois\n' });
  git(t, path, 'checkout', '-q', '-b', 'feature');
  writeFileSync(join(path, 'r.txt'), 'un\nfeature\ntrois\n');
  git(t, path, 'commit', '-q', '-am', 'Côté feature');
  git(t, path, 'checkout', '-q', 'main');
  writeFileSync(join(path, 'r.txt'), 'un\nmain\ntrois\n');
  git(t, path, 'commit', '-q', '-am', 'Côté main');
  git(t, path, 'checkout', '-q', 'feature');
  stopsOnConflicts(t, path, 'rebase', 'main');
  return path;
}
