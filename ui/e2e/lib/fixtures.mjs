// Per-scenario folders and real repositories made with git, isolated from the machine's own
// configuration.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

export function makeFixtures() {
  const root = mkdtempSync(join(tmpdir(), 'wrenlock-e2e-'));
  const home = join(root, 'home');
  const configDir = join(root, 'config');
  const gitConfig = join(home, '.gitconfig');
  mkdirSync(home, { recursive: true });
  mkdirSync(configDir, { recursive: true });
  writeFileSync(gitConfig, '[user]\n\tname = Ana Test\n\temail = ana@example.com\n[init]\n\tdefaultBranch = main\n');
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    TZ: 'Europe/Paris',
    HOME: home,
    CONFIG_DIR: configDir,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    GIT_CONFIG_GLOBAL: gitConfig,
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_AUTHOR_DATE: '2026-03-01T10:00:00+01:00',
    GIT_COMMITTER_DATE: '2026-03-01T10:00:00+01:00'
  };
  const git = (cwd, ...args) => execFileSync('git', args, { cwd, env, encoding: 'utf8' });
  return {
    root,
    home,
    configDir,
    env,
    git,
    /** A repository with one commit of `files` (path → content, folders made as needed). */
    repository(name, files = { 'README.md': '# Dépôt\n' }) {
      const path = join(root, name);
      mkdirSync(path, { recursive: true });
      git(path, 'init', '-q');
      for (const [file, content] of Object.entries(files)) {
        mkdirSync(dirname(join(path, file)), { recursive: true });
        writeFileSync(join(path, file), content);
      }
      git(path, 'add', '-A');
      git(path, 'commit', '-q', '-m', 'Premier commit');
      return path;
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    }
  };
}
