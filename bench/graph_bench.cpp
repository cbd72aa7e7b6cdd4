// The commit graph: cold open (refs, walk, order, layout, first page) against git log doing the
// same walk; warm open with many packed or loose refs; pages; search; memory per snapshot.
//
// Repositories come from bench/make-synthetic-repo, cached in WRENLOCK_BENCH_CACHE (sizes from
// WRENLOCK_GRAPH_BENCH_SIZES, default 100000,300000,1000000).

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/graph_service.hpp"
#include "domain/graph_layout.hpp"
#include "domain/graph_pages.hpp"
#include "domain/graph_search.hpp"
#include "infrastructure/history_reader.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;
using Clock = std::chrono::steady_clock;

namespace {

// Times the stages of opening, paging and searching a commit graph and prints each figure beside a
// peer: a git command or, for memory, the bytes still held afterwards. main turns the chosen sizes
// into cached repositories; cold_open runs open_cold and git log in turn on each, then starts this
// program again to sample memory. pages_and_search works on one opened snapshot and layout, and
// warm_open repeats the open on a GraphService that has already built the graph once. open_cold
// and measure_peak_private go through the same steps in the same order, so a change to one belongs
// in the other too.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The ratio is ours divided by the peer, so below 1 means ours took less: 35 ms against 100 ms
// prints 0.35. A peer of zero prints a ratio of 0.00 instead of dividing by it.
void figure(const std::string& what, double ours, double peer, const char* unit = "ms") {
    fmt::print("{}: ours {:.1f} {}, peer {:.1f} {}, ratio {:.2f}\n", what, ours, unit, peer, unit,
               peer > 0 ? ours / peer : 0.0);
    // A full run takes long, and a redirected stdout is block-buffered: flushing shows each figure
    // as soon as it is known.
    std::fflush(stdout);
}

fs::path cache_dir() {
    const char* c = std::getenv("WRENLOCK_BENCH_CACHE");
    return c ? fs::path(c) : fs::path(WRENLOCK_SOURCE_DIR) / "bench" / "cache";
}

fs::path synthetic_repo(std::size_t commits, bool many_lanes = false) {
    const auto path =
        cache_dir() / fmt::format("synthetic-{}{}", commits, many_lanes ? "-many-lanes" : "");
    // A HEAD file directly in the folder marks the repository as already made. The folder name
    // holds just the commit count and the lane shape, so after a change to the script the cached
    // folder has to be deleted by hand to take effect.
    if (!fs::exists(path / "HEAD")) {
        fs::create_directories(cache_dir());
        const auto script = fs::path(WRENLOCK_SOURCE_DIR) / "bench" / "make-synthetic-repo";
        std::vector<std::string> argv{script.string(), std::to_string(commits), path.string()};
        if (many_lanes) argv.push_back("--many-lanes");
        auto r = fixtures::run_command(argv);
        if (r.exit_code != 0) {
            fmt::print(stderr, "make-synthetic-repo failed: {}\n", r.err);
            std::exit(1);
        }
    }
    return path;
}

// Wall time of a git run whose output is read and dropped, as the program would consume it.
double git_ms(const fs::path& repo, std::vector<std::string> args) {
    // The caller passes the subcommand and its options; the program name and -C go in front,
    // giving for example git -C repo log and the rest.
    args.insert(args.begin(), {"git", "-C", repo.string()});
    const auto start = Clock::now();
    auto r = fixtures::run_command(args);
    const double ms = ms_since(start);
    if (r.exit_code != 0) fmt::print(stderr, "git failed: {}\n", r.err);
    return ms;
}

// The fields are separated by NUL bytes, which cannot occur in names or subjects. The page figure
// uses the same format, so both peers print the same fields per commit.
const char* kLogFormat = "--format=%H%x00%P%x00%an%x00%ct%x00%s";
// The same commits the graph shows: every branch, remote-tracking branch and tag, and HEAD.
const std::vector<std::string> kLogLine = {"log",       "--topo-order", kLogFormat, "--branches",
                                           "--remotes", "--tags",       "HEAD"};

// The times of one cold open by phase, in milliseconds, with its results. The two pointers keep
// the snapshot and layout alive after open_cold returns, so that callers can count rows, measure
// held bytes or ask for pages.
struct ColdOpen {
    double refs_ms = 0, walk_ms = 0, order_ms = 0, layout_ms = 0, page_ms = 0;
    double total() const { return refs_ms + walk_ms + order_ms + layout_ms + page_ms; }
    std::shared_ptr<HistorySnapshot> snapshot;
    std::shared_ptr<const GraphLayout> layout;
};

// Runs the whole open once, restarting the clock before each phase. Each phase needs the result of
// the one before: the walk starts from the refs, the snapshot takes over refs and commits, and the
// layout is computed from the snapshot. A failure to read refs or commits ends the program, since
// no figure could be compared after it.
ColdOpen open_cold(const std::string& path, CommitReading reading) {
    ColdOpen out;
    auto t = Clock::now();
    auto refs = collect_graph_refs(path);
    out.refs_ms = ms_since(t);
    if (!refs) {
        fmt::print(stderr, "reading references failed: {}\n", refs.error().text);
        std::exit(1);
    }
    t = Clock::now();
    auto commits = walk_graph_commits(path, *refs, reading);
    out.walk_ms = ms_since(t);
    if (!commits) {
        fmt::print(stderr, "walk failed: {}\n", commits.error().text);
        std::exit(1);
    }
    // Has to come before the next call, which moves the refs away. It lies between two clock
    // readings, so its cost is in none of the phases and not in total().
    const auto fp = refs_fingerprint(*refs);
    t = Clock::now();
    out.snapshot = make_history_snapshot(path, std::move(*refs), std::move(*commits), fp);
    out.order_ms = ms_since(t);
    t = Clock::now();
    out.layout = *layout_graph(*out.snapshot, std::nullopt);
    out.layout_ms = ms_since(t);
    // The page phase covers two texts, the first 512 rows and the graph's own description.
    t = Clock::now();
    auto page = graph_rows_text(*out.snapshot, *out.layout, 0, 512);
    auto dto = graph_dto_text(*out.snapshot, *out.layout);
    out.page_ms = ms_since(t);
    return out;
}

std::int64_t rss_anon_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("RssAnon:")) return std::stoll(line.substr(8));
    return 0;
}

// Peak anonymous (private) memory of one cold open above the idle process, sampled every
// millisecond, in bytes per commit: the whole open's, then each phase's and what is held after
// it (which phase sets the peak, and what stays). Mapped pack files are file pages and are not
// counted. Run in a fresh process (this program with --peak-memory) so that earlier runs leave
// nothing behind.
struct PeakMemory {
    double peak = 0;
    std::string phases;
};

PeakMemory measure_peak_private(const std::string& path, CommitReading reading) {
    // The baseline is read before the sampler thread starts and before anything is opened; all
    // results are differences from it.
    const auto idle = rss_anon_kib();
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> peak{idle}, phase_peak{idle};
    // Takes one reading and raises both peaks with it: `peak` for the whole open and `phase_peak`
    // for the current phase. The sampler thread and the phase marks below both call it, which is
    // why the peaks are atomic.
    auto note = [&] {
        const auto now = rss_anon_kib();
        peak = std::max(peak.load(), now);
        phase_peak = std::max(phase_peak.load(), now);
        return now;
    };
    std::thread sampler([&] {
        while (!done) {
            note();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::pair<const char*, std::pair<std::int64_t, std::int64_t>>> phases;
    // Closes a phase. The reading taken here makes sure that even a phase shorter than the
    // sampling interval has one. The next phase's peak then starts from what is held now, not from
    // zero, so its figure includes what the earlier phases left behind.
    auto phase = [&](const char* name) {
        const auto held = note();
        phases.push_back({name, {phase_peak.load(), held}});
        phase_peak = held;
    };
    std::size_t commits = 0;
    {
        // The steps run in a block of their own, with each result kept until its end. What is held
        // after a phase therefore includes the earlier results, and after "page" the two texts as
        // well.
        auto refs = collect_graph_refs(path);
        phase("refs");
        auto table = walk_graph_commits(path, *refs, reading);
        phase("walk");
        const auto fp = refs_fingerprint(*refs);
        auto snapshot = make_history_snapshot(path, std::move(*refs), std::move(*table), fp);
        phase("order");
        auto layout = *layout_graph(*snapshot, std::nullopt);
        phase("layout");
        auto page = graph_rows_text(*snapshot, *layout, 0, 512);
        auto dto = graph_dto_text(*snapshot, *layout);
        phase("page");
        // The count is copied out because the snapshot is released at the end of this block, while
        // the division by it comes later.
        commits = snapshot->commits.size();
    }
    // The sampler has to be stopped and joined before `peak` is read for the result; a thread
    // still joinable when destroyed would also terminate the program.
    done = true;
    sampler.join();
    // Turns KiB into bytes per commit: with 100000 commits, 14648 KiB above idle give 14648 * 1024
    // / 100000, about 150 B. The lower bound of 1 avoids dividing by zero on an empty history.
    const double per = 1024.0 / static_cast<double>(std::max<std::size_t>(1, commits));
    PeakMemory out{static_cast<double>(peak - idle) * per, {}};
    for (const auto& [name, at] : phases)
        out.phases += fmt::format("{}{} {:.0f}/{:.0f}", out.phases.empty() ? "" : ", ", name,
                                  static_cast<double>(at.first - idle) * per,
                                  static_cast<double>(at.second - idle) * per);
    return out;
}

// Starts this same executable, found through /proc/self/exe, and reads back the two lines main
// prints in that mode. The arguments here and the output format there have to change together.
PeakMemory peak_private_bytes_per_commit(const std::string& path, CommitReading reading) {
    const auto self = fs::read_symlink("/proc/self/exe").string();
    auto r = fixtures::run_command(
        {self, "--peak-memory", path, reading == CommitReading::Parallel ? "parallel" : "library"});
    if (r.exit_code != 0) {
        fmt::print(stderr, "memory run failed: {}\n", r.err);
        return {};
    }
    // The first line is the peak as a number, the second the text of the phases. Without a line
    // break the whole output is taken as the number and the phases stay empty.
    const auto eol = r.out.find('\n');
    return {std::stod(r.out.substr(0, eol)),
            eol == std::string::npos ? std::string()
                                     : r.out.substr(eol + 1, r.out.find('\n', eol + 1) - eol - 1)};
}

void cold_open(const fs::path& repo, const std::string& label) {
    const std::string path = repo.string();
    constexpr int runs = 3;
    std::vector<double> ours, library, peer;
    ColdOpen last;
    for (int i = 0; i < runs; ++i) {
        // The three contenders take turns within each round, so a slow spell of the machine
        // touches all of them and not one alone. `last` keeps the latest parallel open, whose
        // phases and sizes are printed below; the medians come from all rounds.
        last = open_cold(path, CommitReading::Parallel);
        ours.push_back(last.total());
        library.push_back(open_cold(path, CommitReading::LibraryOnly).total());
        peer.push_back(git_ms(repo, kLogLine));
    }
    const double peer_ms = bench::median(peer);
    figure(fmt::format("cold open_graph + first page, {} (goal 0.35)", label), bench::median(ours),
           peer_ms);
    figure(fmt::format("  same, commits read by the library alone, {}", label),
           bench::median(library), peer_ms);
    const auto& snap = *last.snapshot;
    const auto& layout = *last.layout;
    const auto n = snap.commits.size();
    fmt::print(
        "  phases: refs {:.0f} ms, walk {:.0f} ms, order {:.0f} ms, layout {:.0f} ms, page "
        "{:.1f} ms; {} refs, {} rows, {} lanes\n",
        last.refs_ms, last.walk_ms, last.order_ms, last.layout_ms, last.page_ms, snap.refs.size(),
        layout.row_count(), layout.lane_count);
    // Here the peer is not git but what the snapshot and layout say they occupy, so the ratio
    // printed next tells how far the peak rises above what stays.
    const double held = static_cast<double>(snap.memory_bytes() + layout.memory_bytes()) /
                        static_cast<double>(std::max<std::size_t>(1, n));
    const auto peak = peak_private_bytes_per_commit(path, CommitReading::Parallel);
    const auto peak_library = peak_private_bytes_per_commit(path, CommitReading::LibraryOnly);
    figure(fmt::format("peak private memory per commit, cold open, {} (goal 150; peer: held "
                       "by snapshot and layout)",
                       label),
           peak.peak, held, "B");
    fmt::print("  by phase, peak/held after it (B per commit): {}\n", peak.phases);
    // The lane snapshots are counted by capacity, not size, so room reserved but not filled is
    // included.
    fmt::print("  held: commits {:.1f} B, layout {:.1f} B (lane snapshots {:.1f} B)\n",
               static_cast<double>(snap.memory_bytes()) / static_cast<double>(n),
               static_cast<double>(layout.memory_bytes()) / static_cast<double>(n),
               static_cast<double>(layout.snapshot_lanes.capacity() * sizeof(LaneRef)) /
                   static_cast<double>(n));
    figure(fmt::format("  same, commits read by the library alone, {}", label), peak_library.peak,
           held, "B");
}

void pages_and_search(const fs::path& repo) {
    auto open = open_cold(repo.string(), CommitReading::Parallel);
    const auto& snap = *open.snapshot;
    const auto& layout = *open.layout;
    // With 1000000 rows the offsets are 0, 500000 and 999488. The offsets are unsigned, so the
    // last one needs at least 512 rows; main calls this function just for sizes from 1000000 up.
    for (const auto& [label, offset] : {std::pair{"start", std::uint64_t{0}},
                                        {"middle", std::uint64_t{layout.row_count() / 2}},
                                        {"end", std::uint64_t{layout.row_count() - 512}}}) {
        constexpr int reps = 50;
        std::vector<double> times;
        std::size_t bytes = 0;
        for (int i = 0; i < reps; ++i) {
            const auto start = Clock::now();
            bytes = graph_rows_text(snap, layout, offset, 512).size();
            times.push_back(ms_since(start));
        }
        std::sort(times.begin(), times.end());
        // With 50 sorted times the index is 50 * 95 / 100 - 1 = 46, the 47th smallest, so the
        // three slowest pages lie above the figure. The git page beside it is a single run.
        const double p95 = times[(times.size() * 95) / 100 - 1];
        const double peer_page =
            git_ms(repo, {"log", "--all", "--topo-order", fmt::format("--skip={}", offset), "-n",
                          "512", kLogFormat});
        figure(fmt::format("graph_rows page at {} of {} rows, p95 of {} (goal 2 ms, {} KB JSON)",
                           label, layout.row_count(), reps, bytes / 1024),
               p95, peer_page);
    }
    // git joins several --grep patterns with "or" unless --all-match is given, so the second query
    // needs it to ask for commits containing all three words. -i makes git ignore case.
    for (const auto& [query, peer_args] :
         {std::pair{std::string("login"),
                    std::vector<std::string>{"log", "--all", "-i", "--grep=login", "--format=%H"}},
          {std::string("fix login crash"),
           std::vector<std::string>{"log", "--all", "-i", "--all-match", "--grep=fix",
                                    "--grep=login", "--grep=crash", "--format=%H"}}}) {
        const auto start = Clock::now();
        const auto result = match_search_query(snap, layout, query);
        const double ours_search = ms_since(start);
        const double peer_search = git_ms(repo, peer_args);
        figure(fmt::format("search_commits \"{}\" on {} rows (goal 300 ms, {} matches)", query,
                           layout.row_count(), result.total),
               ours_search, peer_search);
    }
}

// A copy of `source` whose only references are `count` branches spread over its history, loose
// or packed.
fs::path ref_heavy_repo(const fs::path& source, std::size_t count, bool packed) {
    const auto path = cache_dir() / fmt::format("refs-{}-{}", count, packed ? "packed" : "loose");
    // The name holds the count and the storage form but not the source, so a folder already there
    // is used whatever it was made from. Delete it after changing the source or the way it is
    // filled.
    if (fs::exists(path / "HEAD")) return path;
    // A local clone shares the pack by hard links; its own references are replaced.
    fixtures::run_command(
        {"git", "clone", "-q", "--bare", "--local", source.string(), path.string()});
    // for-each-ref prints ready-made "delete refs/..." commands, which go straight into
    // update-ref's input. The old refs have to go first, because "create" refuses a name that
    // exists.
    auto existing = fixtures::run_command(
        {"git", "-C", path.string(), "for-each-ref", "--format=delete %(refname)"});
    fixtures::run_command({"git", "-C", path.string(), "update-ref", "--stdin"}, std::nullopt, {},
                          existing.out);
    // The ids are listed from the source, because the copy has no refs left to walk from.
    auto ids = fixtures::run_command({"git", "-C", source.string(), "rev-list", "--all"}).out;
    std::istringstream lines(ids);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // main counts as one of the `count` branches, so the loop starts at 1: a count of 10000 gives
    // main and b00001 to b09999.
    std::string input = "create refs/heads/main " + all.front() + "\n";
    // The step of 7919 scatters neighbouring numbers over the history, and the remainder wraps it
    // round: with 100000 ids, branch 1 takes id 7919 and branch 13 takes 102947 % 100000 = 2947.
    // Since 7919 is prime, ids repeat early just when their number is a multiple of it.
    for (std::size_t i = 1; i < count; ++i)
        input +=
            fmt::format("create refs/heads/bench/b{:05} {}\n", i, all[(i * 7919) % all.size()]);
    fixtures::run_command({"git", "-C", path.string(), "update-ref", "--stdin"}, std::nullopt, {},
                          input);
    if (packed) fixtures::run_command({"git", "-C", path.string(), "pack-refs", "--all"});
    return path;
}

void warm_open(const fs::path& source) {
    for (bool packed : {true, false}) {
        const auto repo = ref_heavy_repo(source, 10000, packed);
        GraphService service;
        // This first build stays outside the clock, so the ten timed rounds are repeats on a
        // service that has seen the repository.
        if (!service.build_graph(repo.string())) std::exit(1);
        constexpr int reps = 10;
        const auto start = Clock::now();
        for (int i = 0; i < reps; ++i) {
            auto snap = service.build_graph(repo.string());
            auto layout = *service.layout(*snap, std::nullopt);
            (void)graph_dto_text(**snap, *layout);
        }
        // A mean over the rounds, not a median: one slow round moves the figure.
        const double ours = ms_since(start) / reps;
        // The peer reads the same refs but builds no graph. %(*objectname) is the object an
        // annotated tag points to and is empty for other refs.
        const double peer =
            git_ms(repo, {"for-each-ref", "--format=%(refname)%00%(*objectname)%(objectname)"});
        figure(fmt::format("warm open_graph, 10000 {} refs (goal 100 ms packed)",
                           packed ? "packed" : "loose"),
               ours, peer);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Both set-up calls come before the --peak-memory branch, because the child process reads
    // history too.
    fixtures::isolate_git_environment();
    init_history_reader();
    if (argc == 4 && std::string_view(argv[1]) == "--peak-memory") {
        const auto reading = std::string_view(argv[3]) == "parallel" ? CommitReading::Parallel
                                                                     : CommitReading::LibraryOnly;
        const auto m = measure_peak_private(argv[2], reading);
        fmt::print("{:.1f}\n{}\n", m.peak, m.phases);
        return 0;
    }
    std::vector<std::size_t> sizes{100000, 300000, 1000000};
    // A comma-separated list replaces the defaults: "1000,5000" gives two sizes. It needs at least
    // one number, since the warm open at the end uses the first, and text that is no number makes
    // stoul throw.
    if (const char* s = std::getenv("WRENLOCK_GRAPH_BENCH_SIZES")) {
        sizes.clear();
        std::istringstream in(s);
        for (std::string part; std::getline(in, part, ',');) sizes.push_back(std::stoul(part));
    }
    for (auto n : sizes) {
        const auto repo = synthetic_repo(n);
        cold_open(repo, fmt::format("{} commits synthetic", n));
        // With a list of smaller sizes the page and search figures are left out altogether.
        if (n >= 1000000) pages_and_search(repo);
    }
    // A real history: a copy of the git project's with its pull-request heads as remote
    // branches, when WRENLOCK_BENCH_REAL_REPO names one.
    // Without one, a synthetic history of that shape: thousands of open pull-request lanes.
    if (const char* real = std::getenv("WRENLOCK_BENCH_REAL_REPO"); real && *real)
        cold_open(fs::path(real), fs::path(real).filename().string());
    else
        cold_open(synthetic_repo(200000, true), "200000 commits synthetic, many open lanes");
    warm_open(synthetic_repo(sizes.front()));
}
