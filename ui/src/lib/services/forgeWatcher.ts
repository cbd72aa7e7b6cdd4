// The application's one watcher of the forges: it follows the pull requests and pipelines of the
// repositories the user works with, also while the window is hidden, and reports the builds
// that end. Delays pass through each forge's shared back-off; a list a panel read within 30 s
// is taken from the shared caches.

import type { AtlassianGateway } from '$lib/shell/gateways';
import { isRateLimited } from '$lib/shell/errors';
import { isRunning } from '$lib/logic/builds';
import { repositoryKey } from '$lib/logic/forge';
import { defaultNotificationSettings } from '$lib/logic/views';
import {
  newlyFinishedPipelines,
  pipelineConcernsUser,
  pipelineNotice,
  pullRequestConcernsUser,
  pullRequestNotice,
  pullRequestWatchKey,
  statusesFinishedAs,
  wantsState,
  watchesPipelines,
  watchesPullRequests,
  type Notice
} from '$lib/logic/watcher';
import type { ForgeKind, ForgeLink, NotificationSettingsDto, Pipeline, PullRequest, StatusCheck } from '$lib/logic/types';
import { Poller, type Backoff, type ExpiringCache } from './data';

export const watchDelayBusy = 30_000;
export const watchDelayIdle = 120_000;
export const pullRequestListLifetime = 300_000;
export const notifiedPipelineLimit = 100;

export interface WatchTarget {
  path: string;
  name: string;
  link: ForgeLink;
}

export interface WatchPlan {
  settings: NotificationSettingsDto;
  /** Per forge, the connected account's display name. */
  me: Record<ForgeKind, string | null>;
  targets: WatchTarget[];
  /** "{repository key}#{id}" of the pull requests the user asked to watch. */
  watched: string[];
}

export function emptyWatchPlan(): WatchPlan {
  return {
    settings: defaultNotificationSettings(),
    me: { bitbucket: null, gitlab: null, github: null, azure: null },
    targets: [],
    watched: []
  };
}

export type WatcherGateway = Pick<AtlassianGateway, 'pullRequests' | 'pullRequestStatuses' | 'recentPipelines'>;

export interface WatcherHooks {
  notify(notice: Notice): void;
  /** The watched pull request of this key has had its outcome: its watch ends. */
  watchedFinished(key: string): void;
  /** The repository's local branches that have an upstream. */
  myBranches(path: string): Promise<ReadonlySet<string>>;
}

export interface ForgeCaches {
  pulls: ExpiringCache<PullRequest[]>;
  pipelines: ExpiringCache<Pipeline[]>;
}

/** The ids watched in one repository, from the plan's "{key}#{id}" entries. */
function watchedIds(plan: WatchPlan, key: string): Set<number> {
  const prefix = key + '#';
  const ids = new Set<number>();
  for (const entry of plan.watched) {
    if (!entry.startsWith(prefix)) continue;
    const rest = entry.slice(prefix.length);
    if (/^\d+$/.test(rest)) ids.add(Number(rest));
  }
  return ids;
}

function watchingNeeded(plan: WatchPlan): boolean {
  return watchesPipelines(plan.settings) || watchesPullRequests(plan.settings) || plan.watched.length > 0;
}

export class ForgeWatcher {
  plan: WatchPlan = emptyWatchPlan();
  private readonly watches = new Map<string, RepositoryWatch>();

  constructor(
    readonly gateway: WatcherGateway,
    readonly hooks: WatcherHooks,
    readonly backoffs: Readonly<Record<ForgeKind, Backoff>>,
    readonly caches: ForgeCaches,
    readonly now: () => number = Date.now
  ) {}

  update(plan: WatchPlan): void {
    const previous = this.plan;
    this.plan = plan;
    const targets = new Map<string, WatchTarget>();
    if (watchingNeeded(plan)) for (const target of plan.targets) targets.set(target.path, target);
    for (const [path, watch] of this.watches) {
      if (targets.has(path)) continue;
      watch.stop();
      this.watches.delete(path);
    }
    for (const [path, target] of targets) {
      const existing = this.watches.get(path);
      if (!existing) {
        const watch = new RepositoryWatch(this, target);
        this.watches.set(path, watch);
        watch.start();
        continue;
      }
      existing.target = target;
      const key = repositoryKey(target.link);
      const before = watchedIds(previous, key);
      // A pull request just asked for is checked now, not at the next turn of a slow delay.
      if ([...watchedIds(plan, key)].some((id) => !before.has(id))) existing.checkNow();
    }
  }

  stop(): void {
    for (const watch of this.watches.values()) watch.stop();
    this.watches.clear();
  }

  get watching(): string[] {
    return [...this.watches.keys()];
  }
}

interface PullRequestCheck {
  candidates: Set<number>;
  running: boolean;
}

export class RepositoryWatch {
  private readonly poller: Poller;
  private pipelines: Pipeline[] | null = null;
  private pulls: PullRequest[] | null = null;
  private pullsReadAt = 0;
  private readonly statuses = new Map<number, StatusCheck[]>();
  /** Oldest first. */
  private readonly notified: string[] = [];
  busy = false;
  private checking = false;
  /** A check was asked for while one ran: the next comes at once, back-off allowing. */
  private again = false;

  constructor(
    private readonly owner: ForgeWatcher,
    public target: WatchTarget
  ) {
    this.poller = new Poller(
      () => this.check(),
      () => this.owner.backoffs[this.target.link.forge].delay(this.again ? 0 : this.busy ? watchDelayBusy : watchDelayIdle)
    );
  }

  start(): void {
    this.poller.start();
  }

  stop(): void {
    this.poller.stop();
  }

  checkNow(): void {
    // The check in progress may have read the plan before the change.
    if (this.checking) this.again = true;
    else void this.poller.runNow();
  }

  private async check(): Promise<void> {
    this.checking = true;
    this.again = false;
    try {
      await this.checkOnce();
    } finally {
      this.checking = false;
    }
  }

  private async checkOnce(): Promise<void> {
    const plan = this.owner.plan;
    const target = this.target;
    const backoff = this.owner.backoffs[target.link.forge];
    try {
      const pulls = await this.checkPullRequests(plan, target);
      const pipelinesRun = await this.checkPipelines(plan, target, pulls.candidates);
      this.busy = pipelinesRun || pulls.running;
      backoff.succeeded();
    } catch (failure) {
      // The watcher shows nothing; only a refusal for too many calls changes anything.
      if (isRateLimited(failure)) backoff.refused();
    }
  }

  private async checkPullRequests(plan: WatchPlan, target: WatchTarget): Promise<PullRequestCheck> {
    const { link } = target;
    const key = repositoryKey(link);
    const watched = watchedIds(plan, key);
    const notifying = watchesPullRequests(plan.settings);
    if (!notifying && watched.size === 0) {
      this.pulls = null;
      this.statuses.clear();
      return { candidates: new Set(), running: false };
    }
    const now = this.owner.now();
    const stale =
      this.pulls === null ||
      now - this.pullsReadAt >= pullRequestListLifetime ||
      [...watched].some((id) => !this.pulls!.some((pull) => pull.id === id));
    if (stale) {
      // Only the panels fill the caches: a list the watcher put there would stand in for a
      // panel's own refresh and leave the panel showing what it never applied.
      this.pulls = this.owner.caches.pulls.get(key) ?? (await this.owner.gateway.pullRequests(link));
      this.pullsReadAt = now;
    }
    const me = plan.me[link.forge];
    const candidates = this.pulls!.filter(
      (pull) => watched.has(pull.id) || pullRequestConcernsUser(plan.settings, pull, me)
    );
    const ids = new Set(candidates.map((pull) => pull.id));
    for (const id of this.statuses.keys()) if (!ids.has(id)) this.statuses.delete(id);

    let running = false;
    for (const pull of candidates) {
      let next: StatusCheck[];
      try {
        next = await this.owner.gateway.pullRequestStatuses(link, pull.id);
      } catch (failure) {
        if (isRateLimited(failure)) throw failure;
        continue;
      }
      if (next.some((status) => isRunning(status.state))) running = true;
      const previous = this.statuses.get(pull.id);
      this.statuses.set(pull.id, next);
      if (previous === undefined) continue;
      const outcome = statusesFinishedAs(previous, next);
      if (outcome === null) continue;
      const isWatched = watched.has(pull.id);
      if (isWatched) this.owner.hooks.watchedFinished(pullRequestWatchKey(link, pull.id));
      if (isWatched || wantsState(plan.settings, outcome)) {
        this.owner.hooks.notify(
          pullRequestNotice(pull, outcome, next.length, target.path, target.name, link, this.owner.now())
        );
      }
    }
    return { candidates: ids, running };
  }

  /** Whether a pipeline of interest runs. */
  private async checkPipelines(plan: WatchPlan, target: WatchTarget, candidates: ReadonlySet<number>): Promise<boolean> {
    const { link } = target;
    if (!watchesPipelines(plan.settings)) {
      this.pipelines = null;
      return false;
    }
    const key = repositoryKey(link);
    const list = this.owner.caches.pipelines.get(key) ?? (await this.owner.gateway.recentPipelines(link));
    const previous = this.pipelines;
    this.pipelines = list;

    let branches: ReadonlySet<string> | null = null;
    const interesting = async (pipeline: Pipeline): Promise<boolean> => {
      if (plan.settings.allPipelines) return pipelineConcernsUser(plan.settings, pipeline, new Set());
      if (pipeline.branch === null) return false;
      branches ??= await this.owner.hooks.myBranches(target.path);
      return pipelineConcernsUser(plan.settings, pipeline, branches);
    };

    if (previous !== null) {
      for (const pipeline of newlyFinishedPipelines(previous, list)) {
        if (pipeline.pullRequest !== null && candidates.has(pipeline.pullRequest)) continue;
        if (this.notified.includes(pipeline.id)) continue;
        if (!wantsState(plan.settings, pipeline.state) || !(await interesting(pipeline))) continue;
        this.notified.push(pipeline.id);
        if (this.notified.length > notifiedPipelineLimit) this.notified.shift();
        const notice = pipelineNotice(pipeline, target.path, target.name, link, this.owner.now());
        if (notice) this.owner.hooks.notify(notice);
      }
    }
    for (const pipeline of list) if (isRunning(pipeline.state) && (await interesting(pipeline))) return true;
    return false;
  }
}
