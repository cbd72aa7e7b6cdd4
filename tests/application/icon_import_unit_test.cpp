/*
 * Follows an imported icon from raw bytes to stored form: the signature or the text decides the
 * format, the size in the header is checked, the pixels are decoded to RGBA, and a raster image is
 * fitted into 128 by 128 and written as PNG, while SVG is kept as it came. Input files are built
 * in memory, some by patching header bytes by hand. Decoder failures are compared by kind, which
 * tells a size refusal from damaged data; the whole conversion, tested last, reports application
 * errors instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "application/icon_import.hpp"
#include "support/fixtures.hpp"
#include "support/image_fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
using Kind = IconStoreError::Kind;

// Zero bytes and values above 127 survive, because each value is appended as one character; text
// built from a plain literal would end at its first zero.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A file that is only a header claiming the given size: a decoder that went past the header
// would find nothing to decode and call it damaged.
std::string gif_header_only(std::uint16_t width, std::uint16_t height) {
    // Both sizes go low byte first: 10000 is 0x2710 and becomes 0x10, 0x27. The three zeros
    // complete the 13-byte header and announce no colour table.
    return "GIF89a" + bytes({width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0, 0, 0});
}

// The signature and IHDR of a real PNG of that size, and nothing after them.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    // Eight signature bytes and the 25-byte IHDR chunk make 33, so the cut falls right behind a
    // chunk whose checksum still holds.
    return png_file(Pixels::filled(width, height, 0, 0, 0)).substr(0, 33);
}

TEST(IconImport, SignaturesDecideTheFormat) {
    // Heads that contain zeros are given an explicit length, or they would be cut at the first
    // one. The refused rows sit close to accepted ones: WAVE shares its RIFF tag with WebP, and
    // the cursor differs from an icon in its third byte, 2 instead of 1.
    const struct {
        std::string head;
        std::optional<ImageFormat> format;
    } cases[] = {
        {png_file(Pixels::filled(1, 1, 0, 0, 0)), ImageFormat::Png},
        {bytes({0xFF, 0xD8, 0xFF, 0xE0}), ImageFormat::Jpeg},
        {"GIF87a", ImageFormat::Gif},
        {"GIF89a", ImageFormat::Gif},
        {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFormat::WebP},
        {"BM", ImageFormat::Bmp},
        {bytes({0, 0, 1, 0, 1, 0}), ImageFormat::Ico},
        {std::string("II*\0", 4), std::nullopt},  // TIFF
        {std::string("MM\0*", 4), std::nullopt},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {bytes({0, 0, 2, 0}), std::nullopt},  // a cursor
        {"GIF88a", std::nullopt},
        {"", std::nullopt},
        {"\x89PNG", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.head), c.format) << c.head;
}

TEST(IconImport, SvgIsRecognisedByItsText) {
    // Byte order marks, white space, an XML declaration and comments may precede the root tag,
    // whose case does not matter. Other text before it refuses the file, and so does a single
    // invalid byte after an otherwise complete tag.
    const struct {
        std::string text;
        bool svg;
    } cases[] = {
        {"\xEF\xBB\xBF\n\n<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>",
         true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF \t\xE2\x80\x83<svg/>", true},  // two marks, an em space
        {"<!-- a comment --><svg></svg>", true},
        {"<html><body>no picture</body></html>", false},
        {"hello <svg/>", false},
        {"   ", false},
        {"", false},
        {"<svg/>\xFF", false},  // not UTF-8
        {"\xEF\xBB\xBF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_svg_content(c.text), c.svg) << c.text;
}

TEST(IconImport, FittedSizeKeepsProportionsAndRoundsHalvesUp) {
    // The longer side becomes 128 and the other follows the same ratio: 300x200 gives 200 * 128 /
    // 300 = 85.3, so 85. A side does not drop to zero: 1x1000 would give 0.128 and is raised to 1.
    // Images that already fit are not enlarged.
    const struct {
        std::uint32_t w, h;
        ImageSize fitted;
    } cases[] = {
        {1000, 500, {128, 64}},   {100, 100, {100, 100}}, {128, 128, {128, 128}},
        {129, 1, {128, 1}},       {1, 1000, {1, 128}},    {300, 200, {128, 85}},
        {256, 5, {128, 3}},  // 2.5 rounds away from zero
        {8192, 8192, {128, 128}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitted_size(c.w, c.h, 128), c.fitted) << c.w << "x" << c.h;
}

TEST(IconImport, ResamplingKeepsFlatColourAndDoesNotBleedTransparentPixels) {
    auto flat =
        resize_lanczos3(*decode_image(png_file(Pixels::filled(300, 150, 10, 200, 30))), 128, 64);
    ASSERT_EQ(flat.pixels.size(), 128u * 64 * 4);
    // Flat colour must survive exactly, even at the borders, where part of the filter falls
    // outside the image; weights that did not add up to one would shift it.
    for (std::size_t i = 0; i < flat.pixels.size(); i += 4)
        ASSERT_EQ(
            bytes({flat.pixels[i], flat.pixels[i + 1], flat.pixels[i + 2], flat.pixels[i + 3]}),
            bytes({10, 200, 30, 255}))
            << i / 4;

    // Left half invisible red, right half opaque blue: no visible pixel may turn reddish.
    auto half = Pixels::filled(400, 40, 0, 0, 255);
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            auto* p = &half.rgba[(std::size_t{y} * 400 + x) * 4];
            p[0] = 255, p[2] = 0, p[3] = 0;
        }
    RgbaImage source{400, 40, half.rgba};
    // 40 * 128 / 400 is 12.8, hence 13 rows. Output pixels near column 64 mix both halves, and
    // averaging colour without weighting it by alpha would pull the hidden red into them.
    auto out = resize_lanczos3(source, 128, 13);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        if (out.pixels[i + 3] > 0) {
            ASSERT_LE(out.pixels[i], 2) << i / 4;
        }
    }
    EXPECT_EQ(out.pixels[3], 0);              // far left stays transparent
    EXPECT_EQ(out.pixels[127 * 4 + 3], 255);  // far right stays opaque
}

TEST(IconImport, EveryAcceptedFormatDecodes) {
    const auto gradient = Pixels::gradient(40, 30);
    auto translucent = Pixels::gradient(16, 16);
    // The first pixel is transparent black and the second half transparent, so the exact
    // comparisons cover alpha without depending on a colour hidden under zero alpha.
    translucent.rgba[0] = translucent.rgba[1] = translucent.rgba[2] = translucent.rgba[3] = 0;
    translucent.rgba[7] = 128;

    auto exact = [](const std::string& file, const Pixels& expected) {
        auto decoded = decode_image(file);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, expected.width);
        ASSERT_EQ(decoded->height, expected.height);
        EXPECT_EQ(decoded->pixels, expected.rgba);
    };
    exact(png_file(translucent), translucent);
    exact(webp_lossless_file(translucent), translucent);
    exact(bmp24_file(gradient), gradient);  // rows are stored bottom-up
    exact(ico_file({{16, 16, 32, ico_dib_entry(translucent)}}), translucent);

    // The largest entry of an icon wins, whatever its order and kind.
    const auto big = Pixels::gradient(48, 48);
    // The largest entry sits in the middle, so taking the first or the last one would fail.
    exact(ico_file({{16, 16, 32, ico_dib_entry(translucent)},
                    {48, 48, 32, png_file(big)},
                    {32, 32, 32, ico_dib_entry(Pixels::gradient(32, 32))}}),
          big);

    std::vector<std::uint8_t> indices(6 * 3);
    // Indices repeat 0, 1, 2 and the width is a multiple of three, so all rows are alike; the
    // second pixel has index 1, which is green in the palette.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 3);
    auto paletted = decode_image(bmp8_file(6, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}, indices));
    ASSERT_TRUE(paletted);
    EXPECT_EQ(bytes({paletted->pixels[4], paletted->pixels[5], paletted->pixels[6]}),
              bytes({0, 255, 0}));

    // Run-length encoded: a run, end of line, literal pixels, end of bitmap; the skipped pixel
    // stays transparent.
    auto rle = bmp8_file(4, 2, {255, 0, 0, 0, 0, 255}, std::vector<std::uint8_t>(8, 0));
    // Byte 30 is the low byte of the BMP compression field, where 1 selects 8-bit run-length
    // encoding.
    rle[30] = 1;
    // The pixel offset starts at byte 10. One byte of it is enough only while the offset is below
    // 256, and the unsigned cast keeps values above 127 from turning negative.
    const auto pixels_at = static_cast<unsigned char>(rle[10]);
    // {4, 1} is a run of four blue pixels, {0, 0} ends the line, {0, 3} announces the literals 0,
    // 1, 0 followed by a pad byte, and {0, 1} ends the bitmap. Rows run from the bottom up, so the
    // run becomes the lower row and the literals the upper one.
    rle = rle.substr(0, pixels_at) + bytes({4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1});
    auto decoded_rle = decode_image(rle);
    ASSERT_TRUE(decoded_rle);
    EXPECT_EQ(std::string(decoded_rle->pixels.begin(), decoded_rle->pixels.end()),
              bytes({255, 0, 0,   255, 0, 0, 255, 255, 255, 0, 0,   255, 0, 0, 0,   0,  //
                     0,   0, 255, 255, 0, 0, 255, 255, 0,   0, 255, 255, 0, 0, 255, 255}));
    rle.resize(rle.size() - 2);  // no end of bitmap
    EXPECT_FALSE(decode_image(rle));
    // Data that stops inside a step: a run pair, a delta, a literal run or its pad byte.
    const std::string head = rle.substr(0, pixels_at);
    for (const auto& tail : {bytes({4}), bytes({0, 2, 1}), bytes({0, 4, 0, 0, 0}),
                             bytes({0, 3, 0, 0, 0}), bytes({0, 3, 0, 0})}) {
        auto truncated = decode_image(head + tail);
        ASSERT_FALSE(truncated) << tail.size();
        EXPECT_EQ(truncated.error().kind, Kind::UnsupportedImage);
    }

    // Lossy JPEG: the size and roughly the colour.
    auto jpeg = decode_image(jpeg_file(Pixels::filled(100, 100, 200, 40, 40)));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 100u);
    EXPECT_NEAR(jpeg->pixels[0], 200, 4);
    EXPECT_EQ(jpeg->pixels[3], 255);

    // GIF: the first frame only, with its transparent pixels.
    auto frame1 = Pixels::filled(8, 4, 255, 0, 0);
    frame1.rgba[3] = 0;
    auto gif = decode_image(gif_file({frame1, Pixels::filled(8, 4, 0, 0, 255)}));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 8u);
    EXPECT_EQ(bytes({gif->pixels[0], gif->pixels[1], gif->pixels[2], gif->pixels[3]}),
              bytes({0, 0, 0, 0}));
    // A second frame drawn over the first would show blue here.
    EXPECT_EQ(bytes({gif->pixels[4], gif->pixels[5], gif->pixels[6], gif->pixels[7]}),
              bytes({255, 0, 0, 255}));
}

TEST(IconImport, OversizeHeadersAreRefusedBeforeDecoding) {
    // Width goes to byte 18 and height to byte 22, four bytes each, low byte first; the single
    // real pixel stays behind them. A negative height is written as two's complement, -9000 as D8
    // DC FF FF, and marks rows stored from the top.
    auto bmp_header = [](std::int32_t w, std::int32_t h) {
        auto file = bmp24_file(Pixels::filled(1, 1, 0, 0, 0));
        for (int i = 0; i < 4; ++i) {
            file[18 + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
            file[22 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
        }
        return file;
    };
    // The kind tells which check stopped the file. The limit of 8192 per side is inclusive: 8193
    // is ImageTooLarge, whereas 8192 gets past the size check and fails for want of data.
    const struct {
        const char* what;
        std::string file;
        Kind kind;
    } cases[] = {
        {"gif header 10000x10", gif_header_only(10000, 10), Kind::ImageTooLarge},
        {"gif header 10x8193", gif_header_only(10, 8193), Kind::ImageTooLarge},
        {"gif header 8192x8192 then nothing", gif_header_only(8192, 8192), Kind::UnsupportedImage},
        {"png header 8193x1", png_header_only(8193, 1), Kind::ImageTooLarge},
        {"png header 8192x1 then nothing", png_header_only(8192, 1), Kind::UnsupportedImage},
        {"bmp header 9000x9000", bmp_header(9000, 9000), Kind::ImageTooLarge},
        {"bmp top-down header 1x-9000", bmp_header(1, -9000), Kind::ImageTooLarge},
        {"bmp header claiming more rows than it holds", bmp_header(100, 100),
         Kind::UnsupportedImage},
    };
    for (const auto& c : cases) {
        auto decoded = decode_image(c.file);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.what;
    }
    auto real = decode_image(gif_file({Pixels::filled(10000, 10, 9, 9, 9)}));
    ASSERT_FALSE(real);
    EXPECT_EQ(real.error().kind, Kind::ImageTooLarge);
}

TEST(IconImport, DamagedDataIsUnsupported) {
    const auto png = png_file(Pixels::gradient(64, 64));
    const auto jpeg = jpeg_file(Pixels::gradient(64, 64));
    const auto webp = webp_lossless_file(Pixels::gradient(64, 64));
    for (const auto& file :
         {png.substr(0, png.size() / 2), jpeg.substr(0, jpeg.size() / 2),
          webp.substr(0, webp.size() / 2), std::string("BM"), bytes({0, 0, 1, 0, 0, 0}),
          std::string("GIF89a"), std::string("II*\0\x08\0\0\0", 8)}) {
        auto decoded = decode_image(file);
        ASSERT_FALSE(decoded) << file.size();
        EXPECT_EQ(decoded.error().kind, Kind::UnsupportedImage) << file.size();
    }
}

TEST(IconImport, ConversionFitsRasterImagesAndKeepsSvgVerbatim) {
    auto big = convert_icon_image(png_file(Pixels::gradient(1000, 500)));
    ASSERT_TRUE(big);
    EXPECT_FALSE(big->svg);
    EXPECT_EQ(png_dimensions(big->bytes), std::make_pair(128u, 64u));

    const auto small = Pixels::gradient(100, 100);
    auto bmp = convert_icon_image(bmp24_file(small));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(read_png(bmp->bytes).rgba, small.rgba);  // same size, same pixels

    const std::string svg = "\xEF\xBB\xBF\n<SVG/>";
    auto kept = convert_icon_image(svg);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->svg);
    EXPECT_EQ(kept->bytes, svg);

    // The two tags take 5 + 6 = 11 bytes, so the padding brings the text exactly to the limit,
    // which is still accepted. One more space leaves the markup valid and is refused for size
    // alone.
    std::string at_limit = "<svg>" + std::string(kSvgIconMaxBytes - 11, ' ') + "</svg>";
    ASSERT_EQ(at_limit.size(), kSvgIconMaxBytes);
    EXPECT_TRUE(convert_icon_image(at_limit));
    auto over = convert_icon_image(at_limit + " ");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), AppError(ErrorCode::ImageTooLarge));

    auto text = convert_icon_image("just some text");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), AppError(ErrorCode::UnsupportedImage));
}

}  // namespace
}  // namespace wrenlock
