#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

// The failure of reading or importing an icon file.
struct IconStoreError {
    enum class Kind { UnsupportedImage, ImageTooLarge, Missing, Io } kind;
    std::string text;  // Io only: the system's error text
};

AppError icon_store_app_error(IconStoreError error);

struct IconBytes {
    std::string bytes;
    bool svg = false;
};

// The content name: SipHash-1-3 (zero keys) over the byte count as 8 little-endian bytes, then
// the bytes.
IconFileName icon_content_name(std::string_view bytes, bool svg);

// Stores the bytes under their content name in `folder` (created when missing). An entry of
// that name that already exists is kept and nothing is written.
std::expected<IconFileName, std::string> store_icon_file(const std::filesystem::path& folder,
                                                         std::string_view bytes, bool svg);

std::expected<IconBytes, IconStoreError> read_icon_file(const std::filesystem::path& folder,
                                                        const IconFileName& name);

// Deletes every icon file of `folder` that `referenced` does not name; files whose names are
// not icon file names are never touched. Stops at the first failed deletion.
std::expected<void, std::string> sweep_icon_store(const std::filesystem::path& folder,
                                                  const std::vector<IconFileName>& referenced);

}  // namespace wrenlock
