import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pipeline, pullRequest, statusCheck } from '$lib/logic/testFixtures';
import { repositoryKey } from '$lib/logic/forge';
import type { Notice } from '$lib/logic/watcher';
import type { ForgeKind, ForgeLink, NotificationSettingsDto, Pipeline, PullRequest, StatusCheck } from '$lib/logic/types';
import { defaultNotificationSettings } from '$lib/logic/views';
import { NotificationCentre, watchContext, type WatchContext } from '$lib/stores/notifications.svelte';
import { Backoff, ExpiringCache } from './data';
import { ForgeWatcher, emptyWatchPlan, type WatchPlan, type WatchTarget } from './forgeWatcher';

const link = (forge: ForgeKind, slug = 'app'): ForgeLink => ({
  forge,
  remote: 'origin',
  workspace: 'team',
  slug,
  webUrl: `https://${forge}.example/team/${slug}`
});
const target = (forge: ForgeKind = 'github', slug = 'app'): WatchTarget => ({ path: `/r/${forge}-${slug}`, name: slug, link: link(forge, slug) });

const rateLimited = { code: 'rateLimited', message: '' };

/** The forges as the test writes them; every read is logged as "{command} {key}[ {id}]". */
function fakeForge() {
  const pulls = new Map<string, PullRequest[]>();
  const statuses = new Map<string, StatusCheck[] | Error | typeof rateLimited>();
  const pipelines = new Map<string, Pipeline[]>();
  const failing = new Map<string, unknown>();
  const calls: string[] = [];
  const answer = async <T>(call: string, key: string, value: () => T): Promise<T> => {
    calls.push(call);
    const failure = failing.get(key);
    if (failure !== undefined) throw failure;
    return value();
  };
  const gateway = {
    pullRequests: vi.fn((l: ForgeLink) => answer(`pull_requests ${repositoryKey(l)}`, repositoryKey(l), () => pulls.get(repositoryKey(l)) ?? [])),
    recentPipelines: vi.fn((l: ForgeLink) =>
      answer(`recent_pipelines ${repositoryKey(l)}`, repositoryKey(l), () => pipelines.get(repositoryKey(l)) ?? [])
    ),
    pullRequestStatuses: vi.fn(async (l: ForgeLink, id: number) => {
      calls.push(`pull_request_statuses ${repositoryKey(l)} ${id}`);
      const value = statuses.get(`${repositoryKey(l)}#${id}`) ?? [];
      if (!Array.isArray(value)) throw value;
      return value;
    })
  };
  return { gateway, pulls, statuses, pipelines, failing, calls };
}

const settings = (over: Partial<NotificationSettingsDto> = {}): NotificationSettingsDto => ({
  ...defaultNotificationSettings(),
  ...over
});
const allOff = settings({ enabled: false, myBranchPipelines: false, myPullRequests: false, onSuccess: false, onFailure: false });

function setup(branches: ReadonlySet<string> = new Set(['main'])) {
  const forge = fakeForge();
  const notices: Notice[] = [];
  const finished: string[] = [];
  const backoffs = { bitbucket: new Backoff(), gitlab: new Backoff(), github: new Backoff(), azure: new Backoff() };
  const caches = { pulls: new ExpiringCache<PullRequest[]>(30_000), pipelines: new ExpiringCache<Pipeline[]>(30_000) };
  const myBranches = vi.fn(async () => branches);
  const watcher = new ForgeWatcher(
    forge.gateway,
    { notify: (notice) => notices.push(notice), watchedFinished: (key) => finished.push(key), myBranches },
    backoffs,
    caches
  );
  const plan = (over: Partial<WatchPlan>): WatchPlan => ({
    ...emptyWatchPlan(),
    me: { bitbucket: null, gitlab: null, github: 'ada', azure: null },
    targets: [target()],
    ...over
  });
  return { forge, notices, finished, backoffs, caches, myBranches, watcher, plan };
}

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const key = repositoryKey(link('github'));

describe('ForgeWatcher, pull requests', () => {
  it('never notifies on the first check, announces "réussis" once when the builds end, then nothing', async () => {
    const { forge, notices, watcher, plan } = setup();
    forge.pulls.set(key, [pullRequest(12, { author: 'ada', title: 'Connexion' })]);
    forge.statuses.set(`${key}#12`, [statusCheck('ci', { state: 'successful', updatedAt: 1 })]);
    watcher.update(plan({}));
    await tick(0);
    expect(notices).toEqual([]);

    // Running: no outcome yet, and the next check comes after 30 s.
    forge.statuses.set(`${key}#12`, [statusCheck('ci', { state: 'inProgress', updatedAt: 2 }), statusCheck('lint', { updatedAt: 2 })]);
    await tick(120_000);
    expect(notices).toEqual([]);
    forge.statuses.set(`${key}#12`, [statusCheck('ci', { updatedAt: 3 }), statusCheck('lint', { updatedAt: 2 })]);
    await tick(30_000);
    expect(notices.map((notice) => [notice.title, notice.detail, notice.kind, notice.target])).toEqual([
      ['Builds de la pull request #12 réussis', 'app · Connexion · 2 builds', 'pullRequest', '12']
    ]);
    await tick(120_000 * 3);
    expect(notices).toHaveLength(1);
  });

  it('checks only candidates: authored or reviewed by me as the switches say, reading the list again every 5 min', async () => {
    const { forge, watcher, plan } = setup();
    forge.pulls.set(key, [
      pullRequest(1, { author: 'ada' }),
      pullRequest(2, { author: 'bob', reviewers: [{ name: 'ada', approved: false }] as PullRequest['reviewers'] }),
      pullRequest(3, { author: 'bob' })
    ]);
    watcher.update(plan({ settings: settings({ myBranchPipelines: false, reviewPullRequests: true }) }));
    await tick(0);
    expect(forge.calls).toEqual([`pull_requests ${key}`, `pull_request_statuses ${key} 1`, `pull_request_statuses ${key} 2`]);
    forge.calls.length = 0;
    await tick(120_000 * 2);
    expect(forge.calls.filter((call) => call.startsWith('pull_requests'))).toEqual([]);
    await tick(120_000);
    expect(forge.calls.filter((call) => call.startsWith('pull_requests'))).toHaveLength(1);
  });

  it('a watched pull request notifies with every switch off, its watch ends, and a failing one does not stop the others', async () => {
    const { forge, notices, finished, watcher, plan } = setup();
    forge.pulls.set(key, [pullRequest(7, { author: 'bob' }), pullRequest(12, { author: 'bob' })]);
    forge.statuses.set(`${key}#7`, new Error('boom'));
    forge.statuses.set(`${key}#12`, [statusCheck('ci', { state: 'pending' })]);
    watcher.update(plan({ settings: allOff, watched: [`${key}#7`, `${key}#12`] }));
    await tick(0);
    forge.statuses.set(`${key}#12`, [statusCheck('ci', { state: 'failed' })]);
    await tick(30_000);
    expect(finished).toEqual([`${key}#12`]);
    expect(notices.map((notice) => notice.title)).toEqual(['Builds de la pull request #12 en échec']);
  });

  it('a newly watched id missing from the list reads the list again at once', async () => {
    const { forge, watcher, plan } = setup();
    forge.pulls.set(key, [pullRequest(1)]);
    watcher.update(plan({ settings: allOff, watched: [`${key}#1`] }));
    // Past the shared cache's 30 s, before the next 2-minute check.
    await tick(30_000);
    forge.calls.length = 0;
    forge.pulls.set(key, [pullRequest(1), pullRequest(2)]);
    watcher.update(plan({ settings: allOff, watched: [`${key}#1`, `${key}#2`] }));
    await tick(0);
    expect(forge.calls).toEqual([`pull_requests ${key}`, `pull_request_statuses ${key} 1`, `pull_request_statuses ${key} 2`]);
  });

  it('a pull request watched while a check runs is checked as soon as that check ends', async () => {
    const { forge, watcher, plan } = setup();
    forge.pulls.set(key, [pullRequest(1), pullRequest(2)]);
    let release: () => void = () => {};
    forge.gateway.pullRequests.mockImplementationOnce(
      () => new Promise((resolve) => (release = () => resolve([pullRequest(1), pullRequest(2)])))
    );
    watcher.update(plan({ settings: allOff, watched: [`${key}#1`] }));
    watcher.update(plan({ settings: allOff, watched: [`${key}#1`, `${key}#2`] }));
    release();
    await tick(0);
    expect(forge.calls.filter((call) => call.endsWith(' 2'))).toEqual([`pull_request_statuses ${key} 2`]);
  });
});

describe('ForgeWatcher, pipelines', () => {
  async function sequence(lists: Pipeline[][], over: Partial<WatchPlan> = {}, branches?: ReadonlySet<string>) {
    const context = setup(branches);
    const [first, ...rest] = lists;
    context.forge.pipelines.set(key, first);
    context.watcher.update(context.plan(over));
    await tick(0);
    for (const list of rest) {
      context.forge.pipelines.set(key, list);
      await tick(120_000);
    }
    return context;
  }

  it.each([
    ['running, then successful', [[pipeline('5')], [pipeline('5', { state: 'successful', durationSeconds: 65 })]], ['Pipeline #5 réussi']],
    ['new, already finished, above every known number', [[pipeline('5')], [pipeline('6', { state: 'failed' }), pipeline('5')]], ['Pipeline #6 en échec']],
    ['old, finished, seen for the first time after a reload', [[pipeline('5')], [pipeline('4', { state: 'successful' }), pipeline('5')]], []],
    ['already finished at the first check', [[pipeline('5', { state: 'successful' })], [pipeline('5', { state: 'successful' })]], []],
    ['from an empty list, the first one', [[], [pipeline('1', { state: 'successful' })]], ['Pipeline #1 réussi']],
    ['stopped with onStop off', [[pipeline('5')], [pipeline('5', { state: 'stopped' })]], []],
    ['on a branch without upstream', [[pipeline('5', { branch: 'wip' })], [pipeline('5', { branch: 'wip', state: 'successful' })]], []],
    ['with no branch', [[pipeline('5', { branch: null })], [pipeline('5', { branch: null, state: 'successful' })]], []]
  ])('%s', async (_case, lists, titles) => {
    const { notices } = await sequence(lists);
    expect(notices.map((notice) => notice.title)).toEqual(titles);
  });

  it('gives the pipeline notice its detail and target', async () => {
    const { notices } = await sequence([[pipeline('5')], [pipeline('5', { state: 'successful', durationSeconds: 65, name: 'CI' })]]);
    expect(notices[0]).toMatchObject({ id: `${key}/pipeline/5`, detail: 'app · main\nTerminé en 1 min 5 s', target: '5', path: '/r/github-app' });
  });

  it('with allPipelines every branch counts and the branches are never asked', async () => {
    const { notices, myBranches } = await sequence(
      [[pipeline('5', { branch: 'wip' })], [pipeline('5', { branch: 'wip', state: 'successful' })]],
      { settings: settings({ allPipelines: true }) }
    );
    expect(notices).toHaveLength(1);
    expect(myBranches).not.toHaveBeenCalled();
  });

  it('does not announce alone the pipeline of a candidate pull request', async () => {
    const context = setup();
    context.forge.pulls.set(key, [pullRequest(12, { author: 'ada', sourceBranch: 'main' })]);
    context.forge.pipelines.set(key, [pipeline('5', { pullRequest: 12 })]);
    context.watcher.update(context.plan({}));
    await tick(0);
    context.forge.pipelines.set(key, [pipeline('5', { pullRequest: 12, state: 'successful' })]);
    await tick(30_000);
    expect(context.notices).toEqual([]);
  });

  it('remembers the last 100 notified pipelines: the oldest may be announced again', async () => {
    const finished = (id: number) => pipeline(String(id), { state: 'successful' });
    const lists: Pipeline[][] = [[]];
    for (let id = 1; id <= 101; id++) lists.push([finished(id)]);
    // Pipeline 1 is forgotten, pipeline 2 is not; both come back running, then finish.
    lists.push([pipeline('2'), pipeline('1')], [finished(2), finished(1)]);
    const { notices } = await sequence(lists);
    expect(notices).toHaveLength(102);
    expect(notices.at(-1)?.target).toBe('1');
  });

  it('asks for the user\'s branches at most once per check', async () => {
    const { myBranches } = await sequence([[pipeline('5'), pipeline('6')], [pipeline('5', { state: 'successful' }), pipeline('6', { state: 'failed' })]]);
    expect(myBranches).toHaveBeenCalledTimes(2);
  });
});

describe('ForgeWatcher, delays and targets', () => {
  it('a refusal for too many calls on GitHub slows GitHub only, and a success clears it', async () => {
    const { forge, watcher, plan } = setup();
    const gitlab = target('gitlab');
    const gitlabKey = repositoryKey(gitlab.link);
    forge.pipelines.set(key, [pipeline('5')]);
    forge.pipelines.set(gitlabKey, [pipeline('9')]);
    watcher.update(plan({ settings: settings({ myPullRequests: false }), targets: [target(), gitlab] }));
    await tick(0);
    forge.failing.set(key, rateLimited);
    const reads = (k: string) => forge.calls.filter((call) => call === `recent_pipelines ${k}`).length;
    await tick(30_000);
    expect([reads(key), reads(gitlabKey)]).toEqual([2, 2]);
    await tick(90_000);
    expect([reads(key), reads(gitlabKey)]).toEqual([2, 5]);
    await tick(30_000);
    // Refused again: now 4 minutes.
    expect(reads(key)).toBe(3);
    forge.failing.delete(key);
    await tick(239_000);
    expect(reads(key)).toBe(3);
    await tick(1_000);
    expect(reads(key)).toBe(4);
    await tick(30_000);
    expect(reads(key)).toBe(5);
  });

  it('a rate limit on statuses ends the whole check', async () => {
    const { forge, watcher, plan, backoffs } = setup();
    forge.pulls.set(key, [pullRequest(1, { author: 'ada' }), pullRequest(2, { author: 'ada' })]);
    forge.statuses.set(`${key}#1`, rateLimited);
    watcher.update(plan({}));
    await tick(0);
    expect(forge.calls).toEqual([`pull_requests ${key}`, `pull_request_statuses ${key} 1`]);
    expect(backoffs.github.delay(0)).toBe(120_000);
  });

  it('reuses a list a panel read within 30 s, and leaves the caches to the panels', async () => {
    const { forge, watcher, plan, caches } = setup();
    caches.pipelines.set(key, [pipeline('5')]);
    forge.pulls.set(key, [pullRequest(1, { author: 'ada' })]);
    watcher.update(plan({}));
    await tick(0);
    expect(forge.calls).toEqual([`pull_requests ${key}`, `pull_request_statuses ${key} 1`]);
    expect(caches.pulls.get(key)).toBeUndefined();
    await tick(30_000);
    expect(forge.calls).toContain(`recent_pipelines ${key}`);
  });

  it('watches targets only while something needs watching, starts new ones at once and stops dropped ones', async () => {
    const { forge, watcher, plan } = setup();
    watcher.update(plan({ settings: allOff }));
    expect(watcher.watching).toEqual([]);
    const second = target('github', 'lib');
    watcher.update(plan({ targets: [target(), second, { ...second, name: 'Lib' }] }));
    expect(watcher.watching).toEqual(['/r/github-app', '/r/github-lib']);
    await tick(0);
    watcher.update(plan({ targets: [second] }));
    forge.calls.length = 0;
    await tick(120_000);
    expect(forge.calls.every((call) => call.includes('team/lib'))).toBe(true);
    watcher.stop();
    forge.calls.length = 0;
    await tick(600_000);
    expect(forge.calls).toEqual([]);
  });
});

describe('NotificationCentre, watching', () => {
  const context = (over: Partial<WatchContext> = {}): WatchContext => ({
    settings: allOff,
    me: { bitbucket: null, gitlab: null, github: 'ada', azure: null },
    connected: { bitbucket: false, gitlab: false, github: true, azure: false },
    targets: [],
    ...over
  });

  function centre() {
    const forge = fakeForge();
    const notifier = { send: vi.fn(async () => true) };
    const references = { repositoryRefs: vi.fn() };
    const backoffs = { bitbucket: new Backoff(), gitlab: new Backoff(), github: new Backoff(), azure: new Backoff() };
    const caches = { pulls: new ExpiringCache<PullRequest[]>(30_000), pipelines: new ExpiringCache<Pipeline[]>(30_000) };
    const notifications = new NotificationCentre(
      notifier as never,
      { atlassianGateway: forge.gateway, referenceGateway: references as never, backoffs, caches },
      null
    );
    return { forge, notifier, references, notifications };
  }

  it('a watched pull request is followed until its builds end, then notified on the desktop and forgotten', async () => {
    const { forge, notifier, notifications } = centre();
    const app = target();
    forge.pulls.set(key, [pullRequest(12, { title: 'Connexion' })]);
    forge.statuses.set(`${key}#12`, [statusCheck('a', { state: 'inProgress' }), statusCheck('b'), statusCheck('c')]);
    notifications.update(context());
    expect(notifications.watching).toEqual([]);
    notifications.toggleWatch(app, 12);
    expect(notifications.isWatched(app.link, 12)).toBe(true);
    expect(notifications.watching).toEqual([app.path]);
    await tick(0);
    forge.statuses.set(`${key}#12`, [statusCheck('a'), statusCheck('b'), statusCheck('c')]);
    await tick(30_000);
    expect(notifier.send).toHaveBeenCalledWith('Builds de la pull request #12 réussis', 'app · Connexion · 3 builds');
    expect(notifications.notices).toHaveLength(1);
    expect(notifications.isWatched(app.link, 12)).toBe(false);
    expect(notifications.watching).toEqual([]);
  });

  it('a watched pull request of a disconnected forge waits, and comes back when it is connected again', () => {
    const { notifications } = centre();
    const app = target();
    notifications.toggleWatch(app, 12);
    expect(notifications.watching).toEqual([]);
    notifications.update(context({ connected: { bitbucket: false, gitlab: false, github: false, azure: false } }));
    expect(notifications.watching).toEqual([]);
    notifications.update(context());
    expect(notifications.watching).toEqual([app.path]);
    notifications.toggleWatch(app, 12);
    expect(notifications.watching).toEqual([]);
  });

  it.each([
    [false, ['/r/github-app']],
    [true, ['/r/github-app', '/r/github-lib']]
  ])('with allRepositories %s the watcher polls %j, a linked repository without a tab only when on', async (allRepositories, paths) => {
    const { forge, notifications } = centre();
    const repositories = [target(), target('github', 'lib')].map(({ path, name, link: forge }) => ({ path, name, forge }) as never);
    notifications.update(
      watchContext({
        settings: settings({ allRepositories }),
        repositories,
        tabs: ['/r/github-app'],
        accounts: { jira: null, bitbucket: null, gitlab: null, github: { displayName: 'ada', method: 'token' }, azure: null } as never,
        ready: true
      })
    );
    await tick(0);
    expect(notifications.watching).toEqual(paths);
    expect(forge.calls.some((call) => call.includes('team/lib'))).toBe(allRepositories);
  });

  it("gives the watcher the local branches that have an upstream as the user's branches", async () => {
    const { forge, references, notifications } = centre();
    references.repositoryRefs.mockResolvedValue({
      local: [
        { name: 'main', upstream: 'origin/main' },
        { name: 'wip', upstream: null }
      ]
    });
    forge.pipelines.set(key, [pipeline('5'), pipeline('6', { branch: 'wip' })]);
    notifications.update(context({ settings: settings(), targets: [target()] }));
    await tick(0);
    forge.pipelines.set(key, [pipeline('5', { state: 'successful' }), pipeline('6', { branch: 'wip', state: 'successful' })]);
    await tick(30_000);
    expect(references.repositoryRefs).toHaveBeenCalledWith('/r/github-app');
    expect(notifications.notices.map((notice) => notice.title)).toEqual(['Pipeline #5 réussi']);
  });
});

describe('watchContext', () => {
  const repository = (path: string, forge: ForgeLink | null) => ({ path, name: path.slice(3), forge }) as never;
  const repositories = [repository('/r/app', link('github')), repository('/r/lib', link('gitlab', 'lib')), repository('/r/plain', null)];
  const accounts = {
    jira: null,
    bitbucket: null,
    gitlab: { displayName: 'Ada L', method: 'token' },
    github: { displayName: 'ada', method: 'token' },
    azure: null
  } as never;

  it.each([
    ['allRepositories off: linked open tabs only, unknown tabs skipped', false, ['/r/plain', '/r/gone', '/r/lib'], ['/r/lib']],
    ['allRepositories on: every linked repository, tabs or not', true, [], ['/r/app', '/r/lib']]
  ])('%s', (_case, allRepositories, tabs, paths) => {
    const result = watchContext({ settings: settings({ allRepositories }), repositories, tabs, accounts, ready: true });
    expect(result.targets.map((entry) => entry.path)).toEqual(paths);
  });

  it('names me per forge, and counts a forge connected only once the workspace is ready', () => {
    const before = watchContext({ settings: settings(), repositories, tabs: [], accounts, ready: false });
    const after = watchContext({ settings: settings(), repositories, tabs: [], accounts, ready: true });
    expect(before.me).toEqual({ bitbucket: null, gitlab: 'Ada L', github: 'ada', azure: null });
    expect(Object.values(before.connected).some(Boolean)).toBe(false);
    expect(after.connected).toEqual({ bitbucket: false, gitlab: true, github: true, azure: false });
  });
});
