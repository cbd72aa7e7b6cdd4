/*
 * Handles two commands on a repository's appearance: one stores a display name and an icon for a
 * listed path, the other imports an image into the icon store. The file name the import answers is
 * the kind of value an image choice carries, so an import normally comes before the customize call
 * that uses it. Both reach the icon folder through the shared WorkspaceService.
 */
#include <string>

#include "application/icon_import.hpp"
#include "application/icon_store.hpp"
#include "application/repository_summary.hpp"
#include "application/workspace_service.hpp"
#include "commands/command_bodies.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

namespace {

// The outer expected reports a choice that cannot be used, while an empty inner optional is a
// success that means no custom icon.
std::expected<std::optional<StoredIcon>, AppError> chosen_icon(const WorkspaceService& service,
                                                               const IconChoiceDto& choice) {
    switch (choice.kind) {
        case IconChoiceDto::Kind::Default:
            return std::optional<StoredIcon>{};
        case IconChoiceDto::Kind::Builtin: {
            const auto index = builtin_icon_index(choice.value);
            if (!index) return std::unexpected(ErrorCode::InvalidReference);
            return std::optional<StoredIcon>(BuiltinIcon{*index});
        }
        case IconChoiceDto::Kind::Image:
            break;
    }
    auto name = parse_icon_file_name(choice.value);
    if (!name) return std::unexpected(ErrorCode::InvalidReference);
    // Read only to prove the file is there.
    if (auto bytes = read_icon_file(service.icons_dir(), *name); !bytes)
        return std::unexpected(icon_store_app_error(std::move(bytes.error())));
    return std::optional<StoredIcon>(std::move(*name));
}

}  // namespace

CommandOutcome customize_repository_command(const Call& call, const std::string& path,
                                            const std::string& display_name,
                                            const IconChoiceDto& choice) {
    const auto& service = call.service<WorkspaceService>();
    StoredAppearance appearance;
    auto name = normalize_display_name(display_name);
    if (name.kind == DisplayName::Kind::Rejected)
        return std::unexpected(ErrorCode::InvalidDisplayName);
    // A name that is neither rejected nor usable leaves displayName unset, which drops any earlier
    // one.
    if (name.kind == DisplayName::Kind::Name) appearance.displayName = std::move(name.name);
    auto icon = chosen_icon(service, choice);
    if (!icon) return std::unexpected(std::move(icon.error()));
    appearance.icon = std::move(*icon);

    // Passed as a copy, because the answer below is built from the same appearance.
    auto listed = service.store_repository_appearance(path, appearance);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (!*listed) return std::unexpected(ErrorCode::NotFound);

    std::optional<std::string> bytes;
    bool svg = false;
    // Only an image file has bytes to send; a built-in icon or none leaves `bytes` empty. This
    // read follows the save, so its error does not mean that the appearance was not stored.
    if (appearance.icon)
        if (const auto* file = std::get_if<IconFileName>(&*appearance.icon)) {
            auto read = read_icon_file(service.icons_dir(), *file);
            if (!read) return std::unexpected(icon_store_app_error(std::move(read.error())));
            bytes = std::move(read->bytes);
            svg = read->svg;
        }
    std::optional<StoredAppearance> stored;
    // With neither a name nor an icon, the answer is built as for a repository without an
    // appearance.
    if (!appearance.empty()) stored = std::move(appearance);
    const auto part = repository_icon_dto(stored, bytes, svg);
    Json result = Json::object();
    result["displayName"] = part.displayName ? Json(*part.displayName) : Json(nullptr);
    result["icon"] = write_icon_dto(part.icon);
    return result;
}

CommandOutcome import_repository_icon_command(const Call& call, const std::string& source) {
    auto icon = import_icon_file(call.service<WorkspaceService>().icons_dir(), source);
    if (!icon) return std::unexpected(std::move(icon.error()));
    Json result = Json::object();
    result["file"] = icon->name.name;
    result["src"] = icon_data_url(icon->bytes, icon->name.svg);
    return result;
}

}  // namespace wrenlock
