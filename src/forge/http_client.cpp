/*
 * Sends HTTP requests through libcurl and turns the answers into JSON or typed errors. `start`
 * borrows an easy and a multi handle from the shared agent, sets the request up and gives it a
 * first push; `finish` drives the same handles until the transfer ends and moves the body out;
 * destroying the transfer hands both handles back. Each transfer also holds the agent, so the
 * pools and the libcurl share outlive it. The JSON helpers sit on top: they add the credentials,
 * and the status of an answer is judged before its body is read as a result.
 */
#include "forge/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <mutex>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "domain/forge_validators.hpp"

namespace wrenlock {

// Only Unreachable and Service carry their text over; the other kinds become a bare error code,
// since their text is empty when built by the factory functions.
AppError map_forge_http_error(const ForgeHttpError& error) {
    switch (error.kind) {
        case ForgeHttpErrorKind::Unauthorized:
            return ErrorCode::Unauthorized;
        case ForgeHttpErrorKind::Forbidden:
            return ErrorCode::Forbidden;
        case ForgeHttpErrorKind::NotFound:
            return ErrorCode::NotFound;
        case ForgeHttpErrorKind::Unreachable:
            return AppError(ErrorCode::ServiceUnreachable, error.text);
        case ForgeHttpErrorKind::RateLimited:
            return ErrorCode::RateLimited;
        case ForgeHttpErrorKind::Service:
            return AppError::service(error.text);
    }
    // Reached only by a value outside the enumerators; it gives every path a return.
    return AppError::service(error.text);
}

std::string basic_authorization(std::string_view user, std::string_view secret) {
    // The colon stays even when the user is empty: user "" and secret "abc" encode ":abc" and give
    // "Basic OmFiYw==".
    return "Basic " + base64_encode(std::string(user) + ":" + std::string(secret));
}

std::string authorization_value(const ForgeCredentials& credentials) {
    if (const auto* bearer = std::get_if<BearerCredentials>(&credentials)) {
        return "Bearer " + bearer->token;
    }
    const auto& basic = std::get<BasicCredentials>(credentials);
    return basic_authorization(basic.user, basic.secret);
}

// One libcurl share per agent: connections, DNS answers and TLS sessions are reused by every
// request of that agent, whichever thread sends it. Finished easy handles are kept for the next
// request too: making one costs more than the request itself on a kept-alive connection.
struct ForgeHttpClient::Agent {
    static constexpr std::size_t kIdleHandles = 8;

    ForgeHttpSettings settings;
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's own constant, so a thread using
    // the DNS cache does not hold up one using the connection pool.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Guards both idle lists. It is separate from the mutexes above, which libcurl takes through
    // the callbacks.
    std::mutex idle_mutex;
    std::vector<CURL*> idle;
    std::vector<CURLM*> idle_multi;

    explicit Agent(ForgeHttpSettings s) : settings(s) {
        static std::once_flag global_init;
        // Global initialisation has to come before other libcurl use, and agents may be built on
        // several threads, so the first one does it while the others wait.
        std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        share = curl_share_init();
        // The constructor does not throw for this. The null share is kept, and `start` tests it
        // and records CURLE_FAILED_INIT for each request.
        if (share == nullptr) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Agent::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Agent::unlock);
        // libcurl keeps this address for the lock callbacks, so an Agent must stay where it was
        // built; that is why copying is deleted below.
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // The share goes last: curl_easy_reset leaves a handle attached to its share, and
    // curl_share_cleanup refuses to free one still in use. Running transfers hold a shared_ptr to
    // the agent, so none is left when this runs.
    ~Agent() {
        for (CURLM* multi : idle_multi) curl_multi_cleanup(multi);
        for (CURL* easy : idle) curl_easy_cleanup(easy);
        if (share != nullptr) curl_share_cleanup(share);
    }

    // Takes the handle returned last, or makes a new one once the mutex is released. The result
    // can be null, which `start` checks.
    CURL* take() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }
    // Every option back to its default (no pointer into the finished request stays), the
    // handle's connection and caches kept.
    void give(CURL* easy) {
        // Reset before the handle enters the list: from that moment another thread may take it.
        curl_easy_reset(easy);
        {
            std::lock_guard lock(idle_mutex);
            // The limit bounds what is kept, not how many requests run at once. With eight handles
            // idle, a ninth one coming back is freed below, outside the lock.
            if (idle.size() < kIdleHandles) {
                idle.push_back(easy);
                return;
            }
        }
        curl_easy_cleanup(easy);
    }
    CURLM* take_multi() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle_multi.empty()) {
                CURLM* multi = idle_multi.back();
                idle_multi.pop_back();
                return multi;
            }
        }
        return curl_multi_init();
    }
    // Nothing is reset here, so the easy handle must already have been removed from the multi;
    // Transfer's destructor does that first.
    void give_multi(CURLM* multi) {
        {
            std::lock_guard lock(idle_mutex);
            if (idle_multi.size() < kIdleHandles) {
                idle_multi.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // The requested access is ignored: a shared read takes the same exclusive mutex as a write.
    // `user` is the Agent registered through CURLSHOPT_USERDATA.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Agent*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Agent*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

namespace {

// Where write_body gathers the answer. `over_limit` records why a piece was refused, because
// libcurl itself reports only a failed write.
struct BodySink {
    CURL* easy = nullptr;
    std::string body;
    bool over_limit = false;
};

// Must return exactly the bytes it was given; a smaller number makes libcurl stop with a write
// error. The limit is 10 * 1024 * 1024 = 10485760 bytes, so with 10485000 held, a piece of 760
// still fits and one of 761 ends the transfer.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    // Checked here rather than only by CURLOPT_MAXFILESIZE, which a chunked body escapes.
    if (sink->body.size() + n > kForgeBodyLimit) {
        sink->over_limit = true;
        return 0;
    }
    // A page arrives in pieces of a few kilobytes: its announced length is made room for once
    // rather than the text regrown and copied piece by piece.
    if (sink->body.empty()) {
        // An unknown length is reported as -1, and the text then simply grows. The bounds below
        // keep a negative value out of the cast and an excessive announcement from reserving
        // memory.
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0 && static_cast<std::size_t>(length) <= kForgeBodyLimit)
            sink->body.reserve(static_cast<std::size_t>(length));
    }
    sink->body.append(data, n);
    return n;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ForgeHttpClient::ForgeHttpClient(ForgeHttpSettings settings)
    : agent_(std::make_shared<Agent>(settings)) {}

const ForgeHttpSettings& ForgeHttpClient::settings() const {
    return agent_->settings;
}

// Everything the handles point into lives here until the transfer is over.
struct PendingAnswer::Transfer {
    // Keeps the pools and the share alive even when the client that started the request is
    // destroyed before `finish`.
    std::shared_ptr<ForgeHttpClient::Agent> agent;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool added = false;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // A copy of the request's body: CURLOPT_POSTFIELDS stores only the pointer, and the caller's
    // request may be gone before the transfer ends.
    std::string body;
    BodySink sink;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Set when the transfer could not be set up. `start` has no error result, so `finish` reports
    // it as Unreachable.
    std::optional<CURLcode> failed_to_start;

    // The order matters: the easy handle leaves the multi before either is given back, since
    // another thread may pick them up at once. The members are still alive here, so the header
    // list and buffers outlast libcurl's use of them. `added` stays false when set-up stopped
    // early, and then there is nothing to remove.
    ~Transfer() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) agent->give(easy);
        if (multi != nullptr) agent->give_multi(multi);
    }
};

PendingAnswer::PendingAnswer(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Transfer type to
// destroy it. Moving passes on the pointer only, so the addresses libcurl holds inside the
// Transfer stay valid.
PendingAnswer::PendingAnswer(PendingAnswer&&) noexcept = default;
PendingAnswer& PendingAnswer::operator=(PendingAnswer&&) noexcept = default;
PendingAnswer::~PendingAnswer() = default;

// Does not wait for the answer. Each early return still carries the Transfer, whose destructor
// returns whatever handles were obtained.
PendingAnswer ForgeHttpClient::start(const HttpRequest& request) const {
    auto t = std::make_unique<PendingAnswer::Transfer>();
    t->agent = agent_;
    if (agent_->share == nullptr) {
        t->failed_to_start = CURLE_FAILED_INIT;
        return PendingAnswer(std::move(t));
    }
    t->easy = agent_->take();
    t->multi = agent_->take_multi();
    if (t->easy == nullptr || t->multi == nullptr) {
        t->failed_to_start = CURLE_FAILED_INIT;
        return PendingAnswer(std::move(t));
    }
    CURL* h = t->easy;
    // Lets write_body ask this handle for the announced length.
    t->sink.easy = h;

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // curl_slist_append copies the string, so the temporary may go right away.
        raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before a POST body.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    t->headers.reset(raw_headers);
    // libcurl needs a terminated string, which a string_view does not promise. It copies this
    // option, as it does the URL, so both may end with this call.
    const std::string user_agent(kForgeUserAgent);

    curl_easy_setopt(h, CURLOPT_SHARE, agent_->share);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore comes back as an ordinary answer: a 302 without a readable message ends
    // as Service "le service a répondu 302".
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not suit requests sent from
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers.get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(agent_->settings.time_limit.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kForgeBodyLimit));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t->sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error_buffer);
    if (request.method == HttpMethod::Post) {
        t->body = request.body;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // With the size given, libcurl does not look for a terminator, so a body may be empty or
        // hold null bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (curl_multi_add_handle(t->multi, h) != CURLM_OK) {
        t->failed_to_start = CURLE_FAILED_INIT;
        return PendingAnswer(std::move(t));
    }
    t->added = true;
    int running = 0;
    // A first push, so the request is on its way while the caller works. The result is not read
    // here: `finish` performs again, and a transfer that is already complete leaves its message
    // queued until then.
    curl_multi_perform(t->multi, &running);
    return PendingAnswer(std::move(t));
}

// Call it once, on an object that has not been moved from: the completion message is consumed and
// the body is moved out. The loop alternates between pushing the transfer, reading messages and
// sleeping until there is activity.
std::expected<HttpAnswer, ForgeHttpError> PendingAnswer::finish() {
    Transfer& t = *transfer_;
    if (t.failed_to_start) {
        return std::unexpected(ForgeHttpError::unreachable(curl_easy_strerror(*t.failed_to_start)));
    }
    std::optional<CURLcode> code;
    while (!code) {
        int running = 0;
        if (curl_multi_perform(t.multi, &running) != CURLM_OK) code = CURLE_FAILED_INIT;
        int left = 0;
        // The multi holds this one transfer, so a DONE message carries its result. The queue is
        // drained before deciding whether to wait.
        while (CURLMsg* message = curl_multi_info_read(t.multi, &left)) {
            if (message->msg == CURLMSG_DONE) code = message->data.result;
        }
        // The transfer's own time limit ends the wait in any case.
        if (!code && curl_multi_poll(t.multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            code = CURLE_FAILED_INIT;
    }
    if (*code != CURLE_OK) {
        // write_body's refusal would otherwise read as a write error; the size text names the real
        // cause.
        if (t.sink.over_limit) {
            return std::unexpected(
                ForgeHttpError::unreachable(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)));
        }
        // The buffer has the more precise description, but libcurl may leave it empty; the general
        // text for the code then stands in.
        std::string text = t.error_buffer[0] != '\0' ? std::string(t.error_buffer)
                                                     : std::string(curl_easy_strerror(*code));
        return std::unexpected(ForgeHttpError::unreachable(std::move(text)));
    }
    HttpAnswer answer;
    // A 404 or 500 gets here too, because libcurl is not asked to fail on status codes;
    // map_http_response and map_http_document judge the status later.
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(t.sink.body);
    return answer;
}

// Useful only between `start` and `finish`. The offer is dropped when the first push already
// brought bytes, which replacing the body would lose. Clearing keeps the string's room, so the
// reservation in write_body has nothing to do when the new page fits.
void PendingAnswer::offer_buffer(std::string buffer) {
    BodySink& sink = transfer_->sink;
    if (!sink.body.empty()) return;
    buffer.clear();
    sink.body = std::move(buffer);
}

std::expected<HttpAnswer, ForgeHttpError> ForgeHttpClient::send(const HttpRequest& request) const {
    // The pending answer is a temporary, so its handles are back with the agent as soon as this
    // statement ends.
    return start(request).finish();
}

ForgeHttpClient build_http_agent() {
    return ForgeHttpClient(ForgeHttpSettings{});
}

namespace {

HttpRequest json_request(HttpMethod method, std::string_view url,
                         const ForgeCredentials& credentials) {
    HttpRequest request;
    request.method = method;
    request.url = std::string(url);
    request.headers.emplace_back("Authorization", authorization_value(credentials));
    request.headers.emplace_back("Accept", "application/json");
    return request;
}

std::expected<Json, ForgeHttpError> send_and_map(const ForgeHttpClient& client,
                                                 const HttpRequest& request) {
    auto answer = client.send(request);
    if (!answer) return std::unexpected(answer.error());
    return map_http_response(*answer);
}

}  // namespace

HttpRequest json_get_request(std::string_view url, const ForgeCredentials& credentials) {
    return json_request(HttpMethod::Get, url, credentials);
}

std::expected<Json, ForgeHttpError> get_json(const ForgeHttpClient& client, std::string_view url,
                                             const ForgeCredentials& credentials) {
    return send_and_map(client, json_request(HttpMethod::Get, url, credentials));
}

std::expected<Json, ForgeHttpError> post_json(const ForgeHttpClient& client, std::string_view url,
                                              const ForgeCredentials& credentials,
                                              const Json& body) {
    HttpRequest request = json_request(HttpMethod::Post, url, credentials);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = dump_json(body);
    return send_and_map(client, request);
}

std::optional<Json> parse_service_json(std::string_view body) {
    return parse_json_quick(body,
                            JsonReadOptions{.refuse_duplicate_keys = false, .max_depth = 512});
}

// The first place that exists decides, even if it holds no string:
// {"error":{"message":5},"message":"x"} gives nothing, as the lookup stops at the 5.
std::optional<std::string> service_error_message(std::string_view body) {
    const auto parsed = parse_service_json(body);
    if (!parsed) return std::nullopt;
    const Json* found = value_at_pointer(*parsed, "/error/message");
    if (found == nullptr) found = value_at_pointer(*parsed, "/errorMessages/0");
    if (found == nullptr && parsed->is_object()) found = json_member(*parsed, "message");
    if (found == nullptr || !found->is_string()) return std::nullopt;
    const std::string& text = found->get_ref<const std::string&>();
    // Counts code points, not bytes, so the cut does not split a character: 201 times "é" is 402
    // bytes in UTF-8 and comes back as 200 characters in 400 bytes.
    std::size_t pos = 0;
    for (int n = 0; n < 200 && pos < text.size(); ++n) next_code_point(text, pos);
    return text.substr(0, pos);
}

namespace {

// The status table, before any reading of a 2xx body: nothing for one.
std::optional<ForgeHttpError> http_status_error(const HttpAnswer& answer) {
    // Repeated for answers that did not come through `finish`, since the mapping functions accept
    // any HttpAnswer.
    if (answer.body.size() > kForgeBodyLimit) {
        return ForgeHttpError::unreachable(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    }
    const long status = answer.status;
    // Has to precede the range test, which would take 203 for a success and have its body read as
    // a result.
    if (status == 203) return ForgeHttpError::unauthorized();
    if (status >= 200 && status <= 299) return std::nullopt;
    switch (status) {
        case 400:
            return ForgeHttpError::service(
                service_error_message(answer.body).value_or("demande refusée par le service"));
        case 401:
            return ForgeHttpError::unauthorized();
        case 403:
            return ForgeHttpError::forbidden();
        case 404:
            return ForgeHttpError::not_found();
        case 429:
            return ForgeHttpError::rate_limited();
        default:
            break;
    }
    // For example, 503 with {"message":"maintenance"} gives "le service a répondu 503 :
    // maintenance"; without a readable message the text stops after the number.
    std::string text = fmt::format("le service a répondu {}", status);
    if (auto message = service_error_message(answer.body)) text += " : " + *message;
    return ForgeHttpError::service(std::move(text));
}

ForgeHttpError unreadable_answer() {
    return ForgeHttpError::service("réponse illisible du service");
}

}  // namespace

std::expected<Json, ForgeHttpError> map_http_response(const HttpAnswer& answer) {
    if (auto error = http_status_error(answer)) return std::unexpected(std::move(*error));
    if (auto value = parse_service_json(answer.body)) return std::move(*value);
    return std::unexpected(unreadable_answer());
}

namespace {

// The pack is empty or holds one spent document, so a single body serves both overloads of
// map_http_document.
template <class... Spent>
std::expected<JsonDocument, ForgeHttpError> read_document(HttpAnswer answer, Spent&&... spent) {
    // Comes first because the error text is read from the body, which the next step moves away.
    // When the status fails, `spent` has not been touched.
    if (auto error = http_status_error(answer)) return std::unexpected(std::move(*error));
    if (auto document = JsonDocument::read(std::move(answer.body), std::move(spent)...))
        return std::move(*document);
    return std::unexpected(unreadable_answer());
}

}  // namespace

std::expected<JsonDocument, ForgeHttpError> map_http_document(HttpAnswer answer) {
    return read_document(std::move(answer));
}

std::expected<JsonDocument, ForgeHttpError> map_http_document(HttpAnswer answer,
                                                              JsonDocument&& spent) {
    return read_document(std::move(answer), std::move(spent));
}

std::expected<JsonDocument, ForgeHttpError> get_document(const ForgeHttpClient& client,
                                                         std::string_view url,
                                                         const ForgeCredentials& credentials) {
    // Does not use send_and_map, which builds a Json from a body it only reads; here the answer is
    // owned, so its text can move into the document.
    auto answer = client.send(json_request(HttpMethod::Get, url, credentials));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return map_http_document(std::move(*answer));
}

}  // namespace wrenlock
