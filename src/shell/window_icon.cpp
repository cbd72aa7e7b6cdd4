/*
 * Draws the window icon in code, from three rounded rectangles, instead of loading an image. draw
 * samples the shapes into RGBA bytes once, and every pixbuf handed out afterwards points at that
 * one array.
 */
#include "shell/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace wrenlock {

namespace {

struct RoundedRect {
    double x, y, w, h, r;
    std::uint8_t red, green, blue;
    double opacity;
};

bool inside(const RoundedRect& s, double px, double py) {
    if (px < s.x || px > s.x + s.w || py < s.y || py > s.y + s.h) return false;
    const double cx = std::clamp(px, s.x + s.r, s.x + s.w - s.r);
    const double cy = std::clamp(py, s.y + s.r, s.y + s.h - s.r);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= s.r * s.r;
}

std::array<std::uint8_t, 32 * 32 * 4> draw() {
    // The mark's 64-unit drawing at half scale; 4 x 4 samples per pixel smooth the edges.
    const RoundedRect shapes[] = {
        {7.25, 5, 5.5, 22, 2.75, 0x16, 0x19, 0x1d, 1.0},
        {14.25, 5, 10.5, 5, 2.5, 0xf0, 0xb4, 0x29, 1.0},
        {14.25, 13.25, 7.5, 5, 2.5, 0xf0, 0xb4, 0x29, 0.75},
    };
    std::array<std::uint8_t, 32 * 32 * 4> pixels{};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    for (const auto& s : shapes)
                        if (inside(s, px, py)) {
                            r += s.red * s.opacity;
                            g += s.green * s.opacity;
                            b += s.blue * s.opacity;
                            a += s.opacity;
                            // One shape at most counts per sample, which keeps a within 16.
                            break;
                        }
                }
            auto* p = &pixels[(y * 32 + x) * 4];
            if (a > 0) {
                // Dividing by a gives the plain colour, not premultiplied by alpha, as GdkPixbuf
                // expects. A pixel wholly in the third shape has a = 12, keeps red 0xf0 and gets
                // alpha 191.
                p[0] = static_cast<std::uint8_t>(std::lround(r / a));
                p[1] = static_cast<std::uint8_t>(std::lround(g / a));
                p[2] = static_cast<std::uint8_t>(std::lround(b / a));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(255 * a / 16));
        }
    return pixels;
}

}  // namespace

const std::array<std::uint8_t, 32 * 32 * 4>& window_icon_pixels() {
    static const auto pixels = draw();
    return pixels;
}

GdkPixbuf* window_icon() {
    const auto& pixels = window_icon_pixels();
    // The pixbuf does not copy the pixels, and needs no free function because the array is static.
    return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                    nullptr, nullptr);
}

}  // namespace wrenlock
