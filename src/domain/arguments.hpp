#pragma once

#include <expected>
#include <string_view>

#include "core/app_error.hpp"
#include "core/object_id.hpp"

namespace wrenlock {

// A repository-relative path as the front end sends it: not empty, not absolute, no drive
// prefix, no NUL, no ".." component, no ".git" component in any case ("/" and "\" separate).
bool validate_repo_path(std::string_view path);
std::expected<void, AppError> check_path_argument(std::string_view path);

// Exactly 40 hexadecimal digits of either case, else invalidCommit.
std::expected<ObjectId, AppError> parse_commit_id(std::string_view text);

// The repository `path` argument: refused with invalidPath when empty or only white space
// (or holding a NUL, which no file name can); otherwise used exactly as sent.
std::expected<void, AppError> check_repository_path(std::string_view path);

}  // namespace wrenlock
