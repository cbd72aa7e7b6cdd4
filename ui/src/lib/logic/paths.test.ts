import { describe, expect, it } from 'vitest';
import {
  cloneFolderName,
  defaultRemote,
  defaultWorktreePath,
  joinPath,
  lastParentFolder,
  lastPathComponent,
  shortenHome,
  worktreeLabel
} from './paths';
import type { WorktreeEntry } from './types';

describe('cloneFolderName', () => {
  it.each([
    ['https://example.org/team/app.git/', 'app'],
    ['  git@example.org:team/site.git ', 'site'],
    ['git@example.org:app', 'app'],
    ['C:\\src\\tool\\', 'tool'],
    ['https://example.org/.git', ''],
    ['https://example.org/team/-x.git', ''],
    ['', '']
  ])('%j gives %j', (address, name) => {
    expect(cloneFolderName(address)).toBe(name);
  });
});

describe('folders', () => {
  it.each([
    [['/home/ada/a', '/home/ada/src/b'], '/home/ada/src'],
    [['C:\\src\\b'], 'C:\\src'],
    [['/b'], ''],
    [['b'], ''],
    [[], '']
  ])('lastParentFolder(%j) is %j', (paths, folder) => {
    expect(lastParentFolder(paths)).toBe(folder);
  });

  it.each([
    ['/home/ada/src/', 'app', '/home/ada/src/app'],
    ['/home/ada', 'app', '/home/ada/app'],
    ['C:\\src\\', 'app', 'C:\\src\\app'],
    ['/', 'app', '/app']
  ])('joinPath(%j, %j) is %j', (folder, name, joined) => {
    expect(joinPath(folder, name)).toBe(joined);
  });

  it.each([
    ['/src/app/', 'app'],
    ['C:\\src\\tool', 'tool'],
    ['app', 'app']
  ])('lastPathComponent(%j) is %j', (path, component) => {
    expect(lastPathComponent(path)).toBe(component);
  });

  it('worktreeLabel is the branch, or the folder when detached', () => {
    const worktree = (branch: string | null): WorktreeEntry => ({
      path: '/src/app-hotfix',
      shortId: 'abc1234',
      branch,
      isCurrent: false,
      isMain: false,
      locked: false,
      missing: false
    });
    expect(worktreeLabel(worktree('hotfix/x'))).toBe('hotfix/x');
    expect(worktreeLabel(worktree(null))).toBe('app-hotfix');
  });

  it.each([
    ['/src/app', 'feature/login', '/src/app-feature-login'],
    ['/src/app', '  a//b\\c ', '/src/app-a-b-c'],
    ['/src/app/', 'x', '/src/app-x'],
    ['C:\\src\\app', 'fix/1', 'C:\\src\\app-fix-1'],
    ['/app', 'x', '/app-x'],
    ['app', 'x', 'app/app-x'],
    ['/src/app', '  ', ''],
    ['/src/app', '', '']
  ])('defaultWorktreePath(%j, %j) is %j', (repository, branch, path) => {
    expect(defaultWorktreePath(repository, branch)).toBe(path);
  });

  it('defaultRemote prefers origin, else the first', () => {
    expect(defaultRemote(['upstream', 'origin'])).toBe('origin');
    expect(defaultRemote(['upstream', 'fork'])).toBe('upstream');
    expect(defaultRemote([])).toBeNull();
  });
});

describe('shortenHome', () => {
  it.each([
    ['/home/ada/src/app', '~/src/app'],
    ['/home/ada', '~'],
    ['/Users/ada/code', '~/code'],
    ['C:\\Users\\ada\\src', '~/src'],
    ['c:/Users/ada', '~'],
    ['/home', '/home'],
    ['/home/', '/home/'],
    ['/srv/home/ada', '/srv/home/ada'],
    ['D:\\work\\app', 'D:/work/app']
  ])('%j is shown as %j', (path, shown) => {
    expect(shortenHome(path)).toBe(shown);
  });
});
