#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "forge/http_client.hpp"

namespace wrenlock {

enum class OAuthProvider { Jira, Bitbucket, Gitlab, Github, Azure };

// "jira", "bitbucket", "gitlab", "github", "azure": the key of the secret and token caches.
std::string_view oauth_provider_name(OAuthProvider provider);

struct OAuthClientConfig {
    std::string client_id;      // trimmed, never empty
    std::string client_secret;  // trimmed; empty for a public client
    bool operator==(const OAuthClientConfig&) const = default;
};

// Present only when both values are present and non-blank; both are trimmed.
std::optional<OAuthClientConfig> oauth_client_with_secret(
    const std::optional<std::string>& client_id, const std::optional<std::string>& client_secret);
// The trimmed identifier with no secret; nothing when absent or blank.
std::optional<OAuthClientConfig> oauth_public_client(const std::optional<std::string>& client_id);

// One PKCE verifier per provider, between an authorization URL and its code exchange.
class PkceVerifiers {
  public:
    void put(OAuthProvider provider, std::string verifier);
    std::optional<std::string> take(OAuthProvider provider);

  private:
    std::mutex mutex_;
    std::map<OAuthProvider, std::string> verifiers_;
};

inline constexpr std::string_view kAzureDevOpsScope =
    "499b84ac-1321-427f-aa17-267ca6975798/.default offline_access";

// The OAuth configuration shared by every command; all bases without a trailing "/". Only
// `pkce_verifiers` changes after start-up.
struct OAuthSettings {
    std::string azure_tenant = "organizations";
    std::string jira_auth_base;
    std::string bitbucket_auth_base;  // web host + "/site/oauth2"
    std::string gitlab_auth_base;
    std::string github_auth_base;
    std::string azure_auth_base;
    // The host of the Atlassian API gateway, sent as the `audience` of a Jira authorization.
    std::string jira_audience;
    std::optional<OAuthClientConfig> jira_client;
    std::optional<OAuthClientConfig> bitbucket_client;
    std::optional<std::string> gitlab_client_id;
    std::optional<std::string> github_client_id;
    std::optional<std::string> azure_client_id;
    // Browser sign-ins come back through the relay: the Jira and Bitbucket clients are public.
    bool relay_mode = false;
    // When present, the Jira and Bitbucket token requests go there: it holds their secrets.
    // Relay mode without it leaves those two sign-ins unavailable.
    std::optional<std::string> relay_base;
    ForgeHttpClient http = build_http_agent();
    PkceVerifiers pkce_verifiers;
};

struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::uint64_t expires_in = 3600;
    bool operator==(const TokenResponse&) const = default;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;
// A token request body: form fields, or a JSON value (the relay and Jira).
using TokenRequestBody = std::variant<FormFields, Json>;

struct FormReply {
    std::uint16_t status = 0;
    std::string body;
};

// `count` bytes from the operating system's random source; the error is the system error's
// text.
std::expected<std::string, std::string> os_random_bytes(std::size_t count);

// 32 random bytes, base64url: 43 characters.
std::expected<std::string, ForgeHttpError> pkce_verifier();
// base64url of the SHA-256 of the verifier (method S256).
std::string pkce_challenge(std::string_view verifier);

// Whether the build can start a sign-in of `provider`: Jira and Bitbucket need their client
// with its secret, or in relay mode the relay's token address (the relay holds the secrets);
// GitLab, GitHub and Azure DevOps need their client identifier.
bool oauth_sign_in_available(const OAuthSettings& settings, OAuthProvider provider);

// The browser address of a sign-in. For GitLab and Azure DevOps it also stores a new PKCE
// verifier in `pkce_verifiers`, replacing an earlier one.
std::expected<std::string, ForgeHttpError> authorize_url(OAuthSettings& settings,
                                                         OAuthProvider provider,
                                                         std::string_view state,
                                                         std::string_view redirect_uri);

// One POST to a token or device endpoint; the status is not interpreted.
std::expected<FormReply, ForgeHttpError> post_form(
    const ForgeHttpClient& client, std::string_view url,
    const std::optional<std::pair<std::string, std::string>>& basic, const TokenRequestBody& body);

// The grant's own fields come from the caller; this adds the client's fields and picks the
// endpoint, encoding and client authentication of the provider.
std::expected<TokenResponse, ForgeHttpError> exchange_token(const OAuthSettings& settings,
                                                            OAuthProvider provider,
                                                            const FormFields& fields);

// A token endpoint's reply read as the token response or its error.
std::expected<TokenResponse, ForgeHttpError> read_token_reply(const FormReply& reply);

// " : " + the first 200 characters of the description.
std::string error_description_suffix(std::string_view description);

// The error of a GitHub device-flow reply carrying an error code.
ForgeHttpError oauth_error_message(std::string_view code, const Json& reply);

// GitHub device flow.
struct DeviceCode {
    std::string user_code;
    std::string verification_uri;
    std::string device_code;
    std::uint64_t expires_in = 900;
    std::uint64_t interval = 5;
    bool operator==(const DeviceCode&) const = default;
};

std::expected<DeviceCode, ForgeHttpError> request_device_code(const OAuthSettings& settings);
std::expected<DeviceCode, ForgeHttpError> read_device_code_reply(const FormReply& reply);

enum class DevicePollOutcome { Granted, Pending, SlowDown, Expired, Denied };

struct DevicePoll {
    DevicePollOutcome outcome = DevicePollOutcome::Pending;
    std::string access_token;               // Granted
    std::optional<std::uint64_t> interval;  // SlowDown: the reply's interval, when given
    bool operator==(const DevicePoll&) const = default;
};

std::expected<DevicePoll, ForgeHttpError> poll_device_token(const OAuthSettings& settings,
                                                            std::string_view device_code);
std::expected<DevicePoll, ForgeHttpError> read_device_poll_reply(const FormReply& reply);

// The polling interval after a slow_down: at least 5 seconds more than the current one (RFC
// 8628 section 3.5), and no less than the reply's interval (10 seconds when it gives none).
std::chrono::seconds slow_down_interval(std::chrono::seconds current,
                                        std::optional<std::uint64_t> reply_interval);

}  // namespace wrenlock
