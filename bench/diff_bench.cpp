// Diff, line staging and blame figures, each against git doing the same work in the same run:
//  - the working diff of a 200 MB change stopping at the limit (tooLarge), with the memory held;
//  - apply_lines of one line in a 10 MB diff, end to end (show, re-read, build, apply);
//  - file_blame of a 20000-line file with a deep history, against git blame --porcelain alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.hpp"
#include "domain/blame.hpp"
#include "infrastructure/git_cli.hpp"
#include "infrastructure/git_commits.hpp"
#include "infrastructure/git_diff.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace wrenlock;

namespace {

constexpr std::size_t kHugeBytes = 200u << 20;
constexpr int kApplyLines = 400000;  // 13-byte lines: a diff of about 10 MB
constexpr int kBlameLines = 20000;
constexpr int kBlameCommits = 1000;

// Written in pieces so the benchmark process itself never holds the file.
void write_lines(const fs::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::string chunk;
    std::size_t written = 0;
    for (std::size_t i = 0; written < bytes; ++i) {
        chunk += fmt::format("line {:010}\n", i);
        if (chunk.size() >= (1u << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
}

fs::path huge_repo() {
    return bench::cached_repository("diff-huge", [](const fs::path& repo) {
        fixtures::write_file(repo / "big.txt", "x\n");
        fixtures::git(repo, {"add", "big.txt"});
        fixtures::git(repo, {"commit", "-q", "-m", "small"}, fixtures::next_commit_dates());
        write_lines(repo / "big.txt", kHugeBytes);
    });
}

fs::path apply_repo() {
    return bench::cached_repository("diff-apply", [](const fs::path& repo) {
        std::string before, after;
        for (int i = 0; i < kApplyLines; ++i) {
            before += fmt::format("old {:08}\n", i);
            after += fmt::format("new {:08}\n", i);
        }
        fixtures::write_file(repo / "f.txt", before);
        fixtures::git(repo, {"add", "f.txt"});
        fixtures::git(repo, {"commit", "-q", "-m", "before"}, fixtures::next_commit_dates());
        fixtures::write_file(repo / "f.txt", after);
    });
}

// Every commit rewrites 20 lines spread over the file, so blame walks the whole history.
fs::path blame_repo() {
    return bench::cached_repository("diff-blame", [](const fs::path& repo) {
        std::vector<std::string> lines(kBlameLines);
        for (int i = 0; i < kBlameLines; ++i)
            lines[i] = fmt::format("line {} of the original file", i);
        // Written to a file as it is made: the whole stream is hundreds of megabytes.
        const auto stream_file = repo.parent_path() / "diff-blame.stream";
        std::ofstream out(stream_file, std::ios::binary);
        for (int c = 1; c <= kBlameCommits; ++c) {
            std::string stream;
            if (c > 1)
                for (int k = 0; k < 20; ++k) {
                    const auto at = static_cast<std::size_t>((c * 7919 + k * 104729) % kBlameLines);
                    lines[at] = fmt::format("line {} changed by commit {}", at, c);
                }
            std::string content;
            for (const auto& l : lines) content += l + "\n";
            const auto message = fmt::format("change {}\n", c);
            stream += fmt::format(
                "commit refs/heads/main\nmark :{}\nauthor Author {} <a{}@example.com> {} +0000\n"
                "committer Bench <bench@example.com> {} +0000\ndata {}\n{}",
                c, c % 17, c % 17, 1704067200 + c * 60, 1704067200 + c * 60, message.size(),
                message);
            if (c > 1) stream += fmt::format("from :{}\n", c - 1);
            stream += fmt::format("M 100644 inline f.txt\ndata {}\n{}\n", content.size(), content);
            out << stream;
        }
        out.close();
        bench::must(
            fixtures::run_command(
                {"sh", "-c", "git fast-import --quiet < '" + stream_file.string() + "'"}, repo),
            "fast-import");
        fs::remove(stream_file);
        fixtures::git(repo, {"reset", "-q", "--hard", "main"});
    });
}

const GitArgs kDiffArgs{"--literal-pathspecs",
                        "-c",
                        "diff.suppressBlankEmpty=false",
                        "diff",
                        "-U3",
                        "--src-prefix=a/",
                        "--dst-prefix=b/",
                        "--no-ext-diff",
                        "--no-textconv",
                        "--no-color",
                        "--find-renames",
                        "--no-abbrev"};

std::string g_huge, g_apply, g_blame;
std::string g_self;
std::size_t g_blame_json = 0;

bool huge_diff_is_too_large() {
    auto d = working_file_diff(g_huge, "big.txt", std::nullopt, DiffSide::Unstaged, false, true);
    return d && d->diff.kind == FileDiff::Kind::TooLarge;
}

void BM_HugeOurs(benchmark::State& state) {
    for (auto _ : state)
        if (!huge_diff_is_too_large()) return state.SkipWithError("not tooLarge");
}

// git alone, its output read up to the same limit and then dropped.
void BM_HugeGit(benchmark::State& state) {
    std::string command = "git -C '" + g_huge + "'";
    for (const auto& a : kDiffArgs) command += " '" + a + "'";
    command += fmt::format(" -- big.txt | head -c {} >/dev/null", kFullDiffLimit + 1);
    for (auto _ : state) bench::must(fixtures::run_command({"sh", "-c", command}), "git diff");
}

void reset_index() {
    bench::must(fixtures::run_command({"git", "-C", g_apply, "reset", "-q", "--", "f.txt"}),
                "reset");
}

const LineSelection kFirstAdded{
    {0, static_cast<std::uint32_t>(kApplyLines)}};  // after the removals
std::string g_apply_fingerprint;

// The command's work: the diff re-read and compared, the patch built and applied.
void BM_ApplyOurs(benchmark::State& state) {
    for (auto _ : state) {
        if (auto r = apply_line_selection(g_apply, "f.txt", ApplyAction::Stage, kFirstAdded,
                                          g_apply_fingerprint);
            !r)
            return state.SkipWithError(app_error_message(r.error()).c_str());
        state.PauseTiming();
        reset_index();
        state.ResumeTiming();
    }
}

// git's share of it: the diff read, the one-line patch applied.
void BM_ApplyGit(benchmark::State& state) {
    GitArgs args = kDiffArgs;
    args.insert(args.end(), {"--", "f.txt"});
    auto text = run_git_bounded(g_apply, args, kFullDiffLimit);
    if (!text || text->too_large) return state.SkipWithError("no diff");
    const auto patch = build_partial_patch(text->bytes, kFirstAdded, ApplyAction::Stage);
    if (!patch) return state.SkipWithError("no patch");
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_git_bounded(g_apply, args, kFullDiffLimit));
        auto applied =
            run_git_with_input(g_apply, {"apply", "--whitespace=nowarn", "--cached", "-"}, *patch);
        if (!applied || !applied->success) return state.SkipWithError("apply failed");
        state.PauseTiming();
        reset_index();
        state.ResumeTiming();
    }
}

// Showing the lines first: working_diff's answer, its JSON text, against git's diff alone.
bool show_ours() {
    auto text =
        working_file_diff_text(g_apply, "f.txt", std::nullopt, DiffSide::Unstaged, false, true);
    benchmark::DoNotOptimize(text);
    return text && text->ends_with(",\"linesSelectable\":true}");
}

bool show_git() {
    GitArgs args = kDiffArgs;
    args.insert(args.end(), {"--", "f.txt"});
    auto r = run_git_bounded(g_apply, args, kFullDiffLimit);
    benchmark::DoNotOptimize(r);
    return r.has_value();
}

bool blame_ours() {
    auto b = read_file_blame(g_blame, std::nullopt, "f.txt");
    if (!b || b->lines.size() != kBlameLines) return false;
    auto json = blame_text(*b);
    g_blame_json = json.size();
    benchmark::DoNotOptimize(json);
    return true;
}

bool blame_git() {
    auto r = fixtures::run_command({"git", "-C", g_blame, "blame", "--porcelain", "--no-textconv",
                                    "--encoding=UTF-8", "--", "f.txt"});
    benchmark::DoNotOptimize(r.out);
    return r.exit_code == 0;
}

// All that file_blame adds to git's run is reading its porcelain text and writing the JSON;
// git's own time varies by tens of percent from run to run, far more than that share, so the
// share is timed alone on the same bytes (median of 7) to show what the ratio above can hold.
void print_blame_share() {
    auto r = fixtures::run_command({"git", "-C", g_blame, "blame", "--porcelain", "--no-textconv",
                                    "--encoding=UTF-8", "--", "f.txt"});
    bench::must(r, "git blame");
    std::vector<double> ours, git;
    for (int i = 0; i < 7; ++i) {
        ours.push_back(bench::time_ms([&] {
            FileBlame b{FileBlame::Kind::Lines, parse_blame_porcelain(r.out)};
            benchmark::DoNotOptimize(blame_text(b));
        }));
        git.push_back(bench::time_ms([] { benchmark::DoNotOptimize(blame_git()); }));
    }
    const double share = bench::median(ours), peer = bench::median(git);
    std::printf(
        "  file_blame's own work on git's answer (parse, JSON text): %.1f ms against git's "
        "%.1f ms, so ours is git's time x %.3f\n",
        share, peer, (peer + share) / peer);
    std::fflush(stdout);
}

}  // namespace

// The peak resident size of a fresh process doing one tooLarge read: "ours BEFORE AFTER" in KiB.
int measure_huge_memory() {
    const long before = bench::peak_rss_kib(RUSAGE_SELF);
    if (!huge_diff_is_too_large()) return 1;
    std::printf("%ld %ld\n", before, bench::peak_rss_kib(RUSAGE_SELF));
    return 0;
}

int main(int argc, char** argv) {
    fixtures::isolate_git_environment();
    g_self = fs::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--measure-huge-memory") {
        g_huge = argv[2];
        return measure_huge_memory();
    }
    g_huge = huge_repo().string();
    g_apply = apply_repo().string();
    g_blame = blame_repo().string();
    long rss_before_kb = 0, rss_after_kb = 0;
    {
        const auto r = fixtures::run_command({g_self, "--measure-huge-memory", g_huge});
        bench::must(r, "memory measurement");
        std::sscanf(r.out.c_str(), "%ld %ld", &rss_before_kb, &rss_after_kb);
    }

    bench::add_benchmark("huge_diff_ours", BM_HugeOurs, 3);
    bench::add_benchmark("huge_diff_git", BM_HugeGit, 3);
    bench::add_benchmark("apply_lines_ours", BM_ApplyOurs, 5);
    bench::add_benchmark("apply_lines_git", BM_ApplyGit, 5);
    // Line staging checks the fingerprint the shown diff answered.
    if (auto shown =
            working_file_diff(g_apply, "f.txt", std::nullopt, DiffSide::Unstaged, false, true))
        g_apply_fingerprint = shown->fingerprint;
    else
        bench::fail("working_diff of the 10 MB diff");
    bench::FigureReporter reporter;
    bench::run_benchmarks(argc, argv, reporter);

    bench::print_figure("working_diff of a 200 MB change to tooLarge (64 MiB limit)",
                        reporter.ms("huge_diff_ours"), reporter.ms("huge_diff_git"));
    std::printf(
        "working_diff tooLarge memory: peak resident %.1f MiB (%.1f MiB before), limit %.0f MiB\n",
        rss_after_kb / 1024.0, rss_before_kb / 1024.0, kFullDiffLimit / 1048576.0);
    bench::paired_figure("working_diff of a 10 MB diff, with its JSON text", 7, show_ours,
                         show_git);
    bench::print_figure("apply_lines of one line in that diff (re-read, check, build, apply)",
                        reporter.ms("apply_lines_ours"), reporter.ms("apply_lines_git"));
    bench::paired_figure("file_blame of a 20000-line file, 1000 commits (goal <= 1.05)", 7,
                         blame_ours, blame_git);
    std::printf("file_blame JSON size: %zu bytes for %d lines\n", g_blame_json, kBlameLines);
    print_blame_share();
    return 0;
}
