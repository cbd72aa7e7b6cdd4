#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"

namespace wrenlock {

// Called from a watch's debounce thread with the watched path.
using WatchEmitter = std::function<void(const std::string& path)>;

// Emits "working-tree-changed" with the path as a JSON string; delivery failures are ignored.
void emit_working_tree_changed(EventSink& sink, const std::string& path);

// True for the kinds of change that can alter what the user sees: creation, removal, a change
// of content or name, a close after writing. Metadata-only changes and reads are not.
bool is_relevant_change_kind(std::uint32_t inotify_mask);

// Whether a change at `relative` (to the watched folder, "/"-separated, "" for the folder
// itself) can change what the user sees: anything in the work tree; in the git directory only
// HEAD, refs (not *.lock), index, packed-refs and the state of an operation in progress.
bool is_relevant_watch_path(std::string_view relative);

// One raw notification: relevant when both its kind and its path are. The kernel's queue
// overflow counts as relevant, since the dropped notifications may have been.
bool filter_watch_event(std::uint32_t inotify_mask, std::string_view relative);

// Whether a directory at `relative` needs a watch of its own: false only for the folders of
// the git directory in which no change is ever relevant (objects, logs, hooks, ...).
bool watch_covers_directory(std::string_view relative);

class ActiveWatch;

// The service of role `watcher`: at most one watch at a time, switched under its mutex.
class RepositoryWatcher {
  public:
    explicit RepositoryWatcher(std::shared_ptr<const WatchEmitter> emitter);
    ~RepositoryWatcher();
    RepositoryWatcher(const RepositoryWatcher&) = delete;
    RepositoryWatcher& operator=(const RepositoryWatcher&) = delete;

    // No path (absent, or blank): stop watching. The path being watched: nothing changes.
    // Another path: the current watch is dropped, then a new one started. A failure leaves
    // nothing watched, is written to standard error and returned.
    std::expected<void, std::string> watch(const std::optional<std::string>& path);

    // The path being watched, if any.
    std::optional<std::string> watched_path() const;

  private:
    std::shared_ptr<const WatchEmitter> emitter_;
    mutable std::mutex mutex_;
    std::unique_ptr<ActiveWatch> current_;
};

// Writes "surveillance des fichiers indisponible : <message>" as one line to standard error.
void report_watch_failure(std::string_view message);

}  // namespace wrenlock
