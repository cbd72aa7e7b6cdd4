#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/refs_test_table.hpp"
#include "support/fixtures.hpp"

namespace wrenlock::fixtures {
namespace {

class StashCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        isolate_git_environment();
        repo = make_linear_repo(1);
    }
    // The stash as repository_refs lists it.
    Json stashes() { return table.ok("repository_refs", {{"path", repo->str()}})["stashes"]; }
    std::string status() const { return repo->git({"status", "--porcelain"}); }
    void save(const std::string& content, const std::string& message) {
        repo->write("file.txt", content);
        table.ok("stash_save",
                 {{"path", repo->str()}, {"message", message}, {"includeUntracked", false}});
    }
    Json apply(const Json& entry, const std::string& action) {
        return {{"path", repo->str()},
                {"index", entry["index"]},
                {"id", entry["id"]},
                {"action", action}};
    }

    RefsTable table;
    std::unique_ptr<TestRepo> repo;
};

TEST_F(StashCommands, NothingToStash) {
    const Json clean{{"path", repo->str()}, {"message", ""}, {"includeUntracked", false}};
    EXPECT_EQ(table.code("stash_save", clean), "nothingToStash");

    repo->write("new.txt", "untracked\n");
    EXPECT_EQ(table.code("stash_save", clean), "nothingToStash");
    EXPECT_TRUE(
        table.ok("stash_save", {{"path", repo->str()}, {"message", ""}, {"includeUntracked", true}})
            .is_null());
    EXPECT_FALSE(std::filesystem::exists(repo->path() / "new.txt"));
    EXPECT_EQ(stashes().size(), 1u);
}

TEST_F(StashCommands, MessagesAreTrimmedAndBlankMeansGitsOwn) {
    save("one\n", "  \t ");
    save("two\n", "  my work  ");
    const auto list = stashes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["message"], "On main: my work");
    EXPECT_TRUE(list[1]["message"].get<std::string>().starts_with("WIP on main: ")) << list[1];
}

TEST_F(StashCommands, PopThenTheSamePopIsStale) {
    save("one\n", "one");
    save("two\n", "two");
    const auto newest = stashes()[0];
    table.ok("stash_apply", apply(newest, "pop"));
    EXPECT_EQ(repo->read("file.txt"), "two\n");
    EXPECT_EQ(stashes().size(), 1u);

    repo->git({"checkout", "--", "file.txt"});
    EXPECT_EQ(table.code("stash_apply", apply(newest, "pop")), "staleStash");
    EXPECT_EQ(status(), "");  // nothing was applied
    EXPECT_EQ(stashes().size(), 1u);
}

TEST_F(StashCommands, ApplyKeepsTheEntryAndDropLeavesTheWorkTree) {
    save("one\n", "one");
    auto entry = stashes()[0];
    std::string id = entry["id"];
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    entry["id"] = id;  // the case of the digits does not matter
    table.ok("stash_apply", apply(entry, "apply"));
    EXPECT_EQ(repo->read("file.txt"), "one\n");
    EXPECT_EQ(stashes().size(), 1u);

    repo->write("file.txt", "something else\n");
    table.ok("stash_apply", apply(entry, "drop"));
    EXPECT_EQ(repo->read("file.txt"), "something else\n");
    EXPECT_TRUE(stashes().empty());
}

TEST_F(StashCommands, StaleOrMalformedEntries) {
    save("one\n", "one");
    const auto entry = stashes()[0];
    Json beyond = apply(entry, "drop");
    beyond["index"] = 1;
    EXPECT_EQ(table.code("stash_apply", beyond), "staleStash");

    Json other = apply(entry, "drop");
    other["id"] = repo->rev("HEAD");
    EXPECT_EQ(table.code("stash_apply", other), "staleStash");

    Json short_id = apply(entry, "drop");
    short_id["id"] = entry["id"].get<std::string>().substr(0, 39);
    EXPECT_EQ(table.code("stash_apply", short_id), "invalidCommit");
    EXPECT_EQ(stashes().size(), 1u);

    auto rejected = table.call("stash_apply", apply(entry, "peek"));
    EXPECT_EQ(rejected.kind, CallAnswer::Kind::Rejected);
}

TEST_F(StashCommands, ApplyOverConflictingLocalChanges) {
    save("stashed\n", "one");
    repo->write("file.txt", "local\n");
    EXPECT_EQ(table.code("stash_apply", apply(stashes()[0], "pop")), "localChangesConflict");
    EXPECT_EQ(repo->read("file.txt"), "local\n");
    EXPECT_EQ(stashes().size(), 1u);

    // Committed changes that clash with the entry: a conflict, and the pop keeps the entry.
    repo->commit_all("local");
    EXPECT_EQ(table.code("stash_apply", apply(stashes()[0], "pop")), "mergeConflict");
    EXPECT_EQ(stashes().size(), 1u);
}

}  // namespace
}  // namespace wrenlock::fixtures
