// working_changes on a work tree of 100k tracked files, 20k of them modified, and 20k untracked
// files, against git's own status run alone; and the watcher's set-up time on a tree of 50k
// folders, against a plain walk of the same folders (find -type d).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/json.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_working_tree.hpp"
#include "infrastructure/repository_watcher.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

constexpr int kTracked = 100000;
constexpr int kModified = 20000;
constexpr int kUntracked = 20000;
constexpr int kFilesPerFolder = 500;
constexpr int kWatchFolders = 50000;

fs::path cache_root() {
    if (const char* c = std::getenv("WRENLOCK_BENCH_CACHE"); c && *c) return c;
    return fs::temp_directory_path() / "wrenlock-bench-cache";
}

std::string tracked_path(int i) {
    return fmt::format("d{:03}/file-{:06}.txt", i / kFilesPerFolder, i);
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

fs::path status_repository() {
    const auto repo = cache_root() / "working-changes-100k";
    const auto complete = cache_root() / "working-changes-100k.complete";
    if (fs::exists(complete)) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    testing::git(repo, {"init", "-q", "-b", "main"});
    std::string stream =
        "commit refs/heads/main\ncommitter Bench <bench@example.com> 1704067200 +0000\ndata "
        "4\nbase\n";
    for (int i = 0; i < kTracked; ++i) {
        const auto content = fmt::format("line one of {}\nline two\nline three\n", i);
        stream += fmt::format("M 100644 inline {}\ndata {}\n{}\n", tracked_path(i), content.size(),
                              content);
    }
    auto imported = testing::run_command({"git", "fast-import", "--quiet"}, repo, {}, stream);
    if (imported.exit_code != 0) die("fast-import failed: " + imported.err);
    testing::git(repo, {"reset", "-q", "--hard", "main"});
    // Every fifth file modified, spread over all folders.
    for (int i = 0; i < kModified; ++i)
        testing::write_file(repo / tracked_path(i * (kTracked / kModified)),
                            fmt::format("changed {}\n", i));
    for (int i = 0; i < kUntracked; ++i)
        testing::write_file(
            repo / fmt::format("new{:02}/untracked-{:06}.txt", i / kFilesPerFolder, i), "new\n");
    // Clean stat data for the unchanged files, so that neither run re-reads them.
    testing::run_command({"git", "update-index", "-q", "--refresh"}, repo);
    testing::write_file(complete, "");
    return repo;
}

fs::path watch_tree() {
    const auto tree = cache_root() / "watch-tree-50k";
    const auto complete = cache_root() / "watch-tree-50k.complete";
    if (fs::exists(complete)) return tree;
    fs::remove_all(tree);
    // 50 folders of 999 below the top: 50 + 49950 = 50000 folders, and the top.
    for (int a = 0; a < 50; ++a)
        for (int b = 0; b < kWatchFolders / 50 - 1; ++b)
            fs::create_directories(tree / fmt::format("a{:02}/b{:03}", a, b));
    testing::write_file(complete, "");
    return tree;
}

std::string g_repo;
std::string g_tree;

void BM_WorkingChanges(benchmark::State& state) {
    for (auto _ : state) {
        auto changes = read_working_changes(g_repo);
        if (!changes) {
            state.SkipWithError("working changes failed");
            return;
        }
        auto text = dump_json(working_changes_json(*changes));
        benchmark::DoNotOptimize(text);
    }
}

void BM_GitStatus(benchmark::State& state) {
    for (auto _ : state) {
        auto out = run_git(g_repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
        if (!out) {
            state.SkipWithError("status failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_WatchSetUp(benchmark::State& state) {
    RepositoryWatcher watcher(std::make_shared<const WatchEmitter>([](const std::string&) {}));
    for (auto _ : state) {
        if (!watcher.watch(g_tree)) {
            state.SkipWithError("watch failed");
            return;
        }
        state.PauseTiming();
        (void)watcher.watch(std::nullopt);
        state.ResumeTiming();
    }
}

void BM_FindFolders(benchmark::State& state) {
    for (auto _ : state) {
        auto r = testing::run_command({"find", g_tree, "-type", "d"});
        benchmark::DoNotOptimize(r);
    }
}

class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double ms(const std::string& prefix) const {
        for (const auto& [name, v] : ms_)
            if (name.rfind(prefix, 0) == 0) return v;
        return 0;
    }

  private:
    std::map<std::string, double> ms_;
};

double peak_mib(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    testing::isolate_git_environment();
    g_repo = status_repository().string();
    g_tree = watch_tree().string();
    const double before = peak_mib(RUSAGE_SELF);
    {
        auto changes = read_working_changes(g_repo);
        if (!changes ||
            changes->total_unstaged != static_cast<std::size_t>(kModified + kUntracked) ||
            changes->unstaged.size() != kWorkingChangesLimit)
            die("unexpected benchmark repository");
    }
    benchmark::RegisterBenchmark("working_changes", BM_WorkingChanges)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("git_status", BM_GitStatus)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("watch_set_up", BM_WatchSetUp)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("find_folders", BM_FindFolders)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.ms("working_changes");
    const double peer = reporter.ms("git_status");
    std::printf(
        "working_changes, %dk tracked, %dk modified, %dk untracked: ours %.1f ms, peer %.1f ms, "
        "ratio %.2f\n",
        kTracked / 1000, kModified / 1000, kUntracked / 1000, ours, peer,
        peer > 0 ? ours / peer : 0.0);
    std::printf(
        "peak memory: ours %.1f MiB (process, %.1f MiB before any working_changes run), git child "
        "%.1f MiB\n",
        peak_mib(RUSAGE_SELF), before, peak_mib(RUSAGE_CHILDREN));
    const double watch = reporter.ms("watch_set_up");
    const double walk = reporter.ms("find_folders");
    std::printf(
        "watcher set-up, %dk folders: ours %.1f ms, peer %.1f ms (find -type d), ratio %.2f\n",
        kWatchFolders / 1000, watch, walk, walk > 0 ? watch / walk : 0.0);
    return 0;
}
