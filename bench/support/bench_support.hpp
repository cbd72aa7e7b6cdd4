#pragma once

// What the benchmark programs share: their figure lines, the cache of the repositories they
// build once, and the timing, memory and process pieces they measure with.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.hpp"

namespace wrenlock::bench {

namespace fs = std::filesystem;

// Prints as the console reporter does and keeps each run's real time by benchmark name, in the
// run's unit (milliseconds, as add_benchmark registers them).
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // The time of the first benchmark whose name starts with `prefix` (names carry suffixes
    // such as "/iterations:5/real_time"); 0 when none ran.
    double ms(const std::string& prefix) const;

  private:
    std::map<std::string, double> ms_;
};

// A benchmark of `iterations` runs, timed on the wall clock in milliseconds.
void add_benchmark(const char* name, void (*body)(benchmark::State&), int iterations);

// Reads the benchmark options from the command line and runs what is registered into `reporter`.
void run_benchmarks(int& argc, char** argv, FigureReporter& reporter);

// Decimals of a figure line's times and of its ratio.
struct Precision {
    int ms = 1;
    int ratio = 2;
};

// One line on stdout: "WHAT: ours X ms, peer Y ms, ratio Z", with " (PEER_NOTE)" after the peer's
// time when given. The ratio is ours / peer, 0 when the peer has no time.
void print_figure(const std::string& what, double ours, double peer, Precision precision = {},
                  const std::string& peer_note = {});

// The folder of the cached repositories: WRENLOCK_BENCH_CACHE, else one in the temporary folder.
fs::path cache_root();

// cache_root() / name, made by `build` in an empty folder unless an earlier run finished it. A
// marker file (name + ".complete") written afterwards makes an interrupted build start again.
fs::path cached(const std::string& name, const std::function<void(const fs::path&)>& build);

// cached() for one repository: `build` starts after `git init -b main` in the folder.
fs::path cached_repository(const std::string& name,
                           const std::function<void(const fs::path&)>& build);

// Outside the test keyring, runs this program again inside a private D-Bus session with a
// throwaway gnome-keyring (scripts/with-keyring) and never returns; inside it, returns.
void run_inside_test_keyring(int argc, char** argv);

// The message on stderr, then exit status 1.
[[noreturn]] void fail(const std::string& what);

// fail("WHAT failed: STDERR") unless the command exited with 0.
void must(const fixtures::CommandResult& result, const std::string& what);

// git fast-import of `stream` into the repository at `repo`.
void fast_import(const fs::path& repo, const std::string& stream);

// The wall time of one call of `f`, in milliseconds.
template <class F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The middle value; the upper of the two middle ones for an even count.
double median(std::vector<double> values);

// The median of `runs` timed calls of `f`, in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(time_ms(f));
    return median(std::move(times));
}

// Ours and the peer run in turn, so that a change of the machine's load falls on both sides
// alike; the figure compares the medians, and the spread of each side is shown under it. Each
// returns false when its run failed.
void paired_figure(const std::string& what, int rounds, const std::function<bool()>& ours,
                   const std::function<bool()>& peer, const std::string& peer_note = {});

// The peak resident size, in KiB, of this process (RUSAGE_SELF) or of its children that have been
// waited for (RUSAGE_CHILDREN).
long peak_rss_kib(int who);

// git with `args`, started by posix_spawnp with `actions` and nothing more: the least any runner
// does, for the peers of ours. Fails when git cannot start.
pid_t spawn_git(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions);

}  // namespace wrenlock::bench
