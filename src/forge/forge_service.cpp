/*
 * Turns the build settings and the environment into the one object that the forge commands share:
 * the API clients, the OAuth settings, the return path of browser sign-ins and the path of the
 * settings. A JSON file can first replace some of the build values. The constructor then lets
 * environment variables move certain hosts, though only to a local http address with a port. Base
 * addresses lose their trailing slashes so that paths can be appended to them. Whether the relay
 * base is accepted decides between relay and loopback sign-in, and with it which kind of OAuth
 * client Jira and Bitbucket get.
 */
#include "forge/forge_service.hpp"

#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "domain/local_address.hpp"
#include "forge/oauth_build_settings.hpp"

namespace wrenlock {

namespace {

std::string without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

// The environment wins over the fallback. A variable that is refused counts as absent, so a bad
// value silently leaves the build's address in use.
std::string override_or(const EnvironmentMap& env, std::string_view name,
                        std::string_view fallback) {
    if (auto value = endpoint_override(env, name)) return std::move(*value);
    return without_trailing_slashes(fallback);
}

// Turns a blank build value into "absent", which is what the sign-in code tests for, and trims the
// others.
std::optional<std::string> non_blank(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The host name of an address: between "://" and the first "/", ":" or the end.
std::string host_of(std::string_view url) {
    // The scheme has to go first, since its own ":" would otherwise end the host at "https".
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    // With neither "/" nor ":" left the search gives npos, and substr then keeps the whole rest.
    return std::string(url.substr(0, url.find_first_of("/:")));
}

std::string secret_service_name(const EnvironmentMap& env) {
    if (auto it = env.find("SECRET_SERVICE"); it != env.end() && is_valid_utf8(it->second))
        return it->second;
    return std::string(kDefaultSecretService);
}

// One variable stands for the whole set of Azure DevOps bases: when it is accepted, none of the
// build's three is used.
AzureDevOpsEndpoints azure_endpoints(const EnvironmentMap& env, const ForgeBuildSettings& build) {
    if (auto value = endpoint_override(env, "AZURE_DEVOPS_API_URL"))
        return AzureDevOpsEndpoints::at(*value);
    return azure_devops_endpoints(build);
}

// Expects a base that accept_relay_base has returned: its trailing slashes are gone, so the
// callback path joins with a single "/". The chosen alternative is constructed in place rather
// than moved in.
OAuthRedirect make_redirect(const std::optional<std::string>& relay_base,
                            const ForgeBuildSettings& build) {
    if (relay_base)
        return OAuthRedirect(std::in_place_type<RelayRedirect>, *relay_base + "/oauth/callback",
                             build.sign_in_wait_limit);
    return OAuthRedirect(std::in_place_type<LoopbackReceiver>, build.loopback_port,
                         build.sign_in_wait_limit);
}

}  // namespace

// Sets only the relay and the client values; the hosts, the loopback port and the wait limit keep
// the defaults of their declarations.
ForgeBuildSettings ForgeBuildSettings::from_build() {
    ForgeBuildSettings build;
    build.relay_base = std::string(oauth_build::oauth_relay_url);
    build.jira_client_id = std::string(oauth_build::jira_client_id);
    build.jira_client_secret = std::string(oauth_build::jira_client_secret);
    build.bitbucket_client_id = std::string(oauth_build::bitbucket_client_id);
    build.bitbucket_client_secret = std::string(oauth_build::bitbucket_client_secret);
    build.gitlab_client_id = std::string(oauth_build::gitlab_client_id);
    build.github_client_id = std::string(oauth_build::github_client_id);
    build.azure_client_id = std::string(oauth_build::azure_client_id);
    return build;
}

std::optional<std::string> endpoint_override(const EnvironmentMap& env, std::string_view name) {
    const auto it = env.find(name);
    if (it == env.end() || !is_valid_utf8(it->second)) return std::nullopt;
    if (!is_local_http_address(it->second,
                               LocalAddressRule{.allow_ipv6 = false, .require_port = true}))
        return std::nullopt;
    return without_trailing_slashes(it->second);
}

std::optional<std::string> relay_token_base(std::string_view relay_base) {
    const std::string base = without_trailing_slashes(trim_unicode(relay_base));
    if (base.starts_with("https://")) return base;
    // Both prefixes are 17 characters long and end in the ":" before the port, so a local address
    // without a port gets no token base.
    if (base.size() >= 17 &&
        (base.starts_with("http://127.0.0.1:") || base.starts_with("http://localhost:")))
        return base;
    return std::nullopt;
}

std::expected<void, std::string> apply_forge_build_overrides(ForgeBuildSettings& build,
                                                             const Json& overrides) {
    if (!overrides.is_object()) return std::unexpected(std::string("(not an object)"));
    struct Member {
        std::string_view key;
        std::string ForgeBuildSettings::*field;
        bool local_host;
    };
    // The flag marks the hosts that must be local. "relayUrl" is not marked: it is judged later by
    // accept_relay_base, and a value refused there means loopback mode.
    static constexpr Member kMembers[] = {
        {"relayUrl", &ForgeBuildSettings::relay_base, false},
        {"jiraClientId", &ForgeBuildSettings::jira_client_id, false},
        {"jiraClientSecret", &ForgeBuildSettings::jira_client_secret, false},
        {"bitbucketClientId", &ForgeBuildSettings::bitbucket_client_id, false},
        {"bitbucketClientSecret", &ForgeBuildSettings::bitbucket_client_secret, false},
        {"gitlabClientId", &ForgeBuildSettings::gitlab_client_id, false},
        {"githubClientId", &ForgeBuildSettings::github_client_id, false},
        {"azureClientId", &ForgeBuildSettings::azure_client_id, false},
        {"atlassianGatewayUrl", &ForgeBuildSettings::atlassian_gateway_base, true},
        {"atlassianAuthUrl", &ForgeBuildSettings::atlassian_auth_base, true},
        {"bitbucketWebUrl", &ForgeBuildSettings::bitbucket_web_base, true},
        {"gitlabWebUrl", &ForgeBuildSettings::gitlab_web_base, true},
    };
    // Work on a copy, so that a bad member found late leaves the caller's settings as they were:
    // either all the overrides apply or none does.
    ForgeBuildSettings changed = build;
    for (const auto& [key, value] : overrides.items()) {
        const Member* member = nullptr;
        for (const auto& m : kMembers)
            if (m.key == key) member = &m;
        // The error carries the key alone, never the value, because the value may be a client
        // secret.
        if (member == nullptr || !value.is_string()) return std::unexpected(key);
        const auto& text = value.get_ref<const std::string&>();
        if (member->local_host &&
            !is_local_http_address(text,
                                   LocalAddressRule{.allow_ipv6 = false, .require_port = true}))
            return std::unexpected(key);
        changed.*(member->field) = text;
    }
    build = std::move(changed);
    return {};
}

// Starts from the compiled-in values, so a file needs to name only the members it changes. An
// empty object gives the build settings unchanged.
std::expected<ForgeBuildSettings, std::string> read_forge_build_file(
    const std::filesystem::path& path) {
    auto bytes = read_text_file(path);
    if (!bytes) return std::unexpected("cannot read the file: " + bytes.error().text);
    auto parsed = parse_json_strict(*bytes);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string("the file is not one JSON object"));
    auto build = ForgeBuildSettings::from_build();
    if (auto applied = apply_forge_build_overrides(build, *parsed); !applied)
        return std::unexpected("member \"" + applied.error() +
                               "\" is unknown, not a text, or not a local http address with a "
                               "port");
    return build;
}

std::optional<std::string> accept_relay_base(std::string_view value) {
    const std::string base = without_trailing_slashes(trim_unicode(value));
    constexpr std::string_view kHttps = "https://";
    if (base.starts_with(kHttps) && base.size() > kHttps.size()) return base;
    if (is_local_http_address(base, LocalAddressRule{.allow_ipv6 = true, .require_port = false}))
        return base;
    return std::nullopt;
}

AzureDevOpsEndpoints azure_devops_endpoints(const ForgeBuildSettings& build) {
    return AzureDevOpsEndpoints{without_trailing_slashes(build.azure_devops.api_base),
                                without_trailing_slashes(build.azure_devops.profile_base),
                                without_trailing_slashes(build.azure_devops.identities_base)};
}

// Members are initialised in the order of their declaration, so the clients exist before the body
// reads from them. BITBUCKET_API_URL and GITLAB_API_URL replace the whole base, including the
// "/2.0" or "/api/v4" that the build address gets. The Jira gateway has no variable and moves only
// through the build settings.
ForgeService::ForgeService(const EnvironmentMap& env, const std::filesystem::path& config_dir,
                           const ForgeBuildSettings& build)
    : jira_(without_trailing_slashes(build.atlassian_gateway_base), build_http_agent()),
      bitbucket_(override_or(env, "BITBUCKET_API_URL", build.bitbucket_api_host + "/2.0"),
                 build_http_agent()),
      gitlab_(override_or(env, "GITLAB_API_URL",
                          without_trailing_slashes(build.gitlab_web_base) + "/api/v4"),
              build_http_agent()),
      github_(override_or(env, "GITHUB_API_URL", build.github_api_base), build_http_agent()),
      azure_(azure_endpoints(env, build), build_http_agent()),
      secret_service_(secret_service_name(env)),
      settings_path_(config_dir / kForgeSettingsFileName),
      redirect_(make_redirect(accept_relay_base(build.relay_base), build)) {
    // The relay decides both the return path (above) and the kind of the Jira and Bitbucket
    // clients: with it they are public, the relay holding their secrets. Its token exchanges
    // need a stricter address than the return path does.
    const auto relay_base = accept_relay_base(build.relay_base);
    oauth_.relay_mode = relay_base.has_value();
    if (relay_base) oauth_.relay_base = relay_token_base(*relay_base);
    oauth_.azure_tenant = "organizations";
    oauth_.jira_auth_base = without_trailing_slashes(build.atlassian_auth_base);
    oauth_.bitbucket_auth_base =
        without_trailing_slashes(build.bitbucket_web_base) + "/site/oauth2";
    oauth_.gitlab_auth_base = without_trailing_slashes(build.gitlab_web_base);
    oauth_.github_auth_base = override_or(env, "GITHUB_AUTH_URL", build.github_web_base);
    oauth_.azure_auth_base =
        override_or(env, "AZURE_DEVOPS_AUTH_URL", build.microsoft_identity_base);
    // Taken from the gateway the client really uses, so the audience follows an overridden
    // gateway; only the host is kept, without scheme, port or path.
    oauth_.jira_audience = host_of(jira_.gateway_base());
    // In relay mode any client secrets in the build settings are left unused.
    if (oauth_.relay_mode) {
        oauth_.jira_client = oauth_public_client(build.jira_client_id);
        oauth_.bitbucket_client = oauth_public_client(build.bitbucket_client_id);
    } else {
        oauth_.jira_client =
            oauth_client_with_secret(build.jira_client_id, build.jira_client_secret);
        oauth_.bitbucket_client =
            oauth_client_with_secret(build.bitbucket_client_id, build.bitbucket_client_secret);
    }
    // These three have no secret in either mode. A blank identifier becomes nothing, which
    // begin_github_authorization answers with OauthUnavailable.
    oauth_.gitlab_client_id = non_blank(build.gitlab_client_id);
    oauth_.github_client_id = non_blank(build.github_client_id);
    oauth_.azure_client_id = non_blank(build.azure_client_id);
}

}  // namespace wrenlock
