// Where textoverlay puts its text on a frame. Its text image is the glyphs'
// ink box grown by the shadow and outline widths (rounded up), and is
// placed by the layout's logical box (the lines' advances by their
// heights, grown alike) under the alignment: left, center, right or a
// position across the frame (clamped to it, or absolute), and baseline
// (the logical box's foot at the bottom pad), bottom, top, center or a
// position down the frame; then moved by deltax and deltay. The element
// lays its own text out, measures the same boxes on it and puts its ink
// where textoverlay's ink lands.
#ifndef SCRIVEL_GST_TEXTPLACE_H
#define SCRIVEL_GST_TEXTPLACE_H

#include "picture.h"

namespace scrivel_gst {

// textoverlay's alignments, with their values.
enum class TextHAlign { Left = 0, Center = 1, Right = 2, Position = 4, Absolute = 5 };
enum class TextVAlign { Baseline = 0, Bottom = 1, Top = 2, Position = 3, Center = 4, Absolute = 5 };

struct TextPlacement {
    TextHAlign halign = TextHAlign::Center;
    TextVAlign valign = TextVAlign::Baseline;
    int xpad = 25, ypad = 25, deltax = 0, deltay = 0;
    double xpos = 0.5, ypos = 0.5;  // of the position and absolute alignments
    bool operator==(const TextPlacement &o) const {
        return halign == o.halign && valign == o.valign && xpad == o.xpad && ypad == o.ypad &&
               deltax == o.deltax && deltay == o.deltay && xpos == o.xpos && ypos == o.ypos;
    }
    // The pads that count: xpad for left and right, ypad for top and bottom.
    int horizontal_pad() const;
    int vertical_pad() const;
};

// The room textoverlay gives its shadow and outline, in frame pixels: each
// width rounded up in the layout's units, then scaled (auto-resize).
struct TextRoom {
    double shadow = 0, outline = 0;  // rounded up, unscaled
    double scale = 1;
    double extra() const { return (shadow + outline) * scale; }  // added to the ink's width and height
    double inset() const;  // from the image's corner to the ink's: half the outline, rounded up, scaled
};

// textoverlay's text image on the frame (text-x, text-y, text-width and
// text-height) and where its glyphs' ink begins.
struct TextImage {
    Box image;
    double ink_x = 0, ink_y = 0;
};
TextImage place_text(const TextMetrics &metrics, const TextPlacement &placement, const TextRoom &room,
                     int frame_width, int frame_height);

// The box textoverlay shades: the image with 6 pixels around it.
Box shaded_box(const Box &image);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_TEXTPLACE_H
