import { describe, expect, it } from 'vitest';
import {
  builtinIcons,
  closeTab,
  defaultNotificationSettings,
  emptyLfsStatus,
  iconChoiceOf,
  isRepositoryView,
  openTab,
  repositoryTitle,
  repositoryView,
  sameIconChoice,
  startupStages,
  withAppearance,
  type View
} from './views';
import type { RepositorySummary } from './types';

function summary(fields: Partial<RepositorySummary> = {}): RepositorySummary {
  return {
    path: '/src/app',
    name: 'app',
    folderName: 'app',
    displayName: null,
    icon: null,
    state: { kind: 'available', branch: 'main', ahead: 0, behind: 0, changedFiles: 0, lastCommit: null },
    forge: null,
    ...fields
  };
}

describe('views and tabs', () => {
  const home: View = { kind: 'home' };

  it('repositoryView and isRepositoryView', () => {
    expect(repositoryView('/a')).toEqual({ kind: 'repository', path: '/a' });
    expect(isRepositoryView(repositoryView('/a'), '/a')).toBe(true);
    expect(isRepositoryView(repositoryView('/a'), '/b')).toBe(false);
    expect(isRepositoryView({ kind: 'settings' }, '/a')).toBe(false);
  });

  it('openTab appends once', () => {
    expect(openTab(['/a'], '/b')).toEqual(['/a', '/b']);
    expect(openTab(['/a', '/b'], '/a')).toEqual(['/a', '/b']);
  });

  it.each([
    ['the active middle tab shows the one that took its place', ['/a', '/b', '/c'], repositoryView('/b'), '/b', ['/a', '/c'], repositoryView('/c')],
    ['the active last tab shows the one before', ['/a', '/b', '/c'], repositoryView('/c'), '/c', ['/a', '/b'], repositoryView('/b')],
    ['the only tab shows home', ['/a'], repositoryView('/a'), '/a', [], home],
    ['an inactive tab keeps the view', ['/a', '/b'], repositoryView('/a'), '/b', ['/a'], repositoryView('/a')],
    ['a tab closed from settings keeps settings', ['/a'], { kind: 'settings' } as View, '/a', [], { kind: 'settings' } as View],
    ['a path not open changes nothing', ['/a'], repositoryView('/a'), '/z', ['/a'], repositoryView('/a')]
  ])('closeTab: %s', (_, tabs, view, path, nextTabs, nextView) => {
    expect(closeTab(tabs, view, path)).toEqual({ tabs: nextTabs, view: nextView });
  });

  it('closeTab does not change the tab list it is given', () => {
    const tabs = ['/a', '/b'];
    closeTab(tabs, repositoryView('/a'), '/a');
    expect(tabs).toEqual(['/a', '/b']);
  });
});

describe('repositoryTitle', () => {
  it.each([
    ['on a branch', summary(), 'app — main'],
    ['detached', summary({ state: { kind: 'available', branch: null, ahead: 0, behind: 0, changedFiles: 0, lastCommit: null } }), 'app'],
    ['missing', summary({ state: { kind: 'missing' } }), 'app']
  ])('%s', (_, repository, title) => {
    expect(repositoryTitle(repository)).toBe(title);
  });

  it('is null without a repository', () => {
    expect(repositoryTitle(null)).toBeNull();
    expect(repositoryTitle(undefined)).toBeNull();
  });
});

describe('appearance', () => {
  it('lists the seventeen built-in icons in order', () => {
    expect(builtinIcons).toHaveLength(17);
    expect(builtinIcons[0]).toBe('code');
    expect(builtinIcons.at(-1)).toBe('lock');
  });

  it('iconChoiceOf and sameIconChoice', () => {
    expect(iconChoiceOf(null)).toEqual({ kind: 'default' });
    expect(iconChoiceOf({ kind: 'builtin', name: 'rocket' })).toEqual({ kind: 'builtin', name: 'rocket' });
    expect(iconChoiceOf({ kind: 'image', file: 'a.png', src: 'data:image/png;base64,AA' })).toEqual({ kind: 'image', file: 'a.png' });
    expect(sameIconChoice({ kind: 'default' }, { kind: 'default' })).toBe(true);
    expect(sameIconChoice({ kind: 'builtin', name: 'leaf' }, { kind: 'builtin', name: 'leaf' })).toBe(true);
    expect(sameIconChoice({ kind: 'builtin', name: 'leaf' }, { kind: 'builtin', name: 'lock' })).toBe(false);
    expect(sameIconChoice({ kind: 'image', file: 'a' }, { kind: 'image', file: 'b' })).toBe(false);
    expect(sameIconChoice({ kind: 'image', file: 'a' }, { kind: 'default' })).toBe(false);
  });

  it('withAppearance takes name and icon from the saved summary, else the folder name', () => {
    const before = summary({ state: { kind: 'missing' } });
    const named = withAppearance(before, summary({ displayName: 'Mon app', icon: { kind: 'builtin', name: 'leaf' } }));
    expect(named).toEqual({ ...before, displayName: 'Mon app', name: 'Mon app', icon: { kind: 'builtin', name: 'leaf' } });
    const plain = withAppearance({ ...before, name: 'Ancien', displayName: 'Ancien' }, summary());
    expect(plain).toMatchObject({ name: 'app', displayName: null, icon: null, state: { kind: 'missing' } });
  });

  it('default notification settings', () => {
    expect(defaultNotificationSettings()).toEqual({
      enabled: true,
      myBranchPipelines: true,
      allPipelines: false,
      myPullRequests: true,
      reviewPullRequests: false,
      onSuccess: true,
      onFailure: true,
      onStop: false,
      allRepositories: false,
      keepInTray: false
    });
  });

  it('start-up stages and the empty LFS status', () => {
    expect(startupStages).toEqual({
      git: { fraction: 0.35, label: 'Recherche de Git…' },
      workspace: { fraction: 0.7, label: 'Restauration des dépôts…' }
    });
    expect(emptyLfsStatus()).toEqual({ installed: false, patterns: [] });
  });
});
