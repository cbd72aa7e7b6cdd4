/*
 * Turns a commit table and a reference list into a snapshot: a display order, sorted references
 * and an index from commit to references. The order comes from a topological walk driven by a
 * heap. The index is a pair of parallel arrays, so a lookup is a binary search in one and a slice
 * of the other. Building runs in a fixed sequence, because the order and the index read the stored
 * commits and the index records positions in the sorted references.
 */
#include "domain/graph_snapshot.hpp"

#include <algorithm>
#include <numeric>
#include <queue>

namespace wrenlock {

std::span<const std::uint32_t> HistorySnapshot::refs_of(std::uint32_t commit) const {
    // Relies on `ref_commits` being sorted. With {2, 5, 5, 9} and commit 5 the range is 1 to 3,
    // giving positions 1 and 2 of `ref_positions`; a commit without references gives an empty
    // span. The span points into the snapshot and must not outlive it.
    auto [lo, hi] = std::equal_range(ref_commits.begin(), ref_commits.end(), commit);
    return {ref_positions.data() + (lo - ref_commits.begin()), static_cast<std::size_t>(hi - lo)};
}

std::size_t HistorySnapshot::memory_bytes() const {
    std::size_t n = sizeof(*this) + commits.memory_bytes() + order.capacity() * 4 +
                    ref_commits.capacity() * 4 + ref_positions.capacity() * 4 +
                    refs.capacity() * sizeof(GraphRef);
    for (const auto& r : refs) n += r.name.capacity();
    return n;
}

std::vector<std::uint32_t> display_order(const CommitTable& commits) {
    const std::uint32_t n = commits.record_count();
    // Counts the children not yet emitted; parents are used as indices, so they must lie below
    // `n`.
    std::vector<std::uint32_t> pending(n, 0);
    for (std::uint32_t i = 0; i < n; ++i)
        for (auto p : commits.parents(i)) ++pending[p];

    struct Entry {
        std::int64_t time;
        std::uint32_t index;
    };
    // The queue puts its greatest entry on top, so "less" here means shown later: of (time 100,
    // index 3) and (100, 7), index 3 comes out first.
    auto later_first = [](const Entry& a, const Entry& b) {
        return a.time < b.time || (a.time == b.time && a.index > b.index);
    };
    std::vector<Entry> storage;
    storage.reserve(1024);
    std::priority_queue<Entry, std::vector<Entry>, decltype(later_first)> ready(later_first,
                                                                                std::move(storage));
    for (std::uint32_t i = 0; i < n; ++i)
        if (pending[i] == 0) ready.push({commits.time(i), i});

    std::vector<std::uint32_t> order;
    order.reserve(n);
    std::vector<bool> emitted(n, false);
    while (!ready.empty()) {
        const auto [t, i] = ready.top();
        ready.pop();
        order.push_back(i);
        emitted[i] = true;
        // A parent listed twice was counted twice above and is decremented twice here, so it still
        // becomes ready exactly once.
        for (auto p : commits.parents(i))
            if (--pending[p] == 0) ready.push({commits.time(p), p});
    }
    if (order.size() < n)
        for (std::uint32_t i = 0; i < n; ++i)
            if (!emitted[i]) order.push_back(i);
    return order;
}

std::shared_ptr<HistorySnapshot> make_history_snapshot(std::string path, GraphRefs refs,
                                                       CommitTable commits,
                                                       std::uint64_t fingerprint) {
    auto snap = std::make_shared<HistorySnapshot>();
    snap->path = std::move(path);
    snap->commits = std::move(commits);
    snap->order = display_order(snap->commits);

    snap->refs = std::move(refs.refs);
    // Must precede the index below, which stores positions in this order.
    std::stable_sort(snap->refs.begin(), snap->refs.end(),
                     [](const GraphRef& a, const GraphRef& b) {
                         if (a.kind != b.kind) return a.kind < b.kind;
                         return a.name < b.name;  // bytewise: std::string compares as unsigned char
                     });

    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_commit;
    // A reference whose target is not in the table stays in `refs` but gets no index entry.
    for (std::uint32_t k = 0; k < snap->refs.size(); ++k)
        if (auto c = snap->commits.find(snap->refs[k].target)) by_commit.emplace_back(*c, k);
    std::sort(by_commit.begin(), by_commit.end());
    snap->ref_commits.reserve(by_commit.size());
    snap->ref_positions.reserve(by_commit.size());
    for (auto [c, k] : by_commit) {
        snap->ref_commits.push_back(c);
        snap->ref_positions.push_back(k);
    }

    if (refs.head_id) snap->head_commit = snap->commits.find(*refs.head_id);
    snap->current_branch = std::move(refs.current_branch);
    snap->fingerprint = fingerprint;
    return snap;
}

}  // namespace wrenlock
