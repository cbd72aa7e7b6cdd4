#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/program_start.hpp"

namespace wrenlock {
namespace {

TEST(ProgramStart, TheContextIsBuiltOnAThreadOfItsOwnAndEachFailureIsTold) {
    bool deep = false;
    // The build runs with the large stack it needs: a 6 MiB frame does not overflow it.
    EXPECT_EQ(build_context_on_thread([&] {
                  volatile char frame[6 << 20];
                  frame[0] = 1;
                  frame[sizeof frame - 1] = 1;
                  deep = frame[0] == 1;
              }),
              ContextBuild::Built);
    EXPECT_TRUE(deep);
    EXPECT_EQ(build_context_on_thread([] { throw std::runtime_error("broken table"); }),
              ContextBuild::Failed);
    // A stack no system can give: the thread is never created, the build never runs.
    bool ran = false;
    EXPECT_EQ(build_context_on_thread([&] { ran = true; }, std::size_t{1} << 62),
              ContextBuild::NoThread);
    EXPECT_FALSE(ran);
    EXPECT_EQ(kNoContextThread, "unable to create thread with 8MiB stack");
    EXPECT_EQ(launch_error_text("cannot open display: :9"),
              "erreur au lancement de Wrenlock: cannot open display: :9");
}

}  // namespace
}  // namespace wrenlock
