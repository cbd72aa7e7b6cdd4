#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/graph_fixture.hpp"
#include "domain/graph_search.hpp"

namespace wrenlock {
namespace {

using fixtures::fake_id;
using fixtures::fake_snapshot;
using fixtures::FakeCommit;
using R = std::vector<std::uint64_t>;

std::shared_ptr<HistorySnapshot> line_of(
    const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<FakeCommit> c;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        FakeCommit f{{}, 1000 - static_cast<std::int64_t>(i), rows[i].first, rows[i].second};
        if (i + 1 < rows.size()) f.parents = {i + 1};
        c.push_back(f);
    }
    return fake_snapshot(c, {{"main", RefKind::Local, 0}});
}

// Text that is not plain ASCII is lowered by ICU, including characters whose lower case is
// ASCII or takes another byte length, and context-dependent mappings such as the final sigma.
TEST(SearchCommits, NonAsciiTextLowersLikeIcu) {
    auto snap = line_of({
        {"Fix Straße parsing", "Jürgen Groß"},    // 0: ß has no single-letter upper case
        {"\u212A\u212Bngstr\u00F6m units", "x"},  // 1: KELVIN and ANGSTROM signs
        {"\u0130stanbul release", "y"},           // 2: İ lowers to i + COMBINING DOT ABOVE
        {"ΟΔΟΣ ΣΟΦΙΑΣ", "z"},                     // 3: final sigma in context
        {"ＦＵＬＬＷＩＤＴＨ", "w"},              // 4: fullwidth Latin
        {"\U00010400 deseret", "v"},              // 5: four-byte letters
        {"\u01C5 digraph", "u"},                  // 6: title-case digraph Dž
        {"plain ascii Subject", "ÉMILE Zola"},    // 7: non-ASCII author only
        {"\u216B roman", "t"},                    // 8: ROMAN NUMERAL TWELVE
        {"\u0132SSEL", "s"},                      // 9: ligature IJ
    });
    auto layout = *layout_graph(*snap, std::nullopt);
    struct Case {
        const char* query;
        R rows;
    };
    const Case cases[] = {
        {"STRAẞE", {0}},                           // capital sharp s lowers to ß
        {"straße", {0}},         {"strasse", {}},  // lower-casing is not case folding
        {"JÜRGEN groß", {0}},    {"kåNGSTRÖM", {1}},
        {"\u0130STANBUL", {2}},  {"i\u0307stanbul", {2}},
        {"istanbul", {}},        {"ΣΟΦΙΑΣ", {3}},
        {"οδος", {3}},           {"ｆｕｌｌ", {4}},
        {"\U00010428", {5}},     {"\u01C4", {6}},
        {"\u01C6 DIGRAPH", {6}}, {"émile subject", {7}},
        {"ZOLA", {7}},           {"\u217B", {8}},
        {"\u0133ssel", {9}},     {"s", {0, 1, 2, 5, 7, 9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_search_query(*snap, *layout, c.query).rows, c.rows) << c.query;
}

// A query of very many terms still looks at author names, without a table per author and term.
TEST(SearchCommits, VeryLongQueryStillMatchesAuthors) {
    auto snap = line_of({{"x", "Ann"}, {"ann y", "Bob"}, {"z", "Cy"}});
    auto layout = *layout_graph(*snap, std::nullopt);
    std::string query;
    for (int i = 0; i < 1500000; ++i) query += "ANN ";
    EXPECT_EQ(match_search_query(*snap, *layout, query).rows, (R{0, 1}));
}

// Commit indices run opposite to the display order here (the root is commit 0), and the history
// is long enough to be scanned in several parts: positions must still be rows, in row order.
TEST(SearchCommits, LongHistoryReportsRowsNotCommitIndices) {
    constexpr std::uint32_t n = 150000;
    std::vector<FakeCommit> c(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        c[i].time = i;
        c[i].subject = (i % 1000 == 7 ? "Needle " : "hay ") + std::to_string(i);
        c[i].author = i % 3 == 0 ? "Ann" : "Bob";
        if (i > 0) c[i].parents = {i - 1};
    }
    auto snap = fake_snapshot(c, {{"main", RefKind::Local, n - 1}}, n - 1);
    auto layout = *layout_graph(*snap, std::nullopt);
    ASSERT_EQ(layout->row_commit[0], n - 1);

    R needles, needles_by_ann;
    for (std::uint64_t r = 0; r < n; ++r) {
        const auto commit = n - 1 - r;
        if (commit % 1000 != 7) continue;
        needles.push_back(r);
        if (commit % 3 == 0) needles_by_ann.push_back(r);
    }
    auto result = match_search_query(*snap, *layout, "NEEDLE");
    EXPECT_EQ(result.rows, needles);
    EXPECT_EQ(result.total, needles.size());
    result = match_search_query(*snap, *layout, "ann needle");
    EXPECT_EQ(result.rows, needles_by_ann);

    const auto hex = object_id_hex(fake_id(12345));
    result = match_search_query(*snap, *layout, hex.substr(0, 12));
    EXPECT_EQ(result.rows, (R{n - 1 - 12345}));
}

// A branch line shows a small part of the commits; its search answers positions on that line.
TEST(SearchCommits, BranchModeAnswersPositionsOnTheLine) {
    std::vector<FakeCommit> c;
    for (std::uint32_t i = 0; i < 50; ++i) {
        FakeCommit m{{}, 10000 - static_cast<std::int64_t>(i), "main " + std::to_string(i)};
        if (i + 1 < 50) m.parents = {i + 1};
        if (i == 3 || i == 30) m.subject += " needle";
        c.push_back(m);
    }
    for (std::uint32_t k = 0; k < 200; ++k) {
        const auto i = static_cast<std::uint32_t>(c.size());
        FakeCommit s{{k + 1 < 200 ? i + 1 : 25u},
                     20000 - static_cast<std::int64_t>(k),
                     "side " + std::to_string(k) + (k % 50 == 0 ? " needle" : "")};
        c.push_back(s);
    }
    auto snap = fake_snapshot(c, {{"main", RefKind::Local, 0}, {"side", RefKind::Local, 50}});

    auto main = *layout_graph(*snap, std::string("main"));
    EXPECT_EQ(match_search_query(*snap, *main, "needle").rows, (R{3, 30}));
    auto side = *layout_graph(*snap, std::string("side"));
    EXPECT_EQ(match_search_query(*snap, *side, "needle").rows, (R{0, 50, 100, 150, 205}));

    auto all = *layout_graph(*snap, std::nullopt);
    R want;
    for (std::uint32_t i : {3u, 30u, 50u, 100u, 150u, 200u})
        want.push_back(*locate_row(*snap, *all, fake_id(i)));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(match_search_query(*snap, *all, "needle").rows, want);
}

}  // namespace
}  // namespace wrenlock
