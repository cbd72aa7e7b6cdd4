#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

// The message handed to git: the trimmed subject, then, when the trimmed body is not empty,
// a blank line and the body; always ending in one line feed. Nothing when the subject is blank
// (the caller fails with emptyMessage).
std::optional<std::string> compose_commit_message(std::string_view subject, std::string_view body);

}  // namespace wrenlock
