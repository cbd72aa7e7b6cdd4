/*
 * Puts a shell script named git ahead of the real one and reads back what each run recorded. The
 * constructor finds the real git and writes the script, env() supplies the two variables that the
 * script relies on, and runs() joins each .argv file to the .env file with the same stem.
 */
#include "support/git_stub.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace wrenlock::fixtures {

namespace {

// Takes NUL as a terminator, so "a\0b\0" gives two parts with no empty one at the end, while an
// empty argument in the middle is kept.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

GitStub::GitStub() {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "log");
    // The path is looked up now and written into the script; a lookup through PATH at run time
    // would find the stub again.
    auto real = run_command({"sh", "-c", "command -v git"}).out;
    while (!real.empty() && real.back() == '\n') real.pop_back();
    const auto script = dir_ / "bin" / "git";
    // A name that sorts by start time: nanoseconds since the epoch, then the pid.
    write_file(script,
               "#!/bin/sh\n"
               "n=$(date +%s%N)-$$\n"
               "printf '%s\\0' \"$@\" > \"$GIT_STUB_LOG/$n.argv\"\n"
               "env -0 > \"$GIT_STUB_LOG/$n.env\"\n"
               "exec '" +
                   real + "' \"$@\"\n");
    ::chmod(script.c_str(), 0755);
}

EnvPairs GitStub::env() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"GIT_STUB_LOG", (dir_ / "log").string()}};
}

std::vector<GitStub::Run> GitStub::runs() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "log"))
        if (entry.path().extension() == ".argv") files.push_back(entry.path());
    // Names begin with nanosecond counts of equal length, so sorting them as text also sorts them
    // by time.
    std::sort(files.begin(), files.end());
    std::vector<Run> out;
    for (const auto& file : files) {
        Run run;
        run.argv = split_nul(read_file(file));
        auto env_file = file;
        env_file.replace_extension(".env");
        for (const auto& entry : split_nul(read_file(env_file))) {
            // Only the first '=' separates: "A=b=c" gives A the value "b=c".
            const auto eq = entry.find('=');
            if (eq != std::string::npos) run.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        const auto stem = file.stem().string();
        // From "1700000000000000000-4242" this takes 4242; exec keeps the pid, so it is also the
        // real git's.
        run.pid = std::atoi(stem.substr(stem.find('-') + 1).c_str());
        out.push_back(std::move(run));
    }
    return out;
}

std::vector<GitStub::Run> GitStub::runs_with(const std::string& word) const {
    std::vector<Run> out;
    for (auto& run : runs())
        if (std::find(run.argv.begin(), run.argv.end(), word) != run.argv.end())
            out.push_back(std::move(run));
    return out;
}

}  // namespace wrenlock::fixtures
