#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlock {

struct ForgeBuildSettings;

// The environment, read once at start-up and handed to the services that need it.
struct Environment {
    std::map<std::string, std::string, std::less<>> vars;
    // Test tools only: build settings of the forge clients replaced for this run.
    std::shared_ptr<const ForgeBuildSettings> forge_build;

    static Environment from_process();
    std::optional<std::string> get(std::string_view name) const;
    // The configuration folder: CONFIG_DIR when set (even to an empty value), else $XDG_CONFIG_HOME
    // (when absolute) or $HOME/.config, followed by the bundle identifier.
    std::filesystem::path config_directory() const;
};

}  // namespace wrenlock
