// Two figures of the repository extras. The worktree list of a repository with 300 linked
// worktrees, against git's porcelain listing alone (what our parse adds). The submodule list of
// a repository without .gitmodules, against "submodule status" (the run it never starts).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_extras.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;
using namespace wrenlock::bench;

namespace {

// Also part of the cache name, so a changed count gets a repository of its own.
constexpr int kWorktrees = 300;

fs::path bench_repository() {
    // The builder lays out "main" and "wt-0" to "wt-299" side by side under one root. Keeping the
    // linked worktrees outside "main" stops them from showing up there as untracked directories.
    const auto root = cached(fmt::format("worktrees-{}", kWorktrees), [](const fs::path& root) {
        const auto repo = root / "main";
        fs::create_directories(repo);
        fixtures::git(repo, {"init", "-q", "-b", "main"});
        fixtures::write_file(repo / "file.txt", "content\n");
        fixtures::git(repo, {"add", "file.txt"});
        // Both forms of "worktree add" below check out HEAD, so a commit has to exist first.
        fixtures::git(repo, {"commit", "-q", "-m", "root"});
        for (int i = 0; i < kWorktrees; ++i) {
            const auto target = (root / fmt::format("wt-{}", i)).string();
            // Even numbers get a branch of their own (b0, b2, up to b298), since git refuses to
            // check out one branch in two worktrees. Odd ones are detached. The listing therefore
            // holds 150 entries of each form for the parser to handle.
            if (i % 2 == 0)
                fixtures::git(repo, {"worktree", "add", "-q", "-b", fmt::format("b{}", i), target});
            else
                fixtures::git(repo, {"worktree", "add", "-q", "--detach", target});
        }
    });
    return root / "main";
}

// The benchmark functions receive nothing but the state, so the path reaches them through this
// global, which main sets before running them.
std::string g_repo;

void BM_ListWorktrees(benchmark::State& state) {
    for (auto _ : state) {
        auto entries = list_worktrees(g_repo);
        if (!entries) {
            // SkipWithError does not leave the loop by itself, hence the return after it.
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(entries);
    }
}

void BM_GitWorktreeList(benchmark::State& state) {
    for (auto _ : state) {
        auto out = run_git(g_repo, {"worktree", "list", "--porcelain"});
        if (!out) {
            state.SkipWithError("worktree list failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_ListSubmodules(benchmark::State& state) {
    for (auto _ : state) {
        auto entries = list_submodules(g_repo);
        // An empty list is the only right answer here; an entry would mean that another case is
        // being timed.
        if (!entries || !entries->empty()) {
            state.SkipWithError("unexpected submodules");
            return;
        }
        benchmark::DoNotOptimize(entries);
    }
}

void BM_GitSubmoduleStatus(benchmark::State& state) {
    for (auto _ : state) {
        // The repository has no submodules, so this succeeds with empty output and the time is
        // that of starting and running the command.
        auto out = run_git(g_repo, {"submodule", "status"});
        if (!out) {
            state.SkipWithError("submodule status failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    wrenlock::fixtures::isolate_git_environment();
    g_repo = bench_repository().string();
    {
        auto entries = list_worktrees(g_repo);
        // Git lists the main worktree along with the linked ones, so 300 linked worktrees give 301
        // entries. The check stops the run before a wrong or half-built cached repository can
        // yield figures.
        if (!entries || entries->size() != static_cast<std::size_t>(kWorktrees) + 1) {
            fail("unexpected benchmark repository");
        }
    }
    using Body = void (*)(benchmark::State&);
    // These names are the keys by which the reporter is asked for its times below, so the two
    // places must agree.
    const std::pair<const char*, Body> benchmarks[] = {
        {"list_worktrees", BM_ListWorktrees},
        {"git_worktree_list", BM_GitWorktreeList},
        {"list_submodules", BM_ListSubmodules},
        {"git_submodule_status", BM_GitSubmoduleStatus},
    };
    // Wall time is used because git runs as a child process, whose work does not count in this
    // process's own CPU time.
    for (const auto& [name, body] : benchmarks)
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_figure(fmt::format("worktrees, {} linked", kWorktrees), reporter.ms("list_worktrees"),
                 reporter.ms("git_worktree_list"), Precision{3, 3});
    print_figure("submodules, repository without .gitmodules", reporter.ms("list_submodules"),
                 reporter.ms("git_submodule_status"), Precision{3, 3});
    return 0;
}
