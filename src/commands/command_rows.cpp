// Every command of the table, one row each, in the table's order: its name, where it runs, the
// services it needs, its argument keys with their types, the checks run before its body (in
// the order that decides which failure is reported), and the body.
//
// Adding a command: write its body (command_bodies.hpp and its subsystem's file), then add its
// row here, e.g.
//
//     command("delete_tag", Task, {references()}, args(key<std::string>("path"),
//             key<std::string>("name")), {ref_name("name"), repository("path")},
//             delete_tag_command),
//
// `optional_key<T>` is a key that may be missing or null (the body receives std::optional<T>);
// a commit id is read as `CommitId` and parsed by the `commit_id` check. The UI's contract is
// generated from these rows: run wrenlock-command-contract after a change (see
// ui/src/lib/shell/commands.generated.ts); a test fails while the two disagree.

#include <cstdint>
#include <string>
#include <vector>

#include "application/graph_service.hpp"
#include "application/remote_service.hpp"
#include "application/workspace_service.hpp"
#include "commands/checks.hpp"
#include "commands/command_bodies.hpp"
#include "commands/services.hpp"
#include "forge/forge_service.hpp"
#include "infrastructure/repository_watcher.hpp"

namespace wrenlock {

namespace {

// CommandTable::start calls a Main body directly inside dispatch, on the thread that made the
// call, and runs the reply before dispatch returns. A slow body in such a row therefore holds its
// caller for as long as it takes. For these rows dispatch and dispatch_next behave alike, because
// start looks at the worker flag after the Main branch has returned.
constexpr RunsOn Main = RunsOn::Main;
// A Task body runs in the table's worker pool on a copy of the payload, so dispatch can return
// before the body has started. The reply runs on that worker too, once the pool has been told that
// the task is finishing. CommandRow defaults to Task, but command() takes the value as a parameter
// without a default, so a row made with it has to state where it runs.
constexpr RunsOn Task = RunsOn::Task;

using Text = std::string;
using Texts = std::vector<std::string>;
using check::commit_id;
using check::credentials;
using check::file;
using check::ref_name;
using check::repository;

// CommandTable::run_checked finds the service by its type; the role name goes into the rejection
// text. With no WorkspaceService registered, git_status is answered with "the service of role
// `service` for command `git_status` is not available" and its body does not run. forge() uses the
// same role name with another type, so the two needs stay apart in the lookup although their
// rejections name the same role.
RoleNeed workspace() {
    return role<WorkspaceService>("service");
}
// Call::service<T>() dereferences the registry's pointer without testing it, so a row has to list
// the type of each service its body takes that way. The presence test in run_checked covers the
// listed types and nothing else. A service the body can do without is taken through
// Call::optional_service and stays out of the row, since listing it would turn its absence into a
// rejection.
RoleNeed graphs() {
    return role<GraphService>("graphs");
}
// The rows with this need differ in how they check. file_blame has an optional commit: when it is
// missing or null, its commit_id check is skipped while the file and repository checks still run,
// and the body receives an empty optional. commit_details requires its commit and checks the
// repository first, so with both wrong the failure reported is the repository's.
RoleNeed commits() {
    return role<CommitService>("commits");
}
// Having a submodule or LFS subject does not decide the need: update_submodule and lfs_pull take
// credentials and an operation id and list remotes() instead. With ExtrasService registered and
// RemoteService absent, lfs_status can still run while lfs_pull is rejected before its payload is
// decoded.
RoleNeed extras() {
    return role<ExtrasService>("extras");
}
// clone_repository lists this after workspace(), and run_checked goes through the needs in the
// row's order and stops at the first one missing. With both services absent the rejection
// therefore names the role `service`, not `remotes`. Swapping the two would change that text but
// not which calls are let through.
RoleNeed remotes() {
    return role<RemoteService>("remotes");
}
// Checks of these rows run in list order and stop at the first failure. For discard_files that
// means the tracked paths, then the untracked ones, then the repository, so a bad untracked path
// is reported only if the tracked list passed. working_diff and apply_lines have no checks here:
// their bodies get values that were decoded and nothing more, and must not count on a checked
// path.
RoleNeed tree() {
    return role<WorkingTreeService>("workingTree");
}
// Keys reach a body by position, not by name. rename_branch declares path, name and newName, all
// of them Text, so exchanging the last two would still compile and would hand the body the new
// name as the old one. The checks are bound by key name and would not notice either. When changing
// such a row, compare its key order with the parameters of its body.
RoleNeed references() {
    return role<ReferenceService>("references");
}
// A check has to match both the name and the type of its key, which detail::bind_checks tests
// while the row is built. reword_commit and run_interactive_rebase read their ids as Text and
// carry no checks, whereas cherry_pick_commit reads a CommitId and checks it. Moving a check to a
// key of a type it does not read compiles, but ends the process when the table is built.
RoleNeed history() {
    return role<HistoryService>("history");
}
// updates_supported asks for this and runs on the calling thread. The service test comes before
// decoding and before the body for Main rows as well, because both kinds of row go through
// CommandTable::run, so a missing service is answered through the reply and dispatch still returns
// true.
RoleNeed support() {
    return role<UpdatesSupport>("support");
}
// The rows with this need pass an empty check list, so after decoding nothing stands between the
// payload and the body. A missing key or a value of the wrong type is still rejected by the table
// with a plain text, but a value that decodes and is otherwise unusable has to be dealt with from
// the body on.
RoleNeed forge() {
    return role<ForgeService>("service");
}

// The keys of every command about a hosted repository, then the command's own.
template <class... K>
auto hosted_args(K... more) {
    // The shared keys come first, so they are read first and reach the body first.
    // hosted_args(key<Text>("pipeline")) yields forge, workspace, slug, pipeline, and the body
    // takes a ForgeKind followed by three strings. If both forge and pipeline are missing, the
    // rejection names forge. Without extra keys the pack is empty and the three remain. Adding or
    // moving a key here changes the parameters of the body of each row that uses this helper.
    return args(key<ForgeKind>("forge"), key<Text>("workspace"), key<Text>("slug"),
                std::move(more)...);
}

// Building the list is also a test of it: command() binds the checks of a row at once, and a check
// that names an undeclared key or reads another type aborts the process through detail::bad_row,
// whether or not that command is ever called. A name used twice is not noticed here; the
// CommandTable constructor finds it when it indexes the rows.
std::vector<CommandRow> rows() {
    // Position in this list is the table's order, which the generated contract follows too. Within
    // a row, decoding comes before the checks: create_branch with a bad name and no `switch` key
    // is rejected for the missing key. With all four keys present and both name and start bad, the
    // answer is the name's failure, since ref_name stands before commit_id. The elements are
    // copied out of the initializer list into the vector, so what a row's `invoke` captures must
    // be copyable.
    return {
        command("startup_progress", Main, {}, args(key<double>("fraction"), key<Text>("label")), {},
                startup_progress_command),
        command("startup_ready", Main, {}, args(), {}, startup_ready_command),
        command("error_reporting_config", Main, {}, args(), {}, error_reporting_config_command),
        report_interface_errors_row(),
        command("git_status", Task, {workspace()}, args(), {}, git_status_command),
        command("get_workspace", Task, {workspace()}, args(), {}, get_workspace_command),
        command("pick_directory", Task, {}, args(key<Text>("title")), {}, pick_directory_command),
        command("confirm_non_empty_folder", Task, {}, args(key<Text>("path")), {},
                confirm_non_empty_folder_command),
        command("add_existing_repository", Task, {workspace()}, args(key<Text>("path")), {},
                add_existing_repository_command),
        command("trust_repository", Task, {workspace()}, args(key<Text>("path")), {},
                trust_repository_command),
        command("create_repository", Task, {workspace()},
                args(key<Text>("path"), key<bool>("allowNonEmpty")), {}, create_repository_command),
        command("remove_repository", Task, {workspace()}, args(key<Text>("path")), {},
                remove_repository_command),
        command("pick_icon_image", Task, {}, args(key<Text>("title")), {}, pick_icon_image_command),
        command("import_repository_icon", Task, {workspace()}, args(key<Text>("source")), {},
                import_repository_icon_command),
        command("customize_repository", Task, {workspace()},
                args(key<Text>("path"), key<Text>("displayName"), key<IconChoiceDto>("icon")),
                {repository("path")}, customize_repository_command),
        command("set_open_tabs", Task, {workspace()}, args(key<Texts>("tabs")), {},
                set_open_tabs_command),
        command("set_theme", Task, {workspace()}, args(key<Theme>("theme")), {}, set_theme_command),
        command("updates_supported", Main, {support()}, args(), {}, updates_supported_command),
        command("set_automatic_updates", Task, {workspace()}, args(key<bool>("enabled")), {},
                set_automatic_updates_command),
        command("set_changes_grouping", Task, {workspace()}, args(key<ChangesGrouping>("grouping")),
                {}, set_changes_grouping_command),
        command("set_notifications", Task, {workspace()},
                args(key<NotificationSettingsDto>("settings")), {}, set_notifications_command),
        command("open_graph", Task, {graphs()}, args(key<Text>("path"), key<GraphModeDto>("mode")),
                {repository("path")}, open_graph_command),
        command("graph_rows", Task, {graphs()},
                args(key<Text>("path"), key<GraphModeDto>("mode"), key<std::uint64_t>("offset"),
                     key<std::uint64_t>("limit")),
                {repository("path")}, graph_rows_command),
        command("search_commits", Task, {graphs()},
                args(key<Text>("path"), key<GraphModeDto>("mode"), key<Text>("query")),
                {repository("path")}, search_commits_command),
        command("file_blame", Task, {commits()},
                args(key<Text>("path"), optional_key<CommitId>("commit"), key<Text>("file")),
                {file("file"), commit_id("commit"), repository("path")}, file_blame_command),
        command("submodules", Task, {extras()}, args(key<Text>("path")), {repository("path")},
                submodules_command),
        command("update_submodule", Task, {remotes()},
                args(key<Text>("path"), key<Text>("submodule"),
                     optional_key<CredentialsDto>("credentials"), key<Text>("operationId")),
                {file("submodule"), repository("path"), credentials("credentials")},
                update_submodule_command),
        command("worktrees", Task, {extras()}, args(key<Text>("path")), {repository("path")},
                worktrees_command),
        command("add_worktree", Task, {extras()},
                args(key<Text>("path"), key<Text>("target"), key<Text>("branch"),
                     key<bool>("createBranch")),
                {check::worktree_target("target"), ref_name("branch"), repository("path")},
                add_worktree_command),
        command("remove_worktree", Task, {extras()},
                args(key<Text>("path"), key<Text>("target"), key<bool>("force")),
                {check::worktree_target("target"), repository("path")}, remove_worktree_command),
        command("lfs_status", Task, {extras()}, args(key<Text>("path")), {repository("path")},
                lfs_status_command),
        command("lfs_track", Task, {extras()}, args(key<Text>("path"), key<Text>("pattern")),
                {check::lfs_pattern("pattern"), repository("path")}, lfs_track_command),
        command("lfs_untrack", Task, {extras()}, args(key<Text>("path"), key<Text>("pattern")),
                {check::lfs_pattern("pattern"), repository("path")}, lfs_untrack_command),
        command("lfs_pull", Task, {remotes()},
                args(key<Text>("path"), optional_key<CredentialsDto>("credentials"),
                     key<Text>("operationId")),
                {repository("path"), credentials("credentials")}, lfs_pull_command),
        command("set_panels", Task, {workspace()}, args(key<PanelsDto>("panels")), {},
                set_panels_command),
        command("commit_details", Task, {commits()},
                args(key<Text>("path"), key<CommitId>("commit")),
                {repository("path"), commit_id("commit")}, commit_details_command),
        // The diff commands check their arguments in the diff layer, in the order it fixes.
        command("file_diff", Task, {commits()},
                args(key<Text>("path"), key<Text>("commit"), key<Text>("file"),
                     optional_key<Text>("oldFile"), key<bool>("full")),
                {}, file_diff_command),
        command("watch_repository", Task, {role<RepositoryWatcher>("watcher")},
                args(optional_key<Text>("path")), {}, watch_repository_command),
        command("working_changes", Task, {tree()}, args(key<Text>("path")), {repository("path")},
                working_changes_command),
        command("working_diff", Task, {tree()},
                args(key<Text>("path"), key<Text>("file"), optional_key<Text>("oldFile"),
                     key<DiffSide>("side"), key<bool>("untracked"), key<bool>("full")),
                {}, working_diff_command),
        command("stage_files", Task, {tree()},
                args(key<Text>("path"), key<FileSelectionDto>("files")),
                {check::selection("files"), repository("path")}, stage_files_command),
        command("unstage_files", Task, {tree()},
                args(key<Text>("path"), key<FileSelectionDto>("files")),
                {check::selection("files"), repository("path")}, unstage_files_command),
        command("discard_files", Task, {tree()},
                args(key<Text>("path"), key<Texts>("tracked"), key<Texts>("untracked")),
                {check::files("tracked"), check::files("untracked"), repository("path")},
                discard_files_command),
        command("apply_lines", Task, {tree()},
                args(key<Text>("path"), key<Text>("file"), key<ApplyAction>("action"),
                     key<std::vector<LineRef>>("lines"), key<Text>("fingerprint")),
                {}, apply_lines_command),
        command("confirm_action", Task, {},
                args(key<Text>("title"), key<Text>("message"), key<Text>("action")), {},
                confirm_action_command),
        command("repository_refs", Task, {references()}, args(key<Text>("path")),
                {repository("path")}, repository_refs_command),
        command(
            "create_branch", Task, {references()},
            args(key<Text>("path"), key<Text>("name"), key<CommitId>("start"), key<bool>("switch")),
            {ref_name("name"), commit_id("start"), repository("path")}, create_branch_command),
        command("switch_branch", Task, {references()}, args(key<Text>("path"), key<Text>("name")),
                {ref_name("name"), repository("path")}, switch_branch_command),
        command("track_remote_branch", Task, {references()},
                args(key<Text>("path"), key<Text>("name")), {ref_name("name"), repository("path")},
                track_remote_branch_command),
        command("rename_branch", Task, {references()},
                args(key<Text>("path"), key<Text>("name"), key<Text>("newName")),
                {ref_name("name"), ref_name("newName"), repository("path")}, rename_branch_command),
        command("delete_branch", Task, {references()},
                args(key<Text>("path"), key<Text>("name"), key<bool>("force")),
                {ref_name("name"), repository("path")}, delete_branch_command),
        command("create_tag", Task, {references()},
                args(key<Text>("path"), key<Text>("name"), key<CommitId>("target"),
                     key<Text>("message")),
                {ref_name("name"), commit_id("target"), repository("path")}, create_tag_command),
        command("delete_tag", Task, {references()}, args(key<Text>("path"), key<Text>("name")),
                {ref_name("name"), repository("path")}, delete_tag_command),
        command("stash_save", Task, {references()},
                args(key<Text>("path"), key<Text>("message"), key<bool>("includeUntracked")),
                {repository("path")}, stash_save_command),
        command("stash_apply", Task, {references()},
                args(key<Text>("path"), key<std::uint32_t>("index"), key<CommitId>("id"),
                     key<StashAction>("action")),
                {repository("path"), commit_id("id")}, stash_apply_command),
        command("locate_commit", Task, {graphs()},
                args(key<Text>("path"), key<GraphModeDto>("mode"), key<CommitId>("commit")),
                {repository("path"), commit_id("commit")}, locate_commit_command),
        // The network commands check their arguments in the remote service, which also runs
        // them for the extras.
        command("clone_repository", Task, {workspace(), remotes()},
                args(key<CloneRequestDto>("request"), optional_key<CredentialsDto>("credentials"),
                     key<Text>("operationId")),
                {}, clone_repository_command),
        command("fetch_remotes", Task, {remotes()},
                args(key<Text>("path"), optional_key<CredentialsDto>("credentials"),
                     key<Text>("operationId")),
                {}, fetch_remotes_command),
        command("pull_branch", Task, {remotes()},
                args(key<Text>("path"), key<PullMode>("mode"),
                     optional_key<CredentialsDto>("credentials"), key<Text>("operationId")),
                {}, pull_branch_command),
        command("push_branch", Task, {remotes()},
                args(key<Text>("path"), key<PushRequestDto>("request"),
                     optional_key<CredentialsDto>("credentials"), key<Text>("operationId")),
                {}, push_branch_command),
        command("cancel_remote", Task, {remotes()}, args(key<Text>("operationId")), {},
                cancel_remote_command),
        command("add_remote", Task, {remotes()},
                args(key<Text>("path"), key<Text>("name"), key<Text>("url")),
                {ref_name("name"), check::remote_url("url"), repository("path")},
                add_remote_command),
        command("remove_remote", Task, {remotes()}, args(key<Text>("path"), key<Text>("name")),
                {ref_name("name"), repository("path")}, remove_remote_command),
        command("remote_url", Task, {remotes()}, args(key<Text>("path"), key<Text>("name")),
                {ref_name("name"), repository("path")}, remote_url_command),
        command("set_remote_url", Task, {remotes()},
                args(key<Text>("path"), key<Text>("name"), key<Text>("url")),
                {ref_name("name"), check::remote_url("url"), repository("path")},
                set_remote_url_command),
        command("repository_operation", Task, {remotes()}, args(key<Text>("path")),
                {repository("path")}, repository_operation_command),
        command("abort_operation", Task, {remotes()},
                args(key<Text>("path"), key<OperationKind>("operation")), {repository("path")},
                abort_operation_command),
        command("continue_operation", Task, {remotes()},
                args(key<Text>("path"), key<OperationKind>("operation")), {repository("path")},
                continue_operation_command),
        command("skip_operation", Task, {remotes()},
                args(key<Text>("path"), key<OperationKind>("operation")), {repository("path")},
                skip_operation_command),
        command("merge_reference", Task, {history()},
                args(key<Text>("path"), key<Text>("reference")),
                {ref_name("reference"), repository("path")}, merge_reference_command),
        command("rebase_onto", Task, {history()}, args(key<Text>("path"), key<Text>("reference")),
                {ref_name("reference"), repository("path")}, rebase_onto_command),
        command("cherry_pick_commit", Task, {history()},
                args(key<Text>("path"), key<CommitId>("commit")),
                {commit_id("commit"), repository("path")}, cherry_pick_commit_command),
        command("revert_commit", Task, {history()},
                args(key<Text>("path"), key<CommitId>("commit")),
                {commit_id("commit"), repository("path")}, revert_commit_command),
        command("rebase_candidates", Task, {history()},
                args(key<Text>("path"), key<CommitId>("from")),
                {commit_id("from"), repository("path")}, rebase_candidates_command),
        command("compare_branches", Task, {history()},
                args(key<Text>("path"), key<Text>("source"), key<Text>("target")),
                {ref_name("source"), ref_name("target"), repository("path")},
                compare_branches_command),
        // Rewording and the interactive rebase check their plan in the history layer.
        command("reword_commit", Task, {history()},
                args(key<Text>("path"), key<Text>("commit"), key<Text>("head"),
                     key<Text>("subject"), key<Text>("body")),
                {}, reword_commit_command),
        command("run_interactive_rebase", Task, {history()},
                args(key<Text>("path"), key<Text>("from"), key<Text>("head"),
                     key<std::vector<RebaseStepDto>>("steps")),
                {}, run_interactive_rebase_command),
        command("read_conflict", Task, {history()}, args(key<Text>("path"), key<Text>("file")),
                {file("file"), repository("path")}, read_conflict_command),
        command("resolve_conflict_side", Task, {history()},
                args(key<Text>("path"), key<Text>("file"), key<ConflictSide>("side")),
                {file("file"), repository("path")}, resolve_conflict_side_command),
        command("apply_conflict_resolution", Task, {history()},
                args(key<Text>("path"), key<Text>("file"),
                     key<std::vector<ConflictChoice>>("choices"), key<Text>("fingerprint")),
                {}, apply_conflict_resolution_command),
        command(
            "create_commit", Task, {tree()},
            args(key<Text>("path"), key<Text>("subject"), key<Text>("body"), key<bool>("amend")),
            {check::commit_message("subject", "body"), repository("path")}, create_commit_command),
        command("last_commit_message", Task, {tree()}, args(key<Text>("path")),
                {repository("path")}, last_commit_message_command),
        command("get_identity", Task, {tree()}, args(), {}, get_identity_command),
        command("set_identity", Task, {tree()}, args(key<Text>("name"), key<Text>("email")), {},
                set_identity_command),
        // The forge commands; those without a body are declared until it is built. The commands
        // about a hosted repository check their names and arguments in their own frame.
        command("atlassian_settings", Task, {forge()}, args(), {}, atlassian_settings_command),
        command("connect_jira", Task, {forge()},
                args(key<Text>("site"), key<Text>("email"), key<Text>("token")), {},
                connect_jira_command),
        command("begin_atlassian_authorization", Task, {forge()},
                args(key<AtlassianProduct>("product")), {}, begin_atlassian_authorization_command),
        command("complete_jira_authorization", Task, {forge()}, args(), {},
                complete_jira_authorization_command),
        command("choose_jira_site", Task, {forge()}, args(key<Text>("id")), {},
                choose_jira_site_command),
        command("complete_bitbucket_authorization", Task, {forge()}, args(), {},
                complete_bitbucket_authorization_command),
        command("cancel_atlassian_authorization", Task, {forge()}, args(), {},
                cancel_atlassian_authorization_command),
        command("disconnect_jira", Task, {forge()}, args(), {}, disconnect_jira_command),
        command("set_link_issues", Task, {forge()}, args(key<bool>("enabled")), {},
                set_link_issues_command),
        command("jira_projects", Task, {forge()}, args(), {}, jira_projects_command),
        command("jira_issue", Task, {forge()}, args(key<Text>("key")), {}, jira_issue_command),
        command("connect_bitbucket", Task, {forge()}, args(key<Text>("email"), key<Text>("token")),
                {}, connect_bitbucket_command),
        command("disconnect_bitbucket", Task, {forge()}, args(), {}, disconnect_bitbucket_command),
        command("hosted_repositories", Task, {forge()}, args(key<ForgeKind>("forge")), {},
                hosted_repositories_command),
        command("complete_gitlab_authorization", Task, {forge()}, args(), {},
                complete_gitlab_authorization_command),
        command("connect_gitlab", Task, {forge()}, args(key<Text>("token")), {},
                connect_gitlab_command),
        command("disconnect_gitlab", Task, {forge()}, args(), {}, disconnect_gitlab_command),
        command("begin_github_authorization", Task, {forge()}, args(), {},
                begin_github_authorization_command),
        command("complete_github_authorization", Task, {forge()}, args(), {},
                complete_github_authorization_command),
        command("connect_github", Task, {forge()}, args(key<Text>("token")), {},
                connect_github_command),
        command("disconnect_github", Task, {forge()}, args(), {}, disconnect_github_command),
        command("complete_azure_authorization", Task, {forge()}, args(), {},
                complete_azure_authorization_command),
        command("choose_azure_organization", Task, {forge()}, args(key<Text>("name")), {},
                choose_azure_organization_command),
        command("connect_azure", Task, {forge()},
                args(key<Text>("organization"), key<Text>("token")), {}, connect_azure_command),
        command("disconnect_azure", Task, {forge()}, args(), {}, disconnect_azure_command),
        command("pull_requests", Task, {forge()}, hosted_args(), {}, pull_requests_command),
        command("pull_request_builds", Task, {forge()},
                hosted_args(key<std::uint64_t>("pullRequest"), key<Text>("branch")), {},
                pull_request_builds_command),
        command("pull_request_statuses", Task, {forge()},
                hosted_args(key<std::uint64_t>("pullRequest")), {}, pull_request_statuses_command),
        command("pipeline_steps", Task, {forge()}, hosted_args(key<Text>("pipeline")), {},
                pipeline_steps_command),
        command("recent_pipelines", Task, {forge()}, hosted_args(), {}, recent_pipelines_command),
        command("pipeline_detail", Task, {forge()}, hosted_args(key<Text>("pipeline")), {},
                pipeline_detail_command),
        command("default_reviewers", Task, {forge()}, hosted_args(), {}, default_reviewers_command),
        command("workspace_members", Task, {forge()}, hosted_args(), {}, workspace_members_command),
        command("create_pull_request", Task, {forge()},
                hosted_args(key<NewPullRequestDto>("pullRequest")), {},
                create_pull_request_command),
    };
}

}  // namespace

// Hands out one shared, read-only list. CommandTable takes its rows by value, so passing this
// result to it makes a copy, and the table then points into its own rows rather than into these.
const std::vector<CommandRow>& command_rows() {
    // Built by the first call and kept until the program ends, so it does not depend on the order
    // in which globals of different source files are initialized. The language makes concurrent
    // first callers wait for one initialization, and if rows() throws, the next call tries again.
    static const std::vector<CommandRow> table = rows();
    // Returning a reference is valid because the list has static storage; a caller may keep it, or
    // pointers to its rows, until static objects are destroyed at exit.
    return table;
}

}  // namespace wrenlock
