/*
 * Sends GET and POST requests through the client to a local scripted server and checks both ends:
 * what the server recorded, and the value or error the caller received. A test scripts its
 * answers, builds a client, makes its calls and then reads the server's records. The checks move
 * from the shape of a request through status and body handling to transport failures and use from
 * several threads. Errors worded by the client are compared whole, while transport errors are
 * checked by kind and for a text that is not empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "forge/http_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::BodyFraming;
using fixtures::FakeHttpServer;
using fixtures::FakeHttpServerOptions;
using fixtures::ScriptedResponse;

const ForgeCredentials kBearer = BearerCredentials{"tok"};

TEST(ForgeHttpClientGet, SendsItsHeadersInOrderAndTheRawTarget) {
    FakeHttpServer server;
    // The target mixes an escaped slash, escaped braces and a bare '$', and must arrive byte for
    // byte. Decoding %2F, for instance, would split one path segment into two.
    server.on("GET", "/r/a%2Fb?x=%7B1%7D&$top=5", ScriptedResponse::json(200, {{"ok", true}}));
    const ForgeHttpClient client;

    auto value = get_json(client, server.url("/r/a%2Fb?x=%7B1%7D&$top=5"), kBearer);
    ASSERT_TRUE(value.has_value()) << value.error().text;
    EXPECT_EQ(*value, Json({{"ok", true}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/r/a%2Fb?x=%7B1%7D&$top=5");
    // Comparing the whole vector fixes the order and also rules out extra headers.
    EXPECT_EQ(request.header_names(),
              (std::vector<std::string>{"Host", "User-Agent", "Authorization", "Accept"}));
    // The version is spelled out, so a change to it in the client has to be repeated here.
    EXPECT_EQ(request.header("User-Agent"), "Wrenlock/1.0.0");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.body, "");
}

TEST(ForgeHttpClientPost, SendsCompactJsonWithBasicAuthorization) {
    FakeHttpServer server;
    server.on("POST", "/items", ScriptedResponse::json(201, {{"id", 7}}));
    const ForgeHttpClient client;

    // The inner {1, true} becomes a JSON array, because its elements are not pairs that start with
    // a string.
    const Json body = {{"title", "Été"}, {"list", {1, true}}};
    auto value = post_json(client, server.url("/items"), BasicCredentials{"", "pat"}, body);
    ASSERT_TRUE(value.has_value()) << value.error().text;
    EXPECT_EQ(*value, Json({{"id", 7}}));

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header_names(),
              (std::vector<std::string>{"Host", "User-Agent", "Authorization", "Accept",
                                        "Content-Type", "Content-Length"}));
    // An empty user name still leaves the colon, so the encoded text is ":pat".
    EXPECT_EQ(request.header("Authorization"), "Basic OnBhdA==");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // A client that sends Expect may hold back the body until the server agrees.
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    EXPECT_EQ(request.body, R"({"title":"Été","list":[1,true]})");
}

struct StatusCase {
    // Also serves as the request path and the failure label, so it must be unique in the table and
    // valid in a URL.
    std::string name;
    ScriptedResponse response;
    ForgeHttpError expected;
};

// Builds arrays inside arrays: a depth of 2 gives "[[]]".
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ForgeHttpClientStatus, FollowsTheStatusTable) {
    const auto unauthorized = ForgeHttpError::unauthorized();
    const auto refused = ForgeHttpError::service("demande refusée par le service");
    const auto unreadable = ForgeHttpError::service("réponse illisible du service");
    // A 203 counts as unauthorized despite being a 2xx status, and an empty 204 is unreadable
    // because no JSON can be parsed from it. A 400 shows the service's message bare, while 409 and
    // 502 put it after the status and " : ". The answers 401, 403, 404 and 429 have fixed errors
    // that ignore the body. From an errorMessages list, the first entry is taken.
    const StatusCase cases[] = {
        {"203", ScriptedResponse::json(203, {{"a", 1}}), unauthorized},
        {"204", ScriptedResponse::empty(204), unreadable},
        {"200-text", ScriptedResponse::text(200, "<html>"), unreadable},
        {"200-deep", ScriptedResponse::text(200, nested(600)), unreadable},
        {"400-error", ScriptedResponse::json(400, {{"error", {{"message", "M1"}}}}),
         ForgeHttpError::service("M1")},
        {"400-list", ScriptedResponse::json(400, {{"errorMessages", {"M2", "x"}}}),
         ForgeHttpError::service("M2")},
        {"400-message", ScriptedResponse::json(400, {{"message", "M3"}}),
         ForgeHttpError::service("M3")},
        {"400-empty", ScriptedResponse::empty(400), refused},
        {"400-text", ScriptedResponse::text(400, "bad"), refused},
        {"400-number", ScriptedResponse::json(400, {{"message", 5}}), refused},
        // A non-string /error/message is the answer: "message" is not tried after it.
        {"400-shadowed",
         ScriptedResponse::json(400, {{"error", {{"message", 5}}}, {"message", "x"}}), refused},
        {"401", ScriptedResponse::json(401, {{"message", "no"}}), unauthorized},
        {"403", ScriptedResponse::json(403, {{"message", "no"}}), ForgeHttpError::forbidden()},
        {"404", ScriptedResponse::text(404, "gone"), ForgeHttpError::not_found()},
        {"429", ScriptedResponse::empty(429), ForgeHttpError::rate_limited()},
        {"500", ScriptedResponse::text(500, "oops"),
         ForgeHttpError::service("le service a répondu 500")},
        {"502", ScriptedResponse::json(502, {{"message", "down"}}),
         ForgeHttpError::service("le service a répondu 502 : down")},
        {"409", ScriptedResponse::json(409, {{"errorMessages", {"déjà là"}}}),
         ForgeHttpError::service("le service a répondu 409 : déjà là")},
    };
    FakeHttpServer server;
    for (const auto& c : cases) server.on("GET", "/" + c.name, c.response);
    const ForgeHttpClient client;
    for (const auto& c : cases) {
        auto result = get_json(client, server.url("/" + c.name), kBearer);
        // Must be fatal, since error() is read on the next line and is meaningful only for a
        // failed result.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name << ": " << result.error().text;
    }
}

TEST(ForgeHttpClientStatus, ReadsLenientJsonWithinTheDepthLimit) {
    FakeHttpServer server;
    server.on("GET", "/dup", ScriptedResponse::text(200, R"({"a":1,"a":2})"));
    // 500 levels are accepted here and 600 are refused in the status table, so the limit lies
    // between the two.
    server.on("GET", "/deep", ScriptedResponse::text(200, nested(500)));
    const ForgeHttpClient client;
    auto dup = get_json(client, server.url("/dup"), kBearer);
    ASSERT_TRUE(dup.has_value());
    // Only the presence of the key is checked, which leaves open which of the two duplicates wins.
    EXPECT_TRUE(dup->contains("a"));
    EXPECT_TRUE(get_json(client, server.url("/deep"), kBearer).has_value());
}

TEST(ForgeHttpClientStatus, DoesNotFollowRedirects) {
    FakeHttpServer server;
    ScriptedResponse redirect = ScriptedResponse::json(302, {{"message", "moved"}});
    redirect.headers.emplace_back("Location", server.url("/elsewhere"));
    server.on("GET", "/start", redirect);
    // This target would answer with success, so a client that followed the redirect would return a
    // value and raise the request count to 2.
    server.on("GET", "/elsewhere", ScriptedResponse::json(200, {{"ok", true}}));
    const ForgeHttpClient client;

    auto result = get_json(client, server.url("/start"), kBearer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ForgeHttpError::service("le service a répondu 302 : moved"));
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(ForgeHttpClientTransport, RefusesBodiesOverTenMebibytes) {
    // One byte over the limit. Spaces are not a JSON value either, so the Unreachable kind below
    // shows that size, not parsing, caused the refusal.
    const std::string too_long(kForgeBodyLimit + 1, ' ');
    // Exactly at the limit is read: a JSON string of 10 MiB in all.
    const std::string at_limit = "\"" + std::string(kForgeBodyLimit - 2, 'a') + "\"";
    FakeHttpServer server;
    ScriptedResponse sized = ScriptedResponse::text(200, too_long);
    ScriptedResponse chunked = sized;
    // Chunked framing announces no total length, so the limit has to be enforced while the body is
    // being read.
    chunked.framing = BodyFraming::Chunked;
    ScriptedResponse limit = ScriptedResponse::text(200, at_limit);
    limit.framing = BodyFraming::Chunked;
    server.on("GET", "/sized", sized);
    server.on("GET", "/chunked", chunked);
    server.on("GET", "/limit", limit);
    const ForgeHttpClient client;

    for (const char* target : {"/sized", "/chunked"}) {
        auto result = get_json(client, server.url(target), kBearer);
        ASSERT_FALSE(result.has_value()) << target;
        EXPECT_EQ(result.error().kind, ForgeHttpErrorKind::Unreachable) << target;
        EXPECT_FALSE(result.error().text.empty());
    }
    auto ok = get_json(client, server.url("/limit"), kBearer);
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    // The two quotes count towards the body but not towards the parsed string.
    EXPECT_EQ(ok->get_ref<const std::string&>().size(), kForgeBodyLimit - 2);
}

TEST(ForgeHttpClientTransport, GivesUpOnAStalledAnswerAtTheTimeLimit) {
    FakeHttpServer server;
    ScriptedResponse stall;
    stall.stall = true;
    server.on("GET", "/stall", stall);
    ScriptedResponse slow_body = ScriptedResponse::json(200, {{"late", true}});
    // Five seconds exceeds both the 300 ms limit and the 4 s bound checked below, so a client that
    // waited for this answer would fail the test.
    slow_body.delay = std::chrono::milliseconds(5000);
    server.on("GET", "/slow", slow_body);
    const ForgeHttpClient client(ForgeHttpSettings{.time_limit = std::chrono::milliseconds(300)});

    for (const char* target : {"/stall", "/slow"}) {
        // A steady clock is not moved by changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        auto result = get_json(client, server.url(target), kBearer);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(result.has_value()) << target;
        EXPECT_EQ(result.error().kind, ForgeHttpErrorKind::Unreachable) << target;
        // The lower bound shows that the call really waited instead of failing at once; 250 rather
        // than 300 leaves room for timer tolerance.
        EXPECT_GE(elapsed, std::chrono::milliseconds(250)) << target;
        EXPECT_LT(elapsed, std::chrono::milliseconds(4000)) << target;
    }
}

TEST(ForgeHttpClientTransport, ReportsTransportFailuresAsUnreachable) {
    FakeHttpServer tls(FakeHttpServerOptions{.tls = true});
    tls.on("GET", "/", ScriptedResponse::json(200, {{"ok", true}}));
    FakeHttpServer plain;
    ScriptedResponse broken = ScriptedResponse::json(200, {{"a", std::string(1000, 'x')}});
    // The body is longer than 1000 characters, so closing after 100 leaves it incomplete.
    broken.close_after = 100;
    plain.on("GET", "/broken", broken);
    std::string closed_url;
    {
        // This server takes a port and gives it up at the end of the block, leaving an address
        // where nothing listens. The other two servers already hold their ports and none is
        // created later, so this test does not reoccupy it.
        FakeHttpServer gone;
        closed_url = gone.url("/");
    }
    const ForgeHttpClient client;

    // The ftp address uses the port of a running server, so its failure comes from the scheme and
    // not from a missing listener.
    const std::pair<std::string, std::string> cases[] = {
        {"self-signed certificate", tls.url("/")},
        {"body cut short", plain.url("/broken")},
        {"nothing listening", closed_url},
        {"scheme other than http and https", "ftp://127.0.0.1:" + std::to_string(plain.port())},
        {"file URL", "file:///etc/hostname"},
    };
    for (const auto& [name, url] : cases) {
        auto result = get_json(client, url, kBearer);
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error().kind, ForgeHttpErrorKind::Unreachable) << name;
        EXPECT_FALSE(result.error().text.empty()) << name;
    }
    // The TLS handshake failed before any request reached the server.
    EXPECT_EQ(tls.request_count(), 0u);
}

TEST(ForgeHttpClientConcurrency, SharesOneAgentAcrossThreadsAndReusesConnections) {
    FakeHttpServer server;
    server.on_match([](const auto& r) { return r.target.starts_with("/n/"); },
                    [](const fixtures::RecordedRequest& r) {
                        // Echoing the target lets each thread verify that it got the answer to its
                        // own request and not another thread's.
                        return ScriptedResponse::json(200, {{"target", r.target}});
                    });
    const ForgeHttpClient client;
    const ForgeHttpClient copy = client;  // copies share the agent
    constexpr int kThreads = 8, kEach = 10;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because all threads are joined before those locals
        // end.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string target = "/n/" + std::to_string(t) + "/" + std::to_string(i);
                // Odd threads use the copy and even ones the original, four each.
                auto value = get_json(t % 2 ? copy : client, server.url(target), kBearer);
                if (value && (*value)["target"] == target) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kThreads * kEach));
    // Fewer than 80 connections for 80 requests proves some reuse. The exact number depends on
    // timing, so it is not fixed.
    EXPECT_LT(server.connection_count(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace wrenlock
