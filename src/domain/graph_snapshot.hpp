#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/graph_commits.hpp"
#include "domain/graph_refs.hpp"

namespace wrenlock {

struct GraphLayout;

// The key of a layout: none for all commits, else the branch name.
using GraphModeKey = std::optional<std::string>;

// One repository's graph data, immutable once built.
struct HistorySnapshot {
    std::string path;     // as build_graph received it
    CommitTable commits;  // in walk order; parents restricted to commits of the snapshot
    std::vector<std::uint32_t> order;  // display order, every index exactly once
    std::vector<GraphRef> refs;        // by kind, then name bytewise
    std::optional<std::string> current_branch;
    std::optional<std::uint32_t> head_commit;
    std::uint64_t fingerprint = 0;

    // Positions in `refs` of the references designating `commit`, ascending.
    std::span<const std::uint32_t> refs_of(std::uint32_t commit) const;

    // Bytes held by the snapshot without its layouts.
    std::size_t memory_bytes() const;

    // refs_by_commit as two parallel arrays sorted by (commit, position).
    std::vector<std::uint32_t> ref_commits;
    std::vector<std::uint32_t> ref_positions;
};

// Every child before its parents; among ready commits the greater committer time first, then
// the smaller index. Commits left over by a corrupt (cyclic) history are appended in index order
// so that the order stays a permutation.
std::vector<std::uint32_t> display_order(const CommitTable& commits);

// Sorts the references, indexes them by commit, orders the commits and fills the snapshot.
std::shared_ptr<HistorySnapshot> make_history_snapshot(std::string path, GraphRefs refs,
                                                       CommitTable commits,
                                                       std::uint64_t fingerprint);

}  // namespace wrenlock
