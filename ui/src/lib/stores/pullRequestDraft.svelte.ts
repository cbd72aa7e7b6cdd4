// A pull request being written: the branches, their comparison, the proposed title and
// description, the reviewers, the forge's option, and the creation, the branch pushed first when
// the hosted repository does not have it yet.

import type { AtlassianGateway, HistoryGateway } from '$lib/shell/gateways';
import { errorText, isCommandError } from '$lib/shell/errors';
import { forgeWords } from '$lib/logic/forge';
import { issueKeys } from '$lib/logic/jira';
import { withoutMembers } from '$lib/logic/matching';
import {
  defaultDestination,
  proposedDescription,
  proposedTitle,
  pushNeed,
  titleLimit,
  type PushNeed
} from '$lib/logic/pullRequestForm';
import type {
  BranchComparison,
  ForgeKind,
  ForgeLink,
  ForgeMember,
  JiraIssue,
  LocalBranch,
  PullRequest
} from '$lib/logic/types';

export interface PullRequestDraftOptions {
  atlassian: Pick<AtlassianGateway, 'defaultReviewers' | 'workspaceMembers' | 'createPullRequest'>;
  history: Pick<HistoryGateway, 'compareBranches'>;
  path: string;
  link: Pick<ForgeLink, 'forge' | 'remote' | 'workspace' | 'slug'>;
  /** Issue linking and the cached Jira lookup of the application's forge accounts. */
  issues: { readonly linking: boolean; readonly projects: ReadonlySet<string>; issue(key: string): Promise<JiraIssue> };
  branches: () => readonly LocalBranch[];
  /** The link's remote branches, without the remote prefix and HEAD. */
  destinations: () => readonly string[];
  /** Publishes the branch on the remote; true only when it was sent. */
  send: (branch: string, remote: string) => Promise<boolean>;
  /**
   * True while the repository's transfers are taken: a push asked then would not run and would
   * look like a failed one.
   */
  transferBusy?: () => boolean;
}

const forbiddenTexts: Record<ForgeKind, string> = {
  gitlab:
    'Votre compte GitLab ne peut pas créer de merge request dans ce projet : il faut au moins le rôle Developer, et l’accès « api ».',
  github:
    'Votre compte GitHub ne peut pas créer de pull request dans ce dépôt : il faut pouvoir y écrire, l’accès « repo », et l’accord de l’organisation pour Wrenlock.',
  azure:
    'Votre compte Azure DevOps ne peut pas créer de pull request dans ce dépôt : il faut le droit « Contribuer aux pull requests », et un jeton avec l’accès « Code (lecture et écriture) ».',
  bitbucket:
    'Ce jeton ne permet pas de créer de pull request : créez-en un avec la permission d’écrire les pull requests, puis reconnectez Bitbucket dans les paramètres.'
};

/** A refused creation says which right is missing; any other failure reads as usual. */
export function pullRequestFailureText(failure: unknown, forge: ForgeKind): string {
  if (isCommandError(failure) && failure.code === 'forbidden') return forbiddenTexts[forge];
  return errorText(failure);
}

/** The forges whose pull requests can be opened as drafts. */
function offersDraft(forge: ForgeKind): boolean {
  return forge === 'github' || forge === 'azure';
}

function characterCount(text: string): number {
  return [...text].length;
}

export class PullRequestDraft {
  source = $state('');
  destination = $state('');
  comparison = $state.raw<BranchComparison | null>(null);
  compareFailure = $state<string | null>(null);
  issue = $state.raw<JiraIssue | null>(null);
  title = $state('');
  description = $state('');
  titleEdited = $state(false);
  descriptionEdited = $state(false);
  reviewers = $state.raw<ForgeMember[]>([]);
  reviewersLoaded = $state(false);
  reviewersFailure = $state<string | null>(null);
  members = $state.raw<ForgeMember[] | null>(null);
  membersFailure = $state<string | null>(null);
  closeSource = $state(true);
  draft = $state(false);
  submitting = $state(false);
  failure = $state<string | null>(null);

  private compareRequest = 0;
  private issueRequest = 0;
  private pendingMembers: Promise<void> | null = null;
  private disposed = false;

  constructor(private readonly options: PullRequestDraftOptions) {}

  get forge(): ForgeKind {
    return this.options.link.forge;
  }
  get branches(): readonly LocalBranch[] {
    return this.options.branches();
  }
  get destinations(): readonly string[] {
    return this.options.destinations();
  }
  get repositoryName(): string {
    return `${this.options.link.workspace}/${this.options.link.slug}`;
  }

  get keys(): string[] {
    const issues = this.options.issues;
    return issues.linking ? issueKeys(this.source, [...issues.projects], true) : [];
  }

  get sourceBranch(): LocalBranch | null {
    return this.branches.find((branch) => branch.name === this.source) ?? null;
  }

  get push(): PushNeed {
    const branch = this.sourceBranch;
    return branch ? pushNeed(branch, this.options.link.remote) : null;
  }

  get titleFromIssue(): boolean {
    return this.issue !== null && !this.titleEdited;
  }

  get branchProblem(): string | null {
    if (this.source === '' || this.destination === '') return 'Choisissez les deux branches.';
    if (this.source === this.destination) return 'Les deux branches doivent être différentes.';
    if (this.comparison && this.comparison.totalCommits === 0) {
      return `« ${this.source} » n’apporte aucun commit à « ${this.destination} ».`;
    }
    return null;
  }

  /** More than the forges accept, once trimmed. */
  get titleTooLong(): boolean {
    return characterCount(this.title.trim()) > titleLimit;
  }

  get transferBusy(): boolean {
    return this.options.transferBusy?.() ?? false;
  }

  get canSubmit(): boolean {
    return (
      !this.submitting &&
      !this.transferBusy &&
      this.branchProblem === null &&
      this.comparison !== null &&
      this.title.trim() !== '' &&
      !this.titleTooLong
    );
  }

  get addableMembers(): ForgeMember[] {
    return this.members ? withoutMembers(this.members, this.reviewers) : [];
  }

  /** Reads the default reviewers and starts on a branch: the preferred one, the current one, else the first. */
  async start(preferred: string | null = null): Promise<void> {
    const reviewers = this.loadDefaultReviewers();
    const branches = this.branches;
    const source =
      (preferred !== null && branches.some((branch) => branch.name === preferred) ? preferred : null) ??
      branches.find((branch) => branch.isCurrent)?.name ??
      branches[0]?.name ??
      null;
    await Promise.all([reviewers, source === null ? Promise.resolve() : this.chooseSource(source)]);
  }

  chooseSource(name: string): Promise<void> {
    this.source = name;
    if (this.destination === '' || this.destination === name) {
      this.destination = defaultDestination(name, this.destinations) ?? '';
    }
    this.failure = null;
    return Promise.all([this.compare(), this.loadIssue()]).then(() => {});
  }

  chooseDestination(name: string): Promise<void> {
    this.destination = name;
    this.failure = null;
    return this.compare();
  }

  editTitle(text: string): void {
    this.title = text;
    this.titleEdited = true;
    this.failure = null;
  }

  editDescription(text: string): void {
    this.description = text;
    this.descriptionEdited = true;
  }

  addReviewer(member: ForgeMember): void {
    if (this.reviewers.some((reviewer) => reviewer.id === member.id)) return;
    this.reviewers = [...this.reviewers, member];
  }

  removeReviewer(id: string): void {
    this.reviewers = this.reviewers.filter((reviewer) => reviewer.id !== id);
  }

  /** Reads the members once; calls made meanwhile share the request, a failure may be retried. */
  loadMembers(): Promise<void> {
    if (this.members !== null) return Promise.resolve();
    if (this.pendingMembers) return this.pendingMembers;
    this.membersFailure = null;
    const pending = this.options.atlassian
      .workspaceMembers(this.options.link)
      .then((members) => {
        if (!this.disposed) this.members = members;
      })
      .catch((failure) => {
        if (!this.disposed) this.membersFailure = errorText(failure);
      })
      .finally(() => {
        this.pendingMembers = null;
      });
    this.pendingMembers = pending;
    return pending;
  }

  /** The created pull request, or null when nothing was created (`failure` says why). */
  async submit(): Promise<PullRequest | null> {
    if (!this.canSubmit) return null;
    const { link, send, atlassian } = this.options;
    this.submitting = true;
    this.failure = null;
    try {
      if (this.push !== null && !(await send(this.source, link.remote))) {
        if (!this.disposed) {
          this.failure = `La branche n’a pas pu être envoyée : la ${forgeWords(this.forge).request} n’a pas été créée.`;
        }
        return null;
      }
      return await atlassian.createPullRequest(link, {
        title: this.title.trim(),
        description: this.description,
        sourceBranch: this.source,
        destinationBranch: this.destination,
        reviewers: this.reviewers.map((reviewer) => reviewer.id),
        closeSourceBranch: this.closeSource,
        draft: offersDraft(this.forge) && this.draft
      });
    } catch (failure) {
      if (!this.disposed) this.failure = pullRequestFailureText(failure, this.forge);
      return null;
    } finally {
      this.submitting = false;
    }
  }

  /** Late answers are dropped once the dialog is gone. */
  dispose(): void {
    this.disposed = true;
  }

  private async loadDefaultReviewers(): Promise<void> {
    try {
      const defaults = await this.options.atlassian.defaultReviewers(this.options.link);
      if (this.disposed) return;
      this.reviewers = [...withoutMembers(defaults, this.reviewers), ...this.reviewers];
    } catch (failure) {
      if (!this.disposed) this.reviewersFailure = errorText(failure);
    }
    if (!this.disposed) this.reviewersLoaded = true;
  }

  private async compare(): Promise<void> {
    const request = ++this.compareRequest;
    this.comparison = null;
    this.compareFailure = null;
    const { source, destination } = this;
    if (source === '' || destination === '' || source === destination) return;
    try {
      const comparison = await this.options.history.compareBranches(
        this.options.path,
        source,
        `${this.options.link.remote}/${destination}`
      );
      if (this.disposed || request !== this.compareRequest) return;
      this.comparison = comparison;
      this.propose();
    } catch (failure) {
      if (!this.disposed && request === this.compareRequest) this.compareFailure = errorText(failure);
    }
  }

  private async loadIssue(): Promise<void> {
    const request = ++this.issueRequest;
    this.issue = null;
    this.propose();
    const key = this.keys[0];
    if (key === undefined) return;
    try {
      const issue = await this.options.issues.issue(key);
      if (this.disposed || request !== this.issueRequest) return;
      this.issue = issue;
      this.propose();
    } catch {
      // Without the issue the proposal comes from the commits or the branch.
    }
  }

  private propose(): void {
    const keys = this.keys;
    if (!this.titleEdited) this.title = proposedTitle(this.source, keys, this.issue, this.comparison);
    if (!this.descriptionEdited) this.description = proposedDescription(this.comparison, keys);
  }
}
