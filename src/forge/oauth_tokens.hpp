#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "core/app_error.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// Access tokens of the browser sign-ins (Jira, Bitbucket, GitLab, Azure DevOps): kept in memory
// only, in `access_tokens`, and renewed with a refresh-token grant. GitHub never comes here: its
// connection keeps the token its sign-in gave.

// A cached token is served while more than this remains of its life.
inline constexpr std::chrono::seconds kAccessTokenMargin{60};
// Lifetimes past this are cut to it, so that no answer can overflow the monotonic clock.
inline constexpr std::chrono::seconds kAccessTokenLifetimeCap{10LL * 365 * 24 * 3600};

// A usable access token of `provider`: the cached one while more than 60 s of it remain, else a
// refresh-token grant with the stored refresh token. Refreshes of all providers run one at a
// time under `refresh_lock`, and the cache is looked at only once that lock is held, so callers
// of one provider at the same moment cause one exchange. An unauthorized refresh drops the
// cached token (the next call tries again); the stored refresh token always stays. Errors:
// notConnected or storage from the secret store, the mapped HTTP error of the exchange.
std::expected<std::string, AppError> refresh_oauth_token(ForgeService& service,
                                                         OAuthProvider provider);

// Files a token answer: a new refresh token replaces the stored one (an answer without one
// keeps it), then the access token is cached for the answer's lifetime. A refresh token that
// cannot be stored is the error and nothing is cached.
std::expected<void, AppError> record_token_response(ForgeService& service, OAuthProvider provider,
                                                    const TokenResponse& answer);

}  // namespace wrenlock
