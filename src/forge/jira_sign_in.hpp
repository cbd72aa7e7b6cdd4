#pragma once

#include <expected>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "forge/connections.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The end of a Jira Cloud browser sign-in: the connection made with its only site, or the
// sites the account must choose from, in the service's order.
using JiraSignInOutcome = std::variant<StoredJira, std::vector<JiraSite>>;

// What the front end gets: {"kind": "connected", "account": JiraConnectionSummary} (never the
// cloud id) or {"kind": "chooseSite", "sites": [{"id", "url", "name"}, …]}.
Json jira_sites_dto(JiraSignInOutcome outcome);

// Cloud ids of 1 to 64 ASCII hexadecimal digits (either case) and "-".
bool is_jira_cloud_id(std::string_view id);

// Waits for the Jira sign-in (serve_oauth_callback), lists the sites its token reaches and
// connects the only one, or leaves the choice in `pending_jira_sites` (replacing an earlier
// one). noJiraSite when none is usable; the tokens are then dropped.
std::expected<JiraSignInOutcome, AppError> complete_jira_authorization(ForgeService& service);

// Connects the site of that id among those the last sign-in offered. Nothing offered:
// notConnected. No such id: invalidReference, and the offer goes back unless a newer one came
// meanwhile. Otherwise the offer is used up, whatever store_jira_site answers.
std::expected<JiraConnectionSummary, AppError> choose_jira_site(ForgeService& service,
                                                                std::string_view id);

// Reads the account on the site through the gateway (display name, else "Compte Atlassian"),
// records the tokens and saves the connection (method oauth, no e-mail, the cloud id). A failed
// settings write puts the previous Jira secret back.
std::expected<StoredJira, AppError> store_jira_site(ForgeService& service,
                                                    const TokenResponse& tokens,
                                                    const JiraSite& site);

}  // namespace wrenlock
