// The hosted repository's open pull requests and recent pipelines for one repository view, and the
// builds or detail of the one selected. Polled faster while something runs, paused while the
// window is hidden; the per-forge back-off and the 30 s list caches are shared with the watcher.

import type { AtlassianGateway } from '$lib/shell/gateways';
import { errorText, isRateLimited } from '$lib/shell/errors';
import { isRunning, refreshedBuilds } from '$lib/logic/builds';
import { repositoryKey } from '$lib/logic/forge';
import type { ForgeLink, Pipeline, PullRequest, PullRequestBuilds } from '$lib/logic/types';
import { Poller, type Backoff, type ExpiringCache } from '$lib/services/data';

export type ForgePanelGateway = Pick<
  AtlassianGateway,
  'pullRequests' | 'recentPipelines' | 'pipelineDetail' | 'pullRequestStatuses' | 'pipelineSteps' | 'pullRequestBuilds'
>;

export interface ForgePanelOptions<T> {
  gateway: ForgePanelGateway;
  link: ForgeLink;
  cache: ExpiringCache<T[]>;
  backoff: Backoff;
}

const pipelineListRunning = 30_000;
const pullRequestListRunning = 60_000;
const listIdle = 120_000;
const detailRunning = 15_000;

/** The list half both stores share: cached read, refresh, failure, pause and disposal. */
abstract class ForgeList<T> {
  items = $state.raw<T[]>([]);
  loaded = $state(false);
  failure = $state<string | null>(null);

  protected readonly gateway: ForgePanelGateway;
  readonly link: ForgeLink;
  protected readonly cache: ExpiringCache<T[]>;
  protected readonly backoff: Backoff;
  protected readonly key: string;
  protected disposed = false;
  private readonly listPoller: Poller;
  protected readonly detailPoller: Poller;

  constructor(options: ForgePanelOptions<T>) {
    this.gateway = options.gateway;
    this.link = options.link;
    this.cache = options.cache;
    this.backoff = options.backoff;
    this.key = repositoryKey(options.link);
    this.listPoller = new Poller(
      () => this.readList(),
      () => this.backoff.delay(this.listDelay())
    );
    this.detailPoller = new Poller(
      () => this.readDetail(),
      () => (this.detailRuns() ? this.backoff.delay(detailRunning) : null)
    );
  }

  protected abstract fetchList(): Promise<T[]>;
  protected abstract apply(list: T[]): void;
  protected abstract listDelay(): number;
  protected abstract readDetail(): Promise<void>;
  protected abstract detailRuns(): boolean;

  start(): void {
    this.listPoller.start();
  }

  /** Nothing is read while paused; `resume` reads at once. */
  pause(): void {
    this.listPoller.pause();
    this.detailPoller.pause();
  }

  resume(): void {
    this.listPoller.resume();
    this.detailPoller.resume();
  }

  dispose(): void {
    this.disposed = true;
    this.listPoller.stop();
    this.detailPoller.stop();
  }

  /** A list another poller read within 30 s stands in for a first read. */
  private async readList(): Promise<void> {
    const cached = this.cache.get(this.key);
    if (cached === undefined) return this.refresh();
    if (!this.loaded && !this.disposed) this.apply(cached);
    this.loaded = true;
  }

  async refresh(): Promise<void> {
    try {
      const list = await this.fetchList();
      this.backoff.succeeded();
      this.cache.set(this.key, list);
      if (!this.disposed) {
        this.apply(list);
        this.failure = null;
      }
    } catch (failure) {
      if (isRateLimited(failure)) this.backoff.refused();
      if (!this.disposed) this.failure = errorText(failure);
    }
    if (!this.disposed) this.loaded = true;
  }

  protected noteFailure(failure: unknown): void {
    if (isRateLimited(failure)) this.backoff.refused();
  }
}

export class PipelinesStore extends ForgeList<Pipeline> {
  selectedId = $state<string | null>(null);
  detail = $state.raw<Pipeline | null>(null);
  detailFailure = $state<string | null>(null);
  private detailRequest = 0;

  get pipelines(): Pipeline[] {
    return this.items;
  }

  /** The selected pipeline: its loaded detail, else its entry in the list. */
  get selected(): Pipeline | null {
    if (this.selectedId === null) return null;
    if (this.detail !== null && this.detail.id === this.selectedId) return this.detail;
    return this.items.find((pipeline) => pipeline.id === this.selectedId) ?? null;
  }

  select(id: string | null): void {
    this.detailPoller.stop();
    this.detailRequest += 1;
    this.selectedId = id;
    this.detail = null;
    this.detailFailure = null;
    if (id !== null && !this.disposed) this.detailPoller.start();
  }

  protected fetchList(): Promise<Pipeline[]> {
    return this.gateway.recentPipelines(this.link);
  }

  protected apply(list: Pipeline[]): void {
    const detail = this.detail;
    this.items = detail === null ? list : list.map((pipeline) => (pipeline.id === detail.id ? withStateOf(pipeline, detail) : pipeline));
  }

  protected listDelay(): number {
    return this.items.some((pipeline) => isRunning(pipeline.state)) ? pipelineListRunning : listIdle;
  }

  protected detailRuns(): boolean {
    return this.detail !== null && isRunning(this.detail.state);
  }

  protected async readDetail(): Promise<void> {
    const id = this.selectedId;
    if (id === null) return;
    const request = this.detailRequest;
    const stale = () => this.disposed || request !== this.detailRequest;
    try {
      const detail = await this.gateway.pipelineDetail(this.link, id);
      this.backoff.succeeded();
      if (stale()) return;
      this.detail = detail;
      this.detailFailure = null;
      this.items = this.items.map((pipeline) => (pipeline.id === id ? withStateOf(pipeline, detail) : pipeline));
    } catch (failure) {
      this.noteFailure(failure);
      if (!stale()) this.detailFailure = errorText(failure);
    }
  }
}

function withStateOf(pipeline: Pipeline, detail: Pipeline): Pipeline {
  return { ...pipeline, state: detail.state, durationSeconds: detail.durationSeconds };
}

export class PullRequestsStore extends ForgeList<PullRequest> {
  selectedId = $state<number | null>(null);
  builds = $state.raw<PullRequestBuilds | null>(null);
  buildsFailure = $state<string | null>(null);
  private buildsRequest = 0;

  get pulls(): PullRequest[] {
    return this.items;
  }

  get selected(): PullRequest | null {
    return this.selectedId === null ? null : (this.items.find((pull) => pull.id === this.selectedId) ?? null);
  }

  select(id: number | null): void {
    this.detailPoller.stop();
    this.buildsRequest += 1;
    this.selectedId = id;
    this.builds = null;
    this.buildsFailure = null;
    if (id !== null && !this.disposed) this.detailPoller.start();
  }

  /** A pull request just opened here heads the list before the forge lists it. */
  created(pull: PullRequest): void {
    this.items = [pull, ...this.items.filter((listed) => listed.id !== pull.id)];
    this.cache.set(this.key, this.items);
    this.loaded = true;
  }

  protected fetchList(): Promise<PullRequest[]> {
    return this.gateway.pullRequests(this.link);
  }

  protected apply(list: PullRequest[]): void {
    const id = this.selectedId;
    const overall = this.builds?.overall ?? null;
    this.items = overall === null || id === null ? list : list.map((pull) => (pull.id === id ? { ...pull, build: overall } : pull));
    if (id !== null && !list.some((pull) => pull.id === id)) this.select(null);
  }

  protected listDelay(): number {
    return this.items.some((pull) => pull.build !== null && isRunning(pull.build)) ? pullRequestListRunning : listIdle;
  }

  protected detailRuns(): boolean {
    const builds = this.builds;
    if (builds === null) return false;
    return (builds.overall !== null && isRunning(builds.overall)) || (builds.pipeline !== null && isRunning(builds.pipeline.state));
  }

  /** A full read first; then only the statuses and the pipeline's steps, unless they no longer fit. */
  private async readBuilds(id: number, branch: string, previous: PullRequestBuilds | null): Promise<PullRequestBuilds> {
    const full = () => this.gateway.pullRequestBuilds(this.link, id, branch);
    if (previous === null) return full();
    const pipeline = previous.pipeline;
    const [statuses, steps] = await Promise.all([
      this.gateway.pullRequestStatuses(this.link, id),
      pipeline === null ? Promise.resolve(null) : this.gateway.pipelineSteps(this.link, pipeline.id)
    ]);
    return refreshedBuilds(previous, statuses, steps !== null && steps.length > 0 ? steps : null) ?? full();
  }

  protected async readDetail(): Promise<void> {
    const id = this.selectedId;
    const pull = this.selected;
    if (id === null || pull === null) return;
    const request = this.buildsRequest;
    const stale = () => this.disposed || request !== this.buildsRequest;
    try {
      const builds = await this.readBuilds(id, pull.sourceBranch, this.builds);
      this.backoff.succeeded();
      if (stale()) return;
      this.builds = builds;
      this.buildsFailure = null;
      const overall = builds.overall;
      if (overall !== null) this.items = this.items.map((listed) => (listed.id === id ? { ...listed, build: overall } : listed));
    } catch (failure) {
      this.noteFailure(failure);
      if (!stale()) this.buildsFailure = errorText(failure);
    }
  }
}
