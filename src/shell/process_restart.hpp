#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace wrenlock {

// The program to start again: $APPIMAGE when set and not empty (an update replaced it), else
// the running executable.
std::string restart_executable(const std::optional<std::string>& appimage);

// "plugin:process|restart": replaces this process by a new run of the program with the same
// arguments. Only returns on failure. Running in place (rather than starting a child) frees the
// session-bus name, so the new run is the primary instance.
std::expected<void, std::string> restart_program(const std::vector<std::string>& arguments);

}  // namespace wrenlock
