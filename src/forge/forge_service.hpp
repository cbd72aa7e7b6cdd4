#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forge/azure_client.hpp"
#include "forge/bitbucket_client.hpp"
#include "forge/github_client.hpp"
#include "forge/gitlab_client.hpp"
#include "forge/jira_client.hpp"
#include "forge/loopback.hpp"
#include "forge/oauth.hpp"
#include "forge/settings.hpp"

namespace wrenlock {

inline constexpr std::string_view kDefaultSecretService = "com.tessaron.wrenlock";

// The hosts and OAuth clients of the build. The hosts default to the public services; the
// client identifiers, secrets and relay come from the build configuration and are empty unless
// the builder gives them.
struct ForgeBuildSettings {
    std::string atlassian_gateway_base = std::string(kAtlassianGatewayBase);
    std::string atlassian_auth_base = "https://auth.atlassian.com";
    std::string bitbucket_web_base = "https://bitbucket.org";
    std::string bitbucket_api_host = "https://api.bitbucket.org";
    std::string gitlab_web_base = "https://gitlab.com";
    std::string github_web_base = "https://github.com";
    std::string github_api_base = std::string(kGithubApiBase);
    AzureDevOpsEndpoints azure_devops;
    std::string microsoft_identity_base = "https://login.microsoftonline.com";

    std::string relay_base;
    std::string jira_client_id;
    std::string jira_client_secret;
    std::string bitbucket_client_id;
    std::string bitbucket_client_secret;
    std::string gitlab_client_id;
    std::string github_client_id;
    std::string azure_client_id;

    // Where loopback-mode sign-ins come back, and how long a completion waits for the browser.
    // Only in-process tests change them.
    std::uint16_t loopback_port = kLoopbackPort;
    std::chrono::milliseconds sign_in_wait_limit = kSignInWaitLimit;

    // The values compiled in from the build configuration.
    static ForgeBuildSettings from_build();
};

// Test tools replace some build settings for one run with a JSON object of these members:
// "relayUrl", "jiraClientId", "jiraClientSecret", "bitbucketClientId", "bitbucketClientSecret",
// "gitlabClientId", "githubClientId", "azureClientId" (any text), and "atlassianGatewayUrl",
// "atlassianAuthUrl", "bitbucketWebUrl", "gitlabWebUrl" (each a local http address with a
// port, as no environment variable moves those hosts). The error names the first member that is
// unknown, not a string or not local; it never holds a value, which may be a secret.
std::expected<void, std::string> apply_forge_build_overrides(ForgeBuildSettings& build,
                                                             const Json& overrides);

// The build settings for one run of a test tool: the compiled-in values with the overrides of
// the JSON object in the file at `path` (--forge-build). The error is a line to print; like the
// above it never holds a value of the file.
std::expected<ForgeBuildSettings, std::string> read_forge_build_file(
    const std::filesystem::path& path);

using EnvironmentMap = std::map<std::string, std::string, std::less<>>;

// An endpoint variable is honoured only when it is valid UTF-8 and a local plain-http address
// with a port (is_local_http_address); the value then loses its trailing "/" characters.
std::optional<std::string> endpoint_override(const EnvironmentMap& env, std::string_view name);

// The relay base, trimmed and without trailing "/": an https address with a host, or a local
// address on 127.0.0.1, localhost or [::1]; nothing otherwise. A relay base puts browser
// sign-ins in relay mode: they come back through a deep link.
std::optional<std::string> accept_relay_base(std::string_view value);

// Where the relay's token exchanges go, from an accepted relay base: kept when it is https, or
// a local address with a port on 127.0.0.1 or localhost; nothing otherwise (relay mode then has
// no Jira and Bitbucket browser sign-in).
std::optional<std::string> relay_token_base(std::string_view relay_base);

// The default Azure DevOps bases of the build, without trailing "/".
AzureDevOpsEndpoints azure_devops_endpoints(const ForgeBuildSettings& build);

// A value behind its own mutex, reached only inside `with`.
template <class T>
class Guarded {
  public:
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

  private:
    std::mutex mutex_;
    T value_{};
};

// A pending offer (a site or organization choice, a device code) taken out, leaving none.
template <class T>
std::optional<T> take_pending(Guarded<std::optional<T>>& field) {
    return field.with([](std::optional<T>& pending) {
        auto taken = std::move(pending);
        pending.reset();
        return taken;
    });
}

// An offer put back after a choice that matched none of it, unless a sign-in completed
// meanwhile has left a newer one.
template <class T>
void put_back_pending(Guarded<std::optional<T>>& field, std::optional<T> offer) {
    field.with([&](std::optional<T>& pending) {
        if (!pending) pending = std::move(offer);
    });
}

// The cached atlassian.json: not loaded until first used, then replaced only after a successful
// write. `mutex` is the settings lock: it also serialises every write of the file.
struct SettingsCache {
    std::mutex mutex;
    std::optional<StoredSettings> value;
};

struct CachedAccessToken {
    std::string token;
    std::chrono::steady_clock::time_point expiry;
};

// A finished Jira sign-in whose account must still choose a site.
struct PendingJiraSites {
    TokenResponse tokens;
    std::vector<JiraSite> sites;
};

// A GitHub device code being polled.
struct PendingDevice {
    std::string device_code;
    std::chrono::seconds interval{5};
    std::chrono::steady_clock::time_point deadline;
};

// A finished Azure DevOps sign-in whose account must still choose an organization.
struct PendingAzureOrganizations {
    TokenResponse tokens;
    std::vector<std::string> organizations;
};

// What every forge command shares for the whole run. Built once at start-up; the clients, the
// names, the paths and the OAuth configuration never change afterwards. Each part of the mutable
// state has its own lock and none is taken inside another, except that a token refresh holds
// `refresh_lock` while it takes the token caches one at a time.
class ForgeService {
  public:
    ForgeService(const EnvironmentMap& env, const std::filesystem::path& config_dir,
                 const ForgeBuildSettings& build = ForgeBuildSettings::from_build());
    ForgeService(const ForgeService&) = delete;
    ForgeService& operator=(const ForgeService&) = delete;

    const JiraClient& jira() const { return jira_; }
    const BitbucketClient& bitbucket() const { return bitbucket_; }
    const GitLabClient& gitlab() const { return gitlab_; }
    const GitHubClient& github() const { return github_; }
    const AzureDevOpsClient& azure() const { return azure_; }
    const std::string& secret_service() const { return secret_service_; }
    const std::filesystem::path& settings_path() const { return settings_path_; }
    OAuthSettings& oauth() { return oauth_; }
    const OAuthSettings& oauth() const { return oauth_; }
    OAuthRedirect& redirect() { return redirect_; }

  private:
    JiraClient jira_;
    BitbucketClient bitbucket_;
    GitLabClient gitlab_;
    GitHubClient github_;
    AzureDevOpsClient azure_;
    std::string secret_service_;
    std::filesystem::path settings_path_;
    OAuthSettings oauth_;
    OAuthRedirect redirect_;

  public:
    // Loaded from settings_path on first use (forge/settings_cache.hpp).
    SettingsCache settings;
    // Provider name -> secret read from or written to the desktop secret store.
    Guarded<std::map<std::string, std::string, std::less<>>> secret_cache;
    // Provider name -> access token and its expiry.
    Guarded<std::map<std::string, CachedAccessToken, std::less<>>> access_tokens;
    // Held across a whole token refresh, exchange included, so refreshes run one at a time.
    std::mutex refresh_lock;
    Guarded<std::optional<OAuthProvider>> pending_provider;
    Guarded<std::optional<PendingJiraSites>> pending_jira_sites;
    Guarded<std::optional<PendingDevice>> pending_device;
    Guarded<std::optional<PendingAzureOrganizations>> pending_azure_organizations;
};

}  // namespace wrenlock
