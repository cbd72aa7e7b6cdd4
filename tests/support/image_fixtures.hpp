#pragma once

// Image files written at test time with the same libraries the import reads them with (and by
// hand for BMP and ICO, whose readers are our own).

#include <cstdint>
#include <string>
#include <vector>

namespace wrenlock::fixtures {

struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom

    // A pattern in which every pixel's colour says where it is.
    static Pixels gradient(std::uint32_t width, std::uint32_t height);
    static Pixels filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b, std::uint8_t a = 255);
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

std::string png_file(const Pixels& image);
std::string jpeg_file(const Pixels& image, int quality = 95);
// Frames of equal size; the first frame's pixels with alpha 0 become the transparent index.
std::string gif_file(const std::vector<Pixels>& frames);
std::string webp_lossless_file(const Pixels& image);
// Uncompressed, bottom-up, 24 bits per pixel.
std::string bmp24_file(const Pixels& image);
// 8 bits per pixel with a palette of the given colours (rgb triples), one index per pixel.
std::string bmp8_file(std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& palette_rgb,
                      const std::vector<std::uint8_t>& indices);
// A 32-bit DIB with alpha (and an empty mask) inside an ICO entry.
std::string ico_dib_entry(const Pixels& image);
struct IcoEntry {
    std::uint32_t width;  // 1..256
    std::uint32_t height;
    std::uint16_t bits;
    std::string data;  // a PNG file or a DIB
};
std::string ico_file(const std::vector<IcoEntry>& entries);

// The width and height in a PNG file's IHDR (0, 0 when it is not a PNG).
std::pair<std::uint32_t, std::uint32_t> png_dimensions(const std::string& png);
// Decoded with libpng to RGBA.
Pixels read_png(const std::string& png);

}  // namespace wrenlock::fixtures
