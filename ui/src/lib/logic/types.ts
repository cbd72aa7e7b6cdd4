// The back end's JSON shapes, as the commands take and return them. Every module of the
// interface imports them from here; nothing in this file is interface-only state.

/** Unix time in whole seconds, as every back-end timestamp. */
export type UnixSeconds = number;

// ---------------------------------------------------------------------------------------------
// Errors, identity, git availability

/** What every command rejects with; the interface shows its own text per `code`. */
export interface CommandError {
  code: string;
  message: string;
}

export interface Identity {
  name: string;
  email: string;
}

export interface GitVersion {
  available: boolean;
  version: string | null;
}

// ---------------------------------------------------------------------------------------------
// Working tree

export type FileStatus = 'added' | 'modified' | 'deleted' | 'renamed' | 'copied' | 'typeChanged';

export interface FileChange {
  /** Repository-relative, "/" separators. */
  path: string;
  /** Source of a rename or copy. */
  oldPath: string | null;
  status: FileStatus;
  untracked: boolean;
  conflicted: boolean;
  /** Null for binary files. */
  additions: number | null;
  deletions: number | null;
}

/** Each list holds at most 2000 entries; a list is cut when its length is below its total. */
export interface WorkingChanges {
  staged: FileChange[];
  unstaged: FileChange[];
  totalStaged: number;
  totalUnstaged: number;
}

export type DiffLineKind = 'context' | 'added' | 'removed' | 'note';

export interface DiffLine {
  kind: DiffLineKind;
  oldLine: number | null;
  newLine: number | null;
  /** Without the leading marker. */
  content: string;
}

export interface DiffHunk {
  header: string;
  lines: DiffLine[];
}

export type FileDiff = { kind: 'binary' } | { kind: 'tooLarge' } | { kind: 'text'; hunks: DiffHunk[] };

export interface WorkingDiff {
  diff: FileDiff;
  fingerprint: string;
  linesSelectable: boolean;
}

export type FileSelectionDto = { kind: 'all' } | { kind: 'paths'; paths: string[] };

/** A hunk index in the shown `FileDiff` and a line index inside that hunk's `lines`. */
export interface LineRefDto {
  hunk: number;
  line: number;
}

export type ApplyAction = 'stage' | 'unstage' | 'discard';

export type DiffSide = 'staged' | 'unstaged';

// ---------------------------------------------------------------------------------------------
// Commit history and graph

export type RefKind = 'local' | 'remote' | 'tag';

export interface RefLabel {
  /** A branch name, a remote branch written remote/branch, or a tag name. */
  name: string;
  kind: RefKind;
}

export type GraphModeDto = { kind: 'all' } | { kind: 'branch'; branch: string };

export interface GraphSummary {
  version: string;
  rowCount: number;
  laneCount: number;
  linkedBranchCount: number;
  branches: RefLabel[];
  currentBranch: string | null;
  defaultBranch: string | null;
}

export interface LaneRef {
  lane: number;
  color: number;
}

export interface BranchLink {
  merged: boolean;
  branch: string | null;
}

export interface GraphRow {
  id: string;
  shortId: string;
  /** First line of the commit message. */
  message: string;
  author: string;
  timestamp: UnixSeconds;
  references: RefLabel[];
  isHead: boolean;
  lane: number;
  /** 0 to 7. */
  color: number;
  through: LaneRef[];
  into: LaneRef[];
  out: LaneRef[];
  links: BranchLink[];
}

export interface SearchResult {
  /** Row indexes of at most the first 10000 matches, in row order. */
  rows: number[];
  total: number;
}

export interface CommitFile {
  path: string;
  oldPath: string | null;
  status: FileStatus;
  additions: number | null;
  deletions: number | null;
}

export interface CommitDetails {
  id: string;
  shortId: string;
  parents: string[];
  author: Identity;
  committer: Identity;
  authoredAt: UnixSeconds;
  committedAt: UnixSeconds;
  subject: string;
  body: string;
  /** At most 2000. */
  files: CommitFile[];
  totalFiles: number;
}

export interface BlameLine {
  /** Null for a line not committed yet. */
  commit: string | null;
  shortId: string | null;
  author: string;
  timestamp: UnixSeconds;
  summary: string;
  content: string;
}

export type FileBlame = { kind: 'binary' } | { kind: 'lines'; lines: BlameLine[] } | { kind: 'tooLarge' };

// ---------------------------------------------------------------------------------------------
// References and history operations

export interface LocalBranch {
  name: string;
  target: string;
  shortTarget: string;
  /** The tracked remote branch, written remote/branch. */
  upstream: string | null;
  ahead: number;
  behind: number;
  isCurrent: boolean;
}

/** A remote branch (written remote/branch) or a tag. */
export interface RefTarget {
  name: string;
  target: string;
  shortTarget: string;
}

export interface StashEntry {
  /** 0 is the newest. */
  index: number;
  id: string;
  message: string;
  timestamp: UnixSeconds;
}

export interface RemoteBranches {
  remote: string;
  branches: RefTarget[];
}

export interface RepositoryRefs {
  local: LocalBranch[];
  remotes: RemoteBranches[];
  /** Newest first. */
  tags: RefTarget[];
  stashes: StashEntry[];
}

export type StashAction = 'apply' | 'pop' | 'drop';

export interface RebaseCandidate {
  id: string;
  shortId: string;
  subject: string;
  body: string;
  author: string;
  timestamp: UnixSeconds;
  pushed: boolean;
  isMerge: boolean;
}

export interface RebaseCandidates {
  head: string;
  /** Newest first: HEAD first, the chosen commit last. */
  commits: RebaseCandidate[];
}

export type RebaseAction = 'pick' | 'reword' | 'squash' | 'fixup' | 'drop';

export interface RebaseStepDto {
  commit: string;
  action: RebaseAction;
  /** The new message of a reword, null otherwise. */
  message: string | null;
}

export interface ComparedCommit {
  summary: string;
  body: string;
}

export interface BranchComparison {
  /** At most 50, merges left out. */
  commits: ComparedCommit[];
  totalCommits: number;
  changedFiles: number;
}

export type ConflictSide = 'ours' | 'theirs';
export type ConflictChoice = 'ours' | 'theirs' | 'both';

export type ConflictSegment =
  | { kind: 'text'; text: string }
  | {
      kind: 'conflict';
      ours: string;
      theirs: string;
      base: string | null;
      oursLabel: string;
      theirsLabel: string;
    };

export interface ConflictView {
  segments: ConflictSegment[] | null;
  fingerprint: string;
  hasOurs: boolean;
  hasTheirs: boolean;
}

export type OperationKind = 'none' | 'merge' | 'rebase' | 'cherryPick' | 'revert';

// ---------------------------------------------------------------------------------------------
// Workspace and settings

export type Theme = 'dark' | 'light' | 'system';
export type ChangesGrouping = 'list' | 'folder' | 'status' | 'module' | 'nature';

export interface StoredPanels {
  right: boolean;
  bottom: boolean;
  rightWidth: number;
  bottomHeight: number;
  leftWidth: number;
}

export interface NotificationSettingsDto {
  enabled: boolean;
  myBranchPipelines: boolean;
  allPipelines: boolean;
  myPullRequests: boolean;
  reviewPullRequests: boolean;
  onSuccess: boolean;
  onFailure: boolean;
  onStop: boolean;
  allRepositories: boolean;
  keepInTray: boolean;
}

export interface LastCommit {
  message: string;
  timestamp: UnixSeconds;
}

export interface AvailableState {
  kind: 'available';
  branch: string | null;
  ahead: number;
  behind: number;
  changedFiles: number;
  lastCommit: LastCommit | null;
}

export type RepositoryState =
  | AvailableState
  | { kind: 'unsafe' }
  | { kind: 'unreadable'; message: string }
  | { kind: 'missing' };

export type ForgeKind = 'bitbucket' | 'gitlab' | 'github' | 'azure';

export type RepositoryIcon = { kind: 'builtin'; name: string } | { kind: 'image'; file: string; src: string };

/** The hosted repository behind a repository's remote. */
export interface ForgeLink {
  forge: ForgeKind;
  remote: string;
  workspace: string;
  slug: string;
  webUrl: string;
}

export interface RepositorySummary {
  /** The key of a repository everywhere. */
  path: string;
  /** Display name, else folder name. */
  name: string;
  folderName: string;
  displayName: string | null;
  icon: RepositoryIcon | null;
  state: RepositoryState;
  forge: ForgeLink | null;
}

export interface WorkspaceSnapshot {
  repositories: RepositorySummary[];
  openTabs: string[];
  theme: Theme;
  panels: StoredPanels;
  automaticUpdates: boolean;
  notifications: NotificationSettingsDto;
  changesGrouping: ChangesGrouping;
}

export type IconChoiceDto = { kind: 'default' } | { kind: 'builtin'; name: string } | { kind: 'image'; file: string };

export interface ImportedIcon {
  file: string;
  src: string;
}

// ---------------------------------------------------------------------------------------------
// Remotes and repository extras

export interface CredentialsDto {
  username: string;
  password: string;
  save: boolean;
}

export type PushRequestDto =
  | { kind: 'current' }
  | { kind: 'forceWithLease' }
  | { kind: 'publish'; remote: string; branch: string }
  | { kind: 'tag'; remote: string; name: string }
  | { kind: 'deleteBranch'; remote: string; branch: string };

export type PullMode = 'default' | 'merge';

export type ProgressStage = 'counting' | 'compressing' | 'receiving' | 'resolving' | 'writing' | 'updating';

export interface RemoteProgress {
  operationId: string;
  stage: ProgressStage;
  /** 0 to 100. */
  percent: number;
}

export interface CloneRequestDto {
  url: string;
  parent: string;
  name: string;
}

export interface WorktreeEntry {
  path: string;
  shortId: string;
  /** Null when detached. */
  branch: string | null;
  isCurrent: boolean;
  isMain: boolean;
  locked: boolean;
  missing: boolean;
}

export type SubmoduleState = 'notInitialized' | 'upToDate' | 'modified' | 'conflict';

export interface SubmoduleEntry {
  path: string;
  shortId: string;
  state: SubmoduleState;
}

export interface LfsStatus {
  installed: boolean;
  patterns: string[];
}

// ---------------------------------------------------------------------------------------------
// Application shell

export interface ErrorReportingConfig {
  dsn: string;
  release: string;
  environment: string;
}

// ---------------------------------------------------------------------------------------------
// Forge accounts

export type ConnectionMethod = 'token' | 'oauth';

export interface JiraConnectionSummary {
  site: string;
  /** Empty for a browser connection. */
  email: string;
  displayName: string;
  method: ConnectionMethod;
}

export interface BitbucketConnectionSummary {
  /** Empty for a browser connection. */
  email: string;
  displayName: string;
  method: ConnectionMethod;
}

/** GitHub and GitLab connections. */
export interface AccountConnectionSummary {
  displayName: string;
  method: ConnectionMethod;
}

export interface AzureConnectionSummary {
  organization: string;
  displayName: string;
  method: ConnectionMethod;
}

export interface OAuthAvailability {
  jira: boolean;
  bitbucket: boolean;
  gitlab: boolean;
  github: boolean;
  azure: boolean;
}

export interface ForgeSettingsSummary {
  jira: JiraConnectionSummary | null;
  bitbucket: BitbucketConnectionSummary | null;
  gitlab: AccountConnectionSummary | null;
  github: AccountConnectionSummary | null;
  azure: AzureConnectionSummary | null;
  linkIssues: boolean;
  oauth: OAuthAvailability;
}

/** The sign-in products of `begin_atlassian_authorization`. */
export type AtlassianProduct = 'jira' | 'bitbucket' | 'gitlab' | 'azure';

export interface JiraSite {
  id: string;
  url: string;
  name: string;
}

export type JiraAuthorizationResult =
  | { kind: 'connected'; account: JiraConnectionSummary }
  | { kind: 'chooseSite'; sites: JiraSite[] };

export type AzureAuthorizationResult =
  | { kind: 'connected'; account: AzureConnectionSummary }
  | { kind: 'chooseOrganization'; organizations: string[] };

export interface DeviceAuthorization {
  userCode: string;
  verificationUri: string;
  /** Seconds. */
  expiresIn: number;
}

export interface HostedRepository {
  workspace: string;
  slug: string;
  name: string;
  /** Bitbucket and Azure DevOps only. */
  project: string | null;
  updatedAt: UnixSeconds | null;
  httpsUrl: string | null;
  sshUrl: string | null;
  private: boolean;
}

export type IssueCategory = 'toDo' | 'inProgress' | 'done';

export interface JiraIssueParent {
  key: string;
  summary: string;
}

export interface JiraIssue {
  key: string;
  summary: string;
  description: string;
  status: string;
  category: IssueCategory;
  issueType: string;
  priority: string | null;
  assignee: string | null;
  parent: JiraIssueParent | null;
  url: string;
}

// ---------------------------------------------------------------------------------------------
// Pull requests, builds and pipelines

/** State of a build, a check or a pipeline at a forge. */
export type BuildState = 'pending' | 'inProgress' | 'successful' | 'failed' | 'stopped';

export interface PullRequestReviewer {
  name: string;
  approved: boolean;
}

export interface PullRequest {
  id: number;
  title: string;
  sourceBranch: string;
  destinationBranch: string;
  author: string;
  createdAt: UnixSeconds | null;
  url: string;
  reviewers: PullRequestReviewer[];
  build: BuildState | null;
}

export interface PipelineStep {
  name: string;
  state: BuildState;
  durationSeconds: number | null;
}

export interface Pipeline {
  id: string;
  buildNumber: number;
  name: string | null;
  displayNumber: string | null;
  pullRequest: number | null;
  state: BuildState;
  branch: string | null;
  createdAt: UnixSeconds | null;
  durationSeconds: number | null;
  url: string;
  steps: PipelineStep[];
}

export interface StatusCheck {
  /** Unique per pull request. */
  key: string;
  name: string;
  state: BuildState;
  description: string | null;
  url: string | null;
  updatedAt: UnixSeconds | null;
}

export interface PullRequestBuilds {
  statuses: StatusCheck[];
  pipeline: Pipeline | null;
  overall: BuildState | null;
}

export interface ForgeMember {
  /** The account identifier at the forge. */
  id: string;
  name: string;
}

export interface NewPullRequestDto {
  title: string;
  description: string;
  sourceBranch: string;
  destinationBranch: string;
  /** `ForgeMember` ids. */
  reviewers: string[];
  closeSourceBranch: boolean;
  draft: boolean;
}
