/*
 * Appends timing marks to a file through one descriptor, opened by the first call and kept until
 * the process ends, so later changes to the variable have no effect.
 */
#include "core/start_marks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/json.hpp"

namespace wrenlock {

void start_mark(std::string_view name) {
    static const int fd = [] {
        const char* path = std::getenv("WRENLOCK_START_MARKS");
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    // A failed open ends here too, on every call.
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 500000 ns give 2000.5.
    const double ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    // One write per line: lines from several threads never interleave.
    const std::string line = dump_json(Json{{"mark", std::string(name)}, {"ms", ms}}) + "\n";
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
}

}  // namespace wrenlock
