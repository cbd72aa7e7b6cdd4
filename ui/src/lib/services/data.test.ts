import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommitGateway, GraphGateway } from '$lib/shell/gateways';
import type { GraphModeDto, GraphRow, GraphSummary } from '$lib/logic/types';
import { Backoff, CoalescingRunner, CommitInspector, ExpiringCache, GraphPages, Poller, PromiseCache } from './data';

/** A promise with its settle functions in hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((done) => setTimeout(done, 0));

describe('CoalescingRunner', () => {
  it('folds the calls made during a run into one further run, and all callers settle after it', async () => {
    const runs: ReturnType<typeof deferred<void>>[] = [];
    const runner = new CoalescingRunner(() => {
      const run = deferred<void>();
      runs.push(run);
      return run.promise;
    });
    const first = runner.run();
    expect(runs).toHaveLength(1);
    const during = [runner.run(), runner.run(), runner.run()];
    expect(during.every((promise) => promise === first)).toBe(true);
    let settled = false;
    void first.then(() => (settled = true));
    runs[0].resolve();
    await flush();
    expect(runs).toHaveLength(2);
    expect(settled).toBe(false);
    runs[1].resolve();
    await Promise.all(during);
    expect(runs).toHaveLength(2);
    // Idle again: the next call starts a run at once.
    void runner.run();
    expect(runs).toHaveLength(3);
  });

  it('rejects every caller of a failed loop; the next call starts a new loop; stop ends for good', async () => {
    let calls = 0;
    const runner = new CoalescingRunner(async () => {
      calls += 1;
      if (calls === 1) throw new Error('refused');
    });
    const a = runner.run();
    const b = runner.run();
    await expect(a).rejects.toThrow('refused');
    await expect(b).rejects.toThrow('refused');
    await runner.run();
    expect(calls).toBe(2);
    runner.stop();
    await runner.run();
    await runner.run();
    expect(calls).toBe(2);
  });
});

describe('PromiseCache', () => {
  it('evicts the least recently used key: a, b, a, c keeps a and c', async () => {
    const cache = new PromiseCache<string>(2);
    const asked: string[] = [];
    const get = (key: string) => cache.get(key, async () => (asked.push(key), key));
    for (const key of ['a', 'b', 'a', 'c']) await get(key);
    asked.length = 0;
    await get('a');
    await get('c');
    expect(asked).toEqual([]);
    await get('b');
    expect(asked).toEqual(['b']);
  });

  it('forgets a failed answer only when it is still the entry of its key', async () => {
    const cache = new PromiseCache<number>(4);
    const failing = deferred<number>();
    const first = cache.get('k', () => failing.promise);
    failing.reject(new Error('down'));
    await expect(first).rejects.toThrow('down');
    await flush();
    await expect(cache.get('k', async () => 2)).resolves.toBe(2);
    await expect(cache.get('k', async () => 3)).resolves.toBe(2);
  });
});

describe('CommitInspector', () => {
  function inspector() {
    const calls: unknown[][] = [];
    let fail = true;
    const gateway = {
      commitDetails: vi.fn(async (...args: unknown[]) => {
        calls.push(['commit_details', ...args]);
        if (fail) {
          fail = false;
          throw { code: 'git', message: 'x' };
        }
        return { id: args[1] };
      }),
      fileDiff: vi.fn(async (...args: unknown[]) => (calls.push(['file_diff', ...args]), { kind: 'binary' })),
      fileBlame: vi.fn(async (...args: unknown[]) => (calls.push(['file_blame', ...args]), { kind: 'binary' }))
    };
    return { calls, inspector: new CommitInspector(gateway as unknown as CommitGateway, '/r') };
  }

  it('asks again after a failed details answer and serves a successful one from the cache', async () => {
    const { calls, inspector: it_ } = inspector();
    await expect(it_.commitDetails('c1')).rejects.toEqual({ code: 'git', message: 'x' });
    await flush();
    await it_.commitDetails('c1');
    await it_.commitDetails('c1');
    expect(calls).toEqual([
      ['commit_details', '/r', 'c1'],
      ['commit_details', '/r', 'c1']
    ]);
  });

  it('keys blames by commit and file, never caches the working copy, and keys diffs by the full flag', async () => {
    const { calls, inspector: it_ } = inspector();
    await it_.fileBlame('c1', 'a.txt');
    await it_.fileBlame('c1', 'b.txt');
    await it_.fileBlame('c1', 'a.txt');
    await it_.fileBlame(null, 'a.txt');
    await it_.fileBlame(null, 'a.txt');
    const file = { path: 'new.txt', oldPath: 'old.txt' };
    await it_.fileDiff('c1', file);
    await it_.fileDiff('c1', file, false);
    await it_.fileDiff('c1', file, true);
    expect(calls).toEqual([
      ['file_blame', '/r', 'c1', 'a.txt'],
      ['file_blame', '/r', 'c1', 'b.txt'],
      ['file_blame', '/r', null, 'a.txt'],
      ['file_blame', '/r', null, 'a.txt'],
      ['file_diff', '/r', 'c1', file, false],
      ['file_diff', '/r', 'c1', file, true]
    ]);
  });
});

describe('GraphPages', () => {
  const mode: GraphModeDto = { kind: 'all' };
  const summary = (version: string): GraphSummary =>
    ({ version, rowCount: 100_000, laneCount: 3, linkedBranchCount: 0, branches: [], currentBranch: null, defaultBranch: null }) as GraphSummary;
  const rowsOf = (offset: number, limit: number) =>
    Array.from({ length: limit }, (_, i) => ({ id: `r${offset + i}` }) as unknown as GraphRow);

  function pages(pageSize?: number, maxPages?: number) {
    const requests: { offset: number; limit: number; answer: ReturnType<typeof deferred<GraphRow[]>> }[] = [];
    let version = 'v1';
    const gateway = {
      openGraph: vi.fn(async () => summary(version)),
      graphRows: vi.fn((_path: string, _mode: GraphModeDto, offset: number, limit: number) => {
        const answer = deferred<GraphRow[]>();
        requests.push({ offset, limit, answer });
        return answer.promise;
      })
    };
    const changes = vi.fn();
    const failures = vi.fn();
    const graph = new GraphPages(gateway as unknown as GraphGateway, '/r', mode, changes, failures, pageSize, maxPages);
    return { graph, gateway, requests, changes, failures, setVersion: (v: string) => (version = v) };
  }

  it('requests the pages a range covers, once while they are outstanding', () => {
    const { graph, requests } = pages();
    graph.ensure(0, 0);
    expect(requests).toEqual([]);
    graph.ensure(100, 300);
    expect(requests.map(({ offset, limit }) => [offset, limit])).toEqual([
      [0, 128],
      [128, 128],
      [256, 128]
    ]);
    graph.ensure(100, 300);
    expect(requests).toHaveLength(3);
  });

  it('drops a page answered after a new version and asks again for it', async () => {
    const { graph, requests, changes, setVersion } = pages();
    await graph.open();
    graph.ensure(0, 10);
    setVersion('v2');
    await graph.open();
    requests[0].answer.resolve(rowsOf(0, 128));
    await flush();
    expect(graph.row(5)).toBeUndefined();
    expect(changes).toHaveBeenCalledTimes(2);
    graph.ensure(0, 10);
    expect(requests).toHaveLength(2);
    requests[1].answer.resolve(rowsOf(0, 128));
    await flush();
    expect(graph.row(5)).toEqual({ id: 'r5' });
  });

  it('keeps pages across an open of the same version; reports a failure once and lets ensure retry', async () => {
    const { graph, requests, failures } = pages();
    await graph.open();
    graph.ensure(0, 1);
    requests[0].answer.resolve(rowsOf(0, 128));
    await flush();
    await graph.open();
    expect(graph.row(127)).toEqual({ id: 'r127' });
    graph.ensure(128, 129);
    requests[1].answer.reject({ code: 'git', message: 'x' });
    await flush();
    expect(failures).toHaveBeenCalledTimes(1);
    graph.ensure(128, 129);
    expect(requests).toHaveLength(3);
  });

  it('opened beside a known version, asks the first page with the open and keeps it when the version holds', async () => {
    const { graph, gateway, requests, changes } = pages();
    const opened = deferred<GraphSummary>();
    gateway.openGraph.mockReturnValueOnce(opened.promise);
    // Row 300 of a restored position is on page 2.
    const open = graph.open({ version: 'v1', row: 300 });
    expect(requests.map(({ offset, limit }) => [offset, limit])).toEqual([[256, 128]]);
    requests[0].answer.resolve(rowsOf(256, 128));
    opened.resolve(summary('v1'));
    await open;
    await flush();
    expect(graph.row(300)).toEqual({ id: 'r300' });
    graph.ensure(256, 400);
    // Page 2 is there; only page 3 is asked.
    expect(requests.map(({ offset }) => offset)).toEqual([256, 384]);
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it('drops the early page when the open finds another version, and asks it again after a failed one', async () => {
    const { graph, requests, setVersion } = pages();
    setVersion('v2');
    const open = graph.open({ version: 'v1', row: 0 });
    requests[0].answer.resolve(rowsOf(0, 128));
    await open;
    await flush();
    expect(graph.row(0)).toBeUndefined();
    graph.ensure(0, 10);
    expect(requests).toHaveLength(2);

    const again = pages();
    const failing = again.graph.open({ version: 'v1', row: 0 });
    again.requests[0].answer.reject({ code: 'git', message: 'x' });
    await failing;
    await flush();
    expect(again.failures).not.toHaveBeenCalled();
    again.graph.ensure(0, 10);
    expect(again.requests).toHaveLength(2);
    // A later open of an opened graph asks nothing beside it.
    await again.graph.open({ version: 'v1', row: 0 });
    expect(again.requests).toHaveLength(2);
  });

  it('holding 64 pages, a 65th drops the page least recently loaded or ensured', async () => {
    const { graph, requests } = pages(1, 64);
    for (let page = 0; page < 64; page++) graph.ensure(page, page + 1);
    requests.forEach(({ offset, answer }) => answer.resolve(rowsOf(offset, 1)));
    await flush();
    graph.ensure(0, 1); // page 0 becomes the most recent; page 1 is now the oldest
    graph.ensure(64, 65);
    requests[64].answer.resolve(rowsOf(64, 1));
    await flush();
    expect(graph.row(0)).toBeDefined();
    expect(graph.row(1)).toBeUndefined();
    expect(graph.row(2)).toBeDefined();
    expect(graph.row(64)).toBeDefined();
  });
});

describe('Poller', () => {
  afterEach(() => vi.useRealTimers());

  it('with no delay runs once, then waits for runNow, resume or start', async () => {
    vi.useFakeTimers();
    const task = vi.fn(async () => {});
    const poller = new Poller(task, () => undefined);
    poller.start();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(task).toHaveBeenCalledTimes(1);
    await poller.runNow();
    expect(task).toHaveBeenCalledTimes(2);
  });

  it('a pause during a run lets it finish and schedules nothing until resume, which runs at once', async () => {
    vi.useFakeTimers();
    let run = deferred<void>();
    const task = vi.fn(() => run.promise);
    const poller = new Poller(task, () => 1000);
    poller.start();
    poller.pause();
    run.resolve();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(task).toHaveBeenCalledTimes(1);
    run = deferred<void>();
    poller.resume();
    expect(task).toHaveBeenCalledTimes(2);
    run.resolve();
    await vi.advanceTimersByTimeAsync(1000);
    expect(task).toHaveBeenCalledTimes(3);
  });

  it('keeps going after a failing task, asks the delay after each run, and stop ends a run in progress', async () => {
    vi.useFakeTimers();
    let calls = 0;
    const delays = [500, 2000];
    const poller = new Poller(
      async () => {
        calls += 1;
        if (calls === 1) throw new Error('x');
      },
      () => delays.shift()
    );
    poller.start(false);
    await vi.advanceTimersByTimeAsync(499);
    expect(calls).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls).toBe(2);
    const slow = deferred<void>();
    const stopped = new Poller(() => slow.promise, () => 10);
    stopped.start();
    stopped.stop();
    slow.resolve();
    await vi.advanceTimersByTimeAsync(1000);
    // A second run would have called the task again: it never started.
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('Backoff and ExpiringCache', () => {
  it('doubles from 2 minutes to at most 15, and a success brings the base back', () => {
    const backoff = new Backoff();
    const seen: number[] = [];
    for (let i = 0; i < 5; i++) {
      backoff.refused();
      seen.push(backoff.delay(30_000));
    }
    expect(seen).toEqual([120_000, 240_000, 480_000, 900_000, 900_000]);
    backoff.succeeded();
    expect(backoff.delay(30_000)).toBe(30_000);
  });

  it('serves a value until its age reaches the lifetime', () => {
    let now = 1_000;
    const cache = new ExpiringCache<string>(30_000, () => now);
    cache.set('k', 'v');
    now += 29_999;
    expect(cache.get('k')).toBe('v');
    now += 1;
    expect(cache.get('k')).toBeUndefined();
    cache.set('k', 'w');
    cache.clear();
    expect(cache.get('k')).toBeUndefined();
  });
});
