#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wrenlock {

enum class Theme : std::uint8_t { Dark, Light, System };
enum class ChangesGrouping : std::uint8_t { List, Folder, Status, Module, Nature };

std::string_view theme_name(Theme theme);
std::optional<Theme> parse_theme(std::string_view text);  // exact, case matters
std::string_view changes_grouping_name(ChangesGrouping grouping);
std::optional<ChangesGrouping> parse_changes_grouping(std::string_view text);

struct PanelBounds {
    std::uint32_t min;
    std::uint32_t max;
};
inline constexpr PanelBounds kRightWidthBounds{240, 900};
inline constexpr PanelBounds kBottomHeightBounds{120, 900};
inline constexpr PanelBounds kLeftWidthBounds{160, 480};

struct StoredPanels {
    bool right = true;
    bool bottom = true;
    std::uint32_t rightWidth = 320;
    std::uint32_t bottomHeight = 300;
    std::uint32_t leftWidth = 232;
    bool operator==(const StoredPanels&) const = default;
};

// The same bounds for a stored file and for the settings command.
StoredPanels clamp_panels(StoredPanels panels);

struct StoredNotifications {
    bool enabled = true;
    bool myBranchPipelines = true;
    bool allPipelines = false;
    bool myPullRequests = true;
    bool reviewPullRequests = false;
    bool onSuccess = true;
    bool onFailure = true;
    bool onStop = false;
    bool allRepositories = false;
    bool keepInTray = false;
    bool operator==(const StoredNotifications&) const = default;
};

// The name of an imported icon file: 16 lower-case hexadecimal digits, ".", "png" or "svg".
struct IconFileName {
    std::string name;
    bool svg = false;
    bool operator==(const IconFileName&) const = default;
};

struct BuiltinIcon {
    std::uint8_t index = 0;  // into builtin_icon_names()
    bool operator==(const BuiltinIcon&) const = default;
};

using StoredIcon = std::variant<BuiltinIcon, IconFileName>;

struct StoredAppearance {
    std::optional<std::string> displayName;
    std::optional<StoredIcon> icon;
    bool operator==(const StoredAppearance&) const = default;
    bool empty() const { return !displayName && !icon; }
};

struct StoredWorkspace {
    std::vector<std::string> repositories;
    std::vector<std::string> openTabs;
    Theme theme = Theme::System;
    StoredPanels panels;
    bool automaticUpdates = true;
    StoredNotifications notifications;
    ChangesGrouping changesGrouping = ChangesGrouping::List;
    // Keyed by the exact repository path; std::string order is byte order.
    std::map<std::string, StoredAppearance> appearances;
    bool operator==(const StoredWorkspace&) const = default;
};

// The 17 built-in icon names in index order.
const std::vector<std::string_view>& builtin_icon_names();
std::optional<std::uint8_t> builtin_icon_index(std::string_view name);
std::string_view builtin_icon_name(BuiltinIcon icon);

std::optional<IconFileName> parse_icon_file_name(std::string_view text);
IconFileName icon_file_name(std::uint64_t number, bool svg);

inline constexpr std::size_t kDisplayNameMaxChars = 80;

struct DisplayName {
    enum class Kind { None, Name, Rejected } kind;
    std::string name;  // the trimmed name when kind is Name
};
// The text must be UTF-8.
DisplayName normalize_display_name(std::string_view text);

std::string last_path_segment(std::string_view path);

void add_repository_path(StoredWorkspace& workspace, std::string_view path);
void retain_known_tabs(StoredWorkspace& workspace, const std::vector<std::string>& tabs);
bool set_repository_appearance(StoredWorkspace& workspace, const std::string& path,
                               StoredAppearance appearance);
std::optional<StoredAppearance> remove_repository_appearance(StoredWorkspace& workspace,
                                                             const std::string& path);
std::vector<IconFileName> referenced_icon_files(const StoredWorkspace& workspace);

// The file text, read and normalised; an error means the file is unreadable and must be set
// aside (the parser's message is for diagnosis only). The text must already be UTF-8.
std::expected<StoredWorkspace, std::string> parse_workspace_text(std::string_view text);

// The exact file text: two-space indent, keys in their fixed order, no final line break.
std::string render_workspace(const StoredWorkspace& workspace);

}  // namespace wrenlock
