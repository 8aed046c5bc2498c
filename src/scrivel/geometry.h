// The geometry the layout and the render share: the working angle of a
// shape, the size of a turned rectangle, and where a blob stands on its line.
#ifndef SCRIVEL_GEOMETRY_H
#define SCRIVEL_GEOMETRY_H

#include <stdint.h>

#include <cairo.h>

#include "base/base.h"

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double THREE_HALF_PI = 4.71238898038469;

// The shape's rotation folded into [0, 2pi).
SCRIVEL_HIDDEN double working_angle(const scrivel_shape_t *shape);

// The bounding box of a width x height rectangle turned by angle, each side
// truncated to whole pixels.
SCRIVEL_HIDDEN void rotated_size(int32_t width, int32_t height, int32_t *rotated_width,
                                 int32_t *rotated_height, double angle);

// How far right of its pen position a blob's bitmap is placed: by its ink's
// bearing when the ink starts right of the pen, else not at all.
inline int32_t blob_ink_offset(const cairo_text_extents_t &extents) {
    const int32_t xb = trunc_i32(extents.x_bearing);
    return xb > 0 ? xb : 0;
}

// How far the pen moves past a blob: its advance, the outline room on both
// of its sides, and the ink that overhangs left of its first glyph.
inline int64_t blob_pen_advance(const cairo_text_extents_t &extents, uint32_t margin) {
    const int64_t xb = trunc_i32(extents.x_bearing);
    return trunc_i32(extents.x_advance) + 2 * static_cast<int64_t>(margin) + (xb < 0 ? -xb : 0);
}

#endif  // SCRIVEL_GEOMETRY_H
