/*
 * Checks the file helpers against a real file system: reading whole files, replacing a file
 * through a temporary sibling, locking beside a file and moving an unreadable file out of the way.
 * Each test makes its own TempDir and works under it, so none depends on what another left on
 * disk. Results test false on failure and then carry an error, which is why the tests assert the
 * outcome before they look at a value or an error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/atomic_file.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;
namespace fs = std::filesystem;

TEST(AtomicFile, ErrorTextsCarryTheOsCode) {
    EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
    TempDir dir;
    auto missing = read_file_bytes(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    // The byte FF can't occur in UTF-8, so the text reader refuses this file, while the byte
    // reader, which doesn't check the encoding, still returns it.
    write_file(dir / "bad.json", "{\"a\":\"\xff\"}");
    auto bad = read_text_file(dir / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "stream did not contain valid UTF-8");
    EXPECT_TRUE(read_file_bytes(dir / "bad.json"));
}

TEST(AtomicFile, WritesThroughTemporarySiblingAndCreatesFolders) {
    TempDir dir;
    const auto file = dir / "a/b/workspace.json";
    ASSERT_TRUE(write_file_atomically(file, "first"));
    // The first write had to create a/b; this one goes over an existing file, so both paths are
    // covered.
    ASSERT_TRUE(write_file_atomically(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir / "a/b")) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{file});  // no temporary file stays
    // The extension is replaced, not appended: workspace.json gives workspace.tmp, not
    // workspace.json.tmp.
    EXPECT_EQ(sibling_with_extension(file, "tmp"), dir / "a/b/workspace.tmp");
    EXPECT_EQ(sibling_with_extension(dir / "0123456789abcdef.png", "tmp"),
              dir / "0123456789abcdef.tmp");
}

TEST(AtomicFile, FailedRenameKeepsTheCompleteTemporaryFile) {
    TempDir dir;
    // A non-empty folder under the final name cannot be replaced by a file.
    fs::create_directories(dir / "workspace.json/inner");
    auto written = write_file_atomically(dir / "workspace.json", "content");
    ASSERT_FALSE(written);
    // Only the shape of the text is checked here, so the test doesn't depend on which error number
    // the rename gives.
    EXPECT_TRUE(written.error().ends_with(")")) << written.error();
    EXPECT_NE(written.error().find("(os error "), std::string::npos);
    std::vector<std::string> temporary;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".tmp") temporary.push_back(read_file(e.path()));
    // Comparing with a list of one element checks two things at once: a single temporary file is
    // left, and it holds the whole content.
    EXPECT_EQ(temporary, std::vector<std::string>{"content"});
    EXPECT_TRUE(fs::is_directory(dir / "workspace.json/inner"));
}

// Writers of one file, in threads or processes, each write their own temporary file: a
// temporary name already taken is never truncated or reused.
TEST(AtomicFile, ConcurrentWritersNeverShareATemporaryFile) {
    TempDir dir;
    const auto file = dir / "workspace.json";
    // Names a writer of this process could pick, taken already by someone else.
    for (int n = 0; n < 50; ++n)
        write_file(sibling_with_extension(
                       file, std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"),
                   "other");
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because the threads are joined before those variables go away.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                if (!write_file_atomically(file, std::string(1000, static_cast<char>('a' + t))))
                    ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const auto content = read_file(file);
    EXPECT_EQ(content.size(), 1000u);
    // Each writer repeats its own letter 1000 times, so a full length and a single letter show
    // that the final file came from one writer and not from a mix.
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(read_file(sibling_with_extension(
                      file, std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp")),
                  "other");
}

TEST(AtomicFile, LockBesideTheFileExcludesOtherProcesses) {
    TempDir dir;
    const auto file = dir / "cfg/workspace.json";
    const auto lock_path = (dir / "cfg/workspace.lock").string();
    {
        auto lock = lock_file_beside(file);
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_TRUE(fs::exists(lock_path));
        // With -n, flock doesn't wait: it exits with 1 at once when another process holds the
        // lock.
        EXPECT_EQ(fixtures::run_command({"flock", "-n", lock_path, "true"}).exit_code, 1);
        auto moved = std::move(*lock);  // the lock moves with the guard
        EXPECT_EQ(fixtures::run_command({"flock", "-n", lock_path, "true"}).exit_code, 1);
    }
    // Both guards are gone at the end of the block, so flock gets the lock, runs true and passes
    // on its exit code 0.
    EXPECT_EQ(fixtures::run_command({"flock", "-n", lock_path, "true"}).exit_code, 0);
    write_file(dir / "plain", "x");
    // plain is a regular file, so no lock file can be made under it and the call must report
    // failure.
    EXPECT_FALSE(lock_file_beside(dir / "plain/workspace.json"));
}

TEST(AtomicFile, SetAsideNeverOverwritesAnEarlierCopy) {
    TempDir dir;
    const auto file = dir / "workspace.json";
    // The newest copy takes the plain name each time. Round two moves "one" to number 1, and round
    // three moves "two" to number 2, so a higher number means a later copy.
    for (const char* content : {"one", "two", "three"}) {
        write_file(file, content);
        auto moved = set_aside_unreadable_file(file);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, dir / "workspace.illisible.json");
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(read_file(dir / "workspace.illisible.json"), "three");
    EXPECT_EQ(read_file(dir / "workspace.illisible.1.json"), "one");
    EXPECT_EQ(read_file(dir / "workspace.illisible.2.json"), "two");

    auto missing = set_aside_unreadable_file(dir / "atlassian.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace wrenlock
