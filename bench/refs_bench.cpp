// repository_refs on 5000 branches whose upstreams sit far away on a diverging line, against
// git's for-each-ref with the same format alone (the run that computes ahead and behind).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "domain/repository_refs.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_refs.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

// Compares listing a repository's refs, JSON included, with git for-each-ref printing the same
// kind of data. The cached repository comes from one fast-import stream, which makes the commits,
// the branches and their remote-tracking refs, and from a configuration text that ties each branch
// to its upstream. main stores the path in g_repo, checks the number of local branches and then
// runs both benchmarks, which read that path.
constexpr int kLineLength = 600;  // commits on each of the two lines from the root
constexpr int kBranches = 5000;
// for-each-ref writes a NUL byte as %00, where git log's format needs %x00.
constexpr const char* kBranchFormat =
    "--format=%(refname)%00%(objectname)%00%(symref)%00%(upstream:short)%00%(upstream:track,"
    "nobracket)%00%(HEAD)";

// Two lines of kLineLength commits from one root; branch k sits on the first line and its
// upstream on the second, at positions that spread the distances over the whole length.
std::string fast_import_stream() {
    std::string s;
    long long t = 1704067200;
    int mark = 0;
    // Appends one commit and returns its mark, which the caller passes back as the next parent. A
    // `from` of 0 means no parent. Time and mark go up with every call, so each commit has its own
    // date and file content.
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
    // Going back to the root makes the side line fork there, so the root is the one commit both
    // lines share.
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
    return bench::cached_repository(
        fmt::format("refs-{}x{}", kBranches, kLineLength), [](const fs::path& repo) {
            bench::fast_import(repo, fast_import_stream());
            // The remote's address is a placeholder, as the stream already made its refs. The
            // fetch line is still needed: through it git maps a branch's merge setting,
            // refs/heads/b0, to the upstream refs/remotes/origin/b0.
            std::string config =
                "[remote \"origin\"]\n\turl = /nowhere\n\tfetch = "
                "+refs/heads/*:refs/remotes/origin/*\n";
            for (int k = 0; k < kBranches; ++k)
                config += fmt::format(
                    "[branch \"b{0}\"]\n\tremote = origin\n\tmerge = refs/heads/b{0}\n", k);
            {
                // Appending keeps the settings already in the file, and one write spares thousands
                // of git config runs.
                std::FILE* f = std::fopen((repo / ".git" / "config").c_str(), "a");
                std::fwrite(config.data(), 1, config.size(), f);
                std::fclose(f);
            }
            fixtures::git(repo, {"reset", "-q", "--hard", "main"});
            // Puts the 10002 refs, 5000 branches, 5000 upstreams, main and side, into one packed
            // file, so neither side has to open a file for each ref.
            fixtures::git(repo, {"pack-refs", "--all"});
            fixtures::git(repo, {"commit-graph", "write", "--reachable"});
        });
}

std::string g_repo;

void BM_RepositoryRefs(benchmark::State& state) {
    for (auto _ : state) {
        auto refs = list_repository_refs(g_repo);
        if (!refs) {
            state.SkipWithError("listing failed");
            return;
        }
        // The JSON text is part of the timed work, which the git side does not have.
        auto text = dump_json(Json(*refs));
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

}  // namespace

int main(int argc, char** argv) {
    // Comes before the repository is made, so that building it and both timed sides run in the
    // same git environment.
    wrenlock::fixtures::isolate_git_environment();
    g_repo = bench_repository().string();
    {
        // Every branch, with main and side.
        auto refs = list_repository_refs(g_repo);
        // That makes 5002 local branches; the remote-tracking refs are not part of this count.
        if (!refs || refs->local.size() != static_cast<std::size_t>(kBranches) + 2)
            bench::fail("unexpected benchmark repository");
    }
    bench::add_benchmark("repository_refs", BM_RepositoryRefs, 5);
    bench::add_benchmark("for_each_ref", BM_ForEachRef, 5);
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);
    // Both lookups go by the names registered above, so a renamed benchmark has to be renamed here
    // as well.
    const double ours = reporter.ms("repository_refs");
    const double peer = reporter.ms("for_each_ref");
    bench::print_figure(fmt::format("repository_refs, {} branches with far upstreams", kBranches),
                        ours, peer);
    return 0;
}
