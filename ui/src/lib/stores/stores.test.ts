import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Notifier, UpdateGateway, WindowGateway, WindowState } from '$lib/shell/gateways';
import type { Notice } from '$lib/logic/watcher';
import { NotificationCentre, noticeStorageKey, type NoticeStorage } from './notifications.svelte';
import { UpdateStore } from './updates.svelte';
import { CommandRegistry, type PaletteCommand } from './commands.svelte';
import { ShellState } from './shell.svelte';
import { WindowFrame } from './frame.svelte';

afterEach(() => vi.useRealTimers());

const notice = (id: string, over: Partial<Notice> = {}): Notice => ({
  id,
  kind: 'pipeline',
  state: 'successful',
  title: `Pipeline ${id}`,
  detail: 'app · main',
  path: '/r/app',
  target: id,
  url: `https://example.org/${id}`,
  at: 1_000,
  read: false,
  ...over
});

function memoryStorage(initial?: string): NoticeStorage & { value: string | null } {
  const storage = {
    value: initial ?? null,
    getItem: (key: string) => (key === noticeStorageKey ? storage.value : null),
    setItem: (key: string, value: string) => {
      if (key === noticeStorageKey) storage.value = value;
    }
  };
  return storage;
}

const granting = (answer: boolean | Error) =>
  ({ send: vi.fn(async () => (answer instanceof Error ? Promise.reject(answer) : answer)) }) as unknown as Notifier & {
    send: ReturnType<typeof vi.fn>;
  };

describe('NotificationCentre', () => {
  it.each([
    ['not JSON', '{oops', 0],
    ['a JSON object', '{"id":"a"}', 0],
    ['elements without read', JSON.stringify([{ ...notice('a'), read: undefined }, notice('b')]), 1],
    ['a state still running', JSON.stringify([notice('a', { state: 'inProgress' as never }), notice('b')]), 1],
    ['forty notices', JSON.stringify(Array.from({ length: 40 }, (_, i) => notice(`n${i}`))), 30]
  ])('loading %s keeps what can be read', (_case, stored, count) => {
    expect(new NotificationCentre(granting(true), null, memoryStorage(stored)).notices).toHaveLength(count);
  });

  it('puts a known id on top, unread, without a duplicate; a 31st drops the oldest; all saved whole', async () => {
    const storage = memoryStorage(JSON.stringify(Array.from({ length: 30 }, (_, i) => notice(`n${i}`, { read: true }))));
    const centre = new NotificationCentre(granting(true), null, storage);
    await centre.receive(notice('n5'));
    expect(centre.notices.map((n) => n.id).slice(0, 2)).toEqual(['n5', 'n0']);
    expect(centre.notices).toHaveLength(30);
    expect(centre.unread).toBe(1);
    await centre.receive(notice('new'));
    expect(centre.notices).toHaveLength(30);
    expect(centre.notices.at(-1)!.id).toBe('n28');
    expect(JSON.parse(storage.value!)).toEqual(centre.notices);
  });

  it('sends the desktop notification and records a refusal or a failure', async () => {
    const notifier = granting(false);
    const centre = new NotificationCentre(notifier, null, memoryStorage());
    await centre.receive(notice('a', { title: 'Build terminé', detail: 'app · main\n2 min' }));
    expect(notifier.send).toHaveBeenCalledWith('Build terminé', 'app · main\n2 min');
    expect(centre.refused).toBe(true);
    expect(centre.notices).toHaveLength(1);
    const failing = new NotificationCentre(granting(new Error('no bus')), null, memoryStorage());
    await failing.sendTest();
    expect(failing.refused).toBe(true);
    const fine = new NotificationCentre(granting(true), null, memoryStorage());
    await fine.sendTest();
    expect(fine.refused).toBe(false);
  });

  it('marks all read, opens a notice with its focus, and survives a storage that refuses writes', () => {
    const storage = memoryStorage(JSON.stringify([notice('a'), notice('b'), notice('c')]));
    storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    const centre = new NotificationCentre(granting(true), null, storage);
    centre.open(centre.notices[1]);
    expect(centre.unread).toBe(2);
    expect(centre.focus).toEqual({ path: '/r/app', kind: 'pipeline', target: 'b' });
    centre.markAllRead();
    expect(centre.unread).toBe(0);
  });
});

function updateGateway(over: Partial<Record<'supported' | 'check' | 'install', (...args: never[]) => unknown>> = {}) {
  const gateway = {
    supported: vi.fn(over.supported ?? (async () => true)),
    check: vi.fn(over.check ?? (async () => ({ version: '1.1.0', notes: 'Nouveautés' }))),
    install: vi.fn(over.install ?? (async () => {}))
  };
  return gateway as unknown as UpdateGateway & typeof gateway;
}

describe('UpdateStore', () => {
  it('searches quietly 4 s after start only with automatic updates; a quiet failure goes back to idle', async () => {
    vi.useFakeTimers();
    const gateway = updateGateway({ check: async () => Promise.reject(new Error('offline')) });
    const store = new UpdateStore(gateway);
    await store.start(true);
    await vi.advanceTimersByTimeAsync(3999);
    expect(gateway.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(gateway.check).toHaveBeenCalledTimes(1);
    expect(store.status).toEqual({ kind: 'idle' });
    const off = updateGateway();
    const manual = new UpdateStore(off);
    await manual.start(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(off.check).not.toHaveBeenCalled();
    await manual.check();
    expect(manual.status).toMatchObject({ kind: 'available', update: { version: '1.1.0' } });
  });

  it('runs one search for two asked at once, and a failed updates_supported leaves updates off', async () => {
    const gateway = updateGateway();
    const store = new UpdateStore(gateway);
    await Promise.all([store.check(), store.check()]);
    expect(gateway.check).toHaveBeenCalledTimes(1);
    vi.useFakeTimers();
    const broken = updateGateway({ supported: async () => Promise.reject(new Error('x')) });
    const off = new UpdateStore(broken);
    await off.start(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(off.supported).toBe(false);
    expect(broken.check).not.toHaveBeenCalled();
  });

  it.each([
    ['Invalid SIGNATURE for update', 'la signature de cette mise à jour n’est pas valide, elle n’a donc pas été installée.'],
    ['rename: Permission denied', 'Wrenlock ne peut pas se remplacer à cet emplacement. Sur macOS, déplacez-le dans le dossier Applications, puis réessayez.'],
    ['Read-only file system', 'Wrenlock ne peut pas se remplacer à cet emplacement. Sur macOS, déplacez-le dans le dossier Applications, puis réessayez.'],
    ['timeout', 'vérifiez votre connexion, puis réessayez.']
  ])('an install failing with "%s" keeps the update and says why', async (message, text) => {
    const store = new UpdateStore(updateGateway({ install: async () => Promise.reject(message) }));
    await store.check();
    await store.install();
    expect(store.status).toEqual({ kind: 'failed', message: text, update: { version: '1.1.0', notes: 'Nouveautés' } });
    expect(store.announced).toBe(true);
  });

  it('follows the download in whole percents, or none without a total, then restarts; announced over dismissed', async () => {
    const seen: unknown[] = [];
    let store!: UpdateStore;
    const gateway = updateGateway({
      install: async (progress: (received: number, total: number | null) => void, done: () => void) => {
        progress(10, null);
        seen.push(store.status);
        progress(50, 200);
        seen.push(store.status);
        done();
      }
    });
    store = new UpdateStore(gateway);
    await store.check();
    store.dismiss();
    expect(store.announced).toBe(false);
    const installing = store.install();
    expect(store.announced).toBe(true);
    await installing;
    expect(seen).toMatchObject([{ percent: null }, { percent: 25 }]);
    expect(store.status.kind).toBe('restarting');
  });

  it('after "Plus tard" the card stays hidden until a new search finds the update again', async () => {
    const store = new UpdateStore(updateGateway());
    await store.check();
    store.dismiss();
    expect(store.announced).toBe(false);
    await store.check();
    expect(store.announced).toBe(true);
  });
});

describe('CommandRegistry and ShellState', () => {
  const key = (over: Partial<KeyboardEvent>) => ({ key: '', code: '', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...over });

  it('lists page entries first and only enabled ones; a matched disabled shortcut is consumed without running', () => {
    const registry = new CommandRegistry(false);
    const ran: string[] = [];
    const entry = (id: string, over: Partial<PaletteCommand> = {}): PaletteCommand => ({ id, label: id, group: 'g', run: () => ran.push(id), ...over });
    registry.app = [entry('close', { shortcut: { key: 'w', ctrl: true }, enabled: () => false }), entry('home')];
    registry.page = [entry('fetch'), entry('hidden', { enabled: () => false })];
    expect(registry.available.map((c) => c.id)).toEqual(['fetch', 'home']);
    expect(registry.handleKey(key({ key: 'w', ctrlKey: true }))).toBe(true);
    expect(registry.handleKey(key({ key: 'x', ctrlKey: true }))).toBe(false);
    // Asking whether a key is taken runs nothing, enabled entry or not.
    registry.app = [...registry.app, entry('enabled-w', { shortcut: { key: 'w', ctrl: true, shift: true } })];
    expect([key({ key: 'w', ctrlKey: true }), key({ key: 'W', ctrlKey: true, shiftKey: true }), key({ key: 'w' })].map((event) => registry.takes(event))).toEqual([true, true, false]);
    expect(ran).toEqual([]);
    registry.page = [entry('page-k', { shortcut: { key: 'k', ctrl: true } })];
    registry.app = [entry('app-k', { shortcut: { key: 'k', ctrl: true } })];
    registry.handleKey(key({ key: 'k', ctrlKey: true }));
    expect(ran).toEqual(['page-k']);
  });

  it('a view being left cannot remove the sections of the view that replaced it', () => {
    const shell = new ShellState();
    const first = (() => {}) as never;
    const second = (() => {}) as never;
    const removeFirst = shell.provideSections(first);
    const removeSecond = shell.provideSections(second);
    removeFirst();
    expect(shell.sidebarSections).toBe(second);
    removeSecond();
    expect(shell.sidebarSections).toBeNull();
  });
});

describe('WindowFrame', () => {
  function windowGateway(decorated: boolean, register: () => Promise<() => void>) {
    let listener: ((state: WindowState) => void) | null = null;
    const gateway = {
      isDecorated: vi.fn(async () => decorated),
      state: vi.fn(async () => ({ maximized: false, focused: true })),
      onStateChange: vi.fn(async (callback: (state: WindowState) => void) => {
        listener = callback;
        return register();
      }),
      minimize: vi.fn(async () => Promise.reject('refused')),
      toggleMaximize: vi.fn(async () => {}),
      close: vi.fn(async () => {})
    };
    return { gateway: gateway as unknown as WindowGateway & typeof gateway, emit: (state: WindowState) => listener?.(state) };
  }
  const settle = () => new Promise((done) => setTimeout(done, 0));

  it('draws no own frame on a decorated window, even when started as on Windows', async () => {
    const { gateway } = windowGateway(true, async () => () => {});
    const frame = new WindowFrame(gateway, true);
    frame.start();
    await settle();
    expect(frame.custom).toBe(false);
    expect(gateway.onStateChange).not.toHaveBeenCalled();
  });

  it('follows maximise and focus without decorations, and a stop before the listener is registered removes it', async () => {
    const removed = vi.fn();
    const { gateway, emit } = windowGateway(false, async () => removed);
    const frame = new WindowFrame(gateway, false);
    frame.start();
    await settle();
    expect(frame.custom).toBe(true);
    emit({ maximized: true, focused: false });
    expect([frame.maximized, frame.focused]).toEqual([true, false]);
    frame.minimize();
    await settle();

    let finishRegistration!: () => void;
    const late = windowGateway(false, () => new Promise((done) => (finishRegistration = () => done(removed))));
    const stop = new WindowFrame(late.gateway, false).start();
    await settle();
    stop();
    finishRegistration();
    await settle();
    expect(removed).toHaveBeenCalledTimes(1);
  });
});
