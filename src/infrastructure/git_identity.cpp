/*
 * Reads and writes git's global configuration and asks for git's version. These runs name no
 * repository, so they work before one is open.
 */
#include "infrastructure/git_identity.hpp"

#include "core/text.hpp"
#include "infrastructure/git_cli.hpp"

namespace wrenlock {

std::expected<std::string, GitError> read_global_config(std::string_view key) {
    // --default "" makes an unset key a success with empty output rather than exit status 1.
    auto out =
        run_git(std::nullopt, {"config", "--global", "--default", "", "--get", std::string(key)});
    if (!out) return std::unexpected(std::move(out.error()));
    return std::string(trim_unicode_end(*out));
}

// Git refuses to replace a key that holds several values, and that refusal comes back as the
// error.
std::expected<void, GitError> write_global_config(std::string_view key, std::string_view value) {
    auto out = run_git(std::nullopt, {"config", "--global", std::string(key), std::string(value)});
    if (!out) return std::unexpected(std::move(out.error()));
    return {};
}

// "git version X" followed by a line feed gives "X". Trimming comes first so that surrounding
// white space cannot hide the prefix.
std::string parse_git_version(std::string_view output) {
    constexpr std::string_view prefix = "git version ";
    const std::string_view text = trim_unicode(output);
    if (text.starts_with(prefix)) return std::string(text.substr(prefix.size()));
    return std::string(text);
}

std::expected<std::string, GitError> read_git_version() {
    auto out = run_git(std::nullopt, {"--version"});
    if (!out) return std::unexpected(std::move(out.error()));
    return parse_git_version(*out);
}

}  // namespace wrenlock
