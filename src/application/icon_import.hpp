#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/icon_store.hpp"
#include "core/app_error.hpp"
#include "domain/workspace.hpp"

namespace wrenlock {

inline constexpr std::uint64_t kIconSourceMaxBytes = 20971520;
inline constexpr std::size_t kSvgIconMaxBytes = 524288;
inline constexpr std::uint32_t kDecodeMaxSide = 8192;
inline constexpr std::uint64_t kDecodeMaxMemory = 536870912;
inline constexpr std::uint32_t kStoredIconMaxSide = 128;

enum class ImageFormat { Png, Jpeg, Gif, WebP, Bmp, Ico };

// The raster format named by the file's leading bytes (at most 16 are looked at).
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// Valid UTF-8 that, past any byte-order marks and leading white space, starts with "<" and
// holds "<svg" in any ASCII case.
bool is_svg_content(std::string_view bytes);

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// UnsupportedImage or ImageTooLarge; the dimensions are read from the header and checked
// against the limits before any pixel is decoded. GIF and WebP give their first frame, ICO its
// largest entry.
std::expected<RgbaImage, IconStoreError> decode_image(std::string_view bytes);

// The size that fits within max_side x max_side with the proportions kept; an image that
// already fits keeps its size.
struct ImageSize {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const ImageSize&) const = default;
};
ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Lanczos3 resampling (in premultiplied alpha).
RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// The encoder's message on failure.
std::expected<std::string, std::string> encode_png(const RgbaImage& image);

// The bytes to store for a source file's content: an SVG verbatim, any other image decoded,
// fitted to 128 x 128 and encoded as PNG.
std::expected<IconBytes, AppError> convert_icon_image(std::string_view content);

struct ImportedIcon {
    IconFileName name;
    std::string bytes;  // as read back from the store
};

// Checks, converts and stores the image file `source` in the icon folder.
std::expected<ImportedIcon, AppError> import_icon_file(const std::filesystem::path& icons_dir,
                                                       const std::string& source);

}  // namespace wrenlock
