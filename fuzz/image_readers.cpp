// The image readers of the icon import (PNG, JPEG, GIF, WebP and our own BMP and ICO), and the
// whole conversion for the images small enough to resample quickly.
#include "application/icon_import.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlock;
    const auto bytes = fuzz::as_text(data, size);
    (void)sniff_image_format(bytes);
    (void)is_svg_content(bytes);
    auto image = decode_image(bytes);
    if (!image) return 0;
    fuzz::require(image->pixels.size() == std::size_t{image->width} * image->height * 4);
    if (std::size_t{image->width} * image->height <= 256 * 256) (void)convert_icon_image(bytes);
    return 0;
}
