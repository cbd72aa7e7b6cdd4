#pragma once

#include <string_view>

namespace wrenlock {

// Who the program is, as the desktop, the pages and the session bus know it.
inline constexpr std::string_view kProgramName = "Wrenlock";
inline constexpr std::string_view kProgramVersion = "1.0.0";
inline constexpr std::string_view kBundleIdentifier = "com.tessaron.wrenlock";

}  // namespace wrenlock
