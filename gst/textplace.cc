// Where textoverlay puts its text on a frame.
#include "textplace.h"

#include <math.h>

#include <algorithm>

namespace scrivel_gst {
namespace {

// Turns text measurements, an alignment and the shadow and outline room into the text image's box
// and the point where its ink begins. place_text sizes the image and the logical box, starts from
// the ink's offset in that box, settles x and y separately by alignment, and adds the deltas last.
// Sizes and positions pass through to_int, which pins them to the int range before narrowing.
int to_int(double v) { return int(std::min(std::max(v, double(G_MININT)), double(G_MAXINT))); }

// GLib's CLAMP: the upper bound wins when the bounds cross.
int64_t clamp(int64_t v, int64_t low, int64_t high) { return v > high ? high : v < low ? low : v; }

}  // namespace

int TextPlacement::horizontal_pad() const {
    return halign == TextHAlign::Left || halign == TextHAlign::Right ? xpad : 0;
}

// Baseline gives 0 here although place_text still subtracts ypad for it, so the height cut there
// ignores the pad.
int TextPlacement::vertical_pad() const { return valign == TextVAlign::Top || valign == TextVAlign::Bottom ? ypad : 0; }

// An outline of 3 at scale 2 gives ceil(1.5) * 2 = 4: rounding comes before scaling.
double TextRoom::inset() const { return ceil(outline / 2) * scale; }

TextImage place_text(const TextMetrics &m, const TextPlacement &p, const TextRoom &room, int width, int height) {
    const double extra = room.extra(), inset = room.inset();
    // The image: the ink grown by the room, its height no more than the
    // frame below the pad.
    const int image_width = to_int(ceil(m.ink_width + extra));
    int image_height = to_int(ceil(m.ink_height + extra));
    // With top alignment, ypad 25 and a frame 100 high, an image of 90 is cut to 75.
    if (image_height + p.vertical_pad() > height) image_height = height - p.vertical_pad();
    const int logical_width = to_int(ceil(m.logical_width + extra));
    const int logical_height = to_int(ceil(m.logical_height + extra));
    // The ink's corner from the logical box's, each rounded up as textoverlay rounds them.
    const int ink_dx = to_int(ceil(m.ink_x - inset)) - to_int(ceil(-inset));
    const int ink_dy = to_int(ceil(m.ink_y - inset)) - to_int(ceil(-inset));

    // For ink_x 2.3 and inset 2, ink_dx is ceil(0.3) - ceil(-2) = 1 + 2 = 3.
    int64_t x = ink_dx;
    switch (p.halign) {
        case TextHAlign::Left: x = std::max<int64_t>(0, x + p.xpad); break;
        case TextHAlign::Center: x += (width - logical_width) / 2; break;
        case TextHAlign::Right:
            x = std::min<int64_t>(width - image_width, x + width - logical_width - p.xpad);
            break;
        case TextHAlign::Position:
            x += int64_t(width * p.xpos) - logical_width / 2;
            // An image of 120 on a frame of 100 makes the upper bound -20, which clamp returns for
            // a larger x; the outer max brings it back to 0.
            x = std::max<int64_t>(0, clamp(x, 0, width - image_width));
            break;
        case TextHAlign::Absolute: x = int64_t((width - image_width) * p.xpos); break;
    }
    // Added after the limits above, so a delta can move the image past the frame's edge.
    x += p.deltax;

    int64_t y = ink_dy;
    switch (p.valign) {
        case TextVAlign::Bottom:
            y = std::min<int64_t>(height - image_height, y + height - logical_height - p.ypad);
            break;
        case TextVAlign::Baseline: y += height - logical_height - p.ypad; break;
        case TextVAlign::Top: y = std::max<int64_t>(0, y + p.ypad); break;
        case TextVAlign::Position:
            // Unlike the cases above, this one and the two below assign y and so drop ink_dy. The
            // upper bound is not negative, since vertical_pad is 0 here and the height was already
            // cut to the frame's.
            y = clamp(int64_t(height * p.ypos) - logical_height / 2, 0, height - image_height);
            break;
        case TextVAlign::Absolute: y = int64_t((height - image_height) * p.ypos); break;
        case TextVAlign::Center: y = (height - logical_height) / 2; break;
    }
    y += p.deltay;

    TextImage out;
    out.image = Box{to_int(double(x)), to_int(double(y)), image_width, image_height};
    out.ink_x = double(out.image.x) + inset;
    out.ink_y = double(out.image.y) + inset;
    return out;
}

// An image at 10,10 of 100 by 20 gives a box at 4,4 of 112 by 32.
Box shaded_box(const Box &image) {
    constexpr int kPad = 6;
    return Box{image.x - kPad, image.y - kPad, image.width + 2 * kPad, image.height + 2 * kPad};
}

}  // namespace scrivel_gst
