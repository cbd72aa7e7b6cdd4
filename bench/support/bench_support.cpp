/*
 * Times benchmark bodies against a peer, prints the resulting figures and prepares the
 * repositories they run on. Registered benchmarks are run through a FigureReporter, which keeps
 * their times by name so that a figure can be looked up after the run. Paired figures skip that
 * route and time two callables directly. Costly inputs are built once under a cache directory and
 * reused by later runs. Errors end in fail, which prints to stderr and exits with status 1, so
 * callers need no recovery path.
 */
#include "support/bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/keyring.hpp"

extern char** environ;

namespace wrenlock::bench {

void FigureReporter::ReportRuns(const std::vector<Run>& runs) {
    // The times are in milliseconds because add_benchmark sets that unit; a benchmark registered
    // with another unit would be stored in its own.
    for (const auto& r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
}

// Matches by prefix because the library appends settings to the registered name, as in
// "/iterations:5/real_time". Returns 0 when nothing matches, which print_figure turns into a ratio
// of 0 if it is the peer's time.
double FigureReporter::ms(const std::string& prefix) const {
    for (const auto& [name, v] : ms_)
        if (name.rfind(prefix, 0) == 0) return v;
    return 0;
}

void add_benchmark(const char* name, void (*body)(benchmark::State&), int iterations) {
    benchmark::RegisterBenchmark(name, body)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

void run_benchmarks(int& argc, char** argv, FigureReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

void print_figure(const std::string& what, double ours, double peer, Precision precision,
                  const std::string& peer_note) {
    const std::string note = peer_note.empty() ? "" : " (" + peer_note + ")";
    // The ratio is ours over peer, so 30 ms against 20 ms gives 1.5 and a value below 1 means ours
    // was faster.
    std::printf("%s: ours %.*f ms, peer %.*f ms%s, ratio %.*f\n", what.c_str(), precision.ms, ours,
                precision.ms, peer, note.c_str(), precision.ratio, peer > 0 ? ours / peer : 0.0);
}

void paired_figure(const std::string& what, int rounds, const std::function<bool()>& ours,
                   const std::function<bool()>& peer, const std::string& peer_note) {
    std::vector<double> a, b;
    // The two sides alternate within each round, so slow drift in machine load falls on both.
    for (int i = 0; i < rounds; ++i) {
        bool ok = true;
        // The callable stands before && ok so that it still runs, and is timed, after an earlier
        // failure in the round.
        a.push_back(time_ms([&] { ok = ours() && ok; }));
        b.push_back(time_ms([&] { ok = peer() && ok; }));
        if (!ok) fail(what + ": a run failed");
    }
    print_figure(what, median(a), median(b), {}, peer_note);
    std::printf("  %d runs in turn: ours %.1f-%.1f ms, peer %.1f-%.1f ms\n", rounds,
                *std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()),
                *std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end()));
    std::fflush(stdout);
}

fs::path cache_root() {
    if (const char* c = std::getenv("WRENLOCK_BENCH_CACHE"); c && *c) return c;
    return fs::temp_directory_path() / "wrenlock-bench-cache";
}

fs::path cached(const std::string& name, const std::function<void(const fs::path&)>& build) {
    const auto path = cache_root() / name;
    const auto complete = cache_root() / (name + ".complete");
    if (fs::exists(complete)) return path;
    fs::remove_all(path);
    fs::create_directories(path);
    build(path);
    // The marker is written last, so a build that was cut short leaves none and the next call
    // wipes the directory and starts again.
    fixtures::write_file(complete, "");
    return path;
}

fs::path cached_repository(const std::string& name,
                           const std::function<void(const fs::path&)>& build) {
    return cached(name, [&](const fs::path& repo) {
        fixtures::git(repo, {"init", "-q", "-b", "main"});
        build(repo);
    });
}

// Call this before other work: without a keyring the process is replaced and the program starts
// over from main with the same arguments.
void run_inside_test_keyring(int argc, char** argv) {
    if (fixtures::keyring_available()) return;
    const std::string with_keyring = std::string(WRENLOCK_SOURCE_DIR) + "/scripts/with-keyring";
    ::setenv("WRENLOCK_TEST_KEYRING", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                            const_cast<char*>("bash"), const_cast<char*>(with_keyring.c_str())};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    // Reached only when execvp fails, since on success it does not return.
    fail("starting dbus-run-session");
}

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void must(const fixtures::CommandResult& result, const std::string& what) {
    if (result.exit_code != 0) fail(what + " failed: " + result.err);
}

void fast_import(const fs::path& repo, const std::string& stream) {
    must(fixtures::run_command({"git", "fast-import", "--quiet"}, repo, {}, stream), "fast-import");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper middle value: of four, the third smallest.
    return values[values.size() / 2];
}

long peak_rss_kib(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    // Linux gives ru_maxrss in KiB.
    return usage.ru_maxrss;
}

pid_t spawn_git(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> argv_s{"git"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_s, which must stay unchanged until the spawn call returns.
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) != 0) fail("spawn");
    // The child is still running here, so the caller has to wait for it.
    return pid;
}

}  // namespace wrenlock::bench
