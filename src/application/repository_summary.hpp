#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "domain/forge_remote.hpp"
#include "domain/repository_probe.hpp"
#include "domain/workspace.hpp"
#include "infrastructure/git_workspace.hpp"

namespace wrenlock {

struct RepositoryRecord {
    RepositoryProbe probe;
    std::optional<StoredAppearance> appearance;
    std::optional<std::string> icon_bytes;  // the imported image, when it could be read
    bool icon_svg = false;
};

struct WorkspaceSnapshot {
    std::vector<RepositoryRecord> records;
    std::vector<std::string> openTabs;
    Theme theme = Theme::System;
    StoredPanels panels;
    bool automaticUpdates = true;
    StoredNotifications notifications;
    ChangesGrouping changesGrouping = ChangesGrouping::List;
};

struct IconDto {
    enum class Kind { Builtin, Image } kind;
    std::string name;  // builtin
    std::string file;  // image
    std::string src;   // image: data URL
};

struct ForgeLink {
    ForgeKind forge;
    std::string remote;
    std::string workspace;
    std::string slug;
    std::string webUrl;
};

struct RepositorySummary {
    std::string path;
    std::string name;
    std::string folderName;
    std::optional<std::string> displayName;
    std::optional<IconDto> icon;
    RepositoryState state;
    std::optional<ForgeLink> forge;
};

inline constexpr std::size_t kSummaryBatchSize = 8;

// Inspects the repositories on threads, at most kSummaryBatchSize at a time, keeping the list
// order.
std::vector<RepositoryProbe> probe_repositories(const std::vector<std::string>& paths);

struct IconPart {
    std::optional<std::string> displayName;
    std::optional<IconDto> icon;
};
IconPart repository_icon_dto(const std::optional<StoredAppearance>& appearance,
                             const std::optional<std::string>& icon_bytes, bool icon_svg);

std::string icon_data_url(std::string_view bytes, bool svg);

// The hosted-repository link of a repository's remotes: origin's URLs first, then the others.
std::optional<ForgeLink> forge_link(const std::vector<RemoteEntry>& remotes);

RepositorySummary repository_entry_dto(const RepositoryRecord& record);

Json write_icon_dto(const std::optional<IconDto>& icon);
void to_json(Json& j, const RepositorySummary& summary);

// The result of the commands that answer one summary: the summary or the error's JSON.
Json repository_summary_response(const std::expected<RepositorySummary, AppError>& outcome);

}  // namespace wrenlock
