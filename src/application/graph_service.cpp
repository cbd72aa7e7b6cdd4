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
        auto it = std::find_if(snapshots_.begin(), snapshots_.end(), [&](const auto& s) {
            return s->path == path && s->fingerprint == fingerprint;
        });
        if (it != snapshots_.end()) {
            auto found = *it;
            snapshots_.erase(it);
            snapshots_.push_back(found);
            return found;
        }
    }
    auto commits = walk_graph_commits(path, *refs);
    if (!commits) return std::unexpected(map_git_error(commits.error()));
    std::shared_ptr<const HistorySnapshot> snapshot =
        make_history_snapshot(path, std::move(*refs), std::move(*commits), fingerprint);
    // Dropped snapshots are freed after the lock is released.
    std::vector<std::shared_ptr<const HistorySnapshot>> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto it = snapshots_.begin(); it != snapshots_.end();) {
            if ((*it)->path == path) {
                dropped.push_back(std::move(*it));
                it = snapshots_.erase(it);
            } else {
                ++it;
            }
        }
        snapshots_.push_back(snapshot);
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
    for (const auto& s : snapshots_)
        if (s->path == path) return s;
    return nullptr;
}

std::vector<std::string> GraphService::cached_paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : snapshots_) out.push_back(s->path);
    return out;
}

std::expected<std::shared_ptr<const HistorySnapshot>, AppError> cached_or_built_graph(
    GraphService& service, const std::string& path) {
    if (auto cached = service.find_cached_graph(path)) return cached;
    return service.build_graph(path);
}

}  // namespace wrenlock
