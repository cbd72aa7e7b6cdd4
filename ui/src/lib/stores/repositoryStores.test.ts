import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ExtrasGateway, ReferenceGateway, RemoteGateway } from '$lib/shell/gateways';
import type { CredentialsDto, RepositoryRefs } from '$lib/logic/types';
import { nextOperationId } from '$lib/services/exchange';
import { ExtrasStore, ReferencesStore } from './references.svelte';
import { RemoteOperationRunner } from './remoteOperations.svelte';

type Handler = (...args: never[]) => unknown;

/** Records every call; a method answers through its handler (a value, a promise or a throw), else null. */
function fake<G>(handlers: Record<string, Handler> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const gateway = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push([name, ...args]);
          const handler = handlers[name] as ((...a: unknown[]) => unknown) | undefined;
          return Promise.resolve().then(() => (handler ? handler(...args) : null));
        }
    }
  ) as G;
  return { gateway, calls, names: () => calls.map(([name]) => name) };
}

function deferred<T = null>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const refusal = (code: string, message = '') => ({ code, message });
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

const refs = (over: Partial<RepositoryRefs> = {}): RepositoryRefs => ({
  local: [{ name: 'main', target: 'a'.repeat(40), shortTarget: 'aaaaaaa', upstream: null, ahead: 0, behind: 0, isCurrent: true }],
  remotes: [],
  tags: [],
  stashes: [],
  ...over
});

afterEach(() => vi.useRealTimers());

describe('operation identifiers', () => {
  it('come from one page-wide counter and are never reused', () => {
    const [a, b] = [nextOperationId(), nextOperationId()];
    expect(a).toMatch(/^echange-\d+$/);
    expect(Number(b.slice(8))).toBe(Number(a.slice(8)) + 1);
  });
});

describe('ReferencesStore', () => {
  it('reads, keeps the old lists on a failed read and reports it, and is loaded either way', async () => {
    let answer: () => unknown = () => refs();
    const failures: string[] = [];
    const backend = fake<ReferenceGateway>({ repositoryRefs: () => answer() });
    const store = new ReferencesStore(backend.gateway, '/r', () => {}, (text) => failures.push(text));
    expect([store.loaded, store.current]).toEqual([false, null]);
    await store.refresh();
    expect([store.loaded, store.current?.name]).toEqual([true, 'main']);
    answer = () => {
      throw refusal('git', 'boom');
    };
    await store.refresh();
    expect(store.refs.local).toHaveLength(1);
    expect(failures).toHaveLength(1);
  });

  it('runs one reported action at a time, reports its failure, then reads and calls onChanged', async () => {
    const gate = deferred();
    const order: string[] = [];
    const backend = fake<ReferenceGateway>({
      confirmAction: () => true,
      deleteTag: () => gate.promise,
      repositoryRefs: () => (order.push('read'), refs())
    });
    const store = new ReferencesStore(backend.gateway, '/r', () => order.push('changed'), (text) => order.push(`failure:${text}`));
    const first = store.deleteTag('v1');
    await flush();
    expect(store.busy).toBe(true);
    await store.deleteTag('v2');
    expect(backend.calls.filter(([name]) => name === 'deleteTag')).toEqual([['deleteTag', '/r', 'v1']]);
    gate.reject(refusal('notFound'));
    await first;
    expect(order[0]).toMatch(/^failure:./);
    expect(order.slice(1)).toEqual(['read', 'changed']);
    expect(store.busy).toBe(false);
  });

  it('stays busy until the last of two overlapping actions ends; a caller action fails back to its caller', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first.promise, second.promise];
    const backend = fake<ReferenceGateway>({ createBranch: () => answers.shift(), repositoryRefs: () => refs() });
    const changed = vi.fn();
    const store = new ReferencesStore(backend.gateway, '/r', changed, () => {});
    const a = store.createBranch('x', null, false);
    const b = store.createBranch('y', null, false);
    await flush();
    first.resolve(null);
    await a;
    expect(store.busy).toBe(true);
    second.reject(refusal('alreadyExists'));
    await expect(b).rejects.toEqual(refusal('alreadyExists'));
    expect(store.busy).toBe(false);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('sends the stash-and-switch of a conflicting switch, and nothing changes after dispose', async () => {
    const backend = fake<ReferenceGateway>({
      switchBranch: (() => {
        let first = true;
        return () => {
          if (first) {
            first = false;
            throw refusal('localChangesConflict');
          }
          return null;
        };
      })(),
      confirmAction: () => true,
      repositoryRefs: () => refs()
    });
    const store = new ReferencesStore(backend.gateway, '/r', () => {}, () => {});
    await store.switchTo('feature');
    expect(backend.names()).toEqual(['switchBranch', 'confirmAction', 'stashSave', 'switchBranch', 'repositoryRefs']);
    expect(backend.calls[2]).toEqual(['stashSave', '/r', 'Avant de passer à feature', true]);

    const late = deferred<RepositoryRefs>();
    const slow = fake<ReferenceGateway>({ repositoryRefs: () => late.promise });
    const disposed = new ReferencesStore(slow.gateway, '/r', () => {}, () => {});
    const read = disposed.refresh();
    disposed.dispose();
    late.resolve(refs());
    await read;
    expect([disposed.loaded, disposed.refs.local]).toEqual([false, []]);
  });
});

describe('ExtrasStore', () => {
  it('reads the three lists together; a failed read keeps its list without a message', async () => {
    let worktreesFail = false;
    const failures: string[] = [];
    const backend = fake<ExtrasGateway>({
      submodules: () => [{ path: 'lib', shortId: 'abc', state: 'notInitialized' }],
      worktrees: () => {
        if (worktreesFail) throw refusal('git', 'x');
        return [{ path: '/w', shortId: 'a', branch: 'main', isCurrent: true, isMain: true, locked: false, missing: false }];
      },
      lfsStatus: () => ({ installed: true, patterns: ['*.psd'] })
    });
    const store = new ExtrasStore(backend.gateway, '/r', () => {}, (text) => failures.push(text));
    await store.refresh();
    worktreesFail = true;
    await store.refresh();
    expect([store.submodules.length, store.worktrees.length, store.lfs.patterns]).toEqual([1, 1, ['*.psd']]);
    expect(failures).toEqual([]);
  });

  it('reports a removal failure and reads again; a track failure reaches the caller', async () => {
    const failures: string[] = [];
    const changed = vi.fn();
    const backend = fake<ExtrasGateway>({
      confirmAction: () => true,
      lfsUntrack: () => {
        throw refusal('git', 'nope');
      },
      lfsTrack: () => {
        throw refusal('invalidPattern');
      }
    });
    const store = new ExtrasStore(backend.gateway, '/r', changed, (text) => failures.push(text));
    await store.lfsUntrack('*.bin');
    expect(failures).toHaveLength(1);
    expect(changed).toHaveBeenCalledTimes(1);
    await expect(store.lfsTrack('#x')).rejects.toEqual(refusal('invalidPattern'));
    expect(changed).toHaveBeenCalledTimes(1);
  });
});

describe('RemoteOperationRunner', () => {
  function runner(handlers: Record<string, Handler> = {}) {
    const backend = fake<RemoteGateway>({ operation: () => 'none', ...handlers });
    const failures: string[] = [];
    const events: string[] = [];
    const store = new RemoteOperationRunner(
      backend.gateway,
      '/r',
      () => events.push('changed'),
      (text) => (failures.push(text), events.push('failure'))
    );
    return { store, failures, events, ...backend };
  }

  it('runs one transfer at a time with a fresh id, keeps only its own progress, shows the success text for 2,400 ms', async () => {
    vi.useFakeTimers();
    const gate = deferred();
    const { store, calls, events } = runner({ fetch: () => gate.promise });
    const fetching = store.fetch();
    await vi.advanceTimersByTimeAsync(0);
    expect([store.running, store.runningLabel, store.cancellable]).toEqual(['fetch', 'Récupération des changements', true]);
    const id = calls.find(([name]) => name === 'fetch')![3] as string;
    expect(id).toMatch(/^echange-\d+$/);
    await expect(store.pull()).resolves.toBe(false);
    await store.local('Fusion de x', async () => 'x fusionnée');
    expect(calls.filter(([name]) => name === 'pull')).toEqual([]);

    store.noticeProgress({ operationId: 'echange-0', stage: 'receiving', percent: 10 });
    expect(store.progress).toBeNull();
    store.noticeProgress({ operationId: id, stage: 'receiving', percent: 42 });
    expect(store.progress?.percent).toBe(42);

    gate.resolve(null);
    await expect(fetching).resolves.toBe(true);
    expect([store.running, store.progress, store.doneMessage]).toEqual([null, null, 'Changements récupérés']);
    expect(events).toEqual(['changed']);
    expect(calls.at(-1)).toEqual(['operation', '/r']);
    await vi.advanceTimersByTimeAsync(2399);
    expect(store.doneMessage).toBe('Changements récupérés');
    await vi.advanceTimersByTimeAsync(1);
    expect(store.doneMessage).toBeNull();
  });

  it('clears the success text at once when another operation starts', async () => {
    vi.useFakeTimers();
    const gate = deferred();
    const answers = [null, gate.promise];
    const { store } = runner({ push: () => answers.shift() });
    const branch = { name: 'main', target: '', shortTarget: '', upstream: 'origin/main', ahead: 1, behind: 0, isCurrent: true };
    await store.push(branch, ['origin']);
    expect(store.doneMessage).toBe('Changements envoyés');
    const second = store.pushTag('v1', 'origin');
    await vi.advanceTimersByTimeAsync(0);
    expect([store.doneMessage, store.runningLabel]).toEqual([null, 'Échange avec le dépôt distant']);
    gate.resolve(null);
    await second;
    expect(store.doneMessage).toBe('Envoi terminé');
  });

  it('cancels with the running id and ends with neither failure nor success text; conflicts are not reported', async () => {
    const gate = deferred();
    const { store, calls, failures, events } = runner({
      fetch: () => gate.promise,
      cancel: () => {
        gate.reject(refusal('cancelled'));
        return null;
      },
      pull: () => {
        throw refusal('operationConflict');
      }
    });
    const fetching = store.fetch();
    await flush();
    store.cancel();
    await expect(fetching).resolves.toBe(false);
    const id = calls.find(([name]) => name === 'fetch')![3];
    expect(calls.find(([name]) => name === 'cancel')).toEqual(['cancel', id]);
    await store.pull();
    expect([failures, store.doneMessage, events]).toEqual([[], null, ['changed', 'changed']]);
  });

  it('reports other failures and settles; the operation state is read only when idle', async () => {
    let operation = 'merge';
    const gate = deferred<string>();
    const { store, failures } = runner({
      operation: () => operation,
      lfsPull: () => {
        throw refusal('remoteUnreachable', 'hôte inconnu');
      }
    });
    await store.lfsPull();
    expect(failures).toHaveLength(1);
    expect(failures[0]).toContain('hôte inconnu');
    expect(store.operation).toBe('merge');
    operation = 'none';
    const task = store.local('Cherry-pick en cours', () => gate.promise);
    await store.refresh();
    expect(store.operation).toBe('merge');
    expect([store.runningLabel, store.cancellable]).toEqual(['Cherry-pick en cours', false]);
    gate.resolve('Commit repris');
    await task;
    expect([store.operation, store.doneMessage]).toEqual(['none', 'Commit repris']);
  });

  it('asks for credentials, retries with the same id, and a closed prompt abandons silently', async () => {
    const tried: (CredentialsDto | null)[] = [];
    const ids: unknown[] = [];
    const { store, failures } = runner({
      fetch: (_path: never, credentials: never, id: never) => {
        tried.push(credentials);
        ids.push(id);
        throw refusal('authRequired');
      }
    });
    const fetching = store.fetch();
    await flush();
    expect(store.credentials?.request).toEqual({ purpose: 'récupérer les changements', rejected: false });
    store.answerCredentials({ username: 'u', password: ' p ', save: true });
    await flush();
    expect(store.credentials?.request.rejected).toBe(true);
    store.answerCredentials(null);
    await expect(fetching).resolves.toBe(false);
    expect(tried).toEqual([null, { username: 'u', password: ' p ', save: true }]);
    expect(new Set(ids).size).toBe(1);
    expect([failures, store.doneMessage, store.credentials]).toEqual([[], null, null]);
  });

  it('dispose answers a pending question with null and nothing is reported or read after it', async () => {
    const { store, failures, events, names } = runner({ fetch: () => Promise.reject(refusal('authRequired')) });
    const fetching = store.fetch();
    await flush();
    expect(store.credentials).not.toBeNull();
    store.dispose();
    await expect(fetching).resolves.toBe(false);
    expect([failures, events, store.credentials]).toEqual([[], [], null]);
    expect(names()).not.toContain('operation');
  });

  it('reports a failed abort, continue or skip and a failed removal; remote address failures reach the caller', async () => {
    const { store, failures } = runner({
      operation: () => 'rebase',
      confirmAction: () => true,
      continueOperation: () => {
        throw refusal('git', 'conflits');
      },
      addRemote: () => {
        throw refusal('alreadyExists');
      }
    });
    await store.refresh();
    await store.continueOperation();
    expect(failures).toHaveLength(1);
    await expect(store.addRemote('origin', 'https://h/r.git')).rejects.toEqual(refusal('alreadyExists'));
    expect(failures).toHaveLength(1);
  });
});
