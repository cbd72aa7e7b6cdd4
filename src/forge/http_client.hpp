#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "core/json_document.hpp"

namespace wrenlock {

// The failure of one forge, Jira or OAuth request.
enum class ForgeHttpErrorKind {
    Unauthorized,
    Forbidden,
    NotFound,
    Unreachable,
    RateLimited,
    Service
};

struct ForgeHttpError {
    ForgeHttpErrorKind kind;
    std::string text;  // Unreachable: the HTTP library's description; Service: a French text

    static ForgeHttpError unauthorized() { return {ForgeHttpErrorKind::Unauthorized, {}}; }
    static ForgeHttpError forbidden() { return {ForgeHttpErrorKind::Forbidden, {}}; }
    static ForgeHttpError not_found() { return {ForgeHttpErrorKind::NotFound, {}}; }
    static ForgeHttpError rate_limited() { return {ForgeHttpErrorKind::RateLimited, {}}; }
    static ForgeHttpError unreachable(std::string t) {
        return {ForgeHttpErrorKind::Unreachable, std::move(t)};
    }
    static ForgeHttpError service(std::string t) {
        return {ForgeHttpErrorKind::Service, std::move(t)};
    }

    bool operator==(const ForgeHttpError&) const = default;
};

// The one mapping of a request failure to a command error, used by every forge command and by
// the token refresh.
AppError map_forge_http_error(const ForgeHttpError& error);

// How one request authenticates, chosen per call.
struct BearerCredentials {
    std::string token;
};
struct BasicCredentials {
    std::string user;  // may be empty (Azure DevOps personal access tokens)
    std::string secret;
};
using ForgeCredentials = std::variant<BearerCredentials, BasicCredentials>;

// The value of the Authorization header for these credentials.
std::string authorization_value(const ForgeCredentials& credentials);

// "Basic " + standard Base64 (with padding) of user + ":" + secret.
std::string basic_authorization(std::string_view user, std::string_view secret);

inline constexpr std::string_view kForgeUserAgent = "Wrenlock/1.0.0";
inline constexpr std::size_t kForgeBodyLimit = 10 * 1024 * 1024;

struct ForgeHttpSettings {
    // A whole call: connecting, sending, waiting and reading the complete body.
    std::chrono::milliseconds time_limit{30'000};
};

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent in this order, after the Host and User-Agent headers the agent adds.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // POST only
};

// A complete answer, whatever its status.
struct HttpAnswer {
    long status = 0;
    std::string body;
};

class ForgeHttpClient;

// A request sent and not read yet: what the caller does until `finish` overlaps the service's
// answering. Dropped unread, the transfer is abandoned.
class PendingAnswer {
  public:
    PendingAnswer(PendingAnswer&&) noexcept;
    PendingAnswer& operator=(PendingAnswer&&) noexcept;
    ~PendingAnswer();

    // Waits for and reads the whole answer, as ForgeHttpClient::send does; once.
    std::expected<HttpAnswer, ForgeHttpError> finish();
    // A spent buffer to receive the body into, emptied, when nothing of it has come yet: a
    // listing's pages reuse one text's room.
    void offer_buffer(std::string buffer);

  private:
    friend class ForgeHttpClient;
    struct Transfer;
    explicit PendingAnswer(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// A handle on one HTTP agent: its settings and its pool of reusable connections. Copies share
// the agent; it may be used by several threads at once without a lock of the caller's.
//
// Fixed behaviour: user agent "Wrenlock/1.0.0"; only http and https; redirects are never
// followed (a followed redirect could carry the Authorization header to another host or down
// to plain http); TLS peers verified against the system CA bundle; a proxy named by the
// standard environment variables is used; bodies over kForgeBodyLimit are refused. Requests,
// headers and bodies are never logged.
class ForgeHttpClient {
  public:
    explicit ForgeHttpClient(ForgeHttpSettings settings = {});

    // Sends one request and reads the whole answer. Every status is an answer; only a transport
    // failure (name resolution, connection, TLS, time limit, body over the limit, a broken
    // read) is an error, always Unreachable with the library's description.
    std::expected<HttpAnswer, ForgeHttpError> send(const HttpRequest& request) const;
    // Sends as much of the request as can go without waiting (all of it on a kept-alive
    // connection) and returns; send() is start().finish().
    PendingAnswer start(const HttpRequest& request) const;

    const ForgeHttpSettings& settings() const;

  private:
    friend class PendingAnswer;
    struct Agent;
    std::shared_ptr<Agent> agent_;
};

// The agent every REST client and the OAuth configuration hold, with the standard settings.
ForgeHttpClient build_http_agent();

// The GET that get_json and get_document send: "Authorization" and "Accept: application/json".
HttpRequest json_get_request(std::string_view url, const ForgeCredentials& credentials);

// GET with "Authorization" and "Accept: application/json", then map_http_response.
std::expected<Json, ForgeHttpError> get_json(const ForgeHttpClient& client, std::string_view url,
                                             const ForgeCredentials& credentials);

// get_json with the answer read as a document (map_http_document).
std::expected<JsonDocument, ForgeHttpError> get_document(const ForgeHttpClient& client,
                                                         std::string_view url,
                                                         const ForgeCredentials& credentials);

// POST of `body` as compact JSON, with the headers of get_json and
// "Content-Type: application/json", then map_http_response.
std::expected<Json, ForgeHttpError> post_json(const ForgeHttpClient& client, std::string_view url,
                                              const ForgeCredentials& credentials,
                                              const Json& body);

// The status table: 203 → Unauthorized; 2xx → the body as JSON, or Service "réponse illisible
// du service"; 400 → Service with the service's message or "demande refusée par le service";
// 401, 403, 404, 429 → their variants; anything else → Service "le service a répondu N[ : msg]".
std::expected<Json, ForgeHttpError> map_http_response(const HttpAnswer& answer);

// map_http_response with a 2xx body read as a JsonDocument, which takes the body's text.
std::expected<JsonDocument, ForgeHttpError> map_http_document(HttpAnswer answer);
// The same, read into the room of `spent` (JsonDocument::read).
std::expected<JsonDocument, ForgeHttpError> map_http_document(HttpAnswer answer,
                                                              JsonDocument&& spent);

// A service body parsed as JSON: duplicate keys allowed, nesting deeper than 512 refused.
std::optional<Json> parse_service_json(std::string_view body);

// The service's own error text ("/error/message", "/errorMessages/0", or an object's
// "message"), cut to 200 characters; nothing when absent or not a string.
std::optional<std::string> service_error_message(std::string_view body);

}  // namespace wrenlock
