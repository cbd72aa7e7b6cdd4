/*
 * Turns a picture into an icon the store can hold: SVG text passes through unchanged, while raster
 * formats are decoded, shrunk if needed and written again as PNG. import_icon_file checks and
 * reads the source, hands it to convert_icon_image, then stores the result and reads it back.
 * decode_image picks a decoder from the leading bytes, and the decoders meet in one form,
 * RgbaImage: rows from top to bottom, four bytes a pixel, colour not premultiplied.
 * check_dimensions runs before a pixel buffer is sized, and decoding failures end as one of two
 * errors, unsupported or too large.
 */
#include "application/icon_import.hpp"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/atomic_file.hpp"
#include "core/text.hpp"

namespace wrenlock {

namespace {

using Failure = std::unexpected<IconStoreError>;

IconStoreError unsupported() {
    return {IconStoreError::Kind::UnsupportedImage, {}};
}
IconStoreError too_large() {
    return {IconStoreError::Kind::ImageTooLarge, {}};
}

// The pixel buffer is what the decoders allocate in proportion to the image; the side limit
// keeps it well inside the memory budget, which is checked too in case the limits change.
std::expected<void, IconStoreError> check_dimensions(std::uint64_t width, std::uint64_t height) {
    // An empty side means a damaged header, so it counts as unsupported and not as a size problem.
    if (width == 0 || height == 0) return Failure(unsupported());
    // The sides are capped before they are multiplied, which keeps the product below within bounds
    // even for the full 32-bit values a header can state.
    if (width > kDecodeMaxSide || height > kDecodeMaxSide) return Failure(too_large());
    if (width * height * 4 > kDecodeMaxMemory) return Failure(too_large());
    return {};
}

// Reads two bytes, low one first: 34 12 gives 0x1234. There is no bounds check, so callers must
// have tested the length. The casts to unsigned char stop bytes from 0x80 up from being
// sign-extended.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) |
           (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

bool starts_with_bytes(std::string_view bytes, std::string_view signature, std::size_t at = 0) {
    // The length test must come first, since substr throws when its start lies past the end.
    return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// ---- PNG (libpng) ----

struct PngReadState {
    std::string_view data;
    std::size_t pos = 0;
    // Carries the reason of a refusal out of png_decode_into, which can only return false.
    bool too_large = false;
};

// libpng's read callback has no way to return a short count, so running out of data must leave
// through png_error, which reaches png_fail and its jump.
void png_read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (count > state->data.size() - state->pos) png_error(png, "truncated");  // pos <= size
    std::memcpy(out, state->data.data() + state->pos, count);
    state->pos += count;
}

// libpng requires that an error handler does not return; this one jumps back to the setjmp of the
// running decode. The message is dropped, as the caller reports only the kind of error.
void png_fail(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}
void png_ignore_warning(png_structp, png_const_charp) {}

// Runs between setjmp and libpng only: nothing here has a destructor that a longjmp would skip.
bool png_decode_into(png_structp png, png_infop info, PngReadState* state, RgbaImage* image,
                     std::vector<png_bytep>* rows) {
    // Must precede the other libpng calls here, since an error in one of them lands on this line.
    // The caller owns the structs, the image and the row list, and cleans them up after either
    // result.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, png_read_bytes);
    // Our own check follows the header; libpng's limits only stop absurd values first.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Bounds the memory a single ancillary chunk may claim, which the pixel size limits do not
    // cover.
    png_set_chunk_malloc_max(png, kIconSourceMaxBytes);
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (auto ok = check_dimensions(width, height); !ok) {
        state->too_large = ok.error().kind == IconStoreError::Kind::ImageTooLarge;
        return false;
    }
    // These transforms bring the PNG colour types to 8-bit RGBA: palettes, low-depth greys and
    // transparency chunks are expanded, 16-bit samples cut to 8, grey spread over three channels,
    // and an opaque alpha added where there is none. They take effect in png_read_update_info, so
    // they must be set before it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below assume four bytes a pixel; if the transforms gave another row length,
    // libpng would write outside its row.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return false;
    image->width = width;
    image->height = height;
    image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // png_read_image wants the address of every row at once, because an interlaced image is filled
    // in over several passes.
    rows->resize(height);
    for (std::uint32_t y = 0; y < height; ++y)
        (*rows)[y] = image->pixels.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows->data());
    return true;
}

// PNG stores its numbers high byte first, the reverse of le32. Four bytes must be available at the
// offset.
std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::expected<RgbaImage, IconStoreError> decode_png(std::string_view bytes) {
    // IHDR is always the first chunk: its size decides before libpng reads any further.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR")
        if (auto ok = check_dimensions(be32(bytes, 16), be32(bytes, 20));
            !ok && ok.error().kind == IconStoreError::Kind::ImageTooLarge)
            return Failure(ok.error());
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    if (!png) return Failure(unsupported());
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Failure(unsupported());
    }
    // The objects with destructors live in this frame, which no longjmp skips, so they are
    // released normally after a failed decode too.
    PngReadState state{bytes};
    RgbaImage image;
    std::vector<png_bytep> rows;
    const bool ok = png_decode_into(png, info, &state, &image, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return Failure(state.too_large ? too_large() : unsupported());
    return image;
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegErrors {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and jpeg_fail casts it to
    // the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool too_large = false;
};

// Replaces libjpeg's default handler, which would exit the process. Running out of memory is told
// apart from damage, so the user learns that the image is too large.
void jpeg_fail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) errors->too_large = true;
    std::longjmp(errors->jump, 1);
}

// A truncated stream is damage, not something to fill in with grey.
void jpeg_message(j_common_ptr cinfo, int level) {
    // A negative level marks a warning. Warnings other than the early end of data are passed over,
    // and decoding goes on.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(cinfo);
}

bool jpeg_decode_into(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::string_view bytes,
                      RgbaImage* image) {
    // Set before the decompressor is created, because creating it can already raise an error.
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = static_cast<long>(kDecodeMaxMemory);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (auto ok = check_dimensions(cinfo->image_width, cinfo->image_height); !ok) {
        errors->too_large = ok.error().kind == IconStoreError::Kind::ImageTooLarge;
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // libjpeg does not convert CMYK to RGB, so those files are read as CMYK and converted below.
    // Both choices give four bytes a pixel, so one buffer size serves them, and the RGBA output
    // comes with an opaque alpha.
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    const auto width = cinfo->output_width;
    const auto height = cinfo->output_height;
    image->width = width;
    image->height = height;
    image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // Reading a row advances output_scanline, which both ends the loop and selects the next
    // destination row.
    while (cinfo->output_scanline < height) {
        JSAMPROW row =
            image->pixels.data() + static_cast<std::size_t>(cinfo->output_scanline) * width * 4;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    if (cmyk) {
        // Adobe writes CMYK inverted; libjpeg passes the samples through as stored.
        const bool inverted = cinfo->saw_Adobe_marker;
        auto* p = image->pixels.data();
        for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
            unsigned c = p[i], m = p[i + 1], yy = p[i + 2], k = p[i + 3];
            // After this step 255 means no ink in either case. A stored inverted cyan of 255 with
            // black 128 gives red 255 * 128 / 255 = 128; stored plainly, as 0 and 127, it becomes
            // the same pair and the same red.
            if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
            p[i] = static_cast<std::uint8_t>(c * k / 255);
            p[i + 1] = static_cast<std::uint8_t>(m * k / 255);
            p[i + 2] = static_cast<std::uint8_t>(yy * k / 255);
            p[i + 3] = 255;
        }
    }
    return true;
}

std::expected<RgbaImage, IconStoreError> decode_jpeg(std::string_view bytes) {
    // Zeroed so that jpeg_destroy_decompress below can run even when creation failed before the
    // memory manager was set up.
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    errors.mgr.emit_message = jpeg_message;
    RgbaImage image;
    const bool ok = jpeg_decode_into(&cinfo, &errors, bytes, &image);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return Failure(errors.too_large ? too_large() : unsupported());
    return image;
}

// ---- GIF (giflib), first frame ----

struct GifSource {
    std::string_view data;
    std::size_t pos = 0;
};

// Copies what is left when less than count remains. giflib takes the short count as a read error,
// so truncated data ends the decode. pos cannot pass the end.
int gif_read_bytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(count), source->data.size() - source->pos);
    std::memcpy(out, source->data.data() + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    // Closes the file on each way out of decode_gif. The result of closing is ignored, since the
    // pixels have been copied or the decode has already failed.
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::expected<RgbaImage, IconStoreError> decode_gif(std::string_view bytes) {
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gif_read_bytes, &error));
    if (!gif) return Failure(unsupported());
    // The logical screen is the canvas; a zero side leaves it to the first frame.
    if (gif->SWidth < 0 || gif->SHeight < 0) return Failure(unsupported());
    if (gif->SWidth > 0 && gif->SHeight > 0)
        if (auto ok = check_dimensions(gif->SWidth, gif->SHeight); !ok) return Failure(ok.error());
    int transparent = -1;
    // Walks the records up to the first image. Reaching the terminator or the end of the data
    // before one means there is no picture to return.
    while (true) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return Failure(unsupported());
        if (type == TERMINATE_RECORD_TYPE) return Failure(unsupported());
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                return Failure(unsupported());
            // The first byte of a block is its length, followed by the flags, a two-byte delay and
            // the transparent index. Bit 0 of the flags says whether that index counts, so a later
            // block without it clears an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                transparent = (block[1] & 1) ? block[4] : -1;
            }
            // The remaining sub-blocks must be consumed, or the next record would be looked for in
            // the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    return Failure(unsupported());
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Failure(unsupported());
        const auto& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
            return Failure(unsupported());
        if (auto ok = check_dimensions(desc.Width, desc.Height); !ok) return Failure(ok.error());
        std::uint32_t width = gif->SWidth, height = gif->SHeight;
        // Without a logical screen, the canvas reaches from the origin to the far edge of the
        // frame: left 10 and width 20 give a width of 30. The offset can push it over the limit,
        // so it is checked again.
        if (width == 0 || height == 0) {
            width = static_cast<std::uint32_t>(desc.Left + desc.Width);
            height = static_cast<std::uint32_t>(desc.Top + desc.Height);
            if (auto ok = check_dimensions(width, height); !ok) return Failure(ok.error());
        }
        // A colour table of the frame takes precedence over the shared one.
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colors || !colors->Colors) return Failure(unsupported());
        RgbaImage image;
        image.width = width;
        image.height = height;
        // Zero bytes are fully transparent, so whatever the frame does not cover stays clear.
        image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        auto put_row = [&](int frame_row) {
            const auto y = static_cast<std::uint32_t>(desc.Top + frame_row);
            // A frame may reach beyond the canvas. Its rows are still read from the stream, but
            // the part outside is not drawn.
            if (y >= height) return;
            for (int x = 0; x < desc.Width; ++x) {
                const auto cx = static_cast<std::uint32_t>(desc.Left + x);
                if (cx >= width) break;
                const int index = line[static_cast<std::size_t>(x)];
                // Skipping the pixel leaves it transparent, which also covers an index beyond the
                // colour table.
                if (index == transparent || index >= colors->ColorCount) continue;
                auto* p = &image.pixels[(static_cast<std::size_t>(y) * width + cx) * 4];
                p[0] = colors->Colors[index].Red;
                p[1] = colors->Colors[index].Green;
                p[2] = colors->Colors[index].Blue;
                p[3] = 255;
            }
        };
        if (desc.Interlace) {
            constexpr int kStart[] = {0, 4, 2, 1};
            constexpr int kStep[] = {8, 8, 4, 2};
            // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9, so the row number and not the arrival order decides
            // where a line is drawn.
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                        return Failure(unsupported());
                    put_row(row);
                }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                    return Failure(unsupported());
                put_row(row);
            }
        }
        return image;
    }
}

// ---- WebP (libwebp), first frame ----

std::expected<RgbaImage, IconStoreError> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return Failure(unsupported());
    // Clamping to zero keeps a negative side from turning into a huge unsigned one; it is then
    // refused as empty.
    if (auto ok = check_dimensions(static_cast<std::uint32_t>(std::max(features.width, 0)),
                                   static_cast<std::uint32_t>(std::max(features.height, 0)));
        !ok)
        return Failure(ok.error());
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(features.width);
    image.height = static_cast<std::uint32_t>(features.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // The simple decoder handles still images only; an animated file needs the animation decoder,
    // which composes the first frame on the full canvas.
    if (!features.has_animation) {
        if (!WebPDecodeRGBAInto(data, bytes.size(), image.pixels.data(), image.pixels.size(),
                                static_cast<int>(image.width * 4)))
            return Failure(unsupported());
        return image;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return Failure(unsupported());
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData input{data, bytes.size()};
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&input, &options), WebPAnimDecoderDelete);
    if (!decoder) return Failure(unsupported());
    WebPAnimInfo info;
    // The copy below takes the size of our buffer, so the canvas must match the size that buffer
    // was made for.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
        info.canvas_height != image.height)
        return Failure(unsupported());
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame)
        return Failure(unsupported());
    // The frame belongs to the decoder and is freed with it, so it is copied before returning.
    std::memcpy(image.pixels.data(), frame, image.pixels.size());
    return image;
}

// ---- BMP and ICO (our own readers) ----

struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    // Derives the position and range of a channel from its bits. For 0x03E0 the shift is 5 and
    // five bits are set, so max is 31. The 64-bit one keeps a full 32-bit mask from overflowing.
    explicit ChannelMask(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = (std::uint64_t{1} << std::popcount(m)) - 1;
    }
    // The set bits must form one block, as scale shifts once and divides by max. For 0x03E0, 32 -
    // 5 - 22 leading zeros gives 5, which equals the bit count; a gap would make the two differ.
    bool contiguous() const {
        return !mask || std::popcount(mask) == 32 - shift - std::countl_zero(mask);
    }
    // Spreads the channel over 0 to 255, rounded to nearest: a five-bit 16 gives (16 * 255 + 15) /
    // 31 = 132. An absent channel gives 0, which also avoids dividing by zero.
    std::uint8_t scale(std::uint32_t value) const {
        if (!mask) return 0;
        const std::uint64_t v = (value & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// Run-length encoded rows (RLE8 or RLE4), bottom-up; pixels the runs skip stay transparent.
std::expected<RgbaImage, IconStoreError> decode_rle(std::string_view data, std::uint32_t w,
                                                    std::uint32_t h, std::uint32_t bpp,
                                                    const Palette& palette) {
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(data[at]); };
    // Position in file order, with y counted up from the bottom row. Both may run past the image,
    // as the data can ask for that.
    std::uint64_t x = 0, y = 0;
    auto put = [&](unsigned index) {
        // Pixels outside the image or the palette are dropped, but x still advances, so a run that
        // is too long does not wrap into the next row.
        if (x < w && y < h && index < palette.size()) {
            auto* p = &image.pixels[((h - 1 - y) * w + x) * 4];
            p[0] = palette[index][0];
            p[1] = palette[index][1];
            p[2] = palette[index][2];
            p[3] = 255;
        }
        ++x;
    };
    // `pos` never passes the end, so `left()` cannot wrap: each step is checked against what is
    // left before it is taken, and data that stops inside a run (its pad byte included) or
    // before the end marker is truncated.
    std::size_t pos = 0;
    auto left = [&] { return data.size() - pos; };
    while (true) {
        if (left() < 2) return Failure(unsupported());
        const unsigned count = byte(pos), value = byte(pos + 1);
        pos += 2;
        if (count > 0) {
            // In RLE4 the value holds two indexes that alternate, high half first: count 5 with
            // value 0x12 draws 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count; ++i)
                put(bpp == 8 ? value : (i % 2 ? value & 0x0F : value >> 4));
            continue;
        }
        // A count of zero makes the second byte a command: 0 ends the row, 1 ends the picture, 2
        // moves by the two bytes that follow, and 3 or more announces that many literal pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return image;
        } else if (value == 2) {
            if (left() < 2) return Failure(unsupported());
            x += byte(pos);
            y += byte(pos + 1);
            pos += 2;
        } else {
            // Literal pixels, padded to a 16-bit boundary.
            const std::size_t length = bpp == 8 ? value : (value + 1) / 2;
            // Five RLE4 pixels take 3 bytes and a pad byte, so 4 are consumed; four RLE8 pixels
            // take 4 bytes and need no padding.
            const std::size_t step = length + (length % 2);
            if (left() < step) return Failure(unsupported());
            for (unsigned i = 0; i < value; ++i)
                put(bpp == 8 ? byte(pos + i)
                             : (i % 2 ? byte(pos + i / 2) & 0x0F : byte(pos + i / 2) >> 4));
            pos += step;
        }
        if (y > h) return image;  // past the last row: nothing more can show
    }
}

// A device-independent bitmap: `dib` starts at its header. `pixels_at` is where the pixel rows
// begin (a BMP file says; in an ICO they follow the palette). In an ICO the height covers the
// colour rows and the transparency mask below them, and 32-bit pixels carry alpha.
std::expected<RgbaImage, IconStoreError> decode_dib(std::string_view dib,
                                                    std::optional<std::size_t> pixels_at,
                                                    bool in_icon) {
    // Twelve bytes are the shortest header accepted and enough to read its size field; longer
    // headers are checked against the data before their fields are read.
    if (dib.size() < 12) return Failure(unsupported());
    const std::uint32_t header_size = le32(dib, 0);
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0, colors_used = 0;
    std::size_t palette_entry = 4;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool have_masks = false;
    // Moves forward past separate masks and then the palette, and so ends up where the pixels
    // start when the caller gives no offset.
    std::size_t after_header = header_size;
    if (header_size == 12) {
        width = le16(dib, 4);
        height = le16(dib, 6);
        bpp = le16(dib, 10);
        palette_entry = 3;
    } else if (header_size >= 40 && header_size <= dib.size()) {
        width = static_cast<std::int32_t>(le32(dib, 4));
        height = static_cast<std::int32_t>(le32(dib, 8));
        bpp = le16(dib, 14);
        compression = le32(dib, 16);
        colors_used = le32(dib, 32);
        if (compression == 3 || compression == 6) {
            have_masks = true;
            const std::size_t count = compression == 6 ? 4 : 3;
            // Headers of 52 bytes or more contain the colour masks, and from 56 the alpha mask
            // too. A shorter one is followed by them, so they also have to be skipped to find the
            // palette or pixels.
            if (header_size >= 52) {
                for (std::size_t i = 0; i < 3; ++i) masks[i] = le32(dib, 40 + 4 * i);
                if (header_size >= 56) masks[3] = le32(dib, 52);
            } else {
                if (dib.size() < 40 + 4 * count) return Failure(unsupported());
                for (std::size_t i = 0; i < count; ++i) masks[i] = le32(dib, 40 + 4 * i);
                after_header += 4 * count;
            }
        }
    } else {
        return Failure(unsupported());
    }
    if (dib.size() < after_header) return Failure(unsupported());
    // Embedded JPEG or PNG data (compressions 4 and 5) is not read.
    const bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
    if (compression != 0 && compression != 3 && compression != 6 && !rle)
        return Failure(unsupported());
    // Run-length data is accepted only bottom-up and outside icons, the one layout decode_rle
    // produces.
    if (rle && (in_icon || height < 0)) return Failure(unsupported());
    if (have_masks && bpp != 16 && bpp != 32) return Failure(unsupported());
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Failure(unsupported());
    // A negative height marks rows stored from top to bottom. The sign is noted here because the
    // height is made positive next; 64-bit arithmetic keeps the lowest 32-bit value from
    // overflowing.
    const bool top_down = height < 0;
    if (height < 0) height = -height;
    // A stored height of 64 stands for 32 colour rows and 32 mask rows.
    if (in_icon) height /= 2;
    if (width <= 0) return Failure(unsupported());
    if (auto ok =
            check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
        !ok)
        return Failure(ok.error());
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);

    Palette palette;
    if (bpp <= 8) {
        // A colour count of zero means the full palette, 16 entries for 4 bits. The cap at 256
        // keeps the size computation small.
        std::size_t count = colors_used ? colors_used : (std::size_t{1} << bpp);
        if (count > 256) return Failure(unsupported());
        if (dib.size() < after_header + count * palette_entry) return Failure(unsupported());
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = after_header + i * palette_entry;
            // Entries are stored blue, green, red; the fourth byte of the longer form is skipped
            // by the step of palette_entry.
            palette.push_back({static_cast<std::uint8_t>(dib[at + 2]),
                               static_cast<std::uint8_t>(dib[at + 1]),
                               static_cast<std::uint8_t>(dib[at])});
        }
        after_header += count * palette_entry;
    }
    if (!have_masks) {
        // Without masks in the file, 16-bit pixels hold five bits a channel and 32-bit ones a byte
        // each. The top byte is taken as alpha only in an icon; elsewhere its mask stays zero and
        // the pixel opaque.
        if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        if (bpp == 32) masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
        if (bpp == 32 && in_icon) masks[3] = 0xFF000000;
    }
    const ChannelMask channels[4] = {ChannelMask(masks[0]), ChannelMask(masks[1]),
                                     ChannelMask(masks[2]), ChannelMask(masks[3])};
    for (const auto& c : channels)
        if (!c.contiguous()) return Failure(unsupported());

    const std::size_t offset = pixels_at.value_or(after_header);
    if (rle) {
        if (offset > dib.size()) return Failure(unsupported());
        return decode_rle(dib.substr(offset), w, h, bpp, palette);
    }
    // Rows are padded to four bytes: 10 pixels of 24 bits need 30 bytes and occupy 32.
    const std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    // Dividing what is left by the stride counts the whole rows available without a product that
    // could overflow. The offset is tested first so that the subtraction cannot wrap.
    if (offset > dib.size() || (dib.size() - offset) / stride < h) return Failure(unsupported());
    const std::string_view rows = dib.substr(offset);

    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(rows.data()) + y * stride;
        // The output runs from top to bottom, so in a bottom-up file of 32 rows, file row 0 goes
        // to row 31.
        const std::uint32_t out_y = top_down ? y : h - 1 - y;
        auto* out = &image.pixels[static_cast<std::size_t>(out_y) * w * 4];
        for (std::uint32_t x = 0; x < w; ++x, out += 4) {
            if (bpp <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bpp;
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12, so
                // it is byte 1 shifted by 8 - 4 - 4 = 0 and cut to its low half.
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index beyond the palette keeps the zero colour from the resize and becomes
                // opaque black.
                if (index < palette.size()) {
                    out[0] = palette[index][0];
                    out[1] = palette[index][1];
                    out[2] = palette[index][2];
                }
                out[3] = 255;
            } else if (bpp == 24) {
                out[0] = row[x * 3 + 2];
                out[1] = row[x * 3 + 1];
                out[2] = row[x * 3];
                out[3] = 255;
            } else {
                const std::uint32_t value =
                    bpp == 16 ? static_cast<std::uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8))
                              : static_cast<std::uint32_t>(row[x * 4]) | (row[x * 4 + 1] << 8) |
                                    (row[x * 4 + 2] << 16) |
                                    (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
                for (int c = 0; c < 3; ++c) out[c] = channels[c].scale(value);
                out[3] = channels[3].mask ? channels[3].scale(value) : 255;
                // Notes whether a pixel has any opacity, which decides below if the alpha channel
                // of an icon can be used.
                if (out[3]) any_alpha = true;
            }
        }
    }
    // Icons of 32 bits whose alpha is all zero rely on the mask instead.
    if (in_icon && bpp == 32 && !any_alpha)
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    // The mask is applied when the pixels bring no usable alpha. An icon with real alpha ignores
    // it, so its soft edges survive.
    if (in_icon && (bpp < 32 || !any_alpha)) {
        const std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
        const std::size_t mask_at = offset + stride * h;
        // A mask that is missing or cut short is not an error: the icon then keeps the opacity it
        // has.
        if (mask_at <= dib.size() && (dib.size() - mask_at) / mask_stride >= h) {
            const auto* mask = reinterpret_cast<const std::uint8_t*>(dib.data()) + mask_at;
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::uint32_t out_y = top_down ? y : h - 1 - y;
                // One bit a pixel, highest first, where a set bit makes the pixel transparent.
                // Mask rows run in the same direction as the colour rows.
                for (std::uint32_t x = 0; x < w; ++x)
                    if ((mask[y * mask_stride + x / 8] >> (7 - x % 8)) & 1)
                        image.pixels[(static_cast<std::size_t>(out_y) * w + x) * 4 + 3] = 0;
            }
        }
    }
    return image;
}

std::expected<RgbaImage, IconStoreError> decode_bmp(std::string_view bytes) {
    if (bytes.size() < 14 + 12) return Failure(unsupported());
    const std::size_t pixels_at = le32(bytes, 10);
    // The offset counts from the start of the file, while decode_dib counts from after the 14-byte
    // file header. A smaller value would wrap in the subtraction below.
    if (pixels_at < 14) return Failure(unsupported());
    return decode_dib(bytes.substr(14), pixels_at - 14, false);
}

std::expected<RgbaImage, IconStoreError> decode_ico(std::string_view bytes) {
    if (bytes.size() < 6) return Failure(unsupported());
    const std::size_t count = le16(bytes, 4);
    // The directory is a 6-byte header and 16 bytes per image. Checking the whole of it here lets
    // the loop read entries without further tests.
    if (count == 0 || bytes.size() < 6 + 16 * count) return Failure(unsupported());
    // The largest entry, the deepest colour among equals.
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    std::uint32_t best_depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        // A side is stored in one byte, so 256 does not fit and is written as 0.
        const std::uint32_t w =
            static_cast<unsigned char>(bytes[at]) ? static_cast<unsigned char>(bytes[at]) : 256;
        const std::uint32_t h = static_cast<unsigned char>(bytes[at + 1])
                                    ? static_cast<unsigned char>(bytes[at + 1])
                                    : 256;
        const std::uint32_t depth = le16(bytes, at + 6);
        const std::uint64_t size = le32(bytes, at + 8), offset = le32(bytes, at + 12);
        // Entries that point outside the file are passed over, so one damaged entry does not spoil
        // the others. The 64-bit sum cannot wrap.
        if (size == 0 || offset + size > bytes.size()) continue;
        const std::uint64_t area = std::uint64_t{w} * h;
        if (!best || area > best_area || (area == best_area && depth > best_depth)) {
            best = at;
            best_area = area;
            best_depth = depth;
        }
    }
    if (!best) return Failure(unsupported());
    const auto entry = bytes.substr(le32(bytes, *best + 12), le32(bytes, *best + 8));
    // An entry is either a complete PNG or a bitmap without its file header, hence no pixel offset
    // in the second case. The decoder takes the size from the entry's own data, not from the
    // directory.
    if (starts_with_bytes(entry, kPngSignature)) return decode_png(entry);
    return decode_dib(entry, std::nullopt, true);
}

// ---- resampling ----

double lanczos3(double x) {
    // The kernel is symmetric. Near zero the formula would be 0 / 0, so its limit of 1 is
    // returned. It turns negative between 1 and 2, about -0.135 at 1.5, so filtered values can
    // leave the range of the input.
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The source samples that make up one output sample: weights[k] belongs to source index first + k.
struct Taps {
    std::size_t first = 0;
    std::vector<float> weights;
};

// Each output sample's source window; the filter widens with the reduction so that every
// source pixel contributes.
std::vector<Taps> resample_taps(std::uint32_t source, std::uint32_t target) {
    // The source must not be empty, as it is the divisor. Going from 512 to 128 gives a scale of
    // 0.25, a widening of 4 and a support of 12 source pixels on either side.
    const double scale = static_cast<double>(target) / source;
    const double widen = std::max(1.0, 1.0 / scale);
    const double support = 3.0 * widen;
    std::vector<Taps> out(target);
    for (std::uint32_t i = 0; i < target; ++i) {
        // Maps the middle of the output pixel back to the source. With 512 to 128, output 0 has
        // its centre at 2, so the window from -10 to 14 is cut to the indexes 0 to 13.
        const double center = (i + 0.5) / scale;
        const auto lo = static_cast<std::int64_t>(std::floor(center - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(center + support));
        const auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, lo));
        const auto last = static_cast<std::size_t>(std::min<std::int64_t>(source, hi));
        Taps taps;
        taps.first = first;
        double sum = 0;
        std::vector<double> w;
        for (std::size_t j = first; j < last; ++j) {
            const double v = lanczos3((static_cast<double>(j) + 0.5 - center) / widen);
            w.push_back(v);
            sum += v;
        }
        // Dividing by the sum makes the weights add up to 1, so a flat colour stays flat, also at
        // the borders where the window is cut. The guard avoids a division by zero.
        if (sum == 0) sum = 1;
        for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
        out[i] = std::move(taps);
    }
    return out;
}

}  // namespace

// Decides by content alone; a file name plays no part. A match only selects the decoder, which may
// still refuse the data.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes) {
    const auto head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 16));
    if (starts_with_bytes(head, kPngSignature)) return ImageFormat::Png;
    if (starts_with_bytes(head, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts_with_bytes(head, "GIF87a") || starts_with_bytes(head, "GIF89a"))
        return ImageFormat::Gif;
    // Bytes 4 to 7 of a RIFF file hold its size, so the format name is tested at 8; other RIFF
    // files are not images.
    if (starts_with_bytes(head, "RIFF") && starts_with_bytes(head, "WEBP", 8))
        return ImageFormat::WebP;
    if (starts_with_bytes(head, "BM")) return ImageFormat::Bmp;
    // The length is given explicitly because the text begins with a zero byte, which would
    // otherwise end it at once.
    if (starts_with_bytes(head, std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
    return std::nullopt;
}

// Accepts valid UTF-8 whose first character after byte order marks and leading space is "<" and
// which contains an svg tag in any letter case. The tag need not come first, as an XML
// declaration, a comment or a doctype may precede it.
bool is_svg_content(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t next = pos;
        if (next_code_point(bytes, next) != 0xFEFF) break;
        // Advances only past a byte order mark, so pos stays at the first other character when the
        // loop breaks.
        pos = next;
    }
    const auto rest = trim_unicode_start(bytes.substr(pos));
    if (rest.empty() || rest.front() != '<') return false;
    return ascii_lowercase(rest).find("<svg") != std::string::npos;
}

std::expected<RgbaImage, IconStoreError> decode_image(std::string_view bytes) {
    const auto format = sniff_image_format(bytes);
    if (!format) return Failure(unsupported());
    switch (*format) {
        case ImageFormat::Png:
            return decode_png(bytes);
        case ImageFormat::Jpeg:
            return decode_jpeg(bytes);
        case ImageFormat::Gif:
            return decode_gif(bytes);
        case ImageFormat::WebP:
            return decode_webp(bytes);
        case ImageFormat::Bmp:
            return decode_bmp(bytes);
        case ImageFormat::Ico:
            return decode_ico(bytes);
    }
    return Failure(unsupported());
}

ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    if (width <= max_side && height <= max_side) return {width, height};
    const double ratio =
        std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
    auto side = [&](std::uint32_t old) {
        // A very thin image could round to zero, which no decoder or encoder accepts, so a side
        // stays at least 1.
        return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(old * ratio)));
    };
    return {side(width), side(height)};
}

// Filters in two passes, first across each row and then down each column, which costs far less
// than one two-dimensional window per pixel. The values between the passes stay floats, neither
// rounded nor clamped, so errors do not add up.
RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t sw = image.width, sh = image.height;
    // Premultiplied so that transparent pixels lend no colour to their neighbours.
    std::vector<float> source(static_cast<std::size_t>(sw) * sh * 4);
    // Alpha keeps its range of 0 to 255, while colour is scaled by alpha as a fraction.
    for (std::size_t i = 0; i < source.size(); i += 4) {
        const float a = image.pixels[i + 3] / 255.0f;
        for (int c = 0; c < 3; ++c) source[i + c] = image.pixels[i + c] * a;
        source[i + 3] = image.pixels[i + 3];
    }
    const auto across = resample_taps(sw, width);
    // Already has the new width but still the old height, so the second pass must step through it
    // by width and not by sw.
    std::vector<float> middle(static_cast<std::size_t>(width) * sh * 4);
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& taps = across[x];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const float* p = &source[(static_cast<std::size_t>(y) * sw + taps.first + k) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * taps.weights[k];
            }
            float* out = &middle[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = acc[c];
        }
    const auto down = resample_taps(sh, height);
    RgbaImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    auto to_byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& taps = down[y];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const float* p = &middle[((taps.first + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * taps.weights[k];
            }
            auto* out = &result.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The filter can overshoot in both directions, so alpha is brought into range before
            // it serves as a divisor.
            const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
            out[3] = to_byte(alpha);
            // Undoes the premultiplying. Opaque red averaged with a clear pixel gives red 127.5
            // and alpha 127.5, and 127.5 / 0.5 restores 255. Where alpha rounds to zero the colour
            // is set to zero, which also avoids dividing by zero.
            for (int c = 0; c < 3; ++c)
                out[c] = out[3] == 0 ? 0 : to_byte(acc[c] / (alpha / 255.0f));
        }
    return result;
}

namespace {

struct PngWriteState {
    std::string out;
    std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t count) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out.append(reinterpret_cast<const char*>(data), count);
}

void png_flush_nothing(png_structp) {}

void png_write_fail(png_structp png, png_const_charp message) {
    // Uses the error pointer given at creation, because the I/O pointer is set only later, in
    // png_encode_into. The message is saved before the jump, as libpng's text is not available
    // afterwards.
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    state->error = message ? message : "";
    std::longjmp(png_jmpbuf(png), 1);
}

bool png_encode_into(png_structp png, png_infop info, const RgbaImage* image,
                     std::vector<png_const_bytep>* rows, PngWriteState* state) {
    // Errors in the calls below return here. The row list and the output belong to the caller, so
    // the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    rows->resize(image->height);
    for (std::uint32_t y = 0; y < image->height; ++y)
        (*rows)[y] = image->pixels.data() + static_cast<std::size_t>(y) * image->width * 4;
    // libpng's signature is not const, but writing only reads the rows.
    png_write_image(png, const_cast<png_bytepp>(rows->data()));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// Expects width * height * 4 bytes of pixels. After a failure, the part already written is
// discarded with the state and the libpng message becomes the error.
std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
    PngWriteState state;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_write_fail, png_ignore_warning);
    if (!png) return std::unexpected(std::string("le codeur PNG n'a pas pu démarrer"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("le codeur PNG n'a pas pu démarrer"));
    }
    std::vector<png_const_bytep> rows;
    const bool ok = png_encode_into(png, info, &image, &rows, &state);
    png_destroy_write_struct(&png, &info);
    if (!ok) return std::unexpected(std::move(state.error));
    return std::move(state.out);
}

// The flag in the result tells the caller which kind of file to store: true for SVG, kept byte for
// byte, false for PNG.
std::expected<IconBytes, AppError> convert_icon_image(std::string_view content) {
    if (is_svg_content(content)) {
        if (content.size() > kSvgIconMaxBytes) return std::unexpected(ErrorCode::ImageTooLarge);
        return IconBytes{std::string(content), true};
    }
    auto decoded = decode_image(content);
    if (!decoded) return std::unexpected(icon_store_app_error(std::move(decoded.error())));
    const auto size = fitted_size(decoded->width, decoded->height, kStoredIconMaxSide);
    // An image that already fits skips the filter and keeps its pixels, but it is still encoded
    // again, so the stored file is a PNG whatever the source was.
    if (size != ImageSize{decoded->width, decoded->height})
        *decoded = resize_lanczos3(*decoded, size.width, size.height);
    auto png = encode_png(*decoded);
    if (!png) return std::unexpected(AppError::storage(std::move(png.error())));
    return IconBytes{std::move(*png), false};
}

// Checks run from cheap to costly, and nothing is written to the icon folder until the conversion
// has succeeded.
std::expected<ImportedIcon, AppError> import_icon_file(const std::filesystem::path& icons_dir,
                                                       const std::string& source) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0)
        return std::unexpected(AppError::storage(os_error_text(errno)));
    // stat follows symbolic links, so a link to a regular file passes. Folders and pipes are
    // refused before the read, which could otherwise fail or wait on them.
    if (!S_ISREG(st.st_mode)) return std::unexpected(ErrorCode::UnsupportedImage);
    if (static_cast<std::uint64_t>(st.st_size) > kIconSourceMaxBytes)
        return std::unexpected(ErrorCode::ImageTooLarge);
    auto content = read_file_bytes(source);
    if (!content) return std::unexpected(AppError::storage(std::move(content.error().text)));
    // The file may have grown since it was measured.
    if (content->size() > kIconSourceMaxBytes) return std::unexpected(ErrorCode::ImageTooLarge);
    auto icon = convert_icon_image(*content);
    if (!icon) return std::unexpected(std::move(icon.error()));
    auto name = store_icon_file(icons_dir, icon->bytes, icon->svg);
    if (!name) return std::unexpected(AppError::storage(std::move(name.error())));
    // Returns what the store gives back instead of the bytes in memory, so a result that cannot be
    // read again is reported now and not at the first display.
    auto stored = read_icon_file(icons_dir, *name);
    if (!stored) return std::unexpected(icon_store_app_error(std::move(stored.error())));
    return ImportedIcon{std::move(*name), std::move(stored->bytes)};
}

}  // namespace wrenlock
