// Generated from the back end's command table (src/commands/command_rows.cpp) by
// build/wrenlock-command-contract; do not edit. Regenerate with
//   build/wrenlock-command-contract > ui/src/lib/shell/commands.generated.ts

export type IconChoice = { kind: "default" } | { kind: "builtin"; name: string } | { kind: "image"; file: string };
export type NotificationSettings = { enabled: boolean; myBranchPipelines: boolean; allPipelines: boolean; myPullRequests: boolean; reviewPullRequests: boolean; onSuccess: boolean; onFailure: boolean; onStop: boolean; allRepositories: boolean; keepInTray: boolean };
export type GraphMode = { kind: "all" } | { kind: "branch"; branch: string };
export type Credentials = { username: string; password: string; save: boolean };
export type Panels = { right: boolean; bottom: boolean; rightWidth: number; bottomHeight: number; leftWidth: number };
export type FileSelection = { kind: "all" } | { kind: "paths"; paths: string[] };
export type LineRef = { hunk: number; line: number } | [number, number];
export type CloneRequest = { url: string; parent: string; name: string };
export type PushRequest = { kind: "current" } | { kind: "forceWithLease" } | { kind: "publish"; remote: string; branch: string } | { kind: "tag"; remote: string; name: string } | { kind: "deleteBranch"; remote: string; branch: string };
export type RebaseStep = { commit: string; message?: string | null; action: "pick" | "reword" | "squash" | "fixup" | "drop" };

// Every command's argument object.
export interface CommandArgs {
  git_status: Record<string, never>;
  get_workspace: Record<string, never>;
  pick_directory: { title: string };
  confirm_non_empty_folder: { path: string };
  add_existing_repository: { path: string };
  trust_repository: { path: string };
  create_repository: { path: string; allowNonEmpty: boolean };
  remove_repository: { path: string };
  pick_icon_image: { title: string };
  import_repository_icon: { source: string };
  customize_repository: { path: string; displayName: string; icon: IconChoice };
  set_open_tabs: { tabs: string[] };
  set_theme: { theme: "dark" | "light" | "system" };
  set_automatic_updates: { enabled: boolean };
  set_changes_grouping: { grouping: "list" | "folder" | "status" | "module" | "nature" };
  set_notifications: { settings: NotificationSettings };
  open_graph: { path: string; mode: GraphMode };
  graph_rows: { path: string; mode: GraphMode; offset: number; limit: number };
  search_commits: { path: string; mode: GraphMode; query: string };
  file_blame: { path: string; commit?: string | null; file: string };
  submodules: { path: string };
  update_submodule: { path: string; submodule: string; credentials?: Credentials | null; operationId: string };
  worktrees: { path: string };
  add_worktree: { path: string; target: string; branch: string; createBranch: boolean };
  remove_worktree: { path: string; target: string; force: boolean };
  lfs_status: { path: string };
  lfs_track: { path: string; pattern: string };
  lfs_untrack: { path: string; pattern: string };
  lfs_pull: { path: string; credentials?: Credentials | null; operationId: string };
  set_panels: { panels: Panels };
  commit_details: { path: string; commit: string };
  file_diff: { path: string; commit: string; file: string; oldFile?: string | null; full: boolean };
  watch_repository: { path?: string | null };
  working_changes: { path: string };
  working_diff: { path: string; file: string; oldFile?: string | null; side: "staged" | "unstaged"; untracked: boolean; full: boolean };
  stage_files: { path: string; files: FileSelection };
  unstage_files: { path: string; files: FileSelection };
  discard_files: { path: string; tracked: string[]; untracked: string[] };
  apply_lines: { path: string; file: string; action: "stage" | "unstage" | "discard"; lines: LineRef[]; fingerprint: string };
  confirm_action: { title: string; message: string; action: string };
  repository_refs: { path: string };
  create_branch: { path: string; name: string; start: string; switch: boolean };
  switch_branch: { path: string; name: string };
  track_remote_branch: { path: string; name: string };
  rename_branch: { path: string; name: string; newName: string };
  delete_branch: { path: string; name: string; force: boolean };
  create_tag: { path: string; name: string; target: string; message: string };
  delete_tag: { path: string; name: string };
  stash_save: { path: string; message: string; includeUntracked: boolean };
  stash_apply: { path: string; index: number; id: string; action: "apply" | "pop" | "drop" };
  locate_commit: { path: string; mode: GraphMode; commit: string };
  clone_repository: { request: CloneRequest; credentials?: Credentials | null; operationId: string };
  fetch_remotes: { path: string; credentials?: Credentials | null; operationId: string };
  pull_branch: { path: string; mode: "default" | "merge"; credentials?: Credentials | null; operationId: string };
  push_branch: { path: string; request: PushRequest; credentials?: Credentials | null; operationId: string };
  cancel_remote: { operationId: string };
  add_remote: { path: string; name: string; url: string };
  remove_remote: { path: string; name: string };
  remote_url: { path: string; name: string };
  set_remote_url: { path: string; name: string; url: string };
  repository_operation: { path: string };
  abort_operation: { path: string; operation: "none" | "merge" | "rebase" | "cherryPick" | "revert" };
  continue_operation: { path: string; operation: "none" | "merge" | "rebase" | "cherryPick" | "revert" };
  skip_operation: { path: string; operation: "none" | "merge" | "rebase" | "cherryPick" | "revert" };
  merge_reference: { path: string; reference: string };
  rebase_onto: { path: string; reference: string };
  cherry_pick_commit: { path: string; commit: string };
  revert_commit: { path: string; commit: string };
  rebase_candidates: { path: string; from: string };
  compare_branches: { path: string; source: string; target: string };
  reword_commit: { path: string; commit: string; head: string; subject: string; body: string };
  run_interactive_rebase: { path: string; from: string; head: string; steps: RebaseStep[] };
  read_conflict: { path: string; file: string };
  resolve_conflict_side: { path: string; file: string; side: "ours" | "theirs" };
  apply_conflict_resolution: { path: string; file: string; choices: ("ours" | "theirs" | "both")[]; fingerprint: string };
  create_commit: { path: string; subject: string; body: string; amend: boolean };
  last_commit_message: { path: string };
  get_identity: Record<string, never>;
  set_identity: { name: string; email: string };
}

export type CommandName = keyof CommandArgs;
