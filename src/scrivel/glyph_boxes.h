// The ink boxes of the glyphs drawn with one scaled font, each measured by
// cairo once (under the font lock) and kept: layouts then call cairo only
// for glyphs not measured before, so that contexts in threads do not wait
// on each other for the glyphs of every run.
#ifndef SCRIVEL_GLYPH_BOXES_H
#define SCRIVEL_GLYPH_BOXES_H

#include <stdint.h>

#include <unordered_map>

#include <cairo.h>

#include "base/base.h"

class GlyphBoxes {
public:
    // The ink box of glyphs drawn with font, in the coordinates of their own
    // positions: x_bearing, y_bearing are its left and top edge, width and
    // height its size; the advances are 0. It is the union of each inked
    // glyph's box at its place, as cairo measures a run. Glyphs without ink
    // (spaces) take no part; none inked gives an empty box at the origin.
    // font must be the scaled font these boxes were measured with.
    cairo_text_extents_t ink_box(cairo_scaled_font_t *font, const cairo_glyph_t *glyphs, int count);

private:
    // One glyph's ink box at the origin, as cairo measures it.
    struct Box {
        double x, y, width, height;
        bool inked;
    };
    std::unordered_map<uint32_t, Box> boxes_;
};

#endif  // SCRIVEL_GLYPH_BOXES_H
