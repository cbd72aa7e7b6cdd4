import { describe, expect, it } from 'vitest';
import {
  buildsSummary,
  buildStateLabel,
  combinedState,
  durationLabel,
  isFinished,
  isRunning,
  overallState,
  pipelineNumber,
  pipelineNumberFromUrl,
  pipelineTitle,
  refreshedBuilds,
  statusIsOfPipeline
} from './builds';
import { pipeline, statusCheck } from './testFixtures';
import type { BuildState, PullRequestBuilds } from './types';

describe('build states', () => {
  it.each([
    ['pending', 'En attente', true, false],
    ['inProgress', 'En cours', true, false],
    ['successful', 'Réussi', false, true],
    ['failed', 'Échec', false, true],
    ['stopped', 'Arrêté', false, true]
  ] as const)('%s is "%s"', (state, label, running, finished) => {
    expect(buildStateLabel(state)).toBe(label);
    expect(isRunning(state)).toBe(running);
    expect(isFinished(state)).toBe(finished);
  });

  it.each([
    [[], null],
    [['successful', 'pending', 'failed'], 'failed'],
    [['successful', 'pending'], 'inProgress'],
    [['stopped', 'inProgress'], 'inProgress'],
    [['successful', 'stopped'], 'stopped'],
    [['successful', 'successful'], 'successful']
  ] as [BuildState[], BuildState | null][])('combinedState(%j) is %s', (states, state) => {
    expect(combinedState(states)).toBe(state);
  });

  it('overallState prefers the statuses, then the pipeline', () => {
    expect(overallState([statusCheck('a', { state: 'failed' })], pipeline('1', { state: 'successful' }))).toBe('failed');
    expect(overallState([], pipeline('1', { state: 'stopped' }))).toBe('stopped');
    expect(overallState([], null)).toBeNull();
  });
});

describe('pipeline numbers', () => {
  it.each([
    ['https://gitlab.com/g/p/-/pipelines/123', 123],
    ['https://gitlab.com/g/p/-/pipelines/123/builds', 123],
    ['https://github.com/o/r/actions/runs/123?check_suite_focus=true', 123],
    ['https://github.com/o/r/actions/runs/123#summary', 123],
    ['https://bitbucket.org/w/r/pipelines/results/77', 77],
    ['https://dev.azure.com/o/p/_build/results?view=logs&buildId=123', 123],
    ['https://dev.azure.com/o/p/_build/results?buildId=9&view=logs#x', 9],
    ['https://gitlab.com/g/p/-/pipelines/123abc', null],
    ['https://gitlab.com/g/p/pipelines/123', null],
    ['https://dev.azure.com/o/p/_build/results?buildId=12a', null],
    ['https://dev.azure.com/o/p/_build/results', null],
    ['https://dev.azure.com/o/p/_build/resultsx?buildId=1', null],
    ['https://example.org/', null]
  ])('%s gives %s', (url, number) => {
    expect(pipelineNumberFromUrl(url)).toBe(number);
  });

  it('statusIsOfPipeline by build number or by id text', () => {
    const bitbucket = pipeline('{8a3c}', { buildNumber: 42 });
    const azure = pipeline('1234', { buildNumber: 20250311 });
    const at = (url: string | null) => statusCheck('s', { url });
    expect(statusIsOfPipeline(at('https://bitbucket.org/w/r/pipelines/results/42'), bitbucket)).toBe(true);
    expect(statusIsOfPipeline(at('https://bitbucket.org/w/r/pipelines/results/43'), bitbucket)).toBe(false);
    expect(statusIsOfPipeline(at('https://dev.azure.com/o/p/_build/results?buildId=1234'), azure)).toBe(true);
    expect(statusIsOfPipeline(at('https://example.org/ci'), azure)).toBe(false);
    expect(statusIsOfPipeline(at(null), azure)).toBe(false);
    // An id longer than a double holds exactly still compares as text.
    const long = pipeline('123456789012345678901', { buildNumber: 1 });
    expect(statusIsOfPipeline(at('https://github.com/o/r/actions/runs/123456789012345678901'), long)).toBe(true);
    expect(statusIsOfPipeline(at('https://github.com/o/r/actions/runs/123456789012345678902'), long)).toBe(false);
  });

  it('pipelineTitle and pipelineNumber', () => {
    expect(pipelineTitle(pipeline('7', { buildNumber: 7 }))).toBe('Pipeline #7');
    expect(pipelineTitle(pipeline('7', { name: 'CI', displayNumber: '20250311.2' }))).toBe('CI 20250311.2');
    expect(pipelineNumber(pipeline('7', { buildNumber: 7, displayNumber: null }))).toBe('#7');
  });
});

describe('refreshedBuilds', () => {
  const running = pipeline('55', { buildNumber: 55, state: 'inProgress', steps: [{ name: 'build', state: 'inProgress', durationSeconds: null }] });
  const ofPipeline = (state: BuildState) =>
    statusCheck('ci', { state, url: 'https://bitbucket.org/w/r/pipelines/results/55' });
  const freshSteps = [{ name: 'build', state: 'successful' as const, durationSeconds: 30 }];

  it('follows the previous pipeline with the state of its status and the fresh steps', () => {
    const previous: PullRequestBuilds = { statuses: [ofPipeline('inProgress')], pipeline: running, overall: 'inProgress' };
    const other = statusCheck('lint', { state: 'successful' });
    expect(refreshedBuilds(previous, [ofPipeline('failed'), other], freshSteps)).toEqual({
      statuses: [ofPipeline('failed'), other],
      pipeline: { ...running, state: 'failed', steps: freshSteps },
      overall: 'failed'
    });
  });

  it('gives up without the pipeline status or without fresh steps', () => {
    const previous: PullRequestBuilds = { statuses: [], pipeline: running, overall: 'inProgress' };
    expect(refreshedBuilds(previous, [statusCheck('lint')], freshSteps)).toBeNull();
    expect(refreshedBuilds(previous, [ofPipeline('successful')], null)).toBeNull();
  });

  it('without a previous pipeline: the statuses alone, unless one now points to a pipeline', () => {
    const previous: PullRequestBuilds = { statuses: [], pipeline: null, overall: null };
    expect(refreshedBuilds(previous, [statusCheck('lint', { state: 'pending' })], null)).toEqual({
      statuses: [statusCheck('lint', { state: 'pending' })],
      pipeline: null,
      overall: 'inProgress'
    });
    expect(refreshedBuilds(previous, [ofPipeline('pending')], null)).toBeNull();
    expect(refreshedBuilds(previous, [], null)).toEqual({ statuses: [], pipeline: null, overall: null });
  });
});

describe('texts', () => {
  const of = (...states: BuildState[]) => states.map((state, index) => statusCheck(String(index), { state }));

  it.each([
    [of('failed', 'failed', 'pending', 'successful', 'successful'), '2 builds en échec sur 5'],
    [of('failed', 'successful'), '1 build en échec sur 2'],
    [of('pending', 'inProgress', 'successful'), '2 builds en cours sur 3'],
    [of('inProgress', 'stopped'), '1 build en cours sur 2'],
    [of('successful', 'successful', 'stopped'), '2 builds réussis sur 3'],
    [of('successful'), '1 build réussi sur 1'],
    [of('stopped'), '0 build réussi sur 1']
  ])('buildsSummary gives "%s"', (statuses, text) => {
    expect(buildsSummary(statuses)).toBe(text);
  });

  it.each([
    [0, '0 s'],
    [42, '42 s'],
    [59.4, '59 s'],
    [59.6, '1 min'],
    [187, '3 min 7 s'],
    [180, '3 min'],
    [3599, '59 min 59 s'],
    [3600, '1 h 00 min'],
    [3900, '1 h 05 min'],
    [3659, '1 h 00 min'],
    [90_000, '25 h 00 min'],
    [-5, '0 s'],
    [Number.NaN, '0 s']
  ])('durationLabel(%s) is "%s"', (seconds, text) => {
    expect(durationLabel(seconds)).toBe(text);
  });
});
