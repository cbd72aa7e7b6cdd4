/*
 * Lists the repositories of four forge kinds against a scripted local HTTP server and checks the
 * lists, the authorization sent and the errors returned. The fixture gives each forge its own path
 * prefix on that one server, so a target's prefix tells which forge was asked. A test calls
 * connect_all, scripts its answers and then lists, because listing is refused as NotConnected
 * until a connection and its token are both stored. Most successful listings go through a helper
 * that reads twice, once as records and once as text, so the last recorded request belongs to the
 * text read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forge/hosted_repositories.hpp"
#include "forge/settings_cache.hpp"
#include "forge/token_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fixtures.hpp"
#include "support/keyring.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;
using fixtures::TempDir;

// connect_all and the no-connection test loop over this array, so a new kind is covered there only
// once it is added here.
constexpr ForgeKind kKinds[] = {ForgeKind::Bitbucket, ForgeKind::Gitlab, ForgeKind::Github,
                                ForgeKind::Azure};

// The page number at the end of a target ("...page=N").
int page_of(const std::string& target) {
    // Searching from the end skips earlier parameters: "per_page=100&page=3" gives 3. The page
    // must therefore be the last parameter. Without any '=', rfind + 1 wraps to 0 and stoi throws
    // on the leading '/'.
    return std::stoi(target.substr(target.rfind('=') + 1));
}

class HostedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WRENLOCK_REQUIRE_KEYRING();
        service = std::make_unique<ForgeService>(
            EnvironmentMap{{"SECRET_SERVICE", store},
                           {"BITBUCKET_API_URL", server.base() + "/bb"},
                           {"GITLAB_API_URL", server.base() + "/gl"},
                           {"GITHUB_API_URL", server.base() + "/gh"},
                           {"AZURE_DEVOPS_API_URL", server.base() + "/az"}},
            dir.path(), ForgeBuildSettings{});
    }
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a void
    // return type. That is why listed, which returns a value, uses EXPECT and an explicit return
    // instead.
    void connect_all() {
        ASSERT_TRUE(change_forge_settings(*service, [](StoredSettings& s) {
            s.bitbucket = StoredBitbucket{"ada@example.com", "Ada", CredentialMethod::ApiToken};
            s.gitlab = StoredGitLab{"Ada", CredentialMethod::ApiToken};
            // The GitHub connection is stored in the same type as the GitLab one.
            s.github = StoredGitLab{"ada", CredentialMethod::ApiToken};
            s.azure = StoredAzure{"fabrikam", "Ada", CredentialMethod::ApiToken};
        }));
        for (ForgeKind kind : kKinds) {
            const auto name = forge_kind_text(kind);
            // The token is derived from the kind's text, for example "gitlab-token", and the
            // Authorization checks below spell out the same values.
            ASSERT_TRUE(store_token(*service, name, std::string(name) + "-token"));
        }
    }
    // The list, and the command's answer text (read again) checked against it.
    std::vector<HostedRepository> listed(ForgeKind kind) {
        auto repositories = hosted_repositories(*service, kind);
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // read on a successful result.
        EXPECT_TRUE(repositories) << app_error_message(repositories.error());
        if (!repositories) return {};
        EXPECT_EQ(hosted_repositories_text(*service, kind), json_record_text(*repositories));
        return std::move(*repositories);
    }

    // Members are destroyed in reverse order, so the service goes first, while the server and the
    // directory it was given still exist.
    FakeHttpServer server;
    TempDir dir;
    const std::string store = fixtures::unique_secret_service("hosted");
    std::unique_ptr<ForgeService> service;
};

TEST_F(HostedTest, NothingIsAskedWithoutAConnection) {
    for (ForgeKind kind : kKinds) {
        EXPECT_EQ(hosted_repositories(*service, kind).error().code, ErrorCode::NotConnected);
    }
    // A connection whose secret is gone is no connection either.
    ASSERT_TRUE(
        change_forge_settings(*service, [](StoredSettings& s) { s.gitlab = StoredGitLab{"Ada"}; }));
    EXPECT_EQ(hosted_repositories(*service, ForgeKind::Gitlab).error().code,
              ErrorCode::NotConnected);
    // None of the five refused calls above, one per kind and one more for GitLab, reached the
    // network.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HostedTest, EachListIsTheClientsOwn) {
    connect_all();
    const std::string bb_query = "?role=member&sort=-updated_on&pagelen=100";
    server.on(
        "GET", "/bb/user/workspaces?pagelen=100",
        ScriptedResponse::json(
            200, {{"values",
                   Json::array({{{"slug", "one"}}, {{"slug", "locked"}}, {{"slug", "two"}}})}}));
    // A null date leaves "updated_on" out of the object altogether, rather than sending it as JSON
    // null.
    auto bb_repo = [](const char* full_name, const char* updated) {
        Json repo{{"full_name", full_name}, {"name", full_name}, {"is_private", true}};
        if (updated) repo["updated_on"] = updated;
        return repo;
    };
    server.on("GET", "/bb/repositories/one" + bb_query,
              ScriptedResponse::json(
                  200, {{"values", Json::array({bb_repo("one/newest", "2024-05-03T00:00:00Z"),
                                                bb_repo("one/old", "2024-01-01T00:00:00Z"),
                                                bb_repo("one/undated", nullptr)})}}));
    // A workspace that answers 403 is passed over: the expected list holds the repositories of
    // "one" and "two" and no error.
    server.on("GET", "/bb/repositories/locked" + bb_query, ScriptedResponse::empty(403));
    server.on("GET", "/bb/repositories/two" + bb_query,
              ScriptedResponse::json(
                  200, {{"values", Json::array({bb_repo("two/middle", "2024-03-01T00:00:00Z")})}}));
    // 250 GitLab projects and 2500 GitHub repositories, 100 a page.
    server.on_match([](const RecordedRequest& r) { return r.target.starts_with("/gl/projects?"); },
                    [](const RecordedRequest& r) {
                        // Page 3 runs from 200 to min(250, 300), so it holds 50 items. A page past
                        // the end would start at 300 or more and give an empty array.
                        Json items = Json::array();
                        for (int i = (page_of(r.target) - 1) * 100;
                             i < std::min(250, page_of(r.target) * 100); ++i)
                            items.push_back({{"path_with_namespace", fmt::format("group/p{}", i)}});
                        return ScriptedResponse::json(200, items);
                    });
    server.on_match(
        [](const RecordedRequest& r) { return r.target.starts_with("/gh/user/repos?"); },
        [](const RecordedRequest& r) {
            // Every page is full whatever its number, so this script never signals an end. The
            // 2000 expected below can only come from the listing side stopping by itself.
            Json items = Json::array();
            for (int i = 0; i < 100; ++i)
                items.push_back({{"owner", {{"login", "octo"}}},
                                 {"name", fmt::format("r{}", (page_of(r.target) - 1) * 100 + i)}});
            return ScriptedResponse::json(200, items);
        });
    server.on("GET", "/az/fabrikam/_apis/git/repositories?api-version=7.1",
              ScriptedResponse::json(
                  200, {{"value",
                         Json::array({{{"name", "web"}, {"project", {{"name", "Site Web"}}}}})}}));

    const auto bitbucket = listed(ForgeKind::Bitbucket);
    std::vector<std::string> names;
    for (const auto& r : bitbucket) names.push_back(r.workspace + "/" + r.slug);
    // The workspaces are merged into one order, newest first: May from "one", March from "two",
    // January from "one". The undated entry comes last.
    EXPECT_EQ(names,
              (std::vector<std::string>{"one/newest", "two/middle", "one/old", "one/undated"}));
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("ada@example.com", "bitbucket-token"));

    const auto gitlab = listed(ForgeKind::Gitlab);
    ASSERT_EQ(gitlab.size(), 250u);
    // The slug is the part after the namespace: "group/p249" gives "p249", the last of 100 + 100 +
    // 50 items.
    EXPECT_EQ(gitlab.back().slug, "p249");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer gitlab-token");

    const auto github = listed(ForgeKind::Github);
    // Twenty pages of 100 are read. The last item of page 20 is 19 * 100 + 99, hence "r1999".
    ASSERT_EQ(github.size(), 2000u);
    EXPECT_EQ(github.back().slug, "r1999");

    const auto azure = listed(ForgeKind::Azure);
    ASSERT_EQ(azure.size(), 1u);
    // The workspace joins the stored organization with the project name. Fields absent from the
    // answer come out as null, while "private" is true although the answer does not mention it.
    EXPECT_EQ(Json(azure[0]), (Json{{"workspace", "fabrikam/Site Web"},
                                    {"slug", "web"},
                                    {"name", "web"},
                                    {"project", "Site Web"},
                                    {"updatedAt", nullptr},
                                    {"httpsUrl", nullptr},
                                    {"sshUrl", nullptr},
                                    {"private", true}}));
    // Azure takes the token as the password with an empty user name.
    EXPECT_EQ(server.requests().back().header("Authorization"),
              basic_authorization("", "azure-token"));

    // What the client itself lists, item for item.
    struct Direct {
        ForgeKind kind;
        const ForgeClient* client;
        ForgeCredentials credentials;
        std::optional<std::string> organization;
    };
    // The credentials are written out by hand instead of being read from the store, so the
    // comparison also shows that the service picked the right scheme and token for each forge.
    // Only Azure needs an organization.
    const Direct direct[] = {
        {ForgeKind::Bitbucket, &service->bitbucket(),
         BasicCredentials{"ada@example.com", "bitbucket-token"}, std::nullopt},
        {ForgeKind::Gitlab, &service->gitlab(), BearerCredentials{"gitlab-token"}, std::nullopt},
        {ForgeKind::Github, &service->github(), BearerCredentials{"github-token"}, std::nullopt},
        {ForgeKind::Azure, &service->azure(), BasicCredentials{"", "azure-token"}, "fabrikam"},
    };
    for (const auto& d : direct) {
        // Names the forge in failures reported from inside listed, which would otherwise look
        // alike for all four.
        SCOPED_TRACE(forge_kind_text(d.kind));
        EXPECT_EQ(listed(d.kind), d.client->repositories(d.credentials, d.organization).value());
    }
}

TEST_F(HostedTest, NoneRefusedAndFailedPages) {
    connect_all();
    server.on("GET",
              "/gh/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&"
              "direction=desc&per_page=100&page=1",
              ScriptedResponse::json(200, Json::array()));
    // An empty list must be written as an empty array, not as null.
    EXPECT_EQ(dump_json(Json(listed(ForgeKind::Github))), "[]");

    server.on("GET", "/az/fabrikam/_apis/git/repositories?api-version=7.1",
              ScriptedResponse::empty(401));
    EXPECT_EQ(hosted_repositories(*service, ForgeKind::Azure).error().code,
              ErrorCode::Unauthorized);
    EXPECT_EQ(hosted_repositories_text(*service, ForgeKind::Azure).error().code,
              ErrorCode::Unauthorized);

    // A later page fails: its error, never the first page alone.
    server.on_match([](const RecordedRequest& r) { return r.target.starts_with("/gl/projects?"); },
                    [](const RecordedRequest& r) {
                        // Page 1 is full, which makes the client go on to page 2. The plain-text
                        // body "busy" is not JSON, so the expected error carries the status alone.
                        if (page_of(r.target) == 2) return ScriptedResponse::text(503, "busy");
                        Json items = Json::array();
                        for (int i = 0; i < 100; ++i)
                            items.push_back({{"path_with_namespace", fmt::format("group/p{}", i)}});
                        return ScriptedResponse::json(200, items);
                    });
    EXPECT_EQ(hosted_repositories(*service, ForgeKind::Gitlab).error(),
              AppError::service("le service a répondu 503"));
    EXPECT_EQ(hosted_repositories_text(*service, ForgeKind::Gitlab).error(),
              AppError::service("le service a répondu 503"));

    // GitHub's and Bitbucket's answers are written while their pages come: a failed later page
    // still fails the whole answer.
    const std::string repos =
        "/gh/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&"
        "direction=desc&per_page=100&page=";
    Json full = Json::array();
    for (int i = 0; i < 100; ++i)
        full.push_back({{"owner", {{"login", "octo"}}}, {"name", fmt::format("r{}", i)}});
    // The test relies on this answer replacing the empty list scripted earlier for the same
    // target; with the empty page still in force, page 3 would not be reached.
    server.on("GET", repos + "1", ScriptedResponse::json(200, full));
    server.on("GET", repos + "2", ScriptedResponse::json(200, full));
    // Two good pages come first, so the failure arrives when 200 items have already been read.
    server.on("GET", repos + "3", ScriptedResponse::empty(429));
    EXPECT_EQ(hosted_repositories_text(*service, ForgeKind::Github).error().code,
              ErrorCode::RateLimited);
    server.on("GET", "/bb/user/workspaces?pagelen=100",
              ScriptedResponse::json(200, {{"values", Json::array({{{"slug", "one"}}})}}));
    // Bitbucket pages are chained by the absolute "next" address in the answer, not by a page
    // number, so the failing second page can have a path of its own.
    server.on("GET", "/bb/repositories/one?role=member&sort=-updated_on&pagelen=100",
              ScriptedResponse::json(200, {{"values", Json::array({{{"full_name", "one/a"}}})},
                                           {"next", server.url("/bb/repositories/one/2")}}));
    server.on("GET", "/bb/repositories/one/2", ScriptedResponse::text(500, "down"));
    EXPECT_EQ(hosted_repositories_text(*service, ForgeKind::Bitbucket).error(),
              AppError::service("le service a répondu 500"));
}

}  // namespace
}  // namespace wrenlock
