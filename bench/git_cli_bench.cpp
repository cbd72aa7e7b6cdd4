// Cost of the git runners against the bare minimum for the same git work, in the same run:
//  - run_git of a small command (the fixed environment, -c, -C, poll loop, decoding) against a
//    plain spawn of the same git command line reading its output;
//  - run_git_with_input feeding 32 MiB to `git hash-object --stdin` against git reading the
//    same bytes from a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "infrastructure/git_cli.hpp"
#include "support/fixtures.hpp"

extern char** environ;

using namespace wrenlock;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// git with stdout on a pipe read to the end, stdin from `input_file` or /dev/null.
std::string plain_spawn(const std::vector<std::string>& args,
                        const char* input_file = "/dev/null") {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) fail("pipe");
    const int in = ::open(input_file, O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    std::vector<std::string> argv_s{"git"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ) != 0) fail("spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    ::close(in);
    std::string out;
    char buf[65536];
    for (ssize_t r; (r = ::read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(r));
    ::close(p[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return out;
}

template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void figure(const char* what, double ours, double peer) {
    std::printf("%s: ours %.2f ms, peer %.2f ms, ratio %.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main() {
    auto repo = testing::make_linear_repo(3);
    const std::string path = repo->str();

    {
        const GitArgs args{"rev-parse", "HEAD"};
        const auto expected = repo->rev("HEAD") + "\n";
        if (run_git(path, args).value_or("") != expected) fail("run_git gave another answer");
        const double ours = median_ms(200, [&] { benchmark::DoNotOptimize(run_git(path, args)); });
        const double peer = median_ms(200, [&] {
            benchmark::DoNotOptimize(plain_spawn({"-C", path, "rev-parse", "HEAD"}));
        });
        figure("run_git rev-parse HEAD, one call", ours, peer);
    }
    {
        testing::TempDir dir;
        const auto file = dir.path() / "input";
        std::string input(32u << 20, '\0');
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
        testing::write_file(file, input);
        const GitArgs args{"hash-object", "--stdin"};
        const auto peer_out = plain_spawn({"-C", path, "hash-object", "--stdin"}, file.c_str());
        const auto ours_out = run_git_with_input(path, args, input);
        if (!ours_out || !ours_out->success || ours_out->output != peer_out)
            fail("hash-object answers differ");
        const double ours =
            median_ms(15, [&] { benchmark::DoNotOptimize(run_git_with_input(path, args, input)); });
        const double peer = median_ms(15, [&] {
            benchmark::DoNotOptimize(
                plain_spawn({"-C", path, "hash-object", "--stdin"}, file.c_str()));
        });
        figure("run_git_with_input 32 MiB into hash-object --stdin", ours, peer);
    }
    return 0;
}
