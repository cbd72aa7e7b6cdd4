/*
 * Tests GitHubClient's account, repository, pull request, reviewer and member calls against a fake
 * HTTP server, comparing both the results and the requests sent. Lists are read 100 entries at a
 * time until a page comes back short or a cap is met: 20 pages for repositories, 2 for pull
 * requests, 10 for assignees. Listing pull requests goes on to fetch reviews for the first twenty,
 * and creating one can send a second request for reviewers. Answers registered with once are used
 * up in order, so the calls must follow the order of registration.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge/github_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;

const ForgeCredentials kToken = BearerCredentials{"gho_token"};
// Written without the paging parameters, which paged() appends. The parameters are compared as
// plain text, so their order matters as much as their values.
const std::string kRepos =
    "/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&direction=desc";
const std::string kPulls = "/repos/octo/app/pulls?state=open&sort=updated&direction=desc";

class GitHubClientTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    GitHubClient client{server.base()};

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
    // Joins with "&" when the target already has a query and with "?" otherwise. Page 2 of kPulls
    // thus ends in "direction=desc&per_page=100&page=2". The page number stays last, which the
    // handlers that cut it out after the final "=" rely on.
    static std::string paged(const std::string& target, int page) {
        return fmt::format("{}{}per_page=100&page={}", target,
                           target.find('?') == std::string::npos ? '?' : '&', page);
    }
};

// Holds just an owner login and a name, the least the reader accepts. The number ends up in the
// slug, so a test can tell from the last entry that order and count are right.
Json repository(int n) {
    return {{"owner", {{"login", "octo"}}}, {"name", fmt::format("repo-{}", n)}};
}

// Starts from number and head.ref, without which a pull request is not readable. Keys in extra
// replace whole values, so passing "head" would drop the default ref instead of merging with it.
Json pull(std::uint64_t number, Json extra = Json::object()) {
    Json value = {{"number", number}, {"head", {{"ref", "feature"}}}};
    for (auto& [key, v] : extra.items()) value[key] = v;
    return value;
}

// Six answers are queued for the same target and matched by six calls, so moving a call changes
// which answer it gets. account() takes the trimmed login, then the trimmed name, then a fixed
// label. account_id() insists on a login and reports an error where account() would settle for the
// name.
TEST_F(GitHubClientTest, AccountPrefersTheLoginAndAccountIdNeedsOne) {
    server.once("GET", "/user",
                ScriptedResponse::json(200, {{"login", "  octo  "}, {"name", "O"}}));
    server.once("GET", "/user",
                ScriptedResponse::json(200, {{"login", ""}, {"name", " Octo Cat "}}));
    server.once("GET", "/user", ScriptedResponse::json(200, {{"id", 1}}));
    server.once("GET", "/user", ScriptedResponse::json(200, {{"login", " octo "}}));
    server.once("GET", "/user", ScriptedResponse::json(200, {{"name", "Octo"}}));
    server.once("GET", "/user", ScriptedResponse::empty(401));
    EXPECT_EQ(client.account(kToken), "octo");
    EXPECT_EQ(client.account(kToken), "Octo Cat");
    EXPECT_EQ(client.account(kToken), "Compte GitHub");
    // The second argument has no influence: the id comes from the login in the answer.
    EXPECT_EQ(client.account_id(kToken, "ignored"), "octo");
    EXPECT_EQ(client.account_id(kToken, "ignored").error(),
              ForgeHttpError::service("compte sans identifiant"));
    EXPECT_EQ(client.account(kToken).error(), ForgeHttpError::unauthorized());
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer gho_token");
    EXPECT_EQ(server.request_count(), 6u);
}

TEST_F(GitHubClientTest, RepositoriesPageUntilAShortPageOrTheCap) {
    struct Case {
        int total;
        std::size_t requests;
        std::size_t listed;
    };
    // The columns are total, requests and listed. With 100 repositories the first page is full, so
    // a second, empty page has to be read before the client knows it is done. With 250 the third
    // page holds 50 and ends the loop. With 2500 the cap stops it after 20 pages, and the last 500
    // are left out without an error.
    const Case cases[] = {{0, 1, 0}, {99, 1, 99}, {100, 2, 100}, {250, 3, 250}, {2500, 20, 2000}};
    for (const auto& c : cases) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        s.on_match([](const RecordedRequest&) { return true; },
                   [total = c.total](const RecordedRequest& r) {
                       const int page = std::stoi(r.target.substr(r.target.rfind('=') + 1));
                       Json items = Json::array();
                       // Sends the slice that belongs to the page. For page 3 of 250 it runs from
                       // 200 up to min(250, 300), which is 50 entries; past the end the loop body
                       // does not run and the page is an empty array.
                       for (int i = (page - 1) * 100; i < std::min(total, page * 100); ++i) {
                           items.push_back(repository(i));
                       }
                       return ScriptedResponse::json(200, items);
                   });
        auto listed = github.repositories(kToken, std::nullopt);
        ASSERT_TRUE(listed.has_value()) << c.total;
        EXPECT_EQ(listed->size(), c.listed) << c.total;
        EXPECT_EQ(s.request_count(), c.requests) << c.total;
        const auto requests = s.requests();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].target, paged(kRepos, static_cast<int>(i + 1)));
        }
        // The guard is needed because back() on an empty vector is undefined. The last slug shows
        // that entries arrive in page order: 250 listed must end in "repo-249".
        if (c.listed > 0) {
            EXPECT_EQ(listed->back().slug, fmt::format("repo-{}", c.listed - 1));
        }
        // The answer text, written while the pages come: the same requests, the same list.
        EXPECT_EQ(github.repositories_text(kToken, std::nullopt), json_record_text(*listed));
        // Both calls go to the same server, so the log now holds the first run's requests followed
        // by the second's. Position i of the text call is therefore found at requests.size() + i.
        const auto again = s.requests();
        ASSERT_EQ(again.size(), 2 * requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(again[requests.size() + i].target, requests[i].target);
    }
}

// Two full pages come before the failure, so 200 repositories have been read when page 3 answers
// 503. They are given up and the error is returned, as a shortened list could not be told from a
// complete one. The text variant behaves the same way and adds three more requests.
TEST_F(GitHubClientTest, RepositoriesFailWithTheFirstFailedPage) {
    Json full = Json::array();
    for (int i = 0; i < 100; ++i) full.push_back(repository(i));
    server.on("GET", paged(kRepos, 1), ScriptedResponse::json(200, full));
    server.on("GET", paged(kRepos, 2), ScriptedResponse::json(200, full));
    server.on("GET", paged(kRepos, 3), ScriptedResponse::text(503, "busy"));
    auto listed = client.repositories(kToken, std::nullopt);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), ForgeHttpError::service("le service a répondu 503"));
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(client.repositories_text(kToken, std::nullopt).error(),
              ForgeHttpError::service("le service a répondu 503"));
    EXPECT_EQ(server.request_count(), 6u);
}

TEST_F(GitHubClientTest, RepositoryReaderFields) {
    const Json owner = {{"login", "octo"}};
    // Three of eight entries survive. An archived repository, an owner or name the client does not
    // accept, and a missing owner or name each drop the entry. "archived" has to be the boolean
    // true: the text "true" does not hide the repository.
    server.on(
        "GET", paged(kRepos, 1),
        ScriptedResponse::json(
            200, Json::array({
                     {{"owner", owner},
                      {"name", "full"},
                      {"pushed_at", "2024-03-01T10:20:30Z"},
                      {"updated_at", "2020-01-01T00:00:00Z"},
                      {"clone_url", "https://github.com/octo/full.git"},
                      {"ssh_url", " git@github.com:octo/full.git "},
                      {"private", false},
                      {"archived", false}},
                     {{"owner", owner}, {"name", "archived"}, {"archived", true}},
                     {{"owner", {{"login", "-bad"}}}, {"name", "bad-owner"}},
                     {{"owner", owner}, {"name", "bad.git"}},
                     {{"owner", owner}},
                     {{"name", "no-owner"}},
                     {{"owner", owner},
                      {"name", "archived-text"},
                      {"archived", "true"},
                      {"updated_at", "2024-03-01T10:20:00Z"},
                      {"clone_url", "http://github.com/octo/x.git"},
                      {"private", nullptr}},
                     {{"owner", owner}, {"name", "caps"}, {"clone_url", "HTTPS://github.com/x"}},
                 })));
    auto listed = client.repositories(kToken, std::nullopt);
    ASSERT_TRUE(listed.has_value());
    const std::vector<HostedRepository> expected = {
        {"octo", "full", "full", std::nullopt, 1709288430, "https://github.com/octo/full.git",
         "git@github.com:octo/full.git", false},
        {"octo", "archived-text", "archived-text", std::nullopt, 1709288400, std::nullopt,
         std::nullopt, true},
        {"octo", "caps", "caps", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    };
    EXPECT_EQ(*listed, expected);
    EXPECT_EQ(client.repositories_text(kToken, std::nullopt), json_record_text(expected));
}

TEST_F(GitHubClientTest, PullRequestReaderFields) {
    // The number must be a non-negative integer, so "4", 4.5 and -4 drop their entries, and so
    // does a head without a ref. Pull request 8 has text where the reviewer list belongs, which
    // reads as no reviewers and does not cost the entry.
    server.on(
        "GET", paged(kPulls, 1),
        ScriptedResponse::json(200, Json::array({
                                        {{"number", "4"}, {"head", {{"ref", "a"}}}},
                                        {{"number", 4.5}, {"head", {{"ref", "a"}}}},
                                        {{"number", -4}, {"head", {{"ref", "a"}}}},
                                        {{"number", 5}, {"head", {{"sha", "abc"}}}},
                                        pull(7, {{"title", " Fix "},
                                                 {"base", {{"ref", "main"}}},
                                                 {"user", {{"login", "ada"}}},
                                                 {"html_url", "http://github.com/octo/app/pull/7"},
                                                 {"created_at", "2024-03-01T10:20:30Z"},
                                                 {"requested_reviewers",
                                                  {{{"login", "bo"}},
                                                   {{"name", "team"}, {"slug", "core"}},
                                                   {{"login", "cy"}}}}}),
                                        pull(8, {{"requested_reviewers", "none"}}),
                                    })));
    // Answers the review requests with empty lists, so the reviewers compared below come from
    // requested_reviewers alone and are all unapproved.
    server.set_fallback(ScriptedResponse::json(200, Json::array()));
    auto pulls = client.open_pull_requests(kToken, "octo", "app");
    ASSERT_TRUE(pulls.has_value());
    // The link of pull request 7 is kept although it is plain http, unlike a repository's clone
    // link. The requested team has no login and is left out between "bo" and "cy". Missing texts
    // become empty strings, while a missing creation time stays unset.
    const std::vector<PullRequest> expected = {
        {7,
         "Fix",
         "feature",
         "main",
         "ada",
         1709288430,
         "http://github.com/octo/app/pull/7",
         {{"bo", false}, {"cy", false}},
         std::nullopt},
        {8, "", "feature", "", "", std::nullopt, "", {}, std::nullopt},
    };
    EXPECT_EQ(*pulls, expected);
    // Reviews are asked for the two readable entries; the four dropped ones cause no request.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{paged(kPulls, 1),
                                        "/repos/octo/app/pulls/7/reviews?per_page=100&page=1",
                                        "/repos/octo/app/pulls/8/reviews?per_page=100&page=1"}));
}

Json review(const std::string& login, const std::string& state) {
    return {{"user", {{"login", login}}}, {"state", state}};
}

TEST_F(GitHubClientTest, EachReviewersLatestDecisiveReviewDecides) {
    struct Case {
        const char* name;
        Json reviews;
        std::vector<PullRequestReviewer> expected;
    };
    // Reviews are applied in the order sent and the latest decisive one wins: APPROVED sets the
    // flag, CHANGES_REQUESTED and DISMISSED clear it, COMMENTED leaves it alone. In the last case
    // zed is first seen asking for changes and approves later, so he is approved yet still stands
    // before amy. The entries lacking a user or a state add nobody.
    const std::vector<Case> cases = {
        {"approved then changes",
         {review("bo", "APPROVED"), review("bo", "CHANGES_REQUESTED")},
         {{"bo", false}}},
        {"changes then approved",
         {review("bo", "CHANGES_REQUESTED"), review("bo", "APPROVED")},
         {{"bo", true}}},
        {"approved then comment",
         {review("bo", "APPROVED"), review("bo", "COMMENTED")},
         {{"bo", true}}},
        {"approved then dismissed",
         {review("bo", "APPROVED"), review("bo", "DISMISSED")},
         {{"bo", false}}},
        {"lower case ignored", {review("bo", "approved")}, {{"bo", false}}},
        {"login compared exactly", {review("Bo", "APPROVED")}, {{"bo", false}, {"Bo", true}}},
        {"approvers appended in first-review order",
         {review("zed", "CHANGES_REQUESTED"),
          review("amy", "APPROVED"),
          review("zed", "APPROVED"),
          review("bo", "APPROVED"),
          {{"state", "APPROVED"}},
          {{"user", {{"login", "x"}}}}},
         {{"bo", true}, {"zed", true}, {"amy", true}}},
    };
    for (const auto& c : cases) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        // "bo" is a requested reviewer in every case. That is why he comes first in each expected
        // list, and stays there unapproved when no review of his counts.
        s.on("GET", paged(kPulls, 1),
             ScriptedResponse::json(
                 200, Json::array({pull(3, {{"requested_reviewers", {{{"login", "bo"}}}}})})));
        s.on("GET", "/repos/octo/app/pulls/3/reviews?per_page=100&page=1",
             ScriptedResponse::json(200, c.reviews));
        auto pulls = github.open_pull_requests(kToken, "octo", "app");
        ASSERT_TRUE(pulls.has_value()) << c.name;
        ASSERT_EQ(pulls->size(), 1u);
        EXPECT_EQ(pulls->at(0).reviewers, c.expected) << c.name;
    }
}

TEST_F(GitHubClientTest, ReviewsAreReadForTheFirstTwentyPullRequestsOnly) {
    Json pulls = Json::array();
    for (int n = 1; n <= 25; ++n)
        pulls.push_back(pull(n, {{"requested_reviewers", {{{"login", "bo"}}}}}));
    // The 25 entries fit in one page, so the log holds a single listing request ahead of the
    // reviews.
    server.on("GET", paged(kPulls, 1), ScriptedResponse::json(200, pulls));
    // Approves for whichever pull request is asked, so a review request beyond the twentieth would
    // show as an approved "bo" in the result as well as in the request count.
    server.on_match(
        [](const RecordedRequest& r) { return r.target.find("/reviews") != std::string::npos; },
        [](const RecordedRequest&) {
            return ScriptedResponse::json(200, Json::array({review("bo", "APPROVED")}));
        });
    auto listed = client.open_pull_requests(kToken, "octo", "app");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        // Index 19 is pull request 20, the last one with its reviews read. From index 20 on, the
        // requested reviewer is kept but stays unapproved, because his review was not looked up.
        EXPECT_EQ(listed->at(i).reviewers, (std::vector<PullRequestReviewer>{{"bo", i < 20}})) << i;
    }
    const auto sent = targets();
    // One listing request plus twenty review requests make 21, so sent[20] is the request for pull
    // request 20.
    ASSERT_EQ(sent.size(), 21u);
    EXPECT_EQ(sent[20], "/repos/octo/app/pulls/20/reviews?per_page=100&page=1");
}

TEST_F(GitHubClientTest, PullRequestsReadAtMostTwoPages) {
    Json full = Json::array();
    for (int n = 1; n <= 100; ++n) full.push_back(pull(n));
    server.on("GET", paged(kPulls, 1), ScriptedResponse::json(200, full));
    server.on("GET", paged(kPulls, 2), ScriptedResponse::json(200, full));
    // Page 3 is served and full, so nothing in the answers would stop a client without a cap. The
    // 200 entries and the request order below show that it is not asked for.
    server.on("GET", paged(kPulls, 3), ScriptedResponse::json(200, full));
    server.on("GET", "/repos/octo/app/pulls/1/reviews?per_page=100&page=1",
              ScriptedResponse::json(200, Json::array({review("bo", "APPROVED")})));
    server.set_fallback(ScriptedResponse::json(200, Json::array()));
    auto listed = client.open_pull_requests(kToken, "octo", "app");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->size(), 200u);
    // The first pull request's reviews are asked for while the last page is taken: still after
    // it, one request at a time, and read as the others are.
    const auto sent = targets();
    // Two pages plus twenty reviews. The review of pull request n sits at index 1 + n, right after
    // the pages at 0 and 1.
    ASSERT_EQ(sent.size(), 22u);
    EXPECT_EQ(sent[0], paged(kPulls, 1));
    EXPECT_EQ(sent[1], paged(kPulls, 2));
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(sent[1 + n],
                  "/repos/octo/app/pulls/" + std::to_string(n) + "/reviews?per_page=100&page=1");
    // "bo" was not a requested reviewer here; he is added because he approved.
    EXPECT_EQ(listed->at(0).reviewers, (std::vector<PullRequestReviewer>{{"bo", true}}));
    EXPECT_TRUE(listed->at(1).reviewers.empty());

    // Refused there, the whole listing is refused; a failed last page asks for no review.
    for (const int status : {401, 500}) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        s.on("GET", paged(kPulls, 1), ScriptedResponse::json(200, full));
        // With 401 the last page succeeds and the first review is refused: two pages and one
        // review make 3 requests. With 500 the page itself fails, so the count stays at 2 even
        // though a review answer is registered.
        s.on("GET", paged(kPulls, 2),
             status == 401 ? ScriptedResponse::json(200, full) : ScriptedResponse::empty(500));
        s.on("GET", "/repos/octo/app/pulls/1/reviews?per_page=100&page=1",
             ScriptedResponse::empty(401));
        auto refused = github.open_pull_requests(kToken, "octo", "app");
        ASSERT_FALSE(refused.has_value()) << status;
        EXPECT_EQ(s.request_count(), status == 401 ? 3u : 2u) << status;
    }
}

TEST_F(GitHubClientTest, AFailedReviewRequestFailsTheListingOnlyWhenUnauthorized) {
    struct Case {
        int status;
        bool fails;
    };
    for (const Case c : {Case{404, false}, Case{429, false}, Case{403, false}, Case{500, false},
                         Case{401, true}}) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        // Two pull requests are needed to tell the outcomes apart: the second shows whether the
        // client went on after the first one's reviews failed.
        s.on("GET", paged(kPulls, 1), ScriptedResponse::json(200, Json::array({pull(1), pull(2)})));
        s.on("GET", "/repos/octo/app/pulls/1/reviews?per_page=100&page=1",
             ScriptedResponse::empty(c.status));
        s.on("GET", "/repos/octo/app/pulls/2/reviews?per_page=100&page=1",
             ScriptedResponse::json(200, Json::array({review("amy", "APPROVED")})));
        auto listed = github.open_pull_requests(kToken, "octo", "app");
        if (c.fails) {
            ASSERT_FALSE(listed.has_value());
            // A 401 means the credentials are refused, so the client stops before the second
            // review request and returns the error. The other statuses just leave the first entry
            // without reviewers.
            EXPECT_EQ(listed.error(), ForgeHttpError::unauthorized());
            EXPECT_EQ(s.request_count(), 2u);
            continue;
        }
        ASSERT_TRUE(listed.has_value()) << c.status;
        EXPECT_TRUE(listed->at(0).reviewers.empty()) << c.status;
        EXPECT_EQ(listed->at(1).reviewers, (std::vector<PullRequestReviewer>{{"amy", true}}));
    }
}

// Encodes three bytes as four characters of six bits, padding the end with "=" to a multiple of
// four. The single byte "a" (0x61) splits into 24 and 16, giving "YQ==". Empty input gives an
// empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Comparing i + 2 with the size, not i with size() - 2, avoids unsigned wrap-around on inputs
    // shorter than two bytes. When the loop ends, i marks the first byte not yet encoded, and
    // zero, one or two bytes are left.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0xff would otherwise widen to a
        // negative number and set the bits of its neighbours. The test with text that is not UTF-8
        // encodes just such a byte.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        // One byte fills the first digit and two bits of the second; the lower four bits of that
        // digit are zero.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes are 16 bits, which makes two full digits and a third with four bits, so a
        // single "=" completes the group.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out +=
            {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Breaks the text into lines and ends each with a newline, the last one included: 61 characters
// become a line of 60 and a line of 1. Decoding must therefore skip line breaks. The width has to
// be above zero, or the loop would not advance.
std::string wrapped(std::string encoded, std::size_t width = 60) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); i += width) out += encoded.substr(i, width) + "\n";
    return out;
}

// The three places are tried in the order declared here, which the first lookup test compares with
// the request log.
const std::string kOwnersAt = "/repos/octo/app/contents/.github/CODEOWNERS";
const std::string kOwnersRoot = "/repos/octo/app/contents/CODEOWNERS";
const std::string kOwnersDocs = "/repos/octo/app/contents/docs/CODEOWNERS";

// Also checks that id and name agree for each member, since GitHub's login serves as both. EXPECT
// is used because GoogleTest's fatal ASSERT macros work only in functions returning void.
std::vector<std::string> logins(const std::vector<ForgeMember>& members) {
    std::vector<std::string> out;
    for (const auto& m : members) {
        EXPECT_EQ(m.id, m.name);
        out.push_back(m.id);
    }
    return out;
}

TEST_F(GitHubClientTest, CodeOwnersAreLookedUpInOrder) {
    // A 404 moves the lookup to the next place, with or without a JSON body.
    server.on("GET", kOwnersAt, ScriptedResponse::empty(404));
    server.on("GET", kOwnersRoot, ScriptedResponse::json(404, {{"message", "Not Found"}}));
    server.on("GET", kOwnersDocs,
              ScriptedResponse::json(200, {{"content", wrapped(base64("* @ada @bo\n"))}}));
    auto owners = client.default_reviewers(kToken, "octo", "app");
    ASSERT_TRUE(owners.has_value());
    EXPECT_EQ(logins(*owners), (std::vector<std::string>{"ada", "bo"}));
    EXPECT_EQ(targets(), (std::vector<std::string>{kOwnersAt, kOwnersRoot, kOwnersDocs}));

    struct Case {
        const char* name;
        ScriptedResponse first;
        std::optional<ForgeHttpError> failure;
    };
    // Anything other than a 404 from the first place ends the lookup. A 403, missing or empty
    // content, a character outside the base64 alphabet and bytes that are not UTF-8 give an empty
    // list, so there are simply no suggestions. The 500 and the 401 are passed on as errors.
    const Case stops[] = {
        {"forbidden", ScriptedResponse::empty(403), std::nullopt},
        {"empty content", ScriptedResponse::json(200, {{"content", ""}}), std::nullopt},
        {"no content", ScriptedResponse::json(200, {{"type", "file"}}), std::nullopt},
        {"unreadable", ScriptedResponse::json(200, {{"content", "QGFk*YQ=="}}), std::nullopt},
        {"not UTF-8", ScriptedResponse::json(200, {{"content", base64("* @ada \xff\n")}}),
         std::nullopt},
        {"server error", ScriptedResponse::empty(500),
         ForgeHttpError::service("le service a répondu 500")},
        {"unauthorized", ScriptedResponse::empty(401), ForgeHttpError::unauthorized()},
    };
    for (const auto& c : stops) {
        FakeHttpServer s;
        GitHubClient github{s.base()};
        s.on("GET", kOwnersAt, c.first);
        // Offers a good file at the other places. If the client wrongly went on, "ada" would
        // appear in the result and the request count would exceed one.
        s.set_fallback(ScriptedResponse::json(200, {{"content", base64("* @ada\n")}}));
        auto result = github.default_reviewers(kToken, "octo", "app");
        EXPECT_EQ(s.request_count(), 1u) << c.name;
        if (c.failure) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), *c.failure) << c.name;
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_TRUE(result->empty()) << c.name;
        }
    }
}

TEST_F(GitHubClientTest, CodeOwnersNameValidUsersOnce) {
    // 39 characters is the longest login accepted here; the run of 40 in the file below must be
    // dropped.
    const std::string letters39(39, 'a');
    // Owners are collected across lines, whatever the path pattern. Text after "#" is ignored, as
    // are teams, mail addresses, logins with a leading, trailing or doubled hyphen, a bare "@" and
    // a name with a non-ASCII letter. Tabs, the wide space U+3000 and "\r" separate words. The
    // last line has no newline and must still be read.
    const std::string file =
        "# @comment-only\n"
        "/src/ @Alice @org/team dev@example.com @bob # @carol\r\n"
        "docs/\n"
        "*.md\t\u3000@alice  @ALICE @dave\n"
        "x @-bob @bob- @bo--b @ @" +
        std::string(40, 'b') + " @" + letters39 + " @eve\xc3\xa9 @bob\n" + "y @zed";
    server.on("GET", kOwnersAt, ScriptedResponse::json(200, {{"content", wrapped(base64(file))}}));
    auto owners = client.default_reviewers(kToken, "octo", "app");
    ASSERT_TRUE(owners.has_value());
    // Duplicates are found without regard to case and the first spelling stays, so "@alice" and
    // "@ALICE" add nothing after "Alice". The order is that of first appearance.
    EXPECT_EQ(logins(*owners),
              (std::vector<std::string>{"Alice", "bob", "dave", letters39, "zed"}));
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(GitHubClientTest, AssigneesWithAValidLogin) {
    // Exactly 100 entries make the first page full, which forces the request for the second.
    Json full = Json::array();
    for (int i = 0; i < 100; ++i) full.push_back({{"login", fmt::format("u{}", i)}});
    server.on("GET", "/repos/octo/app/assignees?per_page=100&page=1",
              ScriptedResponse::json(200, full));
    server.on("GET", "/repos/octo/app/assignees?per_page=100&page=2",
              ScriptedResponse::json(200, Json::array({{{"login", "bo--b"}},
                                                       {{"login", " amy "}},
                                                       {{"login", "amy"}},
                                                       {{"id", 5}},
                                                       {{"login", "-x"}}})));
    auto members = client.workspace_members(kToken, "octo", "app");
    ASSERT_TRUE(members.has_value());
    // Page 2 adds two of its five entries: " amy " after trimming, and "amy". They are both kept,
    // since this list is not cleared of duplicates, unlike the code owners.
    ASSERT_EQ(members->size(), 102u);
    EXPECT_EQ(members->at(100), (ForgeMember{"amy", "amy"}));
    EXPECT_EQ(members->at(101), (ForgeMember{"amy", "amy"}));
    EXPECT_EQ(server.request_count(), 2u);

    // The fallback keeps returning full pages, so only the cap can end the loop: 10 pages of 100
    // make 1000. Replacing the fallback afterwards turns the next call's first page into a 403.
    FakeHttpServer capped;
    GitHubClient github{capped.base()};
    capped.set_fallback(ScriptedResponse::json(200, full));
    EXPECT_EQ(github.workspace_members(kToken, "octo", "app")->size(), 1000u);
    EXPECT_EQ(capped.request_count(), 10u);
    capped.set_fallback(ScriptedResponse::empty(403));
    EXPECT_EQ(github.workspace_members(kToken, "octo", "app").error(), ForgeHttpError::forbidden());
}

TEST_F(GitHubClientTest, CreatePullRequestThenAsksForValidReviewers) {
    const std::string create = "/repos/octo/app/pulls";
    const std::string ask = "/repos/octo/app/pulls/9/requested_reviewers";
    const Json created =
        pull(9, {{"title", "T"}, {"html_url", "https://github.com/octo/app/pull/9"}});
    // The reviewer list mixes a valid login given twice with a malformed one and a team, so the
    // second request's body shows both what is filtered and that repeats are kept.
    NewPullRequestDto request{"T",  "",  "feature", "main", {"alice", "-x", "org/team", "alice"},
                              true, true};

    // The reviewer answer only replaces the reviewers.
    server.once("POST", create, ScriptedResponse::json(201, created));
    server.once(
        "POST", ask,
        ScriptedResponse::json(
            201, pull(9, {{"title", "other"}, {"requested_reviewers", {{{"login", "alice"}}}}})));
    auto pr = client.create_pull_request(kToken, "octo", "app", request);
    ASSERT_TRUE(pr.has_value());
    // The second answer carries the title "other", so seeing "T" proves that the first answer
    // still supplies the rest.
    EXPECT_EQ(pr->title, "T");
    EXPECT_EQ(pr->url, "https://github.com/octo/app/pull/9");
    EXPECT_EQ(pr->reviewers, (std::vector<PullRequestReviewer>{{"alice", false}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, create);
    // Compared as raw text, so the key order and the empty body field are part of what is checked.
    EXPECT_EQ(requests[0].body,
              R"({"title":"T","body":"","head":"feature","base":"main","draft":true})");
    EXPECT_EQ(requests[1].target, ask);
    EXPECT_EQ(requests[1].body, R"({"reviewers":["alice","alice"]})");

    // A refused or unreadable reviewer answer leaves the created pull request as it was.
    for (const ScriptedResponse& answer :
         {ScriptedResponse::json(422, {{"message", "Reviews may only be requested"}}),
          ScriptedResponse::empty(401), ScriptedResponse::json(201, {{"message", "odd"}})}) {
        // The created pull request already lists "bo", who is not among the requested logins.
        // Finding him afterwards shows that the list was left alone. Even a 401 is tolerated here,
        // unlike in the listing: the pull request exists by now, and an error would suggest it
        // does not.
        server.once(
            "POST", create,
            ScriptedResponse::json(201, pull(9, {{"requested_reviewers", {{{"login", "bo"}}}}})));
        server.once("POST", ask, answer);
        auto kept = client.create_pull_request(kToken, "octo", "app", request);
        ASSERT_TRUE(kept.has_value()) << answer.status;
        EXPECT_EQ(kept->reviewers, (std::vector<PullRequestReviewer>{{"bo", false}}));
    }

    // Without a valid login no reviewer request is sent.
    const std::size_t before = server.request_count();
    server.once("POST", create, ScriptedResponse::json(201, created));
    // " alice" is refused for its leading space: logins given by the caller are not trimmed,
    // whereas those in an assignee answer are.
    NewPullRequestDto invalid_only{"T", "D", "feature", "main", {"-x", " alice"}, false, false};
    ASSERT_TRUE(client.create_pull_request(kToken, "octo", "app", invalid_only).has_value());
    EXPECT_EQ(server.request_count(), before + 1);
    EXPECT_EQ(server.requests().back().body,
              R"({"title":"T","body":"D","head":"feature","base":"main","draft":false})");

    // A number without a head ref does not make a readable pull request, so even a 201 is reported
    // as an error.
    server.once("POST", create, ScriptedResponse::json(201, {{"number", 9}}));
    EXPECT_EQ(client.create_pull_request(kToken, "octo", "app", request).error(),
              ForgeHttpError::service("réponse illisible du service"));
    // The service's own message is appended to the status in the error text. The last request is
    // still the creation, so no reviewer request follows a refused one.
    server.once("POST", create, ScriptedResponse::json(422, {{"message", "exists"}}));
    EXPECT_EQ(client.create_pull_request(kToken, "octo", "app", request).error(),
              ForgeHttpError::service("le service a répondu 422 : exists"));
    EXPECT_EQ(server.requests().back().target, create);
}

}  // namespace
}  // namespace wrenlock
