/*
 * Gives the diff of one working file as text, and applies an action to chosen lines of such a
 * file. Both commands hand their arguments to the git layer and pass its errors on unchanged. The
 * fingerprint is not examined here; it goes to apply_line_selection together with the lines.
 */
#include <optional>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "infrastructure/git_diff.hpp"

namespace wrenlock {

CommandOutcome working_diff_command(const Call&, const std::string& path, const std::string& file,
                                    const std::optional<std::string>& old_file, DiffSide side,
                                    bool untracked, bool full) {
    const auto old_view = old_file ? std::optional<std::string_view>(*old_file) : std::nullopt;
    auto text = working_file_diff_text(path, file, old_view, side, untracked, full);
    if (!text) return std::unexpected(std::move(text.error()));
    return CommandValue::written(std::move(*text));
}

CommandOutcome apply_lines_command(const Call&, const std::string& path, const std::string& file,
                                   ApplyAction action, const std::vector<LineRef>& lines,
                                   const std::string& fingerprint) {
    // Built from the whole list as received. An empty list gives an empty selection and is not
    // refused at this point.
    const LineSelection selection(lines.begin(), lines.end());
    auto applied = apply_line_selection(path, file, action, selection, fingerprint);
    if (!applied) return std::unexpected(std::move(applied.error()));
    return Json(nullptr);
}

}  // namespace wrenlock
