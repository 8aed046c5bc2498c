// The geometry the layout and the render share: the working angle of a
// shape, the size of a turned rectangle, and where the blobs of a line stand.
#ifndef SCRIVEL_GEOMETRY_H
#define SCRIVEL_GEOMETRY_H

#include <math.h>
#include <stdint.h>

#include <cairo.h>

#include "base/base.h"

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;

// The shape's rotation folded into [0, 2pi).
SCRIVEL_HIDDEN double working_angle(const scrivel_shape_t *shape);

// The bounding box of a width x height rectangle turned by angle, each side
// truncated to whole pixels.
SCRIVEL_HIDDEN void rotated_size(int32_t width, int32_t height, int32_t *rotated_width,
                                 int32_t *rotated_height, double angle);

// Across a line, blobs stand one after the other, 2 x margin apart: the pen
// moves past a blob by its truncated advance and the outline room on both
// of its sides. A blob's bitmap (its ink box with a margin on every side)
// starts at its pen position plus the ink box's left edge, truncated: where
// the shaper put the ink, also left of the blob's origin (a mark over the
// glyph before it, a J's hook under it). The line's first pen position is
// the margin, moved right as far as needed for no bitmap to start left of
// the margin.

// How far the pen moves past a blob.
inline int64_t blob_pen_advance(const cairo_text_extents_t &extents, uint32_t margin) {
    return trunc_i32(extents.x_advance) + 2 * static_cast<int64_t>(margin);
}

// Where a blob's bitmap starts, relative to its pen position.
inline int64_t blob_bitmap_offset(const cairo_text_extents_t &extents) {
    return trunc_i32(extents.x_bearing);
}

// How far right of its pen position a blob's bitmap reaches (the ink box
// rounded up with the outline room on both sides): a line is at least this
// wide past every blob's pen position, so no ink is cut off at its right end.
inline int64_t blob_ink_reach(const cairo_text_extents_t &extents, uint32_t margin) {
    return blob_bitmap_offset(extents) + trunc_i32(ceil(extents.width)) +
           2 * static_cast<int64_t>(margin);
}

// The pen position of a line's first blob.
SCRIVEL_HIDDEN int64_t line_start(const scrivel_line_t &line, uint32_t margin);

// Width of one line: where the pen ends after its last blob, plus the margin
// on the right, or further where a blob's ink reaches further.
SCRIVEL_HIDDEN int64_t line_width(const scrivel_line_t &line, uint32_t margin);

// How far right of the box's left edge line i of a laid-out shape starts, by
// the shape's line alignment: its share of the room the line leaves in the
// box (the shape's width).
SCRIVEL_HIDDEN int64_t line_alignment_offset(const scrivel_shape_t *shape, uint32_t i);

#endif  // SCRIVEL_GEOMETRY_H
