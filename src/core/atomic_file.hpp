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

// Replaces `path` whole: creates its missing parent folders, writes the bytes to the sibling
// with the extension "tmp", flushes it to disk, renames it over `path` and flushes the folder.
// A reader sees the old file or the new one, never a mixture, and a power loss cannot leave an
// empty file behind. On failure the old file is unchanged; a written temporary file stays.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

// Moves an unreadable settings file out of the way, to "<name>.illisible.json". An earlier
// set-aside copy is never overwritten: it first moves to the first free
// "<name>.illisible.<n>.json". Returns the set-aside path.
std::expected<std::filesystem::path, std::string> set_aside_unreadable_file(
    const std::filesystem::path& path);

}  // namespace wrenlock
