/*
 * Turns RGBA pixels into image files in memory and reads PNG files back. PNG, JPEG, GIF and WebP
 * go through their libraries, whose output is copied into a std::string. BMP and ICO are assembled
 * byte by byte: put16 and put32 write the numbers, info_header the shared DIB header and
 * row_stride the padded row length. An icon is built in two steps, with ico_dib_entry or png_file
 * making the data of an entry and ico_file adding the directory in front.
 */
#include "support/image_fixtures.hpp"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace wrenlock::fixtures {

namespace {

// Low byte first, whatever the host's byte order, as BMP and ICO require: 0x1234 is written as 34
// 12.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Writes the 40-byte DIB header. A positive height means that the rows are stored bottom-up, and
// so the callers write the last row first. `colors` is the number of palette entries, 0 when there
// is no palette.
void info_header(std::string& out, std::uint32_t width, std::int32_t height, std::uint16_t bits,
                 std::uint32_t colors) {
    put32(out, 40);
    put32(out, width);
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);  // uncompressed
    put32(out, 0);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colors);
    put32(out, 0);
}

// DIB rows are padded to a multiple of 4 bytes. Three pixels of 24 bits make 72 bits, (72 + 31) /
// 32 = 3 words, so 12 bytes for 9 bytes of colour.
std::size_t row_stride(std::uint32_t width, std::uint32_t bits) {
    return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

// Adds the 14-byte file header, which holds the total size and then the offset of the pixel rows.
// The offset is counted from the start of the file, so it has to include the palette.
std::string bmp_file(const std::string& dib_header_and_palette, const std::string& rows) {
    std::string out = "BM";
    put32(out, static_cast<std::uint32_t>(14 + dib_header_and_palette.size() + rows.size()));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(14 + dib_header_and_palette.size()));
    return out + dib_header_and_palette + rows;
}

// The output callback for giflib. UserData is the string passed to EGifOpen, and returning the
// full count reports that all bytes were written.
int gif_write(GifFileType* gif, const GifByteType* data, int count) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return count;
}

}  // namespace

// Red grows with x and green with y, while blue alternates like a chessboard. The max() avoids a
// division by zero for an image one pixel wide or high. With a width of 3, the reds are 0, 127 and
// 255.
Pixels Pixels::gradient(std::uint32_t width, std::uint32_t height) {
    Pixels p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* px = &p.rgba[(std::size_t{y} * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
            px[2] = static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40);
            px[3] = 255;
        }
    return p;
}

Pixels Pixels::filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b, std::uint8_t a) {
    Pixels p{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        p.rgba.insert(p.rgba.end(), {r, g, b, a});
    return p;
}

std::string png_file(const Pixels& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only computes the size needed; the second call writes into a
    // string of that size. A row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    out.resize(size);
    return out;
}

Pixels read_png(const std::string& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        throw std::runtime_error(png.message);
    // This must come after begin_read, which fills in the format found in the file. PNG_IMAGE_SIZE
    // depends on it, so the buffer gets 4 bytes per pixel whatever the file's own colour type.
    png.format = PNG_FORMAT_RGBA;
    Pixels p{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, p.rgba.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    return p;
}

std::pair<std::uint32_t, std::uint32_t> png_dimensions(const std::string& png) {
    // The signature takes 8 bytes, then the IHDR length and type take 4 each, which puts the width
    // at 16 and the height at 20, both big-endian. Hence at least 24 bytes are needed.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

std::string jpeg_file(const Pixels& image, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 4;
    // A libjpeg-turbo extension that accepts RGBA rows as they are and ignores the alpha. The
    // colour space must be set before jpeg_set_defaults, which derives the other parameters from
    // it, and the quality after it, or the defaults would replace the quality.
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.at(0, cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. The buffer comes from malloc
    // and is not released by jpeg_destroy_compress, hence the separate free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Works in two passes over the frames, because the global palette is written ahead of the pixels:
// the first collects the colours, the second writes the indices. `frames` must not be empty.
std::string gif_file(const std::vector<Pixels>& frames) {
    const auto& first = frames.front();
    // Index 0 is transparent; opaque colours follow.
    std::map<std::uint32_t, int> index;
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    int next = 1;
    // Returns the palette index of a pixel, adding a colour when it is first seen: red, blue, red
    // gives 1, 2, 1. Any pixel with alpha 0 maps to index 0, whatever its colour. Indices 1 to 255
    // are available, so the 256th distinct opaque colour throws.
    auto colour = [&](const std::uint8_t* px) {
        if (px[3] == 0) return 0;
        const std::uint32_t key = (px[0] << 16) | (px[1] << 8) | px[2];
        auto [it, added] = index.try_emplace(key, next);
        if (added) {
            if (next > 255) throw std::runtime_error("too many colours");
            map->Colors[next] = GifColorType{px[0], px[1], px[2]};
            ++next;
        }
        return it->second;
    };
    for (const auto& frame : frames)
        for (std::size_t i = 0; i < frame.rgba.size(); i += 4) colour(&frame.rgba[i]);
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(first.width), static_cast<int>(first.height), 8, 0,
                      map);
    // One row buffer serves every frame, so no frame may be wider than the first.
    std::vector<GifPixelType> line(first.width);
    for (const auto& frame : frames) {
        // The leading 1 turns transparency on and the two bytes after it are a delay of zero. A
        // control extension applies to the image that follows it, so each frame needs its own
        // before its descriptor.
        const GifByteType control[4] = {1, 0, 0, 0};  // transparent index 0
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                         false, nullptr);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            for (std::uint32_t x = 0; x < frame.width; ++x)
                line[x] = static_cast<GifPixelType>(colour(frame.at(x, y)));
            EGifPutLine(gif, line.data(), static_cast<int>(frame.width));
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string webp_lossless_file(const Pixels& image) {
    std::uint8_t* data = nullptr;
    // The stride is given in bytes, 4 per pixel. The library allocates `data`, which therefore has
    // to be released with WebPFree.
    const auto size = WebPEncodeLosslessRGBA(image.rgba.data(), static_cast<int>(image.width),
                                             static_cast<int>(image.height),
                                             static_cast<int>(image.width * 4), &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

std::string bmp24_file(const Pixels& image) {
    std::string header;
    info_header(header, image.width, static_cast<std::int32_t>(image.height), 24, 0);
    std::string rows;
    const auto stride = row_stride(image.width, 24);
    // Testing before the decrement keeps the unsigned counter from wrapping inside the loop: a
    // height of 2 visits rows 1 and 0.
    for (std::uint32_t y = image.height; y-- > 0;) {
        std::string row;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto* px = image.at(x, y);
            // BMP stores blue, green, red.
            row.push_back(static_cast<char>(px[2]));
            row.push_back(static_cast<char>(px[1]));
            row.push_back(static_cast<char>(px[0]));
        }
        row.resize(stride, '\0');
        rows += row;
    }
    return bmp_file(header, rows);
}

// `indices` is read row by row from the top and must hold width * height values. Palette entries
// are written as blue, green, red and a zero byte, so the 3 bytes of each given colour become 4.
std::string bmp8_file(std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& palette_rgb,
                      const std::vector<std::uint8_t>& indices) {
    std::string header;
    const auto colours = static_cast<std::uint32_t>(palette_rgb.size() / 3);
    info_header(header, width, static_cast<std::int32_t>(height), 8, colours);
    for (std::size_t i = 0; i < colours; ++i) {
        header.push_back(static_cast<char>(palette_rgb[i * 3 + 2]));
        header.push_back(static_cast<char>(palette_rgb[i * 3 + 1]));
        header.push_back(static_cast<char>(palette_rgb[i * 3]));
        header.push_back('\0');
    }
    std::string rows;
    for (std::uint32_t y = height; y-- > 0;) {
        std::string row;
        for (std::uint32_t x = 0; x < width; ++x)
            row.push_back(static_cast<char>(indices[std::size_t{y} * width + x]));
        row.resize(row_stride(width, 8), '\0');
        rows += row;
    }
    return bmp_file(header, rows);
}

std::string ico_dib_entry(const Pixels& image) {
    std::string out;
    // An icon's DIB counts the colour rows and the mask rows together, so a 16-pixel image
    // declares a height of 32.
    info_header(out, image.width, static_cast<std::int32_t>(image.height * 2), 32, 0);
    for (std::uint32_t y = image.height; y-- > 0;)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto* px = image.at(x, y);
            out += {static_cast<char>(px[2]), static_cast<char>(px[1]), static_cast<char>(px[0]),
                    static_cast<char>(px[3])};
        }
    // The mask has one bit per pixel in padded rows: 16 by 16 pixels take 4 * 16 = 64 bytes. Zero
    // bits mask nothing out, which leaves transparency to the alpha channel.
    out.append(row_stride(image.width, 1) * image.height, '\0');
    return out;
}

std::string ico_file(const std::vector<IcoEntry>& entries) {
    std::string out;
    put16(out, 0);
    // Type 1 marks an icon.
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    // The data starts after the 6-byte header and 16 bytes per entry. With two entries the first
    // begins at 38 and the second at 38 plus the first one's size, so the data must be appended in
    // the same order.
    std::size_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        // The size field is a single byte, in which 0 stands for 256.
        out.push_back(static_cast<char>(e.width == 256 ? 0 : e.width));
        out.push_back(static_cast<char>(e.height == 256 ? 0 : e.height));
        out.push_back('\0');
        out.push_back('\0');
        put16(out, 1);
        put16(out, e.bits);
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put32(out, static_cast<std::uint32_t>(offset));
        offset += e.data.size();
    }
    for (const auto& e : entries) out += e.data;
    return out;
}

}  // namespace wrenlock::fixtures
