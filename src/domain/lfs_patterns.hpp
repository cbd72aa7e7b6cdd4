#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace wrenlock {

// What the LFS panel shows: `installed` only when a pattern was found and git-lfs answered.
struct LfsStatus {
    bool installed = false;
    std::vector<std::string> patterns;  // file order, duplicates kept
};

// U+0000 to U+001F and U+007F to U+009F, which no pattern or worktree folder may hold.
bool has_control_character(std::string_view text);

// The pattern git-lfs receives: trimmed; refused (invalidPattern) when empty, starting with
// '#' or '-' (a comment or an option to git-lfs) or holding a control character.
std::expected<std::string, AppError> check_lfs_pattern(std::string_view pattern);

// The patterns of a .gitattributes text whose line carries the exact token "filter=lfs".
// No quoting is understood; "[[:space:]]" in a pattern stands for one space.
std::vector<std::string> read_lfs_patterns(std::string_view text);

}  // namespace wrenlock
