// The user's accounts at the hosted services: the connection summary the back end reports, every
// sign-in flow, the Jira projects that drive issue linking, the Jira issue cache, the hosted
// repository lists, and the short-lived caches and back-offs the forge panels and the forge
// watcher share. It alone calls the account commands.

import type { AtlassianGateway } from '$lib/shell/gateways';
import { errorText } from '$lib/shell/errors';
import { isHttpsAddress } from '$lib/logic/accounts';
import { defaultForgeSettings, forges } from '$lib/logic/forge';
import type {
  AtlassianProduct,
  DeviceAuthorization,
  ForgeKind,
  ForgeSettingsSummary,
  HostedRepository,
  JiraConnectionSummary,
  JiraIssue,
  JiraSite,
  Pipeline,
  PullRequest
} from '$lib/logic/types';
import { Backoff, ExpiringCache } from '$lib/services/data';

/** A sign-in product: the four browser sign-ins and GitHub's device code. */
export type SignInProduct = AtlassianProduct | 'github';

/** One forge's hosted repositories: null before the first successful load. */
export interface HostedListState {
  repositories: HostedRepository[] | null;
  loading: boolean;
  failure: string | null;
}

const emptyHostedList = (): HostedListState => ({ repositories: null, loading: false, failure: null });

/** How long a pull-request or pipeline answer is shared before it is asked again. */
export const forgeAnswerLifetime = 30_000;

export class AtlassianStore {
  settings = $state.raw<ForgeSettingsSummary>(defaultForgeSettings());
  loaded = $state(false);
  projects = $state.raw<ReadonlySet<string>>(new Set());
  hosted = $state.raw<Readonly<Record<ForgeKind, HostedListState>>>(
    Object.fromEntries(forges.map((forge) => [forge, emptyHostedList()])) as Record<ForgeKind, HostedListState>
  );
  authorizing = $state<SignInProduct | null>(null);
  authorizationUrl = $state<string | null>(null);
  jiraSites = $state.raw<JiraSite[] | null>(null);
  deviceCode = $state.raw<DeviceAuthorization | null>(null);
  azureOrganizations = $state.raw<string[] | null>(null);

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

  // Connections. Every operation below passes its failure on: the accounts section shows it.

  async authorizeJira(): Promise<void> {
    const result = await this.browserSignIn('jira', () => this.gateway.completeJiraAuthorization());
    if (result.kind === 'connected') await this.jiraConnected(result.account);
    else this.jiraSites = result.sites;
  }

  async chooseJiraSite(id: string): Promise<void> {
    const account = await this.gateway.chooseJiraSite(id);
    this.jiraSites = null;
    await this.jiraConnected(account);
  }

  async connectJira(site: string, email: string, token: string): Promise<void> {
    await this.jiraConnected(await this.gateway.connectJira(site, email, token));
  }

  async disconnectJira(): Promise<void> {
    await this.gateway.disconnectJira();
    this.settings = { ...this.settings, jira: null };
    this.projects = new Set();
    this.issues.clear();
  }

  /** Changes at once; a refusal puts the whole previous summary back before passing it on. */
  async setLinkIssues(enabled: boolean): Promise<void> {
    const previous = this.settings;
    this.settings = { ...previous, linkIssues: enabled };
    try {
      await this.gateway.setLinkIssues(enabled);
    } catch (failure) {
      this.settings = previous;
      throw failure;
    }
  }

  async authorizeBitbucket(): Promise<void> {
    this.connected('bitbucket', await this.browserSignIn('bitbucket', () => this.gateway.completeBitbucketAuthorization()));
  }

  async connectBitbucket(email: string, token: string): Promise<void> {
    this.connected('bitbucket', await this.gateway.connectBitbucket(email, token));
  }

  async disconnectBitbucket(): Promise<void> {
    await this.gateway.disconnectBitbucket();
    this.connected('bitbucket', null);
  }

  async authorizeGitLab(): Promise<void> {
    this.connected('gitlab', await this.browserSignIn('gitlab', () => this.gateway.completeGitLabAuthorization()));
  }

  async connectGitLab(token: string): Promise<void> {
    this.connected('gitlab', await this.gateway.connectGitLab(token));
  }

  async disconnectGitLab(): Promise<void> {
    await this.gateway.disconnectGitLab();
    this.connected('gitlab', null);
  }

  /** The device sign-in: the page is not opened here, the user copies the code first. */
  async authorizeGitHub(): Promise<void> {
    const device = await this.gateway.beginGitHubAuthorization();
    this.jiraSites = null;
    this.authorizing = 'github';
    this.deviceCode = device;
    this.authorizationUrl = device.verificationUri;
    let account;
    try {
      account = await this.gateway.completeGitHubAuthorization();
    } finally {
      if (this.authorizing === 'github') {
        this.authorizing = null;
        this.authorizationUrl = null;
        this.deviceCode = null;
      }
    }
    this.connected('github', account);
  }

  async connectGitHub(token: string): Promise<void> {
    this.connected('github', await this.gateway.connectGitHub(token));
  }

  async disconnectGitHub(): Promise<void> {
    await this.gateway.disconnectGitHub();
    this.connected('github', null);
  }

  async authorizeAzure(): Promise<void> {
    const result = await this.browserSignIn('azure', () => this.gateway.completeAzureAuthorization());
    if (result.kind === 'connected') this.connected('azure', result.account);
    else this.azureOrganizations = result.organizations;
  }

  async chooseAzureOrganization(name: string): Promise<void> {
    const account = await this.gateway.chooseAzureOrganization(name);
    this.azureOrganizations = null;
    this.connected('azure', account);
  }

  async connectAzure(organization: string, token: string): Promise<void> {
    this.connected('azure', await this.gateway.connectAzure(organization, token));
  }

  async disconnectAzure(): Promise<void> {
    await this.gateway.disconnectAzure();
    this.connected('azure', null);
  }

  /** The choices go first: a cancelled choice must not stay on screen while the call runs. */
  async cancelAuthorization(): Promise<void> {
    this.jiraSites = null;
    this.azureOrganizations = null;
    await this.gateway.cancelAuthorization();
  }

  /** The back end answers the completion once the browser has come back (or the flow ended). */
  private async browserSignIn<T>(product: AtlassianProduct, complete: () => Promise<T>): Promise<T> {
    const url = await this.gateway.beginAuthorization(product);
    this.jiraSites = null;
    this.azureOrganizations = null;
    this.authorizing = product;
    this.authorizationUrl = url;
    // Only https reaches the browser; without it the accounts section offers the address to copy.
    if (isHttpsAddress(url)) this.gateway.openLink(url).catch(() => {});
    try {
      return await complete();
    } finally {
      // Only this flow's own state: a later sign-in of another product stays as it is.
      if (this.authorizing === product) {
        this.authorizing = null;
        this.authorizationUrl = null;
      }
    }
  }

  private async jiraConnected(account: JiraConnectionSummary): Promise<void> {
    this.settings = { ...this.settings, jira: account };
    this.issues.clear();
    await this.loadProjects();
  }

  private connected<F extends ForgeKind>(forge: F, account: ForgeSettingsSummary[F]): void {
    this.settings = { ...this.settings, [forge]: account };
    this.forget(forge);
  }

  /** Another account sees other repositories: its list, every cached answer and its back-off go. */
  private forget(forge: ForgeKind): void {
    this.hosted = { ...this.hosted, [forge]: emptyHostedList() };
    this.pullRequestCache.clear();
    this.pipelineCache.clear();
    this.backoffs[forge].succeeded();
  }

  /** Loads once; `force` asks again. A second request while one runs is dropped. */
  async loadRepositories(forge: ForgeKind, force = false): Promise<void> {
    const current = this.hosted[forge];
    if (current.loading || (current.repositories !== null && !force)) return;
    const loading: HostedListState = { repositories: current.repositories, loading: true, failure: null };
    this.setHosted(forge, loading);
    let next: HostedListState;
    try {
      next = { repositories: await this.gateway.hostedRepositories(forge), loading: false, failure: null };
    } catch (failure) {
      next = { repositories: current.repositories, loading: false, failure: errorText(failure) };
    }
    // The account changed meanwhile: this answer is the previous account's.
    if (this.hosted[forge] === loading) this.setHosted(forge, next);
  }

  private setHosted(forge: ForgeKind, state: HostedListState): void {
    this.hosted = { ...this.hosted, [forge]: state };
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
