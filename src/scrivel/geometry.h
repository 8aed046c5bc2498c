// The geometry that layout, rasterization, fill and render share: the
// outline's margin, the working angle and the turn, the turned box (its
// sides, the pixels it covers, where a point of it lands), the images a run
// is drawn on and their limit, and where the runs of a line stand.
#ifndef SCRIVEL_GEOMETRY_H
#define SCRIVEL_GEOMETRY_H

#include <math.h>
#include <stdint.h>

#include <cairo.h>

#include "base/base.h"
#include "scrivel/format.h"

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;

// ---- The outline ------------------------------------------------------------

// The outline is stroked 2 x kOutlineShare x the pixel size wide, so that
// kOutlineShare x the size lies outside the glyph outlines; the margin, the
// room kept for it on every side of the ink, is its ceiling.
constexpr double kOutlineShare = 0.03;
inline double outline_margin(double pixel_size) { return ceil(pixel_size * kOutlineShare); }
inline double outline_width(double pixel_size) { return pixel_size * (2 * kOutlineShare); }

// ---- The turn -----------------------------------------------------------------

// The shape's rotation folded into [0, 2pi).
inline double working_angle(const scrivel_shape_t *shape) {
    return shape->rotation < 0 ? shape->rotation + TWO_PI : shape->rotation;
}

// A turn by an angle of [0, 2pi) (0: none), with its sine and cosine.
struct Turn {
    double angle = 0;
    double sin = 0, cos = 1;
    explicit Turn(double working_angle);
    bool turned() const { return angle != 0; }
};

// The exact sides of the bounding box of a width x height box turned.
struct Sides {
    double width, height;
};
inline Sides turned_sides(double width, double height, const Turn &turn) {
    const double s = fabs(turn.sin), c = fabs(turn.cos);
    return {width * c + height * s, width * s + height * c};
}

// The bounding box of a width x height rectangle turned by angle, each side
// truncated to whole pixels: the size of a turned shape's buffer.
SCRIVEL_HIDDEN void rotated_size(int32_t width, int32_t height, int32_t *rotated_width,
                                 int32_t *rotated_height, double angle);

// The pixels of a buffer that a box covers when it is turned about its
// centre and its centre is put on the buffer's: pixel (x, y) is covered
// when its centre (x + 0.5, y + 0.5), turned back, lies in the box (edges
// included), so that a box turned by a quarter or a half covers exactly
// its own width and height of pixels.
// Both background fills, the render's copies of turned bitmaps and the
// element's background take their box from here.
class TurnedCover {
public:
    TurnedCover(int32_t box_width, int32_t box_height, int32_t buffer_width, int32_t buffer_height,
                const Turn &turn);
    bool covers(int32_t x, int32_t y) const;
    // The covered pixels [from, to) of row y (from == to when none); every
    // pixel of the row in it is covered and every other is not.
    struct Span {
        int32_t from, to;
    };
    Span row(int32_t y) const;

private:
    double sin_, cos_, half_width_, half_height_, centre_x_, centre_y_;
    int32_t buffer_width_;
};

// Where a point of an unturned box (dx, dy from its centre) lands on a
// buffer whose centre the box's turns about, in single precision as the
// render places turned bitmaps.
struct PointTurn {
    float sin, cos, centre_x, centre_y;
    void apply(float dx, float dy, float *x, float *y) const {
        *x = centre_x + dx * cos - dy * sin;
        *y = centre_y + dx * sin + dy * cos;
    }
};

// ---- The images a run is drawn on --------------------------------------------------

// cairo's largest image side.
constexpr uint32_t kMaxSurfaceSide = 32767;

// The pixel sizes of the ARGB32 surfaces a run of this ink box is drawn on
// at a margin and turn: the upright one (the ink box rounded up with a
// margin on every side; in the indexed formats whole words, see
// PixelFormat::blob_width), and the turned one (0 x 0 unturned, or when the
// upright one is already too tall): the upright one's turned bounding box
// rounded up, with the margins across and a row above and below for what
// the bilinear filter spreads past its rim.
// columns: a multiple both widths are rounded up to (font spacing in
// ARGB32 composites whole blocks of four pixels).
struct BlobSurfaces {
    uint32_t width1, height1;
    uint32_t width2, height2;
};
SCRIVEL_HIDDEN BlobSurfaces blob_surfaces(const cairo_text_extents_t &ink, uint32_t margin,
                                          const PixelFormat &format, const Turn &turn,
                                          uint32_t columns = 1);

// Whether a shape's runs are drawn over nothing and composited onto the
// background (font spacing in ARGB32) rather than drawn over it.
inline bool runs_over_nothing(const scrivel_shape_t *shape) {
    return shape->spacing == SCRIVEL_SPACING_FONT && shape->self->format == SCRIVEL_FORMAT_ARGB32;
}
// The multiple of pixels the images of a shape's runs are wide.
inline uint32_t run_columns(const scrivel_shape_t *shape) { return runs_over_nothing(shape) ? 4 : 1; }
// Whether cairo can make both: at most kMaxSurfaceSide pixels a side. The
// layout refuses a run that fails this, so that every laid-out run is drawn
// whole.
SCRIVEL_HIDDEN bool blob_surfaces_drawable(const BlobSurfaces &surfaces);
// Whether a run of this ink box is drawable at a margin, format and turn:
// blob_surfaces_drawable of its surfaces, answered at once for the runs of
// ordinary sizes (whose images are no larger than their sides together).
inline bool blob_drawable(const cairo_text_extents_t &ink, uint32_t margin, const PixelFormat &format,
                          const Turn &turn, uint32_t columns = 1) {
    // Either image is at most the upright one's sides together wide and
    // tall, with the margins, a row above and below and a word's step.
    const double bound = ink.width + ink.height + 6.0 * margin + 6 + 2 * (format.blob_step + columns);
    return bound < kMaxSurfaceSide ||
           blob_surfaces_drawable(blob_surfaces(ink, margin, format, turn, columns));
}

// ---- Where runs stand on a line --------------------------------------------------

// Runs spacing: across a line, blobs stand one after the other, 2 x margin
// apart: the pen moves past a blob by its truncated advance and the outline
// room on both of its sides. A blob's bitmap (its ink box with a margin on
// every side) starts at its pen position plus the ink box's left edge,
// truncated: where the shaper put the ink, also left of the blob's origin
// (a mark over the glyph before it, a J's hook under it). The line's first
// pen position is the margin, moved right as far as needed for no bitmap to
// start left of the margin.
//
// Font spacing: the pen runs on by each blob's unrounded advance (exact, in
// 26.6); a blob's glyphs stand at whole pixels from its origin, the pen
// before it rounded, and its bitmap starts a margin left of its ink box
// (whole pixels too), so that the ink lands where the shaper put it. The
// line's pen origin is moved right as far as needed for no bitmap to start
// left of the box, and the line reaches as far as its pen or its ink with
// the margin, whichever is further.

// Steps along the blobs of a line: where each one's bitmap starts, relative
// to the line's pen origin.
class RunCursor {
public:
    RunCursor(uint32_t margin, uint32_t spacing)
        : margin_(margin), font_(spacing == SCRIVEL_SPACING_FONT) {}
    // Where the next blob's bitmap starts.
    int64_t bitmap_x(const cairo_text_extents_t &e) const {
        if (font_) return whole(pen_) + trunc_i32(e.x_bearing) - margin_;
        return pen_ + trunc_i32(e.x_bearing);
    }
    // How far right its ink reaches with the outline room on both sides.
    int64_t reach(const cairo_text_extents_t &e) const {
        return bitmap_x(e) + trunc_i32(ceil(e.width)) + 2 * margin_;
    }
    // Moves past the blob.
    void next(const cairo_text_extents_t &e) {
        // The advance is a whole number of 64ths (exact in a double).
        if (font_)
            pen_ += static_cast<int64_t>(e.x_advance * 64 + (e.x_advance < 0 ? -0.5 : 0.5));
        else
            pen_ += trunc_i32(e.x_advance) + 2 * margin_;
    }
    // How far right the pen, where it stands now, makes the line reach.
    int64_t pen_reach() const { return font_ ? whole(pen_) : pen_ + margin_; }
    bool font_spacing() const { return font_; }

private:
    static int64_t whole(int64_t v) { return (v + 32) >> 6; }
    int64_t margin_;
    bool font_;
    int64_t pen_ = 0;  // whole pixels, or 26.6 in font spacing
};

// A line across the box: its pen origin right of the box's left edge, and
// its width (at least the margins of an empty line).
struct LineSpan {
    int64_t start, width;
};
SCRIVEL_HIDDEN LineSpan line_span(const scrivel_line_t &line, uint32_t margin, uint32_t spacing);
// line_span's start alone (what a render needs of every line).
SCRIVEL_HIDDEN int64_t line_start(const scrivel_line_t &line, uint32_t margin, uint32_t spacing);

// How far right of the box's left edge line i of a laid-out shape starts, by
// the shape's line alignment: its share of the room the line leaves in the
// box (the shape's width).
SCRIVEL_HIDDEN int64_t line_alignment_offset(const scrivel_shape_t *shape, uint32_t i);

#endif  // SCRIVEL_GEOMETRY_H
