// Cost of the network runner on a large clone: run_remote_command with progress parsing and
// "remote-progress" events against plain `git clone --progress` of the same repository, over
// file:// and over the local smart-HTTP server, in the same run. Also the rate of events.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "application/remote_service.hpp"
#include "infrastructure/git_remote.hpp"
#include "support/bench_support.hpp"
#include "support/fixtures.hpp"
#include "support/git_http_server.hpp"

using namespace wrenlock;
namespace fs = std::filesystem;

namespace {

// The count is part of the cached repository's directory name, so another value builds a new
// repository beside the old one. The titles in main say "300k" as plain text and have to be
// changed with it.
constexpr int kCommits = 300000;
constexpr int kRuns = 3;

fs::path source_repository() {
    const auto repo = bench::cache_root() / ("synthetic-" + std::to_string(kCommits));
    // Git keeps a branch either as a loose file under refs/heads or as a line in packed-refs, so
    // either one marks the repository as built. A directory with neither goes to the script again.
    if (fs::exists(repo / "packed-refs") || fs::exists(repo / "refs" / "heads" / "main"))
        return repo;
    fs::create_directories(bench::cache_root());
    const auto script = fs::path(WRENLOCK_SOURCE_DIR) / "bench" / "make-synthetic-repo";
    bench::must(fixtures::run_command({script.string(), std::to_string(kCommits), repo.string()}),
                "make-synthetic-repo");
    return repo;
}

// git clone with its progress on a pipe read to the end, as a caller that shows nothing would.
void plain_clone(const std::string& url, const fs::path& dest) {
    int p[2];
    // Close-on-exec keeps both original pipe ends out of git; only the copy made on descriptor 2
    // survives the exec.
    if (::pipe2(p, O_CLOEXEC) != 0) bench::fail("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Git writes its progress to standard error, so that is the stream put on the pipe.
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    const pid_t pid = bench::spawn_git({"clone", "--progress", "--", url, dest.string()}, fa);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    char buf[65536];
    // Reading ends at end of file, which comes only once every write end is closed. That is why
    // the parent closes its own first, and why the reading precedes waitpid: a full pipe would
    // block git and neither side would move.
    while (::read(p[0], buf, sizeof buf) > 0) {
    }
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so WIFEXITED is tested before the code is read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench::fail("plain clone failed");
}

class CountingSink : public EventSink {
  public:
    void emit(std::string_view, const Json&) override { ++events; }
    // Atomic, so the count stays right even if events arrive from another thread.
    std::atomic<long> events{0};
};

long ours_clone(const std::string& url, const fs::path& dest) {
    CountingSink sink;
    RemoteProgressEmitter emitter(sink, "bench");
    // Never set, so the clone runs to its end or fails by itself.
    std::atomic<bool> cancel{false};
    const RemoteRunOptions options{cancel, emitter.callback(), nullptr};
    auto r = run_remote_command(dest.parent_path().string(), clone_arguments(url, dest.string()),
                                options);
    if (!r) bench::fail("clone failed: " + r.error().text);
    return sink.events.load();
}

struct Figures {
    double ours_ms, peer_ms;
    long events;
};

Figures measure(const std::string& url) {
    std::vector<double> ours, peer;
    // Each round overwrites this, so the count returned is that of the last round, while the times
    // are medians over all rounds.
    long events = 0;
    for (int i = 0; i < kRuns; ++i) {
        // A fresh directory each round gives both clones a destination that does not exist yet. It
        // is made and destroyed outside the timed lambdas.
        fixtures::TempDir dir;
        // Alternate the order so that neither side always meets a warm cache first.
        auto run_ours = [&] {
            ours.push_back(bench::time_ms([&] { events = ours_clone(url, dir / "ours"); }));
        };
        auto run_peer = [&] {
            peer.push_back(bench::time_ms([&] { plain_clone(url, dir / "peer"); }));
        };
        // With three runs, rounds 0 and 2 start with ours and round 1 with the peer.
        if (i % 2 == 0) {
            run_ours();
            run_peer();
        } else {
            run_peer();
            run_ours();
        }
    }
    return {bench::median(std::move(ours)), bench::median(std::move(peer)), events};
}

void report(const char* what, const Figures& f) {
    bench::print_figure(what, f.ours_ms, f.peer_ms, {.ms = 0, .ratio = 3});
    // The factor 1000 turns events per millisecond into events per second: 50 events in 2000 ms
    // print as 25 per second.
    std::printf("%s progress events: %ld in %.0f ms (%.0f per second)\n", what, f.events, f.ours_ms,
                f.events * 1000.0 / f.ours_ms);
}

}  // namespace

int main() {
    fixtures::isolate_git_environment();
    const auto source = source_repository();
    report("clone of 300k commits over file://", measure("file://" + source.string()));

    fixtures::GitHttpServer server;
    server.add_repository("synthetic.git", source);
    report("clone of 300k commits over local HTTP", measure(server.url("synthetic.git")));
    return 0;
}
