/*
 * Pins the command table against hand-written copies of it: names in order, the thread each
 * command runs on, the services it receives, the JSON keys it reads and the checks made before its
 * body. Two tests read the plain list from command_rows(), while a third builds a whole
 * Application to look at the commands that have a body. The expected lists are written as
 * space-separated strings, which words() splits so they can be compared with vectors built from
 * the real rows. Because kRows is matched by position, a command added, removed or moved in the
 * table needs the same change at the same place here.
 */
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/application.hpp"
#include "commands/command_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

// One expected command. The string fields are split with words(), so an empty string means an
// empty list: no services, or no arguments. The order inside each string matters, as the
// comparison is between vectors.
struct Row {
    const char* name;
    const char* roles;  // "role:ServiceType ..."
    const char* args;   // keys in reading order; "?" marks an optional one; "*" the payload itself
    RunsOn runs;
};

// The command table: names in declaration order, the services each receives and the JSON keys
// it reads, in order.
const Row kRows[] = {
    {"startup_progress", "", "fraction label", RunsOn::Main},
    {"startup_ready", "", "", RunsOn::Main},
    {"error_reporting_config", "", "", RunsOn::Main},
    {"report_interface_errors", "", "*", RunsOn::Main},
    {"git_status", "service:WorkspaceService", "", RunsOn::Task},
    {"get_workspace", "service:WorkspaceService", "", RunsOn::Task},
    {"pick_directory", "", "title", RunsOn::Task},
    {"confirm_non_empty_folder", "", "path", RunsOn::Task},
    {"add_existing_repository", "service:WorkspaceService", "path", RunsOn::Task},
    {"trust_repository", "service:WorkspaceService", "path", RunsOn::Task},
    {"create_repository", "service:WorkspaceService", "path allowNonEmpty", RunsOn::Task},
    {"remove_repository", "service:WorkspaceService", "path", RunsOn::Task},
    {"pick_icon_image", "", "title", RunsOn::Task},
    {"import_repository_icon", "service:WorkspaceService", "source", RunsOn::Task},
    {"customize_repository", "service:WorkspaceService", "path displayName icon", RunsOn::Task},
    {"set_open_tabs", "service:WorkspaceService", "tabs", RunsOn::Task},
    {"set_theme", "service:WorkspaceService", "theme", RunsOn::Task},
    {"updates_supported", "support:UpdatesSupport", "", RunsOn::Main},
    {"set_automatic_updates", "service:WorkspaceService", "enabled", RunsOn::Task},
    {"set_changes_grouping", "service:WorkspaceService", "grouping", RunsOn::Task},
    {"set_notifications", "service:WorkspaceService", "settings", RunsOn::Task},
    {"open_graph", "graphs:GraphService", "path mode", RunsOn::Task},
    {"graph_rows", "graphs:GraphService", "path mode offset limit", RunsOn::Task},
    {"search_commits", "graphs:GraphService", "path mode query", RunsOn::Task},
    {"file_blame", "commits:CommitService", "path commit? file", RunsOn::Task},
    {"submodules", "extras:ExtrasService", "path", RunsOn::Task},
    {"update_submodule", "remotes:RemoteService", "path submodule credentials? operationId",
     RunsOn::Task},
    {"worktrees", "extras:ExtrasService", "path", RunsOn::Task},
    {"add_worktree", "extras:ExtrasService", "path target branch createBranch", RunsOn::Task},
    {"remove_worktree", "extras:ExtrasService", "path target force", RunsOn::Task},
    {"lfs_status", "extras:ExtrasService", "path", RunsOn::Task},
    {"lfs_track", "extras:ExtrasService", "path pattern", RunsOn::Task},
    {"lfs_untrack", "extras:ExtrasService", "path pattern", RunsOn::Task},
    {"lfs_pull", "remotes:RemoteService", "path credentials? operationId", RunsOn::Task},
    {"set_panels", "service:WorkspaceService", "panels", RunsOn::Task},
    {"commit_details", "commits:CommitService", "path commit", RunsOn::Task},
    {"file_diff", "commits:CommitService", "path commit file oldFile? full", RunsOn::Task},
    {"watch_repository", "watcher:RepositoryWatcher", "path?", RunsOn::Task},
    {"working_changes", "workingTree:WorkingTreeService", "path", RunsOn::Task},
    {"working_diff", "workingTree:WorkingTreeService", "path file oldFile? side untracked full",
     RunsOn::Task},
    {"stage_files", "workingTree:WorkingTreeService", "path files", RunsOn::Task},
    {"unstage_files", "workingTree:WorkingTreeService", "path files", RunsOn::Task},
    {"discard_files", "workingTree:WorkingTreeService", "path tracked untracked", RunsOn::Task},
    {"apply_lines", "workingTree:WorkingTreeService", "path file action lines fingerprint",
     RunsOn::Task},
    {"confirm_action", "", "title message action", RunsOn::Task},
    {"repository_refs", "references:ReferenceService", "path", RunsOn::Task},
    {"create_branch", "references:ReferenceService", "path name start switch", RunsOn::Task},
    {"switch_branch", "references:ReferenceService", "path name", RunsOn::Task},
    {"track_remote_branch", "references:ReferenceService", "path name", RunsOn::Task},
    {"rename_branch", "references:ReferenceService", "path name newName", RunsOn::Task},
    {"delete_branch", "references:ReferenceService", "path name force", RunsOn::Task},
    {"create_tag", "references:ReferenceService", "path name target message", RunsOn::Task},
    {"delete_tag", "references:ReferenceService", "path name", RunsOn::Task},
    {"stash_save", "references:ReferenceService", "path message includeUntracked", RunsOn::Task},
    {"stash_apply", "references:ReferenceService", "path index id action", RunsOn::Task},
    {"locate_commit", "graphs:GraphService", "path mode commit", RunsOn::Task},
    {"clone_repository", "service:WorkspaceService remotes:RemoteService",
     "request credentials? operationId", RunsOn::Task},
    {"fetch_remotes", "remotes:RemoteService", "path credentials? operationId", RunsOn::Task},
    {"pull_branch", "remotes:RemoteService", "path mode credentials? operationId", RunsOn::Task},
    {"push_branch", "remotes:RemoteService", "path request credentials? operationId", RunsOn::Task},
    {"cancel_remote", "remotes:RemoteService", "operationId", RunsOn::Task},
    {"add_remote", "remotes:RemoteService", "path name url", RunsOn::Task},
    {"remove_remote", "remotes:RemoteService", "path name", RunsOn::Task},
    {"remote_url", "remotes:RemoteService", "path name", RunsOn::Task},
    {"set_remote_url", "remotes:RemoteService", "path name url", RunsOn::Task},
    {"repository_operation", "remotes:RemoteService", "path", RunsOn::Task},
    {"abort_operation", "remotes:RemoteService", "path operation", RunsOn::Task},
    {"continue_operation", "remotes:RemoteService", "path operation", RunsOn::Task},
    {"skip_operation", "remotes:RemoteService", "path operation", RunsOn::Task},
    {"merge_reference", "history:HistoryService", "path reference", RunsOn::Task},
    {"rebase_onto", "history:HistoryService", "path reference", RunsOn::Task},
    {"cherry_pick_commit", "history:HistoryService", "path commit", RunsOn::Task},
    {"revert_commit", "history:HistoryService", "path commit", RunsOn::Task},
    {"rebase_candidates", "history:HistoryService", "path from", RunsOn::Task},
    {"compare_branches", "history:HistoryService", "path source target", RunsOn::Task},
    {"reword_commit", "history:HistoryService", "path commit head subject body", RunsOn::Task},
    {"run_interactive_rebase", "history:HistoryService", "path from head steps", RunsOn::Task},
    {"read_conflict", "history:HistoryService", "path file", RunsOn::Task},
    {"resolve_conflict_side", "history:HistoryService", "path file side", RunsOn::Task},
    {"apply_conflict_resolution", "history:HistoryService", "path file choices fingerprint",
     RunsOn::Task},
    {"create_commit", "workingTree:WorkingTreeService", "path subject body amend", RunsOn::Task},
    {"last_commit_message", "workingTree:WorkingTreeService", "path", RunsOn::Task},
    {"get_identity", "workingTree:WorkingTreeService", "", RunsOn::Task},
    {"set_identity", "workingTree:WorkingTreeService", "name email", RunsOn::Task},
    {"atlassian_settings", "service:ForgeService", "", RunsOn::Task},
    {"connect_jira", "service:ForgeService", "site email token", RunsOn::Task},
    {"begin_atlassian_authorization", "service:ForgeService", "product", RunsOn::Task},
    {"complete_jira_authorization", "service:ForgeService", "", RunsOn::Task},
    {"choose_jira_site", "service:ForgeService", "id", RunsOn::Task},
    {"complete_bitbucket_authorization", "service:ForgeService", "", RunsOn::Task},
    {"cancel_atlassian_authorization", "service:ForgeService", "", RunsOn::Task},
    {"disconnect_jira", "service:ForgeService", "", RunsOn::Task},
    {"set_link_issues", "service:ForgeService", "enabled", RunsOn::Task},
    {"jira_projects", "service:ForgeService", "", RunsOn::Task},
    {"jira_issue", "service:ForgeService", "key", RunsOn::Task},
    {"connect_bitbucket", "service:ForgeService", "email token", RunsOn::Task},
    {"disconnect_bitbucket", "service:ForgeService", "", RunsOn::Task},
    {"hosted_repositories", "service:ForgeService", "forge", RunsOn::Task},
    {"complete_gitlab_authorization", "service:ForgeService", "", RunsOn::Task},
    {"connect_gitlab", "service:ForgeService", "token", RunsOn::Task},
    {"disconnect_gitlab", "service:ForgeService", "", RunsOn::Task},
    {"begin_github_authorization", "service:ForgeService", "", RunsOn::Task},
    {"complete_github_authorization", "service:ForgeService", "", RunsOn::Task},
    {"connect_github", "service:ForgeService", "token", RunsOn::Task},
    {"disconnect_github", "service:ForgeService", "", RunsOn::Task},
    {"complete_azure_authorization", "service:ForgeService", "", RunsOn::Task},
    {"choose_azure_organization", "service:ForgeService", "name", RunsOn::Task},
    {"connect_azure", "service:ForgeService", "organization token", RunsOn::Task},
    {"disconnect_azure", "service:ForgeService", "", RunsOn::Task},
    {"pull_requests", "service:ForgeService", "forge workspace slug", RunsOn::Task},
    {"pull_request_builds", "service:ForgeService", "forge workspace slug pullRequest branch",
     RunsOn::Task},
    {"pull_request_statuses", "service:ForgeService", "forge workspace slug pullRequest",
     RunsOn::Task},
    {"pipeline_steps", "service:ForgeService", "forge workspace slug pipeline", RunsOn::Task},
    {"recent_pipelines", "service:ForgeService", "forge workspace slug", RunsOn::Task},
    {"pipeline_detail", "service:ForgeService", "forge workspace slug pipeline", RunsOn::Task},
    {"default_reviewers", "service:ForgeService", "forge workspace slug", RunsOn::Task},
    {"workspace_members", "service:ForgeService", "forge workspace slug", RunsOn::Task},
    {"create_pull_request", "service:ForgeService", "forge workspace slug pullRequest",
     RunsOn::Task},
};

// Splits on whitespace, with runs of blanks counting as one separator. "path commit? file" gives
// three entries and "" gives none, which is how an expected list says that nothing should be
// there.
std::vector<std::string> words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Turns a runtime type into the bare class name used in kRows, so that the expected roles can be
// written without namespaces.
std::string unqualified_type_name(const std::type_index& type) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it has to be released with free and not
    // delete. On failure it returns null with a nonzero status, and unique_ptr does not call its
    // deleter for null.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // The status is tested before the buffer is read, because a failed call leaves no text to
    // copy; the raw name stands in then.
    std::string name = status == 0 ? demangled.get() : type.name();
    // Keeps what follows the last "::". For "wrenlock::GraphService" the separator is at index 8,
    // so the text from index 10 on, "GraphService", is returned. A name without a separator is
    // returned whole.
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Compares the full list with kRows position by position, commands without a body included, so a
// swap of two rows fails even though the set of names is unchanged.
TEST(CommandRows, OrderHasEveryNameOnceWhereItRuns) {
    const auto& order = command_rows();
    // Has to be fatal: the loop below indexes kRows with positions taken from the real list.
    ASSERT_EQ(order.size(), std::size(kRows));
    // The views point into the rows' own names, so they are good for as long as order is.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i].name, kRows[i].name) << "row " << i + 1;
        EXPECT_EQ(order[i].runs, kRows[i].runs) << kRows[i].name;
        // The second member of insert's result is false when the name was already there, which
        // makes this the check for duplicates.
        EXPECT_TRUE(seen.insert(order[i].name).second) << order[i].name;
    }
    std::size_t main_count = 0;
    // The comparison counts as 1 or 0 in the sum. The five expected are the four rows at the top
    // of kRows and updates_supported.
    for (const auto& r : kRows) main_count += r.runs == RunsOn::Main;
    EXPECT_EQ(main_count, 5u);
}

class NullSink : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

// Builds the real application and compares each command that has a body with the kRows entry at
// its position, then makes sure that the services those commands ask for are registered. A command
// without a body is left to the order test above.
TEST(CommandRows, EveryBoundCommandMatchesItsRow) {
    // Declared before the application, so the folder is still there when the application is
    // destroyed. The variable is set before the environment is taken from the process, which keeps
    // the test out of the user's own configuration.
    fixtures::TempDir config;
    ::setenv("CONFIG_DIR", config.path().c_str(), 1);
    auto app = Application::create(Environment::from_process(), std::make_shared<NullSink>());
    // Holds pointers into the table's rows, not copies. The position computed below depends on
    // that.
    std::vector<const CommandRow*> bound;
    const auto& rows = app->table().rows();
    for (const auto& r : rows)
        if (r.invoke) bound.push_back(&r);
    for (const auto* entry : bound) {
        const auto& def = *entry;
        // Adds the command's name to each failure reported in this pass of the loop; the vector
        // comparisons below would not say which command they belong to.
        SCOPED_TRACE(def.name);
        // The distance from the start of the row storage is the index in the full table. Rows
        // without a body still count: with the first row unbound, startup_ready would still be at
        // position 1 and meet kRows[1].
        const auto position = static_cast<std::size_t>(entry - rows.data());
        // Fatal because the position is used as an index into kRows straight after.
        ASSERT_LT(position, std::size(kRows));
        const Row& row = kRows[position];
        EXPECT_EQ(def.name, row.name);
        EXPECT_EQ(entry->runs, row.runs);

        std::vector<std::string> roles;
        // Rebuilds the notation of kRows from the real roles. For clone_repository it yields
        // "service:WorkspaceService" and then "remotes:RemoteService"; the same two in the other
        // order would not match.
        for (const auto& r : def.roles)
            roles.push_back(r.role + ":" + unqualified_type_name(r.type));
        EXPECT_EQ(roles, words(row.roles));

        // The skip comes after the name, thread and role comparisons, so report_interface_errors
        // is still held to those and misses just the key comparison.
        if (std::string_view(row.args) == "*") continue;  // reads the payload whole
        std::vector<std::string> args;
        // Marks optional keys the way kRows does: file_blame becomes "path", "commit?", "file". A
        // key that turns from required to optional therefore fails the test, as does a changed
        // reading order.
        for (const auto& a : def.args) args.push_back(a.key + (a.optional ? "?" : ""));
        EXPECT_EQ(args, words(row.args));
    }
    // Every role a bound command names has its service registered.
    for (const auto* entry : bound)
        for (const auto& r : entry->roles)
            EXPECT_NE(app->table().services().find(r.type), nullptr)
                << entry->name << " " << r.role;
    // Printed for information; no expectation depends on how many commands have a body.
    std::printf("%zu of %zu commands bound\n", bound.size(), std::size(kRows));
}

// The checks each command runs before its body, in order: the first that fails decides which
// error the call reports. Commands absent here check nothing before their body (the diff,
// rebase and network layers check in the order they fix).
const std::pair<const char*, const char*> kChecks[] = {
    {"customize_repository", "repository:path"},
    {"open_graph", "repository:path"},
    {"graph_rows", "repository:path"},
    {"search_commits", "repository:path"},
    {"file_blame", "file:file commitId:commit repository:path"},
    {"submodules", "repository:path"},
    {"update_submodule", "file:submodule repository:path credentials:credentials"},
    {"worktrees", "repository:path"},
    {"add_worktree", "worktreeTarget:target refName:branch repository:path"},
    {"remove_worktree", "worktreeTarget:target repository:path"},
    {"lfs_status", "repository:path"},
    {"lfs_track", "lfsPattern:pattern repository:path"},
    {"lfs_untrack", "lfsPattern:pattern repository:path"},
    {"lfs_pull", "repository:path credentials:credentials"},
    {"commit_details", "repository:path commitId:commit"},
    {"working_changes", "repository:path"},
    {"stage_files", "selection:files repository:path"},
    {"unstage_files", "selection:files repository:path"},
    {"discard_files", "files:tracked files:untracked repository:path"},
    {"repository_refs", "repository:path"},
    {"create_branch", "refName:name commitId:start repository:path"},
    {"switch_branch", "refName:name repository:path"},
    {"track_remote_branch", "refName:name repository:path"},
    {"rename_branch", "refName:name refName:newName repository:path"},
    {"delete_branch", "refName:name repository:path"},
    {"create_tag", "refName:name commitId:target repository:path"},
    {"delete_tag", "refName:name repository:path"},
    {"stash_save", "repository:path"},
    {"stash_apply", "repository:path commitId:id"},
    {"locate_commit", "repository:path commitId:commit"},
    {"add_remote", "refName:name remoteUrl:url repository:path"},
    {"remove_remote", "refName:name repository:path"},
    {"remote_url", "refName:name repository:path"},
    {"set_remote_url", "refName:name remoteUrl:url repository:path"},
    {"repository_operation", "repository:path"},
    {"abort_operation", "repository:path"},
    {"continue_operation", "repository:path"},
    {"skip_operation", "repository:path"},
    {"merge_reference", "refName:reference repository:path"},
    {"rebase_onto", "refName:reference repository:path"},
    {"cherry_pick_commit", "commitId:commit repository:path"},
    {"revert_commit", "commitId:commit repository:path"},
    {"rebase_candidates", "commitId:from repository:path"},
    {"compare_branches", "refName:source refName:target repository:path"},
    {"read_conflict", "file:file repository:path"},
    {"resolve_conflict_side", "file:file repository:path"},
    {"create_commit", "commitMessage:subject,body repository:path"},
    {"last_commit_message", "repository:path"},
};

// Compares the checks declared on each row with kChecks, in both directions: a command in the
// table must have exactly the listed checks, and a command listed in kChecks must exist in the
// table. Adding a check to a command that kChecks does not mention fails as well.
TEST(CommandRows, ChecksRunInTheOrderTheArgumentRulesFix) {
    // Copied into a map so that entries can be struck off as their commands are met. What is left
    // at the end names commands the table does not have.
    std::map<std::string, std::string> expected;
    for (const auto& [name, checks] : kChecks) expected[name] = checks;
    for (const auto& row : command_rows()) {
        std::vector<std::string> checks;
        for (const auto& c : row.checks) {
            std::string keys;
            // Joins the keys of one check with commas. For create_commit the first key adds
            // "subject" with no separator and the second adds ",body", so the single check reads
            // "commitMessage:subject,body". Two checks of one kind stay apart, as in
            // "files:tracked files:untracked" for discard_files.
            for (const auto& k : c.keys) keys += (keys.empty() ? "" : ",") + k;
            checks.push_back(c.kind + ":" + keys);
        }
        const auto it = expected.find(row.name);
        // A command that is not in the map is compared with an empty list, so it must declare no
        // checks at all. The comparison stands before the erase because it reads the text stored
        // in the map entry.
        EXPECT_EQ(checks, words(it == expected.end() ? "" : it->second.c_str())) << row.name;
        if (it != expected.end()) expected.erase(it);
    }
    // The streamed message is evaluated just when the expectation fails, so begin() is not
    // dereferenced on an empty map.
    EXPECT_TRUE(expected.empty()) << expected.begin()->first << " is not in the table";
}

}  // namespace
}  // namespace wrenlock
