#pragma once

// Snapshots built in memory from a list of commits, for the pure graph tests.

#include <memory>
#include <string>
#include <vector>

#include "domain/graph_refs.hpp"
#include "domain/graph_snapshot.hpp"

namespace wrenlock::fixtures {

struct FakeCommit {
    std::vector<std::uint32_t> parents;  // indices
    std::int64_t time = 0;
    std::string subject = {};
    std::string author = "Ann";
};

inline ObjectId fake_id(std::uint32_t i) {
    ObjectId id;
    // Spread the index over the hashed bytes so that probing is exercised.
    for (int b = 0; b < 20; ++b)
        id.bytes[b] = static_cast<std::uint8_t>((i * 2654435761u) >> ((b % 4) * 8));
    id.bytes[16] = static_cast<std::uint8_t>(i >> 24);
    id.bytes[17] = static_cast<std::uint8_t>(i >> 16);
    id.bytes[18] = static_cast<std::uint8_t>(i >> 8);
    id.bytes[19] = static_cast<std::uint8_t>(i);
    return id;
}

inline CommitTable fake_table(const std::vector<FakeCommit>& commits) {
    CommitTable t;
    for (std::uint32_t i = 0; i < commits.size(); ++i) t.insert(fake_id(i));
    for (const auto& c : commits) t.append_record(c.parents, c.author, c.subject, c.time);
    t.finish();
    return t;
}

struct FakeRef {
    std::string name;
    RefKind kind;
    std::uint32_t commit;
};

inline std::shared_ptr<HistorySnapshot> fake_snapshot(
    const std::vector<FakeCommit>& commits, const std::vector<FakeRef>& refs,
    std::optional<std::uint32_t> head = std::nullopt,
    std::optional<std::string> branch = std::nullopt) {
    GraphRefs r;
    for (const auto& f : refs) r.refs.push_back({f.name, f.kind, fake_id(f.commit)});
    if (head) r.head_id = fake_id(*head);
    r.current_branch = branch;
    const auto fp = refs_fingerprint(r);
    return make_history_snapshot("/repo", std::move(r), fake_table(commits), fp);
}

// A linear history of n commits, index 0 the newest, on "main".
inline std::vector<FakeCommit> linear_commits(std::uint32_t n) {
    std::vector<FakeCommit> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i].time = 1000000 - i;
        out[i].subject = "commit " + std::to_string(i);
        if (i + 1 < n) out[i].parents = {i + 1};
    }
    return out;
}

}  // namespace wrenlock::fixtures
