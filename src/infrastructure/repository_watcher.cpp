/*
 * Watches one directory tree with inotify and reports bursts of changes through an emitter.
 * RepositoryWatcher::watch swaps the current ActiveWatch under its mutex; ActiveWatch::start scans
 * the tree on the caller's thread, then launches two threads. The notification thread reads kernel
 * events, adjusts the directory watches as folders come and go, and sends an empty signal for a
 * relevant event. The debounce thread takes those signals from the shared ChangeChannel and folds
 * a burst into one emitter call. Shutdown has a fixed order: join the notification thread, close
 * the channel, join the debounce thread, close the descriptors.
 */
#include "infrastructure/repository_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/subprocess.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

using Clock = std::chrono::steady_clock;

// A burst ends after 300 ms without a signal, or 2 s after it began, so steady activity still gets
// reported. Changes at 0, 200 and 400 ms give one emission at about 700 ms.
constexpr auto kQuietPeriod = std::chrono::milliseconds(300);
constexpr auto kLongestBurst = std::chrono::seconds(2);

// Serves both as the subscription and as the filter on arriving events, since the kernel also sets
// bits nobody subscribed to, such as IN_IGNORED and IN_ISDIR.
constexpr std::uint32_t kRelevantKinds = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                         IN_CLOSE_WRITE;
// IN_ONLYDIR makes the kernel refuse a folder that was replaced by a file between listing and
// watching.
constexpr std::uint32_t kWatchMask = kRelevantKinds | IN_ONLYDIR;

// Components of a relative path, those that are not valid UTF-8 left out.
std::vector<std::string_view> readable_components(std::string_view relative) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Empty parts are dropped, so "src//a/" gives "src" and "a", and "" gives nothing. The views
    // point into the caller's text and must not outlive it.
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string_view component = relative.substr(start, slash - start);
        if (!component.empty() && is_valid_utf8(component)) out.push_back(component);
        start = slash + 1;
    }
    return out;
}

// The entries of the git directory whose changes the user can see.
bool relevant_git_entry(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "HEAD",         "index",        "packed-refs",
        "MERGE_HEAD",   "REVERT_HEAD",  "CHERRY_PICK_HEAD",
        "rebase-merge", "rebase-apply", "refs",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", system_error_text(error_number), error_number);
}

std::string join_relative(const std::string& parent, std::string_view name) {
    // Children of the top folder are stored as "src", not "/src"; the path tests and the prefix
    // search in remove_tree rely on that form.
    if (parent.empty()) return std::string(name);
    std::string out = parent;
    out += '/';
    out += name;
    return out;
}

// Empty signals from the notification thread to the debounce thread. Closing wins over
// pending signals: a burst still being collected when its watch goes is never emitted.
class ChangeChannel {
  public:
    enum class Wait { Signal, Timeout, Closed };

    void send() {
        {
            // The count changes under the mutex so that a waiter cannot miss it between testing
            // its condition and going to sleep.
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        ready_.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    Wait wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || pending_ > 0; });
        return take();
    }

    Wait wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return closed_ || pending_ > 0; })) {
            return Wait::Timeout;
        }
        return take();
    }

  private:
    // Call with mutex_ held and the wait condition true. Resetting the count merges signals: five
    // sends before a wait give a single Signal.
    Wait take() {
        if (closed_) return Wait::Closed;
        pending_ = 0;
        return Wait::Signal;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t pending_ = 0;
    bool closed_ = false;
};

void debounce_watch_events(const std::shared_ptr<ChangeChannel>& channel,
                           const std::shared_ptr<const WatchEmitter>& emitter,
                           const std::string& path) {
    for (;;) {
        if (channel->wait() == ChangeChannel::Wait::Closed) return;
        const auto first = Clock::now();
        for (;;) {
            const auto now = Clock::now();
            // Time left before the 2 s cap, never negative. After a signal at 1.9 s only 100 ms
            // remain, so the wait is 100 ms instead of 300 ms.
            const auto remaining =
                std::max<Clock::duration>(Clock::duration::zero(), kLongestBurst - (now - first));
            const auto wait = std::min<Clock::duration>(remaining, kQuietPeriod);
            const auto got = channel->wait_until(now + wait);
            if (got == ChangeChannel::Wait::Closed) return;
            // A signal restarts the quiet period. Once the cap is reached, a signal just taken
            // still belongs to this burst, so the loop stops and emits.
            if (got == ChangeChannel::Wait::Signal && remaining > Clock::duration::zero()) continue;
            break;
        }
        // Signals sent during the call stay pending, so the next wait() returns at once and they
        // open a new burst. An exception leaving this thread would terminate the process.
        try {
            (*emitter)(path);
        } catch (...) {
            // The event is lost; the next burst will try again.
        }
    }
}

}  // namespace

void emit_working_tree_changed(EventSink& sink, const std::string& path) {
    // The JSON value is built inside the try too, so a failed conversion is swallowed like a
    // failed emit.
    try {
        sink.emit("working-tree-changed", Json(path));
    } catch (...) {
    }
}

void report_watch_failure(std::string_view message) {
    // Formatted first and written with a single fwrite, so stdio output from another thread cannot
    // land inside the line.
    const std::string line = fmt::format("surveillance des fichiers indisponible : {}\n", message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool is_relevant_change_kind(std::uint32_t inotify_mask) {
    return (inotify_mask & kRelevantKinds) != 0;
}

bool is_relevant_watch_path(std::string_view relative) {
    const auto components = readable_components(relative);
    // Empty for the top folder, but also for a path in which no name is readable; both count as
    // relevant.
    if (components.empty()) return true;
    // Only a ".git" at the top of the tree is filtered: ".gitignore" and "sub/.git/config" pass as
    // ordinary paths.
    if (components[0] != ".git") return true;
    if (components.size() < 2) return false;
    const std::string_view second = components[1];
    // ".git/refs/heads/main" is relevant while "main.lock" beside it is not. Outside refs the
    // exact name decides, so ".git/index.lock" fails the lookup below.
    if (second == "refs") return !relative.ends_with(".lock");
    return relevant_git_entry(second);
}

bool filter_watch_event(std::uint32_t inotify_mask, std::string_view relative) {
    // An overflow has no path and is not among kRelevantKinds, so it must be tested before the two
    // filters.
    if (inotify_mask & IN_Q_OVERFLOW) return true;
    return is_relevant_change_kind(inotify_mask) && is_relevant_watch_path(relative);
}

bool watch_covers_directory(std::string_view relative) {
    const auto components = readable_components(relative);
    // ".git" alone has one component and is covered, because changes to HEAD or index are reported
    // by the directory holding them. ".git/refs/heads" is covered through "refs"; ".git/objects"
    // is not.
    return components.size() < 2 || components[0] != ".git" || relevant_git_entry(components[1]);
}

// One running watch: an inotify instance with a watch per directory of the tree, its
// notification thread and its debounce thread.
class ActiveWatch {
  public:
    static std::expected<std::unique_ptr<ActiveWatch>, std::string> start(
        std::string path, std::shared_ptr<const WatchEmitter> emitter) {
        // From here on an early return destroys a partly built watch. The destructor copes with
        // that: it skips descriptors still at -1 and threads that never started.
        std::unique_ptr<ActiveWatch> watch(new ActiveWatch(std::move(path)));
        watch->inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch->inotify_fd_ < 0) return std::unexpected(os_error_text(errno));
        watch->stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (watch->stop_fd_ < 0) return std::unexpected(os_error_text(errno));
        // Directories are registered before the notification thread exists; events arriving during
        // the scan wait in the inotify queue.
        if (auto added = watch->add_tree(""); !added) return std::unexpected(added.error());
        try {
            // The raw pointer stays valid because the destructor joins this thread before any
            // member goes.
            ActiveWatch* self = watch.get();
            watch->notify_thread_ = std::thread([self] { self->notification_loop(); });
            watch->debounce_thread_ = std::thread(
                [channel = watch->channel_, emitter = std::move(emitter), copy = watch->path_] {
                    debounce_watch_events(channel, emitter, copy);
                });
        } catch (const std::system_error& e) {
            // If the second thread could not be created, the first is already running; destroying
            // `watch` stops and joins it.
            return std::unexpected(std::string(e.what()));
        }
        return watch;
    }

    ~ActiveWatch() {
        // Wakes the notification thread out of its unlimited poll. Closing the channel below
        // matters when that thread never started, as it otherwise closes the channel itself.
        // Joining the debounce thread waits for an emitter call in progress, so an emitter must
        // not block on whoever destroys the watch.
        if (stop_fd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
        }
        if (notify_thread_.joinable()) notify_thread_.join();
        channel_->close();
        if (debounce_thread_.joinable()) debounce_thread_.join();
        if (inotify_fd_ >= 0) ::close(inotify_fd_);
        if (stop_fd_ >= 0) ::close(stop_fd_);
    }

    ActiveWatch(const ActiveWatch&) = delete;
    ActiveWatch& operator=(const ActiveWatch&) = delete;

    const std::string& path() const { return path_; }
    bool alive() const { return alive_.load(); }

  private:
    explicit ActiveWatch(std::string path)
        : path_(std::move(path)), channel_(std::make_shared<ChangeChannel>()) {}

    std::string absolute(const std::string& relative) const {
        if (relative.empty()) return path_;
        return path_ + "/" + relative;
    }

    // Watches the directory at `relative` and every directory below it, symbolic links never
    // followed. Only the watch limit (or memory) running out, or the top folder failing, is a
    // failure: a folder that vanished or cannot be read meanwhile is passed over.
    std::expected<void, std::string> add_tree(const std::string& relative) {
        std::vector<std::string> pending{relative};
        while (!pending.empty()) {
            std::string dir = std::move(pending.back());
            pending.pop_back();
            // Only the chosen folder has an empty relative path, so a subtree added later by
            // handle() fails only on ENOSPC or ENOMEM.
            const bool top = dir.empty();
            const std::string full = absolute(dir);
            // The folder the user chose may itself be a link; folders below it are never followed.
            const int wd = ::inotify_add_watch(inotify_fd_, full.c_str(),
                                               kWatchMask | (top ? 0u : IN_DONT_FOLLOW));
            if (wd < 0) {
                const int error = errno;
                if (top || error == ENOSPC || error == ENOMEM)
                    return std::unexpected(os_error_text(error));
                continue;
            }
            dirs_[wd] = dir;
            // Listed only after the watch is in place: a subfolder created in between shows up as
            // an event, in the listing, or both. Seeing it twice is harmless, as inotify returns
            // the same descriptor for the same directory.
            const int fd =
                ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
            if (fd < 0) continue;
            // On success the stream owns fd and closedir releases it; on failure fd must be closed
            // here.
            DIR* listing = ::fdopendir(fd);
            if (listing == nullptr) {
                ::close(fd);
                continue;
            }
            while (const dirent* entry = ::readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                bool is_dir = entry->d_type == DT_DIR;
                // Some file systems do not report entry types, so the entry is examined itself,
                // without following a link.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    is_dir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(st.st_mode);
                }
                if (!is_dir) continue;
                std::string child = join_relative(dir, name);
                // Skipping a folder here prunes everything below it: nothing under ".git/objects"
                // is even listed.
                if (watch_covers_directory(child)) pending.push_back(std::move(child));
            }
            ::closedir(listing);
        }
        return {};
    }

    void remove_tree(const std::string& relative) {
        // The slash keeps siblings apart: removing "src" drops "src/core" but leaves "src2".
        const std::string prefix = relative + "/";
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (it->second == relative || it->second.starts_with(prefix)) {
                ::inotify_rm_watch(inotify_fd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Ends the watch from inside: every directory watch goes, the debounce thread ends.
    void fail(std::string_view message) {
        // Callers leave notification_loop right afterwards; its last lines mark the watch dead and
        // close the channel, which this method does not do.
        report_watch_failure(message);
        for (const auto& [wd, dir] : dirs_) ::inotify_rm_watch(inotify_fd_, wd);
        dirs_.clear();
    }

    // False when the watch cannot go on.
    bool handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            channel_->send();
            return true;
        }
        // The kernel has already dropped this watch, because its directory was deleted or the
        // watch was removed. After remove_tree the entry is gone and the erase does nothing.
        if (event.mask & IN_IGNORED) {
            dirs_.erase(event.wd);
            return true;
        }
        const auto found = dirs_.find(event.wd);
        // Events queued before a watch was removed can still arrive; their descriptor is no longer
        // known.
        if (found == dirs_.end()) return true;
        // An event about the watched directory itself carries no name, so it maps to the
        // directory's own path.
        const std::string relative = event.len > 0 && event.name[0] != '\0'
                                         ? join_relative(found->second, event.name)
                                         : found->second;
        if (event.mask & IN_ISDIR) {
            // A folder moved away takes its watches along, so they go; a folder arriving, by
            // creation or by a move, gets watches for its whole subtree.
            if (event.mask & IN_MOVED_FROM) remove_tree(relative);
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && watch_covers_directory(relative)) {
                if (auto added = add_tree(relative); !added) {
                    fail(added.error());
                    return false;
                }
            }
        }
        if (filter_watch_event(event.mask, relative)) channel_->send();
        return true;
    }

    void notification_loop() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail(os_error_text(errno));
                break;
            }
            // Tested before the inotify descriptor, so a busy tree cannot hold up shutdown for
            // more than the batch in hand.
            if (fds[1].revents != 0) break;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                fail("inotify");
                break;
            }
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                fail(os_error_text(errno));
                break;
            }
            bool go_on = true;
            for (ssize_t offset = 0; go_on && offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                go_on = handle(*event);
                // `len` counts the name with its zero padding, so this lands on the next event. A
                // read returns whole events only.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!go_on) break;
        }
        // Reached on a requested stop and on failure alike. A later watch() for the same path sees
        // the flag and starts afresh.
        alive_ = false;
        channel_->close();
    }

    std::string path_;
    int inotify_fd_ = -1;
    int stop_fd_ = -1;
    // Filled by start() before the notification thread runs and used by that thread alone
    // afterwards, hence no lock.
    std::unordered_map<int, std::string> dirs_;  // watch descriptor → relative folder
    std::shared_ptr<ChangeChannel> channel_;
    std::atomic<bool> alive_{true};
    std::thread notify_thread_;
    std::thread debounce_thread_;
};

RepositoryWatcher::RepositoryWatcher(std::shared_ptr<const WatchEmitter> emitter)
    : emitter_(std::move(emitter)) {}

// Defined here because the header only declares ActiveWatch, and unique_ptr needs the complete
// type to delete it.
RepositoryWatcher::~RepositoryWatcher() = default;

std::expected<void, std::string> RepositoryWatcher::watch(const std::optional<std::string>& path) {
    std::optional<std::string> requested;
    if (path && !is_blank(*path)) requested = *path;

    // Held through the whole switch, including thread joins and the tree scan, so watched_path()
    // may block meanwhile. An emitter calling back into this object could therefore deadlock with
    // a switch.
    std::lock_guard lock(mutex_);
    if (!requested) {
        current_.reset();
        return {};
    }
    // Byte for byte, so a trailing space makes another path. A watch that ended by itself
    // (the watch limit ran out) is started again.
    if (current_ && current_->path() == *requested && current_->alive()) return {};
    // Dropped before the new one starts, so its watches no longer count against the user's limit
    // and no emission for the old path can follow.
    current_.reset();
    auto started = ActiveWatch::start(*requested, emitter_);
    if (!started) {
        report_watch_failure(started.error());
        return std::unexpected(started.error());
    }
    current_ = std::move(*started);
    return {};
}

std::optional<std::string> RepositoryWatcher::watched_path() const {
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    return current_->path();
}

}  // namespace wrenlock
