#include "core/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace wrenlock {

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& r, Fd& w) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    r.fd = p[0];
    w.fd = p[1];
    return true;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

using Clock = std::chrono::steady_clock;

// `program_lookup`: the error is posix_spawnp's own, where ENOENT means no such program.
SpawnError spawn_failure(int error_number, bool program_lookup = false) {
    return SpawnError{.error_number = error_number,
                      .not_found = program_lookup && error_number == ENOENT,
                      .description = system_error_text(error_number)};
}

SpawnError invalid_argument(std::string description) {
    return SpawnError{
        .error_number = EINVAL, .invalid_argument = true, .description = std::move(description)};
}

std::optional<SpawnError> check_no_nul(const ProcessLaunch& child) {
    auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    if (has_nul(child.program)) return invalid_argument("argument contains NUL");
    for (const auto& a : child.args)
        if (has_nul(a)) return invalid_argument("argument contains NUL");
    for (const auto& [k, v] : child.set_env)
        if (has_nul(k) || has_nul(v) || k.find('=') != std::string::npos)
            return invalid_argument("environment entry contains NUL");
    if (child.cwd && has_nul(*child.cwd)) return invalid_argument("directory contains NUL");
    return std::nullopt;
}

// NUL-terminated string arrays as posix_spawn reads them; `pointers` aim into `strings`.
struct StringArray {
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    char** data() {
        pointers.clear();
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// The program's environment, less the removed names, plus the set ones.
StringArray child_environment(const ProcessLaunch& child) {
    std::map<std::string, std::string> overrides;
    for (const auto& [k, v] : child.set_env) overrides[k] = v;
    StringArray env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        bool drop = overrides.contains(std::string(name));
        for (const auto& u : child.unset_env)
            if (name == u) drop = true;
        if (!drop) env.strings.emplace_back(entry);
    }
    for (const auto& [k, v] : overrides) env.strings.push_back(k + "=" + v);
    return env;
}

StringArray child_arguments(const ProcessLaunch& child) {
    StringArray argv;
    argv.strings.reserve(child.args.size() + 1);
    argv.strings.push_back(child.program);
    for (const auto& a : child.args) argv.strings.push_back(a);
    return argv;
}

// The spawn's descriptor plan and attributes, destroyed with the object.
class SpawnSetup {
  public:
    SpawnSetup() {
        actions_ready_ = posix_spawn_file_actions_init(&actions_) == 0;
        attr_ready_ = posix_spawnattr_init(&attr_) == 0;
    }
    ~SpawnSetup() {
        if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
        if (attr_ready_) posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0, or the error number of the first step that failed.
    int prepare(const ProcessLaunch& child, int in, int out, int err) {
        if (!actions_ready_ || !attr_ready_) return ENOMEM;
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, in, 0)) return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, out, 1)) return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, err, 2)) return rc;
        if (child.cwd)
            if (int rc = posix_spawn_file_actions_addchdir_np(&actions_, child.cwd->c_str()))
                return rc;
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (child.own_process_group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            if (int rc = posix_spawnattr_setpgroup(&attr_, 0)) return rc;
        }
        if (int rc = posix_spawnattr_setflags(&attr_, flags)) return rc;
        // The child starts with SIGPIPE at its default action (we ignore it) and nothing masked.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int rc = posix_spawnattr_setsigdefault(&attr_, &defaults)) return rc;
        sigset_t mask;
        sigemptyset(&mask);
        return posix_spawnattr_setsigmask(&attr_, &mask);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    bool actions_ready_ = false;
    bool attr_ready_ = false;
};

// A started child: its id and our ends of its three standard streams.
struct Spawned {
    pid_t pid = -1;
    Fd in;  // none when standard input is the null device or already fed
    Fd out;
    Fd err;
};

std::expected<Spawned, SpawnError> spawn_child(const ProcessLaunch& child, const ProcessIo& io) {
    if (auto refused = check_no_nul(child)) return std::unexpected(std::move(*refused));
    auto env = child_environment(child);
    auto argv = child_arguments(child);

    Spawned spawned;
    Fd in_r, out_w, err_w;
    if (io.stdin_data) {
        if (!make_pipe(in_r, spawned.in)) return std::unexpected(spawn_failure(errno));
        // A larger pipe feeds big inputs (patches, messages) in fewer wake-ups; a refusal
        // (the per-user pipe budget) only costs speed.
        if (io.stdin_data->size() > 65536) ::fcntl(spawned.in.fd, F_SETPIPE_SZ, 1 << 20);
    } else {
        in_r.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in_r.fd < 0) return std::unexpected(spawn_failure(errno));
    }
    if (!make_pipe(spawned.out, out_w) || !make_pipe(spawned.err, err_w))
        return std::unexpected(spawn_failure(errno));

    SpawnSetup setup;
    if (int rc = setup.prepare(child, in_r.fd, out_w.fd, err_w.fd))
        return std::unexpected(spawn_failure(rc));
    const int rc = ::posix_spawnp(&spawned.pid, child.program.c_str(), setup.actions(),
                                  setup.attributes(), argv.data(), env.data());
    if (rc != 0) return std::unexpected(spawn_failure(rc, true));
    // in_r, out_w and err_w close here: the child holds its own copies.
    return spawned;
}

// The child's exit as waitpid reports it, and how to stop it.
class ChildExit {
  public:
    ChildExit(pid_t pid, bool own_group) : pid_(pid), own_group_(own_group) {}

    void kill() {
        ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
        killed_ = true;
    }
    bool killed() const { return killed_; }
    bool exited() const { return exited_; }

    // Collects the exit status when there is one (or waits for it).
    void reap(bool block, ProcessResult& result) {
        if (exited_) return;
        for (;;) {
            const pid_t w = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
            if (w == pid_) {
                exited_ = true;
                return;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                exited_ = true;  // nothing left to reap
                wait_failed_ = true;
                result.wait_error = errno;
            }
            return;
        }
    }

    // The last step: waits when the child is still there and records how it ended.
    void finish(ProcessResult& result) {
        if (!exited_) reap(true, result);
        if (exited_ && !wait_failed_) {
            if (WIFEXITED(status_)) {
                result.exit_code = WEXITSTATUS(status_);
            } else if (WIFSIGNALED(status_)) {
                result.exit_code = -1;
                result.signal = WTERMSIG(status_);
            }
        }
        // Whatever the group started after the kill goes too.
        if (own_group_ && (killed_ || result.cancelled)) ::kill(-pid_, SIGKILL);
    }

  private:
    pid_t pid_;
    bool own_group_;
    bool killed_ = false;
    bool exited_ = false;
    bool wait_failed_ = false;
    int status_ = 0;
};

// Feeds standard input and drains standard output and error in one poll loop until every pipe
// is closed, the output limit is passed, or the drain time after the child's exit runs out.
class Pump {
  public:
    Pump(Spawned& spawned, const ProcessIo& io, ChildExit& exit, ProcessResult& result)
        : spawned_(spawned),
          io_(io),
          exit_(exit),
          result_(result),
          pending_input_(io.stdin_data.value_or(std::string_view{})),
          pidfd_(open_pidfd(spawned.pid)) {
        if (io.stdin_data && pending_input_.empty()) spawned_.in.reset();
        if (spawned_.in.fd >= 0) ::fcntl(spawned_.in.fd, F_SETFL, O_NONBLOCK);
    }

    void run() {
        while (spawned_.out.fd >= 0 || spawned_.err.fd >= 0 || spawned_.in.fd >= 0) {
            if (io_.cancel && !exit_.killed() && io_.cancel->load()) {
                result_.cancelled = true;
                exit_.kill();
                spawned_.in.reset();
            }
            // One table of what is watched this turn: each descriptor with its role.
            enum class Role { Input, Output, Error, Exit };
            pollfd fds[4];
            Role roles[4];
            nfds_t n = 0;
            auto watch = [&](int fd, short events, Role role) {
                if (fd < 0) return;
                fds[n] = {fd, events, 0};
                roles[n++] = role;
            };
            watch(spawned_.in.fd, POLLOUT, Role::Input);
            watch(spawned_.out.fd, POLLIN, Role::Output);
            watch(spawned_.err.fd, POLLIN, Role::Error);
            if (!exit_.exited()) watch(pidfd_.fd, POLLIN, Role::Exit);

            const auto timeout = poll_timeout();
            if (!timeout) break;
            const int pr = ::poll(fds, n, *timeout);
            if (pr < 0) {
                if (errno == EINTR) continue;
                if (!result_.read_error) result_.read_error = errno;
                exit_.kill();
                break;
            }
            bool exit_ready = false;
            for (nfds_t i = 0; i < n; ++i) {
                const short ready = fds[i].revents;
                switch (roles[i]) {
                    case Role::Input:
                        if (ready & (POLLOUT | POLLERR | POLLHUP)) feed_input();
                        break;
                    case Role::Output:
                        if (ready & (POLLIN | POLLHUP | POLLERR)) drain(spawned_.out, true);
                        break;
                    case Role::Error:
                        if (ready & (POLLIN | POLLHUP | POLLERR)) drain(spawned_.err, false);
                        break;
                    case Role::Exit:
                        exit_ready = ready & POLLIN;
                        break;
                }
            }
            if (exit_ready || pidfd_.fd < 0) exit_.reap(false, result_);
            if (exit_.exited() && !drain_deadline_) {
                drain_deadline_ = Clock::now() + std::chrono::milliseconds(io_.drain_after_exit_ms);
                spawned_.in.reset();
            }
            // Output beyond the limit is not wanted; stderr neither.
            if (result_.stdout_exceeded && exit_.killed()) break;
        }
        spawned_.out.reset();
        spawned_.err.reset();
        spawned_.in.reset();
    }

  private:
    // Milliseconds poll may wait (-1: until something happens); none once the drain time after
    // the exit is spent.
    std::optional<int> poll_timeout() const {
        int timeout = -1;
        // Without a pidfd the exit is noticed by polling waitpid; a cancel flag by reading it.
        if ((io_.cancel && !exit_.killed()) || (pidfd_.fd < 0 && !exit_.exited())) timeout = 20;
        if (drain_deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *drain_deadline_ - Clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            timeout = timeout < 0 ? static_cast<int>(left)
                                  : std::min<int>(timeout, static_cast<int>(left));
        }
        return timeout;
    }

    void feed_input() {
        const ssize_t w = ::write(spawned_.in.fd, pending_input_.data(),
                                  std::min<std::size_t>(pending_input_.size(), 65536));
        if (w > 0) {
            pending_input_.remove_prefix(static_cast<std::size_t>(w));
            if (pending_input_.empty()) spawned_.in.reset();
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
            spawned_.in.reset();  // the child stopped reading; its exit decides the outcome
        }
    }

    void drain(Fd& fd, bool is_out) {
        const ssize_t r = ::read(fd.fd, buf_, sizeof buf_);
        if (r < 0 && errno != EINTR && errno != EAGAIN) {
            if (!result_.read_error) result_.read_error = errno;
            fd.reset();
            return;
        }
        if (r == 0) {
            fd.reset();
            return;
        }
        if (r < 0) return;
        const std::string_view chunk(buf_, static_cast<std::size_t>(r));
        if (is_out)
            take_output(fd, chunk);
        else {
            if (io_.on_stderr) io_.on_stderr(chunk);
            if (io_.capture_stderr) result_.err.append(chunk);
        }
    }

    void take_output(Fd& fd, std::string_view chunk) {
        if (exit_.killed() && result_.stdout_exceeded) return;
        constexpr auto kUnlimited = std::numeric_limits<std::size_t>::max();
        if (io_.stdout_limit != kUnlimited && stdout_seen_ + chunk.size() > io_.stdout_limit) {
            // Keep at most limit + 1 bytes, then stop the child at once.
            const auto room = io_.stdout_limit + 1 - stdout_seen_;
            stdout_seen_ += room;
            if (io_.capture_stdout) result_.out.append(chunk.substr(0, room));
            result_.stdout_exceeded = true;
            exit_.kill();
            spawned_.in.reset();
            fd.reset();
            return;
        }
        stdout_seen_ += chunk.size();
        if (io_.on_stdout) io_.on_stdout(chunk);
        if (io_.capture_stdout) {
            // Grow geometrically but never past the limit, so a bounded read holds at most
            // about the limit instead of twice it.
            const auto need = result_.out.size() + chunk.size();
            if (need > result_.out.capacity() && io_.stdout_limit != kUnlimited)
                result_.out.reserve(
                    std::min(std::max(need, result_.out.capacity() * 2), io_.stdout_limit + 1));
            result_.out.append(chunk);
        }
    }

    Spawned& spawned_;
    const ProcessIo& io_;
    ChildExit& exit_;
    ProcessResult& result_;
    std::string_view pending_input_;
    Fd pidfd_;
    std::optional<Clock::time_point> drain_deadline_;
    std::size_t stdout_seen_ = 0;  // counted apart from capture, which may be off
    char buf_[65536];
};

}  // namespace

std::string system_error_text(int error_number) {
    char buf[256];
    return std::string(::strerror_r(error_number, buf, sizeof buf));
}

void ignore_sigpipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::expected<ProcessResult, SpawnError> run_process(const ProcessLaunch& child,
                                                     const ProcessIo& io) {
    // A write to a child that exited must fail with EPIPE, not end the program.
    static std::once_flag sigpipe_once;
    std::call_once(sigpipe_once, ignore_sigpipe);

    auto spawned = spawn_child(child, io);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    ProcessResult result;
    ChildExit exit(spawned->pid, child.own_process_group);
    Pump(*spawned, io, exit, result).run();
    exit.finish(result);
    return result;
}

}  // namespace wrenlock
