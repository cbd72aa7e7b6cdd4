#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>

namespace wrenlock {

// The program's mark (a trunk and two branches) as the 32 x 32 RGBA image of its windows.
const std::array<std::uint8_t, 32 * 32 * 4>& window_icon_pixels();
// A new pixel buffer over those pixels; the caller unrefs it.
GdkPixbuf* window_icon();

}  // namespace wrenlock
