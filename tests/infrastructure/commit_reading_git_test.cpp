// The walk with commits read ahead by our own pack reader must give exactly what the
// library-only walk gives: the same table, hence the same snapshot, layout and pages; and on a
// repository it cannot read, the same result or the same error.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/object_id.hpp"
#include "domain/graph_layout.hpp"
#include "domain/graph_pages.hpp"
#include "infrastructure/history_reader.hpp"
#include "infrastructure/pack_files.hpp"
#include "infrastructure/packed_commits.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

// Every page of the all-commits graph and its summary, as the commands would answer.
std::string graph_text(const std::string& path, const GraphRefs& refs, CommitTable table) {
    // The table is moved into the snapshot, so a caller has to finish its own checks on the table
    // before calling this.
    auto snap = make_history_snapshot(path, refs, std::move(table), refs_fingerprint(refs));
    auto layout = layout_graph(*snap, std::nullopt);
    if (!layout) return "layout failed";
    std::string out = dump_json(graph_dto(*snap, **layout));
    // Offsets advance by a full page: 1100 rows are read at 0, 512 and 1024, the last page being
    // short. With no rows the text is the summary alone.
    for (std::uint64_t offset = 0; offset < (*layout)->row_count(); offset += 512)
        out += dump_json(graph_rows_page(*snap, **layout, offset, 512));
    return out;
}

// Both readings of `path`: identical records, or the identical error.
void expect_same_walk(const fs::path& path, bool expect_success = true) {
    // The references are collected once and given to both walks, so a difference can come only
    // from the way commits are read.
    SCOPED_TRACE(path.string());
    auto refs = collect_graph_refs(path.string());
    ASSERT_TRUE(refs) << refs.error().text;
    auto fast = walk_graph_commits(path.string(), *refs, CommitReading::Parallel);
    auto library = walk_graph_commits(path.string(), *refs, CommitReading::LibraryOnly);
    // When the two outcomes differ, exactly one walk has failed, and the message picks that one's
    // error: the library's if the fast walk succeeded.
    ASSERT_EQ(fast.has_value(), library.has_value())
        << (fast ? library.error().text : fast.error().text);
    if (!fast) {
        EXPECT_FALSE(expect_success) << fast.error().text;
        EXPECT_EQ(fast.error().kind, library.error().kind);
        EXPECT_EQ(fast.error().text, library.error().text);
        return;
    }
    EXPECT_TRUE(expect_success);
    ASSERT_EQ(fast->size(), library->size());
    // Order matters as well as content: row i must hold the same commit in both tables. The index
    // is printed with a failure, and the first mismatch ends the comparison.
    for (std::uint32_t i = 0; i < fast->size(); ++i) {
        ASSERT_EQ(fast->id(i), library->id(i)) << i;
        const auto fp = fast->parents(i), lp = library->parents(i);
        ASSERT_EQ(std::vector<std::uint32_t>(fp.begin(), fp.end()),
                  std::vector<std::uint32_t>(lp.begin(), lp.end()))
            << i;
        ASSERT_EQ(fast->author(i), library->author(i)) << i;
        ASSERT_EQ(fast->subject(i), library->subject(i)) << i;
        ASSERT_EQ(fast->time(i), library->time(i)) << i;
    }
    // Both tables are given away here, so this has to stay the last step.
    EXPECT_EQ(graph_text(path.string(), *refs, std::move(*fast)),
              graph_text(path.string(), *refs, std::move(*library)));
}

// A fast-import stream of `count` commits on main with side branches merged back every
// `merge_every` commits; messages share a long body so that the packer deltifies commits.
std::string history_stream(int count, int merge_every, int first_mark = 1) {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "Shared explanation line " + std::to_string(i) + " of a long commit body.\n";
    // Names rotate with the mark and include outer spaces, valid UTF-8 and a byte that is not
    // UTF-8, so both readers must clean or decode them alike. The space after \xff also ends the
    // hex escape, which would otherwise take in the b that follows.
    const char* authors[] = {"Ann Author", "  Spaced  ", "Ch\xc3\xa9rie", "Bad \xff byte",
                             "Zo\xc3\xab"};
    std::string s;
    int mark = first_mark;
    // The clock restarts at this value for each stream. Commits from a second stream are therefore
    // dated before the commits they are stacked on.
    long time = 1700000000;
    // Returns the mark of the commit just written and advances the counter. Zero stands for no
    // parent, which is why marks have to start above zero.
    auto commit = [&](const std::string& ref, const std::string& subject, int from, int merge) {
        const std::string message = subject + "\n\n" + body + "tail " + std::to_string(mark);
        const std::string author = authors[mark % 5];
        s += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
        s += "author " + author + " <a@example.com> " + std::to_string(time) + " +0100\n";
        // Committer dates run backwards at times: from first mark 1, mark 7 is dated 180 seconds
        // after the start and mark 8 only 150, so a child can be older than its parent.
        s += "committer C <c@example.com> " + std::to_string(time - (mark % 7) * 60) + " +0000\n";
        // fast-import takes exactly this many bytes as the message, so the size has to be that of
        // the finished string, body and tail included.
        s += "data " + std::to_string(message.size()) + "\n" + message + "\n";
        if (from) s += "from :" + std::to_string(from) + "\n";
        if (merge) s += "merge :" + std::to_string(merge) + "\n";
        // The fixed length of 2 holds because mark % 10 is a single digit followed by a newline.
        s += "M 644 inline f" + std::to_string(mark % 13) + ".txt\ndata 2\n" +
             std::to_string(mark % 10) + "\n\n";
        time += 30;
        return mark++;
    };
    int main_tip = 0;
    int side = 0;
    for (int i = 0; i < count; ++i) {
        // With merge_every 17, step 3 puts two commits on side, step 4 advances main, and step 5
        // merges them, so the branches have really diverged. A merge_every below 6 never reaches
        // the merge step. The subject ending in blanks and a carriage return tests that both
        // readers trim alike.
        if (i % merge_every == 3) {
            side = commit("refs/heads/side", "Side work  \r", main_tip, 0);
            side = commit("refs/heads/side", "More side work", side, 0);
        } else if (side && i % merge_every == 5) {
            main_tip = commit("refs/heads/main", "Merge branch 'side'", main_tip, side);
            side = 0;
        } else {
            main_tip = commit("refs/heads/main", "Change " + std::to_string(i), main_tip, 0);
        }
    }
    return s;
}

// The assertion leaves only this helper; the calling test carries on after a failed import.
void fast_import(const fs::path& repo, const std::string& stream) {
    auto r = run_command({"git", "-C", repo.string(), "fast-import", "--quiet"}, std::nullopt, {},
                         stream);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Packed commit objects stored as deltas, counted from verify-pack.
int deltified_commits(const fs::path& repo) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(repo / ".git/objects/pack")) {
        if (e.path().extension() != ".idx") continue;
        auto r = run_command({"git", "-C", repo.string(), "verify-pack", "-v", e.path().string()});
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            // verify-pack prints five columns for an object stored whole, and two more, the delta
            // depth and the base id, for a delta.
            if (w.size() >= 7 && w[1] == "commit") ++n;
        }
    }
    return n;
}

// Takes the first match in directory order, so the answer is definite only while the repository
// holds a single pack. Without a match the path is empty.
fs::path only_pack(const fs::path& repo, const std::string& extension) {
    for (const auto& e : fs::directory_iterator(repo / ".git/objects/pack"))
        if (e.path().extension() == extension) return e.path();
    return {};
}

TEST(CommitReading, SameSnapshotOnTheGraphFixtures) {
    auto linear = make_linear_repo(5);
    auto merge = make_merge_repo();
    auto detached = make_detached_repo();
    auto unborn = make_unborn_repo();
    auto bare = make_bare_repo(4);
    auto wt = make_linked_worktree();
    auto shallow = make_shallow_clone();
    // An unborn branch is among them: having no commit yet must count as success for both walks,
    // not as an error.
    for (const auto* repo : {linear.get(), merge.get(), detached.get(), unborn.get(), bare.get()})
        expect_same_walk(repo->path());
    expect_same_walk(wt.worktree);
    expect_same_walk(shallow.clone);
    // The same fixtures once packed.
    for (const auto* repo : {linear.get(), merge.get(), detached.get()}) {
        // The first pass read loose objects; after this repack the same history comes from a pack,
        // which is what the read-ahead works on.
        repo->git({"repack", "-adq"});
        expect_same_walk(repo->path());
    }
}

TEST(CommitReading, SameSnapshotOverDeltasPacksLooseObjectsAlternatesAndShallow) {
    TestRepo repo;
    fast_import(repo.path(), history_stream(400, 17));
    // One pack with offset deltas, commits among them.
    repo.git({"repack", "-adfq", "--depth=30", "--window=60"});
    // Guards the test itself: if the packer had stored each commit whole, the walk would pass
    // without resolving a single commit delta.
    ASSERT_GT(deltified_commits(repo.path()), 0);
    // A second pack with deltas that name their base by id.
    fast_import(repo.path(), "reset refs/heads/main\nfrom refs/heads/main^0\n\n" +
                                 history_stream(120, 11, 100000));
    // Without -a the pack made earlier is not rewritten, so the history remains spread over more
    // than one pack.
    repo.git({"-c", "repack.useDeltaBaseOffset=false", "repack", "-dq", "--depth=30"});
    // Loose commits on top, and a packed commit whose parent stays loose.
    for (int i = 0; i < 5; ++i) {
        repo.write("loose.txt", std::to_string(i));
        repo.commit_all("Loose " + std::to_string(i));
    }
    repo.git({"checkout", "-q", "-b", "island"});
    repo.write("island.txt", "1");
    const auto loose_parent = repo.commit_all("Loose parent");
    repo.write("island.txt", "2");
    const auto packed_child = repo.commit_all("Packed child");
    // pack-objects takes ids on its input and packs just those, here one commit without its parent
    // or tree. The paths are relative to the repository because of -C.
    run_command({"git", "-C", repo.str(), "pack-objects", "-q", ".git/objects/pack/pack"},
                std::nullopt, {}, packed_child + "\n");
    // Drops the loose copy of the child, so that it can be read only from the pack, while its
    // parent has no packed copy and stays loose.
    repo.git({"prune-packed"});
    ASSERT_TRUE(fs::exists(repo.path() / ".git/objects" / loose_parent.substr(0, 2) /
                           loose_parent.substr(2)));
    // A tag, a detached HEAD elsewhere and a remote-tracking branch.
    repo.git({"tag", "-a", "v1", "-m", "v1", "main~40"});
    repo.git({"update-ref", "refs/remotes/origin/old", "main~200"});
    repo.git({"checkout", "-q", "--detach", "side"});
    expect_same_walk(repo.path());

    // Objects borrowed through alternates, with packs and loose objects of the borrower.
    TempDir holder;
    const auto borrower = holder.path() / "borrower";
    ASSERT_EQ(
        run_command({"git", "clone", "-q", "--shared", repo.str(), borrower.string()}).exit_code,
        0);
    ASSERT_TRUE(fs::exists(borrower / ".git/objects/info/alternates"));
    for (int i = 0; i < 3; ++i) {
        write_file(borrower / "b.txt", std::to_string(i));
        git(borrower, {"add", "b.txt"});
        git(borrower, {"commit", "-qm", "Borrower " + std::to_string(i)}, next_commit_dates());
    }
    // With -l the borrowed objects stay out of the new pack, so the walk still has to go through
    // the alternates for the older history.
    git(borrower, {"repack", "-dlq"});
    write_file(borrower / "b.txt", "loose");
    git(borrower, {"commit", "-qam", "Borrower loose"}, next_commit_dates());
    expect_same_walk(borrower);

    // A shallow clone of it, repacked.
    const auto shallow = holder.path() / "shallow";
    ASSERT_EQ(run_command({"git", "clone", "-q", "--no-single-branch", "--depth", "30",
                           "file://" + repo.str(), shallow.string()})
                  .exit_code,
              0);
    git(shallow, {"repack", "-adfq"});
    expect_same_walk(shallow);
}

// Most packed commits reachable only from a reference the graph does not show: the walk keeps
// only the ids it used, with the same answers as the library's walk.
TEST(CommitReading, SameSnapshotWhenMostPackedCommitsAreHidden) {
    TestRepo repo;
    fast_import(repo.path(), history_stream(300, 13));
    const auto top = repo.rev("main");
    // Keeps the full history reachable, so the repack below still packs it after main is moved
    // back.
    repo.git({"update-ref", "refs/hidden/all", top});
    repo.git({"update-ref", "-d", "refs/heads/side"});
    // The stream makes 323 commits, 277 of them on main's first-parent line. Stepping back 250
    // leaves 27 of these plus 4 merged side commits, so the graph needs 31 of the 323.
    repo.git({"update-ref", "refs/heads/main", repo.rev("main~250")});
    repo.git({"repack", "-adq"});
    expect_same_walk(repo.path());
}

// A copy of `pack`'s file with `edit` applied.
void damage(const fs::path& file, const std::function<void(std::string&)>& edit) {
    // Git writes pack files read-only, so the owner's write permission is added first. The file is
    // then rewritten in place.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    auto bytes = read_file(file);
    edit(bytes);
    write_file(file, bytes);
}

TEST(CommitReading, DamagedPacksOpenThroughTheLibraryOrFailAlike) {
    struct Case {
        const char* name;
        const char* extension;
        std::function<void(std::string&)> edit;
    };
    // In both file kinds byte 7 is the last byte of the big-endian version number, after a
    // four-byte signature, so setting it to 9 changes the version alone.
    const std::vector<Case> cases = {
        {"index of an unknown version", ".idx", [](std::string& b) { b[7] = 9; }},
        {"index truncated", ".idx", [](std::string& b) { b.resize(b.size() / 2); }},
        {"index with a decreasing fan-out", ".idx",
         [](std::string& b) {
             // The fan-out table follows the 8-byte header, and each entry counts the objects up
             // to that first id byte. Zeroing entries 200 to 203 makes the counts fall after entry
             // 199.
             for (int i = 8 + 200 * 4; i < 8 + 204 * 4; ++i) b[i] = 0;
         }},
        {"index offset beyond the pack", ".idx",
         [](std::string& b) {
             // The last fan-out entry is the number of objects, stored big-endian.
             std::size_t n = 0;
             for (int i = 0; i < 4; ++i)
                 n = n << 8 | static_cast<unsigned char>(b[8 + 255 * 4 + i]);
             // Past the header and fan-out come 20 bytes of id and 4 of checksum per object, then
             // the offsets. For 100 objects that is 8 + 1024 + 2400 = 3432.
             const std::size_t offsets = 8 + 1024 + n * 24;
             // The first offset becomes at least 0x7f0000, about 8 MB and far beyond this small
             // pack. Its top bit stays clear, as a set bit would refer to the table of 64-bit
             // offsets.
             b[offsets] = 0x00;
             b[offsets + 1] = 0x7f;
         }},
        {"pack of an unknown version", ".pack", [](std::string& b) { b[7] = 9; }},
        {"pack with a damaged commit stream", ".pack",
         [](std::string& b) {
             // The pack header takes 12 bytes, so this range lies within object data. XOR with a
             // nonzero value is sure to change each byte.
             for (std::size_t i = 40; i < 60; ++i) b[i] = static_cast<char>(b[i] ^ 0x5a);
         }},
        {"pack cut short", ".pack", [](std::string& b) { b.resize(b.size() * 2 / 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo repo;
        fast_import(repo.path(), history_stream(60, 9));
        repo.git({"repack", "-adfq"});
        damage(only_pack(repo.path(), c.extension), c.edit);
        auto refs = collect_graph_refs(repo.str());
        ASSERT_TRUE(refs);
        auto fast = walk_graph_commits(repo.str(), *refs, CommitReading::Parallel);
        auto library = walk_graph_commits(repo.str(), *refs, CommitReading::LibraryOnly);
        // Whether a damaged repository opens is left to the library; what is required is that both
        // readings agree.
        ASSERT_EQ(fast.has_value(), library.has_value());
        if (fast) {
            ASSERT_EQ(fast->size(), library->size());
        } else {
            EXPECT_EQ(fast.error().text, library.error().text);
        }
    }
}

TEST(CommitReading, MissingCommitFailsWithTheLibrarysError) {
    TestRepo repo;
    fast_import(repo.path(), history_stream(30, 9));
    repo.git({"repack", "-adq"});
    repo.write("x.txt", "1");
    const auto loose = repo.commit_all("Loose");
    repo.write("x.txt", "2");
    repo.commit_all("On top");
    // The tip survives and the references still resolve, so the failure comes up during the walk,
    // when the tip's parent is looked up.
    fs::remove(repo.path() / ".git/objects" / loose.substr(0, 2) / loose.substr(2));
    expect_same_walk(repo.path(), false);
}

TEST(CommitReading, ReadAheadCoversPackedCommitsOnOneThreadOrMany) {
    TestRepo repo;
    fast_import(repo.path(), history_stream(300, 13));
    repo.git({"repack", "-adfq", "--depth=30"});
    auto packs = PackSet::open(repo.path() / ".git/objects");
    ASSERT_EQ(packs.pack_count(), 1u);
    // After the full repack the pack holds the reachable commits and no others, so git's own count
    // is the number to expect.
    const auto count = std::stoul(repo.git({"rev-list", "--all", "--count"}));
    for (unsigned threads : {1u, 3u, 8u}) {
        auto packed = PackedCommits::read(packs, threads);
        EXPECT_EQ(packed.size(), count) << threads;
        EXPECT_EQ(packed.complete_count(), count) << threads;
        auto head = packed.find(*parse_object_id(repo.rev("main")));
        ASSERT_TRUE(head);
        // Step 299 is a multiple of 13, so it is an ordinary change on main with one parent, not a
        // side commit or a merge.
        EXPECT_EQ(packed.subject(*head), "Change 299");
        ASSERT_EQ(packed.parents(*head).size(), 1u);
        EXPECT_EQ(object_id_hex(packed.id(packed.parents(*head)[0])), repo.rev("main~1"));
    }
}

}  // namespace
}  // namespace wrenlock
