/*
 * Checks commit header parsing, the commit table, ref classification and the ref fingerprint on
 * data built in memory, without opening a repository. The table tests follow one order of calls:
 * insert the commits, which fixes their indices, then append one record per commit in that same
 * order, then call finish() and only then read back. Where reader blocks are used, adopt_blocks()
 * comes before the records that point into them. Expected values are written out by hand or
 * rebuilt in the test, so a change in behaviour shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>

#include "core/fingerprint.hpp"
#include "domain/graph_commits.hpp"
#include "domain/graph_fixture.hpp"
#include "domain/graph_refs.hpp"

namespace wrenlock {
namespace {

using fixtures::fake_id;

// The signature holds a line with a single space. It is a continuation line, not the empty line
// that ends the headers, so the message must still start at "Subject line". The mergetag's object
// id must not be counted as a fourth parent.
TEST(CommitHeader, ReadsParentsAuthorTimeAndSkipsContinuationLines) {
    const std::string p1(40, 'a'), p2(40, 'B');
    const std::string data =
        "tree " + std::string(40, '0') + "\nparent " + p1 + "\nparent " + p2 + "\nparent " + p1 +
        "\nauthor   Jane Doe   <jane@example.com> 1700000000 +0100\n"
        "committer C <c@x> 1234 +0200\n"
        "gpgsig -----BEGIN PGP SIGNATURE-----\n \n  iQEz\n -----END PGP SIGNATURE-----\n"
        "mergetag object " +
        p1 + "\n type commit\n\nSubject line\n\nbody\n";
    CommitHeader h;
    ASSERT_TRUE(parse_commit_header(data, h));
    ASSERT_EQ(h.parents.size(), 3u);  // a parent listed twice stays twice
    EXPECT_EQ(h.parents[0], *parse_object_id(p1));
    // p2 is written in upper-case hex, so this also covers ids that are not in lower case.
    EXPECT_EQ(h.parents[1], *parse_object_id(p2));
    EXPECT_EQ(h.author_name, "Jane Doe");
    EXPECT_EQ(h.committer_time, 1234);
    EXPECT_EQ(h.message, "Subject line\n\nbody\n");
}

TEST(CommitHeader, ReadsWhatGitReadsAndRefusesWhatItRefuses) {
    const std::string tree = "tree " + std::string(40, '0') + "\n";
    const std::string parent = "parent " + std::string(40, 'a') + "\n";
    // parents, author and message are compared only when readable is true; refused inputs carry
    // placeholders there.
    struct Case {
        std::string data;
        bool readable;
        std::size_t parents;
        const char* author;
        const char* message;
    };
    // Position and length decide what a parent line means. Directly after the tree line, one with
    // 40 characters that are not all hex refuses the commit, while a short one such as "parent
    // 123" is merely not counted. Once the author line has been read, a parent line adds nothing,
    // even a well-formed one. Of two author lines the later wins.
    const Case cases[] = {
        {tree + "author a <b> 1 +0000", true, 0, "a", ""},  // headers to the end: no message
        {tree + parent + "author a <b> 1 +0000\ncommitter c <d> 2 +0000\n", true, 1, "a", ""},
        {tree + "\n", true, 0, "", ""},
        {tree + "\nmsg", true, 0, "", "msg"},
        {tree + "author a <b> 1\n" + parent + "\nm", true, 0, "a", "m"},  // late: no parent
        {tree + "author a <b> 1\nparent 12\n\nm", true, 0, "a", "m"},
        {tree + "author a <b> 1\nauthor z <b> 1\n\nm", true, 0, "z", "m"},
        {tree + "authorx\n\nm", true, 0, "", "m"},
        {tree + "parent " + std::string(40, 'A') + "\n\n", true, 1, "", ""},
        {"tree x\n\n", false, 0, "", ""},
        {tree, false, 0, "", ""},  // nothing after the tree line
        {"parent " + std::string(40, 'a') + "\n\nmsg", false, 0, "", ""},
        {tree + "parent 123\n\nmsg", true, 0, "", "msg"},  // too short to be a parent line
        {tree + "parent " + std::string(39, 'a') + "x\n\nmsg", false, 0, "", ""},
        {tree + parent, false, 0, "", ""},  // git needs something after a parent line
        {"", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        CommitHeader h;
        auto parsed = parse_commit_header(c.data, h);
        // A wrong verdict has to stop the test here, since the fields of h mean something only
        // after a successful parse.
        ASSERT_EQ(parsed.has_value(), c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(h.parents.size(), c.parents);
        EXPECT_EQ(h.author_name, c.author);
        EXPECT_EQ(h.message, c.message);
    }
}

// Surrounding spaces and a leading sign are accepted, but the number must end at a space or at the
// end of the field, so "12a" gives 0 and not 12. A value outside the signed 64-bit range also
// gives 0 instead of being clamped: 9223372036854775807 is kept, one more is 0. The result 0
// therefore does not tell a bad field from a real time of 0.
TEST(CommitHeader, CommitterTimeField) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1234 +0200", 1234},
        {"-5 +0000", -5},
        {"+7 +0000", 7},
        {"  42  ", 42},
        {"abc +0000", 0},
        {"", 0},
        {"-", 0},
        {"12a +0000", 0},
        {"9223372036854775807 +0000", 9223372036854775807LL},
        {"9223372036854775808 +0000", 0},
        {"-9223372036854775808 +0000", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809 +0000", 0},
    };
    for (const auto& [field, want] : cases) EXPECT_EQ(parse_commit_time(field), want) << field;
}

// The subject ends at the first newline, and a lone carriage return inside it does not end it.
// Trailing white space is trimmed, including the no-break space and U+2003, while leading spaces
// stay. A byte that is not valid UTF-8 becomes U+FFFD.
TEST(CommitHeader, Subject) {
    const std::pair<std::string, std::string> cases[] = {
        {"Fix crash  \r\nbody", "Fix crash"},
        {"\nbody", ""},
        {"", ""},
        {"whole message \t ", "whole message"},
        {"  leading kept\n", "  leading kept"},
        {"carriage\rinside\n", "carriage\rinside"},
        {"nbsp\u00a0\u2003\n", "nbsp"},
        {"bad \xff byte\n", "bad \uFFFD byte"},
        {"only cr at end\r", "only cr at end"},
    };
    for (const auto& [message, want] : cases) EXPECT_EQ(commit_subject(message), want) << message;
}

TEST(CommitTable, IndexesManyIdsAndInternsAuthors) {
    CommitTable t;
    constexpr std::uint32_t n = 5000;  // several index growths
    for (std::uint32_t i = 0; i < n; ++i) {
        auto [index, added] = t.insert(fake_id(i));
        ASSERT_TRUE(added);
        ASSERT_EQ(index, i);
    }
    // A repeated id adds nothing and returns the index from its first insertion, so the table
    // still holds n commits when the records follow.
    EXPECT_FALSE(t.insert(fake_id(17)).second);
    EXPECT_EQ(t.insert(fake_id(17)).first, 17u);
    // Records carry no id: the i-th one appended belongs to commit i. Each names the next commit
    // as its parent, and the last, 4999, gets kNoCommit instead.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t parents[] = {i + 1 < n ? i + 1 : kNoCommit};
        t.append_record(parents, i % 2 ? "Bob" : "Ann", "s" + std::to_string(i), i);
    }
    t.finish();
    // A step of 97 samples indices across the whole table, so ids inserted before and after the
    // index grew are both looked up.
    for (std::uint32_t i = 0; i < n; i += 97) ASSERT_EQ(t.find(fake_id(i)), i);
    EXPECT_FALSE(t.find(fake_id(n + 1)));
    EXPECT_EQ(t.authors().size(), 2u);
    EXPECT_EQ(t.author(3), "Bob");
    EXPECT_EQ(t.subject(4999), "s4999");
    EXPECT_TRUE(t.parents(n - 1).empty());  // the unresolved slot was dropped
    ASSERT_EQ(t.parents(10).size(), 1u);
    EXPECT_EQ(t.parents(10)[0], 11u);
}

// A reader's block as the read-ahead writes one: times, subject offsets, author numbers, texts.
CommitRecordBlock record_block(const std::vector<std::pair<std::string, std::uint16_t>>& records,
                               std::int64_t first_time) {
    std::string subjects;
    for (const auto& r : records) subjects += r.first;
    const std::size_t n = records.size();
    CommitRecordBlock b;
    // One allocation holds all four arrays, widest element first, so each starts suitably aligned
    // without padding. Three records with 14 subject bytes need 24 + 16 + 6 + 14 + 1 = 61 bytes.
    b.memory = MappedBlock(n * 8 + (n + 1) * 4 + n * 2 + subjects.size() + 1);
    auto* times = reinterpret_cast<std::int64_t*>(b.memory.data());
    auto* offsets = reinterpret_cast<std::uint32_t*>(times + n);
    auto* authors = reinterpret_cast<std::uint16_t*>(offsets + n + 1);
    auto* text = reinterpret_cast<char*>(authors + n);
    offsets[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        times[i] = first_time + static_cast<std::int64_t>(i);
        // Subject i spans offsets[i] to offsets[i + 1], which is why there are n + 1 offsets.
        // Subjects of 5, 0 and 9 bytes give 0, 5, 5, 14, and an empty subject is simply two equal
        // offsets.
        offsets[i + 1] = offsets[i] + static_cast<std::uint32_t>(records[i].first.size());
        authors[i] = records[i].second;
    }
    std::memcpy(text, subjects.data(), subjects.size());
    // These pointers lead into b.memory and own nothing, so they are usable only while that memory
    // is held.
    b.times = times;
    b.subject_offsets = offsets;
    b.author_of = authors;
    b.subjects = text;
    return b;
}

// Records taken over from blocks, out of block order and mixed with the table's own, read the
// same as records appended whole; a block no record uses is freed by finish().
TEST(CommitTable, AdoptedBlocksAnswerLikeOwnRecords) {
    // A record number is the block number times kB plus the position in the block: 2 * kB + 1 is
    // the second record of block 2, "last".
    constexpr auto kB = CommitTable::kBlockRecords;
    std::vector<CommitRecordBlock> blocks;
    blocks.push_back(record_block({{"first", 0}, {"", 1}, {"third \xe2\x82\xac", 0}}, 100));
    blocks.push_back(record_block({{"never walked", 0}}, 200));
    blocks.push_back(record_block({{"other block", 1}, {"last", 0}}, 300));
    CommitTable t;
    for (std::uint32_t i = 0; i < 6; ++i) t.insert(fake_id(i));
    t.adopt_blocks(std::move(blocks));
    const std::uint32_t none[] = {kNoCommit};
    const std::uint32_t one[] = {5};
    // Author numbers count per block, so number 0 is one person in block 2 and another in block 0.
    // The name passed along ties the block's number to the table's own.
    t.append_block_record(one, 2 * kB + 1, "Zo\xc3\xab");  // block 2's author 0
    t.append_block_record(none, 2, "Ann");                 // block 0's author 0
    t.append_record({}, "Bad \xff byte", "own subject", -7);
    t.append_block_record({}, 2 * kB, "Bad \xff byte");  // block 2's author 1
    t.append_block_record({}, 1, "Zo\xc3\xab");          // block 0's author 1
    t.append_block_record({}, 0, "Ann");
    const auto before = t.memory_bytes();
    t.finish();
    EXPECT_LT(t.memory_bytes(), before);  // block 1 freed

    // Listed in the order of the append calls, not of the blocks. Times come from record_block:
    // 300 + 1 for "last", 100 + 2 for the third record of block 0.
    const std::vector<std::tuple<std::string, std::string, std::int64_t>> want = {
        {"last", "Zo\xc3\xab", 301},
        {"third \xe2\x82\xac", "Ann", 102},
        {"own subject", "Bad \uFFFD byte", -7},
        {"other block", "Bad \uFFFD byte", 300},
        {"", "Zo\xc3\xab", 101},
        {"first", "Ann", 100}};
    ASSERT_EQ(t.record_count(), want.size());
    for (std::uint32_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t.subject(i), std::get<0>(want[i])) << i;
        EXPECT_EQ(t.author(i), std::get<1>(want[i])) << i;
        EXPECT_EQ(t.time(i), std::get<2>(want[i])) << i;
    }
    // One name, one number, whichever block or record it came from.
    EXPECT_EQ(t.authors().size(), 3u);
    // Record 2 is the table's own and record 3 comes from a block, yet both names have the same
    // bad byte and must end up under one number.
    EXPECT_EQ(t.author_id(2), t.author_id(3));
    EXPECT_EQ(t.author_id(0), t.author_id(4));
    ASSERT_EQ(t.parents(0).size(), 1u);
    EXPECT_EQ(t.parents(0)[0], 5u);
    EXPECT_TRUE(t.parents(1).empty());  // the unresolved slot was dropped
}

// Commits inserted by a reader's record number keep no id of their own and answer like those
// inserted by id, whether finish() keeps the shared ids or, most of them unused, copies the
// used ones.
TEST(CommitTable, SharedIdsAnswerLikeOwnOnes) {
    for (std::uint32_t unused : {0u, 4000u}) {
        SCOPED_TRACE(unused);
        auto ids = std::make_shared<std::vector<ObjectId>>();
        // Record r has the id fake_id(100 + r). Only the first three have a record in the block;
        // the rest stand for ids that are never inserted.
        for (std::uint32_t r = 0; r < 3 + unused; ++r) ids->push_back(fake_id(100 + r));
        std::vector<CommitRecordBlock> blocks;
        blocks.push_back(record_block({{"zero", 0}, {"one", 1}, {"two", 0}}, 100));
        CommitTable t;
        t.adopt_blocks(std::move(blocks), ids);
        EXPECT_EQ(t.insert_shared(2), (std::pair{0u, true}));
        EXPECT_EQ(t.insert(fake_id(7)), (std::pair{1u, true}));
        // Looking up by id must also find a commit that was inserted by record number, or the same
        // commit would get two indices.
        EXPECT_EQ(t.insert(fake_id(102)), (std::pair{0u, false}));  // shared record 2's id
        EXPECT_EQ(t.insert_shared(0), (std::pair{2u, true}));
        EXPECT_EQ(t.insert_shared(2), (std::pair{0u, false}));
        EXPECT_EQ(t.insert_shared(1), (std::pair{3u, true}));
        EXPECT_EQ(t.shared_record(0), 2u);
        EXPECT_FALSE(t.shared_record(1));
        // Parents are commit indices, not record numbers: commit 0 came from record 2, and its
        // parent 1 is the commit inserted by id.
        const std::uint32_t to_own[] = {1};
        const std::uint32_t to_shared[] = {2, 0};
        t.append_block_record(to_own, 2, "Ann");
        t.append_record(to_shared, "Own", "own subject", -5);
        t.append_block_record({}, 0, "Ann");  // the block's author 0 again
        t.append_block_record({}, 1, "Bob");
        const auto before = t.memory_bytes();
        // Drops the test's own reference before finish(), so the reads below work only if the
        // table keeps the ids alive or has copied them.
        ids.reset();  // the reader goes first, as after a walk
        t.finish();
        if (unused > 0) {
            // Asks for a drop of more than half the size of the unused ids, here 2000 ids' worth,
            // which leaves room for what the copy itself takes up.
            EXPECT_LT(t.memory_bytes() + unused * sizeof(ObjectId) / 2, before);
        }

        const std::vector<std::tuple<ObjectId, std::string, std::string, std::int64_t>> want = {
            {fake_id(102), "two", "Ann", 102},
            {fake_id(7), "own subject", "Own", -5},
            {fake_id(100), "zero", "Ann", 100},
            {fake_id(101), "one", "Bob", 101}};
        ASSERT_EQ(t.size(), want.size());
        for (std::uint32_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(t.id(i), std::get<0>(want[i])) << i;
            EXPECT_EQ(t.find(std::get<0>(want[i])), i);
            EXPECT_EQ(t.subject(i), std::get<1>(want[i])) << i;
            EXPECT_EQ(t.author(i), std::get<2>(want[i])) << i;
            EXPECT_EQ(t.time(i), std::get<3>(want[i])) << i;
        }
        EXPECT_FALSE(t.find(fake_id(103)));  // shared when some are unused, never inserted
        EXPECT_EQ(std::vector<std::uint32_t>(t.parents(1).begin(), t.parents(1).end()),
                  (std::vector<std::uint32_t>{2, 0}));
    }
}

TEST(GraphRefs, Classification) {
    struct Case {
        const char* full;
        std::optional<RefKind> kind;
        const char* name;
    };
    // Under refs/remotes a name ending in /HEAD is left out at any depth shown, but
    // refs/remotes/HEAD, with no remote in front, is kept as a remote ref.
    const Case cases[] = {
        {"refs/heads/main", RefKind::Local, "main"},
        {"refs/heads/feature/login", RefKind::Local, "feature/login"},
        {"refs/remotes/origin/feature/login", RefKind::Remote, "origin/feature/login"},
        {"refs/tags/release-1.0", RefKind::Tag, "release-1.0"},
        {"refs/remotes/origin/HEAD", std::nullopt, ""},
        {"refs/remotes/origin/feature/HEAD", std::nullopt, ""},
        {"refs/remotes/HEAD", RefKind::Remote, "HEAD"},
        {"refs/stash", std::nullopt, ""},
        {"refs/notes/commits", std::nullopt, ""},
        {"refs/bisect/bad", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto got = classify_graph_ref(c.full);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.full;
        if (!got) continue;
        EXPECT_EQ(got->kind, *c.kind) << c.full;
        EXPECT_EQ(got->short_name, c.name) << c.full;
    }
    // The bare prefix still counts as a local branch with an empty name, unlike a ref outside
    // refs/heads/, which gives no value.
    EXPECT_EQ(local_branch_name("refs/heads/"), "");
    EXPECT_FALSE(local_branch_name("refs/remotes/x"));
}

TEST(GraphRefs, FingerprintFollowsTheListedBytes) {
    GraphRefs a;
    a.refs = {{"main", RefKind::Local, fake_id(1)}};
    a.head_id = fake_id(1);
    a.current_branch = "main";
    // The bytes hashed, built independently of the implementation.
    std::string bytes;
    // Writes the lowest byte first by shifting, so the expected bytes do not depend on the
    // machine's byte order.
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto id = [&](const ObjectId& o) {
        u64(20);
        bytes.append(reinterpret_cast<const char*>(o.bytes.data()), 20);
    };
    // The order is the ref count, then for the ref its name ended by 0xff, its kind and its id,
    // then a 1 and the head id, then a 1 and the branch name. An id is preceded by its length, 20.
    // Here that makes 98 bytes, and changing the order or a width changes the fingerprint.
    u64(1);
    bytes += "main\xff";
    u64(0);
    id(fake_id(1));
    u64(1);
    id(fake_id(1));
    u64(1);
    bytes += "main\xff";
    EXPECT_EQ(refs_fingerprint(a), siphash13(bytes));

    // Each copy differs from a in one field only, so a field left out of the hash makes exactly
    // its own comparison fail.
    auto b = a;
    b.current_branch.reset();
    auto c = a;
    c.head_id.reset();
    auto d = a;
    d.refs[0].kind = RefKind::Tag;
    EXPECT_NE(refs_fingerprint(a), refs_fingerprint(b));
    EXPECT_NE(refs_fingerprint(a), refs_fingerprint(c));
    EXPECT_NE(refs_fingerprint(a), refs_fingerprint(d));
}

}  // namespace
}  // namespace wrenlock
