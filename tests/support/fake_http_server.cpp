#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace wrenlock::fixtures {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The size test must come first: this form of std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, so characters above 127 have to go
               // through unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips only spaces and tabs, the optional whitespace HTTP allows around a header value. The
// result is a view into the caller's text.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A status outside the table still gets a word, so the status line keeps its three parts: 599 goes
// out as "HTTP/1.1 599 Status".
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        default:
            return "Status";
    }
}

// A Content-Length or chunk size; nothing for a malformed or absurd one.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
    text = trim_ows(text);
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it can't use, so the end check rejects trailing text
    // such as "12x", while ec catches overflow. With base 16, "1a" gives 26. The cap of 2^30 also
    // lets chunked_body add 2 to a size without wrapping.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        value > (std::size_t{1} << 30)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Names compare without regard to case. If a header was sent more than once, the first one wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

// Keeps the order, spelling and repeats in which the client sent the headers, so tests can check
// them exactly.
std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) names.push_back(key);
    return names;
}

// Only Content-Type is set here. serve() appends the framing and Connection headers itself, so
// putting those into a response's headers would send them twice.
ScriptedResponse ScriptedResponse::json(int status, const Json& body) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = dump_json(body);
    return r;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string content_type) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::empty(int status) {
    ScriptedResponse r;
    r.status = status;
    return r;
}

// A self-signed certificate for 127.0.0.1, made in memory for this server only.
struct FakeHttpServer::Tls {
    SSL_CTX* ctx = nullptr;
    std::string certificate_pem;

    // Builds key, certificate and context in one go. The signature covers the other fields, so
    // anything added to the certificate has to go in before X509_sign.
    Tls() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        if (key == nullptr || cert == nullptr) throw std::runtime_error("TLS key generation");
        // The version field counts from zero: 2 means X.509 v3, which the extension below
        // requires.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from one hour ago until one day from now, so a small clock difference doesn't make
        // the certificate look not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equal to subject, together with signing by its own key, makes the certificate
        // self-signed; a client can then trust the PEM text directly as its root.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // Clients that connect to an IP address look for it among the subject alternative names as
        // an IP entry, so the common name alone would not pass host verification. X509_add_ext
        // stores a copy, hence the free afterwards.
        if (X509_EXTENSION* san =
                X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(cert, san, -1);
            X509_EXTENSION_free(san);
        }
        X509_sign(cert, key, EVP_sha256());
        if (BIO* bio = BIO_new(BIO_s_mem())) {
            if (PEM_write_bio_X509(bio, cert) == 1) {
                char* data = nullptr;
                // data points into the BIO's own buffer, so the text must be copied before
                // BIO_free.
                const long size = BIO_get_mem_data(bio, &data);
                certificate_pem.assign(data, static_cast<std::size_t>(size));
            }
            BIO_free(bio);
        }
        ctx = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to certificate and key, which is why both can be
        // released right below, whether or not this succeeded.
        const bool ok = ctx != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) throw std::runtime_error("TLS context");
    }
    ~Tls() { SSL_CTX_free(ctx); }
};

namespace {

// One accepted connection, plain or TLS.
class Stream {
  public:
    // Takes over ssl, which is null for a plain connection. The descriptor stays with serve(),
    // which closes it after this object is gone.
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Stream() {
        if (ssl_ != nullptr) {
            // Sends the TLS close notice without waiting for the peer's, so it needs the
            // descriptor still open.
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    // A copy would free the same SSL object twice.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Bytes read, 0 at end of stream or on any failure.
    std::size_t read(char* data, std::size_t size) {
        if (ssl_ != nullptr) {
            const int n = SSL_read(ssl_, data, static_cast<int>(size));
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    // Loops because a send may take only part of the data. False means the connection can no
    // longer be used; empty data succeeds without touching the socket.
    bool write(std::string_view data) {
        while (!data.empty()) {
            if (ssl_ != nullptr) {
                const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
            // SSL_write has no such flag and relies on the process-wide ignore set in the server's
            // constructor.
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_;
};

// Buffered reading of requests from one stream.
class RequestReader {
  public:
    // Keep one reader for the whole connection: a read may bring in body bytes or the next request
    // along with a head, and these wait in buffer_ for the next call. The stream must outlive the
    // reader.
    explicit RequestReader(Stream& stream) : stream_(stream) {}

    // The head of the next request (up to and without the blank line), or nothing at end.
    std::optional<std::string> head() {
        for (;;) {
            auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = buffer_.substr(0, end);
                buffer_.erase(0, end + 4);
                return head;
            }
            // Gives up once more than 1 MiB is buffered without a blank line, so an endless head
            // can't grow the buffer forever.
            if (buffer_.size() > (1u << 20) || !fill()) return std::nullopt;
        }
    }

    // Returns nothing if the stream ends before n bytes arrive. Zero bytes succeed at once without
    // reading, so a Content-Length of 0 doesn't block.
    std::optional<std::string> exactly(std::size_t n) {
        while (buffer_.size() < n) {
            if (!fill()) return std::nullopt;
        }
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return out;
    }

    std::optional<std::string> line() {
        for (;;) {
            auto end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string out = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return out;
            }
            if (!fill()) return std::nullopt;
        }
    }

    // Joins the chunks into one plain body. For "4\r\nabcd\r\n0\r\n\r\n" it reads size 4, takes
    // six bytes, keeps "abcd", then meets size 0 and the blank line and returns. Leaving the
    // trailer unread would corrupt the next request on the connection.
    std::optional<std::string> chunked_body() {
        std::string body;
        for (;;) {
            auto size_line = line();
            if (!size_line) return std::nullopt;
            auto size =
                parse_size(std::string_view(*size_line).substr(0, size_line->find(';')), 16);
            if (!size) return std::nullopt;
            if (*size == 0) {
                // Trailer lines until the blank one.
                for (;;) {
                    auto trailer = line();
                    if (!trailer) return std::nullopt;
                    if (trailer->empty()) return body;
                }
            }
            // The two extra bytes are the line break that ends each chunk; only the first *size
            // bytes are appended.
            auto chunk = exactly(*size + 2);
            if (!chunk) return std::nullopt;
            body.append(*chunk, 0, *size);
        }
    }

  private:
    // Blocks for the next bytes, up to 16 KiB. False covers both end of stream and failure, which
    // callers treat alike.
    bool fill() {
        char data[16 * 1024];
        const std::size_t n = stream_.read(data, sizeof data);
        if (n == 0) return false;
        buffer_.append(data, n);
        return true;
    }

    Stream& stream_;
    std::string buffer_;
};

// Splits the request line at its first and last space. In "GET /a?b=1 HTTP/1.1" these are at 3 and
// 10, so the target is the six characters from 4, query included. With fewer than two spaces it
// returns nothing and serve() ends the connection.
std::optional<RecordedRequest> parse_head(const std::string& head) {
    RecordedRequest request;
    std::size_t pos = head.find("\r\n");
    const std::string request_line = head.substr(0, pos);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return std::nullopt;
    request.method = request_line.substr(0, sp1);
    request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = request_line.substr(sp2 + 1);
    // pos is at the line break before the next header, or npos when none is left, so a head of
    // just a request line skips the loop.
    while (pos != std::string::npos) {
        const std::size_t start = pos + 2;
        pos = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(
            start, pos == std::string::npos ? std::string::npos : pos - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_ows(line.substr(colon + 1))));
    }
    return request;
}

}  // namespace

FakeHttpServer::FakeHttpServer(FakeHttpServerOptions options) : options_(options) {
    // Once, before any request of the process: a proxy from the machine's environment must not
    // take requests meant for 127.0.0.1, and a client hanging up mid-body must not end the test.
    static std::once_flag process_setup;
    std::call_once(process_setup, [] {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        // Applies to the whole test process, not just this server's threads.
        std::signal(SIGPIPE, SIG_IGN);
    });
    fallback_ = ScriptedResponse::text(599, "no route");
    // Done before the socket is opened, so a failure here leaves no descriptor to close.
    if (options_.tls) tls_ = std::make_unique<Tls>();

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, so servers running at the same time don't collide.
    // getsockname below finds out which it was.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listening socket and the members set above.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Shutting the sockets down makes workers blocked in a read return, and stopping_ releases those
// in a delay or stall. The lock must be given up before the joins, because each worker needs it to
// finish.
FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the acceptor's poll at once
    }
    changed_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor has ended: no worker is added any more.
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
}

// Empty for a plain server. A TLS client needs this text as its trusted root to accept the
// connection.
std::string FakeHttpServer::certificate_pem() const {
    return tls_ ? tls_->certificate_pem : std::string();
}

std::string FakeHttpServer::base() const {
    return fmt::format("{}://127.0.0.1:{}", options_.tls ? "https" : "http", port_);
}

// Wraps the response in a handler that returns a copy each time, so the route can answer any
// number of requests.
void FakeHttpServer::on(std::string method, std::string target, ScriptedResponse response) {
    on(std::move(method), std::move(target),
       [response = std::move(response)](const RecordedRequest&) { return response; });
}

// The target must equal the one on the request line, query string included. Registering the same
// method and target again replaces the earlier handler.
void FakeHttpServer::on(std::string method, std::string target, RouteHandler handler) {
    std::lock_guard lock(mutex_);
    exact_[{std::move(method), std::move(target)}] = std::move(handler);
}

// Each queued response serves one request, in the order added. These go ahead of on() routes, so
// one failure can be queued before a lasting answer.
void FakeHttpServer::once(std::string method, std::string target, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    queued_[{std::move(method), std::move(target)}].push_back(std::move(response));
}

// Matchers are tried in the order added, and only when no queued or exact answer fits.
void FakeHttpServer::on_match(RequestMatcher match, RouteHandler handler) {
    std::lock_guard lock(mutex_);
    matchers_.push_back({std::move(match), std::move(handler)});
}

void FakeHttpServer::set_fallback(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(response);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t FakeHttpServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// count is the total since the server started, not the number of new requests. Returns false if
// the limit passes first.
bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// True when the delay ran out, false when the server is stopping. A negative delay waits for the
// stop alone, which is how serve() stalls a response.
bool FakeHttpServer::wait_or_stop(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    if (delay.count() < 0) {
        changed_.wait(lock, [&] { return stopping_; });
        return false;
    }
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

// Looks in order at queued responses, exact routes, matchers and the fallback. Matchers run with
// mutex_ held, so they should be quick and not call back into the server. The handler is copied
// and runs after the lock is released, so a slow one doesn't hold up other connections.
ScriptedResponse FakeHttpServer::answer_for(const RecordedRequest& request) {
    RouteHandler handler;
    {
        std::lock_guard lock(mutex_);
        const std::pair<std::string, std::string> key{request.method, request.target};
        if (auto queued = queued_.find(key); queued != queued_.end() && !queued->second.empty()) {
            ScriptedResponse response = std::move(queued->second.front());
            queued->second.pop_front();
            return response;
        }
        if (auto exact = exact_.find(key); exact != exact_.end()) {
            handler = exact->second;
        } else {
            for (const auto& route : matchers_) {
                if (route.match(request)) {
                    handler = route.handler;
                    break;
                }
            }
        }
        if (!handler) return fallback_;
    }
    return handler(request);
}

void FakeHttpServer::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd pfd{listen_fd_, POLLIN, 0};
        // The 50 ms timeout brings the loop back to the stopping_ check even when no connection
        // comes.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;  // head and body go out in separate writes: no Nagle delay
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        // Checked again under the lock that also guards the insertion below. Either the destructor
        // finds this descriptor in open_fds_ and shuts it down, or the stop is seen here and no
        // worker starts.
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++connections_;
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Runs on the connection's worker thread from handshake to close. Any unreadable request, failed
// write or stop request leaves the loop, and cleanup at the end is the same for all.
void FakeHttpServer::serve(int fd) {
    SSL* ssl = nullptr;
    bool usable = true;
    if (tls_) {
        ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        usable = SSL_accept(ssl) == 1;  // a verifying client gives up here
    }
    {
        // This inner scope destroys the stream, and with it the TLS session, before the descriptor
        // is closed below.
        Stream stream(fd, ssl);
        RequestReader reader(stream);
        while (usable) {
            auto head = reader.head();
            if (!head) break;
            auto request = parse_head(*head);
            if (!request) break;
            // Such a client holds its body back until it sees this interim answer, so it must go
            // out before the body is read.
            if (auto expect = request->header("Expect");
                expect && iequals(*expect, "100-continue")) {
                stream.write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            // Starts as an empty string, not as nothing: a request with neither header has an
            // empty body, while nothing means the body was malformed or cut short and ends the
            // connection unrecorded. Chunked coding takes precedence over Content-Length.
            std::optional<std::string> body = std::string();
            if (auto te = request->header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
                body = reader.chunked_body();
            } else if (auto length = request->header("Content-Length")) {
                auto size = parse_size(*length, 10);
                body = size ? reader.exactly(*size) : std::nullopt;
            }
            if (!body) break;
            request->body = std::move(*body);
            {
                std::lock_guard lock(mutex_);
                // Stores a copy because the request is still needed to choose and frame the
                // answer.
                requests_.push_back(*request);
            }
            changed_.notify_all();

            const ScriptedResponse response = answer_for(*request);
            // Sends nothing and holds the connection open until the server is destroyed, which
            // lets a test exercise client timeouts.
            if (response.stall) {
                wait_or_stop(std::chrono::milliseconds(-1));
                break;
            }
            if (response.delay.count() > 0 && !wait_or_stop(response.delay)) break;

            const auto connection = request->header("Connection");
            // HTTP/1.0 clients get a close after each answer, and so does a response with
            // close_after set, even to 0.
            const bool keep_alive = !(connection && iequals(*connection, "close")) &&
                                    !response.close_after && request->version == "HTTP/1.1";
            std::string out =
                fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
            for (const auto& [name, value] : response.headers) {
                out += name + ": " + value + "\r\n";
            }
            if (response.framing == BodyFraming::Chunked) {
                out += "Transfer-Encoding: chunked\r\n";
            } else {
                // Announces the full body size even if close_after cuts it. With a body of 10
                // bytes and close_after 4, the client is promised 10, gets 4, and then sees the
                // connection end.
                out += fmt::format("Content-Length: {}\r\n", response.body.size());
            }
            out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
            if (!stream.write(out)) break;

            const std::string_view body_out =
                std::string_view(response.body)
                    .substr(0, response.close_after.value_or(response.body.size()));
            bool ok = true;
            if (response.framing == BodyFraming::Chunked) {
                // A chunk size of 0 would never advance the loop, so the step is at least 1. A
                // body of 10 bytes with step 4 goes out as chunks of 4, 4 and 2.
                const std::size_t step = std::max<std::size_t>(1, response.chunk_size);
                for (std::size_t at = 0; ok && at < body_out.size(); at += step) {
                    const auto piece = body_out.substr(at, step);
                    // Chunk sizes are hexadecimal without a prefix: 16 bytes are announced as
                    // "10".
                    ok = stream.write(fmt::format("{:x}\r\n", piece.size())) &&
                         stream.write(piece) && stream.write("\r\n");
                }
                // Without this last chunk the client can tell that the body was cut off, so it is
                // left out when close_after is set.
                if (ok && !response.close_after) ok = stream.write("0\r\n\r\n");
            } else {
                ok = stream.write(body_out);
            }
            if (!ok || !keep_alive) break;
        }
    }
    // Removal and close happen under one lock. Otherwise the kernel could reuse the number while
    // it is still listed, and the destructor would shut down an unrelated descriptor.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

}  // namespace wrenlock::fixtures
