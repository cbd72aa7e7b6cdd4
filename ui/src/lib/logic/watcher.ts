// What the forge watcher announces: which pipelines and builds have newly finished, whether the
// user wants to hear of them, and the notices of the notification centre.

import { durationLabel, isFinished, isRunning, pipelineTitle, type FinishedState } from './builds';
import { forgeWords, repositoryKey, requestReference } from './forge';
import { formatNumber } from './text';
import type { BuildState, ForgeLink, NotificationSettingsDto, Pipeline, PullRequest, StatusCheck } from './types';

/** One entry of the notification centre, also kept in the page's local storage. */
export interface Notice {
  id: string;
  kind: 'pipeline' | 'pullRequest';
  state: FinishedState;
  title: string;
  detail: string;
  /** The repository's path. */
  path: string;
  /** The pipeline id, or the pull request's number as text. */
  target: string;
  url: string;
  /** Milliseconds. */
  at: number;
  read: boolean;
}

/** At most this many notices are kept, newest first. */
export const noticeLimit = 30;

export function wantsState(settings: NotificationSettingsDto, state: BuildState): boolean {
  switch (state) {
    case 'successful':
      return settings.onSuccess;
    case 'failed':
      return settings.onFailure;
    case 'stopped':
      return settings.onStop;
    default:
      return false;
  }
}

export function watchesPipelines(settings: NotificationSettingsDto): boolean {
  return settings.enabled && (settings.allPipelines || settings.myBranchPipelines);
}

export function watchesPullRequests(settings: NotificationSettingsDto): boolean {
  return settings.enabled && (settings.myPullRequests || settings.reviewPullRequests);
}

/** The id when it is a plain number of up to 15 digits (exact in a double), else the build number. */
function orderNumber(pipeline: Pipeline): number {
  return /^\d{1,15}$/.test(pipeline.id) ? Number(pipeline.id) : pipeline.buildNumber;
}

/**
 * The pipelines of the new list that finished since the previous one: those that were running,
 * and new ones newer than every pipeline known before. A pipeline first seen already finished
 * but older than the newest known one is never announced.
 */
export function newlyFinishedPipelines(previous: readonly Pipeline[], next: readonly Pipeline[]): Pipeline[] {
  const before = new Map(previous.map((pipeline) => [pipeline.id, pipeline]));
  const newest = previous.reduce((highest, pipeline) => Math.max(highest, orderNumber(pipeline)), -1);
  return next.filter((pipeline) => {
    if (!isFinished(pipeline.state)) return false;
    const known = before.get(pipeline.id);
    return known ? !isFinished(known.state) : orderNumber(pipeline) > newest;
  });
}

export function pipelineConcernsUser(
  settings: NotificationSettingsDto,
  pipeline: Pipeline,
  trackedBranches: ReadonlySet<string>
): boolean {
  if (!watchesPipelines(settings)) return false;
  if (settings.allPipelines) return true;
  return pipeline.branch !== null && trackedBranches.has(pipeline.branch);
}

/** Whether the user wrote the pull request or reviews it, by the account's name at that forge. */
export function pullRequestConcernsUser(
  settings: NotificationSettingsDto,
  pullRequest: PullRequest,
  accountName: string | null
): boolean {
  if (!watchesPullRequests(settings) || !accountName) return false;
  return (
    (settings.myPullRequests && pullRequest.author === accountName) ||
    (settings.reviewPullRequests && pullRequest.reviewers.some((reviewer) => reviewer.name === accountName))
  );
}

export function pullRequestWatchKey(link: Pick<ForgeLink, 'forge' | 'workspace' | 'slug'>, number: number): string {
  return repositoryKey(link) + '#' + String(number);
}

function statusSignature(statuses: readonly StatusCheck[]): string {
  return statuses
    .map((status) => `${status.key}:${status.state}:${status.updatedAt ?? ''}`)
    .sort()
    .join('|');
}

/** How a pull request's builds ended, when they changed and all of them are finished; else null. */
export function statusesFinishedAs(previous: readonly StatusCheck[], next: readonly StatusCheck[]): FinishedState | null {
  if (statusSignature(previous) === statusSignature(next)) return null;
  if (next.length === 0 || next.some((status) => isRunning(status.state))) return null;
  if (next.some((status) => status.state === 'failed')) return 'failed';
  if (next.some((status) => status.state === 'stopped')) return 'stopped';
  return 'successful';
}

const pipelineEndings: Record<FinishedState, string> = { successful: 'réussi', failed: 'en échec', stopped: 'arrêté' };
const buildsEndings: Record<FinishedState, string> = { successful: 'réussis', failed: 'en échec', stopped: 'arrêtés' };

/** The notice of a finished pipeline; null while it still runs. */
export function pipelineNotice(
  pipeline: Pipeline,
  path: string,
  repositoryName: string,
  link: Pick<ForgeLink, 'forge' | 'workspace' | 'slug'>,
  time: number
): Notice | null {
  const state = pipeline.state;
  if (!isFinished(state)) return null;
  let detail = [repositoryName, pipeline.branch].filter((part) => part !== null && part !== '').join(' · ');
  if (pipeline.durationSeconds !== null) {
    detail += `\n${state === 'successful' ? 'Terminé en' : 'Après'} ${durationLabel(pipeline.durationSeconds)}`;
  }
  return {
    id: `${repositoryKey(link)}/pipeline/${pipeline.id}`,
    kind: 'pipeline',
    state,
    title: `${pipelineTitle(pipeline)} ${pipelineEndings[state]}`,
    detail,
    path,
    target: pipeline.id,
    url: pipeline.url,
    at: time,
    read: false
  };
}

/** The notice of a pull request whose builds all finished. */
export function pullRequestNotice(
  pullRequest: PullRequest,
  state: FinishedState,
  buildCount: number,
  path: string,
  repositoryName: string,
  link: Pick<ForgeLink, 'forge' | 'workspace' | 'slug'>,
  time: number
): Notice {
  const builds = buildCount === 1 ? '1 build' : `${formatNumber(buildCount)} builds`;
  return {
    id: `${pullRequestWatchKey(link, pullRequest.id)}/${time}`,
    kind: 'pullRequest',
    state,
    title: `Builds de la ${forgeWords(link.forge).request} ${requestReference(link.forge, pullRequest.id)} ${buildsEndings[state]}`,
    detail: `${repositoryName} · ${pullRequest.title} · ${builds}`,
    path,
    target: String(pullRequest.id),
    url: pullRequest.url,
    at: time,
    read: false
  };
}

/** The new notice first, replacing one of the same id, cut to the limit. */
export function addNotice(notices: readonly Notice[], notice: Notice): Notice[] {
  return [notice, ...notices.filter((other) => other.id !== notice.id)].slice(0, noticeLimit);
}

/** The well-formed notices of a value read back from storage, cut to the limit. */
export function validNotices(value: unknown): Notice[] {
  if (!Array.isArray(value)) return [];
  const notices: Notice[] = [];
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, kind, state, title, detail, path, target, url, at, read } = entry as Record<string, unknown>;
    if (typeof id !== 'string' || (kind !== 'pipeline' && kind !== 'pullRequest')) continue;
    if (typeof state !== 'string' || !isFinished(state as BuildState)) continue;
    if (![title, detail, path, target, url].every((text) => typeof text === 'string')) continue;
    if (typeof at !== 'number' || !Number.isFinite(at) || typeof read !== 'boolean') continue;
    // Only the known fields are kept: nothing else read back travels further.
    notices.push({
      id,
      kind,
      state: state as FinishedState,
      title: title as string,
      detail: detail as string,
      path: path as string,
      target: target as string,
      url: url as string,
      at,
      read
    });
    if (notices.length === noticeLimit) break;
  }
  return notices;
}
