#include "core/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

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

}  // namespace

std::string system_error_text(int error_number) {
    char buf[256];
    return std::string(::strerror_r(error_number, buf, sizeof buf));
}

void ignore_sigpipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::expected<ProcessResult, SpawnError> run_process(const ProcessSpec& child,
                                                     const ProcessIo& io) {
    // A write to a child that exited must fail with EPIPE, not end the program.
    static std::once_flag sigpipe_once;
    std::call_once(sigpipe_once, ignore_sigpipe);

    auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    if (has_nul(child.program))
        return std::unexpected(SpawnError{EINVAL, false, true, "argument contains NUL"});
    for (const auto& a : child.args)
        if (has_nul(a))
            return std::unexpected(SpawnError{EINVAL, false, true, "argument contains NUL"});
    for (const auto& [k, v] : child.set_env)
        if (has_nul(k) || has_nul(v) || k.find('=') != std::string::npos)
            return std::unexpected(
                SpawnError{EINVAL, false, true, "environment entry contains NUL"});
    if (child.cwd && has_nul(*child.cwd))
        return std::unexpected(SpawnError{EINVAL, false, true, "directory contains NUL"});

    // Environment: inherited, less the removed names, plus the set ones.
    std::map<std::string, std::string> env_overrides;
    for (const auto& [k, v] : child.set_env) env_overrides[k] = v;
    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        const auto name = entry.substr(0, eq);
        bool drop = env_overrides.contains(std::string(name));
        for (const auto& u : child.unset_env)
            if (name == u) drop = true;
        if (!drop) env_strings.emplace_back(entry);
    }
    for (const auto& [k, v] : env_overrides) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    envp.reserve(env_strings.size() + 1);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings;
    argv_strings.reserve(child.args.size() + 1);
    argv_strings.push_back(child.program);
    for (const auto& a : child.args) argv_strings.push_back(a);
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    if (io.stdin_data) {
        if (!make_pipe(in_r, in_w))
            return std::unexpected(SpawnError{errno, false, false, system_error_text(errno)});
        // A larger pipe feeds big inputs (patches, messages) in fewer wake-ups; a refusal
        // (the per-user pipe budget) only costs speed.
        if (io.stdin_data->size() > 65536) ::fcntl(in_w.fd, F_SETPIPE_SZ, 1 << 20);
    } else {
        in_r.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in_r.fd < 0)
            return std::unexpected(SpawnError{errno, false, false, system_error_text(errno)});
    }
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))
        return std::unexpected(SpawnError{errno, false, false, system_error_text(errno)});

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
    if (child.cwd) posix_spawn_file_actions_addchdir_np(&actions, child.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (child.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);

    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, child.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(SpawnError{rc, rc == ENOENT, false, system_error_text(rc)});

    in_r.reset();
    out_w.reset();
    err_w.reset();

    ProcessResult result;
    Fd pidfd(open_pidfd(pid));
    bool exited = false;
    bool wait_failed = false;
    int status = 0;
    auto kill_child = [&] {
        if (child.own_process_group)
            ::kill(-pid, SIGKILL);
        else
            ::kill(pid, SIGKILL);
    };
    auto try_reap = [&](bool block) {
        if (exited) return;
        for (;;) {
            const pid_t w = ::waitpid(pid, &status, block ? 0 : WNOHANG);
            if (w == pid) {
                exited = true;
                return;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                exited = true;  // nothing left to reap
                wait_failed = true;
                result.wait_error = errno;
            }
            return;
        }
    };

    std::string_view pending_input = io.stdin_data.value_or(std::string_view{});
    if (io.stdin_data && pending_input.empty()) in_w.reset();
    if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);

    std::optional<Clock::time_point> drain_deadline;
    bool killed = false;
    std::size_t stdout_seen = 0;  // counted apart from capture, which may be off
    char buf[65536];

    while (out_r.fd >= 0 || err_r.fd >= 0 || in_w.fd >= 0) {
        if (io.cancel && !killed && io.cancel->load()) {
            result.cancelled = true;
            kill_child();
            killed = true;
            in_w.reset();
        }
        pollfd fds[4];
        int n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1, idx_pid = -1;
        if (in_w.fd >= 0) {
            idx_in = n;
            fds[n++] = {in_w.fd, POLLOUT, 0};
        }
        if (out_r.fd >= 0) {
            idx_out = n;
            fds[n++] = {out_r.fd, POLLIN, 0};
        }
        if (err_r.fd >= 0) {
            idx_err = n;
            fds[n++] = {err_r.fd, POLLIN, 0};
        }
        if (pidfd.fd >= 0 && !exited) {
            idx_pid = n;
            fds[n++] = {pidfd.fd, POLLIN, 0};
        }

        int timeout = -1;
        if (io.cancel && !killed) timeout = 20;
        if (pidfd.fd < 0 && !exited) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
        if (drain_deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *drain_deadline - Clock::now())
                                  .count();
            if (left <= 0) break;
            timeout = timeout < 0 ? static_cast<int>(left)
                                  : std::min<int>(timeout, static_cast<int>(left));
        }
        const int pr = ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (pr < 0) {
            if (errno == EINTR) continue;
            if (!result.read_error) result.read_error = errno;
            kill_child();
            killed = true;
            break;
        }
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::write(in_w.fd, pending_input.data(),
                                      std::min<std::size_t>(pending_input.size(), 65536));
            if (w > 0) {
                pending_input.remove_prefix(static_cast<std::size_t>(w));
                if (pending_input.empty()) in_w.reset();
            } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
                in_w.reset();  // git stopped reading; its exit decides the outcome
            }
        }
        auto pump = [&](int idx, Fd& fd, bool is_out) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            const ssize_t r = ::read(fd.fd, buf, sizeof buf);
            if (r < 0 && errno != EINTR && errno != EAGAIN) {
                if (!result.read_error) result.read_error = errno;
                fd.reset();
                return;
            }
            if (r == 0) {
                fd.reset();
                return;
            }
            if (r < 0) return;
            std::string_view chunk(buf, static_cast<std::size_t>(r));
            if (is_out) {
                if (killed && result.stdout_exceeded) return;
                if (io.stdout_limit != std::numeric_limits<std::size_t>::max() &&
                    stdout_seen + chunk.size() > io.stdout_limit) {
                    // Keep at most limit + 1 bytes, then stop the child at once.
                    const auto room = io.stdout_limit + 1 - stdout_seen;
                    stdout_seen += room;
                    if (io.capture_stdout) result.out.append(chunk.substr(0, room));
                    result.stdout_exceeded = true;
                    kill_child();
                    killed = true;
                    in_w.reset();
                    fd.reset();
                    return;
                }
                stdout_seen += chunk.size();
                if (io.on_stdout) io.on_stdout(chunk);
                if (io.capture_stdout) {
                    // Grow geometrically but never past the limit, so a bounded read holds at
                    // most about the limit instead of twice it.
                    const auto need = result.out.size() + chunk.size();
                    if (need > result.out.capacity() &&
                        io.stdout_limit != std::numeric_limits<std::size_t>::max())
                        result.out.reserve(std::min(std::max(need, result.out.capacity() * 2),
                                                    io.stdout_limit + 1));
                    result.out.append(chunk);
                }
            } else {
                if (io.on_stderr) io.on_stderr(chunk);
                if (io.capture_stderr) result.err.append(chunk);
            }
        };
        pump(idx_out, out_r, true);
        pump(idx_err, err_r, false);
        if (idx_pid >= 0 && (fds[idx_pid].revents & POLLIN)) try_reap(false);
        if (pidfd.fd < 0) try_reap(false);
        if (exited && !drain_deadline) {
            drain_deadline = Clock::now() + std::chrono::milliseconds(io.drain_after_exit_ms);
            in_w.reset();
        }
        if (result.stdout_exceeded && killed) {
            // Output beyond the limit is not wanted; stderr neither.
            break;
        }
    }
    out_r.reset();
    err_r.reset();
    in_w.reset();
    if (!exited) try_reap(true);
    if (exited && !wait_failed) {
        if (WIFEXITED(status)) {
            result.exit_code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.exit_code = -1;
            result.signal = WTERMSIG(status);
        }
    }
    if (child.own_process_group && (killed || result.cancelled)) ::kill(-pid, SIGKILL);
    return result;
}

}  // namespace wrenlock
