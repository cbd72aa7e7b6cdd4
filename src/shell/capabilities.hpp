#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlock {

// The allow and deny lists a plugin checks a command's argument against.
struct CommandScope {
    std::vector<std::string_view> allow_urls;  // glob patterns over the whole URL
    std::vector<std::string_view> deny_urls;
};

struct CapabilityGrant {
    std::vector<std::string_view> windows;  // glob patterns over the window label
    std::optional<CommandScope> scope;
};

struct CapabilityEntry {
    std::string_view id;  // "plugin:<plugin>|<command>"
    CapabilityGrant grant;
};

// The shell operations the pages may call, and from where. Only what the interface uses is
// granted: no page can emit events to the back end's listeners, open windows or dialogs, or
// touch local paths.
const std::vector<CapabilityEntry>& capability_list();

const CapabilityGrant* find_capability(std::string_view id);

// Glob over the whole text: '*' any run of characters, '?' one byte.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's scope: matches an allow pattern and no deny pattern, and holds no white space
// and no control character (which a handler might read as the end of the URL).
bool url_in_scope(const CommandScope& scope, std::string_view url);

inline constexpr std::string_view kMainWindow = "main";

}  // namespace wrenlock
