#pragma once

#include <expected>
#include <string_view>

#include "core/app_error.hpp"
#include "forge/connections.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// The Azure DevOps connection: a personal access token for one organization, or a browser
// sign-in (its refresh token is the secret "azure") with the organization the account chose.

// Trims both texts and checks them (organization: 1 to 50 ASCII letters, digits and '-', no
// '-' at either end; token: 1 to 4096 bytes without white space or control characters), else
// invalidAccount with nothing sent. Checks the token on the organization's connectionData as
// Basic with an empty user, then drops any cached access token, stores the token and saves the
// connection with method apiToken. Any failure of the check leaves an earlier connection as it
// was.
std::expected<AzureConnectionSummary, AppError> connect_azure(ForgeService& service,
                                                              std::string_view organization,
                                                              std::string_view token);

// The cached access token, the secret and the settings entry removed; also with nothing
// connected.
std::expected<void, AppError> disconnect_azure(ForgeService& service);

// Connects the organization chosen among those a sign-in offered: the name must equal one of
// them byte for byte. Nothing pending: notConnected. No match: invalidReference, and the offer
// goes back for another try unless a newer sign-in has left one meanwhile. Otherwise the offer
// is consumed, whatever store_azure_organization answers.
std::expected<AzureConnectionSummary, AppError> choose_azure_organization(ForgeService& service,
                                                                          std::string_view name);

// Finishes the browser sign-in that begin_atlassian_authorization started for Azure DevOps: waits
// for the code (serve_oauth_callback), reads the account's member id and its organizations
// (valid names, sorted by their lower-case form, neighbours that are equal dropped), then
// connects the only one ({"kind": "connected", "account": …}) or offers them all
// ({"kind": "chooseOrganization", "organizations": […]}, replacing an earlier offer).
std::expected<Json, AppError> complete_azure_authorization(ForgeService& service);

// The end of a browser sign-in for one organization: checks the access token on its
// connectionData (as bearer), records the token answer (refresh token stored, access token
// cached) and saves the connection with method oauth.
std::expected<AzureConnectionSummary, AppError> store_azure_organization(
    ForgeService& service, const TokenResponse& answer, std::string_view organization);

}  // namespace wrenlock
