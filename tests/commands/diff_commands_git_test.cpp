/*
 * Drives the diff, line-staging, commit and blame commands against a temporary git repository,
 * mostly through a command table living in the test process. Each test starts from one commit
 * holding a three-line f.txt, then changes the work tree or index and compares the JSON answers
 * with exact text or with what git reports. A call ends as Resolved, Failed with a code, or
 * Rejected, and the fixture has a helper for each outcome. The fingerprint ties two commands
 * together: apply_lines takes the one working_diff returned, so the diff must be asked for again
 * after the index changes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "commands/services.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

// The diff and commit commands in a table of their own, with the services the shell gives them.
class DiffCommands : public ::testing::Test {
  protected:
    // The table needs somewhere to send events, but these tests judge only the answers, so events
    // are dropped.
    struct Sink : EventSink {
        void emit(std::string_view, const Json&) override {}
    };

    // The table is built while the registry is still empty. The services added in the body reach
    // it because both hold the same registry pointer.
    DiffCommands()
        : services_(std::make_shared<ServiceRegistry>()),
          table_(services_, std::make_shared<Sink>(), command_rows()) {
        services_->add(std::make_shared<WorkingTreeService>());
        services_->add(std::make_shared<CommitService>());
        // After this commit the work tree, index and HEAD agree, so a later write to f.txt shows
        // up as an unstaged change and nothing else.
        repo.write("f.txt", "a\nb\nc\n");
        base = repo.commit_all("base");
    }

    CallAnswer call(const std::string& name, const Json& args) { return table_.call(name, args); }
    // Uses EXPECT because a function that returns a value cannot use ASSERT. On a wrong outcome
    // the failure is recorded with the arguments and the test goes on.
    Json ok(const std::string& name, const Json& args) {
        auto a = call(name, args);
        EXPECT_EQ(a.kind, CallAnswer::Kind::Resolved)
            << name << " " << dump_json(args) << " -> " << a.json_text();
        return a.json();
    }
    // Returns the whole error object, so a caller can look at the message as well as the code.
    Json failed(const std::string& name, const Json& args) {
        auto a = call(name, args);
        EXPECT_EQ(a.kind, CallAnswer::Kind::Failed)
            << name << " " << dump_json(args) << " -> " << dump_json(a.value);
        return a.value;
    }
    // An error without a "code" key gives an empty string here, which then fails the caller's
    // comparison instead of throwing.
    std::string code(const std::string& name, const Json& args) {
        return failed(name, args).value("code", "");
    }
    // Rejected means the arguments did not decode, for example a missing key or an unknown side. A
    // well-formed call that cannot be carried out is Failed instead, so the two must not be
    // swapped in a test.
    void rejected(const std::string& name, const Json& args) {
        EXPECT_EQ(call(name, args).kind, CallAnswer::Kind::Rejected)
            << name << " " << dump_json(args);
    }

    Json unstaged(const std::string& file = "f.txt") {
        return ok("working_diff", {{"path", repo.str()},
                                   {"file", file},
                                   {"oldFile", nullptr},
                                   {"side", "unstaged"},
                                   {"untracked", false},
                                   {"full", false}});
    }

    // Must stay declared before table_: members are initialised in declaration order and the
    // table's constructor is handed this pointer.
    std::shared_ptr<ServiceRegistry> services_;
    CommandTable table_;
    TestRepo repo;
    std::string base;
};

TEST_F(DiffCommands, WorkingDiffResult) {
    repo.write("f.txt", "a\nB\nc\n");
    const auto d = unstaged();
    EXPECT_EQ(dump_json(d["diff"]["hunks"][0]["lines"][1]),
              R"({"kind":"removed","oldLine":2,"newLine":null,"content":"b"})");
    EXPECT_EQ(d["linesSelectable"], true);
    EXPECT_EQ(d["fingerprint"].get<std::string>().size(), 16u);

    // An untracked file has no earlier version, so all its lines count as added. It has no
    // trailing newline, which adds a "note" line without numbers, and its lines cannot be selected
    // for staging. The call also shows that oldFile may be left out.
    repo.write("new.txt", "x");
    const auto u = ok("working_diff", {{"path", repo.str()},
                                       {"file", "new.txt"},
                                       {"side", "staged"},
                                       {"untracked", true},
                                       {"full", false}});
    EXPECT_EQ(
        dump_json(u),
        R"({"diff":{"kind":"text","hunks":[{"header":"@@ -0,0 +1,1 @@","lines":[)"
        R"({"kind":"added","oldLine":null,"newLine":1,"content":"x"},)"
        R"({"kind":"note","oldLine":null,"newLine":null,"content":"No newline at end of file"}]}]},)"
        R"("fingerprint":"","linesSelectable":false})");

    // oldFile is checked like file: a path that climbs out of the repository is refused.
    EXPECT_EQ(code("working_diff", {{"path", repo.str()},
                                    {"file", "f.txt"},
                                    {"oldFile", "../x"},
                                    {"side", "staged"},
                                    {"untracked", false},
                                    {"full", false}}),
              "invalidPath");
    rejected("working_diff", {{"path", repo.str()},
                              {"file", "f.txt"},
                              {"side", "both"},
                              {"untracked", false},
                              {"full", false}});
    // Unlike oldFile, "full" has no default, so leaving it out is a decoding error.
    rejected("working_diff",
             {{"path", repo.str()}, {"file", "f.txt"}, {"side", "staged"}, {"untracked", false}});
}

TEST_F(DiffCommands, WorkingDiffOutsideARepositoryIsNotRepository) {
    // git would compare paths outside a repository instead of failing: both sides must say so.
    TempDir plain;
    write_file(plain.path() / "f.txt", "x\n");
    for (const char* side : {"unstaged", "staged"})
        EXPECT_EQ(code("working_diff", {{"path", plain.path().string()},
                                        {"file", "f.txt"},
                                        {"side", side},
                                        {"untracked", false},
                                        {"full", false}}),
                  "notRepository")
            << side;
}

TEST_F(DiffCommands, ApplyLinesTakesObjectsOrPairs) {
    repo.write("f.txt", "a\nB\nc\nD\n");
    auto shown = unstaged();
    // Hunk 0: " a", "-b", "+B", " c", "+D".
    const Json stage_b{{"path", repo.str()},
                       {"file", "f.txt"},
                       {"action", "stage"},
                       {"lines", Json::array({Json::array({0, 2})})},
                       {"fingerprint", shown["fingerprint"]}};
    EXPECT_EQ(ok("apply_lines", stage_b), Json(nullptr));
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nb\nB\nc\n");

    shown = unstaged();
    // The same positions may be written as objects, and an unknown key such as "extra" is ignored.
    const Json stage_rest{{"path", repo.str()},
                          {"file", "f.txt"},
                          {"action", "stage"},
                          {"lines", Json::array({{{"hunk", 0}, {"line", 1}, {"extra", true}},
                                                 {{"hunk", 0}, {"line", 4}}})},
                          {"fingerprint", shown["fingerprint"]}};
    EXPECT_EQ(ok("apply_lines", stage_rest), Json(nullptr));
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nB\nc\nD\n");

    // Shown before the last change: stale.
    const auto error = failed("apply_lines", stage_b);
    EXPECT_EQ(error["code"], "staleDiff");

    // A current fingerprint of the staged side is needed here, or the call could fail as stale
    // before the empty selection is noticed.
    const auto shown_staged = ok("working_diff", {{"path", repo.str()},
                                                  {"file", "f.txt"},
                                                  {"side", "staged"},
                                                  {"untracked", false},
                                                  {"full", false}});
    const auto empty = failed("apply_lines", {{"path", repo.str()},
                                              {"file", "f.txt"},
                                              {"action", "unstage"},
                                              {"lines", Json::array()},
                                              {"fingerprint", shown_staged["fingerprint"]}});
    EXPECT_EQ(empty["code"], "emptySelection");
    EXPECT_EQ(empty["message"], "ces lignes ne contiennent aucune modification");

    // Three numbers, one number, an object without "line", a negative index and a string: each is
    // refused while decoding, so the outcome is Rejected and not Failed.
    for (const Json& bad : {Json::array({Json::array({0, 1, 2})}), Json::array({Json::array({0})}),
                            Json::array({{{"hunk", 0}}}), Json::array({Json::array({-1, 0})}),
                            Json::array({"0,1"})}) {
        rejected("apply_lines", {{"path", repo.str()},
                                 {"file", "f.txt"},
                                 {"action", "stage"},
                                 {"lines", bad},
                                 {"fingerprint", ""}});
    }
}

TEST_F(DiffCommands, CommitDetailsThroughTheHarness) {
    std::string upper = base;
    // The cast to unsigned char is required because toupper has undefined behaviour for negative
    // char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An upper-case hash is accepted, and the answer gives it back in git's lower-case form.
    const auto d = invoke_json("commit_details", {{"path", repo.str()}, {"commit", upper}});
    EXPECT_EQ(d["id"], base);
    EXPECT_EQ(d["shortId"], base.substr(0, 7));
    // The base commit is the first in the repository: it has no parents and its file counts as
    // added.
    EXPECT_EQ(d["parents"], Json::array());
    EXPECT_EQ(dump_json(d["author"]), R"({"name":"Test User","email":"test@example.com"})");
    EXPECT_EQ(d["files"][0]["status"], "added");

    // Both arguments are bad, so the code shows that the path is checked before the commit.
    EXPECT_EQ(code("commit_details", {{"path", " "}, {"commit", "zz"}}), "invalidPath");
    // The hash is not trimmed: one leading space makes it invalid.
    EXPECT_EQ(code("commit_details", {{"path", repo.str()}, {"commit", " " + base}}),
              "invalidCommit");
    // Forty hexadecimal digits are well formed, so this passes the argument check and fails in
    // git, which knows no such commit.
    EXPECT_EQ(code("commit_details", {{"path", repo.str()}, {"commit", std::string(40, 'e')}}),
              "git");
}

TEST_F(DiffCommands, FileDiffOldFileNullOrLeftOut) {
    repo.git({"mv", "f.txt", "g.txt"});
    const auto id = repo.commit_all("rename");
    const Json absent{{"path", repo.str()}, {"commit", id}, {"file", "g.txt"}, {"full", false}};
    Json with_null = absent;
    with_null["oldFile"] = nullptr;
    EXPECT_EQ(ok("file_diff", absent), ok("file_diff", with_null));
    Json both = absent;
    both["oldFile"] = "f.txt";
    // Given the old name, the diff compares f.txt with g.txt; their contents are equal, so no hunk
    // is left.
    EXPECT_EQ(ok("file_diff", both),
              Json({{"kind", "text"}, {"hunks", Json::array()}}));  // pure rename
    rejected("file_diff", {{"path", repo.str()}, {"commit", id}, {"file", "g.txt"}});
}

TEST_F(DiffCommands, FileBlameChecksInOrderBeforeGitRuns) {
    const std::string nowhere = (repo.path() / "not-a-repo").string();
    // Several arguments are wrong at once, so each code reveals which check runs first: the file,
    // then the commit, then the form of the path, and last whether a repository is there. In the
    // third case the blank path goes unreported because the commit is refused earlier.
    const std::tuple<Json, std::string> cases[] = {
        {{{"path", nowhere}, {"file", "a/../b"}, {"commit", "nonsense"}}, "invalidPath"},
        {{{"path", " "}, {"file", ".git/config"}}, "invalidPath"},
        {{{"path", " "}, {"file", "f.txt"}, {"commit", "nonsense"}}, "invalidCommit"},
        {{{"path", " "}, {"file", "f.txt"}, {"commit", nullptr}}, "invalidPath"},
        {{{"path", nowhere}, {"file", "f.txt"}}, "notRepository"},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(code("file_blame", args), expected) << dump_json(args);

    repo.write("f.txt", "a\nb\nc\nd\n");
    const auto work_tree =
        ok("file_blame", {{"path", repo.str()}, {"file", "f.txt"}, {"commit", nullptr}});
    ASSERT_EQ(work_tree["lines"].size(), 4u);
    // The fourth line exists only in the work tree, so there is no commit to name.
    EXPECT_TRUE(work_tree["lines"][3]["commit"].is_null());
    const auto at_base =
        ok("file_blame", {{"path", repo.str()}, {"file", "f.txt"}, {"commit", base}});
    // Blame at a commit reads the file as it was there, so the uncommitted fourth line is absent.
    ASSERT_EQ(at_base["lines"].size(), 3u);
    // Compares the keys in sequence, not as a set: the order in which the answer is written is
    // part of what is checked.
    std::vector<std::string> keys;
    for (auto it = at_base["lines"][0].begin(); it != at_base["lines"][0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"commit", "shortId", "author", "timestamp", "summary",
                                              "content"}));
}

}  // namespace
}  // namespace wrenlock::fixtures
