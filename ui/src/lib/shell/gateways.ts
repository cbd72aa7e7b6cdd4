// One small object per back-end area. Each method is one command, one event subscription or one
// shell operation; arguments and results pass through unchanged. Nothing here caches, retries,
// catches or translates: the stores above decide what a failure means.

import type {
  AccountConnectionSummary,
  ApplyAction,
  AtlassianProduct,
  AzureAuthorizationResult,
  AzureConnectionSummary,
  BitbucketConnectionSummary,
  BranchComparison,
  ChangesGrouping,
  CommitDetails,
  ConflictChoice,
  ConflictSide,
  ConflictView,
  CredentialsDto,
  DeviceAuthorization,
  DiffSide,
  FileBlame,
  FileChange,
  FileDiff,
  FileSelectionDto,
  ForgeKind,
  ForgeMember,
  ForgeSettingsSummary,
  GitVersion,
  GraphModeDto,
  GraphRow,
  GraphSummary,
  HostedRepository,
  IconChoiceDto,
  Identity,
  ImportedIcon,
  JiraAuthorizationResult,
  JiraConnectionSummary,
  JiraIssue,
  LfsStatus,
  LineRefDto,
  NewPullRequestDto,
  NotificationSettingsDto,
  OperationKind,
  Pipeline,
  PipelineStep,
  PullMode,
  PullRequest,
  PullRequestBuilds,
  PushRequestDto,
  RebaseCandidates,
  RebaseStepDto,
  RemoteProgress,
  RepositoryRefs,
  RepositorySummary,
  SearchResult,
  StashAction,
  StatusCheck,
  StoredPanels,
  SubmoduleEntry,
  Theme,
  WorkingChanges,
  WorkingDiff,
  WorkspaceSnapshot,
  WorktreeEntry
} from '$lib/logic/types';
import { shellIpc, type Ipc, type Unsubscribe } from './ipc';

/** The three keys every forge service command takes. */
export interface ForgeTarget {
  forge: ForgeKind;
  workspace: string;
  slug: string;
}

/** Exactly `forge`, `workspace` and `slug` of a repository's forge link, nothing else. */
export function forgeTarget(link: ForgeTarget): ForgeTarget {
  return { forge: link.forge, workspace: link.workspace, slug: link.slug };
}

/** A question for the back end's native confirmation dialog. */
export interface ConfirmRequest {
  title: string;
  message: string;
  action: string;
}

function confirm(ipc: Ipc, request: ConfirmRequest): Promise<boolean> {
  return ipc.invoke('confirm_action', { title: request.title, message: request.message, action: request.action });
}

export class WorkspaceGateway {
  constructor(private readonly ipc: Ipc) {}

  gitStatus(): Promise<GitVersion> {
    return this.ipc.invoke('git_status', {});
  }
  loadWorkspace(): Promise<WorkspaceSnapshot> {
    return this.ipc.invoke('get_workspace', {});
  }
  pickDirectory(title: string): Promise<string | null> {
    return this.ipc.invoke('pick_directory', { title });
  }
  addExistingRepository(path: string): Promise<RepositorySummary> {
    return this.ipc.invoke('add_existing_repository', { path });
  }
  trustRepository(path: string): Promise<RepositorySummary> {
    return this.ipc.invoke('trust_repository', { path });
  }
  createRepository(path: string, allowNonEmpty: boolean): Promise<RepositorySummary> {
    return this.ipc.invoke('create_repository', { path, allowNonEmpty });
  }
  confirmNonEmptyFolder(path: string): Promise<boolean> {
    return this.ipc.invoke('confirm_non_empty_folder', { path });
  }
  removeRepository(path: string): Promise<null> {
    return this.ipc.invoke('remove_repository', { path });
  }
  pickImage(title: string): Promise<string | null> {
    return this.ipc.invoke('pick_icon_image', { title });
  }
  importRepositoryIcon(source: string): Promise<ImportedIcon> {
    return this.ipc.invoke('import_repository_icon', { source });
  }
  customizeRepository(path: string, displayName: string | null, icon: IconChoiceDto): Promise<RepositorySummary> {
    return this.ipc.invoke('customize_repository', { path, displayName, icon });
  }
  setOpenTabs(tabs: string[]): Promise<null> {
    return this.ipc.invoke('set_open_tabs', { tabs });
  }
  setTheme(theme: Theme): Promise<null> {
    return this.ipc.invoke('set_theme', { theme });
  }
  setAutomaticUpdates(enabled: boolean): Promise<null> {
    return this.ipc.invoke('set_automatic_updates', { enabled });
  }
  setChangesGrouping(grouping: ChangesGrouping): Promise<null> {
    return this.ipc.invoke('set_changes_grouping', { grouping });
  }
  setNotifications(settings: NotificationSettingsDto): Promise<null> {
    return this.ipc.invoke('set_notifications', { settings });
  }
  setPanels(panels: StoredPanels): Promise<null> {
    return this.ipc.invoke('set_panels', { panels });
  }
}

export class GraphGateway {
  constructor(private readonly ipc: Ipc) {}

  openGraph(path: string, mode: GraphModeDto): Promise<GraphSummary> {
    return this.ipc.invoke('open_graph', { path, mode });
  }
  graphRows(path: string, mode: GraphModeDto, offset: number, limit: number): Promise<GraphRow[]> {
    return this.ipc.invoke('graph_rows', { path, mode, offset, limit });
  }
  searchCommits(path: string, mode: GraphModeDto, query: string): Promise<SearchResult> {
    return this.ipc.invoke('search_commits', { path, mode, query });
  }
  locateCommit(path: string, mode: GraphModeDto, commit: string): Promise<number | null> {
    return this.ipc.invoke('locate_commit', { path, mode, commit });
  }
}

/** A file of a commit, as `fileDiff` needs it. */
export interface CommitFileRef {
  path: string;
  oldPath: string | null;
}

export class CommitGateway {
  constructor(private readonly ipc: Ipc) {}

  commitDetails(path: string, commit: string): Promise<CommitDetails> {
    return this.ipc.invoke('commit_details', { path, commit });
  }
  /** `commit` null asks for the blame of the working copy. */
  fileBlame(path: string, commit: string | null, file: string): Promise<FileBlame> {
    return this.ipc.invoke('file_blame', { path, commit, file });
  }
  fileDiff(path: string, commit: string, file: CommitFileRef, full: boolean): Promise<FileDiff> {
    return this.ipc.invoke('file_diff', { path, commit, file: file.path, oldFile: file.oldPath, full });
  }
}

/** The file of a working diff and the list it is shown from. */
export interface WorkingDiffTarget {
  file: FileChange;
  side: DiffSide;
}

export class WorkingTreeGateway {
  constructor(private readonly ipc: Ipc) {}

  workingChanges(path: string): Promise<WorkingChanges> {
    return this.ipc.invoke('working_changes', { path });
  }
  workingDiff(path: string, target: WorkingDiffTarget, full: boolean): Promise<WorkingDiff> {
    return this.ipc.invoke('working_diff', {
      path,
      file: target.file.path,
      oldFile: target.file.oldPath,
      side: target.side,
      untracked: target.file.untracked,
      full
    });
  }
  stage(path: string, files: FileSelectionDto): Promise<null> {
    return this.ipc.invoke('stage_files', { path, files });
  }
  unstage(path: string, files: FileSelectionDto): Promise<null> {
    return this.ipc.invoke('unstage_files', { path, files });
  }
  discard(path: string, tracked: string[], untracked: string[]): Promise<null> {
    return this.ipc.invoke('discard_files', { path, tracked, untracked });
  }
  applyLines(path: string, file: string, action: ApplyAction, lines: LineRefDto[], fingerprint: string): Promise<null> {
    return this.ipc.invoke('apply_lines', { path, file, action, lines, fingerprint });
  }
  confirmDiscard(request: ConfirmRequest): Promise<boolean> {
    return confirm(this.ipc, request);
  }
  createCommit(path: string, subject: string, body: string, amend: boolean): Promise<null> {
    return this.ipc.invoke('create_commit', { path, subject, body, amend });
  }
  lastCommitMessage(path: string): Promise<string | null> {
    return this.ipc.invoke('last_commit_message', { path });
  }
}

export class ReferenceGateway {
  constructor(private readonly ipc: Ipc) {}

  repositoryRefs(path: string): Promise<RepositoryRefs> {
    return this.ipc.invoke('repository_refs', { path });
  }
  createBranch(path: string, name: string, start: string | null, switchTo: boolean): Promise<null> {
    return this.ipc.invoke('create_branch', { path, name, start, switch: switchTo });
  }
  switchBranch(path: string, name: string): Promise<null> {
    return this.ipc.invoke('switch_branch', { path, name });
  }
  trackRemoteBranch(path: string, name: string): Promise<null> {
    return this.ipc.invoke('track_remote_branch', { path, name });
  }
  renameBranch(path: string, name: string, newName: string): Promise<null> {
    return this.ipc.invoke('rename_branch', { path, name, newName });
  }
  deleteBranch(path: string, name: string, force: boolean): Promise<null> {
    return this.ipc.invoke('delete_branch', { path, name, force });
  }
  createTag(path: string, name: string, target: string | null, message: string | null): Promise<null> {
    return this.ipc.invoke('create_tag', { path, name, target, message });
  }
  deleteTag(path: string, name: string): Promise<null> {
    return this.ipc.invoke('delete_tag', { path, name });
  }
  stashSave(path: string, message: string | null, includeUntracked: boolean): Promise<null> {
    return this.ipc.invoke('stash_save', { path, message, includeUntracked });
  }
  stashApply(path: string, index: number, id: string, action: StashAction): Promise<null> {
    return this.ipc.invoke('stash_apply', { path, index, id, action });
  }
  confirmAction(request: ConfirmRequest): Promise<boolean> {
    return confirm(this.ipc, request);
  }
}

export class RemoteGateway {
  constructor(private readonly ipc: Ipc) {}

  cloneRepository(
    url: string,
    parent: string,
    name: string,
    credentials: CredentialsDto | null,
    operationId: string
  ): Promise<RepositorySummary> {
    return this.ipc.invoke('clone_repository', { request: { url, parent, name }, credentials, operationId });
  }
  fetch(path: string, credentials: CredentialsDto | null, operationId: string): Promise<null> {
    return this.ipc.invoke('fetch_remotes', { path, credentials, operationId });
  }
  pull(path: string, mode: PullMode, credentials: CredentialsDto | null, operationId: string): Promise<null> {
    return this.ipc.invoke('pull_branch', { path, mode, credentials, operationId });
  }
  push(path: string, request: PushRequestDto, credentials: CredentialsDto | null, operationId: string): Promise<null> {
    return this.ipc.invoke('push_branch', { path, request, credentials, operationId });
  }
  cancel(operationId: string): Promise<null> {
    return this.ipc.invoke('cancel_remote', { operationId });
  }
  /** Every "remote-progress" event, of every operation: callers filter by `operationId`. */
  onProgress(callback: (progress: RemoteProgress) => void): Promise<Unsubscribe> {
    return this.ipc.listen('remote-progress', callback);
  }
  addRemote(path: string, name: string, url: string): Promise<null> {
    return this.ipc.invoke('add_remote', { path, name, url });
  }
  removeRemote(path: string, name: string): Promise<null> {
    return this.ipc.invoke('remove_remote', { path, name });
  }
  remoteUrl(path: string, name: string): Promise<string | null> {
    return this.ipc.invoke('remote_url', { path, name });
  }
  setRemoteUrl(path: string, name: string, url: string): Promise<null> {
    return this.ipc.invoke('set_remote_url', { path, name, url });
  }
  operation(path: string): Promise<OperationKind> {
    return this.ipc.invoke('repository_operation', { path });
  }
  abortOperation(path: string, operation: OperationKind): Promise<null> {
    return this.ipc.invoke('abort_operation', { path, operation });
  }
  continueOperation(path: string, operation: OperationKind): Promise<null> {
    return this.ipc.invoke('continue_operation', { path, operation });
  }
  skipOperation(path: string, operation: OperationKind): Promise<null> {
    return this.ipc.invoke('skip_operation', { path, operation });
  }
  updateSubmodule(path: string, submodule: string, credentials: CredentialsDto | null, operationId: string): Promise<null> {
    return this.ipc.invoke('update_submodule', { path, submodule, credentials, operationId });
  }
  lfsPull(path: string, credentials: CredentialsDto | null, operationId: string): Promise<null> {
    return this.ipc.invoke('lfs_pull', { path, credentials, operationId });
  }
  confirmAction(request: ConfirmRequest): Promise<boolean> {
    return confirm(this.ipc, request);
  }
}

export class HistoryGateway {
  constructor(private readonly ipc: Ipc) {}

  /** True when something was merged, false when already up to date. */
  merge(path: string, reference: string): Promise<boolean> {
    return this.ipc.invoke('merge_reference', { path, reference });
  }
  rebaseOnto(path: string, reference: string): Promise<null> {
    return this.ipc.invoke('rebase_onto', { path, reference });
  }
  cherryPick(path: string, commit: string): Promise<null> {
    return this.ipc.invoke('cherry_pick_commit', { path, commit });
  }
  revert(path: string, commit: string): Promise<null> {
    return this.ipc.invoke('revert_commit', { path, commit });
  }
  rebaseCandidates(path: string, from: string): Promise<RebaseCandidates> {
    return this.ipc.invoke('rebase_candidates', { path, from });
  }
  compareBranches(path: string, source: string, target: string): Promise<BranchComparison> {
    return this.ipc.invoke('compare_branches', { path, source, target });
  }
  runInteractiveRebase(path: string, from: string, head: string, steps: RebaseStepDto[]): Promise<null> {
    return this.ipc.invoke('run_interactive_rebase', { path, from, head, steps });
  }
  rewordCommit(path: string, commit: string, head: string, subject: string, body: string): Promise<null> {
    return this.ipc.invoke('reword_commit', { path, commit, head, subject, body });
  }
  readConflict(path: string, file: string): Promise<ConflictView> {
    return this.ipc.invoke('read_conflict', { path, file });
  }
  resolveConflictSide(path: string, file: string, side: ConflictSide): Promise<null> {
    return this.ipc.invoke('resolve_conflict_side', { path, file, side });
  }
  applyConflictResolution(path: string, file: string, choices: ConflictChoice[], fingerprint: string): Promise<null> {
    return this.ipc.invoke('apply_conflict_resolution', { path, file, choices, fingerprint });
  }
  confirmAction(request: ConfirmRequest): Promise<boolean> {
    return confirm(this.ipc, request);
  }
}

export class ExtrasGateway {
  constructor(private readonly ipc: Ipc) {}

  submodules(path: string): Promise<SubmoduleEntry[]> {
    return this.ipc.invoke('submodules', { path });
  }
  worktrees(path: string): Promise<WorktreeEntry[]> {
    return this.ipc.invoke('worktrees', { path });
  }
  addWorktree(path: string, target: string, branch: string, createBranch: boolean): Promise<null> {
    return this.ipc.invoke('add_worktree', { path, target, branch, createBranch });
  }
  removeWorktree(path: string, target: string, force: boolean): Promise<null> {
    return this.ipc.invoke('remove_worktree', { path, target, force });
  }
  lfsStatus(path: string): Promise<LfsStatus> {
    return this.ipc.invoke('lfs_status', { path });
  }
  lfsTrack(path: string, pattern: string): Promise<null> {
    return this.ipc.invoke('lfs_track', { path, pattern });
  }
  lfsUntrack(path: string, pattern: string): Promise<null> {
    return this.ipc.invoke('lfs_untrack', { path, pattern });
  }
  confirmAction(request: ConfirmRequest): Promise<boolean> {
    return confirm(this.ipc, request);
  }
}

export class IdentityGateway {
  constructor(private readonly ipc: Ipc) {}

  getIdentity(): Promise<Identity> {
    return this.ipc.invoke('get_identity', {});
  }
  setIdentity(name: string, email: string): Promise<Identity> {
    return this.ipc.invoke('set_identity', { name, email });
  }
}

export class ChangeEvents {
  constructor(private readonly ipc: Ipc) {}

  /** `path` null stops watching. */
  watchRepository(path: string | null): Promise<null> {
    return this.ipc.invoke('watch_repository', { path });
  }
  onChange(callback: (path: string) => void): Promise<Unsubscribe> {
    return this.ipc.listen('working-tree-changed', callback);
  }
  /** True when the window was hidden to the tray, false when it is shown again. */
  onWindowHidden(callback: (hidden: boolean) => void): Promise<Unsubscribe> {
    return this.ipc.listen('window-hidden', callback);
  }
}

export interface StartupProgress {
  fraction: number;
  label: string;
}

export class StartupGateway {
  constructor(private readonly ipc: Ipc) {}

  report(progress: StartupProgress): Promise<null> {
    return this.ipc.invoke('startup_progress', { fraction: progress.fraction, label: progress.label });
  }
  ready(): Promise<null> {
    return this.ipc.invoke('startup_ready', {});
  }
}

export class AtlassianGateway {
  constructor(private readonly ipc: Ipc) {}

  settings(): Promise<ForgeSettingsSummary> {
    return this.ipc.invoke('atlassian_settings', {});
  }
  beginAuthorization(product: AtlassianProduct): Promise<string> {
    return this.ipc.invoke('begin_atlassian_authorization', { product });
  }
  completeJiraAuthorization(): Promise<JiraAuthorizationResult> {
    return this.ipc.invoke('complete_jira_authorization', {});
  }
  chooseJiraSite(id: string): Promise<JiraConnectionSummary> {
    return this.ipc.invoke('choose_jira_site', { id });
  }
  completeBitbucketAuthorization(): Promise<BitbucketConnectionSummary> {
    return this.ipc.invoke('complete_bitbucket_authorization', {});
  }
  completeGitLabAuthorization(): Promise<AccountConnectionSummary> {
    return this.ipc.invoke('complete_gitlab_authorization', {});
  }
  cancelAuthorization(): Promise<null> {
    return this.ipc.invoke('cancel_atlassian_authorization', {});
  }
  connectJira(site: string, email: string, token: string): Promise<JiraConnectionSummary> {
    return this.ipc.invoke('connect_jira', { site, email, token });
  }
  disconnectJira(): Promise<null> {
    return this.ipc.invoke('disconnect_jira', {});
  }
  setLinkIssues(enabled: boolean): Promise<null> {
    return this.ipc.invoke('set_link_issues', { enabled });
  }
  jiraProjects(): Promise<string[]> {
    return this.ipc.invoke('jira_projects', {});
  }
  issue(key: string): Promise<JiraIssue> {
    return this.ipc.invoke('jira_issue', { key });
  }
  connectBitbucket(email: string, token: string): Promise<BitbucketConnectionSummary> {
    return this.ipc.invoke('connect_bitbucket', { email, token });
  }
  disconnectBitbucket(): Promise<null> {
    return this.ipc.invoke('disconnect_bitbucket', {});
  }
  connectGitLab(token: string): Promise<AccountConnectionSummary> {
    return this.ipc.invoke('connect_gitlab', { token });
  }
  disconnectGitLab(): Promise<null> {
    return this.ipc.invoke('disconnect_gitlab', {});
  }
  beginGitHubAuthorization(): Promise<DeviceAuthorization> {
    return this.ipc.invoke('begin_github_authorization', {});
  }
  completeGitHubAuthorization(): Promise<AccountConnectionSummary> {
    return this.ipc.invoke('complete_github_authorization', {});
  }
  connectGitHub(token: string): Promise<AccountConnectionSummary> {
    return this.ipc.invoke('connect_github', { token });
  }
  disconnectGitHub(): Promise<null> {
    return this.ipc.invoke('disconnect_github', {});
  }
  completeAzureAuthorization(): Promise<AzureAuthorizationResult> {
    return this.ipc.invoke('complete_azure_authorization', {});
  }
  chooseAzureOrganization(name: string): Promise<AzureConnectionSummary> {
    return this.ipc.invoke('choose_azure_organization', { name });
  }
  connectAzure(organization: string, token: string): Promise<AzureConnectionSummary> {
    return this.ipc.invoke('connect_azure', { organization, token });
  }
  disconnectAzure(): Promise<null> {
    return this.ipc.invoke('disconnect_azure', {});
  }
  hostedRepositories(forge: ForgeKind): Promise<HostedRepository[]> {
    return this.ipc.invoke('hosted_repositories', { forge });
  }
  pullRequests(link: ForgeTarget): Promise<PullRequest[]> {
    return this.ipc.invoke('pull_requests', forgeTarget(link));
  }
  recentPipelines(link: ForgeTarget): Promise<Pipeline[]> {
    return this.ipc.invoke('recent_pipelines', forgeTarget(link));
  }
  pipelineDetail(link: ForgeTarget, pipeline: string): Promise<Pipeline> {
    return this.ipc.invoke('pipeline_detail', { ...forgeTarget(link), pipeline });
  }
  defaultReviewers(link: ForgeTarget): Promise<ForgeMember[]> {
    return this.ipc.invoke('default_reviewers', forgeTarget(link));
  }
  workspaceMembers(link: ForgeTarget): Promise<ForgeMember[]> {
    return this.ipc.invoke('workspace_members', forgeTarget(link));
  }
  createPullRequest(link: ForgeTarget, pullRequest: NewPullRequestDto): Promise<PullRequest> {
    return this.ipc.invoke('create_pull_request', { ...forgeTarget(link), pullRequest });
  }
  pullRequestStatuses(link: ForgeTarget, pullRequest: number): Promise<StatusCheck[]> {
    return this.ipc.invoke('pull_request_statuses', { ...forgeTarget(link), pullRequest });
  }
  pipelineSteps(link: ForgeTarget, pipeline: string): Promise<PipelineStep[]> {
    return this.ipc.invoke('pipeline_steps', { ...forgeTarget(link), pipeline });
  }
  pullRequestBuilds(link: ForgeTarget, pullRequest: number, branch: string): Promise<PullRequestBuilds> {
    return this.ipc.invoke('pull_request_builds', { ...forgeTarget(link), pullRequest, branch });
  }
  openLink(url: string): Promise<void> {
    return openUrl(this.ipc, url);
  }
}

// Shell operations. Each is a "plugin:<plugin>|<command>" call checked by the shell against the
// window's capability list; their failures are plain texts, never command errors.

function openUrl(ipc: Ipc, url: string): Promise<void> {
  return ipc.invoke('plugin:opener|open_url', { url });
}

export class AboutGateway {
  constructor(
    private readonly ipc: Ipc,
    private readonly loadLicenses: () => Promise<string>
  ) {}

  version(): Promise<string> {
    return this.ipc.invoke('plugin:app|version', {});
  }
  /** Only https addresses: the shell's opener refuses any other. */
  openLink(url: string): Promise<void> {
    return openUrl(this.ipc, url);
  }
  /** The open-source notices, packaged apart and loaded on first use. */
  licenses(): Promise<string> {
    return this.loadLicenses();
  }
}

/** An update as the shell's updater reports it. */
interface FoundUpdate {
  version: string;
  body?: string | null;
}

export interface UpdateInfo {
  version: string;
  notes: string | null;
}

/** The events of one download-and-install, in order. */
export type UpdateDownloadEvent =
  | { kind: 'started'; contentLength: number | null }
  | { kind: 'progress'; chunkLength: number }
  | { kind: 'finished' };

export const updateProgressEvent = 'updater://download';

export class UpdateGateway {
  private found: FoundUpdate | null = null;

  constructor(private readonly ipc: Ipc) {}

  supported(): Promise<boolean> {
    return this.ipc.invoke('updates_supported', {});
  }

  async check(): Promise<UpdateInfo | null> {
    const update = await this.ipc.invoke<FoundUpdate | null>('plugin:updater|check', {});
    this.found = update ?? null;
    if (!update) return null;
    return { version: update.version, notes: update.body ?? null };
  }

  async install(
    onProgress: (downloaded: number, total: number | null) => void,
    onDone: () => void
  ): Promise<void> {
    const update = this.found;
    if (!update) throw new Error('Aucune mise à jour à installer.');
    let total: number | null = null;
    let downloaded = 0;
    const stop = await this.ipc.listen<UpdateDownloadEvent>(updateProgressEvent, (event) => {
      if (event.kind === 'started') {
        total = event.contentLength ?? null;
      } else if (event.kind === 'progress') {
        downloaded += event.chunkLength;
        onProgress(downloaded, total);
      }
    });
    try {
      await this.ipc.invoke('plugin:updater|download_and_install', {
        version: update.version,
        event: updateProgressEvent
      });
    } finally {
      stop();
    }
    onDone();
    await this.ipc.invoke('plugin:process|restart', {});
  }
}

/** The permission answers of the shell's notification operations. */
type PermissionState = 'granted' | 'denied' | 'default';

export class Notifier {
  /** Only a grant is remembered: a refusal is asked again on the next send. */
  private granted = false;

  constructor(private readonly ipc: Ipc) {}

  async send(title: string, body: string): Promise<boolean> {
    if (!this.granted) {
      let allowed = (await this.ipc.invoke<boolean | null>('plugin:notification|is_permission_granted', {})) === true;
      if (!allowed) {
        const answer = await this.ipc.invoke<PermissionState>('plugin:notification|request_permission', {});
        allowed = answer === 'granted';
      }
      if (!allowed) return false;
      this.granted = true;
    }
    await this.ipc.invoke('plugin:notification|notify', { title, body });
    return true;
  }
}

export interface WindowState {
  maximized: boolean;
  focused: boolean;
}

/** The window events the shell emits to the page of that window. */
const windowEvents = ['window:resized', 'window:focus', 'window:blur'] as const;

/** The window the page runs in: the shell answers each call for the calling window. */
export class WindowGateway {
  constructor(private readonly ipc: Ipc) {}

  isDecorated(): Promise<boolean> {
    return this.ipc.invoke('plugin:window|is_decorated', {});
  }

  async state(): Promise<WindowState> {
    const [maximized, focused] = await Promise.all([
      this.ipc.invoke<boolean>('plugin:window|is_maximized', {}),
      this.ipc.invoke<boolean>('plugin:window|is_focused', {})
    ]);
    return { maximized, focused };
  }

  /** One call of `callback` with the fresh state after each resize, focus or blur. */
  async onStateChange(callback: (state: WindowState) => void): Promise<Unsubscribe> {
    const changed = () => {
      this.state().then(callback, () => {});
    };
    const settled = await Promise.allSettled(windowEvents.map((event) => this.ipc.listen(event, changed)));
    const removers = settled.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
    const failure = settled.find((result) => result.status === 'rejected');
    if (failure) {
      // All three or none: a half-registered listener would outlive its caller.
      for (const remove of removers) remove();
      throw failure.reason;
    }
    return () => {
      for (const remove of removers) remove();
    };
  }

  minimize(): Promise<void> {
    return this.ipc.invoke('plugin:window|minimize', {});
  }
  toggleMaximize(): Promise<void> {
    return this.ipc.invoke('plugin:window|toggle_maximize', {});
  }
  close(): Promise<void> {
    return this.ipc.invoke('plugin:window|close', {});
  }
}

export interface Gateways {
  gateway: WorkspaceGateway;
  graphGateway: GraphGateway;
  commitGateway: CommitGateway;
  workingTreeGateway: WorkingTreeGateway;
  referenceGateway: ReferenceGateway;
  remoteGateway: RemoteGateway;
  historyGateway: HistoryGateway;
  extrasGateway: ExtrasGateway;
  identityGateway: IdentityGateway;
  changeEvents: ChangeEvents;
  updateGateway: UpdateGateway;
  aboutGateway: AboutGateway;
  atlassianGateway: AtlassianGateway;
  notifier: Notifier;
  windowGateway: WindowGateway;
  startupGateway: StartupGateway;
}

export interface GatewayOptions {
  ipc?: Ipc;
  loadLicenses?: () => Promise<string>;
}

function licencesNotPackaged(): Promise<string> {
  return Promise.reject(new Error('licence notices are not packaged in this build'));
}

/** One instance of every gateway, created once per page. */
export function createGateways(options: GatewayOptions = {}): Gateways {
  const ipc = options.ipc ?? shellIpc;
  return {
    gateway: new WorkspaceGateway(ipc),
    graphGateway: new GraphGateway(ipc),
    commitGateway: new CommitGateway(ipc),
    workingTreeGateway: new WorkingTreeGateway(ipc),
    referenceGateway: new ReferenceGateway(ipc),
    remoteGateway: new RemoteGateway(ipc),
    historyGateway: new HistoryGateway(ipc),
    extrasGateway: new ExtrasGateway(ipc),
    identityGateway: new IdentityGateway(ipc),
    changeEvents: new ChangeEvents(ipc),
    updateGateway: new UpdateGateway(ipc),
    aboutGateway: new AboutGateway(ipc, options.loadLicenses ?? licencesNotPackaged),
    atlassianGateway: new AtlassianGateway(ipc),
    notifier: new Notifier(ipc),
    windowGateway: new WindowGateway(ipc),
    startupGateway: new StartupGateway(ipc)
  };
}

