/*
 * Swaps the running process image for a new run of the program, keeping the process id and passing
 * on the environment.
 */
#include "shell/process_restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/atomic_file.hpp"

extern char** environ;

namespace wrenlock {

std::string restart_executable(const std::optional<std::string>& appimage) {
    if (appimage && !appimage->empty()) return *appimage;
    return "/proc/self/exe";
}

std::expected<void, std::string> restart_program(const std::vector<std::string>& arguments) {
    const char* appimage = std::getenv("APPIMAGE");
    const std::string program =
        restart_executable(appimage ? std::optional<std::string>(appimage) : std::nullopt);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // Programs expect a name in argv[0], so an empty argument list gets the program's path.
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    // A successful execve discards unwritten stdio buffers, so all output streams are flushed
    // first.
    std::fflush(nullptr);
    ::execve(program.c_str(), argv.data(), environ);
    return std::unexpected("cannot restart the program: " + os_error_text(errno));
}

}  // namespace wrenlock
