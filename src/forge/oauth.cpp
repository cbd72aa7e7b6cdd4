/*
 * Speaks OAuth with the five services: builds the browser address for a sign-in, trades codes for
 * tokens, and runs GitHub's device-code flow. Requests go out through post_form, which hands back
 * any HTTP status as a reply; the separate read_ functions then turn status and body into a result
 * or an error, without touching the network. GitLab and Azure use PKCE: authorize_url leaves a
 * verifier in the settings' store, and it must be taken from there for the code exchange. Jira and
 * Bitbucket rely on a client secret, or on a relay that supplies the client itself.
 */
#include "forge/oauth.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "domain/forge_validators.hpp"
#include "domain/local_address.hpp"

namespace wrenlock {

namespace {

// Returned before any request is sent, when the settings lack the client that the provider needs.
constexpr std::string_view kNotConfigured = "connexion par le navigateur non configurée";
// For replies with a success status whose required fields are absent or malformed.
constexpr std::string_view kUnreadable = "réponse illisible du service";
// Kept apart from unauthorized(): here the application's own identifiers are refused, so signing
// in again would not help.
constexpr std::string_view kClientRefused =
    "le service refuse l'application Wrenlock : ses identifiants OAuth sont à vérifier";

// Text made only of white space counts as absent, so a blank setting or reply field never passes
// for a value.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A trimmed non-empty string at the pointer.
std::optional<std::string> text_at(const Json& value, std::string_view pointer) {
    const Json* found = value_at_pointer(value, pointer);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return trimmed_non_empty(found->get<std::string>());
}

// A top-level member that is a non-negative integer.
std::optional<std::uint64_t> unsigned_member(const Json& value, std::string_view key) {
    const Json* found = json_member(value, key);
    if (found == nullptr) return std::nullopt;
    // Two tests are needed because the JSON type stores signed and unsigned integers apart. A
    // string such as "3600", a fraction or a negative number gives nothing, and callers fall back
    // to their default.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(found->get<std::int64_t>());
    return std::nullopt;
}

// Counts code points and cuts on their boundary, so a multi-byte character is never split: one
// character of "éa" is two bytes. A text shorter than `count` comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

// The reply body as JSON; a body that does not parse counts as null.
Json reply_json(const FormReply& reply) {
    // Null has no members, so later lookups find nothing and an HTML error page is judged by its
    // status alone.
    if (auto parsed = parse_service_json(reply.body)) return std::move(*parsed);
    return Json();
}

bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

ForgeHttpError status_error(std::uint16_t status) {
    return ForgeHttpError::service(fmt::format("le service a répondu {}", status));
}

std::string azure_endpoint(const OAuthSettings& settings, std::string_view leaf) {
    return fmt::format("{}/{}/oauth2/v2.0/{}", settings.azure_auth_base, settings.azure_tenant,
                       leaf);
}

// jira and bitbucket need their client and, without a relay, a secret.
const OAuthClientConfig* confidential_client(const OAuthSettings& settings,
                                             OAuthProvider provider) {
    // Any provider other than Jira selects the Bitbucket client, so only these two may be passed.
    // The pointer returned points into `settings` and lasts no longer than the client stored
    // there.
    const auto& client =
        provider == OAuthProvider::Jira ? settings.jira_client : settings.bitbucket_client;
    if (!client) return nullptr;
    // With a relay address the client is enough, even with an empty secret, because exchange_token
    // then sends no credentials.
    if (settings.relay_base) return &*client;
    // Relay mode without a relay address counts as not configured, even when a secret is present,
    // so there is no silent fall back to direct exchange.
    if (settings.relay_mode || client->client_secret.empty()) return nullptr;
    return &*client;
}

std::expected<std::string, ForgeHttpError> new_pkce_pair(OAuthSettings& settings,
                                                         OAuthProvider provider) {
    auto verifier = pkce_verifier();
    if (!verifier) return std::unexpected(verifier.error());
    // The challenge is computed before the verifier is moved into the store. Storing replaces the
    // provider's earlier verifier, so only the latest sign-in address can still be completed.
    auto challenge = pkce_challenge(*verifier);
    settings.pkce_verifiers.put(provider, std::move(*verifier));
    return challenge;
}

}  // namespace

// Uses the same conditions as the requests themselves, so a provider reported as available does
// not then fail as not configured. For GitHub it means the device-code flow, since authorize_url
// refuses that provider.
bool oauth_sign_in_available(const OAuthSettings& settings, OAuthProvider provider) {
    switch (provider) {
        case OAuthProvider::Jira:
        case OAuthProvider::Bitbucket:
            return confidential_client(settings, provider) != nullptr;
        case OAuthProvider::Gitlab:
            return settings.gitlab_client_id.has_value();
        case OAuthProvider::Github:
            return settings.github_client_id.has_value();
        case OAuthProvider::Azure:
            return settings.azure_client_id.has_value();
    }
    return false;
}

// These names are also part of the relay's path in exchange_token, for example
// "/v1/oauth/jira/token", so changing one changes the address that is called.
std::string_view oauth_provider_name(OAuthProvider provider) {
    switch (provider) {
        case OAuthProvider::Jira:
            return "jira";
        case OAuthProvider::Bitbucket:
            return "bitbucket";
        case OAuthProvider::Gitlab:
            return "gitlab";
        case OAuthProvider::Github:
            return "github";
        case OAuthProvider::Azure:
            return "azure";
    }
    return "jira";
}

std::optional<OAuthClientConfig> oauth_client_with_secret(
    const std::optional<std::string>& client_id, const std::optional<std::string>& client_secret) {
    auto id = trimmed_non_empty(client_id);
    auto secret = trimmed_non_empty(client_secret);
    // Half a configuration counts as none: an identifier without its secret, or the reverse, gives
    // nothing.
    if (!id || !secret) return std::nullopt;
    return OAuthClientConfig{std::move(*id), std::move(*secret)};
}

std::optional<OAuthClientConfig> oauth_public_client(const std::optional<std::string>& client_id) {
    auto id = trimmed_non_empty(client_id);
    if (!id) return std::nullopt;
    // The empty secret marks a public client. confidential_client accepts it only when a relay
    // address is set.
    return OAuthClientConfig{std::move(*id), {}};
}

void PkceVerifiers::put(OAuthProvider provider, std::string verifier) {
    std::lock_guard lock(mutex_);
    // Assignment overwrites, so at most one verifier is pending per provider.
    verifiers_[provider] = std::move(verifier);
}

// Finding and erasing happen under one lock, so a verifier is handed out once, even when two
// callers ask at the same time. A second call gives nothing until the next put().
std::optional<std::string> PkceVerifiers::take(OAuthProvider provider) {
    std::lock_guard lock(mutex_);
    auto it = verifiers_.find(provider);
    if (it == verifiers_.end()) return std::nullopt;
    auto verifier = std::move(it->second);
    verifiers_.erase(it);
    return verifier;
}

// Fills exactly `count` bytes or fails; a partly filled buffer is never returned. The string holds
// raw bytes, zeros included, so its size matters and not a terminator.
std::expected<std::string, std::string> os_random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const auto n = ::getrandom(out.data() + done, count - done, 0);
        if (n >= 0) {
            // The kernel may give fewer bytes than asked, so the loop goes on from where it
            // stopped: 20 of 32 leaves 12 to fetch at offset 20.
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A signal interrupted the call before any byte came; asking again is enough.
        if (errno == EINTR) continue;
        if (errno != ENOSYS) return std::unexpected(os_error_text(errno));
        // A kernel without the system call: the random device gives the same bytes.
        const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(os_error_text(errno));
        // Continues from `done` and leaves only when the buffer is full, which also ends the outer
        // loop.
        while (done < count) {
            const auto r = ::read(fd, out.data() + done, count - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // Saved before close, which may change errno. A read of 0 bytes sets no errno, so
                // EIO stands in for it.
                const int err = r < 0 ? errno : EIO;
                ::close(fd);
                return std::unexpected(os_error_text(err));
            }
            done += static_cast<std::size_t>(r);
        }
        ::close(fd);
    }
    return out;
}

std::expected<std::string, ForgeHttpError> pkce_verifier() {
    // 256 random bits need 43 base64url digits, the shortest verifier that PKCE allows; fewer
    // bytes would fall below it.
    auto bytes = os_random_bytes(32);
    if (!bytes)
        return std::unexpected(ForgeHttpError::service("aléa indisponible : " + bytes.error()));
    return base64url_encode(
        std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
}

// Hashes the verifier's text, not the random bytes behind it, because the service repeats the
// computation on the characters it receives.
std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // `length` is set to the 32 bytes of SHA-256; the buffer is larger, so only that part is
    // encoded.
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url_encode(std::span(digest, length));
}

// `settings` is not const because GitLab and Azure store a new verifier on each call. Build the
// address once per sign-in: a second call makes the first address useless.
std::expected<std::string, ForgeHttpError> authorize_url(OAuthSettings& settings,
                                                         OAuthProvider provider,
                                                         std::string_view state,
                                                         std::string_view redirect_uri) {
    switch (provider) {
        // GitHub goes through request_device_code and poll_device_token instead of a browser
        // redirect.
        case OAuthProvider::Github:
            return std::unexpected(
                ForgeHttpError::service("GitHub se connecte par code d'appareil"));
        case OAuthProvider::Jira: {
            const auto* client = confidential_client(settings, provider);
            if (client == nullptr)
                return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
            return fmt::format(
                "{}/authorize?audience={}&client_id={}&scope={}&redirect_uri={}&state={}"
                "&response_type=code&prompt=consent",
                settings.jira_auth_base, settings.jira_audience, percent_encode(client->client_id),
                percent_encode("read:jira-work read:jira-user offline_access"),
                percent_encode(redirect_uri), percent_encode(state));
        }
        case OAuthProvider::Bitbucket: {
            const auto* client = confidential_client(settings, provider);
            if (client == nullptr)
                return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
            // `redirect_uri` is left out here, so the browser returns to the callback registered
            // with the Bitbucket client, whatever the caller passed.
            return fmt::format("{}/authorize?client_id={}&response_type=code&state={}",
                               settings.bitbucket_auth_base, percent_encode(client->client_id),
                               percent_encode(state));
        }
        case OAuthProvider::Gitlab: {
            if (!settings.gitlab_client_id)
                return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
            // Comes after the client check, so an unconfigured provider leaves the stored verifier
            // alone.
            auto challenge = new_pkce_pair(settings, provider);
            if (!challenge) return std::unexpected(challenge.error());
            return fmt::format(
                "{}/oauth/authorize?client_id={}&redirect_uri={}&response_type=code&state={}"
                "&scope={}&code_challenge={}&code_challenge_method=S256",
                settings.gitlab_auth_base, percent_encode(*settings.gitlab_client_id),
                percent_encode(redirect_uri), percent_encode(state),
                percent_encode("api read_user"), *challenge);
        }
        case OAuthProvider::Azure: {
            if (!settings.azure_client_id)
                return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
            auto challenge = new_pkce_pair(settings, provider);
            if (!challenge) return std::unexpected(challenge.error());
            return fmt::format(
                "{}?client_id={}&response_type=code&redirect_uri={}&response_mode=query&scope={}"
                "&state={}&code_challenge={}&code_challenge_method=S256&prompt=select_account",
                azure_endpoint(settings, "authorize"), percent_encode(*settings.azure_client_id),
                percent_encode(redirect_uri), percent_encode(kAzureDevOpsScope),
                percent_encode(state), *challenge);
        }
    }
    return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
}

// Fails only when no answer came back. A 400 or 500 is a normal result here, and the caller has to
// look at the status.
std::expected<FormReply, ForgeHttpError> post_form(
    const ForgeHttpClient& client, std::string_view url,
    const std::optional<std::pair<std::string, std::string>>& basic, const TokenRequestBody& body) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::string(url);
    request.headers.emplace_back("Accept", "application/json");
    if (basic)
        request.headers.emplace_back("Authorization",
                                     basic_authorization(basic->first, basic->second));
    // The body's type decides the encoding: fields become "a=1&b=2" with names and values escaped,
    // JSON is sent as it is. The Content-Type has to match, so it is set in the same branch.
    if (const auto* fields = std::get_if<FormFields>(&body)) {
        std::string encoded;
        for (const auto& [name, value] : *fields) {
            if (!encoded.empty()) encoded.push_back('&');
            encoded += percent_encode(name);
            encoded.push_back('=');
            encoded += percent_encode(value);
        }
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = std::move(encoded);
    } else {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = dump_json(std::get<Json>(body));
    }
    auto answer = client.send(request);
    if (!answer) return std::unexpected(answer.error());
    // Clamped before narrowing, since a plain cast would wrap: 65736 would become 200 and pass for
    // success. It becomes 65535 instead, and a negative status becomes 0.
    const auto status = static_cast<std::uint16_t>(
        std::clamp<long>(answer->status, 0, std::numeric_limits<std::uint16_t>::max()));
    return FormReply{status, std::move(answer->body)};
}

// Adds only what identifies the client, plus the scope for Azure. The grant type, the code and,
// for GitLab and Azure, the PKCE verifier must already be in `fields`; the verifier store is not
// read here.
std::expected<TokenResponse, ForgeHttpError> exchange_token(const OAuthSettings& settings,
                                                            OAuthProvider provider,
                                                            const FormFields& fields) {
    const auto not_configured = [] {
        return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
    };
    // Holds an error from the start, so a provider value that matches no case ends as a failure
    // rather than an empty reply.
    std::expected<FormReply, ForgeHttpError> reply =
        std::unexpected(ForgeHttpError::unauthorized());
    switch (provider) {
        case OAuthProvider::Github:
            return std::unexpected(
                ForgeHttpError::service("GitHub se connecte par code d'appareil"));
        case OAuthProvider::Jira:
        case OAuthProvider::Bitbucket: {
            const auto* client = confidential_client(settings, provider);
            if (client == nullptr) return not_configured();
            if (settings.relay_base) {
                // The relay adds the client and its registered callback itself.
                Json body = Json::object();
                for (const auto& [name, value] : fields)
                    if (name != "redirect_uri") body[name] = value;
                reply = post_form(settings.http,
                                  fmt::format("{}/v1/oauth/{}/token", *settings.relay_base,
                                              oauth_provider_name(provider)),
                                  std::nullopt, body);
            } else if (provider == OAuthProvider::Jira) {
                Json body = Json::object();
                body["client_id"] = client->client_id;
                body["client_secret"] = client->client_secret;
                // Written after the client members, so a field with the same name would replace
                // them.
                for (const auto& [name, value] : fields) body[name] = value;
                reply = post_form(settings.http, settings.jira_auth_base + "/oauth/token",
                                  std::nullopt, body);
            } else {
                // Bitbucket gets the client in the Authorization header and the fields as a form,
                // where Jira gets everything in one JSON body.
                reply = post_form(settings.http, settings.bitbucket_auth_base + "/access_token",
                                  std::pair{client->client_id, client->client_secret}, fields);
            }
            break;
        }
        case OAuthProvider::Gitlab: {
            if (!settings.gitlab_client_id) return not_configured();
            // A public client sends its identifier without a secret; the PKCE verifier is what
            // shows that the exchange comes from whoever began the sign-in.
            FormFields form{{"client_id", *settings.gitlab_client_id}};
            form.insert(form.end(), fields.begin(), fields.end());
            reply = post_form(settings.http, settings.gitlab_auth_base + "/oauth/token",
                              std::nullopt, form);
            break;
        }
        case OAuthProvider::Azure: {
            if (!settings.azure_client_id) return not_configured();
            FormFields form{{"client_id", *settings.azure_client_id},
                            {"scope", std::string(kAzureDevOpsScope)}};
            form.insert(form.end(), fields.begin(), fields.end());
            reply = post_form(settings.http, azure_endpoint(settings, "token"), std::nullopt, form);
            break;
        }
    }
    if (!reply) return std::unexpected(reply.error());
    return read_token_reply(*reply);
}

// A success status is judged by its access token alone. For failures the order of the tests
// matters, since several can match the same reply.
std::expected<TokenResponse, ForgeHttpError> read_token_reply(const FormReply& reply) {
    const Json body = reply_json(reply);
    if (is_success(reply.status)) {
        auto access = text_at(body, "/access_token");
        if (!access) return std::unexpected(ForgeHttpError::service(std::string(kUnreadable)));
        // The refresh token may be absent. A missing or unusable lifetime counts as 3600 seconds,
        // one hour.
        return TokenResponse{std::move(*access), text_at(body, "/refresh_token"),
                             unsigned_member(body, "expires_in").value_or(3600)};
    }
    const std::string error = text_at(body, "/error").value_or("");
    // Tested before the error code, so a 429 counts as rate limiting whatever its body says.
    if (reply.status == 429) return std::unexpected(ForgeHttpError::rate_limited());
    if (error == "invalid_grant") return std::unexpected(ForgeHttpError::unauthorized());
    // Only a 401 that names no error means the sign-in is no longer accepted. A 401 with
    // "invalid_client" goes on to the next test and blames the application instead.
    if (reply.status == 401 && error.empty())
        return std::unexpected(ForgeHttpError::unauthorized());
    if (error == "invalid_client" || error == "unauthorized_client")
        return std::unexpected(ForgeHttpError::service(std::string(kClientRefused)));
    const auto description = text_at(body, "/error_description");
    return std::unexpected(ForgeHttpError::service(
        fmt::format("le service a répondu {}{}", reply.status,
                    description ? error_description_suffix(*description) : std::string())));
}

// The text comes from the service, so it is cut to 200 characters to keep the message short.
std::string error_description_suffix(std::string_view description) {
    return " : " + first_characters(description, 200);
}

// Shared by both device-code readers. Known codes get their own message; otherwise the service's
// description is used alone, and the bare code appears only when there is none.
ForgeHttpError oauth_error_message(std::string_view code, const Json& reply) {
    if (code == "invalid_client" || code == "unauthorized_client" ||
        code == "incorrect_client_credentials")
        return ForgeHttpError::service(std::string(kClientRefused));
    if (code == "device_flow_disabled")
        return ForgeHttpError::service(
            "la connexion par code d'appareil n'est pas activée sur l'application GitHub de "
            "Wrenlock");
    if (code == "incorrect_device_code") return ForgeHttpError::unauthorized();
    if (auto description = text_at(reply, "/error_description"))
        return ForgeHttpError::service(first_characters(*description, 200));
    return ForgeHttpError::service(fmt::format("le service a refusé la demande ({})", code));
}

std::expected<DeviceCode, ForgeHttpError> request_device_code(const OAuthSettings& settings) {
    if (!settings.github_client_id)
        return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
    auto reply = post_form(
        settings.http, settings.github_auth_base + "/login/device/code", std::nullopt,
        FormFields{{"client_id", *settings.github_client_id}, {"scope", "repo read:user"}});
    if (!reply) return std::unexpected(reply.error());
    return read_device_code_reply(*reply);
}

// The error member is read before the status because GitHub reports device-flow errors with status
// 200. Testing the status first would turn them into unreadable replies.
std::expected<DeviceCode, ForgeHttpError> read_device_code_reply(const FormReply& reply) {
    const Json body = reply_json(reply);
    if (auto error = text_at(body, "/error"))
        return std::unexpected(oauth_error_message(*error, body));
    if (!is_success(reply.status)) {
        if (reply.status == 429) return std::unexpected(ForgeHttpError::rate_limited());
        return std::unexpected(status_error(reply.status));
    }
    const auto unreadable = [] {
        return std::unexpected(ForgeHttpError::service(std::string(kUnreadable)));
    };
    auto user_code = text_at(body, "/user_code");
    // The size is in bytes, which equals characters once the loop below has admitted only ASCII.
    // "ABCD-1234" has 9 and passes; a space or an accented letter refuses the whole reply.
    if (!user_code || user_code->size() < 4 || user_code->size() > 16) return unreadable();
    for (const char c : *user_code) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return unreadable();
    }
    // The colon that ends the local prefix matters: without it, a longer host name that begins
    // with the same digits would match too.
    auto uri = text_at(body, "/verification_uri");
    // https, or a local test endpoint on 127.0.0.1 with its port; never another plain-http host.
    if (!uri || !(uri->starts_with("https://") ||
                  (uri->starts_with("http://127.0.0.1:") && is_local_http_address(*uri))))
        return unreadable();
    auto device_code = text_at(body, "/device_code");
    if (!device_code) return unreadable();
    // Both durations are in seconds. Without usable values the code lasts 900, or 15 minutes, and
    // polls are 5 apart.
    return DeviceCode{std::move(*user_code), std::move(*uri), std::move(*device_code),
                      unsigned_member(body, "expires_in").value_or(900),
                      unsigned_member(body, "interval").value_or(5)};
}

// Makes one request and returns; it neither waits nor repeats. The caller spaces the calls and
// passes the device_code from request_device_code unchanged.
std::expected<DevicePoll, ForgeHttpError> poll_device_token(const OAuthSettings& settings,
                                                            std::string_view device_code) {
    if (!settings.github_client_id)
        return std::unexpected(ForgeHttpError::service(std::string(kNotConfigured)));
    auto reply = post_form(
        settings.http, settings.github_auth_base + "/login/oauth/access_token", std::nullopt,
        FormFields{{"client_id", *settings.github_client_id},
                   {"device_code", std::string(device_code)},
                   {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
    if (!reply) return std::unexpected(reply.error());
    return read_device_poll_reply(*reply);
}

// Pending, slow down, expired and denied are ordinary outcomes, not errors, so a polling loop can
// tell "ask again" from "stop". The status is looked at only when the body has neither a token nor
// an error.
std::expected<DevicePoll, ForgeHttpError> read_device_poll_reply(const FormReply& reply) {
    const Json body = reply_json(reply);
    if (auto token = text_at(body, "/access_token"))
        return DevicePoll{DevicePollOutcome::Granted, std::move(*token), std::nullopt};
    if (auto error = text_at(body, "/error")) {
        if (*error == "authorization_pending")
            return DevicePoll{DevicePollOutcome::Pending, {}, {}};
        // Only this outcome carries an interval, which slow_down_interval combines with the
        // current one.
        if (*error == "slow_down")
            return DevicePoll{DevicePollOutcome::SlowDown, {}, unsigned_member(body, "interval")};
        if (*error == "expired_token") return DevicePoll{DevicePollOutcome::Expired, {}, {}};
        if (*error == "access_denied") return DevicePoll{DevicePollOutcome::Denied, {}, {}};
        return std::unexpected(oauth_error_message(*error, body));
    }
    if (reply.status == 429) return std::unexpected(ForgeHttpError::rate_limited());
    return std::unexpected(status_error(reply.status));
}

std::chrono::seconds slow_down_interval(std::chrono::seconds current,
                                        std::optional<std::uint64_t> reply_interval) {
    // Cap what a reply can ask for: a day between polls is already past any sign-in's lifetime.
    constexpr std::uint64_t kCap = 86'400;
    // The cap is applied while the value is still unsigned, because a huge one could turn negative
    // as signed seconds. No interval in the reply counts as 10.
    const auto asked =
        std::chrono::seconds(std::min<std::uint64_t>(reply_interval.value_or(10), kCap));
    // The wait grows by at least 5 seconds each time, even if the reply asks for less. From 5 with
    // no interval, max(10, 10) gives 10; from 10, max(15, 10) gives 15; from 5 with 30 asked, it
    // gives 30.
    return std::max(current + std::chrono::seconds(5), asked);
}

}  // namespace wrenlock
