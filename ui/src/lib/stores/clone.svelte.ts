// The clone dialog's state: the address or forge tab, the hosted list's search and highlight,
// the folder fields and their checks, and the clone itself with its progress, its stop and the
// credentials question of a refusing remote. The dialog only shows it.

import { retryWithCredentials, type CredentialsQuestion } from '$lib/services/actions';
import { nextOperationId } from '$lib/services/exchange';
import type { RemoteGateway } from '$lib/shell/gateways';
import { errorText, isCommandError } from '$lib/shell/errors';
import { forgeWords, repositoryKey } from '$lib/logic/forge';
import { cloneUrl, filterHostedRepositories } from '$lib/logic/matching';
import { cloneFolderName, joinPath, lastParentFolder } from '$lib/logic/paths';
import { formatNumber } from '$lib/logic/text';
import { isValidFolderName, isValidRemoteUrl } from '$lib/logic/validation';
import type { CredentialsDto, ForgeKind, ForgeSettingsSummary, HostedRepository, RemoteProgress, RepositorySummary } from '$lib/logic/types';
import type { HostedListState } from './atlassian.svelte';
import type { PendingCredentials } from './remoteOperations.svelte';
import type { CloneSource } from './workspace.svelte';

/** At most this many hosted repositories are listed; the search narrows the rest. */
export const listedLimit = 100;

export const clonePurpose = 'cloner ce dépôt';

export type CloneProtocol = 'ssh' | 'https';

/** What the dialog reads of the forge accounts store. */
export interface HostedSource {
  readonly settings: ForgeSettingsSummary;
  readonly hosted: Readonly<Record<ForgeKind, HostedListState>>;
  connectedTo(forge: ForgeKind): boolean;
  loadRepositories(forge: ForgeKind, force?: boolean): Promise<void>;
}

export type CloneGateway = Pick<RemoteGateway, 'cloneRepository' | 'cancel'>;

export const addressProblem = 'Cette adresse n’est pas acceptée : utilisez une adresse HTTPS, SSH ou un chemin local.';
export const nameProblem = 'Ce nom ne peut pas être utilisé pour un dossier.';

const itemKey = (repository: HostedRepository) => `${repository.workspace}/${repository.slug}`;

export class CloneDialogStore {
  tab = $state<CloneSource>('address');
  search = $state('');
  protocol = $state<CloneProtocol>('ssh');
  parent = $state('');
  cloning = $state(false);
  stopping = $state(false);
  progress = $state.raw<RemoteProgress | null>(null);
  credentials = $state.raw<PendingCredentials | null>(null);

  #index = $state(0);
  #address = $state('');
  #name = $state('');
  #nameEdited = $state(false);
  #failure = $state<string | null>(null);
  /** The selection a failure was shown for: another selection clears it. */
  #failureFor: string | null = null;
  #operationId: string | null = null;
  #disposed = false;

  constructor(
    private readonly gateway: CloneGateway,
    private readonly options: {
      repositoryPaths: readonly string[];
      source?: CloneSource;
      hosted?: HostedSource | null;
      /** `repositoryKey`s of the workspace's repositories linked to a hosted one. */
      linkedRepositories?: ReadonlySet<string>;
      oncloned: (summary: RepositorySummary) => void;
    }
  ) {
    this.parent = lastParentFolder(options.repositoryPaths);
    this.tab = options.hosted ? (options.source ?? 'address') : 'address';
    this.enterTab();
  }

  /** The forge of the current tab; null on the address tab. */
  get forge(): ForgeKind | null {
    return this.tab === 'address' ? null : this.tab;
  }

  /** The forge tabs exist only with the forge accounts store. */
  get tabbed(): boolean {
    return this.options.hosted != null;
  }

  get connected(): boolean {
    const forge = this.forge;
    return forge !== null && (this.options.hosted?.connectedTo(forge) ?? false);
  }

  get list(): HostedListState | null {
    const forge = this.forge;
    return forge === null || !this.connected ? null : (this.options.hosted?.hosted[forge] ?? null);
  }

  /** Filtered once per change of list or search: every line of the dialog reads it. */
  readonly filtered: HostedRepository[] = $derived.by(() => {
    const repositories = this.list?.repositories;
    return repositories ? filterHostedRepositories(repositories, this.search) : [];
  });

  readonly listed: HostedRepository[] = $derived(this.filtered.slice(0, listedLimit));

  /** The highlighted index, bounded to the last listed item; -1 for an empty list. */
  get index(): number {
    return Math.min(this.#index, this.listed.length - 1);
  }

  /** The hosted repository to clone: the highlighted item. */
  get selection(): HostedRepository | null {
    return this.connected ? (this.listed[this.index] ?? null) : null;
  }

  /** Whether the workspace already holds a repository linked to that hosted one. */
  isLinked(repository: HostedRepository): boolean {
    const forge = this.forge;
    return forge !== null && (this.options.linkedRepositories?.has(repositoryKey({ forge, ...repository })) ?? false);
  }

  get url(): string {
    if (this.forge === null) return this.#address;
    const selection = this.selection;
    return selection ? (cloneUrl(selection, this.protocol) ?? '') : '';
  }

  get trimmedUrl(): string {
    return this.url.trim();
  }

  /** The folder name: the user's once edited, else the one the address or selection proposes. */
  get name(): string {
    if (this.#nameEdited) return this.#name;
    if (this.forge !== null) return this.selection?.slug ?? '';
    return isValidRemoteUrl(this.trimmedUrl) ? cloneFolderName(this.trimmedUrl) : '';
  }

  get urlRefused(): boolean {
    return this.trimmedUrl !== '' && !isValidRemoteUrl(this.trimmedUrl);
  }

  get nameRefused(): boolean {
    return this.name !== '' && !isValidFolderName(this.name);
  }

  get failure(): string | null {
    if (this.forge !== null && this.#failureFor !== this.selectionKey) return null;
    return this.#failure;
  }

  get ready(): boolean {
    return (
      !this.cloning &&
      this.trimmedUrl !== '' &&
      isValidRemoteUrl(this.trimmedUrl) &&
      isValidFolderName(this.name) &&
      this.parent.trim() !== ''
    );
  }

  get destination(): string | null {
    const parent = this.parent.trim();
    return parent !== '' && isValidFolderName(this.name) ? joinPath(parent, this.name) : null;
  }

  /** The one line under the fields, the first that applies. */
  get message(): { text: string; problem: boolean } | null {
    if (this.urlRefused) return { text: addressProblem, problem: true };
    if (this.nameRefused) return { text: nameProblem, problem: true };
    const failure = this.failure;
    if (failure !== null) return { text: failure, problem: true };
    const destination = this.destination;
    return destination === null ? null : { text: `Le dépôt sera créé dans ${destination}.`, problem: false };
  }

  private get selectionKey(): string | null {
    const selection = this.selection;
    return selection ? itemKey(selection) : null;
  }

  setAddress(text: string): void {
    this.#address = text;
    this.clearFailure();
  }

  setName(text: string): void {
    this.#name = text;
    this.#nameEdited = true;
    this.clearFailure();
  }

  setParent(text: string): void {
    this.parent = text;
    this.clearFailure();
  }

  /** Another tab starts from a blank form. */
  chooseTab(tab: CloneSource): void {
    if (tab === this.tab || this.cloning || (tab !== 'address' && !this.tabbed)) return;
    this.tab = tab;
    this.#address = '';
    this.#name = '';
    this.#nameEdited = false;
    this.search = '';
    this.#index = 0;
    this.clearFailure();
    this.enterTab();
  }

  /** A connected forge's list is read once; "Réessayer" forces a new read. */
  reload(): void {
    const forge = this.forge;
    if (forge !== null && this.connected) void this.options.hosted?.loadRepositories(forge, true);
  }

  setSearch(text: string): void {
    this.search = text;
    this.#index = 0;
  }

  /** ↑/↓: one step within the list, never past either end. */
  move(step: number): void {
    const count = this.listed.length;
    if (count === 0) return;
    this.#index = Math.max(0, Math.min(count - 1, this.index + step));
  }

  highlight(index: number): void {
    if (index >= 0 && index < this.listed.length) this.#index = index;
  }

  setProtocol(protocol: CloneProtocol): void {
    this.protocol = protocol;
  }

  /** Sends the clone; an answer arriving after the dialog went changes nothing. */
  async clone(): Promise<void> {
    if (!this.ready) return;
    const url = this.trimmedUrl;
    const parent = this.parent.trim();
    const name = this.name;
    const id = nextOperationId();
    this.cloning = true;
    this.stopping = false;
    this.progress = null;
    this.clearFailure();
    this.#operationId = id;
    let summary: RepositorySummary | null = null;
    try {
      const result = await retryWithCredentials(
        (question) => this.ask(question),
        clonePurpose,
        async (credentials) => {
          summary = await this.gateway.cloneRepository(url, parent, name, credentials, id);
        }
      );
      if (this.#disposed) return;
      if (result === 'done' && summary !== null) {
        // Stays in its cloning state: the home screen closes it.
        this.options.oncloned(summary);
        return;
      }
      this.cloning = false;
    } catch (failure) {
      if (this.#disposed) return;
      this.cloning = false;
      if (!(isCommandError(failure) && failure.code === 'cancelled')) this.showFailure(errorText(failure));
    }
  }

  /** "Arrêter": the clone ends when its command returns, cancelled. */
  stop(): void {
    if (!this.cloning || this.stopping || this.#operationId === null) return;
    this.stopping = true;
    this.gateway.cancel(this.#operationId).catch(() => {});
  }

  /** Keeps only this dialog's own progress. */
  noticeProgress(progress: RemoteProgress): void {
    if (this.cloning && progress.operationId === this.#operationId) this.progress = progress;
  }

  answerCredentials(answer: CredentialsDto | null): void {
    const pending = this.credentials;
    if (pending === null) return;
    this.credentials = null;
    pending.answer(answer);
  }

  dispose(): void {
    this.#disposed = true;
    this.answerCredentials(null);
  }

  /** The texts of the current forge tab: service name and project word. */
  get words() {
    const forge = this.forge;
    return forge === null ? null : forgeWords(forge);
  }

  /** "{displayName} · {count} {project}s auxquels vous avez accès", once account and list are known. */
  get forgeSubtitle(): string {
    const forge = this.forge;
    if (forge === null) return '';
    const { service, project } = forgeWords(forge);
    const account = this.options.hosted?.settings[forge] ?? null;
    const repositories = this.list?.repositories;
    if (account === null || !repositories) return `Les ${project}s de votre compte ${service}.`;
    const count = repositories.length;
    return count > 1
      ? `${account.displayName} · ${formatNumber(count)} ${project}s auxquels vous avez accès`
      : `${account.displayName} · ${formatNumber(count)} ${project} auquel vous avez accès`;
  }

  private ask(request: CredentialsQuestion): Promise<CredentialsDto | null> {
    if (this.#disposed) return Promise.resolve(null);
    return new Promise((answer) => {
      this.credentials = { request, answer };
    });
  }

  private enterTab(): void {
    const forge = this.forge;
    if (forge !== null && this.connected) void this.options.hosted?.loadRepositories(forge);
  }

  private showFailure(text: string): void {
    this.#failure = text;
    this.#failureFor = this.selectionKey;
  }

  private clearFailure(): void {
    this.#failure = null;
    this.#failureFor = null;
  }
}
