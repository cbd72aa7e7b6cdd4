/*
 * Checks which program restart_executable picks and that restart_program replaces the calling
 * process. The two exec tests fork first, so only the child is replaced or sees the changed
 * APPIMAGE. The parent then judges by the exit status and, on success, by the file the script
 * wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "shell/process_restart.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

TEST(ProcessRestart, TheAppimageWhenSetElseTheRunningProgram) {
    EXPECT_EQ(restart_executable(std::string("/opt/Wrenlock.AppImage")), "/opt/Wrenlock.AppImage");
    EXPECT_EQ(restart_executable(std::string()), "/proc/self/exe");
    EXPECT_EQ(restart_executable(std::nullopt), "/proc/self/exe");
}

TEST(ProcessRestart, ExecsInPlaceWithTheSameArguments) {
    fixtures::TempDir dir;
    const auto program = dir.path() / "Wrenlock.AppImage";
    const auto out = dir.path() / "out";
    // The stream is a temporary, closed at the end of this statement: a script still open for
    // writing could not be executed.
    std::ofstream(program) << "#!/bin/sh\necho \"$$ $0 $1 $2\" > \"" << out.string() << "\"\n";
    ::chmod(program.c_str(), 0700);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("APPIMAGE", program.c_str(), 1);
        (void)restart_program({"wrenlock", "wrenlock://a", "b"});
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 99 here would mean that restart_program came back instead of replacing the child.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // Same process id: replaced, not a child (a script sees its own path as $0).
    EXPECT_EQ(line, std::to_string(child) + " " + program.string() + " wrenlock://a b");
}

TEST(ProcessRestart, AMissingProgramIsReported) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("APPIMAGE", "/nonexistent/Wrenlock.AppImage", 1);
        auto r = restart_program({"wrenlock"});
        ::_exit(!r && r.error().find("No such file") != std::string::npos ? 7 : 8);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // 7 stands for a returned error with the system's text, 8 for anything else.
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace wrenlock
