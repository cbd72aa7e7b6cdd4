#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/git_error.hpp"

namespace wrenlock {

inline constexpr std::string_view kUserNameKey = "user.name";
inline constexpr std::string_view kUserEmailKey = "user.email";

// A key of git's global configuration, trailing white space removed; "" when it is not set.
std::expected<std::string, GitError> read_global_config(std::string_view key);
std::expected<void, GitError> write_global_config(std::string_view key, std::string_view value);

// What "git --version" says after its "git version " prefix (the whole trimmed text when the
// prefix is missing).
std::expected<std::string, GitError> read_git_version();
std::string parse_git_version(std::string_view output);

}  // namespace wrenlock
