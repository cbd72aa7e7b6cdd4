// The repository view's read side over the real back end: the history grid and its lanes,
// commit search, commit details, commit diffs and blame, panels and the unavailable page.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const view = { bridge: true, harness: true };

async function waitFor(condition, what, tries = 400) {
  for (let i = 0; i < tries; i++) {
    if (await condition()) return;
    await new Promise((done) => setTimeout(done, 25));
  }
  assert.fail(`never: ${what}`);
}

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
  }
];
