#pragma once

#include <expected>
#include <string_view>

#include "core/app_error.hpp"
#include "forge/connections.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The Bitbucket and GitLab connections: an API token (Bitbucket with the account's e-mail) or
// a browser sign-in, whose refresh token is then the secret. The secrets are "bitbucket" and
// "gitlab"; atlassian.json keeps the display name and the method (and Bitbucket's e-mail, ""
// after a sign-in).

// Trims and checks the e-mail and token (else invalidAccount, nothing sent), reads the account
// with Basic of e-mail:token (display_name, else username, else the e-mail), then drops any
// sign-in's access token, stores the token and saves the connection with method apiToken. A
// failed account check leaves an earlier connection as it was.
std::expected<BitbucketConnectionSummary, AppError> connect_bitbucket(ForgeService& service,
                                                                      std::string_view email,
                                                                      std::string_view token);

// Finishes the browser sign-in that begin_atlassian_authorization started for Bitbucket
// (serve_oauth_callback: cancelled at once without one), reads the account with the new access
// token as bearer (display_name, else username, else "Compte Bitbucket"), records the token
// answer and saves the connection with an empty e-mail and method oauth. Nothing is stored when
// the wait, the exchange or the account check fails.
std::expected<BitbucketConnectionSummary, AppError> complete_bitbucket_authorization(
    ForgeService& service);

// The access token, the secret and the settings entry removed; also with nothing connected.
std::expected<void, AppError> disconnect_bitbucket(ForgeService& service);

// Trims and checks the token (1 to 4096 bytes, no white space or control character, else
// invalidAccount, nothing sent), reads the account as bearer (name, else username, else
// "Compte GitLab"), then as connect_bitbucket.
std::expected<AccountConnectionSummary, AppError> connect_gitlab(ForgeService& service,
                                                                 std::string_view token);

// As complete_bitbucket_authorization for GitLab (its exchange carries the redirect address and
// the PKCE verifier; display name as connect_gitlab's).
std::expected<AccountConnectionSummary, AppError> complete_gitlab_authorization(
    ForgeService& service);

std::expected<void, AppError> disconnect_gitlab(ForgeService& service);

}  // namespace wrenlock
