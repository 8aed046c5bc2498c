// The layout pass: validation, pixel size and margin, shaping of every line,
// line metrics and the six sizes of the shape.
#include <math.h>

#include <algorithm>

#include "scrivel/layout.h"

#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/lines.h"

namespace {

// The sizes are 32-bit, and a height is still rounded up by up to 4.
constexpr int32_t kMaxExtent = INT32_MAX - 16;

int32_t align_up(int32_t x, int32_t unit) { return x % unit == 0 ? x : x + unit - x % unit; }
int32_t round_even(int32_t x) { return (x + 1) & ~1; }

bool has_glyphs(const scrivel_glyph_arrays_t &arrays) {
    for (uint32_t i = 0; i < arrays.num_lines; i++)
        if (arrays.lines[i].num_blobs > 0) return true;
    return false;
}

bool has_characters(const LinesHolder &lines) {
    for (int32_t i = 0; i < lines.count; i++)
        if (lines.lines[i][0] != '\0') return true;
    return false;
}

// Gives the line the rounded height and ascender of a font; null (logged)
// when the font context cannot be had.
const font_context_t *take_line_metrics(FontContexts &fonts, int32_t font_index, int32_t pixel_size,
                                        scrivel_line_t &line) {
    const font_context_t *context = get_font_context(fonts, font_index, pixel_size);
    if (!context) {
        LOG_NO_CONTEXT(fonts, "find_max_blob_height");
        return nullptr;
    }
    line.line_height = static_cast<int32_t>(roundf(context->height));
    line.ascender = static_cast<int32_t>(roundf(context->ascender));
    return context;
}

// How far a blob's ink plus the margin rises over a font's ascent (top) and
// reaches, with the extra room, under its descent (bottom); 0 when inside.
struct LineRoom {
    float top, bottom;
};
LineRoom blob_room(const cairo_text_extents_t &e, const font_context_t &font, int32_t m,
                   uint32_t extra) {
    float top = static_cast<float>(m - e.y_bearing) - font.ascender;
    const float bottom = static_cast<float>(e.y_bearing + e.height + m + extra) - fabsf(font.descender);
    return {top < 0 ? 0 : top, bottom < 0 ? 0 : bottom};
}

// Whether the render can draw every blob: a layout never succeeds with a run
// that cairo cannot make an image of.
bool runs_drawable(const scrivel_shape_t *shape, const scrivel_glyph_arrays_t &arrays,
                   const PixelFormat &format, const Turn &turn) {
    for (uint32_t i = 0; i < arrays.num_lines; i++)
        for (uint32_t b = 0; b < arrays.lines[i].num_blobs; b++) {
            const cairo_text_extents_t &e = arrays.lines[i].blobs[b].extents;
            if (!blob_drawable(e, shape->margin, format, turn, run_columns(shape))) return false;
        }
    return true;
}

// New glyph arrays that go back to the context unless the layout installs them.
struct RetiredArrays {
    LayoutWork &work;
    scrivel_glyph_arrays_t *arrays;
    ~RetiredArrays() { retire_glyph_arrays(work, arrays); }
    scrivel_glyph_arrays_t *get() const { return arrays; }
    scrivel_glyph_arrays_t *operator->() const { return arrays; }
    scrivel_glyph_arrays_t &operator*() const { return *arrays; }
    scrivel_glyph_arrays_t *release() {
        scrivel_glyph_arrays_t *p = arrays;
        arrays = nullptr;
        return p;
    }
};

}  // namespace

int32_t find_max_blob_height(FontContexts &fonts, scrivel_glyph_arrays_t *arrays, int32_t pixel_size,
                             uint32_t margin, uint32_t extra) {
    const int32_t m = static_cast<int32_t>(margin);
    // Stacked combining marks make lines arbitrarily tall: summed in 64 bits
    // and saturated; the layout refuses what 32-bit sizes cannot hold.
    int64_t total_height = 2 * static_cast<int64_t>(m);
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        scrivel_line_t &line = arrays->lines[i];
        line.top_overflow = 0;
        line.bottom_overflow = 0;
        if (pixel_size == 0) {
            // Nothing can be drawn at size 0: the line takes no room.
        } else if (line.num_blobs == 0) {
            take_line_metrics(fonts, LATIN_FONT_INDEX, pixel_size, line);
        } else {
            // The line takes the metrics of the font of its tallest blob
            // (ink plus margins over the font's ascent and under its descent,
            // beyond its height).
            int32_t best = 0;
            int32_t best_font = 0;
            bool complete = true;
            for (uint32_t b = 0; b < line.num_blobs; b++) {
                const scrivel_blob_t &blob = line.blobs[b];
                font_context_t *context = get_font_context(fonts, blob.font_index, pixel_size);
                if (!context) {
                    LOG_NO_CONTEXT(fonts, "find_max_blob_height");
                    complete = false;
                    break;
                }
                const LineRoom room = blob_room(blob.extents, *context, m, extra);
                const float total = room.bottom + context->height + room.top;
                if (total > static_cast<float>(best)) {
                    best = trunc_i32(total);
                    best_font = blob.font_index;
                }
            }
            const font_context_t *context =
                complete ? take_line_metrics(fonts, best_font, pixel_size, line) : nullptr;
            if (context) {
                // Every blob's ink gets room above and below the line's
                // metrics, not only the tallest blob's.
                float top = 0, bottom = 0;
                for (uint32_t b = 0; b < line.num_blobs; b++) {
                    const LineRoom room = blob_room(line.blobs[b].extents, *context, m, extra);
                    top = std::max(top, room.top);
                    bottom = std::max(bottom, room.bottom);
                }
                line.bottom_overflow = trunc_i32(ceilf(bottom));
                line.top_overflow = trunc_i32(ceilf(top));
            }
        }
        if (line.bottom_overflow != 0) line.bottom_overflow += m;
        if (line.top_overflow != 0) line.top_overflow += m;
        // Exactly the room the render moves down by for this line.
        total_height += static_cast<int64_t>(line.line_height) + line.top_overflow + line.bottom_overflow;
    }
    return total_height > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total_height);
}

int32_t box_extents(int32_t W, int32_t H, scrivel_format_t format, const Turn &turn, bool exact,
                    bool nothing_drawn, scrivel_extents_t *out) {
    if (H > kMaxExtent) return SCRIVEL_ERR_WIDTH;
    // Widths are rounded up to 16 pixels and heights to even, or with the
    // exact box only widths to whole words of the format.
    const int32_t pixels_per_word = static_cast<int32_t>(pixel_format(format).pixels_per_word);
    const int32_t unit = exact ? pixels_per_word : 16;
    const int32_t W_rounded = align_up(W, unit);
    const bool rotated = turn.turned();
    const bool index4 = format == SCRIVEL_FORMAT_INDEX4;
    const int32_t H2 = exact ? H : round_even(H);
    // Pixel size 0 draws nothing and stays 0 x 0, rotated or not.
    const int32_t Hr = (index4 && rotated && !nothing_drawn) ? round_even(H + 3) : H2;
    scrivel_extents_t ext;
    ext.width = W_rounded;
    ext.height = Hr;
    if (!rotated) {
        ext.int_width = W_rounded / pixels_per_word;
        ext.int_height = H2;
        ext.buffer_width = W_rounded;
        ext.buffer_height = H2;
    } else {
        int32_t RW, RH;
        rotated_size(W_rounded, Hr, &RW, &RH, turn.angle);
        if (RW > kMaxExtent || RH > kMaxExtent) return SCRIVEL_ERR_WIDTH;
        const int32_t RW_rounded = align_up(RW, unit);
        const int32_t RH2 = exact ? RH : round_even(RH);
        ext.int_width = RW_rounded / pixels_per_word;
        ext.int_height = RH2;
        ext.buffer_width = RW_rounded;
        ext.buffer_height = RH2;
    }
    *out = ext;
    return SCRIVEL_OK;
}

// The new glyph arrays and sizes are installed only at the layout's
// successful end, so every failure leaves the shape needing a layout.
namespace {

bool same_inputs(const scrivel_shape_t *shape, const FontContexts &fonts, const LayoutInputs &last) {
    return last.valid && shape->glyph_arrays && last.requested_fontsize == shape->requested_fontsize &&
           last.rotation == shape->rotation && last.line_alignment == shape->line_alignment &&
           last.exact_box == shape->exact_box && last.spacing == shape->spacing &&
           last.fonts_generation == fonts.generation && last.text == shape->text;
}

// Nothing here allocates: the text's copy was made before (text).
void remember_inputs(const scrivel_shape_t *shape, const FontContexts &fonts, std::string &text,
                     LayoutInputs &last) {
    last.text.swap(text);
    last.requested_fontsize = shape->requested_fontsize;
    last.rotation = shape->rotation;
    last.line_alignment = shape->line_alignment;
    last.exact_box = shape->exact_box;
    last.spacing = shape->spacing;
    last.fonts_generation = fonts.generation;
    last.pixel_size = shape->fontsize;
    last.valid = true;
}

}  // namespace

int32_t lay_out(scrivel_shape_t *shape, const Shaping &shaping, LayoutInputs &last) {
    if (!shape->text) return SCRIVEL_ERR_TEXT;
    if (is_text_empty(shape->text)) shape->text = scrivel_empty_text;
    if (same_inputs(shape, shaping.fonts, last)) {
        // The setters left the size as asked; the layout's is the pixel size.
        shape->fontsize = last.pixel_size;
        shape->needs_layout_update = false;
        return SCRIVEL_OK;
    }
    last.valid = false;
    if (shape->rotation < -PI || shape->rotation > PI) return SCRIVEL_ERR_ROTATION;
    const Turn turn(working_angle(shape));

    LinesHolder lines;
    if (split_lines(&lines.lines, &lines.count, shape->text) != SCRIVEL_OK) {
        lines.lines = nullptr;
        return SCRIVEL_ERR_TEXT;
    }

    // The pixel size always derives from the size the caller asked for, so
    // repeated layouts of a changing text keep one size. Both values are
    // formed in double: any 32-bit size converts without overflow.
    const double pixel_size = trunc(static_cast<double>(shape->requested_fontsize) * 0.7);
    const double margin = outline_margin(pixel_size);
    shape->fontsize = static_cast<uint32_t>(pixel_size);
    shape->margin = static_cast<uint32_t>(margin);
    // The outline room of an empty line alone would exceed the width limit.
    if (2 * margin > MAX_WIDTH) return SCRIVEL_ERR_WIDTH;
    const int32_t P = static_cast<int32_t>(pixel_size);
    const uint32_t m = shape->margin;

    scrivel_t *self = shape->self;
    begin_font_call(shaping.fonts);
    // Nothing is drawn at size 0: every line stays without blobs.
    bool too_wide = false;
    RetiredArrays arrays{shaping.work,
                         P == 0 ? empty_glyph_arrays(shaping.work, lines.count)
                                : get_glyph_arrays(shaping, P, shape->spacing, m, lines.lines, lines.count,
                                                   &too_wide)};
    if (too_wide) return SCRIVEL_ERR_WIDTH;

    // A text with characters of which not one glyph could be made (no font
    // could be had at this size) is a failure, not an empty overlay.
    if (P != 0 && !has_glyphs(*arrays) && has_characters(lines)) return SCRIVEL_ERR_INTERNAL;

    int64_t W = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const int64_t w = line_span(arrays->lines[i], m, shape->spacing).width;
        if (w > W) W = w;
    }
    if (W > MAX_WIDTH) return SCRIVEL_ERR_WIDTH;

    const bool index4 = self->format == SCRIVEL_FORMAT_INDEX4;
    const uint32_t extra = (index4 && turn.turned()) ? 7 : 0;
    const int32_t H = find_max_blob_height(shaping.fonts, arrays.get(), P, m, extra);
    if (H > kMaxExtent) return SCRIVEL_ERR_WIDTH;
    if (!runs_drawable(shape, *arrays, pixel_format(self->format), turn)) return SCRIVEL_ERR_RUN_SIZE;
    scrivel_extents_t extents;
    const int32_t sized =
        box_extents(static_cast<int32_t>(W), H, self->format, turn, shape->exact_box, P == 0, &extents);
    if (sized != SCRIVEL_OK) return sized;

    // The last allocation: the text's copy, made before anything is installed.
    std::string text;
    text.swap(last.text);
    text = shape->text;  // keeps its storage from text to text

    shape->extents = extents;
    // The arrays of the layout before are left to the next layout to build into.
    scrivel_glyph_arrays_t *previous = shape->glyph_arrays;
    shape->glyph_arrays = arrays.release();
    retire_glyph_arrays(shaping.work, previous);
    shape->needs_layout_update = false;
    remember_inputs(shape, shaping.fonts, text, last);
    return SCRIVEL_OK;
}
