import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pipeline, pullRequest, statusCheck } from '$lib/logic/testFixtures';
import type { ForgeLink, Pipeline, PullRequest, PullRequestBuilds } from '$lib/logic/types';
import { Backoff, ExpiringCache } from '$lib/services/data';
import { PipelinesStore, PullRequestsStore, type ForgePanelGateway } from './forgePanels.svelte';

const link: ForgeLink = { forge: 'github', remote: 'origin', workspace: 'team', slug: 'app', webUrl: 'https://github.com/team/app' };
const key = 'github:team/app';
const refusal = (code: string) => ({ code, message: '' });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function gateway(fields: Partial<Record<keyof ForgePanelGateway, (...args: never[]) => Promise<unknown>>> = {}) {
  return {
    pullRequests: vi.fn(fields.pullRequests ?? (async () => [pullRequest(12)])),
    recentPipelines: vi.fn(fields.recentPipelines ?? (async () => [pipeline('7', { state: 'successful' })])),
    pipelineDetail: vi.fn(fields.pipelineDetail ?? (async (_link: ForgeLink, id: string) => pipeline(id))),
    pullRequestStatuses: vi.fn(fields.pullRequestStatuses ?? (async () => [statusCheck('ci')])),
    pipelineSteps: vi.fn(fields.pipelineSteps ?? (async () => [])),
    pullRequestBuilds: vi.fn(
      fields.pullRequestBuilds ?? (async (): Promise<PullRequestBuilds> => ({ statuses: [statusCheck('ci')], pipeline: null, overall: 'successful' }))
    )
  };
}

type Fake = ReturnType<typeof gateway>;

function pipelines(backend: Fake, cache = new ExpiringCache<Pipeline[]>(30_000), backoff = new Backoff()) {
  return new PipelinesStore({ gateway: backend as unknown as ForgePanelGateway, link, cache, backoff });
}

function pulls(backend: Fake, cache = new ExpiringCache<PullRequest[]>(30_000), backoff = new Backoff()) {
  return new PullRequestsStore({ gateway: backend as unknown as ForgePanelGateway, link, cache, backoff });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('list polling', () => {
  it('reads at once, then every 30 s while a pipeline runs and every 2 min once none does', async () => {
    let running = true;
    const backend = gateway({ recentPipelines: async () => [pipeline('7', { state: running ? 'inProgress' : 'successful' })] });
    const store = pipelines(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.loaded).toBe(true);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(2);
    running = false;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(119_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(4);
    store.dispose();
  });

  it('pull requests: 60 s while a build runs, else 2 min', async () => {
    const backend = gateway({ pullRequests: async () => [pullRequest(12, { build: 'pending' })] });
    const store = pulls(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(backend.pullRequests).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.pullRequests).toHaveBeenCalledTimes(2);
    store.dispose();
  });

  it('a list another poller read within 30 s serves the first read without a request', async () => {
    const cache = new ExpiringCache<Pipeline[]>(30_000);
    cache.set(key, [pipeline('3', { state: 'failed' })]);
    const backend = gateway();
    const store = pipelines(backend, cache);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.recentPipelines).not.toHaveBeenCalled();
    expect(store.loaded).toBe(true);
    expect(store.pipelines.map((entry) => entry.id)).toEqual(['3']);
    // The cached entry has expired by the next read.
    await vi.advanceTimersByTimeAsync(120_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(1);
    expect(cache.get(key)?.map((entry) => entry.id)).toEqual(['7']);
    store.dispose();
  });

  it('a failure keeps the last list and shows its text; too many calls slow the forge, a success clears it', async () => {
    const backoff = new Backoff();
    let answer: () => Promise<PullRequest[]> = async () => [pullRequest(12)];
    const backend = gateway({ pullRequests: () => answer() });
    const store = pulls(backend, undefined, backoff);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    answer = async () => Promise.reject(refusal('rateLimited'));
    await store.refresh();
    expect(store.pulls.map((pull) => pull.id)).toEqual([12]);
    expect(store.failure).not.toBeNull();
    expect(backoff.delay(15_000)).toBe(120_000);
    answer = async () => [pullRequest(13)];
    await store.refresh();
    expect(store.failure).toBeNull();
    expect(backoff.delay(15_000)).toBe(15_000);
    store.dispose();
  });

  it('a disposed store ignores a late answer', async () => {
    const late = deferred<Pipeline[]>();
    const backend = gateway({ recentPipelines: () => late.promise });
    const store = pipelines(backend);
    store.start();
    store.dispose();
    late.resolve([pipeline('9')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.pipelines).toEqual([]);
    expect(store.loaded).toBe(false);
  });
});

describe('pausing while hidden', () => {
  it('no list or detail read while paused; resuming reads both at once', async () => {
    const backend = gateway({ recentPipelines: async () => [pipeline('7')] });
    const store = pipelines(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select('7');
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.pipelineDetail).toHaveBeenCalledTimes(1);
    store.pause();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(1);
    expect(backend.pipelineDetail).toHaveBeenCalledTimes(1);
    store.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.recentPipelines).toHaveBeenCalledTimes(2);
    expect(backend.pipelineDetail).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(backend.pipelineDetail).toHaveBeenCalledTimes(3);
    store.dispose();
  });

  it('a store paused before it starts reads nothing until resumed', async () => {
    const backend = gateway();
    const store = pulls(backend);
    store.pause();
    store.start();
    store.select(12);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(backend.pullRequests).not.toHaveBeenCalled();
    expect(backend.pullRequestBuilds).not.toHaveBeenCalled();
    store.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.pullRequests).toHaveBeenCalledTimes(1);
    store.dispose();
  });
});

describe('PipelinesStore detail', () => {
  it('follows a running pipeline every 15 s, copies its state into the list, and stops once final', async () => {
    const states: Pipeline['state'][] = ['inProgress', 'successful'];
    const backend = gateway({
      recentPipelines: async () => [pipeline('7', { state: 'inProgress' })],
      pipelineDetail: async () => pipeline('7', { state: states.shift() ?? 'successful', durationSeconds: 65 })
    });
    const store = pipelines(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select('7');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.selected?.state).toBe('inProgress');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(store.detail?.state).toBe('successful');
    expect(store.pipelines[0]).toMatchObject({ state: 'successful', durationSeconds: 65 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(backend.pipelineDetail).toHaveBeenCalledTimes(2);
    // A list still reporting it as running does not undo the detail's state.
    await store.refresh();
    expect(store.pipelines[0].state).toBe('successful');
    store.dispose();
  });

  it('an answer for an earlier selection is dropped', async () => {
    const first = deferred<Pipeline>();
    const backend = gateway({
      pipelineDetail: (_link: ForgeLink, id: string) => (id === '1' ? first.promise : Promise.resolve(pipeline(id, { state: 'failed' })))
    });
    const store = pipelines(backend);
    store.select('1');
    store.select('2');
    await vi.advanceTimersByTimeAsync(0);
    first.resolve(pipeline('1', { state: 'successful' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.detail?.id).toBe('2');
    store.select(null);
    expect(store.detail).toBeNull();
    expect(store.selected).toBeNull();
    store.dispose();
  });

  it('a failed detail shows its text; selecting again reads again', async () => {
    let fail = true;
    const backend = gateway({
      pipelineDetail: async (_link: ForgeLink, id: string) => (fail ? Promise.reject(refusal('unreachable')) : pipeline(id))
    });
    const store = pipelines(backend);
    store.select('7');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.detailFailure).not.toBeNull();
    fail = false;
    store.select('7');
    expect(store.detailFailure).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.detail?.id).toBe('7');
    store.dispose();
  });
});

describe('PullRequestsStore builds', () => {
  const runningBuilds: PullRequestBuilds = {
    statuses: [statusCheck('ci', { state: 'inProgress', url: 'https://github.com/team/app/actions/runs/40' })],
    pipeline: pipeline('40', { buildNumber: 40, state: 'inProgress', steps: [{ name: 'build', state: 'inProgress', durationSeconds: null }] }),
    overall: 'inProgress'
  };

  it('reads everything first, then only statuses and steps while they run, and stops when they end', async () => {
    const backend = gateway({
      pullRequestBuilds: async () => runningBuilds,
      pullRequestStatuses: async () => [statusCheck('ci', { state: 'successful', url: 'https://github.com/team/app/actions/runs/40' })],
      pipelineSteps: async () => [{ name: 'build', state: 'successful', durationSeconds: 65 }]
    });
    const store = pulls(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select(12);
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.pullRequestBuilds).toHaveBeenCalledWith(link, 12, 'feature/login');
    expect(store.pulls[0].build).toBe('inProgress');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(backend.pullRequestBuilds).toHaveBeenCalledTimes(1);
    expect(backend.pullRequestStatuses).toHaveBeenCalledWith(link, 12);
    expect(backend.pipelineSteps).toHaveBeenCalledWith(link, '40');
    expect(store.builds?.overall).toBe('successful');
    expect(store.builds?.pipeline?.steps[0].durationSeconds).toBe(65);
    expect(store.pulls[0].build).toBe('successful');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(backend.pullRequestStatuses).toHaveBeenCalledTimes(1);
    store.dispose();
  });

  it('reads everything again when no status points at the pipeline any more', async () => {
    const backend = gateway({
      pullRequestBuilds: async () => runningBuilds,
      pullRequestStatuses: async () => [statusCheck('ci', { state: 'inProgress', url: 'https://github.com/team/app/actions/runs/41' })],
      pipelineSteps: async () => [{ name: 'build', state: 'inProgress', durationSeconds: null }]
    });
    const store = pulls(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select(12);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(backend.pullRequestBuilds).toHaveBeenCalledTimes(2);
    store.dispose();
  });

  it('a selected pull request that leaves the list selects none', async () => {
    let listed = [pullRequest(12), pullRequest(13)];
    const backend = gateway({ pullRequests: async () => listed });
    const store = pulls(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select(12);
    await vi.advanceTimersByTimeAsync(0);
    listed = [pullRequest(13)];
    await store.refresh();
    expect(store.selectedId).toBeNull();
    expect(store.selected).toBeNull();
    expect(store.builds).toBeNull();
    store.dispose();
  });

  it('drops builds answered for an earlier selection', async () => {
    const first = deferred<PullRequestBuilds>();
    const backend = gateway({
      pullRequests: async () => [pullRequest(12), pullRequest(13)],
      pullRequestBuilds: (_link: ForgeLink, id: number) =>
        id === 12 ? first.promise : Promise.resolve({ statuses: [], pipeline: null, overall: null })
    });
    const store = pulls(backend);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    store.select(12);
    store.select(13);
    await vi.advanceTimersByTimeAsync(0);
    first.resolve(runningBuilds);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.builds).toEqual({ statuses: [], pipeline: null, overall: null });
    expect(store.pulls.find((pull) => pull.id === 12)?.build).toBeNull();
    store.dispose();
  });

  it('created: the new pull request heads the list once, is cached, and stays first after a stale list', async () => {
    const cache = new ExpiringCache<PullRequest[]>(30_000);
    const backend = gateway({ pullRequests: async () => [pullRequest(12), pullRequest(9)] });
    const store = pulls(backend, cache);
    store.created(pullRequest(12, { title: 'Nouvelle' }));
    expect(store.loaded).toBe(true);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    // The cache holds the creation: the first read takes nothing from the forge.
    expect(backend.pullRequests).not.toHaveBeenCalled();
    expect(store.pulls.map((pull) => [pull.id, pull.title])).toEqual([[12, 'Nouvelle']]);
    expect(cache.get(key)?.[0].title).toBe('Nouvelle');
    store.created(pullRequest(14));
    expect(store.pulls.map((pull) => pull.id)).toEqual([14, 12]);
    store.dispose();
  });
});
