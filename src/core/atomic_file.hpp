#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace wrenlock {

// The text of an operating-system error as file operations report it:
// "{description} (os error {code})".
std::string os_error_text(int error_number);

struct FileReadError {
    int error_number = 0;  // 0 for content that is not UTF-8
    std::string text;
    bool not_found() const;
};

// Reads a whole file as bytes.
std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path);

// Reads a whole file that must be UTF-8 ("stream did not contain valid UTF-8" otherwise).
std::expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path);

// `path` with the extension of its last component replaced: workspace.json -> workspace.tmp.
std::filesystem::path sibling_with_extension(const std::filesystem::path& path,
                                             std::string_view extension);

// Replaces `path` whole: creates its missing parent folders, writes the bytes to a temporary
// sibling of this writer alone ("<stem>.<pid>-<n>.tmp", created exclusively), flushes it to
// disk, renames it over `path` and flushes the folder. A reader sees the old file or the new
// one, never a mixture, and a power loss cannot leave an empty file behind; writers in several
// processes never share a temporary file. On failure the old file is unchanged; a temporary
// file that was written completely stays when only the rename failed, any other is removed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

// An exclusive advisory lock (flock) on "<stem>.lock" beside `path` (created with its missing
// folders, never removed), held while the guard lives. It serialises read-modify-write of one
// file across processes, as a mutex does across threads; a process takes its own mutex first,
// so two guards of one process never wait on each other.
class FileLock {
  public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    friend std::expected<FileLock, std::string> lock_file_beside(const std::filesystem::path&);
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

std::expected<FileLock, std::string> lock_file_beside(const std::filesystem::path& path);

// Moves an unreadable settings file out of the way, to "<name>.illisible.json". An earlier
// set-aside copy is never overwritten: it first moves to the first free
// "<name>.illisible.<n>.json". Returns the set-aside path.
std::expected<std::filesystem::path, std::string> set_aside_unreadable_file(
    const std::filesystem::path& path);

}  // namespace wrenlock
