/*
 * Bodies of the commands that read and change the stored workspace, all through the
 * WorkspaceService found on the Call. Reading turns a snapshot into the JSON object the page
 * expects. Commands that add, create or trust a repository answer with its summary, while removals
 * and settings answer null or an error. Most settings go through update, which is given a function
 * that assigns one field of StoredWorkspace.
 */
#include <filesystem>
#include <memory>

#include "application/repository_summary.hpp"
#include "application/workspace_service.hpp"
#include "commands/command_bodies.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

namespace {

// Shared ending of the three commands that answer with a repository summary. The outcome is taken
// by value so its error can be moved out instead of copied.
CommandOutcome summary_outcome(std::expected<RepositorySummary, AppError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return Json(*outcome);
}

// Builds the answer key by key, so the key strings here are the contract with the page: renaming a
// C++ field leaves them alone, renaming a key breaks its reader.
Json write_workspace(const WorkspaceSnapshot& s) {
    Json repositories = Json::array();
    // Records are not written directly: each goes through repository_entry_dto, which decides what
    // the page sees of it, and the order of s.records is kept.
    for (const auto& record : s.records) repositories.push_back(Json(repository_entry_dto(record)));
    const auto& n = s.notifications;
    Json j = Json::object();
    j["repositories"] = std::move(repositories);
    j["openTabs"] = s.openTabs;
    // Sent as a name, as changesGrouping is below, so the page does not depend on the numeric
    // values of the enum.
    j["theme"] = theme_name(s.theme);
    j["panels"] = Json{{"right", s.panels.right},
                       {"bottom", s.panels.bottom},
                       {"rightWidth", s.panels.rightWidth},
                       {"bottomHeight", s.panels.bottomHeight},
                       {"leftWidth", s.panels.leftWidth}};
    j["automaticUpdates"] = s.automaticUpdates;
    j["notifications"] = Json{{"enabled", n.enabled},
                              {"myBranchPipelines", n.myBranchPipelines},
                              {"allPipelines", n.allPipelines},
                              {"myPullRequests", n.myPullRequests},
                              {"reviewPullRequests", n.reviewPullRequests},
                              {"onSuccess", n.onSuccess},
                              {"onFailure", n.onFailure},
                              {"onStop", n.onStop},
                              {"allRepositories", n.allRepositories},
                              {"keepInTray", n.keepInTray}};
    j["changesGrouping"] = changes_grouping_name(s.changesGrouping);
    return j;
}

}  // namespace

CommandOutcome get_workspace_command(const Call& call) {
    auto snapshot = call.service<WorkspaceService>().load_summaries();
    // A failed load answers its error alone; no partial workspace is sent.
    if (!snapshot) return std::unexpected(snapshot.error());
    return write_workspace(*snapshot);
}

CommandOutcome add_existing_repository_command(const Call& call, const std::string& path) {
    return summary_outcome(call.service<WorkspaceService>().add_existing_repository(path));
}

// allow_non_empty is handed on unchanged; no check of the folder is made here.
CommandOutcome create_repository_command(const Call& call, const std::string& path,
                                         bool allow_non_empty) {
    return summary_outcome(
        call.service<WorkspaceService>().create_repository(path, allow_non_empty));
}

CommandOutcome trust_repository_command(const Call& call, const std::string& path) {
    return summary_outcome(call.service<WorkspaceService>().trust_repository(path));
}

CommandOutcome remove_repository_command(const Call& call, const std::string& path) {
    return null_or_error(call.service<WorkspaceService>().remove_repository(path));
}

// The list is passed whole, not as a change to the previous one.
CommandOutcome set_open_tabs_command(const Call& call, const std::vector<std::string>& tabs) {
    return null_or_error(call.service<WorkspaceService>().set_open_tabs(tabs));
}

// The function given to update touches only the theme, so the other settings of the
// StoredWorkspace it receives stay as they are.
CommandOutcome set_theme_command(const Call& call, Theme theme) {
    return null_or_error(
        call.service<WorkspaceService>().update([&](StoredWorkspace& ws) { ws.theme = theme; }));
}

// Sizes are clamped before update is called, so the raw ones never reach the workspace. The answer
// is null, so the page is not told when a size was changed.
CommandOutcome set_panels_command(const Call& call, const PanelsDto& dto) {
    // Filled by position: the arguments must stay in the order of StoredPanels, where swapping two
    // sizes could still compile.
    const auto panels = clamp_panels(
        StoredPanels{dto.right, dto.bottom, dto.rightWidth, dto.bottomHeight, dto.leftWidth});
    return null_or_error(
        call.service<WorkspaceService>().update([&](StoredWorkspace& ws) { ws.panels = panels; }));
}

// Replaces the notification settings as one block, so the caller must send all of them, not just
// the one that changed.
CommandOutcome set_notifications_command(const Call& call, const NotificationSettingsDto& dto) {
    return null_or_error(call.service<WorkspaceService>().update(
        [&](StoredWorkspace& ws) { ws.notifications = dto.values; }));
}

CommandOutcome set_changes_grouping_command(const Call& call, ChangesGrouping grouping) {
    return null_or_error(call.service<WorkspaceService>().update(
        [&](StoredWorkspace& ws) { ws.changesGrouping = grouping; }));
}

CommandOutcome set_automatic_updates_command(const Call& call, bool enabled) {
    return null_or_error(call.service<WorkspaceService>().update(
        [&](StoredWorkspace& ws) { ws.automaticUpdates = enabled; }));
}

}  // namespace wrenlock
