// Two figures of the repository extras. The worktree list of a repository with 300 linked
// worktrees, against git's porcelain listing alone (what our parse adds). The submodule list of
// a repository without .gitmodules, against "submodule status" (the run it never starts).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_extras.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

constexpr int kWorktrees = 300;

fs::path cache_root() {
    if (const char* c = std::getenv("WRENLOCK_BENCH_CACHE"); c && *c) return c;
    return fs::temp_directory_path() / "wrenlock-bench-cache";
}

fs::path bench_repository() {
    const auto root = cache_root() / fmt::format("worktrees-{}", kWorktrees);
    const auto complete = cache_root() / fmt::format("worktrees-{}.complete", kWorktrees);
    const auto repo = root / "main";
    if (fs::exists(complete)) return repo;
    fs::remove_all(root);
    fs::create_directories(repo);
    wrenlock::testing::git(repo, {"init", "-q", "-b", "main"});
    wrenlock::testing::write_file(repo / "file.txt", "content\n");
    wrenlock::testing::git(repo, {"add", "file.txt"});
    wrenlock::testing::git(repo, {"commit", "-q", "-m", "root"});
    for (int i = 0; i < kWorktrees; ++i) {
        const auto target = (root / fmt::format("wt-{}", i)).string();
        if (i % 2 == 0)
            wrenlock::testing::git(repo,
                                   {"worktree", "add", "-q", "-b", fmt::format("b{}", i), target});
        else
            wrenlock::testing::git(repo, {"worktree", "add", "-q", "--detach", target});
    }
    wrenlock::testing::write_file(complete, "");
    return repo;
}

std::string g_repo;

void BM_ListWorktrees(benchmark::State& state) {
    for (auto _ : state) {
        auto entries = list_worktrees(g_repo);
        if (!entries) {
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
        if (!entries || !entries->empty()) {
            state.SkipWithError("unexpected submodules");
            return;
        }
        benchmark::DoNotOptimize(entries);
    }
}

void BM_GitSubmoduleStatus(benchmark::State& state) {
    for (auto _ : state) {
        auto out = run_git(g_repo, {"submodule", "status"});
        if (!out) {
            state.SkipWithError("submodule status failed");
            return;
        }
        benchmark::DoNotOptimize(out);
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

void figure(const char* what, double ours, double peer) {
    std::printf("%s: ours %.3f ms, peer %.3f ms, ratio %.3f\n", what, ours, peer,
                peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    wrenlock::testing::isolate_git_environment();
    g_repo = bench_repository().string();
    {
        auto entries = list_worktrees(g_repo);
        if (!entries || entries->size() != static_cast<std::size_t>(kWorktrees) + 1) {
            std::fprintf(stderr, "unexpected benchmark repository\n");
            return 1;
        }
    }
    using Body = void (*)(benchmark::State&);
    const std::pair<const char*, Body> benchmarks[] = {
        {"list_worktrees", BM_ListWorktrees},
        {"git_worktree_list", BM_GitWorktreeList},
        {"list_submodules", BM_ListSubmodules},
        {"git_submodule_status", BM_GitSubmoduleStatus},
    };
    for (const auto& [name, body] : benchmarks)
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    figure(fmt::format("worktrees, {} linked", kWorktrees).c_str(), reporter.ms("list_worktrees"),
           reporter.ms("git_worktree_list"));
    figure("submodules, repository without .gitmodules", reporter.ms("list_submodules"),
           reporter.ms("git_submodule_status"));
    return 0;
}
