/*
 * Blames files in small repositories made with git and checks which commit, author, summary and
 * text each line gets. The blame helper does the reading and unwraps the result for the tests that
 * expect success; the failure cases call read_file_blame directly to look at the error.
 */
#include <gtest/gtest.h>

#include <string>

#include "infrastructure/git_commits.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::TestRepo;

// Without a commit the id stays empty and the work tree is blamed. A failed read is reported here
// and gives an empty FileBlame, so the caller's check on the number of lines stops the test before
// it indexes any.
FileBlame blame(const TestRepo& repo, std::optional<std::string> commit, const std::string& file) {
    std::optional<ObjectId> id;
    if (commit) id = parse_object_id(*commit);
    auto r = read_file_blame(repo.str(), id, file);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? *r : FileBlame{};
}

TEST(FileBlame, GroupsOfOneCommitShareItsDetails) {
    TestRepo repo;
    repo.write("f.txt", "one\ntwo\nthree\n");
    const auto first = repo.commit_all("first version");
    repo.write("f.txt", "one\nTWO\nthree\n");
    // This commit is made with git directly, because it needs its own author name beside the
    // dates.
    auto env = fixtures::next_commit_dates();
    env.emplace_back("GIT_AUTHOR_NAME", "Other Person");
    repo.git({"commit", "-q", "-a", "-m", "second version"}, env);
    const auto second = repo.rev("HEAD");

    const auto at_head = blame(repo, second, "f.txt");
    ASSERT_EQ(at_head.kind, FileBlame::Kind::Lines);
    ASSERT_EQ(at_head.lines.size(), 3u);
    const auto first_id = parse_object_id(first);
    EXPECT_EQ(at_head.lines[0].commit, first_id);
    // git prints the first commit's details only with its first group (line 1).
    EXPECT_EQ(at_head.lines[2], (BlameLine{first_id, "Test User", at_head.lines[0].author_time,
                                           "first version", "three"}));
    EXPECT_GT(at_head.lines[2].author_time, 1704067200);
    // Only the middle line changed, so it splits the first commit's lines into two groups.
    EXPECT_EQ(at_head.lines[1].commit, parse_object_id(second));
    EXPECT_EQ(at_head.lines[1].author, "Other Person");
    EXPECT_EQ(at_head.lines[1].summary, "second version");

    // At the first commit the file is the old version.
    const auto at_first = blame(repo, first, "f.txt");
    ASSERT_EQ(at_first.lines.size(), 3u);
    EXPECT_EQ(at_first.lines[1].content, "two");
}

TEST(FileBlame, WorkTreeLinesNotCommittedYet) {
    TestRepo repo;
    // The carriage return belongs to the line ending: "a\r\n" has to come back as "a", and the
    // third line as an empty string.
    repo.write("f.txt", "a\r\nb\r\n\r\n");
    const auto id = repo.commit_all("crlf");
    repo.write("f.txt", "a\r\nb\r\n\r\nnew\r\n");
    const auto b = blame(repo, std::nullopt, "f.txt");
    ASSERT_EQ(b.lines.size(), 4u);
    EXPECT_EQ(b.lines[0].content, "a");
    EXPECT_EQ(b.lines[2].content, "");
    EXPECT_EQ(b.lines[2].commit, parse_object_id(id));
    EXPECT_EQ(b.lines[3].commit, std::nullopt);
    EXPECT_EQ(b.lines[3].content, "new");
    EXPECT_EQ(b.lines[3].author, "Not Committed Yet");
    const auto json = Json(b);
    // The keys are present with null values for a line that has no commit yet.
    EXPECT_TRUE(json["lines"][3]["commit"].is_null());
    EXPECT_TRUE(json["lines"][3]["shortId"].is_null());
    EXPECT_EQ(json["lines"][0]["shortId"], id.substr(0, 7));
}

TEST(FileBlame, BinaryAndFailures) {
    TestRepo repo;
    // The length is given because the literal holds a nul byte, at which the string would
    // otherwise end. That byte is what makes git treat the file as binary.
    repo.write("data.bin", std::string("line\nwith\0nul\n", 14));
    repo.write("text.txt", "t\n");
    const auto id = repo.commit_all("bin");
    EXPECT_EQ(blame(repo, id, "data.bin").kind, FileBlame::Kind::Binary);

    auto missing = read_file_blame(repo.str(), parse_object_id(id), "nope.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, GitErrorKind::Message);
    EXPECT_NE(missing.error().text.find("nope.txt"), std::string::npos);
    // The path goes to git literally.
    auto pattern = read_file_blame(repo.str(), parse_object_id(id), "*.txt");
    // Taken as a pattern, "*.txt" would match text.txt; taken literally, no such file exists and
    // the read fails.
    EXPECT_FALSE(pattern);
}

}  // namespace
}  // namespace wrenlock
