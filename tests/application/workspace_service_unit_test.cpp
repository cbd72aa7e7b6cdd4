/*
 * Exercises loading, saving and updating the workspace file on a real temporary folder, plus the
 * reading of a folder path out of a git error message. Loading has three outcomes: a missing file
 * gives defaults, text that does not fit is moved aside and also gives defaults, and a file that
 * cannot be read as text is an error and stays where it is. The save test needs a process without
 * root rights, so it forks and gets the result back through a pipe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "application/workspace_service.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;
namespace fs = std::filesystem;

TEST(WorkspaceService, MissingFileGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    WorkspaceService service(dir / "config");
    auto ws = load_workspace(service.workspace_file());
    ASSERT_TRUE(ws);
    EXPECT_EQ(*ws, StoredWorkspace{});
    // Neither building the service nor loading may create the folder.
    EXPECT_FALSE(fs::exists(dir / "config"));
    EXPECT_EQ(service.icons_dir(), dir / "config/repository-icons");
}

TEST(WorkspaceService, UnparsableFileIsSetAsideAndDefaultsUsed) {
    TempDir dir;
    WorkspaceService service(dir.path());
    // The text is well-formed JSON, so it is its content that the loader refuses.
    write_file(service.workspace_file(),
               R"({"version":1,"repositories":["/a"],"openTabs":[],"theme":"Dark"})");
    auto ws = load_workspace(service.workspace_file());
    ASSERT_TRUE(ws);
    EXPECT_EQ(*ws, StoredWorkspace{});
    EXPECT_FALSE(fs::exists(service.workspace_file()));
    // The old bytes must survive unchanged under the new name, so that the user's list can still
    // be recovered by hand.
    EXPECT_EQ(read_file(dir / "workspace.illisible.json"),
              R"({"version":1,"repositories":["/a"],"openTabs":[],"theme":"Dark"})");

    // A save afterwards writes a fresh file.
    ASSERT_TRUE(save_workspace(service.workspace_file(), *ws));
    auto again = load_workspace(service.workspace_file());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, StoredWorkspace{});
}

TEST(WorkspaceService, UnreadableFileFailsAndStaysInPlace) {
    TempDir dir;
    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it, so the text is invalid.
    write_file(dir / "workspace.json", "{\"version\":1,\"repositories\":[\"\xc3\"]}");
    auto ws = load_workspace(dir / "workspace.json");
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error(), "stream did not contain valid UTF-8");
    EXPECT_TRUE(fs::exists(dir / "workspace.json"));
    EXPECT_FALSE(fs::exists(dir / "workspace.illisible.json"));

    // A directory in place of the file makes the read itself fail, and the system's message is
    // passed on.
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "sub/workspace.json");
    auto directory = load_workspace(dir / "sub/workspace.json");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

// Saving into a folder the process may not write keeps the old file. Root may write anywhere,
// so the save runs in a child that has given up root first.
TEST(WorkspaceService, SaveIntoReadOnlyFolderKeepsTheOldFile) {
    TempDir dir;
    const auto config = dir / "config";
    fs::create_directory(config);
    write_file(config / "workspace.json", "old");
    // Without write permission on the folder, no file can be created, renamed or removed in it,
    // even by its owner.
    ASSERT_EQ(::chmod(config.c_str(), 0555), 0);
    // The child has its own copy of memory, so a failed expectation there would not reach this
    // process. It sends its result as text instead.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The group goes first, because a process that has given up root may no longer change it.
        // Exit code 3 tells a failed drop apart from a failed save. The child leaves through
        // _exit, which runs no destructors, so it does not delete the temporary folder the parent
        // still uses.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        WorkspaceService service(config);
        auto saved = service.update([](StoredWorkspace& ws) { ws.repositories = {"/x"}; });
        const std::string text =
            saved ? "saved"
                  : std::string(error_code_text(saved.error().code)) + ": " + saved.error().text;
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The loop ends when read returns 0, which needs every write end closed, the parent's own copy
    // included.
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(config.c_str(), 0755);
    // Checked before the text, so a child that could not drop root is not mistaken for a wrong
    // answer.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "storage: Permission denied (os error 13)");
    EXPECT_EQ(read_file(config / "workspace.json"), "old");
}

}  // namespace
}  // namespace wrenlock

namespace wrenlock {
namespace {

TEST(WorkspaceService, SafeDirectoryCandidateUndoesGitQuoting) {
    const std::string intro =
        "fatal: detected dubious ownership in repository at '/x'\nTo add an exception for this "
        "directory, call:\n\n";
    // The first path is three shell pieces joined: a quoted part, an escaped quote and another
    // quoted part. Git quotes "!" in the same way. An unquoted path may hold spaces inside but
    // loses those at its end. A single quote alone has no partner and is returned as it stands,
    // while an empty quoted pair counts as no path.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {intro + "\tgit config --global --add safe.directory '/srv/o'\\''brien/app'\n",
         "/srv/o'brien/app"},
        {intro + "\tgit config --global --add safe.directory '/srv/wow'\\!'/x'\r\n", "/srv/wow!/x"},
        {intro + "\tgit config --global --add safe.directory /srv/plain app \n", "/srv/plain app"},
        {intro + "\tgit config --global --add safe.directory '\n", "'"},
        {intro + "\tgit config --global --add safe.directory ''\n", std::nullopt},
        {intro + "\tgit config --global --add safe.directory    \n", std::nullopt},
        {intro + "\tgit config --global --add safe.directory\n", std::nullopt},
        {"fatal: not a git repository\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(safe_directory_candidate(text), expected) << text;
}

}  // namespace
}  // namespace wrenlock
