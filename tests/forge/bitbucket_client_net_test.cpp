#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "forge/bitbucket_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;

const ForgeCredentials kBearer = BearerCredentials{"tok"};
const ForgeCredentials kBasic = BasicCredentials{"ada@example.com", "api-token"};
const std::string kUuid = "{0a1b2c3d-0000-4000-8000-00000000000a}";

class BitbucketClientTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    BitbucketClient client{server.url("/2.0")};

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
    // A page of values with an optional absolute "next" address.
    static Json page(Json values, const std::string& next = {}) {
        Json answer = {{"values", std::move(values)}};
        if (!next.empty()) answer["next"] = next;
        return answer;
    }
};

TEST_F(BitbucketClientTest, AccountNameFallsBackToUsernameThenToTheConnection) {
    struct Case {
        Json user;
        ForgeCredentials credentials;
        std::string expected;
    };
    const Case cases[] = {
        {{{"display_name", "  Ada L.  "}, {"username", "ada"}}, kBearer, "Ada L."},
        {{{"display_name", "   "}, {"username", "ada"}}, kBearer, "ada"},
        {{{"uuid", kUuid}}, kBasic, "ada@example.com"},
        {{{"display_name", 5}}, kBearer, "Compte Bitbucket"},
    };
    for (const auto& c : cases) {
        server.once("GET", "/2.0/user", ScriptedResponse::json(200, c.user));
        auto name = client.account(c.credentials);
        ASSERT_TRUE(name.has_value()) << c.user.dump();
        EXPECT_EQ(*name, c.expected);
    }
    EXPECT_EQ(server.requests().at(2).header("Authorization"),
              basic_authorization("ada@example.com", "api-token"));
    EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(BitbucketClientTest, AccountIdIsTheUuidOrAServiceFailure) {
    server.once("GET", "/2.0/user", ScriptedResponse::json(200, {{"uuid", " {not-checked} "}}));
    server.once("GET", "/2.0/user", ScriptedResponse::json(200, {{"display_name", "Ada"}}));
    server.once("GET", "/2.0/user", ScriptedResponse::empty(401));
    EXPECT_EQ(client.account_id(kBearer, "ws"), "{not-checked}");
    EXPECT_EQ(client.account_id(kBearer, "ws").error(),
              ForgeHttpError::service("compte sans identifiant"));
    EXPECT_EQ(client.account_id(kBearer, "ws").error(), ForgeHttpError::unauthorized());
}

TEST_F(BitbucketClientTest, FollowsNextUnchangedOnlyUnderTheApiBase) {
    const std::string first = "/2.0/workspaces/team/members?pagelen=100";
    const std::string second = "/2.0/workspaces/team/members?pagelen=100&page=%7B2%7D";
    auto member = [](int n) {
        return Json{{"user",
                     {{"uuid", fmt::format("{{0a1b2c3d-0000-4000-8000-00000000000{}}}", n)},
                      {"display_name", fmt::format("M{}", n)}}}};
    };
    server.on("GET", first, ScriptedResponse::json(200, page({member(1)}, server.url(second))));
    server.on("GET", second, ScriptedResponse::json(200, page({member(2)})));
    auto members = client.workspace_members(kBearer, "team", "unused");
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ(members->at(1).name, "M2");
    EXPECT_EQ(targets(), (std::vector<std::string>{first, second}));

    // Page by page: the same requests and members, a page at a time.
    std::vector<std::vector<std::string>> pages;
    ASSERT_TRUE(client.workspace_member_pages(kBearer, "team", "unused",
                                              [&](std::vector<ForgeMember>&& listed) {
                                                  pages.emplace_back();
                                                  for (const auto& m : listed)
                                                      pages.back().push_back(m.name);
                                              }));
    EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"M1"}, {"M2"}}));
    EXPECT_EQ(targets(), (std::vector<std::string>{first, second, first, second}));

    // Any next address outside "<API base>/" ends the listing with what it has.
    const std::string outside[] = {
        fmt::format("http://localhost:{}/2.0/workspaces/team/members?page=2", server.port()),
        server.url("/workspaces/team/members?page=2"),
        server.url("/2.0x/workspaces/team/members?page=2"),
        server.url("/2.0"),
    };
    for (const auto& next : outside) {
        FakeHttpServer other;
        BitbucketClient scoped{other.url("/2.0")};
        const std::string rebased = next.starts_with(server.base())
                                        ? other.base() + next.substr(server.base().size())
                                        : next;
        other.on("GET", first, ScriptedResponse::json(200, page({member(1)}, rebased)));
        other.set_fallback(ScriptedResponse::json(200, page({member(2)})));
        auto listed = scoped.workspace_members(kBearer, "team", "unused");
        ASSERT_TRUE(listed.has_value()) << next;
        EXPECT_EQ(listed->size(), 1u) << next;
        EXPECT_EQ(other.request_count(), 1u) << next;
    }
}

TEST_F(BitbucketClientTest, ListingsStopAtTheirPageCaps) {
    // Every page links to one more, so only the cap ends the listing.
    server.on_match([](const RecordedRequest& r) { return r.method == "GET"; },
                    [this](const RecordedRequest& r) {
                        const std::string next = server.url(r.target + "&more=1");
                        Json value = {{"id", server.request_count()},
                                      {"source", {{"branch", {{"name", "b"}}}}},
                                      {"state", "SUCCESSFUL"},
                                      {"user", {{"uuid", kUuid}}}};
                        return ScriptedResponse::json(200, page({value}, next));
                    });
    struct Case {
        const char* operation;
        std::function<std::size_t()> run;
        std::size_t pages;
    };
    const Case cases[] = {
        {"open_pull_requests", [&] { return client.open_pull_requests(kBearer, "w", "r")->size(); },
         4},
        {"default_reviewers", [&] { return client.default_reviewers(kBearer, "w", "r")->size(); },
         2},
        {"workspace_members", [&] { return client.workspace_members(kBearer, "w", "r")->size(); },
         10},
        {"pull_request_checks",
         [&] { return client.pull_request_checks(kBearer, "w", "r", 1)->size(); }, 2},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.request_count();
        EXPECT_EQ(c.run(), c.pages) << c.operation;
        EXPECT_EQ(server.request_count() - before, c.pages) << c.operation;
    }
}

TEST_F(BitbucketClientTest, AFailedPageFailsTheWholeListing) {
    const std::string first = "/2.0/repositories/w/r/effective-default-reviewers?pagelen=100";
    server.on("GET", first,
              ScriptedResponse::json(
                  200, page({{{"user", {{"uuid", kUuid}}}}}, server.url("/2.0/next-page"))));
    server.on("GET", "/2.0/next-page", ScriptedResponse::empty(429));
    auto reviewers = client.default_reviewers(kBearer, "w", "r");
    ASSERT_FALSE(reviewers.has_value());
    EXPECT_EQ(reviewers.error(), ForgeHttpError::rate_limited());
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(BitbucketClientTest, RepositoriesListsEachAcceptedWorkspaceOnce) {
    const std::string workspaces = "/2.0/user/workspaces?pagelen=100";
    server.on(
        "GET", workspaces,
        ScriptedResponse::json(200, page({{{"workspace", {{"slug", "alpha"}}}},
                                          {{"slug", "be.ta_2"}},
                                          {{"workspace", {{"slug", std::string(129, 'x')}}}},
                                          {{"workspace", {{"slug", ".hidden"}}}},
                                          {{"workspace", {{"slug", "with space"}}}},
                                          {{"workspace", {{"name", "no slug"}}}},
                                          {{"workspace", {{"slug", "alpha"}}}},
                                          {{"workspace", {{"slug", std::string(128, 'y')}}}}})));
    server.set_fallback(ScriptedResponse::json(200, page(Json::array())));
    auto repositories = client.repositories(kBearer, std::nullopt);
    ASSERT_TRUE(repositories.has_value());
    const std::string query = "?role=member&sort=-updated_on&pagelen=100";
    EXPECT_EQ(targets(),
              (std::vector<std::string>{workspaces, "/2.0/repositories/alpha" + query,
                                        "/2.0/repositories/be.ta_2" + query,
                                        "/2.0/repositories/" + std::string(128, 'y') + query}));
}

TEST_F(BitbucketClientTest, RepositoriesSkipForbiddenAndMissingWorkspacesOnly) {
    const std::string query = "?role=member&sort=-updated_on&pagelen=100";
    auto repo = [](const std::string& ws) {
        return Json{{"full_name", ws + "/r"}, {"updated_on", "2024-01-01T00:00:00Z"}};
    };
    struct Case {
        int status;
        std::optional<ForgeHttpError> failure;
    };
    const Case cases[] = {
        {403, std::nullopt},
        {404, std::nullopt},
        {500, ForgeHttpError::service("le service a répondu 500")},
        {401, ForgeHttpError::unauthorized()},
    };
    for (const auto& c : cases) {
        FakeHttpServer s;
        BitbucketClient bitbucket{s.url("/2.0")};
        s.on(
            "GET", "/2.0/user/workspaces?pagelen=100",
            ScriptedResponse::json(200, page({{{"slug", "a"}}, {{"slug", "b"}}, {{"slug", "c"}}})));
        s.on("GET", "/2.0/repositories/a" + query, ScriptedResponse::json(200, page({repo("a")})));
        s.on("GET", "/2.0/repositories/b" + query, ScriptedResponse::empty(c.status));
        s.on("GET", "/2.0/repositories/c" + query, ScriptedResponse::json(200, page({repo("c")})));
        auto listed = bitbucket.repositories(kBearer, std::nullopt);
        auto text = bitbucket.repositories_text(kBearer, std::nullopt);
        if (c.failure) {
            ASSERT_FALSE(listed.has_value()) << c.status;
            EXPECT_EQ(listed.error(), *c.failure);
            EXPECT_EQ(text.error(), *c.failure);
            EXPECT_EQ(s.request_count(), 6u) << "the workspace after the failure is not asked";
        } else {
            ASSERT_TRUE(listed.has_value()) << c.status;
            ASSERT_EQ(listed->size(), 2u);
            EXPECT_EQ(listed->at(0).workspace, "a");
            EXPECT_EQ(listed->at(1).workspace, "c");
            EXPECT_EQ(text, json_record_text(*listed));
        }
    }
}

TEST_F(BitbucketClientTest, RepositoryReaderAndStableSortByUpdate) {
    const std::string query = "?role=member&sort=-updated_on&pagelen=100";
    server.on("GET", "/2.0/user/workspaces?pagelen=100",
              ScriptedResponse::json(200, page({{{"slug", "one"}}, {{"slug", "two"}}})));
    const Json full = {
        {"full_name", "one/full"},
        {"workspace", {{"slug", "one-ws"}}},
        {"slug", "full-slug"},
        {"name", " Full name "},
        {"project", {{"name", "Proj"}}},
        {"updated_on", "2024-03-01T10:20:30Z"},
        {"is_private", false},
        {"links",
         {{"clone",
           {{{"name", "https"}, {"href", "https://ada:secret@bitbucket.org/one/full.git"}},
            {{"name", "ssh"}, {"href", "git@bitbucket.org:one/full.git"}}}}}}};
    server.on(
        "GET", "/2.0/repositories/one" + query,
        ScriptedResponse::json(
            200, page({{{"full_name", "one/undated-1"}},
                       {{"full_name", "noslash"}, {"updated_on", "2030-01-01T00:00:00Z"}},
                       {{"slug", "no-full-name"}},
                       // Names the forge's rules refuse are left out, whichever field
                       // gives them.
                       {{"full_name", "one/bad name"}, {"updated_on", "2030-01-01T00:00:00Z"}},
                       {{"full_name", "one/.hidden"}, {"updated_on", "2030-01-01T00:00:00Z"}},
                       {{"full_name", "one/fine"},
                        {"workspace", {{"slug", "bad/ws"}}},
                        {"updated_on", "2030-01-01T00:00:00Z"}},
                       {{"full_name", "one/fine"},
                        {"slug", "bad:slug"},
                        {"updated_on", "2030-01-01T00:00:00Z"}},
                       full,
                       {{"full_name", "one/same-a"}, {"updated_on", "2023-01-01T00:00:00Z"}},
                       {{"full_name", "one/links"},
                        {"links",
                         {{"clone",
                           {"not an object",
                            {{"name", "https"}},
                            {{"name", "https"}, {"href", "https://later.example/x"}},
                            {{"name", "ssh"}, {"href", "ssh://u@h/p"}}}}}}}})));
    server.on(
        "GET", "/2.0/repositories/two" + query,
        ScriptedResponse::json(
            200, page({{{"full_name", "two/same-b"}, {"updated_on", "2023-01-01T00:00:00Z"}},
                       {{"full_name", "two/newest"}, {"updated_on", "2025-01-01T00:00:00Z"}},
                       {{"full_name", "two/undated-2"}},
                       {{"full_name", "two/https-no-user"},
                        {"updated_on", "2022-01-01T00:00:00Z"},
                        {"is_private", "no"},
                        {"links",
                         {{"clone", {{{"name", "https"}, {"href", "https://h.org/a@b"}}}}}}}})));

    auto listed = client.repositories(kBearer, std::nullopt);
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> order;
    for (const auto& r : *listed) order.push_back(r.slug);
    EXPECT_EQ(order,
              (std::vector<std::string>{"newest", "full-slug", "same-a", "same-b", "https-no-user",
                                        "undated-1", "links", "undated-2"}));

    const HostedRepository expected_full{"one-ws",
                                         "full-slug",
                                         "Full name",
                                         "Proj",
                                         1709288430,
                                         "https://bitbucket.org/one/full.git",
                                         "git@bitbucket.org:one/full.git",
                                         false};
    EXPECT_EQ(listed->at(1), expected_full);
    const HostedRepository from_full_name{"one",        "undated-1",  "undated-1",  std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, true};
    EXPECT_EQ(listed->at(5), from_full_name);
    // The first matching link decides, even without an address.
    EXPECT_EQ(listed->at(6).https_url, std::nullopt);
    EXPECT_EQ(listed->at(6).ssh_url, "ssh://u@h/p");
    // Only the authority loses its user part; an "@" in the path stays.
    EXPECT_EQ(listed->at(4).https_url, "https://h.org/a@b");
    EXPECT_TRUE(listed->at(4).is_private);
    EXPECT_EQ(client.repositories_text(kBearer, std::nullopt), json_record_text(*listed));
}

// Random workspaces of several pages, dates often tied or missing, some workspace refused on a
// later page: the list is the plain stable sort of what the readable workspaces hold.
TEST_F(BitbucketClientTest, RepositoriesOfManyPagesAreTheStableSortOfTheReadableWorkspaces) {
    const std::string query = "?role=member&sort=-updated_on&pagelen=100";
    std::mt19937 random(213);
    for (int round = 0; round < 20; ++round) {
        FakeHttpServer s;
        BitbucketClient bitbucket{s.url("/2.0")};
        Json workspaces = Json::array();
        struct Listed {
            std::optional<std::int64_t> updated_at;
            std::string slug;
        };
        std::vector<Listed> readable;
        // Every page of each workspace in turn, up to and with a refused one.
        std::vector<std::string> asked = {"/2.0/user/workspaces?pagelen=100"};
        const int workspace_count = 1 + static_cast<int>(random() % 4);
        for (int w = 0; w < workspace_count; ++w) {
            const std::string ws = fmt::format("ws{}", w);
            workspaces.push_back({{"slug", ws}});
            const int page_count = 1 + static_cast<int>(random() % 4);
            const int refused_page =
                random() % 4 == 0 ? static_cast<int>(random() % page_count) : -1;
            std::vector<Listed> listed;
            for (int p = 0; p < page_count; ++p) {
                const std::string target = fmt::format("/2.0/repositories/{}{}", ws, query) +
                                           (p == 0 ? "" : fmt::format("&page={}", p + 1));
                asked.push_back(target);
                if (p == refused_page) {
                    s.on("GET", target, ScriptedResponse::empty(403));
                    break;
                }
                Json values = Json::array();
                // Now and then a page of more than the listing keeps in one block.
                for (auto n = random() % 8 == 0 ? 100 + random() % 100 : random() % 5; n > 0; --n) {
                    const std::string slug = fmt::format("r{}-{}-{}", w, p, values.size());
                    Json item = {{"full_name", ws + "/" + slug}};
                    std::optional<std::int64_t> at;
                    if (random() % 4 != 0) {
                        const int day = 1 + static_cast<int>(random() % 3);
                        item["updated_on"] = fmt::format("2024-01-0{}T00:00:00Z", day);
                        at = 1704067200 + (day - 1) * 86400;
                    }
                    values.push_back(item);
                    listed.push_back({at, slug});
                }
                const std::string next =
                    p + 1 < page_count
                        ? s.url(fmt::format("/2.0/repositories/{}{}&page={}", ws, query, p + 2))
                        : std::string();
                s.on("GET", target, ScriptedResponse::json(200, page(values, next)));
            }
            if (refused_page < 0) readable.insert(readable.end(), listed.begin(), listed.end());
        }
        s.on("GET", "/2.0/user/workspaces?pagelen=100",
             ScriptedResponse::json(200, page(workspaces)));
        std::stable_sort(readable.begin(), readable.end(), [](const Listed& a, const Listed& b) {
            return a.updated_at && (!b.updated_at || *a.updated_at > *b.updated_at);
        });
        std::vector<std::string> expected;
        for (const auto& r : readable) expected.push_back(r.slug);

        auto got = bitbucket.repositories(kBearer, std::nullopt);
        ASSERT_TRUE(got.has_value()) << "round " << round;
        std::vector<std::string> order;
        for (const auto& r : *got) order.push_back(r.slug);
        EXPECT_EQ(order, expected) << "round " << round;
        // The answer text, written while the pages come: the same requests, the same list.
        EXPECT_EQ(bitbucket.repositories_text(kBearer, std::nullopt), json_record_text(*got))
            << "round " << round;
        std::vector<std::string> targets;
        for (const auto& request : s.requests()) targets.push_back(request.target);
        std::vector<std::string> twice = asked;
        twice.insert(twice.end(), asked.begin(), asked.end());
        EXPECT_EQ(targets, twice) << "round " << round;
    }
}

TEST_F(BitbucketClientTest, OpenPullRequestsReadTheirFieldsAndReviewers) {
    const std::string target =
        "/2.0/repositories/my-ws/my.repo/pullrequests?state=OPEN&pagelen=50&"
        "fields=%2Bvalues.participants";
    const Json source = {{"branch", {{"name", "feature"}}}};
    server.on(
        "GET", target,
        ScriptedResponse::json(
            200,
            page(
                {{{"id", -1}, {"source", source}},
                 {{"id", 1.5}, {"source", source}},
                 {{"id", "3"}, {"source", source}},
                 {{"id", 4}},
                 {{"id", 5},
                  {"title", " Add it "},
                  {"source", source},
                  {"destination", {{"branch", {{"name", "main"}}}}},
                  {"author", {{"display_name", "Ada"}}},
                  {"created_on", "2024-03-01T10:20:30.999+01:00"},
                  {"links", {{"html", {{"href", "http://not-checked.example/pr/5"}}}}},
                  {"participants",
                   {{{"role", "REVIEWER"}, {"approved", false}, {"user", {{"display_name", "Bo"}}}},
                    {{"role", "PARTICIPANT"},
                     {"approved", true},
                     {"user", {{"display_name", "Cy"}}}},
                    {{"role", "PARTICIPANT"},
                     {"approved", false},
                     {"user", {{"display_name", "Di"}}}},
                    {{"role", "reviewer"}, {"user", {{"display_name", "Ed"}}}},
                    {{"role", " REVIEWER "}, {"approved", "true"}},
                    "not an object"}}},
                 {{"id", 6}, {"source", source}, {"participants", "none"}}})));

    auto pulls = client.open_pull_requests(kBearer, "my-ws", "my.repo");
    ASSERT_TRUE(pulls.has_value());
    EXPECT_EQ(targets(), (std::vector<std::string>{target}));
    ASSERT_EQ(pulls->size(), 2u);
    const PullRequest expected{5,
                               "Add it",
                               "feature",
                               "main",
                               "Ada",
                               1709284830,
                               "http://not-checked.example/pr/5",
                               {{"Bo", false}, {"Cy", true}, {"", false}},
                               std::nullopt};
    EXPECT_EQ(pulls->at(0), expected);
    const PullRequest bare{6, "", "feature", "", "", std::nullopt, "", {}, std::nullopt};
    EXPECT_EQ(pulls->at(1), bare);
}

TEST_F(BitbucketClientTest, OpenPullRequestsReadOnlyTheFirstFourPages) {
    auto prs = [](int first) {
        Json values = Json::array();
        for (int i = first; i < first + 50; ++i) {
            values.push_back({{"id", i}, {"source", {{"branch", {{"name", "b"}}}}}});
        }
        return values;
    };
    const std::string base = "/2.0/repositories/w/r/pullrequests";
    server.on("GET", base + "?state=OPEN&pagelen=50&fields=%2Bvalues.participants",
              ScriptedResponse::json(200, page(prs(0), server.url(base + "?page=2"))));
    for (int n = 2; n <= 5; ++n) {
        server.on(
            "GET", fmt::format("{}?page={}", base, n),
            ScriptedResponse::json(
                200, page(prs((n - 1) * 50), server.url(fmt::format("{}?page={}", base, n + 1)))));
    }
    auto pulls = client.open_pull_requests(kBearer, "w", "r");
    ASSERT_TRUE(pulls.has_value());
    EXPECT_EQ(pulls->size(), 200u);
    EXPECT_EQ(pulls->back().id, 199u);
    EXPECT_EQ(targets().back(), base + "?page=4");
    EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(BitbucketClientTest, MembersNeedABracedUuidAndKeepTheServiceOrder) {
    const Json users = page({{{"user", {{"uuid", kUuid}, {"display_name", "Ada"}}}},
                             {{"user", {{"uuid", "0a1b2c3d-0000-4000-8000-00000000000a"}}}},
                             {{"user", {{"uuid", kUuid}, {"nickname", "nick"}}}},
                             {{"user", {{"uuid", kUuid}}}},
                             {{"uuid", kUuid}},
                             "text",
                             {{"user", "text"}}});
    server.on("GET", "/2.0/repositories/w/r/effective-default-reviewers?pagelen=100",
              ScriptedResponse::json(200, users));
    server.on("GET", "/2.0/workspaces/w/members?pagelen=100", ScriptedResponse::json(200, users));
    const std::vector<ForgeMember> expected = {{kUuid, "Ada"}, {kUuid, "nick"}, {kUuid, ""}};
    EXPECT_EQ(client.default_reviewers(kBearer, "w", "r"), expected);
    EXPECT_EQ(client.workspace_members(kBearer, "w", "r"), expected);
}

TEST_F(BitbucketClientTest, CreatePullRequestSendsItsBodyAndReadsTheAnswer) {
    const std::string target = "/2.0/repositories/w/r/pullrequests";
    const Json created = {
        {"id", 12},
        {"title", "T"},
        {"source", {{"branch", {{"name", "feat"}}}}},
        {"destination", {{"branch", {{"name", "main"}}}}},
        {"links", {{"html", {{"href", "https://bitbucket.org/w/r/pull-requests/12"}}}}}};
    server.once("POST", target, ScriptedResponse::json(201, created));
    server.once("POST", target, ScriptedResponse::json(201, created));
    server.once("POST", target, ScriptedResponse::json(201, {{"type", "pullrequest"}}));
    server.once("POST", target, ScriptedResponse::json(400, {{"error", {{"message", "branch?"}}}}));

    NewPullRequestDto request{" T ", "Body", "feat", "main", {kUuid, "anything"}, true, true};
    auto pull = client.create_pull_request(kBasic, "w", "r", request);
    ASSERT_TRUE(pull.has_value());
    EXPECT_EQ(pull->id, 12u);
    EXPECT_EQ(pull->url, "https://bitbucket.org/w/r/pull-requests/12");

    NewPullRequestDto plain{"T", "", "feat", "main", {}, false, false};
    ASSERT_TRUE(client.create_pull_request(kBasic, "w", "r", plain).has_value());
    EXPECT_EQ(client.create_pull_request(kBasic, "w", "r", plain).error(),
              ForgeHttpError::service("réponse illisible du service"));
    EXPECT_EQ(client.create_pull_request(kBasic, "w", "r", plain).error(),
              ForgeHttpError::service("branch?"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].body,
              R"({"title":" T ","description":"Body","source":{"branch":{"name":"feat"}},)"
              R"("destination":{"branch":{"name":"main"}},"reviewers":[{"uuid":")" +
                  kUuid + R"("},{"uuid":"anything"}],"close_source_branch":true})");
    EXPECT_EQ(requests[1].body,
              R"({"title":"T","description":"","source":{"branch":{"name":"feat"}},)"
              R"("destination":{"branch":{"name":"main"}},"reviewers":[],)"
              R"("close_source_branch":false})");
}

TEST_F(BitbucketClientTest, StatusesMapTheirStateWordsExactly) {
    server.on(
        "GET", "/2.0/repositories/w/r/pullrequests/42/statuses?pagelen=50",
        ScriptedResponse::json(
            200, page({{{"state", "SUCCESSFUL"},
                        {"key", "build"},
                        {"name", "Build"},
                        {"description", " ok "},
                        {"url", "https://ci.example/1"},
                        {"updated_on", "2024-03-01T10:20:30Z"}},
                       {{"state", " INPROGRESS "}, {"key", "k2"}, {"url", "http://ci.example/2"}},
                       {{"state", "FAILED"}},
                       {{"state", "STOPPED"}, {"key", "k4"}},
                       {{"state", "successful"}, {"key", "k5"}},
                       {{"state", "UNKNOWN"}, {"key", "k6"}},
                       {{"key", "no-state"}}})));
    auto checks = client.pull_request_checks(kBearer, "w", "r", 42);
    ASSERT_TRUE(checks.has_value());
    const std::vector<StatusCheck> expected = {
        {"build", "Build", BuildState::Successful, "ok", "https://ci.example/1", 1709288430},
        {"k2", "k2", BuildState::InProgress, std::nullopt, std::nullopt, std::nullopt},
        {"", "", BuildState::Failed, std::nullopt, std::nullopt, std::nullopt},
        {"k4", "k4", BuildState::Stopped, std::nullopt, std::nullopt, std::nullopt},
        {"k5", "k5", BuildState::Pending, std::nullopt, std::nullopt, std::nullopt},
        {"k6", "k6", BuildState::Pending, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(*checks, expected);
}

Json pipeline_state(const std::string& name, const std::string& result = {}) {
    Json state = {{"name", name}};
    if (!result.empty()) state["result"] = {{"name", result}};
    return state;
}

TEST_F(BitbucketClientTest, PipelineStatesFollowTheStateAndResultWords) {
    struct Case {
        Json state;
        BuildState expected;
    };
    const Case cases[] = {
        {pipeline_state("RUNNING"), BuildState::InProgress},
        {pipeline_state("IN_PROGRESS", "FAILED"), BuildState::InProgress},
        {pipeline_state("PAUSED"), BuildState::Stopped},
        {pipeline_state("HALTED"), BuildState::Stopped},
        {pipeline_state("COMPLETED", "SUCCESSFUL"), BuildState::Successful},
        {pipeline_state("COMPLETED", "STOPPED"), BuildState::Stopped},
        {pipeline_state("COMPLETED", "EXPIRED"), BuildState::Stopped},
        {pipeline_state("COMPLETED", "NOT_RUN"), BuildState::Stopped},
        {pipeline_state("COMPLETED", "FAILED"), BuildState::Failed},
        {pipeline_state("COMPLETED", "ERROR"), BuildState::Failed},
        {pipeline_state("COMPLETED"), BuildState::Failed},
        {pipeline_state("completed", "SUCCESSFUL"), BuildState::Pending},
        {pipeline_state("PENDING"), BuildState::Pending},
        {Json::object(), BuildState::Pending},
    };
    Json values = Json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        values.push_back({{"uuid", kUuid}, {"build_number", i}, {"state", cases[i].state}});
    }
    server.on("GET", "/2.0/repositories/w/r/pipelines/?sort=-created_on&pagelen=50",
              ScriptedResponse::json(200, page(values)));
    auto pipelines = client.recent_pipelines(kBearer, "w", "r");
    ASSERT_TRUE(pipelines.has_value());
    ASSERT_EQ(pipelines->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pipelines->at(i).state, cases[i].expected) << cases[i].state.dump();
    }
}

TEST_F(BitbucketClientTest, RecentPipelinesMakeOneRequestAndReadTheirFields) {
    const std::string target =
        "/2.0/repositories/my-ws/my.repo/pipelines/?sort=-created_on&pagelen=50";
    server.on(
        "GET", target,
        ScriptedResponse::json(
            200, page({{{"uuid", kUuid},
                        {"build_number", 17},
                        {"state", pipeline_state("COMPLETED", "SUCCESSFUL")},
                        {"target",
                         {{"ref_name", "main"}, {"source", "other"}, {"pullrequest", {{"id", 3}}}}},
                        {"created_on", "2024-03-01T10:20:30Z"},
                        {"duration_in_seconds", 95}},
                       {{"uuid", "{b}"},
                        {"build_number", 16},
                        {"target", {{"source", "feature"}}},
                        {"duration_in_seconds", 9.5}},
                       {{"uuid", "{c}"},
                        {"build_number", 15},
                        {"target", {{"pullrequest", {{"id", -3}}}}}},
                       {{"uuid", "{d}"}},
                       {{"uuid", "{e}"}, {"build_number", -4}},
                       {{"build_number", 13}},
                       "text"},
                      server.url("/2.0/repositories/my-ws/my.repo/pipelines/?page=2"))));
    auto pipelines = client.recent_pipelines(kBearer, "my-ws", "my.repo");
    ASSERT_TRUE(pipelines.has_value());
    EXPECT_EQ(targets(), (std::vector<std::string>{target}));
    ASSERT_EQ(pipelines->size(), 3u);
    const Pipeline first{kUuid,
                         17,
                         std::nullopt,
                         std::nullopt,
                         3,
                         BuildState::Successful,
                         "main",
                         1709288430,
                         95,
                         "https://bitbucket.org/my-ws/my.repo/pipelines/results/17",
                         {}};
    EXPECT_EQ(pipelines->at(0), first);
    EXPECT_EQ(pipelines->at(1).branch, "feature");
    EXPECT_EQ(pipelines->at(1).duration_seconds, std::nullopt);
    EXPECT_EQ(pipelines->at(2).branch, std::nullopt);
    EXPECT_EQ(pipelines->at(2).pull_request, std::nullopt);
    EXPECT_EQ(pipelines->at(2).state, BuildState::Pending);
}

TEST_F(BitbucketClientTest, PipelineDetailEncodesTheUuidAndRefusesAnUnreadablePipeline) {
    const std::string target =
        "/2.0/repositories/w/r/pipelines/%7B0a1b2c3d-0000-4000-8000-00000000000a%7D";
    server.once(
        "GET", target,
        ScriptedResponse::json(
            200, {{"uuid", kUuid}, {"build_number", 4}, {"state", pipeline_state("HALTED")}}));
    server.once("GET", target,
                ScriptedResponse::json(200, {{"uuid", kUuid}, {"build_number", -1}}));
    server.once("GET", target, ScriptedResponse::empty(404));

    auto detail = client.pipeline_detail(kBearer, "w", "r", kUuid);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->state, BuildState::Stopped);
    EXPECT_EQ(detail->url, "https://bitbucket.org/w/r/pipelines/results/4");
    EXPECT_TRUE(detail->steps.empty());
    EXPECT_EQ(client.pipeline_detail(kBearer, "w", "r", kUuid).error(),
              ForgeHttpError::service("réponse illisible du service"));
    EXPECT_EQ(client.pipeline_detail(kBearer, "w", "r", kUuid).error(),
              ForgeHttpError::not_found());
    EXPECT_EQ(targets(), (std::vector<std::string>{target, target, target}));
}

TEST_F(BitbucketClientTest, PipelineStepsKeepEveryElement) {
    const std::string target =
        "/2.0/repositories/w/r/pipelines/%7B0a1b2c3d-0000-4000-8000-00000000000a%7D/steps/"
        "?pagelen=100";
    server.once("GET", target,
                ScriptedResponse::json(
                    200, page({{{"name", "Build"},
                                {"state", pipeline_state("COMPLETED", "SUCCESSFUL")},
                                {"duration_in_seconds", 30}},
                               {{"state", pipeline_state("RUNNING")}, {"duration_in_seconds", 1.5}},
                               "not an object",
                               nullptr},
                              server.url("/2.0/more"))));
    server.once("GET", target, ScriptedResponse::json(200, {{"values", "none"}}));
    server.once("GET", target, ScriptedResponse::empty(403));

    auto steps = client.pipeline_steps(kBearer, "w", "r", kUuid);
    ASSERT_TRUE(steps.has_value());
    const std::vector<PipelineStep> expected = {
        {"Build", BuildState::Successful, 30},
        {"Étape", BuildState::InProgress, std::nullopt},
        {"Étape", BuildState::Pending, std::nullopt},
        {"Étape", BuildState::Pending, std::nullopt},
    };
    EXPECT_EQ(*steps, expected);
    EXPECT_EQ(client.pipeline_steps(kBearer, "w", "r", kUuid), std::vector<PipelineStep>{});
    EXPECT_EQ(client.pipeline_steps(kBearer, "w", "r", kUuid).error(), ForgeHttpError::forbidden());
    EXPECT_EQ(server.request_count(), 3u);
}

}  // namespace
}  // namespace wrenlock
