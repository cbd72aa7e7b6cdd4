#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// What the connecting commands answer, and what the settings summary lists. The method is
// written "oauth" for a sign-in and "token" for an API token (stored as "apiToken").
std::string_view connection_method_text(CredentialMethod method);

// A GitHub or GitLab connection: {"displayName", "method"}.
struct AccountConnectionSummary {
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const AccountConnectionSummary&) const = default;
};
void to_json(Json& j, const AccountConnectionSummary& summary);
AccountConnectionSummary connection_summary(const StoredGitLab& record);

// An Azure DevOps connection: {"organization", "displayName", "method"}.
struct AzureConnectionSummary {
    std::string organization;
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const AzureConnectionSummary&) const = default;
};
void to_json(Json& j, const AzureConnectionSummary& summary);
AzureConnectionSummary connection_summary(const StoredAzure& record);

// A Jira connection: {"site", "email", "displayName", "method"}; the e-mail is "" after a
// browser sign-in. The cloud id is never shown.
struct JiraConnectionSummary {
    std::string site;
    std::string email;
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const JiraConnectionSummary&) const = default;
};
void to_json(Json& j, const JiraConnectionSummary& summary);
JiraConnectionSummary connection_summary(const StoredJira& record);

// A Bitbucket connection: {"email", "displayName", "method"}; the e-mail is "" after a browser
// sign-in.
struct BitbucketConnectionSummary {
    std::string email;
    std::string display_name;
    CredentialMethod method = CredentialMethod::ApiToken;
    bool operator==(const BitbucketConnectionSummary&) const = default;
};
void to_json(Json& j, const BitbucketConnectionSummary& summary);
BitbucketConnectionSummary connection_summary(const StoredBitbucket& record);

// The end of every connecting command, once the account check has passed: `store_secret` files
// the new secret of `provider` (store_token, or record_token_response for a sign-in), then
// `save_settings` writes the connection with the change pattern. When the settings cannot be
// loaded or written, the previous secret is put back (or the entry deleted when there was none)
// before failing with that error, so that the connection still in the settings never reads the
// new secret.
std::expected<void, AppError> save_connection(
    ForgeService& service, OAuthProvider provider,
    const std::function<std::expected<void, AppError>()>& store_secret,
    const std::function<std::expected<void, AppError>()>& save_settings);

// save_connection for an API token once its account answered: any access token of an earlier
// sign-in is dropped, the token replaces the secret, and `change` is written by the change
// pattern.
std::expected<void, AppError> save_token_connection(
    ForgeService& service, OAuthProvider provider, const std::string& token,
    const std::function<void(StoredSettings&)>& change);

// save_connection for a finished browser sign-in once its account answered: the token answer is
// recorded (refresh token stored, access token cached), then `change` is written by the change
// pattern.
std::expected<void, AppError> save_sign_in_connection(
    ForgeService& service, OAuthProvider provider, const TokenResponse& answer,
    const std::function<void(StoredSettings&)>& change);

// Every disconnect: drops the cached secret and deletes the stored one (after dropping the
// cached access token when `evict_access_token`), then the change pattern with `clear`, which
// also rewrites the file when nothing was connected. A failed secret deletion ends it before the
// settings are touched.
std::expected<void, AppError> remove_connection(ForgeService& service, OAuthProvider provider,
                                                bool evict_access_token,
                                                const std::function<void(StoredSettings&)>& clear);

}  // namespace wrenlock
