#include <gtest/gtest.h>

#include "domain/graph_fixture.hpp"
#include "domain/graph_layout.hpp"

namespace wrenlock {
namespace {

using fixtures::fake_snapshot;
using fixtures::FakeCommit;
using fixtures::linear_commits;

std::vector<LaneRef> lanes(std::span<const LaneRef> s) {
    return {s.begin(), s.end()};
}
using L = std::vector<LaneRef>;

TEST(GraphOrder, ChildrenFirstThenTimeThenWalkIndex) {
    // 0 and 1 are unrelated tips with equal times; 2 is older than its parent 3; 4 lists its
    // parent 5 twice.
    std::vector<FakeCommit> c(7);
    c[0] = {{2}, 100};
    c[1] = {{4}, 100};
    c[2] = {{3}, 10};
    c[3] = {{6}, 50};
    c[4] = {{5, 5}, 90};
    c[5] = {{6}, 80};
    c[6] = {{}, 1};
    auto snap = fake_snapshot(c, {});
    EXPECT_EQ(snap->order, (std::vector<std::uint32_t>{0, 1, 4, 5, 2, 3, 6}));
}

TEST(GraphOrder, CyclicHistoryStillListsEveryCommitOnce) {
    // 1 and 2 name each other as parents: no valid history, but the rows must stay a permutation.
    std::vector<FakeCommit> c(4);
    c[0] = {{1}, 10};
    c[1] = {{2}, 9};
    c[2] = {{1}, 8};
    c[3] = {{}, 7};
    auto snap = fake_snapshot(c, {});
    EXPECT_EQ(snap->order, (std::vector<std::uint32_t>{0, 3, 1, 2}));
    auto layout = layout_graph(*snap, std::nullopt);
    ASSERT_TRUE(layout);
    EXPECT_EQ((*layout)->row_count(), 4u);
}

TEST(GraphSnapshot, RefsSortedByKindThenBytesAndIndexedByCommit) {
    auto snap = fake_snapshot(linear_commits(2),
                              {{"v1", RefKind::Tag, 0},
                               {"origin/main", RefKind::Remote, 0},
                               {"main", RefKind::Local, 0},
                               {"ma", RefKind::Local, 1},
                               {"Zed", RefKind::Local, 1}},
                              0u);
    std::vector<std::string> names;
    for (const auto& r : snap->refs) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "ma", "main", "origin/main", "v1"}));
    auto of0 = snap->refs_of(0);
    EXPECT_EQ(std::vector<std::uint32_t>(of0.begin(), of0.end()),
              (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(snap->head_commit, 0u);
}

TEST(GraphLayoutAll, LinearHistoryStaysInLaneZero) {
    auto snap = fake_snapshot(linear_commits(4), {{"main", RefKind::Local, 0}});
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_EQ(layout->row_count(), 4u);
    EXPECT_EQ(layout->lane_count, 1u);
    for (std::size_t r = 0; r < 4; ++r) {
        const auto row = layout->row(r);
        EXPECT_EQ(row.lane, 0u);
        EXPECT_EQ(row.color, 0u);
        EXPECT_EQ(lanes(row.into), (r == 0 ? L{} : L{{0, 0}}));
        EXPECT_EQ(lanes(row.out), (r == 3 ? L{} : L{{0, 0}}));
    }
}

// main: 0 (merge) - 1 - 3; feature: 2 - 4 forked from 3.
std::vector<FakeCommit> merged_feature() {
    std::vector<FakeCommit> c(5);
    c[0] = {{1, 2}, 50, "Merge branch 'feature/x' into main"};
    c[1] = {{3}, 40, "m2"};
    c[2] = {{4}, 45, "f2"};
    c[3] = {{}, 10, "m1"};
    c[4] = {{3}, 35, "f1"};
    return c;
}

TEST(GraphLayoutAll, MergedSideBranchJoinsLaneZeroInItsOwnColour) {
    auto snap = fake_snapshot(merged_feature(),
                              {{"main", RefKind::Local, 0}, {"feature", RefKind::Local, 2}}, 0u);
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_EQ(snap->order, (std::vector<std::uint32_t>{0, 2, 1, 4, 3}));
    struct Want {
        std::uint32_t lane;
        std::uint8_t color;
        L into, out;
    };
    const Want want[] = {
        {0, 0, {}, {{0, 0}, {1, 1}}},  // the merge draws its second parent in a new lane
        {1, 1, {{1, 1}}, {{1, 1}}},   {0, 0, {{0, 0}}, {{0, 0}}},
        {1, 1, {{1, 1}}, {{0, 1}}},  // lane 0 already waits for the fork commit
        {0, 0, {{0, 0}}, {}},
    };
    for (std::size_t r = 0; r < 5; ++r) {
        const auto row = layout->row(r);
        EXPECT_EQ(row.lane, want[r].lane) << r;
        EXPECT_EQ(row.color, want[r].color) << r;
        EXPECT_EQ(lanes(row.into), want[r].into) << r;
        EXPECT_EQ(lanes(row.out), want[r].out) << r;
    }
    EXPECT_EQ(layout->lane_count, 2u);
    EXPECT_TRUE(layout->links.empty());
}

TEST(GraphLayoutAll, UnmergedBranchesTakeFreeLanesAndColoursCycle) {
    // Without main, master or HEAD there is no main line: eight root tips each take lane 1,
    // freed at once, with colours 1 … 7 then 1.
    std::vector<FakeCommit> c(8);
    for (std::uint32_t i = 0; i < 8; ++i) c[i] = {{}, 100 - static_cast<std::int64_t>(i)};
    auto snap = fake_snapshot(c, {});
    auto layout = *layout_graph(*snap, std::nullopt);
    std::vector<int> colors;
    for (std::size_t r = 0; r < 8; ++r) {
        EXPECT_EQ(layout->row(r).lane, 1u);
        colors.push_back(layout->row(r).color);
    }
    EXPECT_EQ(colors, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1}));
    EXPECT_EQ(layout->lane_count, 2u);  // lane 0 counts although unused
}

TEST(GraphLayoutAll, SideBranchContinuesUntilItsParentAlreadyHasALine) {
    // HEAD line 0 - 1 - 2; an unmerged branch 3 - 4 whose first parent is 1, and a second
    // unmerged tip 5 on 2 placed after the first branch ended, which reuses lane 1.
    std::vector<FakeCommit> c(6);
    c[0] = {{1}, 100};
    c[1] = {{2}, 70};
    c[2] = {{}, 10};
    c[3] = {{4}, 90};
    c[4] = {{1}, 80};
    c[5] = {{2}, 60};
    auto snap = fake_snapshot(c, {{"topic", RefKind::Local, 3}, {"other", RefKind::Local, 5}}, 0u);
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_EQ(snap->order, (std::vector<std::uint32_t>{0, 3, 4, 1, 5, 2}));
    EXPECT_EQ(layout->row(1).lane, 1u);
    EXPECT_EQ(layout->row(1).color, 1u);
    EXPECT_EQ(layout->row(2).lane, 1u);
    // 4's first parent (1) already waits in lane 0: its line joins lane 0 in its colour.
    EXPECT_EQ(lanes(layout->row(2).out), (L{{0, 1}}));
    EXPECT_EQ(layout->row(4).lane, 1u);
    EXPECT_EQ(layout->row(4).color, 2u);
}

TEST(GraphLayoutAll, DuplicateParentGivesOneLine) {
    std::vector<FakeCommit> c(3);
    c[0] = {{1}, 30};
    c[1] = {{2, 2}, 20};
    c[2] = {{}, 10};
    // Without a main line the second occurrence joins the lane the first one drew.
    auto snap = fake_snapshot(c, {});
    auto layout = *layout_graph(*snap, std::nullopt);
    EXPECT_EQ(layout->row(1).out.size(), 1u);
}

TEST(GraphLayoutAll, LaneSnapshotEvery256Rows) {
    for (auto [n, want] : {std::pair{0u, 0u}, {1u, 1u}, {256u, 1u}, {257u, 2u}, {513u, 3u}}) {
        auto snap = fake_snapshot(linear_commits(n), {{"main", RefKind::Local, 0}});
        auto layout = *layout_graph(*snap, std::nullopt);
        EXPECT_EQ(layout->snapshot_count(), want) << n;
        if (n == 0) {
            EXPECT_EQ(layout->lane_count, 0u);
        }
        if (want >= 2) {
            EXPECT_EQ(lanes(layout->lane_snapshot(1)), (L{{0, 0}}));
        }
        if (want >= 1) {
            EXPECT_TRUE(layout->lane_snapshot(0).empty());
        }
    }
}

// Layouts are kept per snapshot and mode by GraphService (its test).

TEST(GraphLayoutBranch, FirstParentLineWithForkAndMergeLabels) {
    auto snap = fake_snapshot(merged_feature(), {{"main", RefKind::Local, 0},
                                                 {"feature", RefKind::Local, 2},
                                                 {"v1", RefKind::Tag, 4},
                                                 {"origin/main", RefKind::Remote, 1}});
    auto layout = *layout_graph(*snap, std::string("main"));
    ASSERT_EQ(layout->row_count(), 3u);
    EXPECT_EQ(layout->lane_count, 1u);
    EXPECT_EQ(layout->row_commit, (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(lanes(layout->row(0).into), L{});
    EXPECT_EQ(lanes(layout->row(1).into), (L{{0, 0}}));
    EXPECT_EQ(lanes(layout->row(2).out), L{});
    auto links = [&](std::uint32_t c) {
        auto s = layout->links_of(c);
        return std::vector<BranchLink>(s.begin(), s.end());
    };
    // The merge is labelled with the name the feature ref claimed, not the subject's.
    EXPECT_EQ(links(0), (std::vector<BranchLink>{{true, "feature"}}));
    EXPECT_EQ(links(3), (std::vector<BranchLink>{{false, "feature"}}));
    EXPECT_TRUE(links(1).empty());  // origin/main's tip lies on the line: no label

    auto remote = layout_graph(*snap, std::string("origin/main"));
    ASSERT_TRUE(remote);
    EXPECT_EQ((*remote)->row_commit, (std::vector<std::uint32_t>{1, 3}));
}

TEST(GraphLayoutBranch, UnknownBranchAndTagsAreRefused) {
    auto snap =
        fake_snapshot(merged_feature(), {{"main", RefKind::Local, 0}, {"v1", RefKind::Tag, 4}});
    for (const char* name : {"v1", "nope", "Main"}) {
        auto r = layout_graph(*snap, std::string(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().code, ErrorCode::UnknownBranch);
    }
    // That a refusal is not kept is GraphService's (its test).
}

TEST(GraphLayoutBranch, MergeWithoutNameAndTwoForksAtOneCommit) {
    // main: 0 (merge of 2, unnamed subject) - 1; 2 forks from 1; a and b both leave at 1.
    std::vector<FakeCommit> c(5);
    c[0] = {{1, 2}, 50, "Merge branches 'a' and 'b'"};
    c[1] = {{}, 10, "root"};
    c[2] = {{1}, 40, "side"};
    c[3] = {{1}, 30, "a1"};
    c[4] = {{1}, 30, "b1"};
    auto snap = fake_snapshot(
        c, {{"main", RefKind::Local, 0}, {"a", RefKind::Local, 3}, {"b", RefKind::Local, 4}});
    auto layout = *layout_graph(*snap, std::string("main"));
    auto l0 = layout->links_of(0);
    ASSERT_EQ(l0.size(), 1u);
    EXPECT_EQ(l0[0], (BranchLink{true, std::nullopt}));
    auto l1 = layout->links_of(1);
    std::vector<BranchLink> got(l1.begin(), l1.end());
    EXPECT_EQ(got, (std::vector<BranchLink>{{false, "a"}, {false, "b"}, {false, std::nullopt}}));
}

TEST(GraphLayoutBranch, MergeSubjectBranch) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Merge branch 'feature/x' into main", "feature/x"},
        {"Merge remote-tracking branch 'origin/dev'", "origin/dev"},
        {"Merge pull request #12 from alice/fix-login", "fix-login"},
        {"Merge pull request #12 from   solo\tmore", "solo"},
        {"Merge branch 'unterminated", "unterminated"},
        {"Merge pull request #3", std::nullopt},
        {"Merge pull request #3 from ", std::nullopt},
        {"Merge branches 'a' and 'b'", std::nullopt},
        {"merge branch 'x'", std::nullopt},
    };
    for (const auto& [subject, want] : cases)
        EXPECT_EQ(merge_subject_branch(subject), want) << subject;
}

TEST(GraphLayoutBranch, FirstParentChainStopsBeforeARepeat) {
    std::vector<FakeCommit> c(3);
    c[0] = {{1}, 3};
    c[1] = {{2}, 2};
    c[2] = {{0}, 1};
    auto snap = fake_snapshot(c, {});
    EXPECT_EQ(first_parent_chain(snap->commits, 0), (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace wrenlock
