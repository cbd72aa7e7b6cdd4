// working_changes on a work tree of 100k tracked files, 20k of them modified, and 20k untracked
// files, against git's own status run alone; and the watcher's set-up time on a tree of 50k
// folders, against a plain walk of the same folders (find -type d).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "domain/working_tree.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_working_tree.hpp"
#include "infrastructure/repository_watcher.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

// Prepares two cached fixtures, a repository and a folder tree, then times two pairs of benchmarks
// on them and prints one figure line for each pair. main must fill g_repo and g_tree first,
// because the benchmark bodies receive only a State and take their paths from those globals. The
// repository is checked against the constants below outside the timed runs, so a fixture that does
// not match ends the program before any figure is printed. The names registered in main are also
// the keys by which it asks the reporter for the times.
constexpr int kTracked = 100000;
constexpr int kModified = 20000;
constexpr int kUntracked = 20000;
constexpr int kFilesPerFolder = 500;
constexpr int kWatchFolders = 50000;

// Integer division groups the files: 499 gives d000/file-000499.txt, 500 gives
// d001/file-000500.txt, and the last one, 99999, lies in d199.
std::string tracked_path(int i) {
    return fmt::format("d{:03}/file-{:06}.txt", i / kFilesPerFolder, i);
}

fs::path status_repository() {
    // A finished folder of this name is reused as it stands, so the constants in the builder take
    // effect only when the folder is built anew.
    return bench::cached_repository("working-changes-100k", [](const fs::path& repo) {
        std::string stream =
            "commit refs/heads/main\ncommitter Bench <bench@example.com> 1704067200 +0000\ndata "
            "4\nbase\n";
        for (int i = 0; i < kTracked; ++i) {
            const auto content = fmt::format("line one of {}\nline two\nline three\n", i);
            // The number after "data" must be the exact byte count, as fast-import reads that many
            // bytes without looking at them: for file 7 the three lines are 14 + 9 + 11 = 34
            // bytes. The newline after the content is not part of it.
            stream += fmt::format("M 100644 inline {}\ndata {}\n{}\n", tracked_path(i),
                                  content.size(), content);
        }
        bench::fast_import(repo, stream);
        // fast-import writes objects and the branch but neither index nor work tree; the reset
        // fills both, so that the writes below count as modifications of tracked files.
        fixtures::git(repo, {"reset", "-q", "--hard", "main"});
        // Every fifth file modified, spread over all folders.
        for (int i = 0; i < kModified; ++i)
            fixtures::write_file(repo / tracked_path(i * (kTracked / kModified)),
                                 fmt::format("changed {}\n", i));
        // 20000 / 500 gives the folders new00 to new39, which hold no tracked file.
        for (int i = 0; i < kUntracked; ++i)
            fixtures::write_file(
                repo / fmt::format("new{:02}/untracked-{:06}.txt", i / kFilesPerFolder, i),
                "new\n");
        // Clean stat data for the unchanged files, so that neither run re-reads them.
        fixtures::run_command({"git", "update-index", "-q", "--refresh"}, repo);
    });
}

fs::path watch_tree() {
    return bench::cached("watch-tree-50k", [](const fs::path& tree) {
        // 50 folders of 999 below the top: 50 + 49950 = 50000 folders, and the top.
        for (int a = 0; a < 50; ++a)
            for (int b = 0; b < kWatchFolders / 50 - 1; ++b)
                fs::create_directories(tree / fmt::format("a{:02}/b{:03}", a, b));
    });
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
        // The JSON text is made inside the timed loop, so our side pays for the parsed and
        // serialised answer, while BM_GitStatus stops at git's raw output.
        auto text = dump_json(Json(*changes));
        benchmark::DoNotOptimize(text);
    }
}

void BM_GitStatus(benchmark::State& state) {
    for (auto _ : state) {
        // With "all", git lists each of the 20000 untracked files; its default would name just the
        // 40 folders that hold them.
        auto out = run_git(g_repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
        if (!out) {
            state.SkipWithError("status failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_WatchSetUp(benchmark::State& state) {
    // One watcher serves all iterations, and its emitter drops whatever it is given.
    RepositoryWatcher watcher(std::make_shared<const WatchEmitter>([](const std::string&) {}));
    for (auto _ : state) {
        if (!watcher.watch(g_tree)) {
            state.SkipWithError("watch failed");
            return;
        }
        // The call without a path runs with the clock stopped, so that only the call that sets up
        // the tree is measured.
        state.PauseTiming();
        (void)watcher.watch(std::nullopt);
        state.ResumeTiming();
    }
}

void BM_FindFolders(benchmark::State& state) {
    for (auto _ : state) {
        auto r = fixtures::run_command({"find", g_tree, "-type", "d"});
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    fixtures::isolate_git_environment();
    g_repo = status_repository().string();
    g_tree = watch_tree().string();
    // A peak never falls, so it has to be read before the check below makes the first
    // read_working_changes call. The division turns KiB into MiB.
    const double before = bench::peak_rss_kib(RUSAGE_SELF) / 1024.0;
    {
        auto changes = read_working_changes(g_repo);
        // The total counts every change, 20000 + 20000 = 40000, while the list itself is expected
        // to stop at kWorkingChangesLimit.
        if (!changes ||
            changes->total_unstaged != static_cast<std::size_t>(kModified + kUntracked) ||
            changes->unstaged.size() != kWorkingChangesLimit)
            bench::fail("unexpected benchmark repository");
    }
    bench::add_benchmark("working_changes", BM_WorkingChanges, 5);
    bench::add_benchmark("git_status", BM_GitStatus, 5);
    bench::add_benchmark("watch_set_up", BM_WatchSetUp, 5);
    bench::add_benchmark("find_folders", BM_FindFolders, 5);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);

    const double ours = reporter.ms("working_changes");
    const double peer = reporter.ms("git_status");
    bench::print_figure(fmt::format("working_changes, {}k tracked, {}k modified, {}k untracked",
                                    kTracked / 1000, kModified / 1000, kUntracked / 1000),
                        ours, peer);
    std::printf(
        "peak memory: ours %.1f MiB (process, %.1f MiB before any working_changes run), git child "
        "%.1f MiB\n",
        bench::peak_rss_kib(RUSAGE_SELF) / 1024.0, before,
        bench::peak_rss_kib(RUSAGE_CHILDREN) / 1024.0);
    const double watch = reporter.ms("watch_set_up");
    const double walk = reporter.ms("find_folders");
    bench::print_figure(fmt::format("watcher set-up, {}k folders", kWatchFolders / 1000), watch,
                        walk, {}, "find -type d");
    return 0;
}
