/*
 * Builds the JSON that describes the connections and the sign-ins that can be started. It works on
 * a copy of the settings, so their lock is already released while the connection summaries are
 * made.
 */
#include "forge/settings_summary.hpp"

#include "forge/connections.hpp"
#include "forge/settings_cache.hpp"

namespace wrenlock {

namespace {

template <class Record>
Json summary_or_null(const std::optional<Record>& record) {
    // Becomes a JSON null, so the key stays present in the summary when there is no connection.
    if (!record) return nullptr;
    return Json(connection_summary(*record));
}

}  // namespace

// The values are matched to the fields of OAuthAvailability by position. They are all bool, so two
// swapped lines would still compile and report the wrong provider.
OAuthAvailability oauth_availability(const OAuthSettings& settings) {
    return {oauth_sign_in_available(settings, OAuthProvider::Jira),
            oauth_sign_in_available(settings, OAuthProvider::Bitbucket),
            oauth_sign_in_available(settings, OAuthProvider::Gitlab),
            oauth_sign_in_available(settings, OAuthProvider::Github),
            oauth_sign_in_available(settings, OAuthProvider::Azure)};
}

// Found by the JSON library when forge_settings_summary writes Json(availability).
void to_json(Json& j, const OAuthAvailability& availability) {
    j = Json::object();
    j["jira"] = availability.jira;
    j["bitbucket"] = availability.bitbucket;
    j["gitlab"] = availability.gitlab;
    j["github"] = availability.github;
    j["azure"] = availability.azure;
}

std::expected<Json, AppError> forge_settings_summary(ForgeService& service) {
    const auto availability = oauth_availability(service.oauth());
    auto settings = settings_snapshot(service);
    if (!settings) return std::unexpected(std::move(settings.error()));
    Json summary = Json::object();
    summary["jira"] = summary_or_null(settings->jira);
    summary["bitbucket"] = summary_or_null(settings->bitbucket);
    summary["gitlab"] = summary_or_null(settings->gitlab);
    summary["github"] = summary_or_null(settings->github);
    summary["azure"] = summary_or_null(settings->azure);
    summary["linkIssues"] = settings->link_issues;
    summary["oauth"] = Json(availability);
    return summary;
}

}  // namespace wrenlock
