/*
 * Connects and disconnects a GitHub account, either with an access token the user supplies or
 * through GitHub's device flow. For the device flow, begin stores the device code and sets the
 * provider marker, and complete takes the code out and polls until GitHub decides, the code
 * expires or the marker is no longer GitHub's. Both ways then ask GitHub for the account's name
 * before anything is saved, and end in the same save step. The marker and the pending code live in
 * the shared service, so another command can end a running poll by changing the marker.
 */
#include "forge/github_account.hpp"

#include <algorithm>
#include <thread>

#include "domain/forge_validators.hpp"
#include "forge/oauth_tokens.hpp"
#include "forge/settings_cache.hpp"
#include "forge/sign_in.hpp"
#include "forge/token_store.hpp"

namespace wrenlock {

namespace {

constexpr std::string_view kGithub = "github";
// A day between polls is already past any device code's lifetime.
constexpr std::uint64_t kDeviceIntervalCap = 86'400;

// The marker doubles as the cancel signal: once it is empty or names another provider, the polling
// loop stops.
bool marker_is_github(ForgeService& service) {
    return service.pending_provider.with(
        [](const auto& marker) { return marker == OAuthProvider::Github; });
}

// Compare and clear: a newer sign-in of another provider keeps its marker.
void clear_github_marker(ForgeService& service) {
    service.pending_provider.with([](auto& marker) {
        if (marker == OAuthProvider::Github) marker.reset();
    });
}

// Also serves as the check of the token: if GitHub does not answer with an account, the callers
// stop before saving.
std::expected<std::string, AppError> account_name(ForgeService& service, const std::string& token) {
    auto name = service.github().account(BearerCredentials{token});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    return std::move(*name);
}

// The two steps are passed as functions because save_connection runs them in order and restores
// the previous secret when the second one fails.
std::expected<AccountConnectionSummary, AppError> save_github(ForgeService& service,
                                                              const std::string& token,
                                                              AccountConnectionSummary summary) {
    auto saved = save_connection(
        service, OAuthProvider::Github, [&] { return store_token(service, kGithub, token); },
        [&] { return store_github_connection(service, summary); });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return summary;
}

// Polls until GitHub grants a token; the error ends the sign-in.
std::expected<std::string, AppError> poll_for_token(ForgeService& service,
                                                    const PendingDevice& device) {
    using Clock = std::chrono::steady_clock;
    // A local copy, since a slow-down answer changes it for all the later rounds too.
    auto interval = device.interval;
    for (;;) {
        // Looked at before each request, so a cancelled sign-in sends nothing more. The marker is
        // left alone here, as it may already belong to another sign-in.
        if (!marker_is_github(service)) return std::unexpected(AppError(ErrorCode::Cancelled));
        if (Clock::now() >= device.deadline) {
            clear_github_marker(service);
            return std::unexpected(device_code_expired_error());
        }
        auto poll = poll_device_token(service.oauth(), device.device_code);
        if (!poll) {
            clear_github_marker(service);
            return std::unexpected(map_forge_http_error(poll.error()));
        }
        switch (poll->outcome) {
            case DevicePollOutcome::Granted:
                // The marker is still set at this point; complete_github_authorization clears it.
                return std::move(poll->access_token);
            case DevicePollOutcome::Pending:
                break;
            case DevicePollOutcome::SlowDown:
                interval = slow_down_interval(interval, poll->interval);
                break;
            case DevicePollOutcome::Expired:
                clear_github_marker(service);
                return std::unexpected(device_code_expired_error());
            case DevicePollOutcome::Denied:
                clear_github_marker(service);
                return std::unexpected(
                    AppError::service("l'autorisation a été refusée sur GitHub"));
        }
        // Past the code's expiry nothing is sent any more: waking then ends the sign-in.
        const auto wake = std::min(Clock::now() + interval, device.deadline);
        // Sleeps in short steps so that a cancel is noticed within about one step, not after the
        // whole interval. With an interval of 5 s and 3 s left on the code, the wait lasts 3 s and
        // the next round reports the expiry.
        for (auto now = Clock::now(); now < wake; now = Clock::now()) {
            if (!marker_is_github(service)) return std::unexpected(AppError(ErrorCode::Cancelled));
            std::this_thread::sleep_for(std::min<Clock::duration>(kDevicePollStep, wake - now));
        }
    }
}

}  // namespace

std::expected<AccountConnectionSummary, AppError> connect_github(ForgeService& service,
                                                                 std::string_view token) {
    auto checked = check_access_token(token);
    // Whatever the reason for the refusal, the caller sees InvalidAccount, and no request is made.
    if (!checked) return std::unexpected(AppError(ErrorCode::InvalidAccount));
    auto name = account_name(service, *checked);
    if (!name) return std::unexpected(std::move(name.error()));
    return save_github(service, *checked,
                       AccountConnectionSummary{std::move(*name), CredentialMethod::ApiToken});
}

void to_json(Json& j, const DeviceAuthorization& authorization) {
    j = Json::object();
    j["userCode"] = authorization.user_code;
    j["verificationUri"] = authorization.verification_uri;
    j["expiresIn"] = authorization.expires_in;
}

// Without a client identifier it fails before touching a sign-in already pending. After that check
// the earlier one is cancelled first, so it stays cancelled even when the request for a new code
// fails.
std::expected<DeviceAuthorization, AppError> begin_github_authorization(ForgeService& service) {
    if (!service.oauth().github_client_id)
        return std::unexpected(AppError(ErrorCode::OauthUnavailable));
    cancel_pending_authorization(service);
    auto code = request_device_code(service.oauth());
    if (!code) return std::unexpected(map_forge_http_error(code.error()));
    // Cut what an answer can ask for, so that no deadline overflows the monotonic clock.
    const auto lifetime = std::chrono::seconds(
        std::min<std::uint64_t>(code->expires_in, kAccessTokenLifetimeCap.count()));
    const auto interval =
        std::chrono::seconds(std::min<std::uint64_t>(code->interval, kDeviceIntervalCap));
    // Completing needs both the code and the marker. The device code stays in the service; the
    // caller gets only the user code and the address to open.
    service.pending_device.with([&](auto& pending) {
        pending =
            PendingDevice{code->device_code, interval, std::chrono::steady_clock::now() + lifetime};
    });
    service.pending_provider.with([](auto& marker) { marker = OAuthProvider::Github; });
    return DeviceAuthorization{std::move(code->user_code), std::move(code->verification_uri),
                               code->expires_in};
}

std::expected<AccountConnectionSummary, AppError> complete_github_authorization(
    ForgeService& service) {
    // Taking the code out means that only one completion can poll it; a second call finds nothing
    // and ends as Cancelled. After a failure the sign-in has to begin again.
    auto device = take_pending(service.pending_device);
    if (!device) return std::unexpected(AppError(ErrorCode::Cancelled));
    auto token = poll_for_token(service, *device);
    if (!token) return std::unexpected(std::move(token.error()));
    // Polling is over, so the marker goes before the account request: a failure there leaves no
    // sign-in marked as pending.
    clear_github_marker(service);
    auto name = account_name(service, *token);
    if (!name) return std::unexpected(std::move(name.error()));
    return save_github(service, *token,
                       AccountConnectionSummary{std::move(*name), CredentialMethod::OAuth});
}

std::expected<void, AppError> disconnect_github(ForgeService& service) {
    // A GitHub connection never has a cached access token.
    return remove_connection(service, OAuthProvider::Github, false,
                             [](StoredSettings& settings) { settings.github.reset(); });
}

// Replaces the whole GitHub entry, which has the same record type as GitLab's. The token is not
// part of it; store_token files that separately.
std::expected<void, AppError> store_github_connection(ForgeService& service,
                                                      const AccountConnectionSummary& summary) {
    auto written = change_forge_settings(service, [&](StoredSettings& settings) {
        settings.github = StoredGitLab{summary.display_name, summary.method};
    });
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

}  // namespace wrenlock
