#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The browser sign-in of Jira, Bitbucket, GitLab and Azure DevOps. There is one sign-in in
// progress at most: `pending_provider` names it. A start arms the return path (the loopback
// receiver, or the relay's deep-link cell), raising its generation so that a completion still
// waiting on an earlier start ends with `cancelled`; the completion then waits for the browser
// with serve_oauth_callback and exchanges the code. GitHub signs in by device code instead
// (github_account.hpp), under the same marker.

// The services that sign in through the browser, as the front end names them.
enum class AtlassianProduct { Jira, Bitbucket, Gitlab, Azure };
OAuthProvider product_provider(AtlassianProduct product);

// Arms the return path for `provider` and gives the address to open in the browser.
// oauthUnavailable when the build has no client for it (nothing changed then);
// callbackUnavailable when the loopback port stays taken for 600 ms (by then the generation rose
// and a pending Jira site choice was dropped, so that a start always takes over).
std::expected<std::string, AppError> begin_atlassian_authorization(ForgeService& service,
                                                                   OAuthProvider provider);

// Ends whatever sign-in is in progress: marker cleared, the Jira, device-code and Azure choices
// dropped, the return path disarmed (a waiting completion ends with `cancelled`). Never fails.
void cancel_pending_authorization(ForgeService& service);

// Waits (up to the wait limit, 300 s) for the browser's return of the sign-in of `provider`,
// then exchanges the code. `cancelled` at once when the marker names another provider or none,
// or when nothing is armed; `cancelled` too when a newer start or a cancel comes meanwhile;
// `authorizationExpired`, `authorizationDenied`; the exchange's mapped errors; `service` "le
// service n'a pas accordé l'accès durable demandé" without a refresh token. The marker is
// cleared when the wait ends, but only while it still names `provider` and no newer start
// came: a newer sign-in keeps its own.
std::expected<TokenResponse, AppError> serve_oauth_callback(ForgeService& service,
                                                            OAuthProvider provider);

// The listener of the deep-link event in relay mode: finds the sign-in return among the
// payload's URLs (a JSON array of texts, each a "wrenlock://oauth/callback?…" link), hands its
// code or refusal to the waiting completion when its state is the armed one and no result is
// waiting yet, then calls `show_main_window`. Everything else is dropped without a word.
void handle_deep_link(PendingAuthorization& cell, const Json& payload,
                      const std::function<void()>& show_main_window);

}  // namespace wrenlock
