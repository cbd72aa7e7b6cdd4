/*
 * Declares the functions that do the work behind the command table, so that its rows can name them
 * while the definitions stay split by subsystem. The keys of a row become the parameters that
 * follow the call, already as typed C++ values, and a body answers with a CommandOutcome. The
 * TypeScript argument types are printed from the same rows, so a parameter added, removed, moved
 * or retyped here has to be matched in its row and then in the regenerated contract. Nothing is
 * stored here: related commands are tied together by values the caller passes in, such as an
 * operation id or a commit id.
 */
#pragma once

// The body of every command, by subsystem; command_rows.cpp declares each one's row. A body
// runs after the row's checks passed, with each argument in the row's key order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_arguments.hpp"
#include "commands/command_table.hpp"
#include "commands/forge_arguments.hpp"

namespace wrenlock {

using OptionalCredentials = std::optional<CredentialsDto>;

// Start-up, error reports and the updates switch (shell_commands.cpp).
CommandOutcome startup_progress_command(const Call& call, double fraction,
                                        const std::string& label);
// A body with no parameter after the call has no key to read. The contract prints a row without
// keys as Record<string, never>, so interface code that passes a stray key fails to type-check.
CommandOutcome startup_ready_command(const Call& call);
CommandOutcome error_reporting_config_command(const Call& call);
CommandOutcome updates_supported_command(const Call& call);
// Hands back a whole CommandRow where its neighbours return a CommandOutcome, so it is called
// while the table is being put together, not when a command arrives. Whatever the row needs, its
// keys or payload form included, is settled in the function's own source file.
CommandRow report_interface_errors_row();

// Workspace and appearance (workspace_commands.cpp, appearance_commands.cpp).
CommandOutcome git_status_command(const Call& call);
CommandOutcome get_workspace_command(const Call& call);
CommandOutcome add_existing_repository_command(const Call& call, const std::string& path);
CommandOutcome trust_repository_command(const Call& call, const std::string& path);
// The flag is a plain bool, so the caller has to decide it before the call; the body cannot tell
// "not asked yet" from false.
CommandOutcome create_repository_command(const Call& call, const std::string& path,
                                         bool allow_non_empty);
CommandOutcome remove_repository_command(const Call& call, const std::string& path);
CommandOutcome import_repository_icon_command(const Call& call, const std::string& source);
// Name and icon travel together and neither is optional in the signature, so a caller that changes
// just one of them still has to supply the other.
CommandOutcome customize_repository_command(const Call& call, const std::string& path,
                                            const std::string& display_name,
                                            const IconChoiceDto& icon);
// Takes the full list in order, not a single tab to add or drop. An empty vector is a valid value
// and means that no tabs are open.
CommandOutcome set_open_tabs_command(const Call& call, const std::vector<std::string>& tabs);
CommandOutcome set_theme_command(const Call& call, Theme theme);
CommandOutcome set_automatic_updates_command(const Call& call, bool enabled);
CommandOutcome set_changes_grouping_command(const Call& call, ChangesGrouping grouping);
CommandOutcome set_notifications_command(const Call& call, const NotificationSettingsDto& settings);
CommandOutcome set_panels_command(const Call& call, const PanelsDto& panels);

// Dialogs (dialog_commands.cpp).
CommandOutcome pick_directory_command(const Call& call, const std::string& title);
// Takes the folder's path, unlike the two pickers beside it, which take a dialog title.
CommandOutcome confirm_non_empty_folder_command(const Call& call, const std::string& path);
CommandOutcome pick_icon_image_command(const Call& call, const std::string& title);
CommandOutcome confirm_action_command(const Call& call, const std::string& title,
                                      const std::string& message, const std::string& action);

// Graph (graph_commands.cpp).
CommandOutcome open_graph_command(const Call& call, const std::string& path,
                                  const GraphModeDto& mode);
// Offset comes before limit and both are std::uint64_t, so swapping them still compiles. Their sum
// can wrap: an offset of 2^64 - 1 plus a limit of 2 gives 1, so an end position needs a bound
// check before the addition. The mode is passed again with each request, as it is when opening,
// searching and locating, because a row's position has meaning only within one mode.
CommandOutcome graph_rows_command(const Call& call, const std::string& path,
                                  const GraphModeDto& mode, std::uint64_t offset,
                                  std::uint64_t limit);
CommandOutcome search_commits_command(const Call& call, const std::string& path,
                                      const GraphModeDto& mode, const std::string& query);
// The commit is a CommitId here, while the search above takes free text; a partial id typed by a
// user belongs in the search.
CommandOutcome locate_commit_command(const Call& call, const std::string& path,
                                     const GraphModeDto& mode, const CommitId& commit);

// Commits (commit_commands.cpp).
CommandOutcome file_blame_command(const Call& call, const std::string& path,
                                  const std::optional<CommitId>& commit, const std::string& file);
CommandOutcome commit_details_command(const Call& call, const std::string& path,
                                      const CommitId& commit);
// The commit is a plain string here, not the CommitId that commit_details_command takes, so the
// type alone does not promise a well-formed id. The old_file optional keeps "no value" apart from
// an empty string; the contract prints an optional key with "?:" and "| null", so the interface
// may leave it out or send null.
CommandOutcome file_diff_command(const Call& call, const std::string& path,
                                 const std::string& commit, const std::string& file,
                                 const std::optional<std::string>& old_file, bool full);

// Submodules, worktrees, LFS and remote management (extras_commands.cpp).
CommandOutcome submodules_command(const Call& call, const std::string& path);
// Credentials are optional because an operation may need none; an empty optional differs from a
// CredentialsDto with blank fields. The operation id is chosen by the caller and sent along with
// the request, so it is known before any result comes back.
CommandOutcome update_submodule_command(const Call& call, const std::string& path,
                                        const std::string& submodule,
                                        const OptionalCredentials& credentials,
                                        const std::string& operation_id);
CommandOutcome worktrees_command(const Call& call, const std::string& path);
// Three strings stand side by side, so the compiler will not notice if target and branch change
// places; the order must follow the row's keys.
CommandOutcome add_worktree_command(const Call& call, const std::string& path,
                                    const std::string& target, const std::string& branch,
                                    bool create_branch);
CommandOutcome remove_worktree_command(const Call& call, const std::string& path,
                                       const std::string& target, bool force);
CommandOutcome lfs_status_command(const Call& call, const std::string& path);
CommandOutcome lfs_track_command(const Call& call, const std::string& path,
                                 const std::string& pattern);
CommandOutcome lfs_untrack_command(const Call& call, const std::string& path,
                                   const std::string& pattern);
CommandOutcome lfs_pull_command(const Call& call, const std::string& path,
                                const OptionalCredentials& credentials,
                                const std::string& operation_id);
CommandOutcome add_remote_command(const Call& call, const std::string& path,
                                  const std::string& name, const std::string& url);
CommandOutcome remove_remote_command(const Call& call, const std::string& path,
                                     const std::string& name);
// Reads by remote name alone; the setter below takes the same name first and then the new URL.
CommandOutcome remote_url_command(const Call& call, const std::string& path,
                                  const std::string& name);
CommandOutcome set_remote_url_command(const Call& call, const std::string& path,
                                      const std::string& name, const std::string& url);

// Working tree, diffs and commits of the index (working_tree_commands.cpp, diff_commands.cpp).
CommandOutcome watch_repository_command(const Call& call, const std::optional<std::string>& path);
CommandOutcome working_changes_command(const Call& call, const std::string& path);
// The two trailing flags are both bool, untracked first and full second, so a swapped pair
// compiles and silently asks for a different diff. The untracked flag is supplied by the caller,
// as git has no index entry to compare such a file with.
CommandOutcome working_diff_command(const Call& call, const std::string& path,
                                    const std::string& file,
                                    const std::optional<std::string>& old_file, DiffSide side,
                                    bool untracked, bool full);
CommandOutcome stage_files_command(const Call& call, const std::string& path,
                                   const FileSelectionDto& files);
CommandOutcome unstage_files_command(const Call& call, const std::string& path,
                                     const FileSelectionDto& files);
// The caller sorts the files into two lists because git restores a tracked file from a stored
// version, while an untracked one has no stored version to go back to. Both lists have the same
// type, so their order matters: tracked comes first.
CommandOutcome discard_files_command(const Call& call, const std::string& path,
                                     const std::vector<std::string>& tracked,
                                     const std::vector<std::string>& untracked);
// The lines are given as references into a diff, so they mean something only against the diff they
// were picked from. The fingerprint travels with them as a separate value, as it does for conflict
// choices in apply_conflict_resolution_command.
CommandOutcome apply_lines_command(const Call& call, const std::string& path,
                                   const std::string& file, ApplyAction action,
                                   const std::vector<LineRef>& lines,
                                   const std::string& fingerprint);
// Subject and body arrive apart and in this order, the same as in reword_commit_command, so
// neither the interface nor the row has to split a message at its blank line.
CommandOutcome create_commit_command(const Call& call, const std::string& path,
                                     const std::string& subject, const std::string& body,
                                     bool amend);
CommandOutcome last_commit_message_command(const Call& call, const std::string& path);
CommandOutcome get_identity_command(const Call& call);
CommandOutcome set_identity_command(const Call& call, const std::string& name,
                                    const std::string& email);

// Branches, tags and stashes (reference_commands.cpp).
CommandOutcome repository_refs_command(const Call& call, const std::string& path);
// The start is a CommitId and not a reference name, so a branch or tag picked in the interface has
// to be turned into its commit first. That also pins the start: a branch that moves meanwhile does
// not change it.
CommandOutcome create_branch_command(const Call& call, const std::string& path,
                                     const std::string& name, const CommitId& start,
                                     bool switch_to);
CommandOutcome switch_branch_command(const Call& call, const std::string& path,
                                     const std::string& name);
CommandOutcome track_remote_branch_command(const Call& call, const std::string& path,
                                           const std::string& name);
// The current name comes first and the new one second; both are strings, so a swap compiles.
CommandOutcome rename_branch_command(const Call& call, const std::string& path,
                                     const std::string& name, const std::string& new_name);
CommandOutcome delete_branch_command(const Call& call, const std::string& path,
                                     const std::string& name, bool force);
// The message is not optional, so a tag without one can be expressed only by an empty string.
CommandOutcome create_tag_command(const Call& call, const std::string& path,
                                  const std::string& name, const CommitId& target,
                                  const std::string& message);
CommandOutcome delete_tag_command(const Call& call, const std::string& path,
                                  const std::string& name);
CommandOutcome stash_save_command(const Call& call, const std::string& path,
                                  const std::string& message, bool include_untracked);
// A stash index is only a position: once stash 0 is dropped, the former stash 1 becomes stash 0,
// so an index read earlier may name another entry. The id names the stash commit itself and does
// not shift, which is why both are passed.
CommandOutcome stash_apply_command(const Call& call, const std::string& path, std::uint32_t index,
                                   const CommitId& id, StashAction action);

// Network operations (remote_commands.cpp).
CommandOutcome clone_repository_command(const Call& call, const CloneRequestDto& request,
                                        const OptionalCredentials& credentials,
                                        const std::string& operation_id);
// The arguments are references, so work that carries on after the body returns needs its own
// copies of the path, credentials and operation id unless the caller keeps them alive.
CommandOutcome fetch_remotes_command(const Call& call, const std::string& path,
                                     const OptionalCredentials& credentials,
                                     const std::string& operation_id);
CommandOutcome pull_branch_command(const Call& call, const std::string& path, PullMode mode,
                                   const OptionalCredentials& credentials,
                                   const std::string& operation_id);
CommandOutcome push_branch_command(const Call& call, const std::string& path,
                                   const PushRequestDto& request,
                                   const OptionalCredentials& credentials,
                                   const std::string& operation_id);
// Has no path, so the id alone must pick out the running work. It is the value the caller gave to
// a command with an operation_id parameter: clone, fetch, pull, push, a submodule update or an LFS
// pull. Reusing an id for two operations at once would make the request ambiguous.
CommandOutcome cancel_remote_command(const Call& call, const std::string& operation_id);

// Operations in progress (operation_commands.cpp).
CommandOutcome repository_operation_command(const Call& call, const std::string& path);
// The caller names the kind of operation it believes is in progress, as it does for continue and
// skip. The repository can change between the interface's last read and this call, for instance
// through git in a terminal.
CommandOutcome abort_operation_command(const Call& call, const std::string& path,
                                       OperationKind operation);
CommandOutcome continue_operation_command(const Call& call, const std::string& path,
                                          OperationKind operation);
CommandOutcome skip_operation_command(const Call& call, const std::string& path,
                                      OperationKind operation);

// Merge, rebase, cherry-pick, revert, rewording and conflicts (merge_commands.cpp,
// history_commands.cpp).
CommandOutcome merge_reference_command(const Call& call, const std::string& path,
                                       const std::string& reference);
CommandOutcome rebase_onto_command(const Call& call, const std::string& path,
                                   const std::string& reference);
CommandOutcome cherry_pick_commit_command(const Call& call, const std::string& path,
                                          const CommitId& commit);
CommandOutcome revert_commit_command(const Call& call, const std::string& path,
                                     const CommitId& commit);
// The start is a CommitId here, while run_interactive_rebase_command takes from and head as
// strings, so the same commit crosses the two calls under different types.
CommandOutcome rebase_candidates_command(const Call& call, const std::string& path,
                                         const CommitId& from);
CommandOutcome compare_branches_command(const Call& call, const std::string& path,
                                        const std::string& source, const std::string& target);
// Five strings in a row give the compiler nothing to check, so the order path, commit, head,
// subject, body must match the row exactly. Rewording a commit gives it and its descendants new
// ids, so ids read earlier no longer name the rewritten commits.
CommandOutcome reword_commit_command(const Call& call, const std::string& path,
                                     const std::string& commit, const std::string& head,
                                     const std::string& subject, const std::string& body);
// The steps form a sequence, and their order in the vector is part of the request: in a rebase,
// moving a commit up or down the list changes the resulting history.
CommandOutcome run_interactive_rebase_command(const Call& call, const std::string& path,
                                              const std::string& from, const std::string& head,
                                              const std::vector<RebaseStepDto>& steps);
CommandOutcome read_conflict_command(const Call& call, const std::string& path,
                                     const std::string& file);
CommandOutcome resolve_conflict_side_command(const Call& call, const std::string& path,
                                             const std::string& file, ConflictSide side);
// Choices is a vector, so the answers for one file arrive together in a single call, whereas
// resolve_conflict_side_command takes one side for the file.
CommandOutcome apply_conflict_resolution_command(const Call& call, const std::string& path,
                                                 const std::string& file,
                                                 const std::vector<ConflictChoice>& choices,
                                                 const std::string& fingerprint);

// Forge accounts and reads (forge_commands.cpp).
CommandOutcome atlassian_settings_command(const Call& call);
CommandOutcome connect_jira_command(const Call& call, const std::string& site,
                                    const std::string& email, const std::string& token);
CommandOutcome disconnect_jira_command(const Call& call);
CommandOutcome set_link_issues_command(const Call& call, bool enabled);
CommandOutcome jira_projects_command(const Call& call);
CommandOutcome jira_issue_command(const Call& call, const std::string& key);
CommandOutcome connect_bitbucket_command(const Call& call, const std::string& email,
                                         const std::string& token);
// Has no code or token among its arguments, so what it completes must come from the call or from
// state kept behind it. The other complete commands have the same shape.
CommandOutcome complete_bitbucket_authorization_command(const Call& call);
CommandOutcome disconnect_bitbucket_command(const Call& call);
CommandOutcome connect_gitlab_command(const Call& call, const std::string& token);
CommandOutcome complete_gitlab_authorization_command(const Call& call);
CommandOutcome disconnect_gitlab_command(const Call& call);
// Takes the forge alone, with no workspace or slug, since the caller does not yet have a
// repository to name.
CommandOutcome hosted_repositories_command(const Call& call, ForgeKind forge);
CommandOutcome connect_github_command(const Call& call, const std::string& token);
CommandOutcome complete_github_authorization_command(const Call& call);
CommandOutcome disconnect_github_command(const Call& call);
CommandOutcome connect_azure_command(const Call& call, const std::string& organization,
                                     const std::string& token);
CommandOutcome disconnect_azure_command(const Call& call);
// Picks by name, while choose_jira_site_command picks by id; the two strings are not
// interchangeable.
CommandOutcome choose_azure_organization_command(const Call& call, const std::string& name);
CommandOutcome complete_azure_authorization_command(const Call& call);

// Browser and device-code sign-in (forge_commands.cpp).
CommandOutcome begin_atlassian_authorization_command(const Call& call, AtlassianProduct product);
// Takes no product, although the begin command above does, so the caller cannot say which of two
// sign-ins it means to cancel.
CommandOutcome cancel_atlassian_authorization_command(const Call& call);
CommandOutcome complete_jira_authorization_command(const Call& call);
CommandOutcome choose_jira_site_command(const Call& call, const std::string& id);
CommandOutcome begin_github_authorization_command(const Call& call);

// The hosted side of a repository (forge_commands.cpp): each takes the forge, the workspace and
// the repository's slug first.
CommandOutcome pull_requests_command(const Call& call, ForgeKind forge,
                                     const std::string& workspace, const std::string& slug);
// The pull request is a 64-bit number, while pipelines are identified by strings in the commands
// below. A JavaScript number is exact for whole values only up to 2^53, so a larger id sent as a
// number would be rounded: 9007199254740993 becomes 9007199254740992.
CommandOutcome pull_request_builds_command(const Call& call, ForgeKind forge,
                                           const std::string& workspace, const std::string& slug,
                                           std::uint64_t pull_request, const std::string& branch);
CommandOutcome pull_request_statuses_command(const Call& call, ForgeKind forge,
                                             const std::string& workspace, const std::string& slug,
                                             std::uint64_t pull_request);
CommandOutcome pipeline_steps_command(const Call& call, ForgeKind forge,
                                      const std::string& workspace, const std::string& slug,
                                      const std::string& pipeline);
CommandOutcome recent_pipelines_command(const Call& call, ForgeKind forge,
                                        const std::string& workspace, const std::string& slug);
CommandOutcome pipeline_detail_command(const Call& call, ForgeKind forge,
                                       const std::string& workspace, const std::string& slug,
                                       const std::string& pipeline);
CommandOutcome default_reviewers_command(const Call& call, ForgeKind forge,
                                         const std::string& workspace, const std::string& slug);
CommandOutcome workspace_members_command(const Call& call, ForgeKind forge,
                                         const std::string& workspace, const std::string& slug);
// The request's fields are gathered in one DTO, so a new field changes that type and its contract
// shape but leaves this signature and the row's key order as they are.
CommandOutcome create_pull_request_command(const Call& call, ForgeKind forge,
                                           const std::string& workspace, const std::string& slug,
                                           const NewPullRequestDto& pull_request);

}  // namespace wrenlock
