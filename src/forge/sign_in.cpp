#include "forge/sign_in.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "core/text.hpp"

namespace wrenlock {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::expected<std::string, AppError>;  // the code, or why the wait ended

// The pause between two passes over the listeners, and so also about how long a cancellation can
// go unnoticed while no connection is being read.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr auto kConnectionBudget = std::chrono::milliseconds(2000);
// A head that reaches this size without its blank line is not refused: what has come is
// classified, since the request line is all that matters.
constexpr std::size_t kHeadLimit = 16384;
constexpr std::size_t kReceiveStep = 2048;

// The values of "code", "state" and "error" in a query, a later one replacing an earlier one.
// Nothing when a value does not decode, whatever its key.
struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

// For example "code=a&state=b&code=c" gives code "c" and state "b". Keys are compared as they
// stand, without decoding, and a piece without "=" is treated as a key with an empty value.
std::optional<CallbackQuery> read_callback_query(std::string_view query) {
    CallbackQuery out;
    std::size_t start = 0;
    while (true) {
        // The min turns "not found" into the end of the query, so the last piece needs no case of
        // its own. An empty query is one empty piece and sets nothing.
        const auto end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        const auto eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        auto value = decode_query_component(eq == std::string_view::npos ? std::string_view()
                                                                         : piece.substr(eq + 1));
        if (!value) return std::nullopt;
        if (key == "code") out.code = std::move(*value);
        if (key == "state") out.state = std::move(*value);
        if (key == "error") out.error = std::move(*value);
        if (end == query.size()) break;
        start = end + 1;
    }
    return out;
}

// ---- The loopback receiver's answers ----

enum class RequestClass { Code, Denied, BadRequest, NotACallback };

// `code` is filled for RequestClass::Code and empty otherwise. The default kind makes a plain
// `return {}` the 404 answer.
struct Classified {
    RequestClass kind = RequestClass::NotACallback;
    std::string code;
};

// Only the first line of the head is looked at. With the expected state "s", "GET
// /callback?state=s&error=x HTTP/1.1" is Denied, while the same line with another state is
// BadRequest and leaves the wait running.
Classified classify_request(std::string_view head, std::string_view state) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Fields split at single spaces: "GET  /callback" has an empty target.
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos || line.substr(0, first_space) != "GET") return {};
    std::string_view target = line.substr(first_space + 1);
    target = target.substr(0, target.find(' '));
    if (target.empty()) return {};
    const auto question = target.find('?');
    if (target.substr(0, question) != "/callback") return {};
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    auto values = read_callback_query(query);
    if (!values) return {};
    // The state is compared before the error and the code are considered: a request that does not
    // know it can neither deliver a code nor end the sign-in with a refusal.
    if (!values->state || *values->state != state) return {RequestClass::BadRequest, {}};
    // A refusal wins over a code that comes in the same query.
    if (values->error) return {RequestClass::Denied, {}};
    auto code = check_callback_value(values->code);
    if (!code) return {RequestClass::BadRequest, {}};
    return {RequestClass::Code, std::move(*code)};
}

// Handed to fmt::format as an argument and not as part of the format string, so the braces of the
// CSS must stay single.
constexpr std::string_view kPageStyle =
    ":root{color-scheme:light dark;--bg:#e7e9ee;--card:#fff;--text:#1d2129;--muted:#5d6472;"
    "--accent:#f0a020}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#121418;--card:#1b1e24;--text:#e8eaef;"
    "--muted:#9aa1ad}}\n"
    "body{margin:0;min-height:100vh;display:grid;place-items:center;background:var(--bg);"
    "color:var(--text);font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",sans-serif}\n"
    "main{margin:16px;padding:32px 36px;max-width:420px;border-radius:20px;"
    "background:var(--card);box-shadow:0 8px 30px rgb(0 0 0/.12);animation:in .24s ease-out}\n"
    "h1{margin:0 0 8px;font-size:20px}h1::before{content:\"\";display:block;width:36px;"
    "height:4px;margin-bottom:16px;border-radius:2px;background:var(--accent)}\n"
    "p{margin:0;color:var(--muted)}\n"
    "@keyframes in{from{opacity:0;transform:translateY(6px)}}\n"
    "@media (prefers-reduced-motion:reduce){main{animation:none}}\n";

// The initial texts are those of NotACallback. BadRequest changes the status alone and shows the
// same page, so the browser is not told what was wrong.
std::string callback_answer(RequestClass kind) {
    std::string_view status = "404 Not Found";
    std::string_view title = "Demande inconnue";
    std::string_view message =
        "Cette page ne correspond à aucune connexion en cours dans Wrenlock.";
    switch (kind) {
        case RequestClass::Code:
            status = "200 OK";
            title = "Wrenlock est connecté";
            message = "Vous pouvez fermer cet onglet et revenir dans Wrenlock.";
            break;
        case RequestClass::Denied:
            status = "200 OK";
            title = "Accès refusé";
            message = "Wrenlock n\u2019a pas été autorisé. Vous pouvez fermer cet onglet.";
            break;
        case RequestClass::BadRequest:
            status = "400 Bad Request";
            break;
        case RequestClass::NotACallback:
            break;
    }
    const std::string body = fmt::format(
        "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>{0}</title><style>\n{1}"
        "</style></head><body><main><h1>{0}</h1><p>{2}</p></main></body></html>",
        title, kPageStyle, message);
    // Content-Length has to be in bytes, which is what body.size() counts: an accented letter such
    // as "é" takes two in UTF-8.
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
        status, body.size(), body);
}

// Closes the descriptor when it goes.
struct Connection {
    // Owned by this struct. A copy would close the same number twice, and by then it could belong
    // to another open file.
    int fd;
    ~Connection() { ::close(fd); }
};

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise
        // SIGPIPE, which ends the process by default.
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser went away: nothing to tell it
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The request head, or nothing when the connection failed or the 2 s ran out first. The 2 s
// count from the accept for the whole head: a peer dripping one byte at a time cannot hold the
// receiver longer.
std::optional<std::string> read_head(int fd) {
    const auto deadline = Clock::now() + kConnectionBudget;
    std::string head;
    char buffer[kReceiveStep];
    // The loop ends at the blank line, at the size limit or when the peer closes. In all three
    // cases the text received so far is returned, complete or not.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeadLimit) {
        // Worked out again on every turn from the fixed deadline, so an interrupted poll does not
        // start the time afresh. Less than one millisecond left rounds down to zero and ends the
        // read.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        // Asks for no more than the room left, so the head cannot outgrow its limit: with 15000
        // bytes received, at most 1384 are read and not 2048.
        const auto n = ::recv(fd, buffer, std::min(kReceiveStep, kHeadLimit - head.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the peer closed: classify what came
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// One browser connection: the code or the refusal of this sign-in, or nothing (the wait goes
// on). Never logs the request: it carries the code and the state.
std::optional<Outcome> answer_connection(int fd, std::string_view state) {
    // Takes ownership at once, so that each return below closes the descriptor, the silent ones
    // included.
    const Connection connection{fd};
    auto head = read_head(connection.fd);
    if (!head || !is_valid_utf8(*head)) return std::nullopt;  // closed without an answer
    auto request = classify_request(*head, state);
    // The page is sent before the outcome is returned, so the browser has its answer before the
    // code is exchanged. Other requests are answered too without ending the wait: one for
    // /favicon.ico gets the 404 page.
    send_all(connection.fd, callback_answer(request.kind));
    if (request.kind == RequestClass::Code) return Outcome(std::move(request.code));
    if (request.kind == RequestClass::Denied)
        return Outcome(std::unexpected(AppError(ErrorCode::AuthorizationDenied)));
    return std::nullopt;
}

// One pending connection of a non-blocking listener, or -1.
int accept_one(int listener) {
    while (true) {
        // On a non-blocking listener, having nothing to accept also gives -1, so the caller does
        // not tell it from a failure. SOCK_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

struct WaitEnd {
    Outcome outcome;
    std::uint64_t generation;  // of the return path when the wait began
};

// Polls the listeners until a code, a refusal, the time limit or a cancellation. The generation
// goes back with the outcome so that serve_oauth_callback can tell whether the marker is still its
// own.
WaitEnd loopback_wait(LoopbackReceiver& receiver) {
    // Read before take(): a change of generation between the two is then caught by the check ahead
    // of the loop.
    const std::uint64_t generation = receiver.generation();
    auto armed = receiver.take();
    // Nothing armed to wait for is reported as a cancelled sign-in.
    if (!armed) return {std::unexpected(AppError(ErrorCode::Cancelled)), generation};
    const auto deadline = Clock::now() + receiver.wait_limit();
    const auto cancelled = [&] { return receiver.generation() != generation; };
    if (cancelled()) return {std::unexpected(AppError(ErrorCode::Cancelled)), generation};
    // The listeners close when `armed` goes, whatever the outcome.
    while (true) {
        if (Clock::now() >= deadline)
            return {std::unexpected(AppError(ErrorCode::AuthorizationExpired)), generation};
        // At most one connection per listener in a pass, so one busy listener does not keep the
        // other from its turn, and the deadline and the cancellation are looked at between passes.
        for (const auto& listener : armed->listeners) {
            const int fd = accept_one(listener.fd());
            if (fd < 0) continue;
            if (auto outcome = answer_connection(fd, armed->state))
                return {std::move(*outcome), generation};
        }
        std::this_thread::sleep_for(kAcceptPause);
        if (cancelled()) return {std::unexpected(AppError(ErrorCode::Cancelled)), generation};
    }
}

// The counterpart of loopback_wait for deep links. The mutex is held throughout, except while the
// condition variable sleeps, which is when handle_deep_link and cancel_pending_authorization can
// get in.
WaitEnd relay_wait(RelayRedirect& relay) {
    auto& cell = *relay.cell;
    std::unique_lock lock(cell.mutex);
    const std::uint64_t generation = cell.generation;
    if (!cell.state) return {std::unexpected(AppError(ErrorCode::Cancelled)), generation};
    const auto deadline = Clock::now() + relay.wait_limit;
    while (true) {
        // Tested before the deadline and before sleeping: a result delivered before this wait
        // began, or just as the time ran out, is still taken.
        if (cell.result) {
            Outcome outcome = std::move(*cell.result);
            cell.result.reset();
            cell.state.reset();
            return {std::move(outcome), generation};
        }
        if (Clock::now() >= deadline) {
            // With no state left, a link that arrives late matches nothing in handle_deep_link.
            cell.state.reset();
            return {std::unexpected(AppError(ErrorCode::AuthorizationExpired)), generation};
        }
        // May wake without cause, so nothing is concluded from waking itself. The generation is
        // tested first, then the result and the deadline at the top of the loop; in another order
        // this wait could take a result meant for a newer sign-in.
        cell.changed.wait_until(lock, deadline);
        // The expected state now belongs to the sign-in armed since.
        if (cell.generation != generation)
            return {std::unexpected(AppError(ErrorCode::Cancelled)), generation};
    }
}

// The relay's number is guarded by the cell's mutex, which is taken here. serve_oauth_callback
// calls this after relay_wait has returned and let go of it.
std::uint64_t current_generation(OAuthRedirect& redirect) {
    if (auto* relay = std::get_if<RelayRedirect>(&redirect)) {
        std::lock_guard lock(relay->cell->mutex);
        return relay->cell->generation;
    }
    return std::get<LoopbackReceiver>(redirect).generation();
}

// Sends the code to the provider's token endpoint. What goes with it depends on the provider: the
// return address for Jira, that address and the PKCE verifier for GitLab and Azure, nothing more
// for Bitbucket.
std::expected<TokenResponse, AppError> exchange_code(ForgeService& service, OAuthProvider provider,
                                                     std::string code) {
    FormFields fields{{"grant_type", "authorization_code"}, {"code", std::move(code)}};
    // OAuth wants the same return address here as in the authorization request;
    // begin_atlassian_authorization gets it from the same function.
    const std::string redirect_uri = oauth_redirect_uri(service.redirect());
    switch (provider) {
        case OAuthProvider::Github:
            return std::unexpected(AppError::service("GitHub se connecte par code d'appareil"));
        case OAuthProvider::Jira:
            fields.emplace_back("redirect_uri", redirect_uri);
            break;
        case OAuthProvider::Bitbucket:
            break;
        case OAuthProvider::Gitlab:
        case OAuthProvider::Azure: {
            // The verifier proves that this program made the authorization request. Without one
            // the exchange stops before any request is sent.
            auto verifier = service.oauth().pkce_verifiers.take(provider);
            if (!verifier) return std::unexpected(AppError(ErrorCode::Unauthorized));
            fields.emplace_back("redirect_uri", redirect_uri);
            fields.emplace_back("code_verifier", std::move(*verifier));
            break;
        }
    }
    auto tokens = exchange_token(service.oauth(), provider, fields);
    if (!tokens) return std::unexpected(map_forge_http_error(tokens.error()));
    // An access token alone is not enough: without a refresh token the whole sign-in fails, even
    // though the provider accepted the code.
    if (!tokens->refresh_token)
        return std::unexpected(
            AppError::service("le service n'a pas accordé l'accès durable demandé"));
    return std::move(*tokens);
}

// ---- Deep links ----

bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}

bool ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Percent-encodes the bytes of `text` that are C0 controls, above 0x7E, or in `extra`.
std::string percent_encode_set(std::string_view text, std::string_view extra) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is kept unless `extra` names it, so an escape already in the text is not encoded
        // twice: "%20" stays "%20", while "é" becomes "%C3%A9".
        if (c < 0x20 || c > 0x7E || extra.find(ch) != std::string_view::npos)
            out += fmt::format("%{:02X}", c);
        else
            out.push_back(ch);
    }
    return out;
}

// A dot written as an escape counts as a dot, as in the URL Standard; otherwise "%2e" would
// survive as an ordinary segment.
bool is_single_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}

// Lower-casing first covers the mixed spellings, such as ".%2E" and "%2e%2E".
bool is_double_dot(std::string_view segment) {
    std::string lower;
    for (const char c : segment) lower.push_back(ascii_lower(c));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The serialization, as the URL Standard writes an absolute URL back after parsing it, of the
// URLs a deep link can be (a scheme followed by an authority and a path, or by an opaque
// path); nothing when the text is no valid absolute URL. Hosts of special schemes are not
// looked into: only the scheme `wrenlock` matters here, whose host is opaque.
std::optional<std::string> serialize_url(std::string_view input) {
    while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front())))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back())))
        input.remove_suffix(1);
    std::string text;
    // Tabs and line breaks are removed wherever they stand, not only at the ends, so the parts cut
    // out below contain none.
    for (const char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !ascii_alpha(text[0])) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        // The first colon ends the scheme, so "foo/bar:x" is refused here because of its slash.
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        out.push_back(ascii_lower(c));
    }
    out.push_back(':');
    std::string_view rest = std::string_view(text).substr(colon + 1);
    std::string_view fragment;
    bool has_fragment = false;
    // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to
    // the fragment: "a#b?c" has the fragment "b?c" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        has_fragment = true;
    }
    std::string_view query;
    // Kept apart from the text so that an empty query is not lost: "x:y?" is written back with its
    // question mark.
    bool has_query = false;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
        has_query = true;
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        out += "//";
        // The last "@" ends the user part, and earlier ones are encoded: "a@b@host" is written
        // back as "a%40b@host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            const auto split = userinfo.find(':');
            const auto user =
                percent_encode_set(userinfo.substr(0, split), " \"#<>?`{}/:;=@[\\]^|");
            const auto password =
                split == std::string_view::npos
                    ? std::string()
                    : percent_encode_set(userinfo.substr(split + 1), " \"#<>?`{}/:;=@[\\]^|");
            if (!user.empty() || !password.empty())
                out += user + (password.empty() ? "" : ":" + password) + "@";
        }
        std::string_view host = authority;
        std::string_view port;
        bool has_port = false;
        // A bracketed address has colons of its own, so its port is looked for after the closing
        // bracket: "[::1]:80" gives the host "[::1]" and the port "80". Inside the brackets only
        // the characters are checked, not the form of the address.
        if (host.starts_with('[')) {
            const auto close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            for (const char c : host.substr(1, close - 1))
                if (hex_digit_value(c) < 0 && c != ':' && c != '.') return std::nullopt;
            port = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!port.empty()) {
                if (port.front() != ':') return std::nullopt;
                port.remove_prefix(1);
                has_port = true;
            }
        } else if (const auto c = host.find(':'); c != std::string_view::npos) {
            port = host.substr(c + 1);
            host = host.substr(0, c);
            has_port = true;
        }
        if (host.empty() && (has_port || authority.find('@') != std::string_view::npos))
            return std::nullopt;
        // These characters make the URL invalid instead of being encoded. Bytes above 0x7F pass
        // this test and are percent-encoded when the host is written.
        if (!host.starts_with('['))
            for (const char c : host)
                if (std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos ||
                    static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return std::nullopt;
        out += host.starts_with('[') ? std::string(host) : percent_encode_set(host, "");
        // A colon with no digits after it is dropped. Digits are written back as a number, so
        // "0080" becomes "80".
        if (has_port && !port.empty()) {
            std::uint32_t value = 0;
            for (const char c : port) {
                if (!ascii_digit(c)) return std::nullopt;
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
                // Tested after each digit, which also keeps the sum from overflowing: it can reach
                // 655359 at most before the text is refused.
                if (value > 65535) return std::nullopt;
            }
            out += ":" + std::to_string(value);
        }
        // The path: dot segments resolved, each segment percent-encoded.
        if (!rest.empty()) {
            // "/a/./b/../c" gives "/a/c". A dot segment at the end leaves an empty segment behind
            // so that the final slash stays: "/a/.." gives "/". A ".." with nothing before it is
            // ignored, so the path cannot climb above its root.
            std::vector<std::string> segments;
            std::string_view path = rest.substr(1);
            while (true) {
                const auto end = std::min(path.find('/'), path.size());
                const std::string_view segment = path.substr(0, end);
                const bool last = end == path.size();
                if (is_double_dot(segment)) {
                    if (!segments.empty()) segments.pop_back();
                    if (last) segments.emplace_back();
                } else if (is_single_dot(segment)) {
                    if (last) segments.emplace_back();
                } else {
                    segments.push_back(percent_encode_set(segment, " \"#<>?`{}"));
                }
                if (last) break;
                path = path.substr(end + 1);
            }
            for (const auto& segment : segments) out += "/" + segment;
        }
    } else {
        // Without "//" the rest is an opaque path: slashes and dot segments mean nothing in it,
        // and it is only encoded.
        out += percent_encode_set(rest, "");
    }
    if (has_query) out += "?" + percent_encode_set(query, " \"#<>");
    if (has_fragment) out += "#" + percent_encode_set(fragment, " \"<>`");
    return out;
}

// Compared with the output of serialize_url, so it must itself be written in that form, with a
// lower-case scheme and host-path text exactly as serialised.
constexpr std::string_view kOAuthReturn = "wrenlock://oauth/callback";

// The result a sign-in return carries: the code, authorizationDenied, or nothing when the URL
// is no usable return.
struct DeepLinkReturn {
    std::string state;
    Outcome result;
};

std::optional<DeepLinkReturn> read_oauth_return(const std::string& serialized) {
    if (serialized.size() <= kOAuthReturn.size() || !serialized.starts_with(kOAuthReturn) ||
        serialized[kOAuthReturn.size()] != '?')
        return std::nullopt;
    std::string_view query = std::string_view(serialized).substr(kOAuthReturn.size() + 1);
    // A fragment would otherwise become part of the last value of the query.
    query = query.substr(0, query.find('#'));
    auto values = read_callback_query(query);
    if (!values || !values->state || values->state->empty()) return std::nullopt;
    // As in classify_request, a refusal is looked at before the code. Here the state is handed on
    // with the result, because the expected one is in the cell and handle_deep_link compares them.
    if (values->error)
        return DeepLinkReturn{std::move(*values->state),
                              std::unexpected(AppError(ErrorCode::AuthorizationDenied))};
    auto code = check_callback_value(values->code);
    if (!code) return std::nullopt;
    return DeepLinkReturn{std::move(*values->state), std::move(*code)};
}

}  // namespace

OAuthProvider product_provider(AtlassianProduct product) {
    switch (product) {
        case AtlassianProduct::Jira:
            return OAuthProvider::Jira;
        case AtlassianProduct::Bitbucket:
            return OAuthProvider::Bitbucket;
        case AtlassianProduct::Gitlab:
            return OAuthProvider::Gitlab;
        case AtlassianProduct::Azure:
            return OAuthProvider::Azure;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return OAuthProvider::Jira;
}

std::expected<std::string, AppError> begin_atlassian_authorization(ForgeService& service,
                                                                   OAuthProvider provider) {
    // Tested before anything is changed, so that a provider that cannot be used leaves a sign-in
    // already under way as it is.
    if (!oauth_sign_in_available(service.oauth(), provider))
        return std::unexpected(AppError(ErrorCode::OauthUnavailable));
    service.pending_jira_sites.with([](auto& pending) { pending.reset(); });
    // Arms whichever return path the service was set up with. Both give the state text that must
    // come back with the code, and it goes into the address below.
    auto state = std::visit(
        [](auto& redirect) -> std::expected<std::string, AppError> {
            if constexpr (std::is_same_v<std::decay_t<decltype(redirect)>, RelayRedirect>)
                return arm_relay_callback(redirect);
            else
                return bind_loopback(redirect);
        },
        service.redirect());
    if (!state) return std::unexpected(std::move(state.error()));
    // Set once the return path is armed: serve_oauth_callback refuses to wait unless the marker
    // names its provider.
    service.pending_provider.with([&](auto& marker) { marker = provider; });
    auto url =
        authorize_url(service.oauth(), provider, *state, oauth_redirect_uri(service.redirect()));
    if (!url) return std::unexpected(map_forge_http_error(url.error()));
    return std::move(*url);
}

void cancel_pending_authorization(ForgeService& service) {
    // With the marker gone, a serve_oauth_callback that starts after this ends at once as
    // cancelled.
    service.pending_provider.with([](auto& marker) { marker.reset(); });
    service.pending_jira_sites.with([](auto& pending) { pending.reset(); });
    service.pending_device.with([](auto& pending) { pending.reset(); });
    service.pending_azure_organizations.with([](auto& pending) { pending.reset(); });
    if (auto* relay = std::get_if<RelayRedirect>(&service.redirect())) {
        auto& cell = *relay->cell;
        {
            std::lock_guard lock(cell.mutex);
            // This is what ends a running relay_wait: clearing the state alone would wake it and
            // send it back to sleep until its deadline.
            ++cell.generation;
            cell.state.reset();
            cell.result.reset();
        }
        // Notified after the mutex is released, so that the woken thread can take it straight
        // away.
        cell.changed.notify_all();
    } else {
        std::get<LoopbackReceiver>(service.redirect()).cancel();
    }
}

// Call after begin_atlassian_authorization for the same provider. It blocks the calling thread
// until the return path has an outcome, then for the token request.
std::expected<TokenResponse, AppError> serve_oauth_callback(ForgeService& service,
                                                            OAuthProvider provider) {
    const bool ours =
        service.pending_provider.with([&](const auto& marker) { return marker == provider; });
    if (!ours) return std::unexpected(AppError(ErrorCode::Cancelled));
    auto end = std::visit(
        [](auto& redirect) {
            if constexpr (std::is_same_v<std::decay_t<decltype(redirect)>, RelayRedirect>)
                return relay_wait(redirect);
            else
                return loopback_wait(redirect);
        },
        service.redirect());
    // A start since the wait began has set the marker for its own sign-in: it stays.
    const bool unchanged = current_generation(service.redirect()) == end.generation;
    // Both tests are needed: when the same provider was started twice, the marker matches the
    // newer sign-in as well, and only the generation tells the two apart.
    service.pending_provider.with([&](auto& marker) {
        if (unchanged && marker == provider) marker.reset();
    });
    if (!end.outcome) return std::unexpected(std::move(end.outcome.error()));
    return exchange_code(service, provider, std::move(*end.outcome));
}

// Works in two passes: the whole payload is checked and serialised first, and only then is a
// result delivered, so a bad element at the end still drops the good ones before it.
void handle_deep_link(PendingAuthorization& cell, const Json& payload,
                      const std::function<void()>& show_main_window) {
    if (!payload.is_array()) return;
    std::vector<std::string> serialized;
    for (const Json& element : payload) {
        if (!element.is_string()) return;
        auto url = serialize_url(element.get_ref<const std::string&>());
        if (!url) return;  // one element that is no URL drops the whole event
        serialized.push_back(std::move(*url));
    }
    for (const auto& url : serialized) {
        auto back = read_oauth_return(url);
        if (!back) continue;
        bool delivered = false;
        {
            std::lock_guard lock(cell.mutex);
            // The state must be the one now expected, so a link left over from an earlier sign-in
            // changes nothing. A result not yet collected is kept, so opening the same link twice
            // does not replace the first.
            if (cell.state && *cell.state == back->state && !cell.result) {
                cell.result = std::move(back->result);
                delivered = true;
            }
        }
        if (!delivered) continue;
        cell.changed.notify_all();
        // Called with the mutex released, so a slow window does not hold up the waiter. An empty
        // function is allowed and skipped, since calling one would throw.
        if (show_main_window) show_main_window();
        // One event delivers one result at most; later addresses in it are not looked at.
        return;
    }
}

}  // namespace wrenlock
