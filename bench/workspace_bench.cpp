// get_workspace over 50 repositories (five of them with 20000 files) against the git status
// runs it needs, made one after the other. The summaries inspect eight repositories at a time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/application.hpp"
#include "core/json.hpp"
#include "infrastructure/git_cli.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

// Times one get_workspace call, made in-process through the application's command table, against a
// loop of git status runs over the same repositories. main lists the repositories in a
// workspace.json inside a temporary folder and creates the application with CONFIG_DIR set to that
// folder. The benchmark bodies share g_paths and g_app, so both must be set before the benchmarks
// run. One answer is checked before the timing starts, and a mismatch ends the program with status
// 1.
constexpr int kRepositories = 50;
constexpr int kLarge = 5;
constexpr int kLargeFiles = 20000;
constexpr int kSmallFiles = 20;

// The stream holds two commits on main. The second names no parent, so fast-import puts it on top
// of the first and it adds only extra.txt. Files go to folder i % 100: file 250 becomes
// d50/f250.txt.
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

std::string repository_name(int i) {
    return fmt::format("r{:02}", i);
}

std::vector<std::string> bench_repositories() {
    // The name becomes workspace-50x20000, so changing either of these two constants leads to a
    // different cache folder.
    const auto root = bench::cached(
        fmt::format("workspace-{}x{}", kRepositories, kLargeFiles), [](const fs::path& root) {
            for (int i = 0; i < kRepositories; ++i) {
                const auto repo = root / repository_name(i);
                fs::create_directories(repo);
                fixtures::git(repo, {"init", "-q", "-b", "main"});
                // Repositories r00 to r04 get the large file count and r05 to r49 the small one.
                bench::fast_import(repo,
                                   fast_import_stream(i < kLarge ? kLargeFiles : kSmallFiles));
                fixtures::git(repo, {"reset", "-q", "--hard", "main"});
                // This only records the address in the repository's configuration; nothing is
                // fetched.
                fixtures::git(repo,
                              {"remote", "add", "origin",
                               fmt::format("git@github.com:bench/{}.git", repository_name(i))});
                // A few changes in every working tree.
                fixtures::write_file(repo / "d1/f1.txt", "changed\n");
                // Together with d1/f1.txt, which is tracked in both sizes because file 1 falls in
                // folder 1, this makes two changes per repository, the number main checks for.
                fixtures::write_file(repo / "untracked.txt", "new\n");
            }
        });
    // The paths are put together outside the builder, which does not run when the cache is already
    // complete.
    std::vector<std::string> paths;
    for (int i = 0; i < kRepositories; ++i) paths.push_back((root / repository_name(i)).string());
    return paths;
}

// Application::create is given an event sink; this one discards the events.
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
        // Serialising the answer is part of the measured time.
        auto text = dump_json(answer.value);
        benchmark::DoNotOptimize(text);
    }
}

void BM_SequentialStatus(benchmark::State& state) {
    for (auto _ : state) {
        // One iteration visits all 50 repositories, so its time compares with a single
        // get_workspace call.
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

}  // namespace

int main(int argc, char** argv) {
    // This comes first because building the repositories already runs git.
    wrenlock::fixtures::isolate_git_environment();
    g_paths = bench_repositories();
    wrenlock::fixtures::TempDir config;
    // The file is written before the application is created, so the list is in place whenever it
    // is read.
    wrenlock::fixtures::write_file(config / "workspace.json",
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
        // The size is compared before repos[0] is looked at, so an empty list fails the check
        // without being indexed. The first entry must show the two changes made by the builder.
        if (answer.kind != CallAnswer::Kind::Resolved || repos.size() != g_paths.size() ||
            repos[0]["state"]["kind"] != "available" || repos[0]["state"]["changedFiles"] != 2) {
            std::fprintf(stderr, "unexpected workspace: %s\n",
                         dump_json(answer.value).substr(0, 400).c_str());
            return 1;
        }
    }
    // Warm the file system caches for both sides alike.
    for (const auto& path : g_paths) (void)run_git(path, {"status", "--porcelain=v2", "--branch"});

    bench::add_benchmark("get_workspace", BM_GetWorkspace, 5);
    bench::add_benchmark("sequential_status", BM_SequentialStatus, 5);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    const double ours = reporter.ms("get_workspace");
    const double peer = reporter.ms("sequential_status");
    bench::print_figure(fmt::format("get_workspace, {} repositories ({} of {} files)",
                                    kRepositories, kLarge, kLargeFiles),
                        ours, peer);
    // g_app is a global and would otherwise outlive main, and with it the local config whose
    // folder the application was given.
    g_app.reset();
    return 0;
}
