#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "forge/connections.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The GitHub connection: a personal access token, or the token of a device-code sign-in. The
// settings keep its display name and method; the token is the secret "github".

// Checks the token (trimmed; 1 to 4096 bytes without white space or control characters, else
// invalidAccount with nothing sent), reads the account with it as bearer, stores it and saves
// the connection with method apiToken. Any failure leaves an earlier connection as it was.
std::expected<AccountConnectionSummary, AppError> connect_github(ForgeService& service,
                                                                 std::string_view token);

// What the user needs to sign in by device code: {"userCode", "verificationUri", "expiresIn"}.
struct DeviceAuthorization {
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 900;
    bool operator==(const DeviceAuthorization&) const = default;
};
void to_json(Json& j, const DeviceAuthorization& authorization);

// Starts a device-code sign-in: without a GitHub client in the build, oauthUnavailable with
// nothing changed; otherwise every sign-in in progress is cancelled first (also when the request
// then fails), GitHub is asked for a device code and, when it gives a usable one, the code is
// kept for complete_github_authorization and the sign-in marker names github.
std::expected<DeviceAuthorization, AppError> begin_github_authorization(ForgeService& service);

// Finishes the device-code sign-in that begin_github_authorization started: takes the pending
// device code (none: cancelled at once), polls GitHub's token endpoint one interval after each
// answer, waiting in steps of at most 200 ms while the sign-in marker still names github
// (cancelled as soon as it does not), then reads the account, stores the token and saves the
// connection with method oauth. The marker is cleared only while it still names github.
std::expected<AccountConnectionSummary, AppError> complete_github_authorization(
    ForgeService& service);

// The connection's secret and settings entry removed; also with nothing connected.
std::expected<void, AppError> disconnect_github(ForgeService& service);

// The change pattern with the `github` entry set to this summary.
std::expected<void, AppError> store_github_connection(ForgeService& service,
                                                      const AccountConnectionSummary& summary);

// The longest sleep between two looks at the sign-in marker while waiting to poll.
inline constexpr std::chrono::milliseconds kDevicePollStep{200};

}  // namespace wrenlock
