// rebase_candidates for 500 commits on a branch 100000 commits ahead of its upstream (the
// upstream listing is unbounded), against git's log of the same 500 records alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "domain/history_ops.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_history_ops.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

// Compares listing 500 rebase candidates, JSON included, with a git log that prints the same
// commits. main gets the cached repository, a straight line of commits whose upstream is its root,
// and works out the two ids that bound the last 500. It stores them in the globals, checks one
// listing, and then runs both benchmarks. The globals have to be set before the benchmarks run, as
// the benchmark functions read their input from them.
constexpr int kCommits = 100000;

std::string fast_import_stream() {
    std::string s;
    for (int i = 1; i <= kCommits; ++i) {
        // fast-import reads exactly as many bytes as "data" announces, so the size has to be that
        // of the finished message: for commit 1 it is 27, line breaks included.
        const auto message = fmt::format("commit {}\n\nbody of commit {}\n", i, i);
        s += fmt::format(
            "commit refs/heads/main\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\ndata "
            "{}\n{}",
            i, 1704067200 + i, message.size(), message);
        // Commit i carries mark i, so its parent is mark i - 1. The first has no parent and
        // becomes the root.
        if (i > 1) s += fmt::format("from :{}\n", i - 1);
        const auto content = fmt::format("{}\n", i);
        s += fmt::format("M 100644 inline file.txt\ndata {}\n{}\n", content.size(), content);
    }
    // The upstream stays at the root: every commit of main is unpushed.
    s += "reset refs/heads/up\nfrom :1\n\n";
    return s;
}

fs::path bench_repository() {
    return bench::cached_repository(
        fmt::format("rebase-candidates-{}", kCommits), [](const fs::path& repo) {
            bench::fast_import(repo, fast_import_stream());
            // fast-import writes objects and refs but leaves index and work tree alone; the reset
            // fills them from main.
            fixtures::git(repo, {"reset", "-q", "--hard", "main"});
            fixtures::git(repo, {"branch", "-q", "--set-upstream-to=up", "main"});
            fixtures::git(repo, {"commit-graph", "write", "--reachable"});
        });
}

std::string g_repo;
ObjectId g_from;
std::string g_base;

void BM_RebaseCandidates(benchmark::State& state) {
    for (auto _ : state) {
        auto list = list_rebase_candidates(g_repo, g_from);
        if (!list) {
            state.SkipWithError("listing failed");
            return;
        }
        auto text = dump_json(Json(*list));
        benchmark::DoNotOptimize(text);
    }
}

void BM_GitLog(benchmark::State& state) {
    for (auto _ : state) {
        // The range leaves out g_base itself and holds 500 commits, so the limit of 501 cuts
        // nothing off. Each record ends in a 0x01 byte because message bodies contain line breaks.
        auto out = run_git(
            g_repo, {"log", "--topo-order", "--no-show-signature", "--encoding=UTF-8", "-n501",
                     "--format=%H%x00%P%x00%an%x00%ct%x00%s%x00%b%x01", g_base + "..HEAD"});
        if (!out) {
            state.SkipWithError("log failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    wrenlock::fixtures::isolate_git_environment();
    g_repo = bench_repository().string();
    // Counting HEAD, HEAD~499 is the oldest of 500 commits: commit 99501 of 100000. Its parent,
    // 99500, is the excluded end of git's range.
    auto from = run_git(g_repo, {"rev-parse", "HEAD~499"});
    auto base = run_git(g_repo, {"rev-parse", "HEAD~500"});
    if (!from || !base) return 1;
    // rev-parse ends its output with a line break; the first 40 characters are the SHA-1 id.
    g_from = *parse_object_id(from->substr(0, 40));
    g_base = base->substr(0, 40);
    {
        // Checked before any timing: a repository of another shape would still give times, but for
        // different work.
        auto list = list_rebase_candidates(g_repo, g_from);
        if (!list || list->commits.size() != 500 || list->commits[0].pushed)
            bench::fail("unexpected benchmark repository");
    }
    bench::add_benchmark("rebase_candidates", BM_RebaseCandidates, 10);
    bench::add_benchmark("git_log", BM_GitLog, 10);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    // The names have to match those given to add_benchmark above.
    const double ours = reporter.ms("rebase_candidates");
    const double peer = reporter.ms("git_log");
    bench::print_figure(fmt::format("rebase_candidates, 500 of {} unpushed commits", kCommits),
                        ours, peer);
    return 0;
}
