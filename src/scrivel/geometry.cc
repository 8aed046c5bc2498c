// The turn and the turned box, the surfaces a run is drawn on, and where the
// runs of a line stand.
#include "scrivel/geometry.h"

#include <math.h>

#include <algorithm>

Turn::Turn(double working_angle) : angle(working_angle) {
    if (angle != 0) sincos(angle, &sin, &cos);
}

void rotated_size(int32_t width, int32_t height, int32_t *rotated_width, int32_t *rotated_height,
                  double angle) {
    // The sides as single-precision values, as the sizes always were.
    const Sides sides = turned_sides(static_cast<double>(static_cast<float>(width)),
                                     static_cast<double>(static_cast<float>(height)), Turn(angle));
    *rotated_width = trunc_i32(sides.width);
    *rotated_height = trunc_i32(sides.height);
}

TurnedCover::TurnedCover(int32_t box_width, int32_t box_height, int32_t buffer_width,
                         int32_t buffer_height, const Turn &turn)
    : sin_(turn.sin),
      cos_(turn.cos),
      half_width_(static_cast<double>(static_cast<float>(static_cast<uint32_t>(box_width)) * 0.5f)),
      half_height_(static_cast<double>(static_cast<float>(static_cast<uint32_t>(box_height)) * 0.5f)),
      centre_x_(buffer_width * 0.5),
      centre_y_(buffer_height * 0.5),
      buffer_width_(buffer_width) {}

bool TurnedCover::covers(int32_t x, int32_t y) const {
    // The pixel's centre turned back into the box's own axes.
    const double dy = y + 0.5 - centre_y_, dx = x + 0.5 - centre_x_;
    const double a = sin_ * dy + cos_ * dx;
    if (fabs(a) > half_width_ || a != a) return false;
    return fabs(cos_ * dy - dx * sin_) <= half_height_;
}

TurnedCover::Span TurnedCover::row(int32_t y) const {
    const int32_t n = buffer_width_;
    if (n <= 0) return {0, 0};
    // The centres covered form one interval of dx: where both turned
    // coordinates stay within the box. Worked out in closed form, then its
    // ends moved to where covers() says, so that the two always agree.
    const double dy = y + 0.5 - centre_y_;
    const double origin = centre_x_ - 0.5;  // x = dx + origin
    double lo = -INFINITY, hi = INFINITY;
    const auto within = [&](double offset, double slope, double half) {
        // |offset + slope * dx| <= half
        if (slope == 0) {
            if (fabs(offset) > half) lo = INFINITY;
            return;
        }
        double a = (-half - offset) / slope, b = (half - offset) / slope;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    within(sin_ * dy, cos_, half_width_);
    within(cos_ * dy, -sin_, half_height_);
    int64_t from = 0, to = 0;
    if (lo <= hi) {
        from = std::max<int64_t>(0, static_cast<int64_t>(std::min<double>(ceil(lo + origin), n)));
        to = std::min<int64_t>(n, static_cast<int64_t>(std::max<double>(floor(hi + origin) + 1, 0)));
        if (to < from) to = from;
    }
    while (from < to && !covers(static_cast<int32_t>(from), y)) from++;
    while (to > from && !covers(static_cast<int32_t>(to - 1), y)) to--;
    if (from == to) {
        // The closed form found nothing, or only pixels that its rounding
        // put in: the interval, if any, is at most a pixel wide there.
        from = to = 0;
        const int64_t guess = lo <= hi ? static_cast<int64_t>(floor((lo + hi) * 0.5 + origin)) : -1;
        for (int64_t x = guess - 1; x <= guess + 1; x++)
            if (x >= 0 && x < n && covers(static_cast<int32_t>(x), y)) {
                from = x;
                to = x + 1;
                break;
            }
        if (from == to) return {0, 0};
    }
    while (from > 0 && covers(static_cast<int32_t>(from - 1), y)) from--;
    while (to < n && covers(static_cast<int32_t>(to), y)) to++;
    return {static_cast<int32_t>(from), static_cast<int32_t>(to)};
}

BlobSurfaces blob_surfaces(const cairo_text_extents_t &ink, uint32_t margin,
                           const PixelFormat &format, const Turn &turn, uint32_t columns) {
    const auto widen = [columns](uint32_t width) { return (width + columns - 1) / columns * columns; };
    // Room for the ink box and the outline's half beyond it (at most the
    // margin) on every side, rounded up: no row or column of ink is cut off.
    BlobSurfaces s = {};
    s.width1 = widen(format.blob_width(trunc_u32(ceil(ink.width)) + 2 * margin));
    s.height1 = trunc_u32(ceil(2.0 * margin + ink.height));
    if (turn.turned() && s.height1 <= kMaxSurfaceSide) {
        // Cut to whole pixels, the box would lose the ink that reaches its
        // rim (a T's bar turned halfway round). Rounding error of sin and
        // cos, 1e-16 at a half turn, does not add a pixel.
        const Sides sides = turned_sides(s.width1, s.height1, turn);
        s.width2 = widen(format.blob_width(trunc_u32(ceil(sides.width - 1e-9)) + 2 * margin));
        s.height2 = trunc_u32(ceil(sides.height - 1e-9)) + 2;
    }
    return s;
}

bool blob_surfaces_drawable(const BlobSurfaces &s) {
    // cairo refuses an image side above 32767 (pixman 0.42 allocates and
    // draws images beyond 2^31 bytes).
    return s.width1 <= kMaxSurfaceSide && s.height1 <= kMaxSurfaceSide &&
           s.width2 <= kMaxSurfaceSide && s.height2 <= kMaxSurfaceSide;
}

int64_t line_start(const scrivel_line_t &line, uint32_t margin, uint32_t spacing) {
    RunCursor cursor(margin, spacing);
    int64_t leftmost = 0;
    for (uint32_t b = 0; b < line.num_blobs; b++) {
        const cairo_text_extents_t &e = line.blobs[b].extents;
        leftmost = std::min(leftmost, cursor.bitmap_x(e));
        cursor.next(e);
    }
    return (cursor.font_spacing() ? 0 : static_cast<int64_t>(margin)) - leftmost;
}

LineSpan line_span(const scrivel_line_t &line, uint32_t margin, uint32_t spacing) {
    const int64_t m = margin;
    RunCursor cursor(margin, spacing);
    int64_t leftmost = 0, right = 0;
    for (uint32_t b = 0; b < line.num_blobs; b++) {
        const cairo_text_extents_t &e = line.blobs[b].extents;
        leftmost = std::min(leftmost, cursor.bitmap_x(e));
        right = std::max(right, cursor.reach(e));
        cursor.next(e);
    }
    right = std::max(right, cursor.pen_reach());
    const int64_t start = (cursor.font_spacing() ? 0 : m) - leftmost;
    return {start, std::max(2 * m, start + right)};
}

int64_t line_alignment_offset(const scrivel_shape_t *shape, uint32_t i) {
    uint32_t alignment = shape->line_alignment;
    if (alignment == SCRIVEL_LINE_ALIGN_LEFT || alignment > SCRIVEL_LINE_ALIGN_START) return 0;
    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    if (alignment == SCRIVEL_LINE_ALIGN_START)
        alignment = arrays->line_rtl && arrays->line_rtl[i] ? SCRIVEL_LINE_ALIGN_RIGHT
                                                            : SCRIVEL_LINE_ALIGN_LEFT;
    if (alignment == SCRIVEL_LINE_ALIGN_LEFT) return 0;
    const int64_t room = shape->extents.width - line_span(arrays->lines[i], shape->margin, shape->spacing).width;
    if (room <= 0) return 0;
    return alignment == SCRIVEL_LINE_ALIGN_CENTER ? room / 2 : room;
}
