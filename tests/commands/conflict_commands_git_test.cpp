/*
 * Drives read_conflict, apply_conflict_resolution and resolve_conflict_side against real merges
 * that git has stopped, and checks the file, the index and the returned JSON. A read splits the
 * file into text and conflict segments and returns a fingerprint. An apply sends that fingerprint
 * back with one choice per conflict block, and a mismatch in either is refused as staleDiff. The
 * side command takes ours or theirs for the whole file, which also covers a file deleted on one
 * side.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/fingerprint.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

namespace fs = std::filesystem;
using fixtures::invoke_json;
using fixtures::TestRepo;

std::string lines(std::initializer_list<const char*> items, const std::string& eol) {
    std::string out;
    for (const char* i : items) out += std::string(i) + eol;
    return out;
}

// A merge stopped with two conflict blocks in `file` (lines 2 and 8 changed on both sides).
std::unique_ptr<TestRepo> make_two_block_conflict(const std::string& file,
                                                  const std::string& eol = "\n",
                                                  bool diff3 = false) {
    auto repo = std::make_unique<TestRepo>();
    // With autocrlf off git leaves line endings alone, so the "\r\n" case reaches the file and the
    // index as written.
    repo->git({"config", "core.autocrlf", "false"});
    // The diff3 style adds the common ancestor's lines to each block, and the tests expect them as
    // the segment's base; without it base is null.
    if (diff3) repo->git({"config", "merge.conflictStyle", "diff3"});
    repo->write(file, lines({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, eol));
    repo->commit_all("base");
    repo->git({"checkout", "-q", "-b", "other"});
    repo->write(file, lines({"1", "theirs2", "3", "4", "5", "6", "7", "theirs8", "9"}, eol));
    repo->commit_all("theirs");
    repo->git({"checkout", "-q", "main"});
    repo->write(file, lines({"1", "ours2", "3", "4", "5", "6", "7", "ours8", "9"}, eol));
    repo->commit_all("ours");
    // Git exits non-zero when a merge stops on conflicts, so a failing exit is the expected
    // outcome here and the result is dropped.
    repo->git_result({"merge", "other"}, fixtures::next_commit_dates());
    return repo;
}

Json read_conflict(const TestRepo& repo, const std::string& file, int exit = 0) {
    return invoke_json("read_conflict", {{"path", repo.str()}, {"file", file}}, exit);
}

Json apply(const TestRepo& repo, const std::string& file, const Json& choices,
           const std::string& fingerprint, int exit = 0) {
    return invoke_json(
        "apply_conflict_resolution",
        {{"path", repo.str()}, {"file", file}, {"choices", choices}, {"fingerprint", fingerprint}},
        exit);
}

// A call that answers null gives "" here, so comparing it with an expected code fails the test
// instead of throwing.
std::string code_of(const Json& error) {
    return error.is_object() ? error.value("code", "") : "";
}

class ConflictTwoBlocks : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(ConflictTwoBlocks, ReadThenResolveBothAndTheirs) {
    const auto [eol, diff3] = GetParam();
    auto repo = make_two_block_conflict("dir/f.txt", eol, diff3);
    const auto on_disk = repo->read("dir/f.txt");
    auto view = read_conflict(*repo, "dir/f.txt");
    EXPECT_EQ(view["fingerprint"], text_fingerprint(on_disk));
    EXPECT_EQ(view["hasOurs"], true);
    EXPECT_EQ(view["hasTheirs"], true);
    const auto& segments = view["segments"];
    ASSERT_EQ(segments.size(), 5u) << view.dump();
    EXPECT_EQ(segments[0], (Json{{"kind", "text"}, {"text", "1" + eol}}));
    EXPECT_EQ(segments[1]["kind"], "conflict");
    EXPECT_EQ(segments[1]["ours"], "ours2" + eol);
    EXPECT_EQ(segments[1]["theirs"], "theirs2" + eol);
    EXPECT_EQ(segments[1]["oursLabel"], "HEAD");
    EXPECT_EQ(segments[1]["theirsLabel"], "other");
    if (diff3) {
        EXPECT_EQ(segments[1]["base"], "2" + eol);
    } else {
        EXPECT_TRUE(segments[1]["base"].is_null());
    }
    EXPECT_EQ(segments[2]["text"], lines({"3", "4", "5", "6", "7"}, eol));

    // Stale answers first: nothing is written.
    EXPECT_EQ(code_of(apply(*repo, "dir/f.txt", Json::array({"both", "theirs"}),
                            text_fingerprint("old"), 1)),
              "staleDiff");
    // The fingerprint is current here, but three choices for two blocks are refused with the same
    // code.
    EXPECT_EQ(code_of(apply(*repo, "dir/f.txt", Json::array({"both", "theirs", "ours"}),
                            view["fingerprint"], 1)),
              "staleDiff");
    EXPECT_EQ(repo->read("dir/f.txt"), on_disk);

    ::chmod((repo->path() / "dir/f.txt").c_str(), 0750);
    // The mode was changed after the read and the fingerprint must still match, so it covers the
    // text and not the permissions. "both" puts ours before theirs: the first block becomes ours2,
    // theirs2 and the second theirs8.
    EXPECT_TRUE(
        apply(*repo, "dir/f.txt", Json::array({"both", "theirs"}), view["fingerprint"]).is_null());
    const auto expected =
        lines({"1", "ours2", "theirs2", "3", "4", "5", "6", "7", "theirs8", "9"}, eol);
    EXPECT_EQ(repo->read("dir/f.txt"), expected);
    // ":dir/f.txt" names the stage 0 index entry, which is absent while the file is unmerged, so
    // this shows that the result was staged as well as written.
    EXPECT_EQ(repo->git({"show", ":dir/f.txt"}), expected);
    EXPECT_EQ(repo->git({"ls-files", "-u"}), "");
    struct stat st {};
    ASSERT_EQ(::stat((repo->path() / "dir/f.txt").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which the rewrite must carry
    // over.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // No temporary sibling is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(repo->path() / "dir")) ++entries;
    EXPECT_EQ(entries, 1u);

    // Resolved: the file has no blocks any more.
    auto after = read_conflict(*repo, "dir/f.txt");
    EXPECT_TRUE(after["segments"].is_null());
    // Even with the current fingerprint, one choice against zero blocks is refused.
    EXPECT_EQ(code_of(apply(*repo, "dir/f.txt", Json::array({"ours"}), after["fingerprint"], 1)),
              "staleDiff");
}

INSTANTIATE_TEST_SUITE_P(Styles, ConflictTwoBlocks,
                         ::testing::Values(std::pair<std::string, bool>{"\n", false},
                                           std::pair<std::string, bool>{"\n", true},
                                           std::pair<std::string, bool>{"\r\n", false}));

TEST(ConflictCommands, SymlinkOnTheWayHidesTheText) {
    auto repo = make_two_block_conflict("dir/f.txt");
    fs::rename(repo->path() / "dir", repo->path() / "real");
    // The same file is still reachable through the link, yet its text is withheld. hasOurs stays
    // true because the index still holds the unmerged entry.
    fs::create_directory_symlink("real", repo->path() / "dir");
    auto view = read_conflict(*repo, "dir/f.txt");
    EXPECT_TRUE(view["segments"].is_null());
    EXPECT_EQ(view["fingerprint"], "");
    EXPECT_EQ(view["hasOurs"], true);
    // Sending back the very fingerprint the view gave, with the right number of choices, is
    // refused too.
    EXPECT_EQ(code_of(apply(*repo, "dir/f.txt", Json::array({"ours", "ours"}), "", 1)),
              "staleDiff");
    EXPECT_TRUE(fs::is_symlink(repo->path() / "dir"));
}

TEST(ConflictCommands, WholeSides) {
    auto repo = make_two_block_conflict("f.txt");
    EXPECT_TRUE(invoke_json("resolve_conflict_side",
                            {{"path", repo->str()}, {"file", "f.txt"}, {"side", "theirs"}})
                    .is_null());
    EXPECT_EQ(repo->read("f.txt"),
              lines({"1", "theirs2", "3", "4", "5", "6", "7", "theirs8", "9"}, "\n"));
    EXPECT_EQ(repo->git({"ls-files", "-u"}), "");
    EXPECT_EQ(repo->git({"diff", "--name-only"}), "");

    // Nothing unmerged any more: refused, and the tracked file stays.
    auto r = invoke_json("resolve_conflict_side",
                         {{"path", repo->str()}, {"file", "f.txt"}, {"side", "ours"}}, 1);
    EXPECT_EQ(code_of(r), "staleDiff");
    EXPECT_TRUE(fs::exists(repo->path() / "f.txt"));
    EXPECT_EQ(repo->git({"ls-files", "f.txt"}), "f.txt\n");
}

// Ours modified the file, theirs deleted it.
std::unique_ptr<TestRepo> make_modify_delete_conflict() {
    auto repo = std::make_unique<TestRepo>();
    repo->write("f.txt", "base\n");
    repo->commit_all("base");
    repo->git({"checkout", "-q", "-b", "other"});
    repo->git({"rm", "-q", "f.txt"});
    repo->commit("delete");
    repo->git({"checkout", "-q", "main"});
    repo->write("f.txt", "ours\n");
    repo->commit_all("ours");
    repo->git_result({"merge", "other"}, fixtures::next_commit_dates());
    return repo;
}

TEST(ConflictCommands, TheirsDeletedTheFile) {
    auto repo = make_modify_delete_conflict();
    auto view = read_conflict(*repo, "f.txt");
    EXPECT_EQ(view["hasOurs"], true);
    EXPECT_EQ(view["hasTheirs"], false);
    // Git writes no markers for a modify/delete conflict and leaves ours in the working tree, so
    // there are no segments but the fingerprint is that of "ours\n".
    EXPECT_TRUE(view["segments"].is_null());
    EXPECT_EQ(view["fingerprint"], text_fingerprint("ours\n"));

    EXPECT_TRUE(invoke_json("resolve_conflict_side",
                            {{"path", repo->str()}, {"file", "f.txt"}, {"side", "theirs"}})
                    .is_null());
    EXPECT_FALSE(fs::exists(repo->path() / "f.txt"));
    EXPECT_EQ(repo->git({"ls-files", "--stage", "f.txt"}), "");
}

TEST(ConflictCommands, OursOnAFileOnlyTheirsDeletedKeepsOurs) {
    auto repo = make_modify_delete_conflict();
    // With the file gone from disk, its text has to come back from what git has stored.
    fs::remove(repo->path() / "f.txt");
    auto view = read_conflict(*repo, "f.txt");
    EXPECT_TRUE(view["segments"].is_null());
    EXPECT_EQ(view["fingerprint"], "");
    EXPECT_TRUE(invoke_json("resolve_conflict_side",
                            {{"path", repo->str()}, {"file", "f.txt"}, {"side", "ours"}})
                    .is_null());
    EXPECT_EQ(repo->read("f.txt"), "ours\n");
    EXPECT_EQ(repo->git({"ls-files", "-u"}), "");
}

TEST(ConflictCommands, ArgumentChecks) {
    auto repo = make_two_block_conflict("f.txt");
    struct Case {
        std::string path, file, code;
    };
    // Each row goes through all three commands. A path of nothing but whitespace is an
    // invalidPath, while one with a leading space is passed on as it is and fails as
    // notRepository.
    const std::vector<Case> cases = {
        {repo->str(), "../f.txt", "invalidPath"},      {repo->str(), "/etc/passwd", "invalidPath"},
        {repo->str(), ".git/config", "invalidPath"},   {" \t", "f.txt", "invalidPath"},
        {" " + repo->str(), "f.txt", "notRepository"},  // reaches git untrimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(invoke_json("read_conflict", {{"path", c.path}, {"file", c.file}}, 1)),
                  c.code)
            << c.file;
        EXPECT_EQ(code_of(invoke_json("resolve_conflict_side",
                                      {{"path", c.path}, {"file", c.file}, {"side", "ours"}}, 1)),
                  c.code);
        // Empty choices and an empty fingerprint do not fit the conflicted file either, but the
        // path error must be the one reported.
        EXPECT_EQ(code_of(invoke_json("apply_conflict_resolution",
                                      {{"path", c.path},
                                       {"file", c.file},
                                       {"choices", Json::array()},
                                       {"fingerprint", ""}},
                                      1)),
                  c.code);
    }
    auto unknown = fixtures::invoke(
        "resolve_conflict_side",
        dump_json(Json{{"path", repo->str()}, {"file", "f.txt"}, {"side", "both"}}));
    // "both" is a choice for a block, not for a whole file. An unknown side exits with 2, unlike
    // the refusals above, which exit with 1.
    EXPECT_EQ(unknown.exit_code, 2);
}

}  // namespace
}  // namespace wrenlock
