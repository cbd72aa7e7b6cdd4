// repository_refs on 5000 branches whose upstreams sit far away on a diverging line, against
// git's for-each-ref with the same format alone (the run that computes ahead and behind).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/json.hpp"
#include "domain/repository_refs.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_refs.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

constexpr int kLineLength = 600;  // commits on each of the two lines from the root
constexpr int kBranches = 5000;
constexpr const char* kBranchFormat =
    "--format=%(refname)%00%(objectname)%00%(symref)%00%(upstream:short)%00%(upstream:track,"
    "nobracket)%00%(HEAD)";

fs::path cache_root() {
    if (const char* c = std::getenv("WRENLOCK_BENCH_CACHE"); c && *c) return c;
    return fs::temp_directory_path() / "wrenlock-bench-cache";
}

// Two lines of kLineLength commits from one root; branch k sits on the first line and its
// upstream on the second, at positions that spread the distances over the whole length.
std::string fast_import_stream() {
    std::string s;
    long long t = 1704067200;
    int mark = 0;
    auto commit = [&](const std::string& ref, int from, const std::string& message) {
        ++mark;
        s += fmt::format(
            "commit {}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\ndata {}\n{}\n", ref,
            mark, t++, message.size(), message);
        if (from > 0) s += fmt::format("from :{}\n", from);
        const auto content = fmt::format("{}\n", mark);
        s += fmt::format("M 100644 inline file.txt\ndata {}\n{}\n", content.size(), content);
        return mark;
    };
    const int root = commit("refs/heads/main", 0, "root");
    int prev = root;
    for (int i = 1; i <= kLineLength; ++i)
        prev = commit("refs/heads/main", prev, fmt::format("main {}", i));
    prev = root;
    for (int i = 1; i <= kLineLength; ++i)
        prev = commit("refs/heads/side", prev, fmt::format("side {}", i));
    // Marks: main line root+1 .. root+kLineLength, side line after it.
    for (int k = 0; k < kBranches; ++k) {
        const int a = root + 1 + (k * 7) % kLineLength;
        const int b = root + kLineLength + 1 + (k * 13 + kLineLength / 2) % kLineLength;
        s += fmt::format("reset refs/heads/b{}\nfrom :{}\n\n", k, a);
        s += fmt::format("reset refs/remotes/origin/b{}\nfrom :{}\n\n", k, b);
    }
    return s;
}

fs::path bench_repository() {
    const auto repo = cache_root() / fmt::format("refs-{}x{}", kBranches, kLineLength);
    const auto complete = cache_root() / fmt::format("refs-{}x{}.complete", kBranches, kLineLength);
    if (fs::exists(complete)) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    wrenlock::testing::git(repo, {"init", "-q", "-b", "main"});
    auto imported = wrenlock::testing::run_command({"git", "fast-import", "--quiet"}, repo, {},
                                                   fast_import_stream());
    if (imported.exit_code != 0) {
        std::fprintf(stderr, "fast-import failed: %s\n", imported.err.c_str());
        std::exit(1);
    }
    std::string config =
        "[remote \"origin\"]\n\turl = /nowhere\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n";
    for (int k = 0; k < kBranches; ++k)
        config +=
            fmt::format("[branch \"b{0}\"]\n\tremote = origin\n\tmerge = refs/heads/b{0}\n", k);
    {
        std::FILE* f = std::fopen((repo / ".git" / "config").c_str(), "a");
        std::fwrite(config.data(), 1, config.size(), f);
        std::fclose(f);
    }
    wrenlock::testing::git(repo, {"reset", "-q", "--hard", "main"});
    wrenlock::testing::git(repo, {"pack-refs", "--all"});
    wrenlock::testing::git(repo, {"commit-graph", "write", "--reachable"});
    wrenlock::testing::write_file(complete, "");
    return repo;
}

std::string g_repo;

void BM_RepositoryRefs(benchmark::State& state) {
    for (auto _ : state) {
        auto refs = list_repository_refs(g_repo);
        if (!refs) {
            state.SkipWithError("listing failed");
            return;
        }
        auto text = dump_json(refs_dto(*refs));
        benchmark::DoNotOptimize(text);
    }
}

void BM_ForEachRef(benchmark::State& state) {
    for (auto _ : state) {
        auto out = run_git(g_repo, {"for-each-ref", kBranchFormat, "refs/heads", "refs/remotes"});
        if (!out) {
            state.SkipWithError("for-each-ref failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            ms_[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the runs' unit, ms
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
    g_repo = bench_repository().string();
    {
        // Every branch, with main and side.
        auto refs = list_repository_refs(g_repo);
        if (!refs || refs->local.size() != static_cast<std::size_t>(kBranches) + 2) {
            std::fprintf(stderr, "unexpected benchmark repository\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("repository_refs", BM_RepositoryRefs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("for_each_ref", BM_ForEachRef)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ms("repository_refs");
    const double peer = reporter.ms("for_each_ref");
    std::printf(
        "repository_refs, %d branches with far upstreams: ours %.1f ms, peer %.1f ms, ratio %.2f\n",
        kBranches, ours, peer, peer > 0 ? ours / peer : 0.0);
    return 0;
}
