/*
 * Checks read_pages against a fake server that serves linked JSON pages, by the items handed over
 * and also by the exact requests made. Pages are scripted first, then read with the steps from
 * item_steps, and the server's record is compared afterwards. The reader may ask for a page before
 * the previous one has been consumed, so the tests fix what must not change through that: order,
 * page limit, errors and leaving early. A plain sequential loop serves as the reference for random
 * listings.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "forge/page_reader.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::ScriptedResponse;

const ForgeCredentials kToken = BearerCredentials{"token"};

// Pages answering {"items": [...], "next": URL}: a page is followed while it names a next one.
PageSteps item_steps(std::vector<std::string>& taken) {
    // The page number is ignored here; the next address comes from the body alone.
    return {.next = [](const JsonDocument& page, std::size_t) -> std::optional<std::string> {
                const auto next = page.root().member("next");
                std::string scratch;
                // A missing or non-string "next" ends the listing without an error.
                if (!next || !next->is_string()) return std::nullopt;
                // Copied into a string of its own, because scratch, which text() may use, ends
                // with this call.
                return std::string(next->text(scratch));
            },
            .take =
                [&taken](const JsonDocument& page) {
                    // One scratch buffer serves all the items, since emplace_back makes its own
                    // copy before the next text() call. The steps hold `taken` by reference, so
                    // the vector must outlive them.
                    std::string scratch;
                    if (const auto items = page.root().member("items"))
                        for (const JsonView item : items->elements())
                            taken.emplace_back(item.text(scratch));
                }};
}

// What the plain loop does with the same pages: read, take, stop without a next page.
ForgeResult<void> read_one_by_one(std::string address, std::size_t max_pages,
                                  const PageSteps& steps) {
    const ForgeHttpClient http;
    for (std::size_t number = 1; number <= max_pages; ++number) {
        auto page = get_document(http, address, kToken);
        // Returns before take, so the items of earlier pages remain and the failed page adds none.
        if (!page) return std::unexpected(page.error());
        steps.take(*page);
        auto next = steps.next(*page, number);
        if (!next) break;
        address = std::move(*next);
    }
    return {};
}

std::string page_target(std::size_t n) {
    return "/p/" + std::to_string(n);
}

// Items are named by page and position: page 2 with three items gives "2.0", "2.1" and "2.2",
// which makes a misplaced page show in the result. With has_next the page names number n + 1,
// whether or not that one is scripted.
void script_page(FakeHttpServer& server, std::size_t n, std::size_t items, bool has_next) {
    Json list = Json::array();
    for (std::size_t i = 0; i < items; ++i) list.push_back(fmt::format("{}.{}", n, i));
    Json body = {{"items", list}};
    if (has_next) body["next"] = server.url(page_target(n + 1));
    server.on("GET", page_target(n), ScriptedResponse::json(200, body));
}

// `first` skips requests made by an earlier run on the same server.
std::vector<std::string> targets_from(const FakeHttpServer& server, std::size_t first = 0) {
    std::vector<std::string> out;
    const auto all = server.requests();
    for (std::size_t i = first; i < all.size(); ++i) out.push_back(all[i].target);
    return out;
}

TEST(PageReader, ReadsEveryPageInOrderUpToTheLimitOnOneConnection) {
    FakeHttpServer server;
    // Even the fifth page names a successor, so it is the limit of 4 that ends the reading.
    for (std::size_t n = 1; n <= 5; ++n) script_page(server, n, 3, true);
    const ForgeHttpClient http;
    std::vector<std::string> taken;
    ASSERT_TRUE(read_pages(http, server.url("/p/1"), kToken, 4, item_steps(taken)));
    EXPECT_EQ(targets_from(server), (std::vector<std::string>{"/p/1", "/p/2", "/p/3", "/p/4"}));
    // Four pages of three items; index 5 is therefore the third item of page 2.
    ASSERT_EQ(taken.size(), 12u);
    EXPECT_EQ(taken.front(), "1.0");
    EXPECT_EQ(taken[5], "2.2");
    EXPECT_EQ(taken.back(), "4.2");
    EXPECT_EQ(server.connection_count(), 1u);

    // One page at most: the next one is not even looked for.
    taken.clear();
    ASSERT_TRUE(read_pages(http, server.url("/p/1"), kToken, 1, item_steps(taken)));
    EXPECT_EQ(taken.size(), 3u);
    // Four requests from the first reading plus one: the limit also holds for pages asked in
    // advance.
    EXPECT_EQ(server.request_count(), 5u);
}

TEST(PageReader, AFailedOrUnreadablePageEndsTheListingWithItsError) {
    struct Case {
        ScriptedResponse second;
        ForgeHttpError error;
    };
    // A server error, a JSON text cut short and a refusal. The cut text already shows "2.0", but
    // an unreadable page must not hand over part of its items.
    const std::vector<Case> cases = {
        {ScriptedResponse::json(500, {{"message", "down"}}),
         ForgeHttpError::service("le service a répondu 500 : down")},
        {ScriptedResponse::text(200, R"({"items":["2.0"],"next":)", "application/json"),
         ForgeHttpError::service("réponse illisible du service")},
        {ScriptedResponse::empty(401), ForgeHttpError::unauthorized()},
    };
    for (const auto& c : cases) {
        FakeHttpServer server;
        script_page(server, 1, 1, true);
        server.on("GET", "/p/2", c.second);
        // Page 3 would answer normally, so a request going past the failure would appear in the
        // targets.
        script_page(server, 3, 1, false);
        std::vector<std::string> taken;
        const auto read =
            read_pages(ForgeHttpClient(), server.url("/p/1"), kToken, 10, item_steps(taken));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
        EXPECT_EQ(taken, std::vector<std::string>{"1.0"});
        EXPECT_EQ(targets_from(server), (std::vector<std::string>{"/p/1", "/p/2"}));
    }
}

TEST(PageReader, ACallerLeavingEarlyAsksNoFurtherPage) {
    FakeHttpServer server;
    for (std::size_t n = 1; n <= 4; ++n) script_page(server, n, 1, true);
    // Page 2 is still on its way when the caller gives up on page 1.
    Json second = {{"items", {"2.0"}}, {"next", server.url("/p/3")}};
    auto slow = ScriptedResponse::json(200, second);
    slow.delay = std::chrono::milliseconds(200);
    server.on("GET", "/p/2", slow);
    std::vector<std::string> taken;
    auto steps = item_steps(taken);
    // Replaces only the consuming step; the next address is still found, so a page may already
    // have been asked in advance.
    steps.take = [](const JsonDocument&) { throw std::runtime_error("stop"); };
    EXPECT_THROW((void)read_pages(ForgeHttpClient(), server.url("/p/1"), kToken, 10, steps),
                 std::runtime_error);
    const auto asked = targets_from(server);
    // Both one and two requests are accepted, as page 2 may or may not have been sent before the
    // exception. Page 3 may not be.
    EXPECT_LE(asked.size(), 2u);
    EXPECT_EQ(asked.front(), "/p/1");
}

// Random listings, some failing or unreadable part way: the requests and what is taken are
// those of the plain loop.
TEST(PageReader, RandomListingsReadAsThePlainLoop) {
    // A fixed seed repeats the same forty listings on each run, so a reported round can be
    // reproduced.
    std::mt19937 random(24);
    for (int round = 0; round < 40; ++round) {
        FakeHttpServer server;
        const std::size_t pages = 1 + random() % 6;
        for (std::size_t n = 1; n <= pages; ++n) {
            // About one page in ten is missing and one in ten unreadable; the rest carry zero to
            // three items, and the last names no successor.
            const auto fate = random() % 10;
            if (fate == 0) {
                server.on("GET", page_target(n), ScriptedResponse::empty(404));
            } else if (fate == 1) {
                server.on("GET", page_target(n),
                          ScriptedResponse::text(200, "[", "application/json"));
            } else {
                script_page(server, n, random() % 4, n < pages);
            }
        }
        // Drawn separately from the page count, so the limit falls below, on or beyond the end of
        // the listing.
        const std::size_t max_pages = 1 + random() % 6;
        const auto listing = [&](auto read) {
            std::vector<std::string> taken;
            // Both readers use the same server, so the count before each run marks where its own
            // requests begin.
            const auto before = server.request_count();
            const auto outcome = read(taken);
            return std::tuple(outcome, taken, targets_from(server, before));
        };
        const auto plain = listing([&](std::vector<std::string>& taken) {
            return read_one_by_one(server.url("/p/1"), max_pages, item_steps(taken));
        });
        const auto ahead = listing([&](std::vector<std::string>& taken) {
            return read_pages(ForgeHttpClient(), server.url("/p/1"), kToken, max_pages,
                              item_steps(taken));
        });
        EXPECT_EQ(plain, ahead) << "round " << round;
    }
}

}  // namespace
}  // namespace wrenlock
