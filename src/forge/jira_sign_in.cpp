/*
 * Finishes a Jira browser sign-in by turning the tokens from the OAuth callback into one stored
 * connection. `complete_jira_authorization` connects at once when a single usable site is found;
 * otherwise it parks tokens and sites in `service.pending_jira_sites` and a later
 * `choose_jira_site` picks one. Both paths end in `store_jira_site`, which reads the account
 * before saving anything.
 */
#include "forge/jira_sign_in.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "forge/settings_cache.hpp"
#include "forge/sign_in.hpp"

namespace wrenlock {

// The variant has two alternatives, so once `get_if` has ruled out the connection, `std::get` on
// the list cannot throw.
Json jira_sites_dto(JiraSignInOutcome outcome) {
    Json result = Json::object();
    if (auto* stored = std::get_if<StoredJira>(&outcome)) {
        result["kind"] = "connected";
        result["account"] = connection_summary(*stored);
    } else {
        result["kind"] = "chooseSite";
        result["sites"] = std::get<std::vector<JiraSite>>(outcome);
    }
    return result;
}

// Checks characters and length only, not grouping: "0a1B-9" passes, while "a/b" and an empty id do
// not.
bool is_jira_cloud_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return hex_digit_value(c) >= 0 || c == '-'; });
}

std::expected<JiraSignInOutcome, AppError> complete_jira_authorization(ForgeService& service) {
    auto tokens = serve_oauth_callback(service, OAuthProvider::Jira);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto listed = service.jira().accessible_resources(tokens->access_token);
    if (!listed) return std::unexpected(map_forge_http_error(listed.error()));
    std::vector<JiraSite> sites;
    // Filtering precedes the count, so with three listed sites of which one has a valid id, that
    // one is connected without asking.
    for (auto& site : *listed)
        if (is_jira_cloud_id(site.id)) sites.push_back(std::move(site));
    if (sites.empty()) return std::unexpected(AppError(ErrorCode::NoJiraSite));
    if (sites.size() == 1) {
        auto stored = store_jira_site(service, *tokens, sites.front());
        if (!stored) return std::unexpected(std::move(stored.error()));
        return JiraSignInOutcome(std::move(*stored));
    }
    // Stores copies, because `sites` is still needed for the answer below.
    service.pending_jira_sites.with([&](auto& pending) {
        pending = PendingJiraSites{*tokens, sites};
    });
    return JiraSignInOutcome(std::move(sites));
}

std::expected<JiraConnectionSummary, AppError> choose_jira_site(ForgeService& service,
                                                                std::string_view id) {
    // Takes the offer out of the shared slot first, so a second call made meanwhile finds nothing
    // to choose from.
    auto offer = take_pending(service.pending_jira_sites);
    if (!offer) return std::unexpected(AppError(ErrorCode::NotConnected));
    const auto& sites = offer->sites;
    const auto match =
        std::find_if(sites.begin(), sites.end(), [&](const JiraSite& s) { return s.id == id; });
    if (match == sites.end()) {
        // `sites` and `match` refer into `offer` and must not be used after this move.
        put_back_pending(service.pending_jira_sites, std::move(offer));
        return std::unexpected(AppError(ErrorCode::InvalidReference));
    }
    auto stored = store_jira_site(service, offer->tokens, *match);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return connection_summary(*stored);
}

std::expected<StoredJira, AppError> store_jira_site(ForgeService& service,
                                                    const TokenResponse& tokens,
                                                    const JiraSite& site) {
    // Passing the site's id as cloud id sends this request through the gateway. It runs first, so
    // a failure here leaves the stored connection untouched.
    auto name = service.jira().myself(
        JiraAccess{site.url, site.id, BearerCredentials{tokens.access_token}});
    if (!name) return std::unexpected(map_forge_http_error(name.error()));
    StoredJira record{site.url, site.id, std::string(), std::move(*name), CredentialMethod::OAuth};
    // The lambda copies `record` rather than moving it, since it is returned afterwards.
    auto saved = save_sign_in_connection(service, OAuthProvider::Jira, tokens,
                                         [&](StoredSettings& s) { s.jira = record; });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return record;
}

}  // namespace wrenlock
