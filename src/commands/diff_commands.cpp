#include <string>
#include <vector>

#include "commands/bindings.hpp"
#include "commands/services.hpp"
#include "infrastructure/git_diff.hpp"

namespace wrenlock {

template <>
struct ArgDecoder<DiffSide> {
    static std::expected<DiffSide, std::string> decode(const Json& j) {
        return decode_enum<DiffSide>(
            j, {{"staged", DiffSide::Staged}, {"unstaged", DiffSide::Unstaged}});
    }
};

template <>
struct ArgDecoder<ApplyAction> {
    static std::expected<ApplyAction, std::string> decode(const Json& j) {
        return decode_enum<ApplyAction>(j, {{"stage", ApplyAction::Stage},
                                            {"unstage", ApplyAction::Unstage},
                                            {"discard", ApplyAction::Discard}});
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
};

void install_diff_commands(CommandTable& table, const Environment& env) {
    (void)env;
    const auto tree = [] { return role<WorkingTreeService>("workingTree"); };

    table.bind(CommandDef{
        "working_diff",
        {tree()},
        {arg<std::string>("path"), arg<std::string>("file"), optional_arg<std::string>("oldFile"),
         arg<DiffSide>("side"), arg<bool>("untracked"), arg<bool>("full")},
        [](const Call& call) -> CommandOutcome {
            const auto old_file = call.opt<std::string>("oldFile");
            auto diff = working_file_diff(
                call.arg<std::string>("path"), call.arg<std::string>("file"),
                old_file ? std::optional<std::string_view>(*old_file) : std::nullopt,
                call.arg<DiffSide>("side"), call.arg<bool>("untracked"), call.arg<bool>("full"));
            if (!diff) return std::unexpected(std::move(diff.error()));
            return working_diff_json(*diff);
        },
    });

    table.bind(CommandDef{
        "apply_lines",
        {tree()},
        {arg<std::string>("path"), arg<std::string>("file"), arg<ApplyAction>("action"),
         arg<std::vector<LineRef>>("lines"), arg<std::string>("fingerprint")},
        [](const Call& call) -> CommandOutcome {
            const auto& lines = call.arg<std::vector<LineRef>>("lines");
            const LineSelection selection(lines.begin(), lines.end());
            auto applied = apply_line_selection(
                call.arg<std::string>("path"), call.arg<std::string>("file"),
                call.arg<ApplyAction>("action"), selection, call.arg<std::string>("fingerprint"));
            if (!applied) return std::unexpected(std::move(applied.error()));
            return Json(nullptr);
        },
    });
}

}  // namespace wrenlock
