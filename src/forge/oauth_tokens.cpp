/*
 * Hands out access tokens from an in-memory cache and, when one is missing or near its end, trades
 * the stored refresh token for a new one. The refresh path runs cache lookup, secret read,
 * exchange and then record_token_response, which writes the secret store before the cache. Both
 * places are keyed by the same provider name.
 */
#include "forge/oauth_tokens.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "forge/token_store.hpp"

namespace wrenlock {

std::expected<std::string, AppError> refresh_oauth_token(ForgeService& service,
                                                         OAuthProvider provider) {
    std::lock_guard refresh(service.refresh_lock);
    const auto name = oauth_provider_name(provider);
    const auto now = std::chrono::steady_clock::now();
    // The token is copied out inside the callback, so nothing points into the map afterwards. One
    // with exactly 60 s left counts as too old; one with 61 s left is served.
    auto cached = service.access_tokens.with([&](auto& tokens) -> std::optional<std::string> {
        auto it = tokens.find(name);
        if (it == tokens.end() || it->second.expiry <= now + kAccessTokenMargin)
            return std::nullopt;
        return it->second.token;
    });
    if (cached) return std::move(*cached);

    auto refresh_token = read_token(service, name);
    if (!refresh_token) return std::unexpected(std::move(refresh_token.error()));
    FormFields form{{"grant_type", "refresh_token"}, {"refresh_token", std::move(*refresh_token)}};
    if (provider == OAuthProvider::Gitlab)
        form.emplace_back("redirect_uri", oauth_redirect_uri(service.redirect()));
    auto answer = exchange_token(service.oauth(), provider, form);
    if (!answer) {
        if (answer.error().kind == ForgeHttpErrorKind::Unauthorized) evict_token(service, name);
        return std::unexpected(map_forge_http_error(answer.error()));
    }
    if (auto recorded = record_token_response(service, provider, *answer); !recorded)
        return std::unexpected(std::move(recorded.error()));
    // record_token_response took the answer by const reference, so its access token is still whole
    // and can be moved out.
    return std::move(answer->access_token);
}

std::expected<void, AppError> record_token_response(ForgeService& service, OAuthProvider provider,
                                                    const TokenResponse& answer) {
    const auto name = oauth_provider_name(provider);
    if (answer.refresh_token) {
        if (auto stored = store_token(service, name, *answer.refresh_token); !stored) return stored;
    }
    // The cap applies to the unsigned value before the signed cast, so a huge expires_in cannot
    // turn negative; 3600 passes unchanged.
    const auto lifetime = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
        std::min<std::uint64_t>(answer.expires_in, kAccessTokenLifetimeCap.count())));
    const auto expiry = std::chrono::steady_clock::now() + lifetime;
    service.access_tokens.with([&](auto& tokens) {
        tokens.insert_or_assign(std::string(name), CachedAccessToken{answer.access_token, expiry});
    });
    return {};
}

}  // namespace wrenlock
