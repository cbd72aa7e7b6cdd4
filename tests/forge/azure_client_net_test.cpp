/*
 * Exercises the rest of AzureDevOpsClient against a fake HTTP server: address building, accounts,
 * repositories, pull requests, default reviewers and team members. A test scripts answers by
 * method and target, calls the client, and checks both the returned values and the requests that
 * were recorded. Several operations chain requests, for instance repository, then policies, then
 * identities, so request counts and target order show where a chain stops. Errors are compared as
 * ForgeHttpError values, which separates answers that are merely empty from calls that failed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "forge/azure_client.hpp"
#include "support/fake_http_server.hpp"

namespace wrenlock {
namespace {

using fixtures::FakeHttpServer;
using fixtures::RecordedRequest;
using fixtures::ScriptedResponse;

const ForgeCredentials kPat = BasicCredentials{"", "pat"};
const ForgeCredentials kBearer = BearerCredentials{"oauth"};
// The three ids differ in the last digit and contain letters, so upper() gives another spelling of
// the same id.
const std::string kGuidA = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kGuidB = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string kGuidC = "0a1b2c3d-0000-4000-8000-00000000000c";
const std::string kRepositories = "/org/proj/_apis/git/repositories/repo";

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Json values(Json items) {
    return Json{{"value", std::move(items)}};
}

class AzureClientTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    AzureDevOpsClient client{AzureDevOpsEndpoints::at(server.base())};

    // Targets in the order in which the server recorded them, so tests can compare a whole chain
    // of requests.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
};

TEST(AzureGuidText, ChecksShapeWithoutTrimming) {
    EXPECT_TRUE(is_guid_text(kGuidA));
    EXPECT_TRUE(is_guid_text(upper(kGuidA)));
    // The first text has 36 characters with a space in front, and another has a digit where the
    // first hyphen belongs, so length alone does not pass. The explicit std::string wrappers are
    // needed because every element of the braced list must have one type.
    for (const std::string& text :
         {" " + kGuidA.substr(1), kGuidA + " ", kGuidA.substr(0, 35), kGuidA + "0",
          std::string("0a1b2c3d-0000-4000-8000-00000000000g"),
          std::string("0a1b2c3d00000-4000-8000-00000000000a"), std::string("{") + kGuidA}) {
        EXPECT_FALSE(is_guid_text(text)) << text;
    }
}

TEST(AzureUrls, ApiVersionPlacementAndEncodedSegments) {
    // The version opens the query with "?" or joins an existing one with "&".
    EXPECT_EQ(AzureDevOpsClient::with_api_version("https://x/a"), "https://x/a?api-version=7.1");
    EXPECT_EQ(AzureDevOpsClient::with_api_version("https://x/a?b=1"),
              "https://x/a?b=1&api-version=7.1");
    const AzureDevOpsClient client{AzureDevOpsEndpoints::at("https://az.example")};
    EXPECT_EQ(client.project_api_url("org/Web Site", "build/builds").value(),
              "https://az.example/org/Web%20Site/_apis/build/builds?api-version=7.1");
    // An empty rest of the path leaves no trailing slash after the repository name.
    EXPECT_EQ(client.repository_api_url("org/Web Site", "my repo", "").value(),
              "https://az.example/org/Web%20Site/_apis/git/repositories/my%20repo?api-version=7.1");
    // Non-ASCII text is encoded byte by byte from UTF-8, so "é" becomes two escapes.
    EXPECT_EQ(client.repository_web_url("org/Web Site", "é"),
              "https://az.example/org/Web%20Site/_git/%C3%A9");
    // Without a project the web address is still built, with an empty last segment, while the API
    // address below is an error.
    EXPECT_EQ(client.project_web_url("org"), "https://az.example/org/");
    EXPECT_EQ(client.project_api_url("org", "x").error(),
              ForgeHttpError::service("dépôt Azure DevOps incomplet"));
}

TEST_F(AzureClientTest, EachServiceUsesItsOwnBase) {
    // The three bases are, in order, the API, the profile service and the identity service. Their
    // differing path prefixes show which one a request went to.
    AzureDevOpsClient split{{server.url("/api"), server.url("/profile"), server.url("/ids")}};
    server.on("GET", "/profile/_apis/profile/profiles/me?api-version=7.1",
              ScriptedResponse::json(200, {{"displayName", " Ada "}}));
    server.on("GET", "/api/org/_apis/connectionData",
              ScriptedResponse::json(200, {{"authenticatedUser", {{"id", kGuidA}}}}));
    server.on("GET", "/api/org/proj/_apis/git/repositories/repo?api-version=7.1",
              ScriptedResponse::json(200, {{"id", "r1"}}));
    server.on(
        "GET", "/api/org/proj/_apis/policy/configurations?api-version=7.1",
        ScriptedResponse::json(200, values({{{"type", {{"displayName", "Required reviewers"}}},
                                             {"isEnabled", true},
                                             {"settings", {{"requiredReviewerIds", {kGuidB}}}}}})));
    server.on("GET", "/ids/org/_apis/identities?identityIds=" + kGuidB + "&api-version=7.1",
              ScriptedResponse::json(200, values({{{"id", kGuidB}}})));

    // The display name arrives as " Ada " and is trimmed.
    EXPECT_EQ(split.account(kPat), "Ada");
    EXPECT_EQ(split.account_id(kPat, "org/proj"), kGuidA);
    // The identity answer holds no name, so the id stands in for it.
    EXPECT_EQ(split.default_reviewers(kPat, "org/proj", "repo"),
              (std::vector<ForgeMember>{{kGuidB, kGuidB}}));
    // One request for the account, one for the account id, and three for the reviewers:
    // repository, policies and identities.
    EXPECT_EQ(server.request_count(), 5u);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), basic_authorization("", "pat"));
}

TEST_F(AzureClientTest, ConnectionDataNamesTheUserWithoutApiVersion) {
    // The custom name goes before the provider's, but a blank one is skipped. With neither, a
    // fixed label is returned rather than an error.
    const std::pair<Json, std::string> cases[] = {
        {{{"authenticatedUser", {{"customDisplayName", "Ada"}, {"providerDisplayName", "A L"}}}},
         "Ada"},
        {{{"authenticatedUser", {{"customDisplayName", " "}, {"providerDisplayName", "A L"}}}},
         "A L"},
        {Json::object(), "Compte Azure DevOps"},
    };
    for (const auto& [answer, name] : cases) {
        server.once("GET", "/my%20org/_apis/connectionData", ScriptedResponse::json(200, answer));
        EXPECT_EQ(client.azure_connection_data(kBearer, "my org"), name);
    }
    // HTTP counts 203 as a success, yet here it has to be reported as unauthorized instead of
    // being parsed as an answer.
    server.once("GET", "/my%20org/_apis/connectionData", ScriptedResponse::empty(203));
    EXPECT_EQ(client.azure_connection_data(kPat, "my org").error(), ForgeHttpError::unauthorized());

    server.on("GET", "/_apis/profile/profiles/me?api-version=7.1",
              ScriptedResponse::json(200, Json::object()));
    EXPECT_EQ(client.account(kBearer), "Compte Azure DevOps");
    // A numeric id is not accepted as text. Unlike a missing name, a missing id has no fallback
    // and ends in an error.
    server.on("GET", "/org/_apis/connectionData",
              ScriptedResponse::json(200, {{"authenticatedUser", {{"id", 5}}}}));
    EXPECT_EQ(client.account_id(kBearer, "org/proj").error(),
              ForgeHttpError::service("compte sans identifiant"));
}

TEST_F(AzureClientTest, AnIncompleteWorkspaceFailsBeforeAnyRequest) {
    const NewPullRequestDto request{"t", "d", "a", "b", {}, false, false};
    // Each operation returns a different result type, so the lambdas reduce them to their error
    // and one loop can compare them. "org" has no project part, which the client has to notice
    // before it sends anything.
    const std::pair<const char*, std::function<ForgeHttpError()>> operations[] = {
        {"account_id", [&] { return client.account_id(kPat, "org").error(); }},
        {"open_pull_requests", [&] { return client.open_pull_requests(kPat, "org", "r").error(); }},
        {"pull_request_checks",
         [&] { return client.pull_request_checks(kPat, "org", "r", 1).error(); }},
        {"recent_pipelines", [&] { return client.recent_pipelines(kPat, "org", "r").error(); }},
        {"pipeline_detail", [&] { return client.pipeline_detail(kPat, "org", "r", "1").error(); }},
        {"pipeline_steps", [&] { return client.pipeline_steps(kPat, "org", "r", "1").error(); }},
        {"default_reviewers", [&] { return client.default_reviewers(kPat, "org", "r").error(); }},
        {"workspace_members", [&] { return client.workspace_members(kPat, "org", "r").error(); }},
        {"create_pull_request",
         [&] { return client.create_pull_request(kPat, "org", "r", request).error(); }},
    };
    for (const auto& [name, run] : operations) {
        EXPECT_EQ(run(), ForgeHttpError::service("dépôt Azure DevOps incomplet")) << name;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AzureClientTest, RepositoriesOfTheOrganizationNewestFirst) {
    auto repo = [](const std::string& name, Json project) {
        return Json{{"name", name}, {"project", std::move(project)}};
    };
    // The time sits on the project, not on the repository, and is what the listing is sorted by.
    auto dated = [&](const std::string& name, const char* time) {
        return repo(name, {{"name", "Proj"}, {"lastUpdateTime", time}});
    };
    Json full = dated("full", "2024-03-01T10:00:00Z");
    full["project"]["visibility"] = "public";
    full["remoteUrl"] = "https://org@dev.example/org/Proj/_git/full";
    full["sshUrl"] = "git@ssh.dev.example:v3/org/Proj/full";
    // Visibility is matched with its case, so "Public" is not "public" and the repository counts
    // as private.
    Json local = repo("local", {{"name", "Proj"}, {"visibility", "Public"}});
    // An address on the fake server itself is accepted as a clone address, whereas the plain http
    // address of another host below is dropped.
    local["remoteUrl"] = server.url("/org/Proj/_git/local");
    Json plain = repo("plain", {{"name", "Proj"}, {"visibility", "private"}});
    plain["remoteUrl"] = "http://dev.example/org/Proj/_git/plain";
    Json disabled = dated("disabled", "2024-03-02T00:00:00Z");
    disabled["isDisabled"] = true;
    Json kept = dated("kept", "2024-03-01T12:00:00Z");
    kept["isDisabled"] = "true";  // only JSON true disables

    // Entries without a usable repository or project name are left out, which covers the blank,
    // missing and non-object projects. ".dot" has a good project but is refused for its own name.
    server.on("GET", "/org/_apis/git/repositories?api-version=7.1",
              ScriptedResponse::json(
                  200, values({full, local, disabled, repo("blank", {{"name", "  "}}),
                               repo("noproject", Json::object()), plain, kept,
                               dated("tie", "2024-03-01T10:00:00Z"), Json{{"project", "x"}},
                               repo(".dot", {{"name", "Proj"}})})));

    // Without an organization there is nothing to ask, so the list is empty and no request goes
    // out.
    EXPECT_TRUE(client.repositories(kPat, std::nullopt)->empty());
    EXPECT_EQ(server.request_count(), 0u);

    auto repositories = client.repositories(kPat, std::string("org"));
    ASSERT_TRUE(repositories.has_value());
    EXPECT_EQ(targets(), std::vector<std::string>{"/org/_apis/git/repositories?api-version=7.1"});
    std::vector<std::string> names;
    for (const auto& r : *repositories) names.push_back(r.name);
    // "kept" is newest at 12:00. "full" and "tie" share 10:00 and stay in listing order, and the
    // two without a time go last, also in listing order.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "full", "tie", "local", "plain"}));

    // 10:00:00 on 2024-03-01 is 1709287200. The exact word "public" makes the last field,
    // is_private, false.
    EXPECT_EQ(repositories->at(1),
              (HostedRepository{"org/Proj", "full", "full", "Proj", 1709287200,
                                "https://org@dev.example/org/Proj/_git/full",
                                "git@ssh.dev.example:v3/org/Proj/full", false}));
    EXPECT_EQ(repositories->at(3).https_url, server.url("/org/Proj/_git/local"));
    EXPECT_TRUE(repositories->at(3).is_private);
    EXPECT_EQ(repositories->at(4).https_url, std::nullopt);
    EXPECT_TRUE(repositories->at(4).is_private);
    EXPECT_TRUE(repositories->at(0).is_private);  // no visibility
}

TEST_F(AzureClientTest, ListsOfAnotherShapeAreEmpty) {
    const std::string target =
        "/org/Web%20Site/_apis/git/repositories/repo/"
        "pullrequests?searchCriteria.status=active&$top=100&api-version=7.1";
    // Four well-formed JSON answers that hold no list under "value": an empty object, an object in
    // place of the list, a bare array and a string.
    for (const Json& answer : {Json::object(), Json{{"value", Json::object()}},
                               Json::array({{{"pullRequestId", 1}}}), Json("text")}) {
        server.once("GET", target, ScriptedResponse::json(200, answer));
        auto pull_requests = client.open_pull_requests(kPat, "org/Web Site", "repo");
        ASSERT_TRUE(pull_requests.has_value()) << answer.dump();
        EXPECT_TRUE(pull_requests->empty()) << answer.dump();
    }
    EXPECT_EQ(server.request_count(), 4u);
    // An error status is still an error, so a missing repository is not mistaken for one without
    // pull requests.
    server.once("GET", target, ScriptedResponse::empty(404));
    EXPECT_EQ(client.open_pull_requests(kPat, "org/Web Site", "repo").error(),
              ForgeHttpError::not_found());
}

TEST_F(AzureClientTest, PullRequestsAndTheirReviewers) {
    // Covers the reviewer rules in one pull request: a vote approves only as a positive integer,
    // so 5.0 and the text "10" do not count. Containers such as teams and reviewers without a name
    // are left out altogether.
    Json first = {
        {"pullRequestId", 7},
        {"title", " Add "},
        {"sourceRefName", "refs/heads/feature/x"},
        {"targetRefName", "refs/heads/main"},
        {"createdBy", {{"displayName", "Ada"}}},
        {"creationDate", "2024-03-01T10:20:30.123Z"},
        {"reviewers", Json::array({{{"displayName", "v10"}, {"vote", 10}},
                                   {{"displayName", "v5"}, {"vote", 5}},
                                   {{"displayName", "v0"}, {"vote", 0}},
                                   {{"displayName", "v-5"}, {"vote", -5}},
                                   {{"displayName", "v-10"}, {"vote", -10}},
                                   {{"displayName", "v5.0"}, {"vote", 5.0}},
                                   {{"displayName", "text"}, {"vote", "10"}},
                                   {{"displayName", "none"}},
                                   {{"displayName", "Team"}, {"vote", 10}, {"isContainer", true}},
                                   {{"vote", 10}}})}};
    // A pull request needs a non-negative integer id and a source ref, so 12.5, -3 and the one
    // with id 8 are dropped and three remain.
    server.on("GET",
              kRepositories + "/pullrequests?searchCriteria.status=active&$top=100&api-version=7.1",
              ScriptedResponse::json(
                  200, values({first,
                               {{"pullRequestId", 12.5}, {"sourceRefName", "a"}},
                               {{"pullRequestId", -3}, {"sourceRefName", "a"}},
                               {{"pullRequestId", 8}},
                               {{"pullRequestId", 9}, {"sourceRefName", "refs/pull/7/merge"}},
                               {{"pullRequestId", 10}, {"sourceRefName", "refs/headsx"}}})));
    auto pull_requests = client.open_pull_requests(kPat, "org/proj", "repo");
    ASSERT_TRUE(pull_requests.has_value());
    ASSERT_EQ(pull_requests->size(), 3u);

    const PullRequest& pr = pull_requests->at(0);
    EXPECT_EQ(pr.id, 7u);
    EXPECT_EQ(pr.title, "Add");
    EXPECT_EQ(pr.source_branch, "feature/x");
    EXPECT_EQ(pr.destination_branch, "main");
    EXPECT_EQ(pr.author, "Ada");
    // The fraction .123 is cut off, which leaves 10:20:30 as 1709288430.
    EXPECT_EQ(pr.created_at, 1709288430);
    EXPECT_EQ(pr.url, server.url("/org/proj/_git/repo/pullrequest/7"));
    EXPECT_EQ(pr.reviewers, (std::vector<PullRequestReviewer>{{"v10", true},
                                                              {"v5", true},
                                                              {"v0", false},
                                                              {"v-5", false},
                                                              {"v-10", false},
                                                              {"v5.0", false},
                                                              {"text", false},
                                                              {"none", false}}));
    // Only a full "refs/heads/" prefix is removed, so this ref and "refs/headsx" stay whole. A
    // missing title or target gives empty text and does not drop the entry.
    EXPECT_EQ(pull_requests->at(1).source_branch, "refs/pull/7/merge");
    EXPECT_EQ(pull_requests->at(1).title, "");
    EXPECT_EQ(pull_requests->at(1).destination_branch, "");
    EXPECT_EQ(pull_requests->at(2).source_branch, "refs/headsx");
}

TEST_F(AzureClientTest, DefaultReviewersFromRequiredReviewerPolicies) {
    const std::string repository_id = "9f9e9d9c-0000-4000-8000-0000000000ff";
    // Builds an enabled policy of the kind that counts; the cases below change one thing at a
    // time.
    auto policy = [](Json settings) {
        return Json{{"type", {{"displayName", "Required reviewers"}}},
                    {"isEnabled", true},
                    {"settings", std::move(settings)}};
    };
    const std::string guid_d = "0a1b2c3d-0000-4000-8000-00000000000d";
    const std::string guid_e = "0a1b2c3d-0000-4000-8000-00000000000e";
    Json disabled = policy({{"requiredReviewerIds", {guid_e}}});
    // Only JSON true enables a policy, so this text leaves it switched off.
    disabled["isEnabled"] = "true";
    Json other_kind = policy({{"requiredReviewerIds", {guid_e}}});
    other_kind["type"]["displayName"] = "Minimum number of reviewers";
    // guid_e marks ids that must not be requested. It appears under another repository, under an
    // empty scope list, which matches nothing, and with a leading space, which makes it no GUID. A
    // policy applies when its scope names this repository in either case, names no repository, is
    // missing, or is not a list, as with guid_d.
    Json policies = Json::array({
        policy({{"scope", {{{"repositoryId", "another"}}}}, {"requiredReviewerIds", {guid_e}}}),
        policy({{"scope", {{{"repositoryId", upper(repository_id)}}}},
                {"requiredReviewerIds", {kGuidA, " " + guid_e, "not-a-guid", 5}}}),
        policy({{"scope", Json::array()}, {"requiredReviewerIds", {guid_e}}}),
        policy({{"scope", {{{"refName", "refs/heads/main"}}}},
                {"requiredReviewerIds", {upper(kGuidA), kGuidB}}}),
        policy({{"requiredReviewerIds", {kGuidC}}}),
        policy({{"scope", "all"}, {"requiredReviewerIds", {guid_d}}}),
        disabled,
        other_kind,
    });
    server.on("GET", kRepositories + "?api-version=7.1",
              ScriptedResponse::json(200, {{"id", repository_id}}));
    server.on("GET", "/org/proj/_apis/policy/configurations?api-version=7.1",
              ScriptedResponse::json(200, values(policies)));
    // Ids are asked for once, in the order first met. The upper-case form of kGuidA is recognised
    // as a repeat, and the first spelling is the one sent.
    const std::string identities =
        fmt::format("/org/_apis/identities?identityIds={},{},{},{}&api-version=7.1", kGuidA, kGuidB,
                    kGuidC, guid_d);
    // The identity with id "plain" is no GUID and is ignored. guid_d was requested but is not
    // answered, so it does not appear in the result, while kGuidC has no name and uses its id.
    server.on(
        "GET", identities,
        ScriptedResponse::json(
            200,
            values({{{"id", kGuidA}, {"customDisplayName", "Ada"}, {"providerDisplayName", "A L"}},
                    {{"id", kGuidB}, {"providerDisplayName", "Bob"}},
                    {{"id", "plain"}, {"customDisplayName", "Nobody"}},
                    {{"id", kGuidC}}})));
    auto reviewers = client.default_reviewers(kPat, "org/proj", "repo");
    ASSERT_TRUE(reviewers.has_value());
    EXPECT_EQ(*reviewers,
              (std::vector<ForgeMember>{{kGuidA, "Ada"}, {kGuidB, "Bob"}, {kGuidC, kGuidC}}));
    EXPECT_EQ(targets().back(), identities);
}

TEST_F(AzureClientTest, DefaultReviewersWhenPoliciesAreUnavailableOrNone) {
    struct Case {
        ScriptedResponse policies;
        std::optional<ForgeHttpError> error;
    };
    // Policies that are forbidden or not found give an empty list, so a caller without access to
    // them can still go on. A 401 concerns the credentials themselves and stays an error.
    const Case cases[] = {
        {ScriptedResponse::empty(403), std::nullopt},
        {ScriptedResponse::empty(404), std::nullopt},
        {ScriptedResponse::empty(401), ForgeHttpError::unauthorized()},
        {ScriptedResponse::json(200, values({{{"type", {{"displayName", "Required reviewers"}}},
                                              {"isEnabled", false},
                                              {"settings", {{"requiredReviewerIds", {kGuidA}}}}}})),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps its answers and request count apart from the others.
        FakeHttpServer s;
        AzureDevOpsClient azure{AzureDevOpsEndpoints::at(s.base())};
        s.on("GET", kRepositories + "?api-version=7.1", ScriptedResponse::json(200, {{"id", "r"}}));
        s.on("GET", "/org/proj/_apis/policy/configurations?api-version=7.1", c.policies);
        auto reviewers = azure.default_reviewers(kPat, "org/proj", "repo");
        if (c.error) {
            EXPECT_EQ(reviewers.error(), *c.error);
        } else {
            ASSERT_TRUE(reviewers.has_value());
            EXPECT_TRUE(reviewers->empty());
        }
        EXPECT_EQ(s.request_count(), 2u);  // never an identity request
    }

    // The same 404 is an error when it comes from the repository lookup, which runs first, and the
    // policies are then not requested.
    server.on("GET", kRepositories + "?api-version=7.1", ScriptedResponse::empty(404));
    EXPECT_EQ(client.default_reviewers(kPat, "org/proj", "repo").error(),
              ForgeHttpError::not_found());
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(AzureClientTest, MembersOfTheFirstFiveTeams) {
    Json teams = Json::array();
    for (int i = 1; i <= 7; ++i) {
        // Adding one digit to the first 35 characters gives a valid GUID for each team, for
        // example one ending in 3 for i = 3. Team 2 gets an id that is no GUID.
        teams.push_back({{"id", i == 2 ? std::string("team-two")
                                       : fmt::format("{}{}", kGuidA.substr(0, 35), i)}});
    }
    const std::string teams_target = "/org/_apis/projects/Web%20Site/teams?$top=50&api-version=7.1";
    server.on("GET", teams_target, ScriptedResponse::json(200, values(teams)));
    auto members_target = [&](int i) {
        return fmt::format(
            "/org/_apis/projects/Web%20Site/teams/{}{}/members?$top=200&api-version=7.1",
            kGuidA.substr(0, 35), i);
    };
    // Member data may sit under "identity" or directly in the entry. The container is skipped
    // without marking its id as seen, so the next entry with the same id is still taken.
    server.on("GET", members_target(1),
              ScriptedResponse::json(
                  200, values({{{"identity", {{"id", kGuidB}, {"displayName", "Bob"}}}},
                               {{"identity", {{"id", kGuidC}, {"isContainer", true}}}},
                               {{"id", kGuidC}, {"displayName", "Self-described"}}})));
    // Bob's id is already known from team 1, so the first name is kept. Its upper-case form counts
    // as another member here, unlike the ids in reviewer policies, and "someone" is no GUID.
    server.on("GET", members_target(3),
              ScriptedResponse::json(
                  200, values({{{"identity", {{"id", kGuidB}, {"displayName", "Bob again"}}}},
                               {{"identity", {{"id", upper(kGuidB)}}}},
                               {{"identity", {{"id", "someone"}, {"displayName", "No GUID"}}}}})));
    // Answers the targets with no script of their own, which are the member lists of teams 4 and
    // 5.
    server.set_fallback(ScriptedResponse::json(200, values(Json::array())));

    auto members = client.workspace_members(kPat, "org/Web Site", "unused");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(*members,
              (std::vector<ForgeMember>{
                  {kGuidB, "Bob"}, {kGuidC, "Self-described"}, {upper(kGuidB), upper(kGuidB)}}));
    // The limit of five is applied before the GUID check: team 2 uses up a place without a
    // request, and team 6 does not move up to fill it.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{teams_target, members_target(1), members_target(3),
                                        members_target(4), members_target(5)}));

    // One failing team fails the whole call, although teams 1 and 3 had already given members.
    server.once("GET", members_target(4), ScriptedResponse::empty(500));
    EXPECT_EQ(client.workspace_members(kPat, "org/Web Site", "unused").error(),
              ForgeHttpError::service("le service a répondu 500"));
}

TEST_F(AzureClientTest, CreatePullRequestBodyAndAnswer) {
    const std::string target = kRepositories + "/pullrequests?api-version=7.1";
    server.on("POST", target,
              ScriptedResponse::json(201, {{"pullRequestId", 31},
                                           {"sourceRefName", "refs/heads/feature/x"},
                                           {"targetRefName", "refs/heads/main"},
                                           {"title", "New"},
                                           {"reviewers", {{{"displayName", "Ada"}}}}}));
    // "ada" is no GUID, so it must be missing from the body sent, while kGuidA stays.
    const NewPullRequestDto request{"New", "Why", "feature/x", "main", {kGuidA, "ada"}, true, true};
    auto created = client.create_pull_request(kBearer, "org/proj", "repo", request);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->id, 31u);
    EXPECT_EQ(created->source_branch, "feature/x");
    EXPECT_EQ(created->url, server.url("/org/proj/_git/repo/pullrequest/31"));
    // The answer holds no vote for Ada, so she is not counted as having approved.
    EXPECT_EQ(created->reviewers, (std::vector<PullRequestReviewer>{{"Ada", false}}));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer oauth");
    // Compared as text, so the order of the keys matters as well as their values. Both branches
    // get the "refs/heads/" prefix that is removed again when the answer is read.
    EXPECT_EQ(server.requests().at(0).body,
              R"({"sourceRefName":"refs/heads/feature/x","targetRefName":"refs/heads/main",)"
              R"("title":"New","description":"Why","isDraft":true,"reviewers":[{"id":")" +
                  kGuidA + R"("}]})");

    // A 201 is not enough: with the id as text, or without a source ref, no pull request can be
    // built and the call reports an unreadable answer.
    for (const Json& answer :
         {Json{{"pullRequestId", "31"}, {"sourceRefName", "a"}}, Json{{"pullRequestId", 31}}}) {
        server.once("POST", target, ScriptedResponse::json(201, answer));
        EXPECT_EQ(client.create_pull_request(kBearer, "org/proj", "repo", request).error(),
                  ForgeHttpError::service("réponse illisible du service"));
    }
}

}  // namespace
}  // namespace wrenlock
