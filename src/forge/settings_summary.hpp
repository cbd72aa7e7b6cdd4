#pragma once

#include <expected>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "forge/forge_service.hpp"

namespace wrenlock {

// Which browser or device sign-ins the build can start (oauth_sign_in_available).
struct OAuthAvailability {
    bool jira = false;
    bool bitbucket = false;
    bool gitlab = false;
    bool github = false;
    bool azure = false;
    bool operator==(const OAuthAvailability&) const = default;
};
OAuthAvailability oauth_availability(const OAuthSettings& settings);
void to_json(Json& j, const OAuthAvailability& availability);

// {"jira", "bitbucket", "gitlab", "github", "azure", "linkIssues", "oauth"}: each connection's
// summary or null, from one snapshot of the settings (nothing is written).
std::expected<Json, AppError> forge_settings_summary(ForgeService& service);

}  // namespace wrenlock
