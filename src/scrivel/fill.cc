// Filling the destination buffer with the background before blobs are
// copied into it: the whole buffer, or the turned text box.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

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

// The pixels the turned box covers get v, every other one the transparent
// value t; rows of ARGB32 words are written span by span.
void fill_rotated(uint32_t *buffer, const scrivel_extents_t &ext, const Turn &turn, uint32_t v,
                  uint32_t t, const PixelFormat &format) {
    if (ext.buffer_height <= 0 || ext.buffer_width <= 0) return;
    const TurnedCover cover(ext.width, ext.height, ext.buffer_width, ext.buffer_height, turn);
    const size_t stride = static_cast<size_t>(ext.int_width);
    for (int32_t y = 0; y < ext.buffer_height; y++) {
        uint32_t *row = buffer + static_cast<size_t>(y) * stride;
        const TurnedCover::Span span = cover.row(y);
        if (!format.indexed) {
            fill_words(row, static_cast<size_t>(span.from), t);
            fill_words(row + span.from, static_cast<size_t>(span.to - span.from), v);
            fill_words(row + span.to, static_cast<size_t>(ext.buffer_width - span.to), t);
            continue;
        }
        for (int32_t x = 0; x < ext.buffer_width; x++)
            format.put(row, x, x >= span.from && x < span.to ? v : t);
    }
}

}  // namespace

int32_t fill_background(uint32_t *buffer, const scrivel_shape_t *shape, uint32_t value,
                        scrivel_format_t format) {
    if (!pixel_format_valid(format)) {
        scrivel_log(LOG_WARNING, "Unable to set background, unsupported format");
        return SCRIVEL_ERR_FORMAT;
    }
    const PixelFormat &pixels = pixel_format(format);
    const scrivel_extents_t &ext = shape->extents;
    const Turn turn(working_angle(shape));
    if (!turn.turned()) {
        if (ext.int_width > 0 && ext.int_height > 0)
            fill_words(buffer, static_cast<size_t>(ext.int_width) * ext.int_height, pixels.repeat(value));
        return SCRIVEL_OK;
    }
    fill_rotated(buffer, ext, turn, value, get_transparent_value(shape->self), pixels);
    return SCRIVEL_OK;
}
