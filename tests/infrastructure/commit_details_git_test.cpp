/*
 * Reads commits from repositories made with git and checks two answers: a commit's details with
 * its list of files, and the diff of one file in it. The first tests compare with values written
 * by hand. The middle part works out the same answers again with git runs in sequence and requires
 * both to agree over whole histories, including merges, a replaced parent and a shallow clone. The
 * last tests cover how a single diff is chosen, limited and refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "infrastructure/git_commits.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::TestRepo;

// Resolves the revision to a full id first, as read_commit_details takes an ObjectId. A failed
// read is reported here and yields an empty record.
CommitRecord details(const TestRepo& repo, const std::string& rev) {
    auto r = read_commit_details(repo.str(), *parse_object_id(repo.rev(rev)));
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? *r : CommitRecord{};
}

// The pointer leads into the record's own list, so the record must outlive it.
const CommitFile* find(const CommitRecord& record, const std::string& path) {
    for (const auto& f : record.files)
        if (f.path == path) return &f;
    ADD_FAILURE() << "no file " << path;
    return nullptr;
}

TEST(CommitDetails, RootCommit) {
    TestRepo repo;
    repo.write("a.txt", "1\n2\n");
    repo.write("b.txt", "x\n");
    repo.git({"add", "-A"});
    // Verbatim cleanup stops git from trimming the message, so the leading spaces and trailing
    // blank lines really reach the commit. The reader is then expected to keep the spaces and drop
    // the line breaks at the end of the body.
    repo.git({"commit", "-q", "--cleanup=verbatim", "-m", "  subject kept\n\n  body line\n\n\n"},
             fixtures::next_commit_dates());
    const auto r = details(repo, "HEAD");
    EXPECT_EQ(object_id_hex(r.id), repo.rev("HEAD"));
    EXPECT_TRUE(r.parents.empty());
    EXPECT_EQ(r.author, (Identity{"Test User", "test@example.com"}));
    EXPECT_EQ(r.subject, "  subject kept");
    EXPECT_EQ(r.body, "  body line");
    EXPECT_EQ(r.total_files, 2u);
    // A root commit has nothing to compare with, so each file is added and its additions equal its
    // number of lines.
    const std::vector<CommitFile> expected{
        {"a.txt", std::nullopt, FileStatus::Added, 2, 0},
        {"b.txt", std::nullopt, FileStatus::Added, 1, 0},
    };
    EXPECT_EQ(r.files, expected);
}

TEST(CommitDetails, MergeComparesWithTheFirstParent) {
    auto repo = fixtures::make_merge_repo();
    const auto r = details(*repo, "HEAD");
    ASSERT_EQ(r.parents.size(), 2u);
    EXPECT_EQ(object_id_hex(r.parents[0]), repo->rev("HEAD^1"));
    EXPECT_EQ(object_id_hex(r.parents[1]), repo->rev("HEAD^2"));
    // Files that came from the first parent's side are not listed; f.txt came in through the other
    // side.
    const std::vector<CommitFile> expected{{"f.txt", std::nullopt, FileStatus::Added, 2, 0}};
    EXPECT_EQ(r.files, expected);
}

TEST(CommitDetails, RenamesBinariesAndCountsPairByPosition) {
    TestRepo repo;
    // Ten lines of which one changes below: close enough for git to see a rename, with one
    // addition and one deletion.
    repo.write("a_old.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    // The nul byte makes the file binary, so git has no line counts for it.
    repo.write("c.bin", std::string("\0\1\2", 3));
    repo.write("d.txt", "keep\ndrop1\ndrop2\n");
    repo.write("e.txt", "e\n");
    repo.commit_all("base");
    repo.git({"mv", "a_old.txt", "b_new.txt"});
    repo.write("b_new.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
    repo.write("c.bin", std::string("\0\3\4", 3));
    repo.write("d.txt", "keep\n");
    repo.write("e.txt", "e\nmore\n");
    repo.commit_all("change");
    const auto r = details(repo, "HEAD");
    ASSERT_EQ(r.files.size(), 4u);
    // The counts differ from file to file (1 and 1, none, 0 and 2, 1 and 0), so counts attached to
    // the wrong file would show up here.
    EXPECT_EQ(*find(r, "b_new.txt"),
              (CommitFile{"b_new.txt", "a_old.txt", FileStatus::Renamed, 1, 1}));
    EXPECT_EQ(*find(r, "c.bin"), (CommitFile{"c.bin", std::nullopt, FileStatus::Modified,
                                             std::nullopt, std::nullopt}));
    EXPECT_EQ(*find(r, "d.txt"), (CommitFile{"d.txt", std::nullopt, FileStatus::Modified, 0, 2}));
    EXPECT_EQ(*find(r, "e.txt"), (CommitFile{"e.txt", std::nullopt, FileStatus::Modified, 1, 0}));

    const auto json = Json(r);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // The order of the keys is part of the check, and it is not alphabetical, so Json has to keep
    // the order of insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "shortId", "parents", "author", "authoredAt",
                                              "committer", "committedAt", "subject", "body",
                                              "files", "totalFiles"}));
    // Files come in path order, which puts c.bin second, after b_new.txt. Its missing counts are
    // written as null, not left out or turned into 0.
    EXPECT_EQ(
        dump_json(json["files"][1]),
        R"({"path":"c.bin","oldPath":null,"status":"modified","additions":null,"deletions":null})");
    EXPECT_EQ(json["shortId"], repo.rev("HEAD").substr(0, 7));
}

TEST(CommitDetails, FileListIsCapped) {
    TestRepo repo;
    // Starting at 10000 gives the names the same length, so their text order is also their numeric
    // order. The 2000th file is then 10000 + 1999, f11999.txt.
    for (int i = 0; i < 2500; ++i) repo.write("f" + std::to_string(10000 + i) + ".txt", "x\n");
    repo.commit_all("many");
    const auto r = details(repo, "HEAD");
    // The total still counts the files that the cap cut off.
    EXPECT_EQ(r.total_files, 2500u);
    ASSERT_EQ(r.files.size(), 2000u);
    EXPECT_EQ(r.files.back().path, "f11999.txt");
    EXPECT_EQ(Json(r)["totalFiles"], 2500);
}

TEST(CommitDetails, UnreadableDateAndMissingCommit) {
    TestRepo repo;
    // With no entries mktree writes the empty tree, which gives the handmade commit a valid tree
    // to point to.
    const auto tree = repo.git({"mktree"});
    const std::string object =
        "tree " + tree.substr(0, 40) +
        "\nauthor A <a@e> notanumber +0000\ncommitter C <c@e> 100 +0000\n\nsubject\n";
    // The --literally option lets hash-object store a commit with a malformed date, which it would
    // otherwise reject.
    auto made = fixtures::run_command(
        {"git", "-C", repo.str(), "hash-object", "-t", "commit", "-w", "--stdin", "--literally"},
        std::nullopt, {}, object);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto r = read_commit_details(repo.str(), *parse_object_id(made.out.substr(0, 40)));
    ASSERT_FALSE(r);
    // One unreadable date fails the whole answer; no record with a made-up time is returned.
    EXPECT_EQ(r.error(), GitError::message("le détail du commit est illisible"));

    auto missing = read_commit_details(repo.str(), *parse_object_id(std::string(40, 'a')));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, GitErrorKind::Message);
    EXPECT_FALSE(missing.error().text.empty());
}

// The reading before the runs went side by side: the fields first, then the files against the
// first parent they name, or the empty tree.
std::string details_one_after_another(const std::string& repo, const std::string& hex) {
    // Nul bytes separate the fields, and the body comes last because it is free text with line
    // breaks of its own.
    auto output =
        run_git(repo, {"log", "-1", "--no-show-signature", "--encoding=UTF-8",
                       "--format=%P%x00%an%x00%ae%x00%at%x00%cn%x00%ce%x00%ct%x00%s%x00%b", hex});
    // Failures become text as well, so the caller can compare a failed reading with another by
    // plain string equality.
    if (!output) return "error " + output.error().text;
    auto log = parse_commit_log(*output, *parse_object_id(hex));
    if (!log) return "unreadable";
    // Given a single commit, diff-tree prints its id first; --no-commit-id removes that line, so
    // both forms yield just the files. --root makes a commit without parents show its files as
    // additions.
    const GitArgs revisions = log->parent_words.empty() ? GitArgs{"--root", "--no-commit-id", hex}
                                                        : GitArgs{log->parent_words.front(), hex};
    auto files = read_commit_files(repo, revisions);
    if (!files) return "error " + files.error().text;
    // Must come before the resize below, or the total would be capped as well.
    log->record.total_files = files->size();
    if (files->size() > kCommitFilesLimit) files->resize(kCommitFilesLimit);
    log->record.files = std::move(*files);
    return commit_details_text(log->record);
}

// The diff of one file read the same way: the parents first, then the diff against the first.
FileDiff file_diff_one_after_another(const std::string& repo, const std::string& hex,
                                     const CommitFile& file) {
    // The words point into the output: it must outlive them.
    const auto parents = *run_git(repo, {"rev-list", "--parents", "-n", "1", hex});
    // The first word is the commit itself and the second its first parent, so more than one word
    // means there is a parent.
    const auto words = split_ascii_words(parents);
    GitArgs args{"--literal-pathspecs",
                 "diff-tree",
                 "-r",
                 "-p",
                 "-U3",
                 "--no-ext-diff",
                 "--no-textconv",
                 "--no-color",
                 "--find-renames",
                 "--no-abbrev"};
    if (words.size() > 1)
        args.emplace_back(words[1]);
    else
        args.insert(args.end(), {"--root", "--no-commit-id"});
    // The double dash ends the revisions, so a file named like a branch is still taken as a path.
    args.insert(args.end(), {hex, "--"});
    // Both paths are needed for a rename: limited to the new one, git would not see the old file
    // and would report an addition.
    if (file.old_path) args.push_back(*file.old_path);
    args.push_back(file.path);
    auto out = run_git_bounded(repo, args, kDiffLimit);
    if (out->too_large) return FileDiff::too_large();
    return parse_unified_diff(out->bytes);
}

// Compares the two readings for each commit reachable from a ref, and then the diff of each file
// that the details list.
void expect_same_details_for_every_commit(const std::string& repo) {
    const auto listed = fixtures::git(repo, {"rev-list", "--all"});
    std::size_t count = 0;
    // The words are views into listed, which therefore has to stay alive for the whole loop.
    for (auto hex : split_ascii_words(listed)) {
        auto ours = read_commit_details(repo, *parse_object_id(hex));
        EXPECT_EQ(ours ? commit_details_text(*ours) : "error " + ours.error().text,
                  details_one_after_another(repo, std::string(hex)))
            << repo << " " << hex;
        // After a failed read the loop runs over an empty list, since there are no files whose
        // diff could be compared.
        for (const auto& file : ours ? ours->files : std::vector<CommitFile>{}) {
            const auto old_path =
                file.old_path ? std::optional<std::string_view>(*file.old_path) : std::nullopt;
            auto diff = commit_file_diff(repo, hex, file.path, old_path, false);
            ASSERT_TRUE(diff) << repo << " " << hex << " " << file.path;
            EXPECT_EQ(*diff, file_diff_one_after_another(repo, std::string(hex), file))
                << repo << " " << hex << " " << file.path;
        }
        ++count;
    }
    // Without this check, an empty list of commits would pass with nothing compared.
    EXPECT_GT(count, 0u) << repo;
}

TEST(CommitDetails, SameAnswersAsReadingOneRunAfterAnother) {
    TestRepo repo;
    repo.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.commit_all("root");
    repo.git({"mv", "a.txt", "renamed.txt"});
    repo.write("bin.dat", std::string("\0\5\6", 3));
    repo.commit_all("rename and binary");
    // A commit with a parent but no changed files.
    repo.git({"commit", "-q", "--allow-empty", "-m", "empty"}, fixtures::next_commit_dates());
    for (const std::string topic : {"one", "two", "three"}) {
        // Each topic starts from main, not from the topic before it, so the merges below join
        // branches that really diverged.
        repo.git({"checkout", "-q", "-b", topic, "main"});
        repo.write(topic + ".txt", topic + "\n");
        if (topic == "one") repo.write("renamed.txt", "1\n2\n3\n4\n5\n6\n7\none\n");
        repo.commit_all("topic " + topic);
    }
    repo.git({"checkout", "-q", "main"});
    repo.git({"rm", "-q", "bin.dat"});
    repo.commit_all("delete on main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge one", "one"}, fixtures::next_commit_dates());
    // Merging two branches at once gives a commit with three parents, of which the first alone
    // counts for the comparison.
    repo.git({"merge", "-q", "--no-ff", "-m", "octopus", "two", "three"},
             fixtures::next_commit_dates());
    // A commit whose parents a replacement changes: both readings follow the replacement.
    repo.git({"replace", "--graft", repo.rev("main~1"), repo.rev("main~3")});
    expect_same_details_for_every_commit(repo.str());

    auto merge = fixtures::make_merge_repo();
    expect_same_details_for_every_commit(merge->str());
    // A shallow clone's oldest commit has no parent there.
    auto shallow = fixtures::make_shallow_clone();
    expect_same_details_for_every_commit(shallow.clone.string());
}

// One file per commit; each amend keeps the same parent.
class CommitFileDiff : public ::testing::Test {
  protected:
    // The view passed on points into the old_file parameter, which lives until the call has
    // returned.
    std::expected<FileDiff, AppError> diff(const std::string& commit, const std::string& file,
                                           std::optional<std::string> old_file = std::nullopt,
                                           bool full = false) {
        return commit_file_diff(
            repo.str(), commit, file,
            old_file ? std::optional<std::string_view>(*old_file) : std::nullopt, full);
    }
    TestRepo repo;
};

TEST_F(CommitFileDiff, RootCommitAddsEveryLine) {
    repo.write("a.txt", "1\n2\n");
    const auto root = repo.commit_all("root");
    auto d = diff(root, "a.txt");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->hunks.size(), 1u);
    // The 0,0 on the old side says that there was no earlier content.
    EXPECT_EQ(d->hunks[0].header, "@@ -0,0 +1,2 @@");
    EXPECT_EQ(d->hunks[0].lines[1], (DiffLine{"2", std::nullopt, 2, DiffLineKind::Added}));
}

TEST_F(CommitFileDiff, RenameNeedsBothPaths) {
    repo.write("old.txt", "1\n2\n3\n4\n5\n6\n");
    repo.commit_all("base");
    repo.git({"mv", "old.txt", "new.txt"});
    repo.write("new.txt", "1\n2\n3\n4\n5\n6\n7\n");
    const auto id = repo.commit_all("rename");
    auto both = diff(id, "new.txt", "old.txt");
    ASSERT_TRUE(both);
    ASSERT_EQ(both->hunks.size(), 1u);
    EXPECT_EQ(both->hunks[0].header, "@@ -4,3 +4,4 @@");
    // Without the old path the file is new in this commit.
    auto alone = diff(id, "new.txt");
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->hunks.size(), 1u);
    EXPECT_EQ(alone->hunks[0].header, "@@ -0,0 +1,7 @@");
}

TEST_F(CommitFileDiff, MergeBinaryAndUpperCaseIds) {
    auto merge = fixtures::make_merge_repo();
    const auto head = merge->rev("HEAD");
    // Ids are accepted in upper case too, although git prints them in lower case.
    std::string upper = head;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto d = commit_file_diff(merge->str(), upper, "f.txt", std::nullopt, false);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->hunks.size(), 1u);
    EXPECT_EQ(d->hunks[0].header, "@@ -0,0 +1,2 @@");  // f.txt is new relative to main's side
    auto untouched = commit_file_diff(merge->str(), head, "a.txt", std::nullopt, false);
    ASSERT_TRUE(untouched);
    // A file the merge did not change relative to its first parent gives a text diff without
    // hunks, not an error.
    EXPECT_EQ(*untouched, FileDiff::text());

    repo.write("b.bin", std::string("\0\1", 2));
    auto bin = diff(repo.commit_all("binary"), "b.bin");
    ASSERT_TRUE(bin);
    EXPECT_EQ(*bin, FileDiff::binary());
}

TEST_F(CommitFileDiff, OutputLimit) {
    // The file starts out empty, so the diff only adds one line and its header stays the same
    // however long that line is.
    repo.write("big.txt", "");
    repo.commit_all("empty");
    repo.write("big.txt", "x\n");
    const auto probe = repo.commit_all("probe");
    // Measures the diff of the one-letter line and takes off that letter, which leaves the bytes
    // that surround the content. Full object ids (--no-abbrev) keep this size the same from commit
    // to commit. The options have to match those of the diff under test, or the limit would be
    // missed by a few bytes.
    const auto fixed = repo.git({"--literal-pathspecs", "diff-tree", "-r", "-p", "-U3",
                                 "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
                                 "--no-abbrev", probe + "~1", probe, "--", "big.txt"})
                           .size() -
                       1;
    // Amending replaces the probe commit but keeps its parent, so the diff is still against the
    // empty file. An earlier id stays readable after the next amend, as git keeps the object.
    auto amend = [&](std::size_t length) {
        repo.write("big.txt", std::string(length, 'x') + "\n");
        repo.git({"commit", "-q", "-a", "--amend", "--no-edit"});
        return repo.rev("HEAD");
    };
    // With fixed bytes around it, a line of kDiffLimit - fixed letters makes an output of exactly
    // kDiffLimit bytes. That is still accepted; one letter more is too large.
    const auto exact = amend(kDiffLimit - fixed);
    const auto over = amend(kDiffLimit - fixed + 1);
    auto at_limit = diff(exact, "big.txt");
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->kind, FileDiff::Kind::Text);
    auto too_large = diff(over, "big.txt");
    ASSERT_TRUE(too_large);
    EXPECT_EQ(*too_large, FileDiff::too_large());
    // The same commit as above, now with full set: the diff comes back as text despite its size.
    auto full = diff(over, "big.txt", std::nullopt, true);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->kind, FileDiff::Kind::Text);
}

TEST_F(CommitFileDiff, Failures) {
    repo.write("a.txt", "a\n");
    const auto id = repo.commit_all("one");
    // An id one digit short and one with a leading space in place of a digit are both refused as
    // invalid, so the right length alone is not enough. A well-formed id that the repository does
    // not hold gives the Git code instead.
    const std::tuple<std::string, std::string, ErrorCode> cases[] = {
        {" ", id, ErrorCode::InvalidPath},
        {repo.str(), id.substr(1), ErrorCode::InvalidCommit},
        {repo.str(), " " + id.substr(1), ErrorCode::InvalidCommit},
        {repo.str(), std::string(40, 'b'), ErrorCode::Git},
        {fixtures::TempDir().path().string(), id, ErrorCode::NotRepository},
    };
    for (const auto& [path, commit, code] : cases) {
        auto d = commit_file_diff(path, commit, "a.txt", std::nullopt, false);
        ASSERT_FALSE(d) << path << " " << commit;
        EXPECT_EQ(d.error().code, code) << path << " " << commit;
    }
}

}  // namespace
}  // namespace wrenlock
