/*
 * Specialises ArgDecoder for each enumeration and record, so that a JSON argument becomes one
 * typed value or one error text. An enumeration pairs a name table with EnumDecoder, which takes
 * the parsing, the error text and the contract type from that single list. Record decoders check
 * the outer shape, then read field by field and return at the first error, so no half-filled
 * record gets out. Where a record's contract shape is literal text, nothing ties it to the
 * decoding code, so a changed field must be changed in both places.
 */
#pragma once

// The records and enumerations the commands read, with their JSON forms and their types in the
// UI's contract. Keys a record does not use are ignored; a key given twice never gets here (the
// strict JSON reader refuses it).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/arguments.hpp"
#include "commands/remote_arguments.hpp"
#include "domain/conflict.hpp"
#include "domain/forge_kind.hpp"
#include "domain/graph_snapshot.hpp"
#include "domain/history_ops.hpp"
#include "domain/partial_patch.hpp"
#include "domain/repository_refs.hpp"
#include "domain/workspace.hpp"
#include "infrastructure/git_diff.hpp"
#include "infrastructure/git_operation.hpp"

namespace wrenlock {

// An enumeration's decoder from its JSON names, listed once.
template <class E, const auto& Names>
struct EnumDecoder {
    // Names are compared exactly and with case: for Theme, "dark" gives Theme::Dark, while "Dark"
    // fails with: unknown variant `Dark`, expected one of `dark`, `light`, `system`.
    static std::expected<E, std::string> decode(const Json& j) {
        return decode_enum<E>(j, EnumNames<E>(Names));
    }
    // Joins the quoted names with bars, so DiffSide gives "staged" | "unstaged". The vector
    // decoder looks for the bar and puts such a union in parentheses before adding [].
    static ScriptType script_type() { return enum_script_type<E>(EnumNames<E>(Names)); }
};

// The table is a template argument by reference, so it needs static storage. `inline` also makes
// it one object across all files including this header; without it each of them would derive the
// decoder from a different EnumDecoder type.
inline constexpr std::pair<const char*, Theme> kThemeNames[] = {
    {"dark", Theme::Dark}, {"light", Theme::Light}, {"system", Theme::System}};
template <>
struct ArgDecoder<Theme> : EnumDecoder<Theme, kThemeNames> {};

// The order of entries shows in the error text and in the contract type; it does not change which
// value a name gives.
inline constexpr std::pair<const char*, ChangesGrouping> kGroupingNames[] = {
    {"list", ChangesGrouping::List},
    {"folder", ChangesGrouping::Folder},
    {"status", ChangesGrouping::Status},
    {"module", ChangesGrouping::Module},
    {"nature", ChangesGrouping::Nature}};
template <>
struct ArgDecoder<ChangesGrouping> : EnumDecoder<ChangesGrouping, kGroupingNames> {};

inline constexpr std::pair<const char*, StashAction> kStashActionNames[] = {
    {"apply", StashAction::Apply}, {"pop", StashAction::Pop}, {"drop", StashAction::Drop}};
template <>
struct ArgDecoder<StashAction> : EnumDecoder<StashAction, kStashActionNames> {};

inline constexpr std::pair<const char*, DiffSide> kDiffSideNames[] = {
    {"staged", DiffSide::Staged}, {"unstaged", DiffSide::Unstaged}};
template <>
struct ArgDecoder<DiffSide> : EnumDecoder<DiffSide, kDiffSideNames> {};

inline constexpr std::pair<const char*, ApplyAction> kApplyActionNames[] = {
    {"stage", ApplyAction::Stage},
    {"unstage", ApplyAction::Unstage},
    {"discard", ApplyAction::Discard}};
template <>
struct ArgDecoder<ApplyAction> : EnumDecoder<ApplyAction, kApplyActionNames> {};

inline constexpr std::pair<const char*, RebaseAction> kRebaseActionNames[] = {
    {"pick", RebaseAction::Pick},
    {"reword", RebaseAction::Reword},
    {"squash", RebaseAction::Squash},
    {"fixup", RebaseAction::Fixup},
    {"drop", RebaseAction::Drop}};
template <>
struct ArgDecoder<RebaseAction> : EnumDecoder<RebaseAction, kRebaseActionNames> {};

inline constexpr std::pair<const char*, ConflictSide> kConflictSideNames[] = {
    {"ours", ConflictSide::Ours}, {"theirs", ConflictSide::Theirs}};
template <>
struct ArgDecoder<ConflictSide> : EnumDecoder<ConflictSide, kConflictSideNames> {};

// Kept apart from ConflictSide because "both" is valid here, while an argument typed as a side
// refuses it.
inline constexpr std::pair<const char*, ConflictChoice> kConflictChoiceNames[] = {
    {"ours", ConflictChoice::Ours},
    {"theirs", ConflictChoice::Theirs},
    {"both", ConflictChoice::Both}};
template <>
struct ArgDecoder<ConflictChoice> : EnumDecoder<ConflictChoice, kConflictChoiceNames> {};

inline constexpr std::pair<const char*, ForgeKind> kForgeKindNames[] = {
    {"bitbucket", ForgeKind::Bitbucket},
    {"gitlab", ForgeKind::Gitlab},
    {"github", ForgeKind::Github},
    {"azure", ForgeKind::Azure}};
// Named in the contract, as every command about a hosted repository takes one.
template <>
struct ArgDecoder<ForgeKind> : EnumDecoder<ForgeKind, kForgeKindNames> {
    // Hides the inherited script_type and leaves decode as it is. The argument's text becomes
    // ForgeKind and the union moves into the named shape, so a list of them reads ForgeKind[]
    // without parentheses.
    static ScriptType script_type() {
        return named_script_type("ForgeKind", EnumDecoder::script_type().text);
    }
};

// "none" decodes successfully, so a command taking an OperationKind must be ready for
// OperationKind::None.
inline constexpr std::pair<const char*, OperationKind> kOperationNames[] = {
    {"none", OperationKind::None},
    {"merge", OperationKind::Merge},
    {"rebase", OperationKind::Rebase},
    {"cherryPick", OperationKind::CherryPick},
    {"revert", OperationKind::Revert}};
template <>
struct ArgDecoder<OperationKind> : EnumDecoder<OperationKind, kOperationNames> {};

// Which files a stage or unstage acts on: {"kind": "all"} or {"kind": "paths", "paths": [...]}.
struct FileSelectionDto {
    // Test this before `paths`: an empty list can come from "all" and also from "paths" with an
    // empty array, and only this flag tells them apart.
    bool all = false;
    std::vector<std::string> paths;
};

template <>
struct ArgDecoder<FileSelectionDto> {
    static std::expected<FileSelectionDto, std::string> decode(const Json& j) {
        if (auto object = expect_object(j, "internally tagged enum FileSelectionDto"); !object) {
            return std::unexpected(object.error());
        }
        const Json* tag = json_member(j, "kind");
        if (!tag) return std::unexpected(std::string("missing field `kind`"));
        // The tag maps straight to the value of `all`, so "all" gives true and "paths" gives
        // false.
        static constexpr std::pair<const char*, bool> kinds[] = {{"all", true}, {"paths", false}};
        auto kind = decode_enum<bool>(*tag, kinds);
        if (!kind) return std::unexpected(kind.error());
        FileSelectionDto selection;
        selection.all = *kind;
        // `paths` is required only for the "paths" kind. With "all" the key is not looked at, even
        // when it holds something malformed.
        if (!selection.all) {
            auto paths = decode_field<std::vector<std::string>>(j, "paths");
            if (!paths) return std::unexpected(paths.error());
            selection.paths = std::move(*paths);
        }
        return selection;
    }
    static ScriptType script_type() {
        return named_script_type("FileSelection",
                                 R"({ kind: "all" } | { kind: "paths"; paths: string[] })");
    }
};

// {"hunk": H, "line": L} (other keys ignored) or [H, L].
template <>
struct ArgDecoder<LineRef> {
    static std::expected<LineRef, std::string> decode(const Json& j) {
        if (j.is_array()) {
            if (j.size() != 2)
                return std::unexpected(fmt::format(
                    "invalid length {}, expected struct LineRefDto with 2 elements", j.size()));
            auto hunk = ArgDecoder<std::uint32_t>::decode(j[0]);
            if (!hunk) return std::unexpected(hunk.error());
            auto line = ArgDecoder<std::uint32_t>::decode(j[1]);
            if (!line) return std::unexpected(line.error());
            return LineRef{*hunk, *line};
        }
        if (auto object = expect_object(j, "struct LineRefDto"); !object)
            return std::unexpected(object.error());
        auto hunk = decode_field<std::uint32_t>(j, "hunk");
        if (!hunk) return std::unexpected(hunk.error());
        auto line = decode_field<std::uint32_t>(j, "line");
        if (!line) return std::unexpected(line.error());
        return LineRef{*hunk, *line};
    }
    static ScriptType script_type() {
        return named_script_type("LineRef", "{ hunk: number; line: number } | [number, number]");
    }
};

template <>
struct ArgDecoder<RebaseStepDto> {
    static std::expected<RebaseStepDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct RebaseStepDto"); !ok)
            return std::unexpected(ok.error());
        // Read as a plain string, not as a CommitId, so the check that parses commit ids does not
        // apply to this field. The fields are read in the order commit, message, action, which
        // decides the error given when several are wrong.
        auto commit = decode_field<std::string>(j, "commit");
        if (!commit) return std::unexpected(commit.error());
        // A missing message and a null one both give an empty optional; a message of another type
        // is still an error.
        auto message = decode_optional_field<std::string>(j, "message");
        if (!message) return std::unexpected(message.error());
        auto action = decode_field<RebaseAction>(j, "action");
        if (!action) return std::unexpected(action.error());
        return RebaseStepDto{std::move(*commit), std::move(*message), *action};
    }
    static ScriptType script_type() {
        // Only the text of the action's type is used. Should RebaseAction become a named type as
        // ForgeKind is, its records would have to be passed on as parts, or the contract would
        // refer to a name it does not define.
        const auto action = ArgDecoder<RebaseAction>::script_type();
        return named_script_type(
            "RebaseStep",
            "{ commit: string; message?: string | null; action: " + action.text + " }");
    }
};

// The display mode: {"kind": "all"} or {"kind": "branch", "branch": name}.
struct GraphModeDto {
    // Holds no value for the "all" mode and the branch name for "branch".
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
        static constexpr std::pair<const char*, Kind> kinds[] = {{"all", Kind::All},
                                                                 {"branch", Kind::Branch}};
        auto kind = decode_enum<Kind>(*kind_member, kinds);
        if (!kind) return std::unexpected(kind.error());
        // Returns before `branch` is looked up, so that key is ignored in "all" mode.
        if (*kind == Kind::All) return GraphModeDto{std::nullopt};
        auto branch = decode_field<std::string>(j, "branch");
        if (!branch) return std::unexpected(branch.error());
        return GraphModeDto{std::move(*branch)};
    }
    static ScriptType script_type() {
        return named_script_type("GraphMode",
                                 R"({ kind: "all" } | { kind: "branch"; branch: string })");
    }
};

struct IconChoiceDto {
    enum class Kind { Default, Builtin, Image } kind = Kind::Default;
    // Stays empty for Default. The decoder only reads the text; whether it names a real icon is
    // settled by the command that uses it.
    std::string value;  // the built-in name or the file name
};

template <>
struct ArgDecoder<IconChoiceDto> {
    static std::expected<IconChoiceDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "internally tagged enum IconChoiceDto"); !ok)
            return std::unexpected(ok.error());
        // Fetched as raw JSON, so a missing key gives the usual missing-field text, and the value
        // is then matched against the local table.
        auto kind = decode_field<Json>(j, "kind");
        if (!kind) return std::unexpected(kind.error());
        static constexpr std::pair<const char*, IconChoiceDto::Kind> kinds[] = {
            {"default", IconChoiceDto::Kind::Default},
            {"builtin", IconChoiceDto::Kind::Builtin},
            {"image", IconChoiceDto::Kind::Image}};
        auto tag = decode_enum<IconChoiceDto::Kind>(*kind, kinds);
        if (!tag) return std::unexpected(tag.error());
        IconChoiceDto dto{*tag, {}};
        if (*tag == IconChoiceDto::Kind::Default) return dto;
        // The key depends on the kind: {"kind": "builtin", "name": "x"} and {"kind": "image",
        // "file": "x"} both put x into `value`, so the kind must be kept to know what it means.
        auto value =
            decode_field<std::string>(j, *tag == IconChoiceDto::Kind::Builtin ? "name" : "file");
        if (!value) return std::unexpected(value.error());
        dto.value = std::move(*value);
        return dto;
    }
    static ScriptType script_type() {
        return named_script_type("IconChoice",
                                 R"({ kind: "default" } | { kind: "builtin"; name: string } | )"
                                 R"({ kind: "image"; file: string })");
    }
};

// The decoder fills this by position, so the order of members matters: swapping two of the same
// type would compile and exchange their values.
struct PanelsDto {
    bool right;
    bool bottom;
    std::uint32_t rightWidth;
    std::uint32_t bottomHeight;
    std::uint32_t leftWidth;
};

template <>
struct ArgDecoder<PanelsDto> {
    static std::expected<PanelsDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct PanelsDto"); !ok) return std::unexpected(ok.error());
        auto right = decode_field<bool>(j, "right");
        if (!right) return std::unexpected(right.error());
        auto bottom = decode_field<bool>(j, "bottom");
        if (!bottom) return std::unexpected(bottom.error());
        // Sizes are limited only by the range of an unsigned 32-bit number; zero is accepted.
        auto right_width = decode_field<std::uint32_t>(j, "rightWidth");
        if (!right_width) return std::unexpected(right_width.error());
        auto bottom_height = decode_field<std::uint32_t>(j, "bottomHeight");
        if (!bottom_height) return std::unexpected(bottom_height.error());
        auto left_width = decode_field<std::uint32_t>(j, "leftWidth");
        if (!left_width) return std::unexpected(left_width.error());
        return PanelsDto{*right, *bottom, *right_width, *bottom_height, *left_width};
    }
    static ScriptType script_type() {
        return named_script_type("Panels",
                                 "{ right: boolean; bottom: boolean; rightWidth: number; "
                                 "bottomHeight: number; leftWidth: number }");
    }
};

struct NotificationSettingsDto {
    StoredNotifications values;
};

template <>
struct ArgDecoder<NotificationSettingsDto> {
    // Matched by index with `slots` in decode, so both lists need the same length and order. A key
    // added here also appears in the contract type.
    static constexpr const char* kKeys[] = {
        "enabled",   "myBranchPipelines", "allPipelines", "myPullRequests",  "reviewPullRequests",
        "onSuccess", "onFailure",         "onStop",       "allRepositories", "keepInTray"};

    static std::expected<NotificationSettingsDto, std::string> decode(const Json& j) {
        if (auto ok = expect_object(j, "struct NotificationSettingsDto"); !ok)
            return std::unexpected(ok.error());
        NotificationSettingsDto dto;
        auto& n = dto.values;
        bool* const slots[] = {&n.enabled,
                               &n.myBranchPipelines,
                               &n.allPipelines,
                               &n.myPullRequests,
                               &n.reviewPullRequests,
                               &n.onSuccess,
                               &n.onFailure,
                               &n.onStop,
                               &n.allRepositories,
                               &n.keepInTray};
        for (std::size_t i = 0; i < std::size(kKeys); ++i) {
            // Each key is required. A missing "onStop" fails the whole argument with "missing
            // field `onStop`" and does not fall back to the default in StoredNotifications.
            auto v = decode_field<bool>(j, kKeys[i]);
            if (!v) return std::unexpected(v.error());
            *slots[i] = *v;
        }
        return dto;
    }
    static ScriptType script_type() {
        std::string shape = "{ ";
        for (const char* k : kKeys) shape += std::string(k) + ": boolean; ";
        // Each field ends in a semicolon and a space; replacing the last two characters closes the
        // shape, so "keepInTray: boolean; " becomes "keepInTray: boolean }".
        shape.replace(shape.size() - 2, 2, " }");
        return named_script_type("NotificationSettings", std::move(shape));
    }
};

}  // namespace wrenlock
