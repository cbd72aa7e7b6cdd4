/*
 * Answers the graph commands by getting a history snapshot and its layout from GraphService and
 * handing both to the domain functions that write the graph, page through it, search it or find a
 * row. open_graph_command builds the snapshot anew, while the other three go through cached_view.
 * Each layout is requested for the very snapshot it is later used with, so the two belong
 * together. An error from either step ends the command at once.
 */
#include "application/graph_service.hpp"
#include "commands/command_bodies.hpp"
#include "domain/graph_pages.hpp"
#include "domain/graph_search.hpp"
#include "infrastructure/history_reader.hpp"

namespace wrenlock {

namespace {

// Shares ownership of both objects, so they stay alive until the command has its answer, even if
// other owners let go of them meanwhile.
struct GraphView {
    std::shared_ptr<const HistorySnapshot> snapshot;
    std::shared_ptr<const GraphLayout> layout;
};

// Pages, search and locate work on the snapshot built last; only open_graph refreshes it.
std::expected<GraphView, AppError> cached_view(const Call& call, const std::string& path,
                                               const GraphModeDto& mode) {
    auto snapshot = cached_or_built_graph(call.service<GraphService>(), path);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto layout = call.service<GraphService>().layout(*snapshot, mode.key);
    if (!layout) return std::unexpected(layout.error());
    return GraphView{std::move(*snapshot), std::move(*layout)};
}

}  // namespace

CommandOutcome open_graph_command(const Call& call, const std::string& path,
                                  const GraphModeDto& mode) {
    // Goes to build_graph directly instead of cached_view, since opening is the moment when a
    // changed history has to be picked up.
    auto snapshot = call.service<GraphService>().build_graph(path);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto layout = call.service<GraphService>().layout(*snapshot, mode.key);
    if (!layout) return std::unexpected(layout.error());
    return CommandValue::written(graph_dto_text(**snapshot, **layout));
}

CommandOutcome graph_rows_command(const Call& call, const std::string& path,
                                  const GraphModeDto& mode, std::uint64_t offset,
                                  std::uint64_t limit) {
    auto view = cached_view(call, path, mode);
    if (!view) return std::unexpected(view.error());
    // offset and limit go on as received, so any clamping has to happen in graph_rows_text.
    return CommandValue::written(graph_rows_text(*view->snapshot, *view->layout, offset, limit));
}

CommandOutcome search_commits_command(const Call& call, const std::string& path,
                                      const GraphModeDto& mode, const std::string& query) {
    auto view = cached_view(call, path, mode);
    if (!view) return std::unexpected(view.error());
    const auto result = match_search_query(*view->snapshot, *view->layout, query);
    Json j = Json::object();
    j["rows"] = result.rows;
    j["total"] = result.total;
    return j;
}

CommandOutcome locate_commit_command(const Call& call, const std::string& path,
                                     const GraphModeDto& mode, const CommitId& commit) {
    auto view = cached_view(call, path, mode);
    if (!view) return std::unexpected(view.error());
    const auto row = locate_row(*view->snapshot, *view->layout, commit.id);
    // The test is for a row being present, not for its value: row 0 is answered as 0, and only a
    // commit without a row gives null.
    return row ? Json(*row) : Json(nullptr);
}

}  // namespace wrenlock
