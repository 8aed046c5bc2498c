// The layout pass (scrivel_shape_update) and the line metrics it computes.
#ifndef SCRIVEL_LAYOUT_H
#define SCRIVEL_LAYOUT_H

#include <stdint.h>

#include <string>

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"

// Gives every line its height, ascender and overflows and returns the text's
// height: the margins, each line's tallest blob over its font's line, the
// extra rows below; saturated at INT32_MAX.
SCRIVEL_HIDDEN int32_t find_max_blob_height(FontContexts &fonts, scrivel_glyph_arrays_t *arrays,
                                            int32_t pixel_size, uint32_t margin, uint32_t extra);

// The six sizes of a text box W pixels wide (the widest line with its
// margins) and H tall (find_max_blob_height's), in a format, turned or not,
// with the exact box or rounded (widths to 16 pixels, heights to even; the
// turned INDEX4 box gains at least 3 rows unless nothing is drawn at all);
// SCRIVEL_ERR_WIDTH when they leave 32-bit sizes.
SCRIVEL_HIDDEN int32_t box_extents(int32_t W, int32_t H, scrivel_format_t format, const Turn &turn,
                                   bool exact, bool nothing_drawn, scrivel_extents_t *out);

// What a shape's last successful layout was made from: an update that finds
// every one of them as it was keeps that layout and returns at once.
struct LayoutInputs {
    bool valid = false;
    std::string text;
    uint32_t requested_fontsize = 0;
    double rotation = 0;
    uint32_t line_alignment = 0;
    bool exact_box = false;
    uint32_t spacing = 0;
    uint64_t fonts_generation = 0;  // the font files in use (FontContexts::generation)
    uint32_t pixel_size = 0;        // what fontsize becomes again
};

// Lays a shape out: validation, pixel size and margin, every line shaped,
// line metrics and the six sizes; nothing but an early return when the
// inputs are those of the last layout. A failure leaves the shape needing a
// layout, with its previous glyph arrays.
SCRIVEL_HIDDEN int32_t lay_out(scrivel_shape_t *shape, const Shaping &shaping, LayoutInputs &last);

#endif  // SCRIVEL_LAYOUT_H
