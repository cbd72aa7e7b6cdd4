/*
 * Checks the rows, summary, search hits and row lookups that the graph gives for snapshots built
 * in memory. Each test takes the same path: a commit list and refs become a snapshot, layout_graph
 * turns that into a layout, and the function under test reads both together. Commit indices come
 * from the list and row numbers from the layout, and the two need not agree once there are side
 * branches. The lanes passing a row are compared with a plain replay from row 0, over histories
 * busy enough to keep several lanes open. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <map>

#include "domain/graph_fixture.hpp"
#include "domain/graph_pages.hpp"
#include "domain/graph_search.hpp"

namespace wrenlock {
namespace {

using fixtures::fake_id;
using fixtures::fake_snapshot;
using fixtures::FakeCommit;
using fixtures::linear_commits;

// A long main line with side branches that fork and merge back across the 256-row snapshot
// boundaries, and some branches that never merge, so that several lanes are active at once.
std::vector<FakeCommit> busy_history(std::uint32_t main_length) {
    std::vector<FakeCommit> c;
    for (std::uint32_t i = 0; i < main_length; ++i) {
        FakeCommit m;
        // Main commits are 10 apart in time, which leaves room for side commits to sort between
        // two of them.
        m.time = 10 * (main_length - i);
        m.subject = "main " + std::to_string(i);
        if (i + 1 < main_length) m.parents = {i + 1};
        c.push_back(m);
    }
    for (std::uint32_t i = 3; i + 40 < main_length; i += 7) {
        // A side line of 5 commits forked from main commit i + 30, merged into main commit i
        // when i is even, else left as an unmerged branch.
        const auto first = static_cast<std::uint32_t>(c.size());
        // The first commit of a side line is its tip. With main_length 900 and i = 3 the indices
        // are 900 to 904: each names the next as its parent, and 904 names main commit 33.
        for (std::uint32_t k = 0; k < 5; ++k) {
            FakeCommit s;
            // The tip is 1 older than main commit i and the fifth commit 201 older, while the fork
            // commit is 300 older, so times agree with parentage. A side line reaches over 30 main
            // commits and a new one starts every 7, so about four overlap.
            s.time = 10 * (main_length - i) - 1 - static_cast<std::int64_t>(k) * 50;
            s.subject = "side " + std::to_string(i) + "." + std::to_string(k);
            s.author = "Bob";
            s.parents = {k + 1 < 5 ? first + k + 1 : i + 30};
            c.push_back(s);
        }
        // The side tip is added as the second parent, which keeps the main line a chain of first
        // parents.
        if (i % 2 == 0) c[i].parents.push_back(first);
    }
    return c;
}

// Names the tip of each side line, merged or not: the lines start at index main_length and are 5
// commits long, hence the step. main_length must be the value given to busy_history, or the names
// land on other commits.
std::vector<fixtures::FakeRef> busy_refs(const std::vector<FakeCommit>& c,
                                         std::uint32_t main_length) {
    std::vector<fixtures::FakeRef> refs{{"main", RefKind::Local, 0}};
    for (std::uint32_t i = main_length; i < c.size(); i += 5) {
        refs.push_back({"side/" + std::to_string(i), RefKind::Local, i});
    }
    return refs;
}

// The lanes passing each row, by a plain replay from row 0 with an ordered map.
std::vector<Json> continuous_through(const GraphLayout& layout) {
    std::vector<Json> out;
    // Lanes whose line comes down from the row above. The map keeps them in ascending lane order,
    // which matters because JSON arrays compare element by element.
    std::map<std::uint32_t, std::uint8_t> active;
    for (std::size_t r = 0; r < layout.row_count(); ++r) {
        const auto row = layout.row(r);
        Json through = Json::array();
        for (auto [lane, color] : active) {
            bool ends = false;
            // A line that ends at this row's commit belongs to the row's into list, so it does not
            // pass through.
            for (const auto& i : row.into) ends = ends || i.lane == lane;
            if (!ends) through.push_back(Json{{"lane", lane}, {"color", color}});
        }
        out.push_back(through);
        // The row's entry is stored before this update, because a line leaving a commit first
        // shows in the next row. Ended lanes are erased before new ones are set: in a linear
        // history lane 0 is in both into and out, and the reverse order would lose it.
        for (const auto& i : row.into) active.erase(i.lane);
        for (const auto& o : row.out) active[o.lane] = o.color;
    }
    return out;
}

TEST(GraphRowsPage, AnyPageBoundariesGiveTheContinuousThroughLanes) {
    // 900 main commits get 123 side lines of 5 commits, so the layout has 1515 rows.
    const auto commits = busy_history(900);
    auto snap = fake_snapshot(commits, busy_refs(commits, 900), 0u, "main");
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_GT(layout->row_count(), 1100u);
    const auto want = continuous_through(*layout);
    std::size_t max_through = 0;
    for (const auto& t : want) max_through = std::max(max_through, t.size());
    ASSERT_GE(max_through, 2u);  // the fixture must really run lanes side by side

    // 0, 512 and 1024 are multiples of 256, where lanes may be stored; 300 and 767 begin a page
    // between such rows. From 1024 only 491 rows are left, so that page is shorter than its limit.
    for (std::uint64_t start : {0u, 300u, 512u, 767u, 1024u}) {
        const auto page = graph_rows_page(*snap, *layout, start, 512);
        ASSERT_EQ(page.size(), std::min<std::size_t>(512, layout->row_count() - start)) << start;
        for (std::size_t k = 0; k < page.size(); ++k)
            ASSERT_EQ(page[k]["through"], want[start + k]) << "row " << start + k;
    }
    // No line can come down into the first row, so nothing passes it.
    EXPECT_TRUE(graph_rows_page(*snap, *layout, 0, 1)[0]["through"].empty());
}

// Lanes open side by side over thousands of rows: they are stored less often than every 256
// rows, and a page anywhere still gives the lanes a replay from the first row gives.
TEST(GraphRowsPage, ManyOpenLanesStoredSparselyGiveTheContinuousThroughLanes) {
    constexpr std::uint32_t main_length = 3000, branches = 150;
    std::vector<FakeCommit> commits;
    for (std::uint32_t i = 0; i < main_length; ++i) {
        FakeCommit m;
        m.time = 10 * (main_length - i);
        if (i + 1 < main_length) m.parents = {i + 1};
        commits.push_back(m);
    }
    std::vector<fixtures::FakeRef> refs{{"main", RefKind::Local, 0}};
    for (std::uint32_t b = 0; b < branches; ++b) {
        // A branch tip among the first rows, forked from far down the main line.
        FakeCommit tip;
        // Tip b falls between main commits b and b + 1, so it lands on row 2b + 1. From row 300 to
        // row 1149 all 150 branch lanes are open beside the main line.
        tip.time = 10 * main_length - 10 * b - 5;
        // The forks are at main commits 1000, 1010 and so on to 2490, so the lanes close one by
        // one between rows 1150 and 2640.
        tip.parents = {1000 + 10 * b};
        // The ref is added before its commit, while commits.size() is still the index the tip will
        // get: 3000 for b = 0.
        refs.push_back({"open/" + std::to_string(b), RefKind::Local,
                        static_cast<std::uint32_t>(commits.size())});
        commits.push_back(tip);
    }
    auto snap = fake_snapshot(commits, refs, 0u, "main");
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_EQ(layout->row_count(), main_length + branches);
    // One snapshot per 256 rows would make 13 for these 3150 rows. There must be fewer, but more
    // than one, so that later pages have stored lanes to start from.
    EXPECT_LT(layout->snapshot_count(), (layout->row_count() + 255) / 256);
    EXPECT_GT(layout->snapshot_count(), 1u);
    EXPECT_LE(layout->snapshot_lanes.size() * sizeof(LaneRef),
              layout->row_count() * kLaneSnapshotBytesPerRow);
    for (auto row : layout->snapshot_rows) EXPECT_EQ(row % 256, 0u);

    const auto want = continuous_through(*layout);
    std::size_t max_through = 0;
    for (const auto& t : want) max_through = std::max(max_through, t.size());
    ASSERT_GE(max_through, branches - 1);
    // The starts cover lanes still opening (100), all open (600), both sides of row 768, lanes
    // closing (1500 and 2100), and the stretch after the last fork (2700).
    for (std::uint64_t start : {0u, 100u, 600u, 767u, 768u, 1500u, 2100u, 2700u}) {
        const auto page = graph_rows_page(*snap, *layout, start, 512);
        for (std::size_t k = 0; k < page.size(); ++k)
            ASSERT_EQ(page[k]["through"], want[start + k]) << "row " << start + k;
    }
}

// Every field of a row comes from its own place in the snapshot and the layout.
TEST(GraphRowsPage, RowFieldsFollowTheLayoutAndTheCommit) {
    // 300 main commits and 37 side lines give 485 rows, so the page from row 100 holds 385.
    const auto commits = busy_history(300);
    auto snap = fake_snapshot(commits, busy_refs(commits, 300), 0u, "main");
    auto layout = *layout_graph(*snap, std::nullopt);
    const auto page = graph_rows_page(*snap, *layout, 100, 512);
    ASSERT_EQ(page.size(), std::min<std::size_t>(512, layout->row_count() - 100));
    auto lanes = [](std::span<const LaneRef> refs) {
        Json a = Json::array();
        for (const auto& r : refs) a.push_back(Json{{"lane", r.lane}, {"color", r.color}});
        return a;
    };
    std::size_t with_refs = 0;
    for (std::size_t k = 0; k < page.size(); ++k) {
        const auto row = layout->row(100 + k);
        const auto& j = page[k];
        EXPECT_EQ(j["id"], object_id_hex(snap->commits.id(row.commit)));
        EXPECT_EQ(j["shortId"], short_object_id(snap->commits.id(row.commit)));
        EXPECT_EQ(j["message"], snap->commits.subject(row.commit));
        EXPECT_EQ(j["author"], snap->commits.author(row.commit));
        EXPECT_EQ(j["timestamp"], snap->commits.time(row.commit));
        EXPECT_EQ(j["lane"], row.lane);
        EXPECT_EQ(j["color"], row.color);
        EXPECT_EQ(j["into"], lanes(row.into));
        EXPECT_EQ(j["out"], lanes(row.out));
        EXPECT_EQ(j["references"].size(), snap->refs_of(row.commit).size());
        // Counts rows that carry refs, so that the size comparison above cannot pass on empty
        // lists alone.
        with_refs += !j["references"].empty();
    }
    EXPECT_GT(with_refs, 0u);
}

// A page holds at most 512 rows, and an offset at or past the end gives an empty one. With offset
// UINT64_MAX - 3 and limit 100 the plain sum wraps to 96, which would look like a valid end within
// the 600 rows.
TEST(GraphRowsPage, BoundsNeverOverflow) {
    auto snap = fake_snapshot(linear_commits(600), {{"main", RefKind::Local, 0}});
    auto layout = *layout_graph(*snap, std::nullopt);
    struct Case {
        std::uint64_t offset, limit;
        std::size_t size;
    };
    const Case cases[] = {
        {0, 10000, 512},
        {0, 0, 0},
        {590, 512, 10},
        {600, 5, 0},
        {601, 5, 0},
        {UINT64_MAX - 3, 100, 0},
        {UINT64_MAX, UINT64_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graph_rows_page(*snap, *layout, c.offset, c.limit).size(), c.size) << c.offset;
}

TEST(GraphRowsPage, RowCarriesEveryKeyInOrder) {
    auto snap = fake_snapshot(
        linear_commits(2),
        {{"v1", RefKind::Tag, 0}, {"origin/main", RefKind::Remote, 0}, {"main", RefKind::Local, 0}},
        0u);
    auto layout = *layout_graph(*snap, std::nullopt);
    const auto rows = graph_rows_page(*snap, *layout, 0, 2);
    std::vector<std::string> keys;
    // Row 1 has no refs and is not the head, so this also shows that keys with empty or false
    // values are still written.
    for (auto it = rows[1].begin(); it != rows[1].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "shortId", "message", "author", "timestamp",
                                              "references", "isHead", "lane", "color", "through",
                                              "into", "out", "links"}));
    EXPECT_EQ(rows[0]["id"], object_id_hex(fake_id(0)));
    EXPECT_EQ(rows[0]["shortId"], object_id_hex(fake_id(0)).substr(0, 7));
    // The refs were given tag first; the row lists them in the snapshot's order of local, remote,
    // tag.
    EXPECT_EQ(rows[0]["references"], Json::parse(R"([{"name":"main","kind":"local"},
        {"name":"origin/main","kind":"remote"},{"name":"v1","kind":"tag"}])"));
    EXPECT_EQ(rows[0]["isHead"], true);
    EXPECT_EQ(rows[1]["isHead"], false);
    EXPECT_TRUE(rows[1]["references"].is_array() && rows[1]["references"].empty());
    EXPECT_TRUE(rows[1]["links"].is_array());
    EXPECT_EQ(rows[1]["timestamp"], 999999);
}

// The page the graph command sends as text is the page value, byte for byte, at any offset and
// with subjects and names that need escapes or hold invalid UTF-8.
TEST(GraphRowsPage, TextIsTheValueWrittenByTheJsonLibrary) {
    auto commits = busy_history(900);
    // The NUL is appended as a counted string because a literal would end there. E2 82 is a
    // three-byte sequence without its last byte, and FF cannot occur in UTF-8.
    commits[5].subject = "quote \" tab \t nul " + std::string(1, '\0') + " cut \xE2\x82 end \xFF";
    commits[6].author = "\xF0\x9F\x98\x80 Zoë \x7F";
    auto refs = busy_refs(commits, 900);
    refs.push_back({"tag\x80\"", RefKind::Tag, 5});
    auto snap = fake_snapshot(commits, refs, 0u, "main");
    for (const auto& mode : {std::optional<std::string>(), std::optional<std::string>("main")}) {
        auto layout = *layout_graph(*snap, mode);
        // 5000 is past the last row in both modes, so the text of an empty page is compared too;
        // limit 100000 is above the page cap.
        for (std::uint64_t offset : {0ull, 1ull, 255ull, 700ull, 5000ull}) {
            for (std::uint64_t limit : {0ull, 3ull, 512ull, 100000ull}) {
                EXPECT_EQ(graph_rows_text(*snap, *layout, offset, limit),
                          dump_json(graph_rows_page(*snap, *layout, offset, limit)))
                    << offset << " " << limit;
            }
        }
        EXPECT_EQ(graph_dto_text(*snap, *layout), dump_json(graph_dto(*snap, *layout)));
    }
    // The summary's other shapes: no current branch, no default one, names to escape.
    refs.push_back({"bad \xC3 \"name\"", RefKind::Remote, 7});
    for (const auto& current : {std::optional<std::string>(), std::optional<std::string>("\t")})
        for (const auto& r : {refs, std::vector<fixtures::FakeRef>{{"v1", RefKind::Tag, 0}}}) {
            // With only a tag and no current branch, the branch list is empty and both branch
            // names are null.
            auto other = fake_snapshot(commits, r, std::nullopt, current);
            auto layout = *layout_graph(*other, std::nullopt);
            EXPECT_EQ(graph_dto_text(*other, *layout), dump_json(graph_dto(*other, *layout)));
        }
}

// Commit 2 is only a second parent, so it is off the first-parent line of main and gets no row.
// The merge subject names two branches, so the link carries a null name.
TEST(GraphRowsPage, BranchModeLinksAndNoThroughLanes) {
    std::vector<FakeCommit> c(3);
    c[0] = {{1, 2}, 30, "Merge branches 'a' and 'b'"};
    c[1] = {{}, 10, "root"};
    c[2] = {{1}, 20, "side"};
    auto snap = fake_snapshot(c, {{"main", RefKind::Local, 0}});
    auto layout = *layout_graph(*snap, std::string("main"));
    const auto rows = graph_rows_page(*snap, *layout, 0, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["links"], Json::parse(R"([{"merged":true,"branch":null}])"));
    for (const auto& r : rows) EXPECT_TRUE(r["through"].empty());
    EXPECT_EQ(graph_dto(*snap, *layout)["linkedBranchCount"], 1);
}

// The current branch is the default even when no ref has its name, as with develop. Otherwise a
// local main comes before a local master; a remote main does not displace master, and a tag called
// main does not count.
TEST(GraphSummary, DefaultBranchVersionAndBranches) {
    struct Case {
        std::vector<fixtures::FakeRef> refs;
        std::optional<std::string> current;
        Json want_default;
    };
    const Case cases[] = {
        {{{"main", RefKind::Local, 0}, {"master", RefKind::Local, 0}}, std::nullopt, "main"},
        {{{"master", RefKind::Local, 0}, {"origin/main", RefKind::Remote, 0}},
         std::nullopt,
         "master"},
        {{{"dev", RefKind::Local, 0}, {"main", RefKind::Tag, 0}}, std::nullopt, nullptr},
        {{{"main", RefKind::Local, 0}}, "develop", "develop"},
    };
    for (const auto& c : cases) {
        auto snap = fake_snapshot(linear_commits(1), c.refs, std::nullopt, c.current);
        auto layout = *layout_graph(*snap, std::nullopt);
        const auto dto = graph_dto(*snap, *layout);
        EXPECT_EQ(dto["defaultBranch"], c.want_default);
        EXPECT_EQ(dto["currentBranch"], c.current ? Json(*c.current) : Json(nullptr));
        for (const auto& b : dto["branches"]) EXPECT_NE(b["kind"], "tag");
    }
    auto snap = fake_snapshot(linear_commits(1), {{"v1", RefKind::Tag, 0}});
    // The fingerprint is overwritten to give the version a known value, which must come out as a
    // string and not a number.
    snap->fingerprint = 0;
    auto layout = *layout_graph(*snap, std::nullopt);
    const auto dto = graph_dto(*snap, *layout);
    EXPECT_EQ(dto["version"], "0");
    EXPECT_TRUE(dto["branches"].empty());
    std::vector<std::string> keys;
    for (auto it = dto.begin(); it != dto.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "rowCount", "laneCount", "linkedBranchCount",
                                        "branches", "currentBranch", "defaultBranch"}));
}

// Builds a linear history from pairs of subject and author. Each commit is older than the one
// before and is its parent, so the row number equals the index in the list.
std::shared_ptr<HistorySnapshot> subjects_snapshot(
    const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<FakeCommit> c;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        // The signed cast lets times go below zero: with 26000 rows the last one gets -24999.
        FakeCommit f{{}, 1000 - static_cast<std::int64_t>(i), rows[i].first, rows[i].second};
        if (i + 1 < rows.size()) f.parents = {i + 1};
        c.push_back(f);
    }
    return fake_snapshot(c, {{"main", RefKind::Local, 0}});
}

TEST(SearchCommits, TermsAreAndedAcrossSubjectAuthorAndId) {
    auto snap = subjects_snapshot({{"Fix login page", "Ann"},
                                   {"FIX typo", "Bob"},
                                   {"login form", "Fixer Joe"},
                                   {"Fixed crash", "Ann"},
                                   {"unrelated", "Ann"}});
    auto layout = *layout_graph(*snap, std::nullopt);
    auto rows = [&](std::string_view q) { return match_search_query(*snap, *layout, q).rows; };
    using R = std::vector<std::uint64_t>;
    // Terms match inside words and in the author too: row 3 matches by "Fixed" and row 2 by "Fixer
    // Joe".
    EXPECT_EQ(rows("Fix"), (R{0, 1, 2, 3}));
    // Each term may match in a different field: row 2 has "login" in its subject and "fix" in its
    // author.
    EXPECT_EQ(rows("fix login"), (R{0, 2}));
    EXPECT_EQ(rows("  fix\t\u3000LOGIN  "), (R{0, 2}));
    // A query without terms finds nothing, rather than every row.
    EXPECT_EQ(rows(""), R{});
    EXPECT_EQ(rows(" \t "), R{});
    EXPECT_EQ(match_search_query(*snap, *layout, " ").total, 0u);

    const auto hex = object_id_hex(fake_id(3));
    std::string upper = hex.substr(0, 7);
    // The first bytes of fake_id(3) are 13 6d a6 da, so the prefix holds letters and upper-casing
    // changes it. The cast is needed because toupper is undefined for negative char values.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(rows(upper), (R{3}));
    EXPECT_EQ(rows(hex), (R{3}));
    EXPECT_EQ(rows(hex + "0"), R{});  // 41 digits never match an identifier
    EXPECT_EQ(rows(hex.substr(0, 7) + " crash"), (R{3}));
}

// Both the query and the stored text must be lower-cased by full Unicode rules. The sigma at the
// end of a word depends on its position: mapping letter by letter would give a plain sigma and
// miss row 2.
TEST(SearchCommits, FullUnicodeLowerCasing) {
    auto snap = subjects_snapshot(
        {{"Été indien", "Zoë"}, {"\u212A elvin sign", "x"}, {"ΟΔΟΣ", "y"}, {"plain", "ÉMILE"}});
    auto layout = *layout_graph(*snap, std::nullopt);
    auto rows = [&](std::string_view q) { return match_search_query(*snap, *layout, q).rows; };
    using R = std::vector<std::uint64_t>;
    EXPECT_EQ(rows("ÉTÉ"), (R{0}));
    EXPECT_EQ(rows("ZOË"), (R{0}));
    EXPECT_EQ(rows("k elvin"), (R{1}));  // KELVIN SIGN lower-cases to ASCII k
    EXPECT_EQ(rows("οδος"), (R{2}));     // final sigma
    EXPECT_EQ(rows("émile"), (R{3}));
}

TEST(SearchCommits, TotalCountsBeyondTheRowCap) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Every 26th row lacks the term, so 1000 of the 26000 rows do not match. Identifiers are
    // hexadecimal and cannot contain "fix", so they add no matches.
    for (int i = 0; i < 26000; ++i)
        rows.push_back({i % 26 == 25 ? "other" : "fix " + std::to_string(i), "Ann"});
    auto snap = subjects_snapshot(rows);
    auto layout = *layout_graph(*snap, std::nullopt);
    const auto r = match_search_query(*snap, *layout, "fix");
    EXPECT_EQ(r.total, 25000u);
    // Only the row list is cut at the limit, while total goes on counting. The last row kept is
    // the 25th of block 399, which is 399 * 26 + 24 = 10398.
    ASSERT_EQ(r.rows.size(), kSearchRowLimit);
    EXPECT_EQ(r.rows[0], 0u);
    EXPECT_EQ(r.rows[25], 26u);        // row 25 does not match
    EXPECT_EQ(r.rows.back(), 10398u);  // 400 blocks of 26 rows, each with 25 matches
}

TEST(LocateCommit, RowInTheShownModeOrNothing) {
    std::vector<FakeCommit> c(3);
    c[0] = {{1}, 30};
    c[1] = {{}, 10};
    c[2] = {{1}, 20};
    auto snap = fake_snapshot(c, {{"main", RefKind::Local, 0}, {"side", RefKind::Local, 2}});
    auto all = *layout_graph(*snap, std::nullopt);
    auto main = *layout_graph(*snap, std::string("main"));
    // By time the full order is 0, 2, 1, so commit 2 is on row 1. In main mode commit 2 has no row
    // and commit 1 moves up to row 1.
    EXPECT_EQ(locate_row(*snap, *all, fake_id(2)), 1u);
    EXPECT_EQ(locate_row(*snap, *main, fake_id(1)), 1u);
    // The commit is in the snapshot but not on the shown line, which gives the same empty answer
    // as the unknown identifier below.
    EXPECT_EQ(locate_row(*snap, *main, fake_id(2)), std::nullopt);
    EXPECT_EQ(locate_row(*snap, *all, fake_id(99)), std::nullopt);
    auto empty = fake_snapshot({}, {});
    // The first star unwraps the result and the second the pointer to the layout, which lives
    // until the call is done.
    EXPECT_EQ(locate_row(*empty, **layout_graph(*empty, std::nullopt), fake_id(0)), std::nullopt);
}

}  // namespace
}  // namespace wrenlock
