// The render pass: every blob's bitmap first, then the background fill,
// then each bitmap copied to its place, skipping background words.
#include <math.h>

#include <algorithm>
#include <vector>

#include "scrivel/render.h"

#include "lru/lru.h"
#include "scrivel/fill.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/lines.h"
#include "scrivel/raster.h"

namespace {

// What a render may hold, besides the cache, of the entries the cache
// refused. Beyond it such an entry is released at once and its run drawn
// again when its turn to be copied comes, so that a render of many turned
// runs (whose bitmaps are large squares) stays within the cache budget
// twice over.
constexpr uint64_t kHeldBudget = BLOB_CACHE_CAPACITY;

// The entries of one render, one slot per blob in the context's working
// storage. An entry of the cache stays valid while the cache's eviction
// count is the one recorded with it; after any eviction it is had again
// (found, or drawn anew) when it is copied. Entries the cache refused are
// the render's own, held within kHeldBudget and released with it.
class RenderEntries {
public:
    RenderEntries(lru_cache_t *cache, RenderWork &work) : cache_(cache), slots_(work.slots) {
        slots_.clear();
    }
    ~RenderEntries() {
        for (RenderSlot &slot : slots_)
            if (slot.owned) free_cached_glyph_blob(nullptr, slot.entry, nullptr);
        slots_.clear();
    }
    RenderEntries(const RenderEntries &) = delete;
    RenderEntries &operator=(const RenderEntries &) = delete;

    // Records the entry had for the next blob.
    void add(cached_glyph_blob_t *entry) {
        const bool owned = entry->rejected != 0;
        if (owned && held_bytes_ + entry->byte_size > kHeldBudget) {
            free_cached_glyph_blob(nullptr, entry, nullptr);
            entry = nullptr;
        } else if (owned) {
            held_bytes_ += entry->byte_size;
        }
        slots_.push_back({entry, lru_cache_evictions(cache_), entry != nullptr && owned});
    }
    // The entry of blob n when it is certainly still valid, else null.
    cached_glyph_blob_t *valid(size_t n) const {
        const RenderSlot &slot = slots_[n];
        if (slot.owned || slot.evictions == lru_cache_evictions(cache_)) return slot.entry;
        return nullptr;
    }

private:
    lru_cache_t *cache_;
    std::vector<RenderSlot> &slots_;
    uint64_t held_bytes_ = 0;
};

// The rows of a bitmap placed at row y that lie inside a buffer of ih rows.
struct RowSpan {
    int64_t first, end;
};
RowSpan visible_rows(const blob_bitmap_t *bitmap, int64_t y, int64_t ih) {
    return {std::max<int64_t>(0, -y), std::min<int64_t>(bitmap->rows, ih - y)};
}

// Copies whole words of the bitmap to word column wx, row y, skipping words
// equal to the key; clipped to the iw x ih words of the buffer on every
// side. The clip is worked out once, and the inner loop selects without a
// branch so that the compiler can vectorise it.
void copy_aligned(uint32_t *buffer, int64_t iw, int64_t ih, const blob_bitmap_t *bitmap, int64_t wx,
                  int64_t y, uint32_t key) {
    const RowSpan rows = visible_rows(bitmap, y, ih);
    const int64_t first = std::max<int64_t>(0, -wx);
    const int64_t words = std::min<int64_t>(bitmap->words_per_row, iw - wx) - first;
    for (int64_t k = rows.first; k < rows.end; k++) {
        const uint32_t *__restrict src = bitmap->pixels + k * bitmap->words_per_row + first;
        uint32_t *__restrict dst = buffer + (y + k) * iw + wx + first;
        for (int64_t l = 0; l < words; l++) {
            const uint32_t v = src[l];
            dst[l] = v != key ? v : dst[l];
        }
    }
}

// Indexed copy to a position inside a word: each source word is split over
// two destination words, keeping the destination pixels it does not cover;
// halves that fall outside the buffer are dropped.
void copy_shifted(uint32_t *buffer, int64_t iw, int64_t ih, const blob_bitmap_t *bitmap, int64_t wx,
                  int64_t y, uint32_t shift, uint32_t key) {
    const uint32_t low_mask = (1u << shift) - 1;
    const RowSpan rows = visible_rows(bitmap, y, ih);
    const int64_t first = std::max<int64_t>(0, -wx - 1);
    const int64_t end = std::min<int64_t>(bitmap->words_per_row, iw - wx);
    for (int64_t k = rows.first; k < rows.end; k++) {
        const uint32_t *src = bitmap->pixels + k * bitmap->words_per_row;
        uint32_t *dst = buffer + (y + k) * iw;
        for (int64_t l = first; l < end; l++) {
            const uint32_t v = src[l];
            if (v == key) continue;
            const int64_t c = wx + l;
            if (c >= 0) dst[c] = (dst[c] & low_mask) | (v << shift);
            if (c + 1 < iw) dst[c + 1] = (dst[c + 1] & ~low_mask) | (v >> (32 - shift));
        }
    }
}

// Copies a bitmap with its top-left pixel at (x, y), which may lie outside
// the buffer: what falls outside is dropped.
void copy_bitmap(uint32_t *buffer, const scrivel_extents_t &ext, const blob_bitmap_t *bitmap,
                 int64_t x, int64_t y, uint32_t key, const PixelFormat &format) {
    const int64_t iw = ext.int_width, ih = ext.int_height;
    const uint32_t shift = format.shift_of(x);
    if (shift == 0)
        copy_aligned(buffer, iw, ih, bitmap, format.word_of(x), y, key);
    else
        copy_shifted(buffer, iw, ih, bitmap, format.word_of(x), y, shift, key);
}

int64_t round_position(float v) { return static_cast<int64_t>(roundf(v)); }

// Moves an unrotated blob position to its place in the turned buffer. The
// turned bitmap holds the blob's first surface turned about its centre, so
// it goes where that centre turns to about the text's centre (which lands on
// the buffer's centre).
void turn_position(const scrivel_shape_t *shape, const cairo_text_extents_t &extents,
                   const blob_bitmap_t *bitmap, const Turn &turn, const PointTurn &to_buffer,
                   int64_t &x, int64_t &y) {
    const scrivel_extents_t &ext = shape->extents;
    const BlobSurfaces surfaces =
        blob_surfaces(extents, shape->margin, pixel_format(shape->self->format), turn);
    const uint32_t w1 = surfaces.width1, h1 = surfaces.height1;
    const float dx = static_cast<float>(x) + static_cast<float>(w1) * 0.5f -
                     static_cast<float>(ext.width) * 0.5f;
    const float dy = static_cast<float>(y) + static_cast<float>(h1) * 0.5f -
                     static_cast<float>(ext.height) * 0.5f;
    float cx, cy;
    to_buffer.apply(dx, dy, &cx, &cy);
    x = round_position(cx - static_cast<float>(bitmap->width) * 0.5f);
    y = round_position(cy - static_cast<float>(bitmap->height) * 0.5f);
}

// Copies every blob's entry to its place. An entry that is no longer
// certainly valid is had again by fetch (found, or drawn anew) and, when the
// cache refused it, released after its copy. False when a run cannot be had.
template <typename Fetch>
bool place_and_copy(const scrivel_shape_t *shape, uint32_t *buffer, const RenderEntries &entries,
                    uint32_t key, Fetch fetch) {
    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    const PixelFormat &format = pixel_format(shape->self->format);
    const Turn turn(working_angle(shape));
    const PointTurn to_buffer = {static_cast<float>(turn.sin), static_cast<float>(turn.cos),
                                 static_cast<float>(shape->extents.buffer_width) * 0.5f,
                                 static_cast<float>(shape->extents.buffer_height) * 0.5f};
    const int32_t m = static_cast<int32_t>(shape->margin);

    double baseline = 0;
    size_t n = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        if (i == 0) {
            baseline = static_cast<double>(line.ascender + line.top_overflow) + m;
        } else {
            const scrivel_line_t &prev = arrays->lines[i - 1];
            baseline += static_cast<double>(prev.line_height - prev.ascender + prev.bottom_overflow);
            baseline += static_cast<double>(line.ascender + line.top_overflow);
        }
        int64_t pen_x = line_start(line, shape->margin) + line_alignment_offset(shape, i);
        for (uint32_t b = 0; b < line.num_blobs; b++, n++) {
            cached_glyph_blob_t *entry = entries.valid(n);
            const bool fetched = !entry;
            if (fetched && !(entry = fetch(line.blobs[b]))) return false;
            // Placed by the blob's own ink box: the entry may have been drawn
            // for the same glyphs standing elsewhere.
            const cairo_text_extents_t &e = line.blobs[b].extents;
            int64_t x = pen_x + blob_bitmap_offset(e);
            int64_t y = trunc_i32(baseline + e.y_bearing);
            if (turn.turned()) turn_position(shape, e, entry->bitmap, turn, to_buffer, x, y);
            if (entry->bitmap->format == shape->self->format)
                copy_bitmap(buffer, shape->extents, entry->bitmap, x, y, key, format);
            pen_x += blob_pen_advance(e, shape->margin);
            if (fetched && entry->rejected) free_cached_glyph_blob(nullptr, entry, nullptr);
        }
    }
    return true;
}

void log_blob_failure() {
    scrivel_log(LOG_ERR, "Failed to get cached glyphs");
    scrivel_log(LOG_ERR, "%s, failed to get cached glyph array", "scrivel_shape_render");
}

}  // namespace

int32_t render_background(const scrivel_shape_t *shape, uint32_t *buffer, uint32_t color,
                          PaletteLog &log) {
    const scrivel_t *self = shape->self;
    if (pixel_format(self->format).indexed && !has_valid_palette(self)) return SCRIVEL_ERR_NO_PALETTE;
    scrivel_shape_t with_color = *shape;
    with_color.bg_color = color;
    return fill_background(buffer, &with_color, shape_run_colours(self, &with_color, log).fill_value,
                           self->format);
}

int32_t render_shape(scrivel_shape_t *shape, uint32_t *buffer, RenderParts parts) {
    scrivel_t *self = shape->self;
    const PixelFormat &format = pixel_format(self->format);
    begin_font_call(parts.fonts);
    if (format.indexed && !has_valid_palette(self)) return SCRIVEL_ERR_NO_PALETTE;
    const RunColours colours = shape_run_colours(self, shape, parts.palette);

    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    // Each font of the shape is looked up once per render; a font that
    // cannot be had is asked again per blob, which then fails and logs.
    font_context_t *fonts[NUM_FONTS] = {};
    const auto fetch = [&](const scrivel_blob_t &blob) {
        font_context_t *&font = fonts[blob.font_index];
        if (!font) font = get_font_context(parts.fonts, blob.font_index, static_cast<int32_t>(shape->fontsize));
        if (!font) LOG_NO_CONTEXT(parts.fonts, "get_cached_glyph_blob");
        cached_glyph_blob_t *entry = get_cached_glyph_blob(self, shape, &blob, font, colours);
        if (!entry) log_blob_failure();
        return entry;
    };
    RenderEntries entries(self->blob_cache, parts.work);
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            cached_glyph_blob_t *entry = fetch(line.blobs[b]);
            if (!entry) return SCRIVEL_ERR_INTERNAL;
            entries.add(entry);
        }
    }

    // A blank text was replaced by the library's empty text at layout; the
    // caller's text itself is not read here (it may be gone by now).
    const uint32_t value = shape->text == scrivel_empty_text ? get_transparent_value(self) : colours.fill_value;
    const int32_t filled = fill_background(buffer, shape, value, self->format);
    if (filled != SCRIVEL_OK) return filled;
    // A run had again was drawn once already, so drawing it again can only
    // fail when memory runs out, and then after the fill.
    return place_and_copy(shape, buffer, entries, format.repeat(value), fetch) ? SCRIVEL_OK
                                                                               : SCRIVEL_ERR_INTERNAL;
}
