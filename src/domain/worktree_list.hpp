#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

struct WorktreeEntry {
    std::string path;                   // as git prints it
    std::optional<ObjectId> head;       // none unless git gave 40 hexadecimal digits
    std::optional<std::string> branch;  // none for a detached HEAD or a bare entry
    bool is_current = false;            // `path` is the caller's path, byte for byte
    bool is_main = false;               // git lists the main working tree first
    bool locked = false;
    bool missing = false;  // git calls it prunable: its folder is gone
};

// The output of "worktree list --porcelain"; `current` is the repository path the caller was
// given, compared as it was written.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view text, std::string_view current);

// A worktree folder the user typed: refused (invalidPath) when it is blank after trimming,
// begins with '-' or holds a control character. Trimming is the caller's choice.
std::expected<void, AppError> check_worktree_target(std::string_view target);

}  // namespace wrenlock
