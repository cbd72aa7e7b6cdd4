#include <string>

#include "application/icon_import.hpp"
#include "application/icon_store.hpp"
#include "application/repository_summary.hpp"
#include "application/workspace_service.hpp"
#include "commands/bindings.hpp"
#include "domain/arguments.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

namespace {

struct IconChoiceDto {
    enum class Kind { Default, Builtin, Image } kind = Kind::Default;
    std::string value;  // the built-in name or the file name
};

}  // namespace

template <>
struct ArgDecoder<IconChoiceDto> {
    static std::expected<IconChoiceDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "internally tagged enum IconChoiceDto"); !ok)
            return std::unexpected(ok.error());
        auto kind = decode_field<Json>(j, "kind");
        if (!kind) return std::unexpected(kind.error());
        auto tag =
            decode_enum<IconChoiceDto::Kind>(*kind, {{"default", IconChoiceDto::Kind::Default},
                                                     {"builtin", IconChoiceDto::Kind::Builtin},
                                                     {"image", IconChoiceDto::Kind::Image}});
        if (!tag) return std::unexpected(tag.error());
        IconChoiceDto dto{*tag, {}};
        if (*tag == IconChoiceDto::Kind::Default) return dto;
        auto value =
            decode_field<std::string>(j, *tag == IconChoiceDto::Kind::Builtin ? "name" : "file");
        if (!value) return std::unexpected(value.error());
        dto.value = std::move(*value);
        return dto;
    }
};

namespace {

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

CommandOutcome customize_repository(const WorkspaceService& service, const std::string& path,
                                    const std::string& display_name, const IconChoiceDto& choice) {
    if (auto checked = check_repository_path(path); !checked)
        return std::unexpected(checked.error());
    StoredAppearance appearance;
    auto name = normalize_display_name(display_name);
    if (name.kind == DisplayName::Kind::Rejected)
        return std::unexpected(ErrorCode::InvalidDisplayName);
    if (name.kind == DisplayName::Kind::Name) appearance.displayName = std::move(name.name);
    auto icon = chosen_icon(service, choice);
    if (!icon) return std::unexpected(std::move(icon.error()));
    appearance.icon = std::move(*icon);

    auto listed = store_repository_appearance(service, path, appearance);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (!*listed) return std::unexpected(ErrorCode::NotFound);

    std::optional<std::string> bytes;
    bool svg = false;
    if (appearance.icon)
        if (const auto* file = std::get_if<IconFileName>(&*appearance.icon)) {
            auto read = read_icon_file(service.icons_dir(), *file);
            if (!read) return std::unexpected(icon_store_app_error(std::move(read.error())));
            bytes = std::move(read->bytes);
            svg = read->svg;
        }
    std::optional<StoredAppearance> stored;
    if (!appearance.empty()) stored = std::move(appearance);
    const auto part = repository_icon_dto(stored, bytes, svg);
    Json result = Json::object();
    result["displayName"] = part.displayName ? Json(*part.displayName) : Json(nullptr);
    result["icon"] = write_icon_dto(part.icon);
    return result;
}

}  // namespace

void install_appearance_commands(CommandTable& table, const Environment& env) {
    (void)env;
    const auto service = role<WorkspaceService>("service");
    table.bind(CommandDef{
        "customize_repository",
        {service},
        {arg<std::string>("path"), arg<std::string>("displayName"), arg<IconChoiceDto>("icon")},
        [](const Call& call) {
            return customize_repository(
                call.service<WorkspaceService>(), call.arg<std::string>("path"),
                call.arg<std::string>("displayName"), call.arg<IconChoiceDto>("icon"));
        }});
    table.bind(CommandDef{"import_repository_icon",
                          {service},
                          {arg<std::string>("source")},
                          [](const Call& call) -> CommandOutcome {
                              const auto& ws = call.service<WorkspaceService>();
                              auto icon =
                                  import_icon_file(ws.icons_dir(), call.arg<std::string>("source"));
                              if (!icon) return std::unexpected(std::move(icon.error()));
                              Json result = Json::object();
                              result["file"] = icon->name.name;
                              result["src"] = icon_data_url(icon->bytes, icon->name.svg);
                              return result;
                          }});
}

}  // namespace wrenlock
