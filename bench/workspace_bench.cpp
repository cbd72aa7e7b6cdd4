// get_workspace over 50 repositories (five of them with 20000 files) against the git status
// runs it needs, made one after the other. The summaries inspect eight repositories at a time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/application.hpp"
#include "core/json.hpp"
#include "infrastructure/git_cli.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

constexpr int kRepositories = 50;
constexpr int kLarge = 5;
constexpr int kLargeFiles = 20000;
constexpr int kSmallFiles = 20;

fs::path cache_root() {
    if (const char* c = std::getenv("WRENLOCK_BENCH_CACHE"); c && *c) return c;
    return fs::temp_directory_path() / "wrenlock-bench-cache";
}

std::string fast_import_stream(int files) {
    std::string s =
        "commit refs/heads/main\ncommitter Bench <bench@example.com> 1704067200 +0000\ndata "
        "4\nbase\n";
    for (int i = 0; i < files; ++i) {
        const auto content = fmt::format("file {}\n", i);
        s += fmt::format("M 100644 inline d{}/f{}.txt\ndata {}\n{}", i % 100, i, content.size(),
                         content);
    }
    s += "\ncommit refs/heads/main\ncommitter Bench <bench@example.com> 1704067260 +0000\ndata "
         "5\nnext\n"
         "M 100644 inline extra.txt\ndata 2\nx\n\n";
    return s;
}

std::vector<std::string> bench_repositories() {
    const auto root = cache_root() / fmt::format("workspace-{}x{}", kRepositories, kLargeFiles);
    const auto complete =
        cache_root() / fmt::format("workspace-{}x{}.complete", kRepositories, kLargeFiles);
    std::vector<std::string> paths;
    for (int i = 0; i < kRepositories; ++i)
        paths.push_back((root / fmt::format("r{:02}", i)).string());
    if (fs::exists(complete)) return paths;
    fs::remove_all(root);
    for (int i = 0; i < kRepositories; ++i) {
        const fs::path repo = paths[static_cast<std::size_t>(i)];
        fs::create_directories(repo);
        wrenlock::testing::git(repo, {"init", "-q", "-b", "main"});
        auto imported = wrenlock::testing::run_command(
            {"git", "fast-import", "--quiet"}, repo, {},
            fast_import_stream(i < kLarge ? kLargeFiles : kSmallFiles));
        if (imported.exit_code != 0) {
            std::fprintf(stderr, "fast-import failed: %s\n", imported.err.c_str());
            std::exit(1);
        }
        wrenlock::testing::git(repo, {"reset", "-q", "--hard", "main"});
        wrenlock::testing::git(
            repo, {"remote", "add", "origin", fmt::format("git@github.com:bench/r{:02}.git", i)});
        // A few changes in every working tree.
        wrenlock::testing::write_file(repo / "d1/f1.txt", "changed\n");
        wrenlock::testing::write_file(repo / "untracked.txt", "new\n");
    }
    wrenlock::testing::write_file(complete, "");
    return paths;
}

class NoEvents : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

std::vector<std::string> g_paths;
std::unique_ptr<Application> g_app;

void BM_GetWorkspace(benchmark::State& state) {
    for (auto _ : state) {
        auto answer = g_app->table().call("get_workspace", Json::object());
        if (answer.kind != CallAnswer::Kind::Resolved) {
            state.SkipWithError("get_workspace failed");
            return;
        }
        auto text = dump_json(answer.value);
        benchmark::DoNotOptimize(text);
    }
}

void BM_SequentialStatus(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& path : g_paths) {
            auto out = run_git(path, {"status", "--porcelain=v2", "--branch"});
            if (!out) {
                state.SkipWithError("git status failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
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

}  // namespace

int main(int argc, char** argv) {
    wrenlock::testing::isolate_git_environment();
    g_paths = bench_repositories();
    wrenlock::testing::TempDir config;
    wrenlock::testing::write_file(config / "workspace.json",
                                  dump_json(Json{{"version", 1},
                                                 {"repositories", g_paths},
                                                 {"openTabs", Json::array()},
                                                 {"theme", "system"}}));
    Environment env;
    env.vars["CONFIG_DIR"] = config.path().string();
    g_app = Application::create(std::move(env), std::make_shared<NoEvents>());
    {
        auto answer = g_app->table().call("get_workspace", Json::object());
        const auto& repos = answer.value["repositories"];
        if (answer.kind != CallAnswer::Kind::Resolved || repos.size() != g_paths.size() ||
            repos[0]["state"]["kind"] != "available" || repos[0]["state"]["changedFiles"] != 2) {
            std::fprintf(stderr, "unexpected workspace: %s\n",
                         dump_json(answer.value).substr(0, 400).c_str());
            return 1;
        }
    }
    // Warm the file system caches for both sides alike.
    for (const auto& path : g_paths) (void)run_git(path, {"status", "--porcelain=v2", "--branch"});

    benchmark::RegisterBenchmark("get_workspace", BM_GetWorkspace)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("sequential_status", BM_SequentialStatus)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ms("get_workspace");
    const double peer = reporter.ms("sequential_status");
    std::printf(
        "get_workspace, %d repositories (%d of %d files): ours %.1f ms, peer %.1f ms, ratio %.2f\n",
        kRepositories, kLarge, kLargeFiles, ours, peer, peer > 0 ? ours / peer : 0.0);
    g_app.reset();
    return 0;
}
