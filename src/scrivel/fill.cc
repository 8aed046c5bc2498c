// Filling the destination buffer with the background before blobs are
// copied into it: the whole buffer, or the turned text rectangle.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "scrivel/fill.h"

#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/palette.h"

namespace {

// wchar_t is a 32-bit word on Linux, and glibc's wmemset is vectorised.
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "32-bit wchar_t");
// count is in 32-bit words, not bytes or pixels; zero writes nothing.
void fill_words(uint32_t *buffer, size_t count, uint32_t word) {
    wmemset(reinterpret_cast<wchar_t *>(buffer), static_cast<wchar_t>(word), count);
}

void fill_unrotated(uint32_t *buffer, const scrivel_extents_t &ext, uint32_t v,
                    const PixelFormat &format) {
    // A negative size would turn into a huge size_t count below.
    if (ext.int_width <= 0 || ext.int_height <= 0) return;
    fill_words(buffer, static_cast<size_t>(ext.int_width) * ext.int_height, format.repeat(v));
}

// Every pixel is tested against the text rectangle turned by theta about
// the buffer's centre: inside pixels get v, outside ones the transparent t.
void fill_rotated_indexed(uint32_t *buffer, const scrivel_shape_t *shape, double theta, uint32_t v,
                          scrivel_format_t format) {
    const uint32_t t = get_transparent_value(shape->self);
    const scrivel_extents_t &ext = shape->extents;
    if (ext.buffer_height <= 0 || ext.buffer_width <= 0) return;
    double s, c;
    sincos(theta, &s, &c);
    const double gx = ext.buffer_width * 0.5, gy = ext.buffer_height * 0.5;
    const double hw = static_cast<double>(static_cast<float>(static_cast<uint32_t>(ext.width)) * 0.5f);
    const double hh = static_cast<double>(static_cast<float>(static_cast<uint32_t>(ext.height)) * 0.5f);
    // The stride is in words, while buffer_width counts pixels: an indexed word holds four or
    // eight of them.
    const int32_t stride = ext.int_width;
    for (int32_t i = 0; i < ext.buffer_height; i++) {
        const double dy = i - gy;
        const double s_dy = s * dy, c_dy = c * dy;
        uint32_t *row = buffer + static_cast<size_t>(i) * stride;
        for (int32_t j = 0; j < ext.buffer_width; j++) {
            const double dx = j - gx;
            // a and b are the pixel's offset from the centre turned back by theta, that is,
            // measured along the rectangle's own width and height. At a quarter turn, a pixel 5
            // rows below the centre has a = 5 and b = 0, so its row distance is tested against
            // half the width.
            const double a = s_dy + c * dx;
            bool inside = false;
            if (!(fabs(a) > hw)) {
                const double b = c_dy - dx * s;
                inside = fabs(b) <= hh;
            }
            const uint32_t q = inside ? v : t;
            if (format == SCRIVEL_FORMAT_INDEX8) {
                // Four pixels to a word, the first in the lowest byte: j = 5 lands in word 1 at
                // shift 8. The other three bytes are kept.
                uint32_t &word = row[j / 4];
                const int shift = (j % 4) * 8;
                word = (word & ~(0xFFu << shift)) | ((q & 0xFFu) << shift);
            } else {
                // Eight pixels to a word, two to a byte: j = 5 lands in word 0 at shift 16. The
                // even pixel replaces the whole byte and so clears the old high half; the odd one
                // is then ORed into that half. The columns must therefore run left to right, and
                // the even pixel's value must fit in four bits.
                uint32_t &word = row[j / 8];
                const int shift = ((j % 8) / 2) * 8;
                if (j % 2 == 0)
                    word = (word & ~(0xFFu << shift)) | ((q & 0xFFu) << shift);
                else
                    word |= ((q * 16u) & 0xFFu) << shift;
            }
        }
    }
}

// Scan-converts the turned rectangle, centred in the buffer, and copies one
// span of a prepared row per buffer row. Pixels
// outside the rectangle are written transparent (0) so that no word keeps
// what the caller's buffer held.
int32_t fill_rotated_argb(uint32_t *buffer, const scrivel_shape_t *shape, double theta,
                          uint32_t v) {
    const scrivel_extents_t &ext = shape->extents;
    double s, c;
    sincos(theta, &s, &c);
    const double W = static_cast<uint32_t>(ext.width), H = static_cast<uint32_t>(ext.height);
    // The width of the turned rectangle's bounding box, which no row's span needs to exceed. For W
    // = 100 and H = 20 at 30 degrees it is ceil(10 + 86.6) = 97.
    const int32_t n = trunc_i32(ceil(fabs(s) * H + fabs(c) * W));
    // At least one word is requested, since malloc(0) may return null and would look like a
    // failure.
    uint32_t *prepared = static_cast<uint32_t *>(malloc(static_cast<size_t>(n > 0 ? n : 1) * 4));
    if (!prepared) return SCRIVEL_ERR_INTERNAL;
    fill_words(prepared, static_cast<size_t>(n > 0 ? n : 0), v);

    // The corners go round the outline in order, so corner k and corner (k + 1) % 4 always bound
    // one edge.
    double xs[4] = {0, 0, W, W};
    double ys[4] = {0, H, H, 0};
    const double cx = W * 0.5, cy = H * 0.5;
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (int k = 0; k < 4; k++) {
        const double x = xs[k], y = ys[k];
        xs[k] = c * (x - cx) - s * (y - cy) + cx;
        ys[k] = c * (y - cy) + s * (x - cx) + cy;
        min_x = std::min(min_x, xs[k]);
        max_x = std::max(max_x, xs[k]);
        min_y = std::min(min_y, ys[k]);
        max_y = std::max(max_y, ys[k]);
    }
    // Centred in the buffer, as the indexed fill and the blobs are.
    const double shift_x = (min_x + max_x) * 0.5 - ext.buffer_width * 0.5;
    const double shift_y = (min_y + max_y) * 0.5 - ext.buffer_height * 0.5;
    // Moves the centre of the bounding box onto the buffer's centre: with W = 100 and a buffer 120
    // wide, shift_x is 50 - 60 = -10 and the corners move 10 to the right.
    for (int k = 0; k < 4; k++) {
        xs[k] -= shift_x;
        ys[k] -= shift_y;
    }

    const int32_t width = ext.buffer_width;
    for (int32_t i = 0; i < ext.buffer_height; i++) {
        // These formats take one word per pixel, so the width in pixels is also the row stride.
        uint32_t *row = buffer + static_cast<size_t>(i) * width;
        const double y = i;
        double lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < 4; k++) {
            const int k1 = (k + 1) % 4;
            const double y0 = ys[k], y1 = ys[k1];
            // Edges wholly above or below the row are skipped, and so are horizontal ones, which
            // would divide by zero. An edge that only touches the row with an end still counts.
            if ((y0 < y && y1 < y) || (y0 > y && y1 > y) || y0 == y1) continue;
            const double x = xs[k] + ((y - y0) / (y1 - y0)) * (xs[k1] - xs[k]);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        int32_t from = 0, to = 0;
        // When no edge meets the row, lo and hi keep their infinities, the test fails and the
        // empty span clears the row.
        if (lo <= hi) {
            // The end is exclusive: lo = 3.7 and hi = 9.2 fill columns 3 to 8. Both ends are
            // clamped to the row.
            from = std::max(trunc_i32(lo), 0);
            to = std::min(trunc_i32(hi), width);
        }
        int32_t span = to - from;
        if (span <= 0) {
            fill_words(row, static_cast<size_t>(width > 0 ? width : 0), 0);
            continue;
        }
        // Keeps memcpy within the n prepared words, whatever the truncation of the ends gives.
        span = std::min(span, n);
        fill_words(row, static_cast<size_t>(from), 0);
        memcpy(row + from, prepared, static_cast<size_t>(span) * 4);
        fill_words(row + from + span, static_cast<size_t>(width - from - span), 0);
    }
    free(prepared);
    return SCRIVEL_OK;
}

}  // namespace

int32_t fill_background(uint32_t *buffer, const scrivel_shape_t *shape, uint32_t value,
                        scrivel_format_t format) {
    // Rejected before anything is written, so the buffer is left as it was.
    if (format > SCRIVEL_FORMAT_INDEX4) {
        scrivel_log(LOG_WARNING, "dazurivedi: Unable to set background, unsupported format");
        return SCRIVEL_ERR_FORMAT;
    }
    const double theta = working_angle(shape);
    // Only an exact zero takes the plain fill; any other angle, however small, goes through the
    // rotated paths.
    if (theta == 0) {
        fill_unrotated(buffer, shape->extents, value, pixel_format(format));
        return SCRIVEL_OK;
    }
    if (pixel_format(format).indexed) {
        fill_rotated_indexed(buffer, shape, theta, value, format);
        return SCRIVEL_OK;
    }
    // The only path that allocates, and so the only one that can return SCRIVEL_ERR_INTERNAL; it
    // does so before touching the buffer.
    return fill_rotated_argb(buffer, shape, theta, value);
}
