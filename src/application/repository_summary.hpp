#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "domain/forge_remote.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

class WorkspaceService;

struct LastCommit {
    std::string message;
    std::int64_t timestamp = 0;
    bool operator==(const LastCommit&) const = default;
};

struct RemoteEntry {
    std::string name;
    std::string url;
    bool operator==(const RemoteEntry&) const = default;
};

struct AvailableState {
    std::optional<std::string> branch;  // none when HEAD is detached
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::uint32_t changedFiles = 0;
    std::optional<LastCommit> lastCommit;
    std::vector<RemoteEntry> remotes;  // in git's order; never sent to the front end
};
struct MissingState {};
struct UnsafeState {};
struct UnreadableState {
    std::string message;
};

using RepositoryState = std::variant<AvailableState, MissingState, UnsafeState, UnreadableState>;

struct RepositoryProbe {
    std::string path;
    RepositoryState state;
};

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

// What the status, log and remote runs of one repository say; never fails.
RepositoryProbe read_repository_summary(const std::string& path);

// Parsers of the three git outputs, applied by read_repository_summary.
struct StatusCounts {
    std::optional<std::string> branch;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::uint32_t changedFiles = 0;
    bool unborn = false;
};
StatusCounts parse_status_summary(std::string_view output);
std::optional<LastCommit> parse_last_commit(std::string_view output);
std::vector<RemoteEntry> parse_remote_urls(std::string_view output);

inline constexpr std::size_t kSummaryBatchSize = 8;

// Inspects the listed repositories on threads, at most kSummaryBatchSize at a time, keeping the
// list order. Reads the workspace file without the lock.
std::expected<WorkspaceSnapshot, AppError> load_repository_summaries(
    const WorkspaceService& service);

// The probing step on its own, for any list of paths (load_repository_summaries uses it).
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
Json write_repository_summary(const RepositorySummary& summary);

// The result of the commands that answer one summary: the summary or the error's JSON.
Json repository_summary_response(const std::expected<RepositorySummary, AppError>& outcome);

}  // namespace wrenlock
