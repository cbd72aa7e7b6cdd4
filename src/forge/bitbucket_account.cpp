/*
 * Links and unlinks the user's Bitbucket and GitLab accounts. The four connecting functions run
 * one chain: get a credential, read the account name with it, build a record, save it, then
 * summarise that same record. Each step hands its error back at once, so nothing is saved until
 * the forge has answered for the credential. A typed token is saved through save_token_connection
 * and a browser sign-in through save_sign_in_connection, each taking the settings change as a
 * callback.
 */
#include "forge/bitbucket_account.hpp"

#include "domain/forge_validators.hpp"
#include "forge/settings_cache.hpp"
#include "forge/sign_in.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

std::expected<BitbucketConnectionSummary, AppError> connect_bitbucket(ForgeService& service,
                                                                      std::string_view email,
                                                                      std::string_view token) {
    // From here on the checked pair is used, not the arguments, so the account request, the stored
    // token and the saved e-mail all hold the same text.
    auto credentials = validate_account_credentials(email, token);
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    auto name =
        service.bitbucket().account(BasicCredentials{credentials->email, credentials->token});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    // Built once and copied into the settings by the callback, because the summary returned at the
    // end still needs it.
    const StoredBitbucket record{credentials->email, std::move(*name), CredentialMethod::ApiToken};
    auto saved =
        save_token_connection(service, OAuthProvider::Bitbucket, credentials->token,
                              [&](StoredSettings& settings) { settings.bitbucket = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return connection_summary(record);
}

std::expected<BitbucketConnectionSummary, AppError> complete_bitbucket_authorization(
    ForgeService& service) {
    auto answer = serve_oauth_callback(service, OAuthProvider::Bitbucket);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto name = service.bitbucket().account(BearerCredentials{answer->access_token});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    const StoredBitbucket record{std::string(), std::move(*name), CredentialMethod::OAuth};
    // The whole token answer is handed over, not just the access token used for the account check.
    auto saved =
        save_sign_in_connection(service, OAuthProvider::Bitbucket, *answer,
                                [&](StoredSettings& settings) { settings.bitbucket = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return connection_summary(record);
}

std::expected<void, AppError> disconnect_bitbucket(ForgeService& service) {
    // The callback clears only this forge's entry; resetting an already empty one changes nothing,
    // so a repeated disconnect passes through here too.
    return remove_connection(service, OAuthProvider::Bitbucket, true,
                             [](StoredSettings& settings) { settings.bitbucket.reset(); });
}

std::expected<AccountConnectionSummary, AppError> connect_gitlab(ForgeService& service,
                                                                 std::string_view token) {
    auto checked = check_access_token(token);
    // The checker's own error is dropped: a refused token is reported as invalidAccount whatever
    // the cause.
    if (!checked) return std::unexpected(AppError(ErrorCode::InvalidAccount));
    auto name = service.gitlab().account(BearerCredentials{*checked});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    // Unlike the Bitbucket record there is no e-mail to keep, since the token alone goes out as
    // bearer.
    const StoredGitLab record{std::move(*name), CredentialMethod::ApiToken};
    auto saved = save_token_connection(service, OAuthProvider::Gitlab, *checked,
                                       [&](StoredSettings& settings) { settings.gitlab = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return connection_summary(record);
}

std::expected<AccountConnectionSummary, AppError> complete_gitlab_authorization(
    ForgeService& service) {
    auto answer = serve_oauth_callback(service, OAuthProvider::Gitlab);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto name = service.gitlab().account(BearerCredentials{answer->access_token});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    const StoredGitLab record{std::move(*name), CredentialMethod::OAuth};
    auto saved =
        save_sign_in_connection(service, OAuthProvider::Gitlab, *answer,
                                [&](StoredSettings& settings) { settings.gitlab = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return connection_summary(record);
}

std::expected<void, AppError> disconnect_gitlab(ForgeService& service) {
    return remove_connection(service, OAuthProvider::Gitlab, true,
                             [](StoredSettings& settings) { settings.gitlab.reset(); });
}

}  // namespace wrenlock
