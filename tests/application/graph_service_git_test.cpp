/*
 * Checks how GraphService caches commit graphs and their layouts, using small real Git
 * repositories built by the fixtures. Each test builds a snapshot for a path, changes the
 * repository or asks again, and then compares pointers, fingerprints or the list of cached paths.
 * Equal pointers prove that a result was reused and not merely computed again with the same
 * content. Each test has its own service, so no cache carries over from one to another.
 */
#include <gtest/gtest.h>

#include "application/graph_service.hpp"
#include "domain/graph_layout.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

TEST(GraphService, LayoutComputedOncePerSnapshotAndMode) {
    auto repo = make_merge_repo();
    GraphService service;
    auto snap = service.build_graph(repo->str());
    ASSERT_TRUE(snap);
    auto a = *service.layout(*snap, std::nullopt);
    auto b = *service.layout(*snap, std::nullopt);
    auto c = *service.layout(*snap, std::string("main"));
    // The default mode and the explicit "main" are cached apart, even though both belong to the
    // same snapshot.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(c.get(), service.layout(*snap, std::string("main"))->get());
}

TEST(GraphService, ReusesTheSnapshotWhileReferencesAndHeadAreUnchanged) {
    auto repo = make_merge_repo();
    GraphService service;
    auto first = service.build_graph(repo->str());
    ASSERT_TRUE(first);
    auto layout = *service.layout(*first, std::nullopt);

    repo->write("a.txt", "edited only\n");
    // Staging changes the index but moves neither a reference nor HEAD, so the snapshot and its
    // layout must both be reused.
    repo->git({"add", "a.txt"});
    auto again = service.build_graph(repo->str());
    ASSERT_TRUE(again);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(layout.get(), service.layout(*again, std::nullopt)->get());
    // A refused mode is not kept; a granted one is, once.
    EXPECT_EQ(service.layout(*again, std::string("nope")).error().code, ErrorCode::UnknownBranch);
    EXPECT_EQ(service.cached_layouts(*again), 1u);
    ASSERT_TRUE(service.layout(*again, std::string("feature")));
    ASSERT_TRUE(service.layout(*again, std::string("feature")));
    EXPECT_EQ(service.cached_layouts(*again), 2u);

    repo->commit("new");
    auto after_commit = service.build_graph(repo->str());
    ASSERT_TRUE(after_commit);
    EXPECT_NE((*after_commit)->fingerprint, (*first)->fingerprint);
    EXPECT_EQ((*after_commit)->commits.size(), 6u);
    EXPECT_EQ((*first)->commits.size(), 5u);  // a holder of the old snapshot keeps it intact
    // The new snapshot took the place of the old one under the same path, so there is still a
    // single entry.
    EXPECT_EQ(service.cached_paths().size(), 1u);

    repo->git({"switch", "-q", "feature"});
    auto after_switch = service.build_graph(repo->str());
    ASSERT_TRUE(after_switch);
    // No commit was added here. HEAD naming another branch is enough to change the fingerprint.
    EXPECT_NE((*after_switch)->fingerprint, (*after_commit)->fingerprint);
    EXPECT_EQ((*after_switch)->current_branch, "feature");
}

TEST(GraphService, KeepsFourSnapshotsLeastRecentlyBuiltOrReusedFirst) {
    std::vector<std::unique_ptr<TestRepo>> repos;
    for (int i = 0; i < 5; ++i) repos.push_back(make_linear_repo(1));
    GraphService service;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(service.build_graph(repos[i]->str()));
    // Reuse makes repo 0 the most recent; a cached lookup of repo 1 does not.
    ASSERT_TRUE(service.build_graph(repos[0]->str()));
    EXPECT_TRUE(service.find_cached_graph(repos[1]->str()));
    ASSERT_TRUE(service.build_graph(repos[4]->str()));
    // Oldest first, the order is 0, 1, 2, 3 after the loop and 1, 2, 3, 0 after the reuse.
    // Building repo 4 exceeds the limit of four and drops repo 1.
    EXPECT_EQ(service.cached_paths(), (std::vector<std::string>{repos[2]->str(), repos[3]->str(),
                                                                repos[0]->str(), repos[4]->str()}));
    EXPECT_FALSE(service.find_cached_graph(repos[1]->str()));

    // The same folder spelt differently is another entry.
    ASSERT_TRUE(service.build_graph(repos[4]->str() + "/"));
    EXPECT_EQ(service.cached_paths().back(), repos[4]->str() + "/");
}

TEST(GraphService, FailureKeepsTheCachedSnapshot) {
    auto repo = make_linear_repo(2);
    GraphService service;
    ASSERT_TRUE(service.build_graph(repo->str()));
    const auto git_dir = repo->path() / ".git";
    // Only .git is moved, so the folder still exists and the failure is NotRepository and not a
    // missing path.
    fs::rename(git_dir, repo->path() / "moved");
    auto failed = service.build_graph(repo->str());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::NotRepository);
    auto cached = service.find_cached_graph(repo->str());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->commits.size(), 2u);
}

// A repository without commits is a success with empty lists, not an error. The branch name is
// known although no head commit exists yet.
TEST(GraphService, UnbornRepositoryHasAnEmptySnapshot) {
    auto repo = make_unborn_repo();
    GraphService service;
    auto snap = service.build_graph(repo->str());
    ASSERT_TRUE(snap);
    EXPECT_TRUE((*snap)->commits.empty());
    EXPECT_TRUE((*snap)->order.empty());
    EXPECT_FALSE((*snap)->head_commit);
    EXPECT_EQ((*snap)->current_branch, "main");
}

}  // namespace
}  // namespace wrenlock
