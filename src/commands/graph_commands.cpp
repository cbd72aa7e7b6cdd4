#include "application/graph_service.hpp"
#include "commands/bindings.hpp"
#include "domain/arguments.hpp"
#include "domain/graph_pages.hpp"
#include "domain/graph_search.hpp"
#include "infrastructure/history_reader.hpp"

namespace wrenlock {

// The display mode: {"kind": "all"} or {"kind": "branch", "branch": name}.
struct GraphModeDto {
    GraphModeKey key;
};

template <>
struct ArgDecoder<GraphModeDto> {
    static std::expected<GraphModeDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "internally tagged enum GraphModeDto"); !ok)
            return std::unexpected(ok.error());
        enum class Kind { All, Branch };
        const auto* kind_member = json_member(j, "kind");
        if (!kind_member) return std::unexpected(std::string("missing field `kind`"));
        auto kind = decode_enum<Kind>(*kind_member, {{"all", Kind::All}, {"branch", Kind::Branch}});
        if (!kind) return std::unexpected(kind.error());
        if (*kind == Kind::All) return GraphModeDto{std::nullopt};
        auto branch = decode_field<std::string>(j, "branch");
        if (!branch) return std::unexpected(branch.error());
        return GraphModeDto{std::move(*branch)};
    }
};

namespace {

struct GraphView {
    std::shared_ptr<const HistorySnapshot> snapshot;
    std::shared_ptr<const GraphLayout> layout;
};

// Pages, search and locate work on the snapshot built last; only open_graph refreshes it.
std::expected<GraphView, AppError> cached_view(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    auto snapshot = cached_or_built_graph(call.service<GraphService>(), path);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto layout = layout_graph(**snapshot, call.arg<GraphModeDto>("mode").key);
    if (!layout) return std::unexpected(layout.error());
    return GraphView{std::move(*snapshot), std::move(*layout)};
}

CommandOutcome open_graph(const Call& call) {
    const auto& path = call.arg<std::string>("path");
    if (auto ok = check_repository_path(path); !ok) return std::unexpected(ok.error());
    auto snapshot = call.service<GraphService>().build_graph(path);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto layout = layout_graph(**snapshot, call.arg<GraphModeDto>("mode").key);
    if (!layout) return std::unexpected(layout.error());
    return graph_dto(**snapshot, **layout);
}

CommandOutcome graph_rows(const Call& call) {
    if (auto ok = check_repository_path(call.arg<std::string>("path")); !ok)
        return std::unexpected(ok.error());
    auto view = cached_view(call);
    if (!view) return std::unexpected(view.error());
    return graph_rows_page(*view->snapshot, *view->layout, call.arg<std::uint64_t>("offset"),
                           call.arg<std::uint64_t>("limit"));
}

CommandOutcome search_commits(const Call& call) {
    if (auto ok = check_repository_path(call.arg<std::string>("path")); !ok)
        return std::unexpected(ok.error());
    auto view = cached_view(call);
    if (!view) return std::unexpected(view.error());
    const auto result =
        match_search_query(*view->snapshot, *view->layout, call.arg<std::string>("query"));
    Json j = Json::object();
    j["rows"] = result.rows;
    j["total"] = result.total;
    return j;
}

CommandOutcome locate_commit(const Call& call) {
    if (auto ok = check_repository_path(call.arg<std::string>("path")); !ok)
        return std::unexpected(ok.error());
    const auto id = parse_object_id(call.arg<std::string>("commit"));
    if (!id) return std::unexpected(AppError(ErrorCode::InvalidCommit));
    auto view = cached_view(call);
    if (!view) return std::unexpected(view.error());
    const auto row = locate_row(*view->snapshot, *view->layout, *id);
    return row ? Json(*row) : Json(nullptr);
}

}  // namespace

void install_graph_commands(CommandTable& table, const Environment& env) {
    (void)env;
    init_history_reader();
    table.services().add(std::make_shared<GraphService>());
    const auto graphs = role<GraphService>("graphs");
    table.bind(CommandDef{
        "open_graph", {graphs}, {arg<std::string>("path"), arg<GraphModeDto>("mode")}, open_graph});
    table.bind(CommandDef{"graph_rows",
                          {graphs},
                          {arg<std::string>("path"), arg<GraphModeDto>("mode"),
                           arg<std::uint64_t>("offset"), arg<std::uint64_t>("limit")},
                          graph_rows});
    table.bind(
        CommandDef{"search_commits",
                   {graphs},
                   {arg<std::string>("path"), arg<GraphModeDto>("mode"), arg<std::string>("query")},
                   search_commits});
    table.bind(CommandDef{
        "locate_commit",
        {graphs},
        {arg<std::string>("path"), arg<GraphModeDto>("mode"), arg<std::string>("commit")},
        locate_commit});
}

}  // namespace wrenlock
