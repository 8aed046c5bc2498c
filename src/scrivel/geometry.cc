// The working angle of a shape, the size of a turned rectangle and the start
// of a line.
#include "scrivel/geometry.h"

#include <math.h>

#include <algorithm>

// Turns shape and blob measurements into the sizes and offsets used to place text. Line width
// builds on the line's start and walks the blobs with the same pen advance, and the alignment
// offset is taken from that width, so the three stay consistent only while they share the blob
// helpers.
double working_angle(const scrivel_shape_t *shape) {
    return shape->rotation < 0 ? shape->rotation + TWO_PI : shape->rotation;
}

void rotated_size(int32_t width, int32_t height, int32_t *rotated_width, int32_t *rotated_height,
                  double angle) {
    double s, c;
    sincos(angle, &s, &c);
    // Signs are dropped so that the terms add up in every quadrant: 100 x 50 turned by pi has c =
    // -1 and would otherwise come out -100 wide.
    s = fabs(s);
    c = fabs(c);
    const double w = static_cast<double>(static_cast<float>(width));
    const double h = static_cast<double>(static_cast<float>(height));
    *rotated_width = trunc_i32(w * c + h * s);
    *rotated_height = trunc_i32(w * s + h * c);
}

int64_t line_start(const scrivel_line_t &line, uint32_t margin) {
    int64_t pen = 0, leftmost = 0;
    for (uint32_t b = 0; b < line.num_blobs; b++) {
        const cairo_text_extents_t &e = line.blobs[b].extents;
        // Starting from 0, only ink left of the line's origin counts: with margin 2 and a first
        // bearing of -3, the pen starts at 5 and the bitmap at 2.
        leftmost = std::min(leftmost, pen + blob_bitmap_offset(e));
        pen += blob_pen_advance(e, margin);
    }
    return static_cast<int64_t>(margin) - leftmost;
}

int64_t line_width(const scrivel_line_t &line, uint32_t margin) {
    int64_t pen = line_start(line, margin);
    int64_t right = 2 * static_cast<int64_t>(margin);
    for (uint32_t b = 0; b < line.num_blobs; b++) {
        const cairo_text_extents_t &e = line.blobs[b].extents;
        right = std::max(right, pen + blob_ink_reach(e, margin));
        pen += blob_pen_advance(e, margin);
    }
    return std::max(right, pen + margin);
}

int64_t line_alignment_offset(const scrivel_shape_t *shape, uint32_t i) {
    uint32_t alignment = shape->line_alignment;
    if (alignment == SCRIVEL_LINE_ALIGN_LEFT || alignment > SCRIVEL_LINE_ALIGN_START) return 0;
    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    if (alignment == SCRIVEL_LINE_ALIGN_START)
        alignment = arrays->line_rtl && arrays->line_rtl[i] ? SCRIVEL_LINE_ALIGN_RIGHT
                                                            : SCRIVEL_LINE_ALIGN_LEFT;
    if (alignment == SCRIVEL_LINE_ALIGN_LEFT) return 0;
    const int64_t room = shape->extents.width - line_width(arrays->lines[i], shape->margin);
    // A line wider than the box stays at its left edge instead of getting a negative offset.
    if (room <= 0) return 0;
    return alignment == SCRIVEL_LINE_ALIGN_CENTER ? room / 2 : room;
}
