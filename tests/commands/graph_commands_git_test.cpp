/*
 * Checks the commit graph commands against real git repositories, mostly through helpers that run
 * a command and return its JSON answer. `open_all` yields the summary and `rows` one page, while
 * `error_code` reduces a failing call to its code. Small fixture repositories pin exact row
 * numbers, counted from 0 at the newest commit, and `imported_repo` writes long histories for
 * paging and for the search cap.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

const Json kAll = Json{{"kind", "all"}};
Json branch_mode(const std::string& name) {
    return Json{{"kind", "branch"}, {"branch", name}};
}

// A history written with fast-import: `main_length` commits on main, every tenth of them a
// merge of a three-commit side branch forked five commits earlier; subjects from `subject`.
std::unique_ptr<TestRepo> imported_repo(int main_length, bool with_sides,
                                        const std::function<std::string(int)>& subject) {
    auto repo = std::make_unique<TestRepo>();
    std::ostringstream s;
    long long t = 1700000000;
    // Marks start at 1, which leaves 0 free to mean no parent in `from` and `merge`.
    int mark = 0;
    std::vector<int> main_marks;
    auto commit = [&](const std::string& ref, const std::string& msg, int from, int merge) {
        ++mark;
        // fast-import reads exactly the number of bytes given after `data`, so the size has to be
        // that of the message itself.
        s << "commit " << ref << "\nmark :" << mark << "\nauthor Dev <d@x> " << t
          << " +0000\ncommitter Dev <d@x> " << t << " +0000\ndata " << msg.size() << "\n"
          << msg << "\n";
        if (from) s << "from :" << from << "\n";
        if (merge) s << "merge :" << merge << "\n";
        s << "\n";
        // Times rise by a minute per commit, which keeps the newest-first order unambiguous.
        t += 60;
        return mark;
    };
    int side = 0;
    for (int i = 0; i < main_length; ++i) {
        int merge = 0;
        if (with_sides && i >= 10 && i % 10 == 0) {
            // At i = 10 the marks of commits 0 to 9 exist, so the side branch forks from commit 5
            // while the merge's first parent is commit 9. The `i >= 10` test also keeps this index
            // in range.
            int from = main_marks[main_marks.size() - 5];
            for (int k = 0; k < 3; ++k)
                from = commit("refs/heads/side-" + std::to_string(side), "side work", from, 0);
            merge = from;
        }
        const int parent = main_marks.empty() ? 0 : main_marks.back();
        const std::string msg =
            merge ? "Merge branch 'side-" + std::to_string(side++) + "'" : subject(i);
        main_marks.push_back(commit("refs/heads/main", msg, parent, merge));
    }
    auto r = run_command({"git", "-C", repo->str(), "fast-import", "--quiet"}, std::nullopt, {},
                         s.str());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return repo;
}

Json open_all(const std::string& path) {
    return invoke_json("open_graph", {{"path", path}, {"mode", kAll}});
}

Json rows(const std::string& path, const Json& mode, std::uint64_t offset, std::uint64_t limit) {
    return invoke_json("graph_rows",
                       {{"path", path}, {"mode", mode}, {"offset", offset}, {"limit", limit}});
}

// Passes 1 where a call expected to succeed passes 0, and gives an empty string if the answer has
// no `code`.
std::string error_code(const std::string& command, const Json& args) {
    return invoke_json(command, args, 1).value("code", "");
}

TEST(OpenGraph, SummaryAndVersion) {
    auto repo = make_merge_repo();
    repo->git({"tag", "v1"});
    repo->git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
    const auto summary = open_all(repo->str());
    EXPECT_EQ(summary["rowCount"], 5);
    EXPECT_EQ(summary["laneCount"], 2);
    EXPECT_EQ(summary["linkedBranchCount"], 0);
    EXPECT_EQ(summary["branches"],
              Json::parse(R"([{"name":"feature","kind":"local"},{"name":"main","kind":"local"},
        {"name":"origin/main","kind":"remote"}])"));
    EXPECT_EQ(summary["currentBranch"], "main");
    EXPECT_EQ(summary["defaultBranch"], "main");
    const std::string version = summary["version"];
    EXPECT_EQ(version.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(version == "0" || version[0] != '0');

    // An uncommitted edit leaves the version alone, a commit changes it, and so does switching
    // branches, which moves HEAD without moving any branch.
    repo->write("a.txt", "edited\n");
    EXPECT_EQ(open_all(repo->str())["version"], version);
    repo->commit_all("next");
    const auto after_commit = open_all(repo->str())["version"];
    EXPECT_NE(after_commit, version);
    repo->git({"switch", "-q", "feature"});
    EXPECT_NE(open_all(repo->str())["version"], after_commit);
}

TEST(OpenGraph, LayoutReusedWithinOneProcess) {
    auto repo = make_merge_repo();
    const Json call = {{"command", "open_graph"},
                       {"args", {{"path", repo->str()}, {"mode", kAll}}}};
    // Batch mode takes one call per line and answers each on its own line, so both calls reach the
    // same process.
    const std::string input = dump_json(call) + "\n" + dump_json(call) + "\n";
    auto r = run_command({invoke_path(), "--batch"}, std::nullopt, {}, input);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string a, b;
    std::getline(lines, a);
    std::getline(lines, b);
    EXPECT_EQ(Json::parse(a)["ok"], Json::parse(b)["ok"]);
}

TEST(GraphRows, PagesReproduceOneContinuousComputation) {
    auto repo = imported_repo(1300, true, [](int i) { return "work " + std::to_string(i); });
    const auto summary = open_all(repo->str());
    const std::size_t count = summary["rowCount"];
    // 1300 main commits plus three for each of the 129 merges make 1687, enough to fill the two
    // pages of 512 read below.
    ASSERT_GT(count, 1024u);
    const auto p0 = rows(repo->str(), kAll, 0, 10000);  // limit clipped to 512
    const auto p1 = rows(repo->str(), kAll, 512, 512);
    // Covers rows 300 to 811 and so crosses the boundary between the other two pages.
    const auto p300 = rows(repo->str(), kAll, 300, 512);
    ASSERT_EQ(p0.size(), 512u);
    ASSERT_EQ(p1.size(), 512u);
    ASSERT_EQ(p300.size(), 512u);

    // Replay into/out from row 0: the through lanes one continuous pass gives.
    std::vector<Json> all(p0.begin(), p0.end());
    all.insert(all.end(), p1.begin(), p1.end());
    // Lanes open above the current row, with their colours. The map's key order also gives the
    // expected `through` array its ascending lane order, which the JSON comparison depends on.
    std::map<std::uint32_t, int> active;
    std::size_t widest = 0;
    for (std::size_t r = 0; r < all.size(); ++r) {
        Json through = Json::array();
        for (auto [lane, color] : active) {
            bool ends = false;
            for (const auto& i : all[r]["into"]) ends = ends || i["lane"] == lane;
            if (!ends) through.push_back(Json{{"lane", lane}, {"color", color}});
        }
        widest = std::max(widest, through.size());
        ASSERT_EQ(all[r]["through"], through) << "row " << r;
        if (r >= 300 && r < 812) {
            ASSERT_EQ(p300[r - 300]["through"], through) << "row " << r;
        }
        // Ending lanes go before starting ones are added: a lane listed in both `into` and `out`
        // has to stay open for the next row, and the reverse order would drop it.
        for (const auto& i : all[r]["into"]) active.erase(i["lane"].get<std::uint32_t>());
        for (const auto& o : all[r]["out"]) active[o["lane"].get<std::uint32_t>()] = o["color"];
    }
    // Guards against a pass in which no row had a through lane to compare.
    EXPECT_GE(widest, 1u);
    EXPECT_TRUE(p0[0]["through"].empty());
    for (const auto& row : p300) EXPECT_EQ(row.size(), 13u);

    // The offset is 2^64-1, so adding the limit of 10 in 64 bits would wrap to 9; an offset past
    // the end has to give an empty page instead.
    EXPECT_EQ(rows(repo->str(), kAll, 18446744073709551615ull, 10), Json::array());
    EXPECT_EQ(rows(repo->str(), kAll, 18446744073709551000ull, 18446744073709551615ull),
              Json::array());
    EXPECT_EQ(rows(repo->str(), kAll, count, 10), Json::array());
    EXPECT_EQ(rows(repo->str(), kAll, 0, 0), Json::array());
}

TEST(GraphRows, BranchModeLinksAndUnknownBranch) {
    auto repo = make_merge_repo();
    repo->git({"tag", "v1", "HEAD~1"});
    const auto summary =
        invoke_json("open_graph", {{"path", repo->str()}, {"mode", branch_mode("main")}});
    // Branch mode shows main's first-parent line: the merge, m2 and m1. The feature branch becomes
    // a link on the row that merges it and another on the row it forked from.
    EXPECT_EQ(summary["rowCount"], 3);
    EXPECT_EQ(summary["laneCount"], 1);
    EXPECT_EQ(summary["linkedBranchCount"], 1);
    const auto page = rows(repo->str(), branch_mode("main"), 0, 10);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0]["links"], Json::parse(R"([{"merged":true,"branch":"feature"}])"));
    EXPECT_EQ(page[2]["message"], "m1");
    EXPECT_EQ(page[2]["links"], Json::parse(R"([{"merged":false,"branch":"feature"}])"));
    for (const auto& row : page) EXPECT_TRUE(row["through"].empty());

    // A tag name isn't accepted as a branch, even though git can resolve it.
    EXPECT_EQ(error_code("open_graph", {{"path", repo->str()}, {"mode", branch_mode("v1")}}),
              "unknownBranch");
    EXPECT_EQ(
        error_code(
            "graph_rows",
            {{"path", repo->str()}, {"mode", branch_mode("nope")}, {"offset", 0}, {"limit", 5}}),
        "unknownBranch");
    // The mode lacks its `branch`, and that is reported before the missing path; exit code 2 and
    // the text on stderr set it apart from the coded failures, which use 1.
    auto missing = invoke(
        "open_graph", dump_json(Json{{"path", "/nonexistent"}, {"mode", {{"kind", "branch"}}}}));
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("mode"), std::string::npos);
}

TEST(SearchCommits, TermsIdsAndTheRowCap) {
    auto repo = make_linear_repo(2);
    repo->commit("Fix login form");
    repo->commit("login page");
    const auto target = repo->commit("Fix crash");
    const auto search = [&](const std::string& q) {
        return invoke_json("search_commits", {{"path", repo->str()}, {"mode", kAll}, {"query", q}});
    };
    // Both words must occur, in any case: rows 0 to 2 are `Fix crash`, `login page` and `Fix login
    // form`.
    EXPECT_EQ(search("fix login"), Json::parse(R"({"rows":[2],"total":1})"));
    std::string upper = target.substr(0, 7);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(search(upper), Json::parse(R"({"rows":[0],"total":1})"));
    EXPECT_EQ(search("  "), Json::parse(R"({"rows":[],"total":0})"));

    // Every 26th subject is `other`, 1000 of 26000, which leaves 25000 matches; `total` counts
    // them all while `rows` stops at 10000.
    auto big = imported_repo(
        26000, false, [](int i) { return i % 26 == 0 ? "other" : "Fix bug " + std::to_string(i); });
    const auto all =
        invoke_json("search_commits", {{"path", big->str()}, {"mode", kAll}, {"query", "FIX bug"}});
    EXPECT_EQ(all["total"], 25000);
    EXPECT_EQ(all["rows"].size(), 10000u);
}

TEST(LocateCommit, RowsNullsAndInvalidIds) {
    auto repo = make_merge_repo();
    const auto side = repo->rev("feature~1");
    const auto tip = repo->rev("feature");
    const auto locate = [&](const Json& mode, const std::string& id) {
        return invoke_json("locate_commit",
                           {{"path", repo->str()}, {"mode", mode}, {"commit", id}});
    };
    EXPECT_EQ(locate(kAll, tip), 2);  // below the merge and m2, which is newer
    std::string upper = tip;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(locate(kAll, upper), 2);
    // The side commit is reachable from main through the merge but has no row in branch mode, so
    // the answer is null rather than an error.
    EXPECT_EQ(locate(branch_mode("main"), side), nullptr);
    EXPECT_EQ(locate(kAll, std::string(40, 'a')), nullptr);
    // The identifier is checked before the repository is looked at.
    EXPECT_EQ(
        error_code("locate_commit",
                   {{"path", "/nonexistent/x"}, {"mode", kAll}, {"commit", tip.substr(0, 7)}}),
        "invalidCommit");
    EXPECT_EQ(error_code("locate_commit", {{"path", " \t"}, {"mode", kAll}, {"commit", "x"}}),
              "invalidPath");
}

TEST(OpenGraph, RepositoryShapes) {
    auto shallow = make_shallow_clone();
    EXPECT_EQ(open_all(shallow.clone.string())["rowCount"], 2);
    auto bare = make_bare_repo(3);
    EXPECT_EQ(open_all(bare->str())["rowCount"], 3);
    auto wt = make_linked_worktree();
    EXPECT_EQ(open_all(wt.worktree.string())["currentBranch"], "wt");
    auto unborn = make_unborn_repo();
    const auto u = open_all(unborn->str());
    EXPECT_EQ(u["rowCount"], 0);
    EXPECT_EQ(u["laneCount"], 0);
    EXPECT_EQ(u["defaultBranch"], "main");
    EXPECT_EQ(rows(unborn->str(), kAll, 0, 10), Json::array());
    auto detached = make_detached_repo();
    const auto d = open_all(detached->str());
    EXPECT_EQ(d["currentBranch"], nullptr);
    EXPECT_EQ(d["defaultBranch"], "main");
    const auto head_rows = rows(detached->str(), kAll, 0, 10);
    ASSERT_EQ(head_rows.size(), 3u);
    // HEAD sits one commit below the newest, which is still listed above it.
    EXPECT_EQ(head_rows[1]["isHead"], true);

    // A folder inside a repository is refused; the search doesn't climb to the parent.
    fs::create_directories(detached->path() / "sub");
    EXPECT_EQ(
        error_code("open_graph", {{"path", (detached->path() / "sub").string()}, {"mode", kAll}}),
        "notRepository");
    EXPECT_EQ(error_code("graph_rows", {{"path", ""}, {"mode", kAll}, {"offset", 0}, {"limit", 1}}),
              "invalidPath");
    // U+3000 is the ideographic space, so a path of nothing else counts as blank.
    EXPECT_EQ(error_code("search_commits", {{"path", "\u3000"}, {"mode", kAll}, {"query", "x"}}),
              "invalidPath");
}

// The graph opens a repository of another owner exactly when git does, and refuses it with
// the same error as the working-tree commands otherwise.
TEST(OpenGraph, TrustsARepositoryOfAnotherOwnerAsGitDoes) {
    if (::getuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    auto repo = make_linear_repo(3);
    // Gives the files an owner other than the root user running the test, which is what triggers
    // git's ownership check.
    run_command({"chown", "-R", "65534:65534", repo->str()});
    TempDir configs;
    struct Case {
        const char* name;
        std::string global;  // the GIT_CONFIG_GLOBAL file's content
        bool trusted;
    };
    const Case cases[] = {
        {"no trust entry", "", false},
        {"every directory", "[safe]\n\tdirectory = *\n", true},
        {"the exact path", "[safe]\n\tdirectory = " + repo->str() + "\n", true},
        {"another path only", "[safe]\n\tdirectory = /elsewhere\n", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto global = configs / ("global-" + std::to_string(n++));
        write_file(global, c.global);
        // Replaces the user's own git configuration, so trust entries kept there can't affect the
        // case.
        const EnvPairs env{{"GIT_CONFIG_GLOBAL", global.string()}};
        const Json path{{"path", repo->str()}};
        const auto changes = invoke_json("working_changes", path, c.trusted ? 0 : 1, env);
        const auto graph = invoke_json("open_graph", {{"path", repo->str()}, {"mode", kAll}},
                                       c.trusted ? 0 : 1, env);
        if (c.trusted) {
            EXPECT_EQ(graph["rowCount"], 3) << graph;
        } else {
            EXPECT_EQ(changes["code"], "unsafeRepository");
            // The whole error object has to match, not just its code.
            EXPECT_EQ(graph, changes);
        }
    }
}

}  // namespace
}  // namespace wrenlock
