/*
 * Pairs the service's shared client for a forge with credentials made for one call. A settings
 * snapshot is read first, and a forge without a saved record ends there, before a secret or token
 * is asked for. The record's method then picks the helper: one reads the stored secret, the other
 * asks for a refreshed access token. Both hand their error on unchanged.
 */
#include "forge/client_resolution.hpp"

#include "forge/oauth_tokens.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

namespace {

using Resolved = std::expected<ResolvedForgeClient, AppError>;

// Whether basic_user is present, not what it holds, picks the scheme: std::nullopt gives bearer,
// while an empty string still gives Basic, with an empty user name. Passing std::nullopt for Azure
// would therefore change how the token is sent.
Resolved with_secret(ForgeService& service, OAuthProvider provider, const ForgeClient& client,
                     const std::optional<std::string>& basic_user) {
    auto secret = read_token(service, oauth_provider_name(provider));
    if (!secret) return std::unexpected(std::move(secret.error()));
    if (basic_user) return ResolvedForgeClient{&client, BasicCredentials{*basic_user, *secret}};
    return ResolvedForgeClient{&client, BearerCredentials{std::move(*secret)}};
}

Resolved with_access_token(ForgeService& service, OAuthProvider provider,
                           const ForgeClient& client) {
    auto token = refresh_oauth_token(service, provider);
    if (!token) return std::unexpected(std::move(token.error()));
    return ResolvedForgeClient{&client, BearerCredentials{std::move(*token)}};
}

}  // namespace

Resolved resolve_forge_client(ForgeService& service, ForgeKind kind) {
    auto settings = settings_snapshot(service);
    if (!settings) return std::unexpected(std::move(settings.error()));
    const auto not_connected = [] { return std::unexpected(AppError(ErrorCode::NotConnected)); };
    // Each case binds record by reference into settings, which lives until the function returns.
    // The test for a missing record has to come before record->method is read.
    switch (kind) {
        case ForgeKind::Bitbucket: {
            const auto& record = settings->bitbucket;
            if (!record) return not_connected();
            if (record->method == CredentialMethod::OAuth)
                return with_access_token(service, OAuthProvider::Bitbucket, service.bitbucket());
            return with_secret(service, OAuthProvider::Bitbucket, service.bitbucket(),
                               record->email);
        }
        case ForgeKind::Gitlab: {
            const auto& record = settings->gitlab;
            if (!record) return not_connected();
            if (record->method == CredentialMethod::OAuth)
                return with_access_token(service, OAuthProvider::Gitlab, service.gitlab());
            return with_secret(service, OAuthProvider::Gitlab, service.gitlab(), std::nullopt);
        }
        case ForgeKind::Github:
            // Both methods hold the token itself.
            if (!settings->github) return not_connected();
            return with_secret(service, OAuthProvider::Github, service.github(), std::nullopt);
        case ForgeKind::Azure: {
            const auto& record = settings->azure;
            if (!record) return not_connected();
            if (record->method == CredentialMethod::OAuth)
                return with_access_token(service, OAuthProvider::Azure, service.azure());
            return with_secret(service, OAuthProvider::Azure, service.azure(), std::string());
        }
    }
    // Reached only when kind holds a value outside the four enumerators, since each case returns.
    return not_connected();
}

}  // namespace wrenlock
