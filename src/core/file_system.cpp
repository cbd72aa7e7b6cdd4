/*
 * Answers two questions about a path through POSIX calls: a failed `stat` reads as "not a
 * directory", while a failed `opendir` is reported as text.
 */
#include "core/file_system.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "core/atomic_file.hpp"

namespace wrenlock {

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<bool, std::string> is_directory_empty(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::unexpected(os_error_text(errno));
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        // These two stand for the directory itself and its parent, not for content.
        if (name == "." || name == "..") continue;
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

}  // namespace wrenlock
