/*
 * Turns git's porcelain worktree listing into entries and vets a worktree folder typed by the
 * user. A "worktree " line opens an entry and the attribute lines after it fill the latest one, so
 * the order of lines carries the structure.
 */
#include "domain/worktree_list.hpp"

#include "core/text.hpp"
#include "domain/lfs_patterns.hpp"

namespace wrenlock {

std::vector<WorktreeEntry> parse_worktree_list(std::string_view text, std::string_view current) {
    std::vector<WorktreeEntry> entries;
    for (auto line : split_output_lines(text)) {
        if (line.starts_with("worktree ")) {
            WorktreeEntry entry;
            entry.path = std::string(line.substr(9));
            entry.is_current = entry.path == current;
            // Must be read before push_back, so that only the first entry finds the list empty.
            entry.is_main = entries.empty();
            entries.push_back(std::move(entry));
            continue;
        }
        // An attribute line ahead of any entry has nowhere to go, and back() needs an element.
        if (entries.empty()) continue;
        auto& entry = entries.back();
        if (line.starts_with("HEAD ")) {
            // 45 is the 5 characters of "HEAD " plus 40 digits.
            entry.head = line.size() == 45 ? parse_object_id(line.substr(5)) : std::nullopt;
        } else if (line.starts_with("branch ")) {
            auto branch = line.substr(7);
            while (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
            entry.branch = std::string(branch);
        } else if (line == "locked" || line.starts_with("locked ")) {
            entry.locked = true;
        } else if (line == "prunable" || line.starts_with("prunable ")) {
            entry.missing = true;
        }
    }
    return entries;
}

std::expected<void, AppError> check_worktree_target(std::string_view target) {
    const auto trimmed = trim_unicode(target);
    if (trimmed.empty() || trimmed.front() == '-' || has_control_character(trimmed))
        return std::unexpected(AppError(ErrorCode::InvalidPath));
    return {};
}

}  // namespace wrenlock
