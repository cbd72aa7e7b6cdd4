/*
 * Serves history snapshots and their layouts from a small cache ordered by use. build_graph reads
 * the references, compares their fingerprint with the cached one and walks the commits only when
 * they differ; layout then fills the per-mode map of a snapshot that is still cached. The slow
 * work runs between two short locked sections, so after each one the code must look at the cache
 * again instead of trusting what it saw before.
 */
#include "application/graph_service.hpp"

#include <algorithm>

#include "infrastructure/history_reader.hpp"

namespace wrenlock {

std::expected<std::shared_ptr<const HistorySnapshot>, AppError> GraphService::build_graph(
    const std::string& path) {
    auto refs = collect_graph_refs(path);
    if (!refs) return std::unexpected(map_git_error(refs.error()));
    const auto fingerprint = refs_fingerprint(*refs);
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(snapshots_.begin(), snapshots_.end(), [&](const Cached& c) {
            return c.snapshot->path == path && c.snapshot->fingerprint == fingerprint;
        });
        if (it != snapshots_.end()) {
            // The entry is moved out before the erase, which shifts the later ones down, and goes
            // back in at the end with its layouts intact.
            auto found = std::move(*it);
            snapshots_.erase(it);
            snapshots_.push_back(std::move(found));
            return snapshots_.back().snapshot;
        }
    }
    auto commits = walk_graph_commits(path, *refs);
    if (!commits) return std::unexpected(map_git_error(commits.error()));
    std::shared_ptr<const HistorySnapshot> snapshot =
        make_history_snapshot(path, std::move(*refs), std::move(*commits), fingerprint);
    // Dropped snapshots are freed after the lock is released.
    std::vector<Cached> dropped;
    {
        std::lock_guard lock(mutex_);
        // Another thread may have stored this path during the walk, so its entries are searched
        // again under the lock. This keeps one snapshot per path.
        for (auto it = snapshots_.begin(); it != snapshots_.end();) {
            if (it->snapshot->path == path) {
                dropped.push_back(std::move(*it));
                it = snapshots_.erase(it);
            } else {
                ++it;
            }
        }
        snapshots_.push_back(Cached{snapshot, {}});
        // One entry was added, so removing one from the front, the least recently used, restores
        // the limit.
        if (snapshots_.size() > kCapacity) {
            dropped.push_back(std::move(snapshots_.front()));
            snapshots_.erase(snapshots_.begin());
        }
    }
    return snapshot;
}

std::shared_ptr<const HistorySnapshot> GraphService::find_cached_graph(
    const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : snapshots_)
        if (c.snapshot->path == path) return c.snapshot;
    return nullptr;
}

std::vector<std::string> GraphService::cached_paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : snapshots_) out.push_back(c.snapshot->path);
    return out;
}

std::size_t GraphService::cached_layouts(
    const std::shared_ptr<const HistorySnapshot>& snapshot) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : snapshots_)
        if (c.snapshot == snapshot) return c.layouts.size();
    return 0;
}

std::expected<std::shared_ptr<const GraphLayout>, AppError> GraphService::layout(
    const std::shared_ptr<const HistorySnapshot>& snapshot, const GraphModeKey& mode) {
    // Call only with the mutex held: the pointer refers into the vector and dies when entries
    // move. Snapshots are matched by identity, not by path, so a replaced one is not found.
    auto cached = [&]() -> Cached* {
        for (auto& c : snapshots_)
            if (c.snapshot == snapshot) return &c;
        return nullptr;
    };
    {
        std::lock_guard lock(mutex_);
        if (auto* c = cached())
            if (auto it = c->layouts.find(mode); it != c->layouts.end()) return it->second;
    }
    auto computed = layout_graph(*snapshot, mode);
    if (!computed) return computed;
    std::lock_guard lock(mutex_);
    // Two calls may compute the same layout at once: the first one kept answers both.
    if (auto* c = cached()) return c->layouts.emplace(mode, std::move(*computed)).first->second;
    // The snapshot left the cache during the computation; the caller still gets the layout, but it
    // is not kept.
    return computed;
}

std::expected<std::shared_ptr<const HistorySnapshot>, AppError> cached_or_built_graph(
    GraphService& service, const std::string& path) {
    // A cached snapshot is returned without comparing fingerprints, so it may be older than the
    // repository's references; build_graph is the call that checks.
    if (auto cached = service.find_cached_graph(path)) return cached;
    return service.build_graph(path);
}

}  // namespace wrenlock
