// Cost of the git runners against the bare minimum for the same git work, in the same run:
//  - run_git of a small command (the fixed environment, -c, -C, poll loop, decoding) against a
//    plain spawn of the same git command line reading its output;
//  - run_git_with_input feeding 32 MiB to `git hash-object --stdin` against git reading the
//    same bytes from a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "infrastructure/git_cli.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"

using namespace wrenlock;

namespace {

// git with stdout on a pipe read to the end, stdin from `input_file` or /dev/null.
std::string plain_spawn(const std::vector<std::string>& args,
                        const char* input_file = "/dev/null") {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) bench::fail("pipe");
    const int in = ::open(input_file, O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    const pid_t pid = bench::spawn_git(args, fa);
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

}  // namespace

int main() {
    auto repo = fixtures::make_linear_repo(3);
    const std::string path = repo->str();

    {
        const GitArgs args{"rev-parse", "HEAD"};
        const auto expected = repo->rev("HEAD") + "\n";
        if (run_git(path, args).value_or("") != expected)
            bench::fail("run_git gave another answer");
        const double ours =
            bench::median_ms(200, [&] { benchmark::DoNotOptimize(run_git(path, args)); });
        const double peer = bench::median_ms(200, [&] {
            benchmark::DoNotOptimize(plain_spawn({"-C", path, "rev-parse", "HEAD"}));
        });
        bench::print_figure("run_git rev-parse HEAD, one call", ours, peer, {.ms = 2});
    }
    {
        fixtures::TempDir dir;
        const auto file = dir.path() / "input";
        std::string input(32u << 20, '\0');
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
        fixtures::write_file(file, input);
        const GitArgs args{"hash-object", "--stdin"};
        const auto peer_out = plain_spawn({"-C", path, "hash-object", "--stdin"}, file.c_str());
        const auto ours_out = run_git_with_input(path, args, input);
        if (!ours_out || !ours_out->success || ours_out->output != peer_out)
            bench::fail("hash-object answers differ");
        const double ours = bench::median_ms(
            15, [&] { benchmark::DoNotOptimize(run_git_with_input(path, args, input)); });
        const double peer = bench::median_ms(15, [&] {
            benchmark::DoNotOptimize(
                plain_spawn({"-C", path, "hash-object", "--stdin"}, file.c_str()));
        });
        bench::print_figure("run_git_with_input 32 MiB into hash-object --stdin", ours, peer,
                            {.ms = 2});
    }
    return 0;
}
