#include <gtest/gtest.h>

#include <string>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

Json target(Json object, const std::string& id) {
    object["target"] = id;
    object["shortTarget"] = id.substr(0, 7);
    return object;
}

Json local(const std::string& name, const std::string& id, Json upstream, int ahead, int behind,
           bool current) {
    Json j = Json::object();
    j["name"] = name;
    j = target(std::move(j), id);
    j["upstream"] = std::move(upstream);
    j["ahead"] = ahead;
    j["behind"] = behind;
    j["isCurrent"] = current;
    return j;
}

Json ref(const std::string& name, const std::string& id) {
    Json j = Json::object();
    j["name"] = name;
    return target(std::move(j), id);
}

Json group(const std::string& remote, Json branches) {
    Json j = Json::object();
    j["remote"] = remote;
    j["branches"] = std::move(branches);
    return j;
}

Json stash(int index, const std::string& id, const std::string& message, long long timestamp) {
    Json j = Json::object();
    j["index"] = index;
    j["id"] = id;
    j["message"] = message;
    j["timestamp"] = timestamp;
    return j;
}

long long date_of(const EnvPairs& dates) {
    return std::stoll(dates.front().second);
}

class RefsListing : public ::testing::Test {
  protected:
    void SetUp() override { isolate_git_environment(); }
    RefsTable table;
};

TEST_F(RefsListing, FullRepositoryGivesTheExactListing) {
    TestRepo repo;
    repo.write("a.txt", "a\n");
    const auto base = repo.commit_all("base");

    // feature: 3 commits of its own, its upstream 12 of its own.
    repo.git({"switch", "-q", "-c", "feature"});
    for (int i = 0; i < 3; ++i) {
        repo.write("f.txt", std::to_string(i));
        repo.commit_all("feature " + std::to_string(i));
    }
    const auto feature = repo.rev("HEAD");
    repo.git({"switch", "-q", "-c", "upstream-work", base});
    for (int i = 0; i < 12; ++i) {
        repo.write("u.txt", std::to_string(i));
        repo.commit_all("upstream " + std::to_string(i));
    }
    const auto upstream = repo.rev("HEAD");
    repo.git({"switch", "-q", "main"});
    repo.git({"branch", "-q", "-D", "upstream-work"});

    repo.git({"remote", "add", "origin", (repo.dir().path() / "origin.git").string()});
    repo.git({"remote", "add", "origin/x", (repo.dir().path() / "x.git").string()});
    repo.git({"update-ref", "refs/remotes/origin/feature", upstream});
    repo.git({"update-ref", "refs/remotes/origin/main", base});
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repo.git({"update-ref", "refs/remotes/origin/x/main", feature});
    repo.git({"update-ref", "refs/remotes/old/main", base});  // its remote was removed
    repo.git({"branch", "-q", "--set-upstream-to=origin/feature", "feature"});
    repo.git({"update-ref", "refs/remotes/origin/stale", base});
    repo.git({"branch", "-q", "stale", base});
    repo.git({"branch", "-q", "--set-upstream-to=origin/stale", "stale"});
    repo.git({"update-ref", "-d", "refs/remotes/origin/stale"});

    repo.git({"tag", "v1", base});
    repo.git({"tag", "-a", "-m", "Version 2", "v2", feature}, next_commit_dates());

    std::vector<std::pair<std::string, long long>> stashes;  // oldest first
    for (const std::string message : {"first", "second", "third"}) {
        repo.write("a.txt", message + "\n");
        const auto dates = next_commit_dates();
        repo.git({"stash", "push", "-q", "-m", message}, dates);
        stashes.emplace_back(repo.rev("refs/stash"), date_of(dates));
    }

    Json expected = Json::object();
    expected["local"] = Json::array({
        local("feature", feature, "origin/feature", 3, 12, false),
        local("main", base, nullptr, 0, 0, true),
        local("stale", base, "origin/stale", 0, 0, false),
    });
    expected["remotes"] = Json::array({
        group("origin", Json::array({ref("origin/feature", upstream), ref("origin/main", base)})),
        group("origin/x", Json::array({ref("origin/x/main", feature)})),
        group("old", Json::array({ref("old/main", base)})),
    });
    expected["tags"] = Json::array({ref("v2", feature), ref("v1", base)});
    expected["stashes"] = Json::array({
        stash(0, stashes[2].first, "On main: third", stashes[2].second),
        stash(1, stashes[1].first, "On main: second", stashes[1].second),
        stash(2, stashes[0].first, "On main: first", stashes[0].second),
    });

    const auto got = table.ok("repository_refs", {{"path", repo.str()}});
    EXPECT_EQ(dump_json(got, 1), dump_json(expected, 1));
}

TEST_F(RefsListing, EmptyAndDetachedRepositories) {
    TestRepo unborn;
    EXPECT_EQ(dump_json(table.ok("repository_refs", {{"path", unborn.str()}})),
              R"({"local":[],"remotes":[],"tags":[],"stashes":[]})");

    auto detached = make_detached_repo();
    detached->git({"remote", "add", "empty", "/nowhere"});
    const auto got = table.ok("repository_refs", {{"path", detached->str()}});
    ASSERT_FALSE(got["local"].empty());
    for (const auto& b : got["local"]) EXPECT_FALSE(b["isCurrent"].get<bool>()) << b["name"];
    // A remote with nothing fetched is still listed.
    EXPECT_EQ(dump_json(got["remotes"]), R"([{"remote":"empty","branches":[]}])");
}

TEST_F(RefsListing, RefusesBlankPathsAndNonRepositories) {
    EXPECT_EQ(table.code("repository_refs", {{"path", " \t\u3000"}}), "invalidPath");
    TempDir plain;
    EXPECT_EQ(table.code("repository_refs", {{"path", plain.path().string()}}), "notRepository");
}

}  // namespace
}  // namespace wrenlock::fixtures
