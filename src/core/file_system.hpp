#pragma once

#include <expected>
#include <string>

namespace wrenlock {

// True when `path` names a directory (symbolic links followed).
bool is_directory(const std::string& path);

// Whether the directory holds no entry; the error is the system's text.
std::expected<bool, std::string> is_directory_empty(const std::string& path);

}  // namespace wrenlock
