/*
 * Copies the process environment into a map and answers lookups from that copy, so later changes
 * to the process environment do not show in it.
 */
#include "commands/environment.hpp"

#include "core/program.hpp"

extern char** environ;

namespace wrenlock {

Environment Environment::from_process() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". For a
        // repeated name, emplace keeps the first entry.
        env.vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

std::filesystem::path Environment::config_directory() const {
    // Present counts, even empty: the files are then looked up in the working folder.
    if (auto dir = get("CONFIG_DIR")) return *dir;
    // Stays empty when neither variable is usable, which makes the result a relative path.
    std::filesystem::path base;
    if (auto xdg = get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        base = *xdg;
    else if (auto home = get("HOME"); home && !home->empty())
        base = std::filesystem::path(*home) / ".config";
    return base / std::string(kBundleIdentifier);
}

}  // namespace wrenlock
