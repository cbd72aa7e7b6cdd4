#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"  // kDeepLinkEvent
#include "core/json.hpp"

namespace wrenlock {

inline constexpr std::string_view kDeepLinkScheme = "wrenlock";

// A deep link among a launch's arguments (the program's name first): only the program followed
// by exactly one argument that is a valid URL of the scheme `wrenlock`.
std::optional<std::string> deep_link_in_arguments(const std::vector<std::string>& arguments);

// The event's payload: the URLs as a JSON array of texts.
Json deep_link_payload(const std::string& url);

}  // namespace wrenlock
