// The commit graph: cold open (refs, walk, order, layout, first page) against git log doing the
// same walk; warm open with many packed or loose refs; pages; search; memory per snapshot.
//
// Repositories come from bench/make-synthetic-repo, cached in WRENLOCK_BENCH_CACHE (sizes from
// WRENLOCK_GRAPH_BENCH_SIZES, default 100000,300000,1000000).

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "application/graph_service.hpp"
#include "domain/graph_layout.hpp"
#include "domain/graph_pages.hpp"
#include "domain/graph_search.hpp"
#include "infrastructure/history_reader.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void figure(const std::string& what, double ours, double peer, const char* unit = "ms") {
    fmt::print("{}: ours {:.1f} {}, peer {:.1f} {}, ratio {:.2f}\n", what, ours, unit, peer, unit,
               peer > 0 ? ours / peer : 0.0);
    std::fflush(stdout);
}

std::size_t rss_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

fs::path cache_dir() {
    const char* c = std::getenv("WRENLOCK_BENCH_CACHE");
    return c ? fs::path(c) : fs::path(WRENLOCK_SOURCE_DIR) / "bench" / "cache";
}

fs::path synthetic_repo(std::size_t commits) {
    const auto path = cache_dir() / fmt::format("synthetic-{}", commits);
    if (!fs::exists(path / "HEAD")) {
        fs::create_directories(cache_dir());
        const auto script = fs::path(WRENLOCK_SOURCE_DIR) / "bench" / "make-synthetic-repo";
        auto r = testing::run_command({script.string(), std::to_string(commits), path.string()});
        if (r.exit_code != 0) {
            fmt::print(stderr, "make-synthetic-repo failed: {}\n", r.err);
            std::exit(1);
        }
    }
    return path;
}

// Wall time of a git run whose output is read and dropped, as the program would consume it.
double git_ms(const fs::path& repo, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", repo.string()});
    const auto start = Clock::now();
    auto r = testing::run_command(args);
    const double ms = ms_since(start);
    if (r.exit_code != 0) fmt::print(stderr, "git failed: {}\n", r.err);
    return ms;
}

const char* kLogFormat = "--format=%H%x00%P%x00%an%x00%ct%x00%s";

void cold_open(const fs::path& repo, std::size_t size) {
    const std::string path = repo.string();
    const auto rss_before = rss_bytes();
    const auto t0 = Clock::now();
    auto refs = collect_graph_refs(path);
    const double refs_ms = ms_since(t0);
    const auto t1 = Clock::now();
    auto commits = walk_graph_commits(path, *refs);
    const double walk_ms = ms_since(t1);
    if (!refs || !commits) {
        fmt::print(stderr, "read failed\n");
        std::exit(1);
    }
    const auto fp = refs_fingerprint(*refs);
    const std::size_t n = commits->size();
    const auto t2 = Clock::now();
    auto snap = make_history_snapshot(path, std::move(*refs), std::move(*commits), fp);
    const double order_ms = ms_since(t2);
    const auto rss_snapshot = rss_bytes();
    const auto t3 = Clock::now();
    auto layout = *layout_graph(*snap, std::nullopt);
    const double layout_ms = ms_since(t3);
    const auto t4 = Clock::now();
    auto page = graph_rows_page(*snap, *layout, 0, 512);
    auto dto = graph_dto(*snap, *layout);
    const double page_ms = ms_since(t4);
    const double ours = refs_ms + walk_ms + order_ms + layout_ms + page_ms;

    const double peer = git_ms(repo, {"log", "--all", "--topo-order", kLogFormat});
    figure(fmt::format("cold open_graph + first page, {} commits", size), ours, peer);
    fmt::print(
        "  phases: refs {:.0f} ms ({:.0f} %), walk {:.0f} ms ({:.0f} %), order {:.0f} ms ({:.0f} "
        "%), "
        "layout {:.0f} ms ({:.0f} %), page {:.1f} ms; {} refs, {} rows, {} lanes\n",
        refs_ms, 100 * refs_ms / ours, walk_ms, 100 * walk_ms / ours, order_ms,
        100 * order_ms / ours, layout_ms, 100 * layout_ms / ours, page_ms, snap->refs.size(),
        layout->row_count(), layout->lane_count);
    const double per_commit = static_cast<double>(snap->memory_bytes()) / static_cast<double>(n);
    const double rss_per_commit =
        static_cast<double>(rss_snapshot - std::min(rss_before, rss_snapshot)) /
        static_cast<double>(n);
    figure(fmt::format("snapshot bytes per commit (held; goal 250), {} commits", size), per_commit,
           250.0, "B");
    fmt::print("  resident growth while building: {:.0f} B/commit; layout {:.0f} B/row\n",
               rss_per_commit,
               static_cast<double>(layout->memory_bytes()) / static_cast<double>(n));

    if (size < 1000000) return;
    // Pages and search on the largest history.
    for (const auto& [label, offset] : {std::pair{"start", std::uint64_t{0}},
                                        {"middle", std::uint64_t{layout->row_count() / 2}},
                                        {"end", std::uint64_t{layout->row_count() - 512}}}) {
        constexpr int reps = 20;
        const auto start = Clock::now();
        std::size_t bytes = 0;
        for (int i = 0; i < reps; ++i)
            bytes += dump_json(graph_rows_page(*snap, *layout, offset, 512)).size();
        const double ours_page = ms_since(start) / reps;
        const double peer_page =
            git_ms(repo, {"log", "--all", "--topo-order", fmt::format("--skip={}", offset), "-n",
                          "512", kLogFormat});
        figure(fmt::format("graph_rows page at {} of {} rows (goal 5 ms, {} KB JSON)", label,
                           layout->row_count(), bytes / reps / 1024),
               ours_page, peer_page);
    }
    for (const auto& [query, peer_args] :
         {std::pair{std::string("login"),
                    std::vector<std::string>{"log", "--all", "-i", "--grep=login", "--format=%H"}},
          {std::string("fix login crash"),
           std::vector<std::string>{"log", "--all", "-i", "--all-match", "--grep=fix",
                                    "--grep=login", "--grep=crash", "--format=%H"}}}) {
        const auto start = Clock::now();
        const auto result = match_search_query(*snap, *layout, query);
        const double ours_search = ms_since(start);
        const double peer_search = git_ms(repo, peer_args);
        figure(fmt::format("search_commits \"{}\" on {} rows (goal 300 ms, {} matches)", query,
                           layout->row_count(), result.total),
               ours_search, peer_search);
    }
}

// A copy of `source` whose only references are `count` branches spread over its history, loose
// or packed.
fs::path ref_heavy_repo(const fs::path& source, std::size_t count, bool packed) {
    const auto path = cache_dir() / fmt::format("refs-{}-{}", count, packed ? "packed" : "loose");
    if (fs::exists(path / "HEAD")) return path;
    // A local clone shares the pack by hard links; its own references are replaced.
    testing::run_command(
        {"git", "clone", "-q", "--bare", "--local", source.string(), path.string()});
    auto existing = testing::run_command(
        {"git", "-C", path.string(), "for-each-ref", "--format=delete %(refname)"});
    testing::run_command({"git", "-C", path.string(), "update-ref", "--stdin"}, std::nullopt, {},
                         existing.out);
    auto ids = testing::run_command({"git", "-C", source.string(), "rev-list", "--all"}).out;
    std::istringstream lines(ids);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    std::string input = "create refs/heads/main " + all.front() + "\n";
    for (std::size_t i = 1; i < count; ++i)
        input +=
            fmt::format("create refs/heads/bench/b{:05} {}\n", i, all[(i * 7919) % all.size()]);
    testing::run_command({"git", "-C", path.string(), "update-ref", "--stdin"}, std::nullopt, {},
                         input);
    if (packed) testing::run_command({"git", "-C", path.string(), "pack-refs", "--all"});
    return path;
}

void warm_open(const fs::path& source) {
    for (bool packed : {true, false}) {
        const auto repo = ref_heavy_repo(source, 10000, packed);
        GraphService service;
        if (!service.build_graph(repo.string())) std::exit(1);
        constexpr int reps = 10;
        const auto start = Clock::now();
        for (int i = 0; i < reps; ++i) {
            auto snap = service.build_graph(repo.string());
            auto layout = *service.layout(*snap, std::nullopt);
            (void)graph_dto(**snap, *layout);
        }
        const double ours = ms_since(start) / reps;
        const double peer =
            git_ms(repo, {"for-each-ref", "--format=%(refname)%00%(*objectname)%(objectname)"});
        figure(fmt::format("warm open_graph, 10000 {} refs (goal 100 ms packed)",
                           packed ? "packed" : "loose"),
               ours, peer);
    }
}

}  // namespace

int main() {
    testing::isolate_git_environment();
    init_history_reader();
    std::vector<std::size_t> sizes{100000, 300000, 1000000};
    if (const char* s = std::getenv("WRENLOCK_GRAPH_BENCH_SIZES")) {
        sizes.clear();
        std::istringstream in(s);
        for (std::string part; std::getline(in, part, ',');) sizes.push_back(std::stoul(part));
    }
    for (auto n : sizes) cold_open(synthetic_repo(n), n);
    warm_open(synthetic_repo(sizes.front()));
}
