/*
 * Keeps icon files in one folder under names computed from their content, so storing the same
 * bytes with the same svg flag twice leads to a single file. Storing returns the name, reading
 * takes that name and gives the bytes back with its svg flag, and the sweep deletes the icon files
 * the caller no longer lists. The functions share no state but the folder itself.
 */
#include "application/icon_store.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/fingerprint.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace fs = std::filesystem;

AppError icon_store_app_error(IconStoreError error) {
    switch (error.kind) {
        case IconStoreError::Kind::UnsupportedImage:
            return ErrorCode::UnsupportedImage;
        case IconStoreError::Kind::ImageTooLarge:
            return ErrorCode::ImageTooLarge;
        case IconStoreError::Kind::Missing:
            return ErrorCode::NotFound;
        case IconStoreError::Kind::Io:
            break;
    }
    return AppError::storage(std::move(error.text));
}

IconFileName icon_content_name(std::string_view bytes, bool svg) {
    std::string input;
    input.reserve(8 + bytes.size());
    auto size = static_cast<std::uint64_t>(bytes.size());
    // Low byte first, whatever the machine's byte order: a size of 300 (0x012C) gives 2C 01 and
    // six zero bytes. File names depend on this layout, so changing it would store known icons
    // again under new names.
    for (int i = 0; i < 8; ++i) {
        input.push_back(static_cast<char>(size & 0xFF));
        size >>= 8;
    }
    input.append(bytes);
    return icon_file_name(siphash13(input), svg);
}

std::expected<IconFileName, std::string> store_icon_file(const fs::path& folder,
                                                         std::string_view bytes, bool svg) {
    auto name = icon_content_name(bytes, svg);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    const auto target = folder / name.name;
    struct stat st;
    // lstat does not follow links, so even a dangling symbolic link counts as an existing entry.
    // Any lstat failure, not just a missing entry, goes on to the write.
    if (::lstat(target.c_str(), &st) == 0) return name;
    if (auto written = write_file_atomically(target, bytes); !written)
        return std::unexpected(written.error());
    return name;
}

std::expected<IconBytes, IconStoreError> read_icon_file(const fs::path& folder,
                                                        const IconFileName& name) {
    auto bytes = read_file_bytes(folder / name.name);
    if (!bytes) {
        if (bytes.error().not_found())
            return std::unexpected(IconStoreError{IconStoreError::Kind::Missing, {}});
        return std::unexpected(IconStoreError{IconStoreError::Kind::Io, bytes.error().text});
    }
    return IconBytes{std::move(*bytes), name.svg};
}

std::expected<void, std::string> sweep_icon_store(const fs::path& folder,
                                                  const std::vector<IconFileName>& referenced) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // A folder that does not exist holds nothing to sweep, which counts as success.
        if (errno == ENOENT) return {};
        return std::unexpected(os_error_text(errno));
    }
    std::expected<void, std::string> outcome;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;  // an unreadable entry ends the listing like its end does
        const std::string_view file(entry->d_name);
        if (!is_valid_utf8(file)) continue;
        const auto name = parse_icon_file_name(file);
        if (!name) continue;
        if (std::find(referenced.begin(), referenced.end(), *name) != referenced.end()) continue;
        if (::unlink((folder / name->name).c_str()) != 0) {
            // The text is taken before closedir can change errno, and leaving by break lets
            // closedir run. Files deleted earlier stay deleted.
            outcome = std::unexpected(os_error_text(errno));
            break;
        }
    }
    ::closedir(dir);
    return outcome;
}

}  // namespace wrenlock
