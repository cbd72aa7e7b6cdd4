#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlock {

// What to start. The program is looked up on PATH (posix_spawnp); the environment is the
// program's own, less `unset_env`, plus `set_env` (later entries win).
struct ProcessLaunch {
    std::string program;
    std::vector<std::string> args;  // argv[1..]
    std::vector<std::string> unset_env;
    std::vector<std::pair<std::string, std::string>> set_env;
    std::optional<std::string> cwd;
    bool own_process_group = false;  // cancel then kills the whole group
};

struct ProcessIo {
    // Standard input: the null device unless `stdin_data` is given (written, then closed).
    std::optional<std::string_view> stdin_data;
    // Standard output beyond this many bytes kills the child; `stdout_exceeded` tells.
    std::size_t stdout_limit = std::numeric_limits<std::size_t>::max();
    bool capture_stdout = true;
    bool capture_stderr = true;
    // Called with every chunk as it arrives (before capture).
    std::function<void(std::string_view)> on_stdout;
    std::function<void(std::string_view)> on_stderr;
    // Polled while the child runs; when it becomes true the child (or its group) is killed.
    const std::atomic<bool>* cancel = nullptr;
    // After the child has exited, how long to keep reading pipes that something it started
    // still holds open.
    int drain_after_exit_ms = 500;
};

struct ProcessResult {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    bool stdout_exceeded = false;
    bool cancelled = false;
    // A read from one of the child's pipes or the final wait failed (errno); the child has
    // still been killed and reaped where it could be.
    int read_error = 0;
    int wait_error = 0;
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
};

struct SpawnError {
    int error_number = 0;
    bool not_found = false;
    bool invalid_argument = false;  // an argument or environment entry holds a NUL byte
    std::string description;
};

std::expected<ProcessResult, SpawnError> run_process(const ProcessLaunch& child,
                                                     const ProcessIo& io = {});

// Ignore SIGPIPE for the whole process (a write to a child that has exited fails instead).
// run_process does this itself before its first child.
void ignore_sigpipe();

std::string system_error_text(int error_number);

}  // namespace wrenlock
