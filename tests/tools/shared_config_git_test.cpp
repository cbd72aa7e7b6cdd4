/*
 * Checks that workspace.json stays whole when several harness processes write it at once and when
 * a writer is killed. The first test runs three batches of theme changes against one folder while
 * a thread keeps reading the file, then compares the repository list with the one stored before.
 * The second starts a long batch, waits for the file's inode to change, kills the process and
 * parses what is left. Both also look for files that were set aside as unreadable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

extern char** environ;

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
namespace fs = std::filesystem;

// Themes alternate, starting with "dark", so each call asks for a value other than the one before
// it in the same batch.
std::string theme_calls(int count) {
    std::string calls;
    for (int i = 0; i < count; ++i)
        calls += std::string(R"({"command":"set_theme","args":{"theme":")") +
                 (i % 2 ? "light" : "dark") + "\"}}\n";
    return calls;
}

// A missing file gives 0, so its first creation counts as a change just as a later replacement
// does.
ino_t inode_of(const fs::path& file) {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The folder must exist, since the iterator throws otherwise.
std::vector<std::string> set_aside_files(const fs::path& config) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(config))
        if (e.path().filename().string().find("illisible") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

// Three harness processes writing one configuration folder at once, as the desktop program
// and the harness may: every write succeeds, nothing is set aside, the repository list stays,
// and every read of the file in the meantime parses.
TEST(SharedConfiguration, ConcurrentProcessesNeverLoseTheWorkspace) {
    TempDir config;
    auto first = make_linear_repo(1);
    auto second = make_linear_repo(1);
    const EnvPairs env{{"CONFIG_DIR", config.path().string()}};
    for (const auto* repo : {first.get(), second.get()})
        ASSERT_EQ(invoke("add_existing_repository", dump_json(Json{{"path", repo->str()}}), {}, env)
                      .exit_code,
                  0);
    const auto file = config / "workspace.json";
    // The list as stored before the concurrent part; theme changes must leave it exactly so.
    const Json repositories = (*parse_json_strict(read_file(file)))["repositories"];
    ASSERT_EQ(repositories.size(), 2u);

    constexpr int kCalls = 200;
    const auto calls = theme_calls(kCalls);
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0}, unreadable{0};
    std::thread reader([&] {
        while (writing) {
            // A failed read counts as unreadable too, so the file must be there at every moment:
            // deleting it and writing it again would be noticed.
            auto bytes = read_file_bytes(file);
            if (!bytes || !parse_json_strict(*bytes)) ++unreadable;
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Sized before the threads start, because each thread writes through a reference to its own
    // element. Growing the vector would break those references; as it is, no lock is needed.
    std::vector<CommandResult> results(3);
    std::vector<std::thread> writers;
    for (auto& result : results)
        writers.emplace_back([&] {
            result = run_command({invoke_path(), "--batch"}, std::nullopt, env, calls);
        });
    for (auto& w : writers) w.join();
    // Cleared only after the three writers have ended, so the reader covers the whole time of
    // writing.
    writing = false;
    reader.join();

    for (const auto& result : results) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        int answered = 0;
        std::size_t start = 0;
        while (start < result.out.size()) {
            const auto end = result.out.find('\n', start);
            const auto line = parse_json_strict(result.out.substr(start, end - start));
            ASSERT_TRUE(line);
            EXPECT_TRUE(line->contains("ok")) << dump_json(*line);
            ++answered;
            start = end + 1;
        }
        EXPECT_EQ(answered, kCalls);
    }
    // Without at least one read, the zero checked next would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unreadable.load(), 0);
    EXPECT_TRUE(set_aside_files(config.path()).empty());
    auto stored = parse_json_strict(read_file(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["repositories"], repositories);
    for (const auto& e : fs::directory_iterator(config.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();  // no temporary file left behind
}

// A writer killed at any moment leaves the previous file or the new one, never a damaged one.
TEST(SharedConfiguration, KilledWriterLeavesAValidFile) {
    TempDir config;
    const auto calls_file = config / "calls.jsonl";
    write_file(calls_file, theme_calls(2000));
    const auto workspace = config / "cfg" / "workspace.json";
    const std::string config_env = "CONFIG_DIR=" + (config / "cfg").string();
    // exec replaces the shell with the harness, so the pid returned by the spawn is the writer's
    // own and the kill reaches it. The paths arrive as $0 and $1 and need no quoting.
    const std::string script = "exec \"$0\" --batch < \"$1\" > /dev/null";
    std::string harness = invoke_path();
    int written = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<char*> argv{const_cast<char*>("/bin/sh"),          const_cast<char*>("-c"),
                                const_cast<char*>(script.c_str()),     harness.data(),
                                const_cast<char*>(calls_file.c_str()), nullptr};
        // An inherited CONFIG_DIR is dropped before the test's own is added, which leaves the
        // child a single value.
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("CONFIG_DIR=")) env_strings.emplace_back(*e);
        env_strings.push_back(config_env);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        // Rounds share one folder, so from the second on this is normally the file the previous
        // round left; 0 means there is none yet.
        const auto before = inode_of(workspace);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()), 0);
        // Killed while it writes: once its first write has replaced the file (a new inode),
        // after a delay that differs from round to round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (inode_of(workspace) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The extra wait is 0, 7, 14, 21, 28, 35, then 2 ms (42 % 40) and so on, with no value
        // repeated in the 20 rounds, so the kills fall at different points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds((round * 7) % 40));
        ::kill(pid, SIGKILL);
        // The process is reaped before the folder is examined, so nothing is still writing when
        // the file is read.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!fs::exists(workspace)) continue;
        ++written;
        EXPECT_TRUE(parse_json_strict(read_file(workspace))) << "round " << round;
        EXPECT_TRUE(set_aside_files(config / "cfg").empty()) << "round " << round;
    }
    // Rounds that leave no file are skipped above, so at least one must have had a file to check.
    EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace wrenlock
