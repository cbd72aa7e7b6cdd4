#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace wrenlock {

// How a connection authenticates; the secret itself lives in the desktop secret store.
enum class CredentialMethod { OAuth, ApiToken };

struct StoredJira {
    std::string site;
    std::optional<std::string> cloud_id;
    std::string email;  // empty for a browser sign-in
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const StoredJira&) const = default;
};

struct StoredBitbucket {
    std::string email;  // empty for a browser sign-in
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const StoredBitbucket&) const = default;
};

// The GitLab connection, and also the GitHub one.
struct StoredGitLab {
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const StoredGitLab&) const = default;
};

struct StoredAzure {
    std::string organization;
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const StoredAzure&) const = default;
};

// The content of atlassian.json as the program holds it. The file's `version` is read and
// ignored, and every write stamps 1. Never holds a secret.
struct StoredSettings {
    std::optional<StoredJira> jira;
    std::optional<StoredBitbucket> bitbucket;
    std::optional<StoredGitLab> gitlab;
    std::optional<StoredGitLab> github;
    std::optional<StoredAzure> azure;
    bool link_issues = true;
    bool operator==(const StoredSettings&) const = default;
};

inline constexpr std::string_view kForgeSettingsFileName = "atlassian.json";

// The file's bytes: pretty JSON, two spaces per level, no final newline.
std::string render_stored_settings(const StoredSettings& settings);

// Strict read of the file's bytes (no normalisation); the error says why it is unreadable.
std::expected<StoredSettings, std::string> parse_stored_settings(std::string_view bytes);

// 1 to 64 characters, each an ASCII hexadecimal digit or '-'.
bool is_valid_cloud_id(std::string_view text);

// The Jira connection after the reading rules: a bad cloudId counts as none, an oauth
// connection without one is dropped, the site is normalised (or the connection dropped), an
// apiToken connection loses any cloudId.
StoredSettings normalize_stored_settings(StoredSettings settings);

// Writes the whole file atomically; the error is the failed step's system error text. A caller
// that reads, changes and writes the file holds lock_file_beside(path) across the three, so that
// another process on the same configuration folder waits.
std::expected<void, std::string> save_stored_settings(const std::filesystem::path& path,
                                                      const StoredSettings& settings);

// Reads the file once: a missing file gives the defaults (nothing written); content that is not
// valid settings is set aside as "atlassian.illisible.json" and gives the defaults; any other
// read failure (bytes that are not UTF-8 included), or a failed set-aside, is `storage`.
std::expected<StoredSettings, AppError> read_forge_settings(const std::filesystem::path& path);

}  // namespace wrenlock
