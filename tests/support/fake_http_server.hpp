#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for the forge, Jira and OAuth client tests. It
// records every request exactly as sent (raw target, headers in order, body) so that a test can
// assert what a client put on the wire, and answers from per-route scripts. Written on plain
// sockets rather than a server library because those decode the target and sort the headers.
//
//   FakeHttpServer server;
//   server.on("GET", "/user?page=1", ScriptedResponse::json(200, {{"name", "Ada"}}));
//   ... client calls server.url("/user?page=1") ...
//   EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer t");
//
// Each connection runs on its own thread, so a stalled answer never holds back the others.
// Connections are kept alive between requests unless the client asks otherwise. The destructor
// stops every wait and joins every thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace wrenlock::fixtures {

struct RecordedRequest {
    std::string method;
    std::string target;  // the request target as sent, undecoded
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;                                          // chunked bodies are decoded

    // The first header of that name (names compared without case).
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

enum class BodyFraming { ContentLength, Chunked };

struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in order, before framing
    std::string body;
    BodyFraming framing = BodyFraming::ContentLength;
    std::size_t chunk_size = 64 * 1024;  // for Chunked
    std::chrono::milliseconds delay{0};  // waited before anything is sent
    bool stall = false;                  // never answer; the connection stays open
    // Sends the head and only this many body bytes, then closes (a broken read).
    std::optional<std::size_t> close_after;

    static ScriptedResponse json(int status, const Json& body);
    static ScriptedResponse text(int status, std::string body,
                                 std::string content_type = "text/plain");
    static ScriptedResponse empty(int status);
};

using RouteHandler = std::function<ScriptedResponse(const RecordedRequest&)>;
using RequestMatcher = std::function<bool(const RecordedRequest&)>;

struct FakeHttpServerOptions {
    // HTTPS with a self-signed certificate for 127.0.0.1 made when the server starts; no
    // client that verifies peers accepts it.
    bool tls = false;
};

class FakeHttpServer {
  public:
    explicit FakeHttpServer(FakeHttpServerOptions options = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:PORT" (or https), without a trailing "/".
    std::string base() const;
    std::string url(std::string_view target) const { return base() + std::string(target); }
    std::uint16_t port() const { return port_; }
    // The server's own certificate (PEM), for a client that trusts exactly this server.
    std::string certificate_pem() const;

    // Answers every request with this method and exactly this raw target (path and query).
    void on(std::string method, std::string target, ScriptedResponse response);
    void on(std::string method, std::string target, RouteHandler handler);
    // A one-shot answer for method and target; several are used in the order given, before
    // any route set with `on`.
    void once(std::string method, std::string target, ScriptedResponse response);
    // Tried after the exact routes, in the order added.
    void on_match(RequestMatcher match, RouteHandler handler);
    // The answer to a request no route matches: 599 "no route" unless set.
    void set_fallback(ScriptedResponse response);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // TCP connections accepted so far (shows connection reuse).
    std::size_t connection_count() const;
    // Waits until at least `count` requests have arrived; false when the limit passed first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    struct Tls;
    struct Route {
        RequestMatcher match;
        RouteHandler handler;
    };

    void accept_loop();
    void serve(int fd);
    ScriptedResponse answer_for(const RecordedRequest& request);
    bool wait_or_stop(std::chrono::milliseconds delay);  // false when stopping

    FakeHttpServerOptions options_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, RouteHandler> exact_;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedResponse>> queued_;
    std::vector<Route> matchers_;
    ScriptedResponse fallback_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace wrenlock::fixtures
