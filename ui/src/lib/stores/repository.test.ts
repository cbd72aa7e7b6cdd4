import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommitGateway, GraphGateway } from '$lib/shell/gateways';
import type { CommitDetails, CommitFile, FileBlame, FileDiff, GraphModeDto, GraphRow, SearchResult } from '$lib/logic/types';
import { BlameStore } from './blame.svelte';
import { CommitInspectionStore } from './inspection.svelte';
import { CommitSearch } from './search.svelte';

afterEach(() => vi.useRealTimers());

/** An answer the test settles by hand. */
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

const file = (path: string): CommitFile => ({ path, oldPath: null, status: 'modified', additions: 1, deletions: 0 });

const commit = (id: string, files: CommitFile[] = [file(`${id}.txt`)]): CommitDetails => ({
  id,
  shortId: id.slice(0, 7),
  parents: [],
  author: { name: 'Ana', email: 'ana@example.com' },
  committer: { name: 'Ana', email: 'ana@example.com' },
  authoredAt: 1_700_000_000,
  committedAt: 1_700_000_000,
  subject: `Commit ${id}`,
  body: '',
  files,
  totalFiles: files.length
});

const graphRow = (id: string): GraphRow => ({
  id,
  shortId: id.slice(0, 7),
  message: id,
  author: 'Ana',
  timestamp: 0,
  references: [],
  isHead: false,
  lane: 0,
  color: 0,
  through: [],
  into: [],
  out: [],
  links: []
});

const text = (content: string): FileDiff => ({
  kind: 'text',
  hunks: [{ header: '@@ -1 +1 @@', lines: [{ kind: 'added', oldLine: null, newLine: 1, content }] }]
});

function commitGateway(overrides: Partial<Record<'commitDetails' | 'fileDiff' | 'fileBlame', (...args: never[]) => Promise<unknown>>> = {}) {
  const gateway = {
    commitDetails: vi.fn(overrides.commitDetails ?? (async (_path: string, id: string) => commit(id))),
    fileDiff: vi.fn(overrides.fileDiff ?? (async (_path: string, id: string, target: { path: string }) => text(`${id}:${target.path}`))),
    fileBlame: vi.fn(overrides.fileBlame ?? (async (): Promise<FileBlame> => ({ kind: 'lines', lines: [] })))
  };
  return gateway as unknown as CommitGateway & typeof gateway;
}

describe('CommitInspectionStore', () => {
  it('reads only the row where a burst of selections stops, and nothing for the row already held', async () => {
    vi.useFakeTimers();
    const gateway = commitGateway();
    const store = new CommitInspectionStore(gateway, '/r');
    store.select(graphRow('a'));
    vi.advanceTimersByTime(30);
    store.select(graphRow('b'));
    vi.advanceTimersByTime(69);
    store.select(graphRow('c'));
    expect(store.detailsLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(70);
    expect(gateway.commitDetails.mock.calls.map((call) => call[1])).toEqual(['c']);
    expect(store.details?.id).toBe('c');
    expect(store.file?.path).toBe('c.txt');
    expect(store.diff).toEqual(text('c:c.txt'));

    // The table reloaded its pages: a fresh row object of the same commit reads nothing.
    store.select(graphRow('c'));
    await vi.advanceTimersByTimeAsync(100);
    expect(gateway.commitDetails).toHaveBeenCalledTimes(1);
    expect(store.detailsLoading).toBe(false);
  });

  it('shows a commit without files with no file and no diff, dropping the diff still on its way', async () => {
    const diff = deferred<FileDiff>();
    const gateway = commitGateway({
      commitDetails: async (_path: string, id: string) => (id === 'empty' ? commit('empty', []) : commit(id)),
      fileDiff: () => diff.promise
    });
    const store = new CommitInspectionStore(gateway, '/r');
    store.selectCommit('a');
    await flush();
    expect(store.diffLoading).toBe(true);
    store.selectCommit('empty');
    await flush();
    diff.resolve(text('late'));
    await flush();
    expect(store.details?.id).toBe('empty');
    expect([store.file, store.diff, store.diffLoading, store.diffFailure]).toEqual([null, null, false, null]);
  });

  it('drops a diff of the previous commit arriving after the next commit’s diff', async () => {
    const first = deferred<FileDiff>();
    const gateway = commitGateway({
      fileDiff: async (_path: string, id: string) => (id === 'a' ? first.promise : text('b'))
    });
    const store = new CommitInspectionStore(gateway, '/r');
    store.selectCommit('a');
    await flush();
    store.selectCommit('b');
    await flush();
    first.resolve(text('a'));
    await flush();
    expect(store.diff).toEqual(text('b'));
  });

  it('keeps a failure out of the cache: retry asks again, also for a commit chosen without a row', async () => {
    let fail = true;
    const gateway = commitGateway({
      commitDetails: async (_path: string, id: string) => {
        if (fail) throw { code: 'notFound', message: 'gone' };
        return commit(id);
      }
    });
    const store = new CommitInspectionStore(gateway, '/r');
    store.selectCommit('stash');
    await flush();
    expect(store.details).toBeNull();
    expect(store.detailsFailure).toBeTypeOf('string');
    expect(store.detailsLoading).toBe(false);
    fail = false;
    store.retry();
    await flush();
    expect(store.details?.id).toBe('stash');
    expect(store.detailsFailure).toBeNull();
    expect(gateway.commitDetails).toHaveBeenCalledTimes(2);
  });

  it('asks for the whole diff with the full flag, cached apart from the cut one', async () => {
    const gateway = commitGateway();
    const store = new CommitInspectionStore(gateway, '/r');
    store.selectCommit('a');
    await flush();
    await store.selectFile(file('a.txt'), true);
    await store.selectFile(file('a.txt'));
    expect(gateway.fileDiff.mock.calls.map((call) => call[3])).toEqual([false, true]);
  });

  it('applies nothing after dispose', async () => {
    vi.useFakeTimers();
    const gateway = commitGateway();
    const store = new CommitInspectionStore(gateway, '/r');
    store.select(graphRow('a'));
    store.dispose();
    await vi.advanceTimersByTimeAsync(200);
    expect(gateway.commitDetails).not.toHaveBeenCalled();
    expect(store.details).toBeNull();
  });
});

describe('BlameStore', () => {
  it('caches the blame of each file of a commit, never the working copy’s', async () => {
    const gateway = commitGateway();
    const store = new BlameStore(gateway, '/r');
    await store.show('c1', 'a.txt');
    await store.show('c1', 'b.txt');
    await store.show('c1', 'a.txt');
    await store.show(null, 'a.txt');
    await store.show(null, 'a.txt');
    expect(gateway.fileBlame.mock.calls.map((call) => [call[1], call[2]])).toEqual([
      ['c1', 'a.txt'],
      ['c1', 'b.txt'],
      [null, 'a.txt'],
      [null, 'a.txt']
    ]);
  });

  it('drops the answer for a file already left, and a failure clears the blame', async () => {
    const slow = deferred<FileBlame>();
    const gateway = commitGateway({
      fileBlame: async (_path: string, _commit: string, path: string) => {
        if (path === 'a.txt') return slow.promise;
        if (path === 'bad.txt') throw { code: 'git', message: 'fatal' };
        return { kind: 'binary' };
      }
    });
    const store = new BlameStore(gateway, '/r');
    const first = store.show('c1', 'a.txt');
    await store.show('c1', 'b.txt');
    slow.resolve({ kind: 'tooLarge' });
    await first;
    expect(store.blame).toEqual({ kind: 'binary' });
    expect(store.loading).toBe(false);
    await store.show('c1', 'bad.txt');
    expect(store.blame).toBeNull();
    expect(store.failure).toContain('fatal');
  });
});

function searchGateway(answer: (query: string, mode: GraphModeDto) => SearchResult | Promise<SearchResult>) {
  const gateway = { searchCommits: vi.fn(async (_path: string, mode: GraphModeDto, query: string) => answer(query, mode)) };
  return gateway as unknown as GraphGateway & typeof gateway;
}

const rows = (count: number, step = 1) => Array.from({ length: count }, (_, i) => i * step);

describe('CommitSearch', () => {
  it('sends one request for a typing burst, the text as typed, and jumps to the first match', async () => {
    vi.useFakeTimers();
    const gateway = searchGateway(() => ({ rows: [4, 9], total: 2 }));
    const jumps: number[] = [];
    const search = new CommitSearch(gateway, '/r', { kind: 'all' }, (row) => jumps.push(row));
    search.setQuery('fix');
    vi.advanceTimersByTime(100);
    search.setQuery('fix ');
    vi.advanceTimersByTime(100);
    search.setQuery('fix b');
    expect(search.label).toBe('');
    await vi.advanceTimersByTimeAsync(120);
    expect(gateway.searchCommits.mock.calls.map((call) => call[2])).toEqual(['fix b']);
    expect([search.label, [...search.matches], jumps]).toEqual(['1/2', [4, 9], [4]]);
  });

  it('a blank query sends nothing and clears the marks; no match reads Aucun', async () => {
    vi.useFakeTimers();
    const gateway = searchGateway(() => ({ rows: [], total: 0 }));
    const search = new CommitSearch(gateway, '/r', { kind: 'all' }, () => {});
    search.setQuery('   ');
    await vi.advanceTimersByTimeAsync(500);
    expect(gateway.searchCommits).not.toHaveBeenCalled();
    search.setQuery('zzz');
    await vi.advanceTimersByTimeAsync(120);
    expect(search.label).toBe('Aucun');
    search.setQuery(' ');
    expect([search.label, search.matches.size, search.position]).toEqual(['', 0, -1]);
  });

  it('steps and wraps within the first 10,000 of 12,345 matches', async () => {
    vi.useFakeTimers();
    const gateway = searchGateway(() => ({ rows: rows(10_000, 3), total: 12_345 }));
    const jumps: number[] = [];
    const search = new CommitSearch(gateway, '/r', { kind: 'all' }, (row) => jumps.push(row));
    search.setQuery('a');
    await vi.advanceTimersByTimeAsync(120);
    expect(search.label).toBe('1/12\u202f345');
    search.previous();
    expect([search.label, jumps.at(-1)]).toEqual(['10\u202f000/12\u202f345', 29_997]);
    search.next();
    expect([search.position, jumps.at(-1)]).toEqual([0, 0]);
  });

  it('a refresh keeps the position index without moving the table, unless the answer is shorter', async () => {
    vi.useFakeTimers();
    let answer: SearchResult = { rows: [1, 2, 3, 4], total: 4 };
    const gateway = searchGateway(() => answer);
    const jumps: number[] = [];
    const search = new CommitSearch(gateway, '/r', { kind: 'all' }, (row) => jumps.push(row));
    search.setQuery('a');
    await vi.advanceTimersByTimeAsync(120);
    search.next();
    search.next();
    answer = { rows: [7, 8, 9, 10, 11], total: 5 };
    search.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect([search.position, search.label]).toEqual([2, '3/5']);
    answer = { rows: [5], total: 1 };
    search.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect([search.position, jumps]).toEqual([0, [1, 2, 3]]);
  });

  it('a new mode runs again in that mode and jumps; a failure or a late answer changes nothing', async () => {
    vi.useFakeTimers();
    const late = deferred<SearchResult>();
    let calls = 0;
    const gateway = searchGateway((_query, mode) => {
      calls += 1;
      if (calls === 2) return late.promise;
      if (calls === 3) throw { code: 'git', message: 'x' };
      return { rows: mode.kind === 'all' ? [0, 5] : [2], total: mode.kind === 'all' ? 2 : 1 };
    });
    const jumps: number[] = [];
    const search = new CommitSearch(gateway, '/r', { kind: 'all' }, (row) => jumps.push(row));
    search.setQuery('a');
    await vi.advanceTimersByTimeAsync(120);
    search.setMode({ kind: 'branch', branch: 'main' });
    search.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(search.label).toBe('1/2');
    late.resolve({ rows: [9], total: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect([...search.matches]).toEqual([0, 5]);
    search.setMode({ kind: 'branch', branch: 'main' });
    await vi.advanceTimersByTimeAsync(0);
    expect(gateway.searchCommits.mock.calls.at(-1)?.[1]).toEqual({ kind: 'branch', branch: 'main' });
    expect([search.label, jumps]).toEqual(['1/1', [0, 2]]);
  });
});
