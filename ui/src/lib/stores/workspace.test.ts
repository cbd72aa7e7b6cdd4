import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceGateway } from '$lib/shell/gateways';
import type { RepositorySummary, WorkspaceSnapshot } from '$lib/logic/types';
import { WorkspaceStore } from './workspace.svelte';

const repository = (path: string, name = path.split('/').pop()!): RepositorySummary => ({
  path,
  name,
  folderName: name,
  displayName: null,
  icon: null,
  state: { kind: 'available', branch: 'main', ahead: 0, behind: 0, changedFiles: 0, lastCommit: null },
  forge: null
});

const snapshot = (over: Partial<WorkspaceSnapshot> = {}): WorkspaceSnapshot => ({
  repositories: [repository('/r/a'), repository('/r/b'), repository('/r/c')],
  openTabs: ['/r/a', '/r/b', '/r/c'],
  theme: 'dark',
  panels: { right: false, bottom: true, rightWidth: 400, bottomHeight: 250, leftWidth: 200 },
  automaticUpdates: false,
  notifications: { enabled: false } as WorkspaceSnapshot['notifications'],
  changesGrouping: 'folder',
  ...over
});

type Handler = (...args: never[]) => unknown;

/** A gateway whose methods record their calls; each answers through `answers` or null. */
function fake(answers: Partial<Record<keyof WorkspaceGateway, Handler>> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const gateway = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push([name, ...args]);
          const answer = (answers as Record<string, Handler | undefined>)[name];
          if (answer) return Promise.resolve().then(() => (answer as (...a: unknown[]) => unknown)(...args));
          if (name === 'gitStatus') return Promise.resolve({ available: true, version: '2.43' });
          if (name === 'loadWorkspace') return Promise.resolve(snapshot());
          return Promise.resolve(null);
        }
    }
  ) as WorkspaceGateway;
  return { gateway, calls, names: () => calls.map(([name]) => name) };
}

const refusal = (code: string) => ({ code, message: '' });

async function started(answers: Parameters<typeof fake>[0] = {}) {
  const backend = fake(answers);
  const store = new WorkspaceStore(backend.gateway);
  await store.initialize(() => {});
  backend.calls.length = 0;
  return { store, ...backend };
}

afterEach(() => vi.useRealTimers());

describe('start-up', () => {
  it('reports the two stages, restores tabs and settings, stays at home and becomes ready', async () => {
    const backend = fake();
    const store = new WorkspaceStore(backend.gateway);
    const stages: string[] = [];
    await store.initialize((stage) => stages.push(`${stage}:${backend.calls.length}`));
    expect(stages).toEqual(['git:0', 'workspace:1']);
    expect(store.tabs).toEqual(['/r/a', '/r/b', '/r/c']);
    expect(store.view).toEqual({ kind: 'home' });
    expect([store.theme, store.automaticUpdates, store.changesGrouping, store.panels.leftWidth]).toEqual(['dark', false, 'folder', 200]);
    expect(store.ready).toBe(true);
  });

  it('reads a grouping outside the five as list, and missing notification settings as the defaults', async () => {
    const store = new WorkspaceStore(
      fake({ loadWorkspace: () => snapshot({ changesGrouping: 'size' as never, notifications: undefined as never }) }).gateway
    );
    await store.initialize(() => {});
    expect(store.changesGrouping).toBe('list');
    expect(store.notifications).toMatchObject({ enabled: true, myBranchPipelines: true, allPipelines: false, onStop: false });
  });

  it('a failed start-up still ends ready, with the failure shown', async () => {
    const store = new WorkspaceStore(fake({ gitStatus: () => Promise.reject(refusal('storage')) }).gateway);
    await store.initialize(() => {});
    expect(store.ready).toBe(true);
    expect(store.failure).not.toBeNull();
  });
});

describe('refresh', () => {
  it('after two file changes 200 ms apart: two counts at once, one refresh 1,500 ms after the first', async () => {
    vi.useFakeTimers();
    const { store, names } = await started();
    store.openRepository('/r/b');
    store.noticeFileChange('/r/b');
    await vi.advanceTimersByTimeAsync(200);
    store.noticeFileChange('/r/b');
    expect(store.fileChangeCount).toBe(2);
    await vi.advanceTimersByTimeAsync(1299);
    expect(names()).not.toContain('loadWorkspace');
    await vi.advanceTimersByTimeAsync(1);
    expect(names().filter((name) => name === 'loadWorkspace')).toHaveLength(1);
    expect(store.refreshCount).toBe(1);
  });

  it('ignores a change of a repository in a background tab', async () => {
    vi.useFakeTimers();
    const { store, calls } = await started();
    store.openRepository('/r/b');
    store.noticeFileChange('/r/a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.fileChangeCount).toBe(0);
    expect(calls).toEqual([]);
  });

  it('drops an answer overtaken by a newer refresh, its failure included', async () => {
    let release!: () => void;
    const slow = new Promise<void>((done) => (release = done));
    let first = false;
    const { store } = await started({
      loadWorkspace: async () => {
        if (first) {
          first = false;
          await slow;
          throw refusal('storage');
        }
        return snapshot({ repositories: [repository('/r/new')] });
      }
    });
    first = true;
    const stale = store.refresh();
    await store.refresh();
    release();
    await stale;
    expect(store.failure).toBeNull();
    expect(store.repositories.map((r) => r.path)).toEqual(['/r/new']);
    expect(store.refreshCount).toBe(1);
  });

  it('drops a refresh overtaken by a customisation', async () => {
    let release!: () => void;
    const slow = new Promise<void>((done) => (release = done));
    let hold = false;
    const { store } = await started({
      loadWorkspace: async () => {
        if (hold) await slow;
        return snapshot();
      },
      customizeRepository: () => ({ ...repository('/r/a'), name: 'Appli', displayName: 'Appli' })
    });
    hold = true;
    const stale = store.refresh();
    await store.customizeRepository('/r/a', 'Appli', { kind: 'default' });
    release();
    await stale;
    expect(store.find('/r/a')?.name).toBe('Appli');
    expect(store.refreshCount).toBe(0);
  });
});

describe('tabs', () => {
  it.each([
    ['the active middle tab shows its right neighbour', '/r/b', '/r/b', { kind: 'repository', path: '/r/c' }],
    ['the active last tab shows the one before', '/r/c', '/r/c', { kind: 'repository', path: '/r/b' }],
    ['a background tab keeps the view', '/r/c', '/r/a', { kind: 'repository', path: '/r/c' }]
  ])('closing %s', async (_case, shown, closed, view) => {
    const { store, calls } = await started();
    store.openRepository(shown);
    store.closeRepository(closed);
    expect(store.view).toEqual(view);
    expect(calls).toEqual([['setOpenTabs', ['/r/a', '/r/b', '/r/c'].filter((tab) => tab !== closed)]]);
  });

  it('closing the only tab shows home; opening an open tab sends nothing', async () => {
    const { store, calls } = await started({ loadWorkspace: () => snapshot({ openTabs: ['/r/a'] }) });
    store.openRepository('/r/a');
    expect(calls).toEqual([]);
    store.closeRepository('/r/a');
    expect(store.view).toEqual({ kind: 'home' });
  });

  it('removing a repository moves tab and view without set_open_tabs and ends its customising', async () => {
    const { store, names } = await started();
    store.openRepository('/r/b');
    store.startCustomizing('/r/b');
    await store.removeRepository('/r/b');
    expect(names()).toEqual(['removeRepository']);
    expect(store.tabs).toEqual(['/r/a', '/r/c']);
    expect(store.view).toEqual({ kind: 'repository', path: '/r/c' });
    expect(store.customizing).toBeNull();
    expect(store.find('/r/b')).toBeUndefined();
  });
});

describe('adding repositories', () => {
  it('a cancelled folder picker leaves the failure cleared and the view unchanged', async () => {
    const { store } = await started();
    store.failure = 'old';
    await store.openExisting();
    expect(store.failure).toBeNull();
    expect(store.view).toEqual({ kind: 'home' });
  });

  it('a folder of another user offers to trust exactly that folder; trusting it adds and refreshes', async () => {
    const { store, calls } = await started({
      pickDirectory: () => '/home/bob/r',
      addExistingRepository: () => Promise.reject(refusal('unsafeRepository')),
      trustRepository: () => repository('/home/bob/r')
    });
    await store.openExisting();
    expect(store.untrustedFolder).toBe('/home/bob/r');
    calls.length = 0;
    await store.trustRepository(store.untrustedFolder!);
    expect(calls.map(([name, ...args]) => [name, ...args].slice(0, 2))).toEqual([
      ['trustRepository', '/home/bob/r'],
      ['setOpenTabs', ['/r/a', '/r/b', '/r/c', '/home/bob/r']],
      ['gitStatus'],
      ['loadWorkspace']
    ]);
    expect(store.failure).toBeNull();
    expect(store.view).toEqual({ kind: 'repository', path: '/home/bob/r' });
  });

  it('drops a second add while one runs', async () => {
    let answer!: (folder: string | null) => void;
    const { store, names } = await started({ pickDirectory: () => new Promise((done) => (answer = done)) });
    const first = store.openExisting();
    await Promise.resolve();
    await store.createNew();
    answer(null);
    await first;
    expect(names()).toEqual(['pickDirectory']);
  });

  it('a non-empty folder given to create is asked about; refusing changes nothing and shows nothing', async () => {
    const { store, names } = await started({
      pickDirectory: () => '/full',
      createRepository: () => Promise.reject(refusal('directoryNotEmpty')),
      confirmNonEmptyFolder: () => false
    });
    await store.createNew();
    expect(names()).toEqual(['pickDirectory', 'createRepository', 'confirmNonEmptyFolder']);
    expect(store.failure).toBeNull();
    expect(store.repositories).toHaveLength(3);
  });
});

describe('settings', () => {
  it('brings the theme back when its save fails', async () => {
    const { store } = await started({ setTheme: () => Promise.reject(refusal('storage')) });
    await store.setTheme('light');
    expect(store.theme).toBe('dark');
    expect(store.failure).not.toBeNull();
  });

  it('queues grouping saves in order; a failure restores only when the grouping is still the failed one', async () => {
    const sent: string[] = [];
    const { store } = await started({
      setChangesGrouping: (grouping: never) => {
        sent.push(grouping);
        return grouping === 'status' ? Promise.reject(refusal('storage')) : null;
      }
    });
    const a = store.setChangesGrouping('status');
    const b = store.setChangesGrouping('nature');
    await Promise.all([a, b]);
    expect(sent).toEqual(['status', 'nature']);
    expect(store.changesGrouping).toBe('nature');
  });

  it('sends the whole merged notification record and keeps it after a failed save', async () => {
    const { store, calls } = await started({ setNotifications: () => Promise.reject(refusal('storage')) });
    await store.setNotifications({ onStop: true });
    expect(calls).toEqual([['setNotifications', { ...snapshot().notifications, onStop: true }]]);
    expect(store.notifications.onStop).toBe(true);
    expect(store.failure).not.toBeNull();
  });

  it('resizes in memory only and saves the whole layout once', async () => {
    const { store, calls } = await started();
    store.resizePanel({ leftWidth: 300 });
    store.resizePanel({ leftWidth: 310 });
    expect(calls).toEqual([]);
    await store.savePanels();
    expect(calls).toEqual([['setPanels', { ...snapshot().panels, leftWidth: 310 }]]);
  });

  it('a customisation replaces the name, display name and icon', async () => {
    const { store } = await started({
      customizeRepository: () => ({ ...repository('/r/a'), name: 'Appli', displayName: 'Appli', icon: { kind: 'builtin', name: 'rocket' } })
    });
    await store.customizeRepository('/r/a', ' Appli ', { kind: 'builtin', name: 'rocket' });
    expect(store.find('/r/a')).toMatchObject({ name: 'Appli', displayName: 'Appli', icon: { kind: 'builtin', name: 'rocket' } });
  });
});
