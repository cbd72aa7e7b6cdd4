#include <gtest/gtest.h>

#include <algorithm>

#include "core/object_id.hpp"
#include "infrastructure/history_reader.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;

ObjectId oid(const std::string& hex) {
    return *parse_object_id(hex.substr(0, 40));
}

const GraphRef* find_ref(const GraphRefs& refs, const std::string& name, RefKind kind) {
    for (const auto& r : refs.refs)
        if (r.name == name && r.kind == kind) return &r;
    return nullptr;
}

std::string hash_object(const TestRepo& repo, const std::string& type, const std::string& content) {
    auto r = run_command(
        {"git", "-C", repo.str(), "hash-object", "--literally", "-t", type, "-w", "--stdin"},
        std::nullopt, {}, content);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, 40);
}

TEST(HistoryReaderOpen, FolderItselfMustBeARepository) {
    auto repo = make_linear_repo(1);
    fs::create_directories(repo->path() / "sub");
    for (const auto& p :
         {repo->path() / "sub", repo->path().parent_path(), repo->path() / "missing"}) {
        auto r = collect_graph_refs(p.string());
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().kind, GitErrorKind::NotRepository) << p;
        EXPECT_FALSE(walk_graph_commits(p.string(), {}));
    }
    auto bare = make_bare_repo(2);
    auto refs = collect_graph_refs(bare->str());
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->current_branch, "main");
    EXPECT_EQ(walk_graph_commits(bare->str(), *refs)->size(), 2u);

    auto wt = make_linked_worktree();
    auto wrefs = collect_graph_refs(wt.worktree.string());
    ASSERT_TRUE(wrefs) << wrefs.error().text;
    EXPECT_EQ(wrefs->current_branch, "wt");
    ASSERT_TRUE(wrefs->head_id);
    EXPECT_TRUE(find_ref(*wrefs, "main", RefKind::Local));
}

TEST(HistoryReaderRefs, UnbornAndDetachedHead) {
    auto unborn = make_unborn_repo();
    auto u = collect_graph_refs(unborn->str());
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->refs.empty());
    EXPECT_EQ(u->current_branch, "main");
    EXPECT_FALSE(u->head_id);
    auto walked = walk_graph_commits(unborn->str(), *u);
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->size(), 0u);

    auto detached = make_detached_repo();
    detached->commit("only reachable from HEAD");
    auto d = collect_graph_refs(detached->str());
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->current_branch);
    ASSERT_TRUE(d->head_id);
    EXPECT_EQ(object_id_hex(*d->head_id), detached->rev("HEAD"));
    auto commits = walk_graph_commits(detached->str(), *d);
    ASSERT_TRUE(commits);
    EXPECT_EQ(commits->size(), 4u);
    EXPECT_EQ(commits->id(0), *d->head_id);  // the walk starts from HEAD
    EXPECT_EQ(commits->subject(0), "only reachable from HEAD");
}

TEST(HistoryReaderRefs, ClassifiesPeelsAndLeavesOutWhatIsNotACommit) {
    auto repo = make_linear_repo(2);
    const auto head = repo->rev("HEAD");
    const auto first = repo->rev("HEAD~1");
    repo->git({"tag", "-a", "release-1.0", "-m", "r", first});
    repo->git({"tag", "-a", "outer", "-m", "o", "release-1.0"});
    repo->git({"tag", "light"});
    repo->git({"tag", "-a", "on-tree", "-m", "t", "HEAD^{tree}"});
    repo->git({"tag", "on-blob", repo->rev("HEAD:file.txt")});
    repo->git({"branch", "feature/login"});
    repo->git({"update-ref", "refs/remotes/origin/main", head});
    repo->git({"update-ref", "refs/remotes/origin/feature/login", first});
    repo->git({"update-ref", "refs/remotes/origin/feature/HEAD", first});
    repo->git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repo->git({"update-ref", "refs/remotes/HEAD", first});
    repo->git({"notes", "add", "-m", "n", "HEAD"});
    repo->write("file.txt", "dirty\n");
    repo->git({"stash"});
    write_file(repo->path() / ".git/refs/heads/ghost", std::string(40, 'e') + "\n");
    write_file(repo->path() / ".git/refs/heads/caf\xff", head + "\n");

    auto refs = collect_graph_refs(repo->str());
    ASSERT_TRUE(refs) << refs.error().text;
    std::vector<std::pair<std::string, RefKind>> got;
    for (const auto& r : refs->refs) got.emplace_back(r.name, r.kind);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, RefKind>> want = {
        {"HEAD", RefKind::Remote},         {"caf\uFFFD", RefKind::Local},
        {"feature/login", RefKind::Local}, {"light", RefKind::Tag},
        {"main", RefKind::Local},          {"origin/feature/login", RefKind::Remote},
        {"origin/main", RefKind::Remote},  {"outer", RefKind::Tag},
        {"release-1.0", RefKind::Tag},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(find_ref(*refs, "release-1.0", RefKind::Tag)->target, oid(first));
    EXPECT_EQ(find_ref(*refs, "outer", RefKind::Tag)->target, oid(first));  // tag of a tag
    EXPECT_EQ(refs->current_branch, "main");
    EXPECT_EQ(refs->head_id, oid(head));
}

TEST(HistoryReaderRefs, OrderAndFingerprintSurvivePackingRefs) {
    auto repo = make_merge_repo();
    for (const char* b : {"zeta", "alpha", "mid/one"}) repo->git({"branch", b, "HEAD~1"});
    repo->git({"tag", "-a", "v1", "-m", "v", "HEAD~1"});
    auto loose = collect_graph_refs(repo->str());
    repo->git({"pack-refs", "--all"});
    auto packed = collect_graph_refs(repo->str());
    ASSERT_TRUE(loose && packed);
    EXPECT_EQ(loose->refs, packed->refs);
    EXPECT_EQ(refs_fingerprint(*loose), refs_fingerprint(*packed));
    EXPECT_EQ(find_ref(*packed, "v1", RefKind::Tag)->target, oid(repo->rev("HEAD~1")));
}

TEST(HistoryReaderWalk, BreadthFirstOverAllParents) {
    auto repo = make_merge_repo();
    auto refs = collect_graph_refs(repo->str());
    ASSERT_TRUE(refs);
    auto commits = walk_graph_commits(repo->str(), *refs);
    ASSERT_TRUE(commits);
    ASSERT_EQ(commits->size(), 5u);
    // Tips: HEAD (the merge), then the references by name (feature = f2; main is HEAD again).
    // The merge's parents in order: m2 is new, f2 already queued.
    const char* want[] = {"Merge branch 'feature'", "f2", "m2", "f1", "m1"};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(commits->subject(i), want[i]) << i;
    auto p = commits->parents(0);
    EXPECT_EQ(std::vector<std::uint32_t>(p.begin(), p.end()), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(commits->author(0), "Test User");
}

TEST(HistoryReaderWalk, ShallowCloneStopsAtTheBoundary) {
    auto fx = make_shallow_clone();
    auto refs = collect_graph_refs(fx.clone.string());
    ASSERT_TRUE(refs) << refs.error().text;
    auto commits = walk_graph_commits(fx.clone.string(), *refs);
    ASSERT_TRUE(commits) << commits.error().text;
    ASSERT_EQ(commits->size(), 2u);
    EXPECT_TRUE(commits->parents(1).empty());  // its parent exists only beyond the boundary
}

TEST(HistoryReaderWalk, OwnHeaderParserOnCraftedObjects) {
    auto repo = make_linear_repo(1);
    const auto tree = repo->rev("HEAD^{tree}");
    const auto parent = repo->rev("HEAD");
    const std::string signed_commit =
        "tree " + tree + "\nparent " + parent +
        "\nauthor   Spaced Name   <s@x> 1 +0000\ncommitter C <c@x> -5 +0000\n"
        "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEz\n -----END PGP SIGNATURE-----\n"
        "\nFix crash  \r\nbody\n";
    const auto id = hash_object(*repo, "commit", signed_commit);
    repo->git({"update-ref", "refs/heads/signed", id});
    auto refs = collect_graph_refs(repo->str());
    ASSERT_TRUE(refs);
    auto commits = walk_graph_commits(repo->str(), *refs);
    ASSERT_TRUE(commits) << commits.error().text;
    auto index = commits->find(oid(id));
    ASSERT_TRUE(index);
    EXPECT_EQ(commits->author(*index), "Spaced Name");
    EXPECT_EQ(commits->time(*index), -5);
    EXPECT_EQ(commits->subject(*index), "Fix crash");
    ASSERT_EQ(commits->parents(*index).size(), 1u);
}

TEST(HistoryReaderWalk, MissingParentOrUndecodableCommitFailsTheWalk) {
    auto repo = make_linear_repo(1);
    const auto tree = repo->rev("HEAD^{tree}");
    const auto orphan =
        hash_object(*repo, "commit",
                    "tree " + tree + "\nparent " + std::string(40, 'd') +
                        "\nauthor a <a@x> 1 +0000\ncommitter a <a@x> 1 +0000\n\nm\n");
    repo->git({"update-ref", "refs/heads/orphan", orphan});
    auto refs = collect_graph_refs(repo->str());
    ASSERT_TRUE(refs);
    auto commits = walk_graph_commits(repo->str(), *refs);
    ASSERT_FALSE(commits);
    EXPECT_EQ(commits.error().kind, GitErrorKind::Message);
    EXPECT_FALSE(commits.error().text.empty());
}

// Odd commit objects git still reads are read the same way (parents, author, subject, and every
// commit listed); those git cannot read fail the walk.
TEST(HistoryReaderWalk, ReadsEveryCommitGitReads) {
    struct Case {
        const char* name;
        std::string (*body)(const std::string& tree, const std::string& parent);
    };
    const Case cases[] = {
        {"no empty line after the headers",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nparent " + p +
                    "\nauthor Ann <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\n";
         }},
        {"no line feed after the last header",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nparent " + p +
                    "\nauthor Ann <a@x> 1 +0000\ncommitter C <c@x> 2 +0000";
         }},
        {"a parent line after the author is no parent",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nauthor Ann <a@x> 1 +0000\nparent " + p +
                    "\ncommitter C <c@x> 2 +0000\n\nmsg\n";
         }},
        {"a malformed late parent line is ignored",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nparent " + p +
                    "\nauthor Ann <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\nparent zz\n\nmsg\n";
         }},
        {"the last of two author lines",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nparent " + p +
                    "\nauthor Ann <a@x> 1 +0000\nauthor Bob <b@x> 1 +0000\ncommitter C <c@x> 2 "
                    "+0000\n\nmsg\n";
         }},
        {"no identity lines",
         [](const std::string& t, const std::string& p) {
             return "tree " + t + "\nparent " + p + "\n\nmsg\n";
         }},
        {"a bad parent right after the tree",
         [](const std::string& t, const std::string&) {
             return "tree " + t + "\nparent zz\nauthor a <a@x> 1 +0000\n\nm\n";
         }},
        {"no tree line",
         [](const std::string&, const std::string& p) {
             return "parent " + p + "\nauthor a <a@x> 1 +0000\ncommitter a <a@x> 1 +0000\n\nm\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repo = make_linear_repo(2);
        const auto id =
            hash_object(*repo, "commit", c.body(repo->rev("HEAD^{tree}"), repo->rev("HEAD")));
        // Written as a file: update-ref refuses to point at an object git cannot parse.
        repo->write(".git/refs/heads/odd", id + "\n");
        auto shown = repo->git_result({"log", "-1", "--format=%P%x09%an%x09%s", id});
        auto refs = collect_graph_refs(repo->str());
        ASSERT_TRUE(refs) << refs.error().text;
        auto commits = walk_graph_commits(repo->str(), *refs);
        if (shown.exit_code != 0) {
            ASSERT_FALSE(commits);
            EXPECT_EQ(commits.error().kind, GitErrorKind::Message);
            EXPECT_FALSE(commits.error().text.empty());
            continue;
        }
        ASSERT_TRUE(commits) << commits.error().text;
        EXPECT_EQ(repo->git({"rev-list", "--count", "--all"}),
                  std::to_string(commits->size()) + "\n");
        auto index = commits->find(oid(id));
        ASSERT_TRUE(index);
        std::string parents;
        for (auto p : commits->parents(*index)) {
            if (!parents.empty()) parents += ' ';
            parents += object_id_hex(commits->id(p));
        }
        EXPECT_EQ(parents + "\t" + std::string(commits->author(*index)) + "\t" +
                      std::string(commits->subject(*index)) + "\n",
                  shown.out);
    }
}

}  // namespace
}  // namespace wrenlock
