#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

const std::string kId(40, 'a');
const std::string kUpperId(40, 'F');

struct Case {
    std::string command;
    Json args;
    std::string code;
};

// Each command checks its arguments in a fixed order before git runs: the first failing
// check decides. A folder that is no repository would give notRepository if git had run.
TEST(RefsCheckOrder, FirstFailingCheckDecides) {
    TempDir plain;
    const std::string nr = plain.path().string();
    const std::vector<Case> cases{
        {"repository_refs", {{"path", ""}}, "invalidPath"},
        {"repository_refs", {{"path", "\n "}}, "invalidPath"},

        {"create_branch",
         {{"path", ""}, {"name", "bad name"}, {"start", "x"}, {"switch", true}},
         "invalidName"},
        {"create_branch",
         {{"path", ""}, {"name", "ok"}, {"start", kId.substr(1)}, {"switch", true}},
         "invalidCommit"},
        {"create_branch",
         {{"path", nr}, {"name", "ok"}, {"start", kId + "a"}, {"switch", false}},
         "invalidCommit"},
        {"create_branch",
         {{"path", nr}, {"name", "ok"}, {"start", "HEAD"}, {"switch", false}},
         "invalidCommit"},
        {"create_branch",
         {{"path", "  "}, {"name", "ok"}, {"start", kUpperId}, {"switch", false}},
         "invalidPath"},

        {"switch_branch", {{"path", ""}, {"name", "-x"}}, "invalidName"},
        {"switch_branch", {{"path", ""}, {"name", "x"}}, "invalidPath"},
        {"track_remote_branch", {{"path", ""}, {"name", "origin/a..b"}}, "invalidName"},
        {"track_remote_branch", {{"path", " "}, {"name", "origin/a"}}, "invalidPath"},

        {"rename_branch", {{"path", ""}, {"name", "HEAD"}, {"newName", "x y"}}, "invalidName"},
        {"rename_branch", {{"path", ""}, {"name", "old"}, {"newName", "x.lock"}}, "invalidName"},
        {"rename_branch", {{"path", ""}, {"name", "old"}, {"newName", "new"}}, "invalidPath"},

        {"delete_branch", {{"path", ""}, {"name", "a@{1}"}, {"force", true}}, "invalidName"},
        {"delete_branch", {{"path", ""}, {"name", "a"}, {"force", false}}, "invalidPath"},

        {"create_tag",
         {{"path", ""}, {"name", "v1:"}, {"target", "x"}, {"message", ""}},
         "invalidName"},
        {"create_tag",
         {{"path", ""}, {"name", "v1"}, {"target", "abc1234"}, {"message", ""}},
         "invalidCommit"},
        {"create_tag",
         {{"path", ""}, {"name", "v1"}, {"target", kId}, {"message", "m"}},
         "invalidPath"},

        {"delete_tag", {{"path", ""}, {"name", ""}}, "invalidName"},
        {"delete_tag", {{"path", ""}, {"name", "v1"}}, "invalidPath"},

        {"stash_save",
         {{"path", "\t"}, {"message", "m"}, {"includeUntracked", true}},
         "invalidPath"},

        {"stash_apply",
         {{"path", ""}, {"index", 0}, {"id", "x"}, {"action", "pop"}},
         "invalidPath"},
        {"stash_apply",
         {{"path", nr}, {"index", 0}, {"id", kId.substr(1)}, {"action", "pop"}},
         "invalidCommit"},

        {"merge_reference", {{"path", ""}, {"reference", "a b"}}, "invalidName"},
        {"merge_reference", {{"path", ""}, {"reference", "main"}}, "invalidPath"},
        {"rebase_onto", {{"path", ""}, {"reference", "main~1"}}, "invalidName"},
        {"rebase_onto", {{"path", " "}, {"reference", "main"}}, "invalidPath"},

        {"cherry_pick_commit", {{"path", ""}, {"commit", std::string(40, 'g')}}, "invalidCommit"},
        {"cherry_pick_commit", {{"path", ""}, {"commit", kUpperId}}, "invalidPath"},
        {"revert_commit", {{"path", ""}, {"commit", kId.substr(1)}}, "invalidCommit"},
        {"revert_commit", {{"path", " "}, {"commit", kId}}, "invalidPath"},

        {"compare_branches", {{"path", ""}, {"source", "a..b"}, {"target", "x"}}, "invalidName"},
        {"compare_branches",
         {{"path", ""}, {"source", "topic"}, {"target", "origin/"}},
         "invalidName"},
        {"compare_branches",
         {{"path", ""}, {"source", "topic"}, {"target", "origin/main"}},
         "invalidPath"},
    };
    RefsTable table;
    for (const auto& c : cases) {
        auto answer = table.call(c.command, c.args);
        ASSERT_EQ(answer.kind, CallAnswer::Kind::Failed) << c.command << " " << dump_json(c.args);
        EXPECT_EQ(answer.value.value("code", ""), c.code) << c.command << " " << dump_json(c.args);
    }
}

}  // namespace
}  // namespace wrenlock::fixtures
