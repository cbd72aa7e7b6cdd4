import { describe, expect, it } from 'vitest';
import { pipeline, pullRequest, statusCheck } from './testFixtures';
import type { ForgeLink, NotificationSettingsDto } from './types';
import { defaultNotificationSettings } from './views';
import {
  addNotice,
  newlyFinishedPipelines,
  pipelineConcernsUser,
  pipelineNotice,
  pullRequestConcernsUser,
  pullRequestNotice,
  pullRequestWatchKey,
  statusesFinishedAs,
  validNotices,
  wantsState,
  watchesPipelines,
  watchesPullRequests,
  type Notice
} from './watcher';

const settings = (fields: Partial<NotificationSettingsDto> = {}): NotificationSettingsDto => ({
  ...defaultNotificationSettings(),
  ...fields
});
const bitbucket: ForgeLink = { forge: 'bitbucket', remote: 'origin', workspace: 'team', slug: 'app', webUrl: 'https://bitbucket.org/team/app' };
const gitlab: ForgeLink = { ...bitbucket, forge: 'gitlab', webUrl: 'https://gitlab.com/team/app' };

function notice(id: string, fields: Partial<Notice> = {}): Notice {
  return {
    id,
    kind: 'pipeline',
    state: 'failed',
    title: 't',
    detail: 'd',
    path: '/src/app',
    target: '1',
    url: 'https://example.org',
    at: 1,
    read: false,
    ...fields
  };
}

describe('watcher decisions', () => {
  it('wantsState follows the three switches; a running state is never wanted', () => {
    const all = settings({ onSuccess: true, onFailure: true, onStop: true });
    expect((['successful', 'failed', 'stopped', 'pending', 'inProgress'] as const).map((s) => wantsState(all, s))).toEqual([
      true,
      true,
      true,
      false,
      false
    ]);
    expect(wantsState(settings(), 'stopped')).toBe(false);
  });

  it.each([
    [{}, true, true],
    [{ enabled: false }, false, false],
    [{ myBranchPipelines: false }, false, true],
    [{ myBranchPipelines: false, allPipelines: true }, true, true],
    [{ myPullRequests: false }, true, false],
    [{ myPullRequests: false, reviewPullRequests: true }, true, true]
  ])('with %j pipelines are watched: %s, pull requests: %s', (fields, pipelines, requests) => {
    expect(watchesPipelines(settings(fields))).toBe(pipelines);
    expect(watchesPullRequests(settings(fields))).toBe(requests);
  });

  it('pipelineConcernsUser: every pipeline, or those of tracked branches', () => {
    const tracked = new Set(['main']);
    expect(pipelineConcernsUser(settings(), pipeline('1', { branch: 'main' }), tracked)).toBe(true);
    expect(pipelineConcernsUser(settings(), pipeline('1', { branch: 'other' }), tracked)).toBe(false);
    expect(pipelineConcernsUser(settings(), pipeline('1', { branch: null }), tracked)).toBe(false);
    expect(pipelineConcernsUser(settings({ allPipelines: true }), pipeline('1', { branch: 'other' }), tracked)).toBe(true);
    expect(pipelineConcernsUser(settings({ enabled: false, allPipelines: true }), pipeline('1'), tracked)).toBe(false);
  });

  it('pullRequestConcernsUser: author or reviewer, by the account name', () => {
    const mine = pullRequest(1, { author: 'Ada' });
    const review = pullRequest(2, { author: 'Bob', reviewers: [{ name: 'Ada', approved: false }] });
    expect(pullRequestConcernsUser(settings(), mine, 'Ada')).toBe(true);
    expect(pullRequestConcernsUser(settings(), review, 'Ada')).toBe(false);
    expect(pullRequestConcernsUser(settings({ reviewPullRequests: true }), review, 'Ada')).toBe(true);
    expect(pullRequestConcernsUser(settings({ myPullRequests: false, reviewPullRequests: true }), mine, 'Ada')).toBe(false);
    expect(pullRequestConcernsUser(settings(), mine, null)).toBe(false);
  });

  it('pullRequestWatchKey', () => {
    expect(pullRequestWatchKey(bitbucket, 12)).toBe('team/app#12');
    expect(pullRequestWatchKey(gitlab, 12)).toBe('gitlab:team/app#12');
  });
});

describe('newlyFinishedPipelines', () => {
  const ids = (list: { id: string }[]) => list.map((p) => p.id);

  it('announces a pipeline that went from running to finished once', () => {
    const first = [pipeline('10', { state: 'inProgress' }), pipeline('9', { state: 'successful' })];
    const second = [pipeline('10', { state: 'failed' }), pipeline('9', { state: 'successful' })];
    expect(ids(newlyFinishedPipelines(first, second))).toEqual(['10']);
    expect(ids(newlyFinishedPipelines(second, second))).toEqual([]);
  });

  it('announces a new finished pipeline newer than all known, never an older one', () => {
    const before = [pipeline('10', { state: 'successful' })];
    const after = [pipeline('12', { state: 'successful' }), pipeline('11', { state: 'pending' }), pipeline('8', { state: 'failed' }), ...before];
    expect(ids(newlyFinishedPipelines(before, after))).toEqual(['12']);
  });

  it('orders by the id when it has 1 to 15 digits, else by the build number', () => {
    const before = [pipeline('{uuid-a}', { buildNumber: 40, state: 'successful' }), pipeline('1234567890123456', { buildNumber: 3, state: 'successful' })];
    const after = [
      pipeline('{uuid-b}', { buildNumber: 41, state: 'failed' }),
      pipeline('{uuid-c}', { buildNumber: 39, state: 'failed' }),
      pipeline('9999999999999999', { buildNumber: 5, state: 'failed' }),
      ...before
    ];
    expect(ids(newlyFinishedPipelines(before, after))).toEqual(['{uuid-b}']);
    const numeric = [pipeline('100', { buildNumber: 1, state: 'successful' })];
    expect(ids(newlyFinishedPipelines(numeric, [pipeline('101', { buildNumber: 0, state: 'successful' })]))).toEqual(['101']);
  });

  it('with an empty previous list announces every finished pipeline (the watcher skips a first list)', () => {
    expect(ids(newlyFinishedPipelines([], [pipeline('2', { state: 'successful' }), pipeline('1', { state: 'pending' })]))).toEqual(['2']);
  });
});

describe('statusesFinishedAs', () => {
  const list = (...states: Parameters<typeof statusCheck>[1][]) => states.map((fields, index) => statusCheck(`s${index}`, fields));

  it.each([
    ['same signature in another order', list({ state: 'failed' }, { state: 'successful' }), [...list({ state: 'failed' }, { state: 'successful' })].reverse(), null],
    ['one still running', list({ state: 'pending' }), list({ state: 'failed' }, { state: 'inProgress' }), null],
    ['empty new list', list({ state: 'pending' }), [], null],
    ['failed wins', list({ state: 'pending' }), list({ state: 'stopped' }, { state: 'failed' }), 'failed'],
    ['then stopped', list({ state: 'pending' }), list({ state: 'stopped' }, { state: 'successful' }), 'stopped'],
    ['all successful', list({ state: 'pending' }), list({ state: 'successful' }), 'successful'],
    ['only the update time changed', list({ state: 'successful', updatedAt: 1 }), list({ state: 'successful', updatedAt: 2 }), 'successful']
  ])('%s', (_, previous, next, state) => {
    expect(statusesFinishedAs(previous, next)).toBe(state);
  });
});

describe('notices', () => {
  it('pipelineNotice, byte for byte', () => {
    const finished = pipeline('{77}', {
      buildNumber: 77,
      state: 'failed',
      branch: 'feature/login',
      durationSeconds: 187,
      url: 'https://bitbucket.org/team/app/pipelines/results/77'
    });
    expect(pipelineNotice(finished, '/src/app', 'App', bitbucket, 1_700_000_000_000)).toEqual({
      id: 'team/app/pipeline/{77}',
      kind: 'pipeline',
      state: 'failed',
      title: 'Pipeline #77 en échec',
      detail: 'App · feature/login\nAprès 3 min 7 s',
      path: '/src/app',
      target: '{77}',
      url: 'https://bitbucket.org/team/app/pipelines/results/77',
      at: 1_700_000_000_000,
      read: false
    });
  });

  it.each([
    [{ state: 'successful', durationSeconds: 3900 }, 'CI 2025.1 réussi', 'App · main\nTerminé en 1 h 05 min'],
    [{ state: 'stopped', branch: null }, 'CI 2025.1 arrêté', 'App'],
    [{ state: 'successful', branch: null }, 'CI 2025.1 réussi', 'App']
  ] as const)('pipelineNotice texts for %j', (fields, title, detail) => {
    const finished = pipeline('5', { name: 'CI', displayNumber: '2025.1', ...fields });
    expect(pipelineNotice(finished, '/p', 'App', gitlab, 0)).toMatchObject({ id: 'gitlab:team/app/pipeline/5', title, detail });
  });

  it('pipelineNotice of a running pipeline is null', () => {
    expect(pipelineNotice(pipeline('5', { state: 'inProgress' }), '/p', 'App', gitlab, 0)).toBeNull();
  });

  it('pullRequestNotice, byte for byte', () => {
    expect(pullRequestNotice(pullRequest(12, { url: 'https://gitlab.com/team/app/-/merge_requests/12' }), 'successful', 3, '/src/app', 'App', gitlab, 42)).toEqual({
      id: 'gitlab:team/app#12/42',
      kind: 'pullRequest',
      state: 'successful',
      title: 'Builds de la merge request !12 réussis',
      detail: 'App · Ajoute la connexion · 3 builds',
      path: '/src/app',
      target: '12',
      url: 'https://gitlab.com/team/app/-/merge_requests/12',
      at: 42,
      read: false
    });
    const one = pullRequestNotice(pullRequest(7), 'stopped', 1, '/src/app', 'App', bitbucket, 1);
    expect([one.id, one.title, one.detail]).toEqual(['team/app#7/1', 'Builds de la pull request #7 arrêtés', 'App · Ajoute la connexion · 1 build']);
    expect(pullRequestNotice(pullRequest(7), 'failed', 2, '/p', 'App', bitbucket, 1).title).toBe('Builds de la pull request #7 en échec');
  });

  it('addNotice puts the new one first, replaces one of the same id, keeps the 30 newest', () => {
    const thirty = Array.from({ length: 30 }, (_, index) => notice(`n${29 - index}`));
    const added = addNotice(thirty, notice('n30'));
    expect(added).toHaveLength(30);
    expect(added[0].id).toBe('n30');
    expect(added.at(-1)!.id).toBe('n1');
    const replaced = addNotice(thirty, notice('n5', { title: 'nouveau' }));
    expect(replaced).toHaveLength(30);
    expect(replaced[0]).toMatchObject({ id: 'n5', title: 'nouveau' });
    expect(replaced.filter((n) => n.id === 'n5')).toHaveLength(1);
    expect(thirty).toHaveLength(30);
  });

  it('validNotices keeps only well-formed entries, their known fields, at most 30', () => {
    const good = notice('a');
    expect(validNotices('[]')).toEqual([]);
    expect(validNotices(null)).toEqual([]);
    expect(validNotices({ 0: good })).toEqual([]);
    const broken = [
      null,
      'a',
      { ...good, id: 1 },
      { ...good, kind: 'build' },
      { ...good, state: 'pending' },
      { ...good, state: 'nope' },
      { ...good, title: null },
      { ...good, detail: 3 },
      { ...good, path: undefined },
      { ...good, target: 1 },
      { ...good, url: {} },
      { ...good, at: '1' },
      { ...good, at: Number.NaN },
      { ...good, read: 'false' }
    ];
    expect(validNotices([...broken, { ...good, extra: '<script>' }])).toEqual([good]);
    const many = Array.from({ length: 40 }, (_, index) => notice(`n${index}`));
    expect(validNotices(many).map((n) => n.id)).toEqual(many.slice(0, 30).map((n) => n.id));
  });
});
