#include <filesystem>
#include <memory>

#include "application/repository_summary.hpp"
#include "application/workspace_service.hpp"
#include "commands/bindings.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

namespace {

struct PanelsDto {
    bool right;
    bool bottom;
    std::uint32_t rightWidth;
    std::uint32_t bottomHeight;
    std::uint32_t leftWidth;
};

struct NotificationSettingsDto {
    StoredNotifications values;
};

}  // namespace

template <>
struct ArgDecoder<Theme> {
    static std::expected<Theme, std::string> decode(const Json& j) {
        return decode_enum<Theme>(
            j, {{"dark", Theme::Dark}, {"light", Theme::Light}, {"system", Theme::System}});
    }
};

template <>
struct ArgDecoder<ChangesGrouping> {
    static std::expected<ChangesGrouping, std::string> decode(const Json& j) {
        return decode_enum<ChangesGrouping>(j, {{"list", ChangesGrouping::List},
                                                {"folder", ChangesGrouping::Folder},
                                                {"status", ChangesGrouping::Status},
                                                {"module", ChangesGrouping::Module},
                                                {"nature", ChangesGrouping::Nature}});
    }
};

template <>
struct ArgDecoder<PanelsDto> {
    static std::expected<PanelsDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct PanelsDto"); !ok) return std::unexpected(ok.error());
        auto right = decode_field<bool>(j, "right");
        if (!right) return std::unexpected(right.error());
        auto bottom = decode_field<bool>(j, "bottom");
        if (!bottom) return std::unexpected(bottom.error());
        auto right_width = decode_field<std::uint32_t>(j, "rightWidth");
        if (!right_width) return std::unexpected(right_width.error());
        auto bottom_height = decode_field<std::uint32_t>(j, "bottomHeight");
        if (!bottom_height) return std::unexpected(bottom_height.error());
        auto left_width = decode_field<std::uint32_t>(j, "leftWidth");
        if (!left_width) return std::unexpected(left_width.error());
        return PanelsDto{*right, *bottom, *right_width, *bottom_height, *left_width};
    }
};

template <>
struct ArgDecoder<NotificationSettingsDto> {
    static std::expected<NotificationSettingsDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct NotificationSettingsDto"); !ok)
            return std::unexpected(ok.error());
        NotificationSettingsDto dto;
        auto& n = dto.values;
        const std::pair<const char*, bool*> fields[] = {
            {"enabled", &n.enabled},
            {"myBranchPipelines", &n.myBranchPipelines},
            {"allPipelines", &n.allPipelines},
            {"myPullRequests", &n.myPullRequests},
            {"reviewPullRequests", &n.reviewPullRequests},
            {"onSuccess", &n.onSuccess},
            {"onFailure", &n.onFailure},
            {"onStop", &n.onStop},
            {"allRepositories", &n.allRepositories},
            {"keepInTray", &n.keepInTray}};
        for (const auto& [key, slot] : fields) {
            auto v = decode_field<bool>(j, key);
            if (!v) return std::unexpected(v.error());
            *slot = *v;
        }
        return dto;
    }
};

namespace {

CommandOutcome summary_outcome(std::expected<RepositorySummary, AppError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return write_repository_summary(*outcome);
}

Json write_workspace(const WorkspaceSnapshot& s) {
    Json repositories = Json::array();
    for (const auto& record : s.records)
        repositories.push_back(write_repository_summary(repository_entry_dto(record)));
    const auto& n = s.notifications;
    Json j = Json::object();
    j["repositories"] = std::move(repositories);
    j["openTabs"] = s.openTabs;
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

void install_workspace_commands(CommandTable& table, const Environment& env) {
    table.services().add(std::make_shared<WorkspaceService>(env.config_directory()));
    const auto service = role<WorkspaceService>("service");

    table.bind(CommandDef{"get_workspace", {service}, {}, [](const Call& call) -> CommandOutcome {
                              auto snapshot =
                                  load_repository_summaries(call.service<WorkspaceService>());
                              if (!snapshot) return std::unexpected(snapshot.error());
                              return write_workspace(*snapshot);
                          }});
    table.bind(CommandDef{
        "add_existing_repository", {service}, {arg<std::string>("path")}, [](const Call& call) {
            return summary_outcome(add_existing_repository(call.service<WorkspaceService>(),
                                                           call.arg<std::string>("path")));
        }});
    table.bind(CommandDef{"create_repository",
                          {service},
                          {arg<std::string>("path"), arg<bool>("allowNonEmpty")},
                          [](const Call& call) {
                              return summary_outcome(create_repository(
                                  call.service<WorkspaceService>(), call.arg<std::string>("path"),
                                  call.arg<bool>("allowNonEmpty")));
                          }});
    table.bind(
        CommandDef{"trust_repository", {service}, {arg<std::string>("path")}, [](const Call& call) {
                       return summary_outcome(trust_repository(call.service<WorkspaceService>(),
                                                               call.arg<std::string>("path")));
                   }});
    table.bind(CommandDef{
        "remove_repository", {service}, {arg<std::string>("path")}, [](const Call& call) {
            return null_or_error(
                remove_repository(call.service<WorkspaceService>(), call.arg<std::string>("path")));
        }});
    table.bind(CommandDef{
        "set_open_tabs", {service}, {arg<std::vector<std::string>>("tabs")}, [](const Call& call) {
            return null_or_error(set_open_tabs(call.service<WorkspaceService>(),
                                               call.arg<std::vector<std::string>>("tabs")));
        }});
    table.bind(CommandDef{"set_theme", {service}, {arg<Theme>("theme")}, [](const Call& call) {
                              const auto theme = call.arg<Theme>("theme");
                              return null_or_error(
                                  update_workspace(call.service<WorkspaceService>(),
                                                   [&](StoredWorkspace& ws) { ws.theme = theme; }));
                          }});
    table.bind(
        CommandDef{"set_panels", {service}, {arg<PanelsDto>("panels")}, [](const Call& call) {
                       const auto& dto = call.arg<PanelsDto>("panels");
                       const auto panels = clamp_panels(StoredPanels{
                           dto.right, dto.bottom, dto.rightWidth, dto.bottomHeight, dto.leftWidth});
                       return null_or_error(
                           update_workspace(call.service<WorkspaceService>(),
                                            [&](StoredWorkspace& ws) { ws.panels = panels; }));
                   }});
    table.bind(CommandDef{"set_notifications",
                          {service},
                          {arg<NotificationSettingsDto>("settings")},
                          [](const Call& call) {
                              const auto& dto = call.arg<NotificationSettingsDto>("settings");
                              return null_or_error(update_workspace(
                                  call.service<WorkspaceService>(),
                                  [&](StoredWorkspace& ws) { ws.notifications = dto.values; }));
                          }});
    table.bind(CommandDef{"set_changes_grouping",
                          {service},
                          {arg<ChangesGrouping>("grouping")},
                          [](const Call& call) {
                              const auto grouping = call.arg<ChangesGrouping>("grouping");
                              return null_or_error(update_workspace(
                                  call.service<WorkspaceService>(),
                                  [&](StoredWorkspace& ws) { ws.changesGrouping = grouping; }));
                          }});
    table.bind(CommandDef{
        "set_automatic_updates", {service}, {arg<bool>("enabled")}, [](const Call& call) {
            const auto enabled = call.arg<bool>("enabled");
            return null_or_error(
                update_workspace(call.service<WorkspaceService>(),
                                 [&](StoredWorkspace& ws) { ws.automaticUpdates = enabled; }));
        }});
}

}  // namespace wrenlock
