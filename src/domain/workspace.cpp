/*
 * Converts the saved workspace between JSON text and StoredWorkspace, and holds the editing rules
 * that keep a workspace consistent. Reading first checks structure, where a missing required field
 * or a wrong type ends in an error, and then assembles the result with the exported editing
 * helpers, which drop or correct bad values. Repositories have to be in place before tabs and
 * appearances, because both are accepted only for listed paths. Several name tables are tied by
 * position to enum values or struct fields, and both reading and writing go through them, so table
 * and type must change together.
 */
#include "domain/workspace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "core/json.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

// Indexed by the numeric value of Theme, so the order must match the enum: Theme::Light is 1 and
// names "light". theme_name and parse_theme both rely on this.
constexpr std::array<std::string_view, 3> kThemeNames{"dark", "light", "system"};
// Tied by position to ChangesGrouping in the same way: "status" at index 2 is
// ChangesGrouping::Status.
constexpr std::array<std::string_view, 5> kGroupingNames{"list", "folder", "status", "module",
                                                         "nature"};

// Keys that may not be repeated at the top level. A field that parse_workspace_text reads but that
// is absent here would not be refused when repeated; its later value would win.
constexpr std::array<std::string_view, 9> kTopKeys{
    "version",          "repositories",  "openTabs",        "theme",      "panels",
    "automaticUpdates", "notifications", "changesGrouping", "appearances"};
constexpr std::array<std::string_view, 5> kPanelKeys{"right", "bottom", "rightWidth",
                                                     "bottomHeight", "leftWidth"};
// The order counts as well as the content: read_notifications and render_workspace pair entry i
// with element i of their own flag arrays, so a new switch goes into all three at the same
// position.
constexpr std::array<std::string_view, 10> kNotificationKeys{
    "enabled",   "myBranchPipelines", "allPipelines", "myPullRequests",  "reviewPullRequests",
    "onSuccess", "onFailure",         "onStop",       "allRepositories", "keepInTray"};
// The keys inside an icon object have no table, so a repeat there is tolerated.
constexpr std::array<std::string_view, 2> kAppearanceKeys{"displayName", "icon"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

// The file may repeat unknown keys and repository paths, but not a key it recognises. The
// general reader keeps the later of two equal keys, so this pass finds the refused repeats.
class RecognisedKeyProbe {
  public:
    // Values do not matter to this pass, so the scalar callbacks return true just to let the parse
    // go on.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    // Arrays need a frame too. In {"panels": [{"right": true}]} the inner object then sees Other
    // as its parent; without this frame it would see Top with "panels" pending and be taken for
    // the panels object itself.
    bool start_array(std::size_t) {
        frames_.push_back(Frame{Level::Other, {}});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    // Works out what the new object is from its parent's level and the key just read. For
    // {"appearances": {"/a": {"icon": {}}}} the levels are Top, Appearances, Appearance and Other.
    // A root object is Top because no frame is open yet.
    bool start_object(std::size_t) {
        Level level = Level::Other;
        if (frames_.empty()) {
            level = Level::Top;
        } else if (frames_.back().level == Level::Top) {
            // key() runs right before the callback of its value, so pending_ still names the
            // member whose object is opening.
            if (pending_ == "panels")
                level = Level::Panels;
            else if (pending_ == "notifications")
                level = Level::Notifications;
            else if (pending_ == "appearances")
                level = Level::Appearances;
        } else if (frames_.back().level == Level::Appearances) {
            // The keys at this level are repository paths, so each object here is a record
            // whatever its key says.
            level = Level::Appearance;
        }
        frames_.push_back(Frame{level, {}});
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    // Returning false stops the parse at the first refused repeat, with its name left in
    // `duplicate`. The short-circuit keeps unrecognised keys out of `seen`, so those may recur
    // freely.
    bool key(std::string& k) {
        auto& frame = frames_.back();
        if (recognised(frame.level, k) && !frame.seen.insert(k).second) {
            duplicate = k;
            return false;
        }
        pending_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    std::string duplicate;

  private:
    // Appearances is the map keyed by path and Appearance is one record in it. recognised() has no
    // table for Appearances, which is what lets a repository path occur twice.
    enum class Level { Other, Top, Panels, Notifications, Appearances, Appearance };
    struct Frame {
        Level level;
        // Kept per object, so two appearance records can each have an "icon" without counting as a
        // repeat.
        std::set<std::string, std::less<>> seen;
    };
    static bool recognised(Level level, std::string_view k) {
        switch (level) {
            case Level::Top:
                return is_one_of(kTopKeys, k);
            case Level::Panels:
                return is_one_of(kPanelKeys, k);
            case Level::Notifications:
                return is_one_of(kNotificationKeys, k);
            case Level::Appearance:
                return is_one_of(kAppearanceKeys, k);
            default:
                return false;
        }
    }
    // One frame for each object or array still open, innermost last. The start callbacks push and
    // the end callbacks pop, so back() in key() is the object that owns the key.
    std::vector<Frame> frames_;
    std::string pending_;
};

using Failure = std::unexpected<std::string>;

// Reads a required list: an absent key, a value that is not an array or a single element that is
// not a string fails the whole list. Blank and repeated strings pass, since parse_workspace_text
// sorts those out later.
std::expected<std::vector<std::string>, std::string> read_string_list(const Json& doc,
                                                                      const char* key) {
    const auto* m = json_member(doc, key);
    if (!m) return Failure(fmt::format("missing field `{}`", key));
    if (!m->is_array()) return Failure(json_type_mismatch(*m, "a sequence"));
    std::vector<std::string> out;
    for (const auto& e : *m) {
        if (!e.is_string()) return Failure(json_type_mismatch(e, "a string"));
        out.push_back(e.get<std::string>());
    }
    return out;
}

// An optional boolean: absent keeps `value`; present must be a boolean.
std::expected<void, std::string> read_flag(const Json& object, const char* key, bool& value) {
    const auto* m = json_member(object, key);
    if (!m) return {};
    if (!m->is_boolean()) return Failure(json_type_mismatch(*m, "a boolean"));
    value = m->get<bool>();
    return {};
}

// An optional size; absent keeps `value`. The panel bounds are not applied here but by
// clamp_panels, once the whole file has been checked.
std::expected<void, std::string> read_width(const Json& object, const char* key,
                                            std::uint32_t& value) {
    const auto* m = json_member(object, key);
    if (!m) return {};
    auto v = read_json_unsigned(*m, 32);
    if (!v) return Failure(v.error());
    value = static_cast<std::uint32_t>(*v);
    return {};
}

std::expected<StoredPanels, std::string> read_panels(const Json& object) {
    if (!object.is_object()) return Failure(json_type_mismatch(object, "struct StoredPanels"));
    StoredPanels p;
    // read_flag treats an absent key as success, so the two required flags are looked up first.
    // Without this loop a panels object lacking "right" would quietly keep the default true. The
    // three sizes stay optional and fall back to the defaults in StoredPanels.
    for (const char* key : {"right", "bottom"})
        if (!json_member(object, key)) return Failure(fmt::format("missing field `{}`", key));
    if (auto r = read_flag(object, "right", p.right); !r) return Failure(r.error());
    if (auto r = read_flag(object, "bottom", p.bottom); !r) return Failure(r.error());
    if (auto r = read_width(object, "rightWidth", p.rightWidth); !r) return Failure(r.error());
    if (auto r = read_width(object, "bottomHeight", p.bottomHeight); !r) return Failure(r.error());
    if (auto r = read_width(object, "leftWidth", p.leftWidth); !r) return Failure(r.error());
    return p;
}

// Each switch is optional and keeps its default from StoredNotifications when absent, so {} is a
// valid value. One that is present with a type other than boolean fails the read.
std::expected<StoredNotifications, std::string> read_notifications(const Json& object) {
    if (!object.is_object())
        return Failure(json_type_mismatch(object, "struct StoredNotifications"));
    StoredNotifications n;
    // Must follow the order of kNotificationKeys: flags[5] is onSuccess because key 5 is
    // "onSuccess". A swap would compile and store the switches under each other's names.
    bool* flags[] = {&n.enabled,
                     &n.myBranchPipelines,
                     &n.allPipelines,
                     &n.myPullRequests,
                     &n.reviewPullRequests,
                     &n.onSuccess,
                     &n.onFailure,
                     &n.onStop,
                     &n.allRepositories,
                     &n.keepInTray};
    for (std::size_t i = 0; i < kNotificationKeys.size(); ++i) {
        // read_flag takes a C string and a string_view does not promise a terminating zero, hence
        // the copy.
        const std::string key(kNotificationKeys[i]);
        if (auto r = read_flag(object, key.c_str(), *flags[i]); !r) return Failure(r.error());
    }
    return n;
}

// Never reports an error: an absent icon, an unknown kind, an unknown name or a malformed file
// name all give no icon, so one bad icon costs neither the display name beside it nor the file.
std::optional<StoredIcon> normalize_icon(const Json* icon) {
    if (!icon || !icon->is_object()) return std::nullopt;
    const auto kind = json_string_member(*icon, "kind");
    if (!kind) return std::nullopt;
    if (*kind == "builtin") {
        const auto name = json_string_member(*icon, "name");
        if (!name) return std::nullopt;
        if (auto index = builtin_icon_index(*name)) return BuiltinIcon{*index};
        return std::nullopt;
    }
    if (*kind == "image") {
        const auto file = json_string_member(*icon, "file");
        if (!file) return std::nullopt;
        if (auto parsed = parse_icon_file_name(*file)) return StoredIcon(std::move(*parsed));
    }
    return std::nullopt;
}

// Compares bytes exactly in a linear scan, so "/a" and "/a/" count as different paths.
bool listed(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Indexes the table directly without a range check, so `theme` must be one of the declared
// enumerators.
std::string_view theme_name(Theme theme) {
    return kThemeNames[static_cast<std::size_t>(theme)];
}

// The inverse of theme_name: the position found is cast back to the enum, so "system" at index 2
// gives Theme::System. parse_workspace_text turns an empty result into an error.
std::optional<Theme> parse_theme(std::string_view text) {
    for (std::size_t i = 0; i < kThemeNames.size(); ++i)
        if (kThemeNames[i] == text) return static_cast<Theme>(i);
    return std::nullopt;
}

std::string_view changes_grouping_name(ChangesGrouping grouping) {
    return kGroupingNames[static_cast<std::size_t>(grouping)];
}

// Works like parse_theme, but parse_workspace_text answers an empty result with
// ChangesGrouping::List instead of refusing the file.
std::optional<ChangesGrouping> parse_changes_grouping(std::string_view text) {
    for (std::size_t i = 0; i < kGroupingNames.size(); ++i)
        if (kGroupingNames[i] == text) return static_cast<ChangesGrouping>(i);
    return std::nullopt;
}

// Brings each size to the nearest bound: a rightWidth of 100 becomes 240 and a leftWidth of 1000
// becomes 480. The visibility flags pass through unchanged.
StoredPanels clamp_panels(StoredPanels p) {
    p.rightWidth = std::clamp(p.rightWidth, kRightWidthBounds.min, kRightWidthBounds.max);
    p.bottomHeight = std::clamp(p.bottomHeight, kBottomHeightBounds.min, kBottomHeightBounds.max);
    p.leftWidth = std::clamp(p.leftWidth, kLeftWidthBounds.min, kLeftWidthBounds.max);
    return p;
}

// The position in this list is BuiltinIcon::index, but the saved file carries the name. Renaming
// an entry therefore makes files with the old name read as having no icon, while reordering
// affects only indexes held in memory.
const std::vector<std::string_view>& builtin_icon_names() {
    static const std::vector<std::string_view> names{
        "code",   "terminal", "globe",   "server",   "database", "cloud",
        "mobile", "desktop",  "package", "document", "rocket",   "flask",
        "bolt",   "chart",    "leaf",    "heart",    "lock"};
    return names;
}

// The cast to eight bits loses nothing as long as the list has at most 256 names.
std::optional<std::uint8_t> builtin_icon_index(std::string_view name) {
    const auto& names = builtin_icon_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// at() throws std::out_of_range for an index beyond the list, which a hand-built BuiltinIcon could
// hold.
std::string_view builtin_icon_name(BuiltinIcon icon) {
    return builtin_icon_names().at(icon.index);
}

// 20 is 16 digits, the dot and a three-letter extension. The length is tested first, so text[16]
// and substr(17) stay in range. Upper-case digits are refused, which leaves each number one
// spelling, the one icon_file_name writes. A path separator cannot get through either.
std::optional<IconFileName> parse_icon_file_name(std::string_view text) {
    if (text.size() != 20 || text[16] != '.') return std::nullopt;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    const auto ext = text.substr(17);
    if (ext != "png" && ext != "svg") return std::nullopt;
    return IconFileName{std::string(text), ext == "svg"};
}

// Pads with zeros to the 16 digits that parse_icon_file_name demands: 255 with svg set gives
// "00000000000000ff.svg".
IconFileName icon_file_name(std::uint64_t number, bool svg) {
    return IconFileName{fmt::format("{:016x}.{}", number, svg ? "svg" : "png"), svg};
}

// Separates a blank text (None) from an unusable one (Rejected), so a caller can treat the first
// as clearing the name. A name that is too long is rejected, not shortened.
DisplayName normalize_display_name(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (trimmed.empty()) return {DisplayName::Kind::None, {}};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const char32_t cp = next_code_point(trimmed, pos);
        // Counts code points, not bytes: 80 times "é" is 160 bytes and still passes, while the
        // 81st code point rejects the name.
        if (++count > kDisplayNameMaxChars) return {DisplayName::Kind::Rejected, {}};
        // Covers the control characters below the space, DEL and the range 0x80 to 0x9F. Tabs and
        // line breaks inside the name fall under this too; those at the ends were trimmed before.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return {DisplayName::Kind::Rejected, {}};
    }
    return {DisplayName::Kind::Name, std::string(trimmed)};
}

// Accepts both separators on any platform: "/home/me/repo/" gives "repo" and "C:\work\app" gives
// "app".
std::string last_path_segment(std::string_view path) {
    auto rest = path;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    const auto cut = rest.find_last_of("/\\");
    const auto segment = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    // Only an empty path or one made of separators alone gets here, as `rest` no longer ends in a
    // separator. "/" is returned whole, so the result is empty only for an empty path.
    if (segment.empty()) return std::string(path);
    return std::string(segment);
}

// Adding a listed path again changes nothing, so the first occurrence sets its place in the order.
void add_repository_path(StoredWorkspace& workspace, std::string_view path) {
    if (!listed(workspace.repositories, path)) workspace.repositories.emplace_back(path);
}

// Replaces the open tabs with those of `tabs` that are listed repositories, each once and in order
// of first appearance. With repositories a and b, the tabs b, c, b become just b. The result is
// built aside, so `tabs` may be workspace.openTabs itself.
void retain_known_tabs(StoredWorkspace& workspace, const std::vector<std::string>& tabs) {
    std::vector<std::string> kept;
    for (const auto& tab : tabs)
        if (listed(workspace.repositories, tab) && !listed(kept, tab)) kept.push_back(tab);
    workspace.openTabs = std::move(kept);
}

// Returns false only when the path is not a listed repository. Clearing an appearance that was
// never set still returns true.
bool set_repository_appearance(StoredWorkspace& workspace, const std::string& path,
                               StoredAppearance appearance) {
    if (!listed(workspace.repositories, path)) return false;
    // An empty appearance means removal, so no record without content enters the map this way.
    if (appearance.empty()) {
        remove_repository_appearance(workspace, path);
        return true;
    }
    workspace.appearances.insert_or_assign(path, std::move(appearance));
    return true;
}

// Hands the removed record back, so the caller can still see which icon file it referred to; an
// empty result means there was none.
std::optional<StoredAppearance> remove_repository_appearance(StoredWorkspace& workspace,
                                                             const std::string& path) {
    auto it = workspace.appearances.find(path);
    if (it == workspace.appearances.end()) return std::nullopt;
    // Moved out before erase, which destroys the map node that `it` points to.
    auto removed = std::move(it->second);
    workspace.appearances.erase(it);
    return removed;
}

// Built-in icons have no file and are skipped. A file used by two repositories is returned twice,
// in path order.
std::vector<IconFileName> referenced_icon_files(const StoredWorkspace& workspace) {
    std::vector<IconFileName> out;
    for (const auto& [_, appearance] : workspace.appearances)
        if (appearance.icon)
            if (const auto* file = std::get_if<IconFileName>(&*appearance.icon))
                out.push_back(*file);
    return out;
}

// Checks the structure of the whole document before it builds anything, so an error never comes
// with a half-filled workspace.
std::expected<StoredWorkspace, std::string> parse_workspace_text(std::string_view text) {
    // Repeated keys are allowed at this stage because unknown keys and paths may recur; the probe
    // below picks out those that may not.
    auto parsed = parse_json_strict(text, JsonReadOptions{.refuse_duplicate_keys = false});
    if (!parsed) return Failure(parsed.error());
    {
        RecognisedKeyProbe probe;
        bool ok = false;
        try {
            ok = Json::sax_parse(text.begin(), text.end(), &probe);
        } catch (const std::exception& ex) {
            return Failure(std::string(ex.what()));
        }
        if (!ok) return Failure(fmt::format("duplicate field `{}`", probe.duplicate));
    }
    const Json& doc = *parsed;
    if (!doc.is_object()) return Failure(json_type_mismatch(doc, "struct StoredWorkspace"));

    const auto* version = json_member(doc, "version");
    if (!version) return Failure("missing field `version`");
    // The version has to be present and an unsigned number, but its value selects nothing: what
    // follows is the same for each accepted version.
    if (auto v = read_json_unsigned(*version, 32); !v) return Failure(v.error());
    auto repositories = read_string_list(doc, "repositories");
    if (!repositories) return Failure(repositories.error());
    auto tabs = read_string_list(doc, "openTabs");
    if (!tabs) return Failure(tabs.error());
    const auto* theme_value = json_member(doc, "theme");
    if (!theme_value) return Failure("missing field `theme`");
    if (!theme_value->is_string()) return Failure(json_type_mismatch(*theme_value, "a string"));
    const auto theme = parse_theme(theme_value->get_ref<const std::string&>());
    // An unknown theme refuses the file, unlike an unknown changesGrouping, which is replaced
    // below.
    if (!theme) return Failure("unknown variant of `theme`");

    StoredPanels panels;
    if (const auto* m = json_member(doc, "panels")) {
        auto p = read_panels(*m);
        if (!p) return Failure(p.error());
        panels = *p;
    }
    // A file without this key reads as having automatic updates on.
    bool automatic_updates = true;
    if (auto r = read_flag(doc, "automaticUpdates", automatic_updates); !r)
        return Failure(r.error());
    StoredNotifications notifications;
    if (const auto* m = json_member(doc, "notifications")) {
        auto n = read_notifications(*m);
        if (!n) return Failure(n.error());
        notifications = *n;
    }
    // Points into `parsed` and is used again further down. Only the shape is tested here, the map
    // and each record being objects; names and icons inside are left to the repair stage.
    const Json* appearances = json_member(doc, "appearances");
    if (appearances) {
        if (!appearances->is_object()) return Failure(json_type_mismatch(*appearances, "a map"));
        for (const auto& [_, record] : appearances->items())
            if (!record.is_object())
                return Failure(json_type_mismatch(record, "struct StoredAppearance"));
    }

    // Everything that parses is kept; unacceptable values are repaired, not refused.
    StoredWorkspace ws;
    std::erase_if(*repositories, [](const std::string& p) { return is_blank(p); });
    std::erase_if(*tabs, [](const std::string& p) { return is_blank(p); });
    // Has to come before the tabs and appearances: both are checked against ws.repositories, and
    // with that list still empty all of them would be dropped.
    for (const auto& path : *repositories) add_repository_path(ws, path);
    retain_known_tabs(ws, *tabs);
    ws.panels = clamp_panels(panels);
    ws.theme = *theme;
    ws.automaticUpdates = automatic_updates;
    ws.notifications = notifications;
    // An absent key or a value that is not a string leaves the default List in place; an unknown
    // string is turned into List.
    if (const auto* m = json_member(doc, "changesGrouping"); m && m->is_string())
        ws.changesGrouping = parse_changes_grouping(m->get_ref<const std::string&>())
                                 .value_or(ChangesGrouping::List);
    if (appearances) {
        // Takes the records in byte order of their paths. The pointers refer into `parsed`, which
        // lives until the function returns.
        std::map<std::string, const Json*> sorted;
        for (const auto& [path, record] : appearances->items()) sorted[path] = &record;
        for (const auto& [path, record] : sorted) {
            StoredAppearance appearance;
            if (const auto* name = json_member(*record, "displayName"); name && name->is_string()) {
                auto normalized = normalize_display_name(name->get_ref<const std::string&>());
                // A blank or rejected name is simply left out; the icon of the same record is
                // still read.
                if (normalized.kind == DisplayName::Kind::Name)
                    appearance.displayName = std::move(normalized.name);
            }
            appearance.icon = normalize_icon(json_member(*record, "icon"));
            // The result is ignored on purpose: false means the path is not a listed repository,
            // and its record is dropped. A record left with neither name nor icon is not stored
            // either.
            set_repository_appearance(ws, path, std::move(appearance));
        }
    }
    return ws;
}

// Writes each setting even when it equals its default, apart from "appearances", which appears
// only when there is something to store.
std::string render_workspace(const StoredWorkspace& ws) {
    Json doc = Json::object();
    doc["version"] = 1;
    doc["repositories"] = ws.repositories;
    doc["openTabs"] = ws.openTabs;
    doc["theme"] = theme_name(ws.theme);
    // Braced pairs that start with a string become a JSON object in this library, not an array of
    // arrays.
    doc["panels"] = Json{{"right", ws.panels.right},
                         {"bottom", ws.panels.bottom},
                         {"rightWidth", ws.panels.rightWidth},
                         {"bottomHeight", ws.panels.bottomHeight},
                         {"leftWidth", ws.panels.leftWidth}};
    doc["automaticUpdates"] = ws.automaticUpdates;
    const auto& n = ws.notifications;
    // Follows the order of kNotificationKeys, like the pointer array in read_notifications.
    const bool flags[] = {
        n.enabled,   n.myBranchPipelines, n.allPipelines, n.myPullRequests,  n.reviewPullRequests,
        n.onSuccess, n.onFailure,         n.onStop,       n.allRepositories, n.keepInTray};
    Json notifications = Json::object();
    for (std::size_t i = 0; i < kNotificationKeys.size(); ++i)
        notifications[std::string(kNotificationKeys[i])] = flags[i];
    doc["notifications"] = std::move(notifications);
    doc["changesGrouping"] = changes_grouping_name(ws.changesGrouping);

    // Holds views of the strings in ws.repositories, which stay valid because `ws` is not changed
    // here. It saves a scan of the list for each appearance.
    const std::unordered_set<std::string_view> known(ws.repositories.begin(),
                                                     ws.repositories.end());
    Json appearances = Json::object();
    for (const auto& [path, appearance] : ws.appearances) {
        // Leaves out records for repositories no longer listed; the reader would drop them anyway.
        if (!known.contains(path)) continue;
        Json record = Json::object();
        if (appearance.displayName) record["displayName"] = *appearance.displayName;
        if (appearance.icon) {
            // StoredIcon has just two alternatives, so when this is not a built-in icon the
            // std::get in the other branch cannot throw.
            if (const auto* builtin = std::get_if<BuiltinIcon>(&*appearance.icon))
                record["icon"] = Json{{"kind", "builtin"}, {"name", builtin_icon_name(*builtin)}};
            else
                record["icon"] = Json{{"file", std::get<IconFileName>(*appearance.icon).name},
                                      {"kind", "image"}};
        }
        appearances[path] = std::move(record);
    }
    // The reader takes an absent key as no appearances, so an empty map needs no entry.
    if (!appearances.empty()) doc["appearances"] = std::move(appearances);
    return dump_json(doc, 2);
}

}  // namespace wrenlock
