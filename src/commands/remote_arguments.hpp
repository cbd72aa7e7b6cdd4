/*
 * Decodes the Json arguments of the network commands into typed records and describes the same
 * shapes to the script side. Each decoder checks the outer form first, then the fields one by one,
 * and returns the text of the first error it meets. Since decode and script_type are written
 * separately for the records, a changed field has to be changed in both.
 */
#pragma once

// The records of the network commands as the front end sends them. Keys a record does not use
// are ignored; a key given twice never gets here (the strict JSON reader refuses it).

#include "commands/arguments.hpp"
#include "domain/remote.hpp"

namespace wrenlock {

// All three fields are decoded before a record is built, so a failure never leaves a half-filled
// one. With both username and save wrong, only the username is reported, as it is read first.
template <>
struct ArgDecoder<CredentialsDto> {
    static std::expected<CredentialsDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct CredentialsDto"); !ok)
            return std::unexpected(ok.error());
        auto username = decode_field<std::string>(j, "username");
        if (!username) return std::unexpected(username.error());
        auto password = decode_field<std::string>(j, "password");
        if (!password) return std::unexpected(password.error());
        auto save = decode_field<bool>(j, "save");
        if (!save) return std::unexpected(save.error());
        // The values are matched to the members by position. Swapping the two strings would still
        // compile.
        return CredentialsDto{std::move(*username), std::move(*password), *save};
    }
    static ScriptType script_type() {
        return named_script_type("Credentials",
                                 "{ username: string; password: string; save: boolean }");
    }
};

template <>
struct ArgDecoder<PullMode> {
    static std::expected<PullMode, std::string> decode(const Json& j) {
        // Also {"merge": null}: the externally tagged form of a unit variant.
        if (j.is_object()) {
            // The size is tested first because an empty object has no first entry to look at. {}
            // and an object with two keys are both refused here.
            if (j.size() != 1 || !j.begin().value().is_null())
                return std::unexpected(json_type_mismatch(j, "enum PullMode"));
            // The key is wrapped as a Json string so that both forms go through the same table:
            // {"merge": null} is decoded exactly like "merge".
            return decode_enum<PullMode>(Json(j.begin().key()), kModes);
        }
        if (!j.is_string()) return std::unexpected(json_type_mismatch(j, "enum PullMode"));
        return decode_enum<PullMode>(j, kModes);
    }
    static ScriptType script_type() { return enum_script_type<PullMode>(kModes); }

  private:
    // One table serves both decoding and the script type, so a mode added here appears in both.
    static constexpr std::pair<const char*, PullMode> kModes[] = {{"default", PullMode::Default},
                                                                  {"merge", PullMode::Merge}};
};

// The kind decides which other fields are read, so it has to be decoded before them.
template <>
struct ArgDecoder<PushRequestDto> {
    static std::expected<PushRequestDto, std::string> decode(const Json& j) {
        using Kind = PushRequestDto::Kind;
        if (auto ok = expect_object(j, "internally tagged enum PushRequestDto"); !ok)
            return std::unexpected(ok.error());
        const auto* tag = json_member(j, "kind");
        if (!tag) return std::unexpected(std::string("missing field `kind`"));
        static constexpr std::pair<const char*, Kind> kinds[] = {
            {"current", Kind::Current},
            {"forceWithLease", Kind::ForceWithLease},
            {"publish", Kind::Publish},
            {"tag", Kind::Tag},
            {"deleteBranch", Kind::DeleteBranch}};
        auto kind = decode_enum<Kind>(*tag, kinds);
        if (!kind) return std::unexpected(kind.error());
        PushRequestDto dto;
        dto.kind = *kind;
        // These two kinds need no target: remote and name keep their initial values, even if the
        // object carries such keys.
        if (*kind == Kind::Current || *kind == Kind::ForceWithLease) return dto;
        auto remote = decode_field<std::string>(j, "remote");
        if (!remote) return std::unexpected(remote.error());
        // Tags send their name under "name", the other kinds under "branch", and both end up in
        // dto.name. For example, kind "publish" with remote "origin" and branch "main" gives
        // remote "origin" and name "main".
        auto name = decode_field<std::string>(j, *kind == Kind::Tag ? "name" : "branch");
        if (!name) return std::unexpected(name.error());
        dto.remote = std::move(*remote);
        dto.name = std::move(*name);
        return dto;
    }
    static ScriptType script_type() {
        // Written by hand, unlike the table of kinds above: a new kind has to be added in both
        // places, with its fields.
        return named_script_type("PushRequest",
                                 R"({ kind: "current" } | { kind: "forceWithLease" } | )"
                                 R"({ kind: "publish"; remote: string; branch: string } | )"
                                 R"({ kind: "tag"; remote: string; name: string } | )"
                                 R"({ kind: "deleteBranch"; remote: string; branch: string })");
    }
};

template <>
struct ArgDecoder<CloneRequestDto> {
    static std::expected<CloneRequestDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct CloneRequestDto"); !ok)
            return std::unexpected(ok.error());
        auto url = decode_field<std::string>(j, "url");
        if (!url) return std::unexpected(url.error());
        auto parent = decode_field<std::string>(j, "parent");
        if (!parent) return std::unexpected(parent.error());
        auto name = decode_field<std::string>(j, "name");
        if (!name) return std::unexpected(name.error());
        // Three strings matched by position, so their order must follow the members of
        // CloneRequestDto.
        return CloneRequestDto{std::move(*url), std::move(*parent), std::move(*name)};
    }
    static ScriptType script_type() {
        return named_script_type("CloneRequest", "{ url: string; parent: string; name: string }");
    }
};

}  // namespace wrenlock
