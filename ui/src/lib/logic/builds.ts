// Pipelines, builds and checks at the forges: their states, summaries and durations.

import { formatNumber } from './text';
import type { BuildState, Pipeline, PipelineStep, PullRequestBuilds, StatusCheck } from './types';

export type FinishedState = 'successful' | 'failed' | 'stopped';

const buildStateLabels: Record<BuildState, string> = {
  pending: 'En attente',
  inProgress: 'En cours',
  successful: 'Réussi',
  failed: 'Échec',
  stopped: 'Arrêté'
};

export function buildStateLabel(state: BuildState): string {
  return buildStateLabels[state];
}

export function isRunning(state: BuildState): boolean {
  return state === 'pending' || state === 'inProgress';
}

export function isFinished(state: BuildState): state is FinishedState {
  return state === 'successful' || state === 'failed' || state === 'stopped';
}

const pipelinePath = /\/(?:pipelines\/results|-\/pipelines|actions\/runs)\/(\d+)(?=[/?#]|$)/;
const buildResultsPath = /\/_build\/results(?=[?#]|$)/;

/** The digits of a build page's number, as written in the address. */
function pipelineDigits(url: string): string | null {
  const inPath = pipelinePath.exec(url);
  if (inPath) return inPath[1];
  const results = buildResultsPath.exec(url);
  if (!results) return null;
  const rest = url.slice(results.index + results[0].length);
  if (!rest.startsWith('?')) return null;
  const query = rest.slice(1).split('#')[0];
  const buildId = new URLSearchParams(query).get('buildId');
  return buildId !== null && /^\d+$/.test(buildId) ? buildId : null;
}

/** The number in a build page's address, or null when the address is no build page. */
export function pipelineNumberFromUrl(url: string): number | null {
  const digits = pipelineDigits(url);
  return digits === null ? null : Number(digits);
}

export function statusIsOfPipeline(status: StatusCheck, pipeline: Pipeline): boolean {
  const digits = status.url === null ? null : pipelineDigits(status.url);
  if (digits === null) return false;
  // Compared as decimal text too: ids can be longer than a double holds exactly.
  return Number(digits) === pipeline.buildNumber || BigInt(digits).toString() === pipeline.id;
}

export function pipelineNumber(pipeline: Pipeline): string {
  return pipeline.displayNumber || '#' + String(pipeline.buildNumber);
}

export function pipelineTitle(pipeline: Pipeline): string {
  return (pipeline.name || 'Pipeline') + ' ' + pipelineNumber(pipeline);
}

/** Failed wins, then running, then stopped; successful only when all are. */
export function combinedState(states: readonly BuildState[]): BuildState | null {
  if (states.length === 0) return null;
  if (states.includes('failed')) return 'failed';
  if (states.some(isRunning)) return 'inProgress';
  if (states.includes('stopped')) return 'stopped';
  return 'successful';
}

export function overallState(statuses: readonly StatusCheck[], pipeline: Pipeline | null): BuildState | null {
  if (statuses.length > 0) return combinedState(statuses.map((status) => status.state));
  return pipeline ? pipeline.state : null;
}

/**
 * The builds of a pull request followed from fresh statuses and the fresh steps of its pipeline
 * alone; null when only a full read can tell.
 */
export function refreshedBuilds(
  previous: PullRequestBuilds,
  statuses: StatusCheck[],
  steps: PipelineStep[] | null
): PullRequestBuilds | null {
  if (previous.pipeline === null) {
    if (statuses.some((status) => status.url !== null && pipelineDigits(status.url) !== null)) return null;
    return { statuses, pipeline: null, overall: overallState(statuses, null) };
  }
  const own = statuses.find((status) => statusIsOfPipeline(status, previous.pipeline!));
  if (!own || steps === null) return null;
  const pipeline: Pipeline = { ...previous.pipeline, state: own.state, steps };
  return { statuses, pipeline, overall: overallState(statuses, pipeline) };
}

/** Failed builds first, else running ones, else successful ones, out of all: 2 builds en échec sur 5. */
export function buildsSummary(statuses: readonly StatusCheck[]): string {
  const total = formatNumber(statuses.length);
  const count = (test: (state: BuildState) => boolean) => statuses.filter((status) => test(status.state)).length;
  const failed = count((state) => state === 'failed');
  if (failed > 0) return `${formatNumber(failed)} ${failed > 1 ? 'builds en échec' : 'build en échec'} sur ${total}`;
  const running = count(isRunning);
  if (running > 0) return `${formatNumber(running)} ${running > 1 ? 'builds en cours' : 'build en cours'} sur ${total}`;
  const successful = count((state) => state === 'successful');
  return `${formatNumber(successful)} ${successful > 1 ? 'builds réussis' : 'build réussi'} sur ${total}`;
}

/** 42 s, 3 min 7 s, 3 min, 1 h 05 min. */
export function durationLabel(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;
  if (whole < 60) return `${whole} s`;
  if (whole < 3600) {
    const minutes = Math.floor(whole / 60);
    const rest = whole % 60;
    return rest === 0 ? `${minutes} min` : `${minutes} min ${rest} s`;
  }
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  return `${hours} h ${String(minutes).padStart(2, '0')} min`;
}
