#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

// The environment, read once at start-up and handed to the services that need it.
struct Environment {
    std::map<std::string, std::string, std::less<>> vars;

    static Environment from_process();
    std::optional<std::string> get(std::string_view name) const;
};

}  // namespace wrenlock
