#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "domain/graph_layout.hpp"
#include "domain/graph_snapshot.hpp"

namespace wrenlock {

// The shared service behind the graph commands: the last four history snapshots, least
// recently used first, at most one per path, each with the lane layouts of the display modes
// asked so far. Its lock is held only to look up or replace a snapshot or a layout, never while
// a repository is read or a layout computed.
class GraphService {
  public:
    static constexpr std::size_t kCapacity = 4;

    // A snapshot describing the repository's current references: the cached one when its
    // fingerprint matches (made most recent), else a new walk that replaces it.
    std::expected<std::shared_ptr<const HistorySnapshot>, AppError> build_graph(
        const std::string& path);

    // The cached snapshot of `path`, compared byte for byte; recency is unchanged.
    std::shared_ptr<const HistorySnapshot> find_cached_graph(const std::string& path) const;

    // The cached paths, least recently used first.
    std::vector<std::string> cached_paths() const;

    // The layout of a mode, computed on first use and kept while the snapshot stays cached;
    // unknownBranch in the branch mode when the name matches no branch of the snapshot.
    std::expected<std::shared_ptr<const GraphLayout>, AppError> layout(
        const std::shared_ptr<const HistorySnapshot>& snapshot, const GraphModeKey& mode);

    // How many layouts are kept for the snapshot (none when it is not cached).
    std::size_t cached_layouts(const std::shared_ptr<const HistorySnapshot>& snapshot) const;

  private:
    struct Cached {
        std::shared_ptr<const HistorySnapshot> snapshot;
        std::map<GraphModeKey, std::shared_ptr<const GraphLayout>> layouts;
    };

    mutable std::mutex mutex_;
    std::vector<Cached> snapshots_;
};

// The cached snapshot, or a new one when the path has none.
std::expected<std::shared_ptr<const HistorySnapshot>, AppError> cached_or_built_graph(
    GraphService& service, const std::string& path);

}  // namespace wrenlock
