// The user's accounts at the hosted services: the connection summary the back end reports, the
// Jira projects that drive issue linking, the Jira issue cache, and the short-lived caches and
// back-offs the forge panels and the forge watcher share.

import type { AtlassianGateway } from '$lib/shell/gateways';
import { defaultForgeSettings, forges } from '$lib/logic/forge';
import type { ForgeKind, ForgeSettingsSummary, JiraIssue, Pipeline, PullRequest } from '$lib/logic/types';
import { Backoff, ExpiringCache } from '$lib/services/data';

/** How long a pull-request or pipeline answer is shared before it is asked again. */
export const forgeAnswerLifetime = 30_000;

export class AtlassianStore {
  settings = $state.raw<ForgeSettingsSummary>(defaultForgeSettings());
  loaded = $state(false);
  projects = $state.raw<ReadonlySet<string>>(new Set());

  readonly pullRequestCache: ExpiringCache<PullRequest[]>;
  readonly pipelineCache: ExpiringCache<Pipeline[]>;
  readonly backoffs: Readonly<Record<ForgeKind, Backoff>>;

  private readonly issues = new Map<string, Promise<JiraIssue>>();

  constructor(
    private readonly gateway: AtlassianGateway,
    now: () => number = Date.now
  ) {
    this.pullRequestCache = new ExpiringCache(forgeAnswerLifetime, now);
    this.pipelineCache = new ExpiringCache(forgeAnswerLifetime, now);
    this.backoffs = Object.fromEntries(forges.map((forge) => [forge, new Backoff()])) as Record<ForgeKind, Backoff>;
  }

  /** Issue keys are recognised only with a Jira account, linking on and projects to match. */
  get linking(): boolean {
    return this.settings.jira !== null && this.settings.linkIssues && this.projects.size > 0;
  }
  get bitbucketConnected(): boolean {
    return this.settings.bitbucket !== null;
  }
  get gitlabConnected(): boolean {
    return this.settings.gitlab !== null;
  }
  get githubConnected(): boolean {
    return this.settings.github !== null;
  }
  get azureConnected(): boolean {
    return this.settings.azure !== null;
  }

  connectedTo(forge: ForgeKind): boolean {
    return this.settings[forge] !== null;
  }

  /** The connected forges, in the fixed forge order. */
  get connectedForges(): ForgeKind[] {
    return forges.filter((forge) => this.connectedTo(forge));
  }

  /** Reads the connections once at start-up; without an answer nothing is connected, silently. */
  async initialize(): Promise<void> {
    try {
      this.settings = await this.gateway.settings();
    } catch {
      this.settings = defaultForgeSettings();
    }
    this.loaded = true;
    await this.loadProjects();
  }

  /** The connected Jira site's project keys; none without Jira or an answer. */
  async loadProjects(): Promise<void> {
    if (this.settings.jira === null) {
      this.projects = new Set();
      return;
    }
    try {
      this.projects = new Set(await this.gateway.jiraProjects());
    } catch {
      this.projects = new Set();
    }
  }

  /** One call per key: a pending or settled answer is shared; a failed one is asked again. */
  issue(key: string): Promise<JiraIssue> {
    const cached = this.issues.get(key);
    if (cached) return cached;
    const pending = this.gateway.issue(key);
    this.issues.set(key, pending);
    pending.catch(() => {
      if (this.issues.get(key) === pending) this.issues.delete(key);
    });
    return pending;
  }

  /** Opens a page in the system browser; the caller decides what a failure means. */
  openLink(url: string): Promise<void> {
    return this.gateway.openLink(url);
  }
}
