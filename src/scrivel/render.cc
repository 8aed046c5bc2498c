// The render pass: every blob's bitmap first, then the background fill,
// then each bitmap copied to its place, skipping background words.
#include <math.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "../lru/lru.h"
#include "internal.h"

namespace {

// The cache entries of each line of a render (null: drawn again when
// copied), in the context's working storage.
using CachedLines = std::vector<std::vector<cached_glyph_blob_t *>>;

// What a render may hold, besides the cache, of the entries the cache
// refused or evicted while the render still needed them. Beyond it such an
// entry is released at once and its run drawn again when its turn to be
// copied comes, so that a render of many turned runs (whose bitmaps are
// large squares) stays within the cache budget twice over.
constexpr uint64_t kHeldBudget = BLOB_CACHE_CAPACITY;

// The entries of one render. Which slots hold which entry is tracked only
// from the first eviction or refusal on; an ordinary render never pays it.
struct RenderEntries {
    lru_cache_t *cache;
    CachedLines &lines;
    std::vector<cached_glyph_blob_t *> owned;
    uint64_t owned_bytes = 0;
    bool tracking = false;
    std::unordered_map<const cached_glyph_blob_t *, std::vector<cached_glyph_blob_t **>> uses;

    // Works in the context's entry lists, emptied (their memory is kept),
    // with at least num_lines of them.
    RenderEntries(scrivel_t *self, uint32_t num_lines)
        : cache(self->blob_cache), lines(workspace_of(self).entries) {
        for (std::vector<cached_glyph_blob_t *> &line : lines) line.clear();
        if (lines.size() < num_lines) lines.resize(num_lines);
        lru_cache_set_evict_func(cache, keep_evicted, this);
    }
    ~RenderEntries() {
        lru_cache_set_evict_func(cache, nullptr, nullptr);
        for (cached_glyph_blob_t *entry : owned) free_cached_glyph_blob(nullptr, entry, nullptr);
    }
    // Records an entry in the next slot of line i (reserved for all blobs).
    void add(uint32_t i, cached_glyph_blob_t *entry) {
        std::vector<cached_glyph_blob_t *> &slots = lines[i];
        slots.push_back(entry);
        if (tracking) uses[entry].push_back(&slots.back());
        if (entry->rejected) own(entry);
    }
    void start_tracking() {
        if (tracking) return;
        tracking = true;
        for (std::vector<cached_glyph_blob_t *> &line : lines)
            for (cached_glyph_blob_t *&slot : line) uses[slot].push_back(&slot);
    }
    // Takes over an entry the cache does not keep: held while the budget
    // allows, else released and removed from every slot.
    void own(cached_glyph_blob_t *entry) {
        if (owned_bytes + entry->byte_size <= kHeldBudget) {
            owned.push_back(entry);
            owned_bytes += entry->byte_size;
            return;
        }
        start_tracking();
        auto found = uses.find(entry);
        if (found != uses.end()) {
            for (cached_glyph_blob_t **slot : found->second) *slot = nullptr;
            uses.erase(found);
        }
        free_cached_glyph_blob(nullptr, entry, nullptr);
    }
    static void keep_evicted(void *data, cached_glyph_blob_t *value) {
        RenderEntries *self = static_cast<RenderEntries *>(data);
        self->start_tracking();
        if (self->uses.count(value))
            self->own(value);
        else
            free_cached_glyph_blob(nullptr, value, nullptr);  // not needed by this render
    }
};

uint32_t repeat_index(uint32_t v, scrivel_format_t format) {
    if (format == SCRIVEL_FORMAT_INDEX8) return v | (v << 8) | (v << 16) | (v << 24);
    if (format == SCRIVEL_FORMAT_INDEX4) {
        uint32_t word = 0;
        for (int k = 0; k < 8; k++) word |= v << (4 * k);
        return word;
    }
    return v;
}

uint32_t premultiply(uint32_t color) {
    const uint32_t a = (color >> 24) & 0xFF;
    const float alpha = static_cast<float>(a) / 255.0f;
    const uint32_t r = static_cast<uint32_t>(static_cast<float>((color >> 16) & 0xFF) * alpha);
    const uint32_t g = static_cast<uint32_t>(static_cast<float>((color >> 8) & 0xFF) * alpha);
    const uint32_t b = static_cast<uint32_t>(static_cast<float>(color & 0xFF) * alpha);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Copies whole words of the bitmap to word column wx, row y, skipping words
// equal to the key; clipped to the iw x ih words of the buffer. The clip is
// worked out once, and the inner loop selects without a branch so that the
// compiler can vectorise it.
void copy_aligned(uint32_t *buffer, int64_t iw, int64_t ih, const blob_bitmap_t *bitmap, int64_t wx,
                  int64_t y, uint32_t key) {
    if (wx > iw || y >= ih) return;
    const int64_t rows = std::min<int64_t>(bitmap->rows, ih - y);
    const int64_t words = std::min<int64_t>(bitmap->words_per_row, iw - wx);
    for (int64_t k = 0; k < rows; k++) {
        const uint32_t *__restrict src = bitmap->pixels + k * bitmap->words_per_row;
        uint32_t *__restrict dst = buffer + (y + k) * iw + wx;
        for (int64_t l = 0; l < words; l++) {
            const uint32_t v = src[l];
            dst[l] = v != key ? v : dst[l];
        }
    }
}

// Indexed copy to a position inside a word: each source word is split over
// two destination words, keeping the destination pixels it does not cover.
void copy_shifted(uint32_t *buffer, int64_t iw, int64_t ih, const blob_bitmap_t *bitmap, int64_t wx,
                  int64_t y, uint32_t shift, uint32_t key) {
    if (wx > iw) return;
    const uint32_t low_mask = (1u << shift) - 1;
    for (int64_t k = 0; k < bitmap->rows && y + k < ih; k++) {
        const uint32_t *src = bitmap->pixels + k * bitmap->words_per_row;
        uint32_t *dst = buffer + (y + k) * iw;
        for (int64_t l = 0; l < bitmap->words_per_row; l++) {
            const uint32_t v = src[l];
            if (v == key) continue;
            if (wx + l >= iw) break;
            dst[wx + l] = (dst[wx + l] & low_mask) | (v << shift);
            if (wx + l + 1 >= iw) break;
            dst[wx + l + 1] = (dst[wx + l + 1] & ~low_mask) | (v >> (32 - shift));
        }
    }
}

void copy_bitmap(uint32_t *buffer, const scrivel_extents_t &ext, const blob_bitmap_t *bitmap,
                 uint32_t x, uint32_t y, uint32_t key, scrivel_format_t format) {
    const int64_t iw = ext.int_width, ih = ext.int_height;
    if (format == SCRIVEL_FORMAT_ARGB32) {
        copy_aligned(buffer, iw, ih, bitmap, x, y, key);
        return;
    }
    const uint32_t per_word = format == SCRIVEL_FORMAT_INDEX8 ? 4 : 8;
    const uint32_t bits = 32 / per_word;
    const uint32_t shift = (x % per_word) * bits;
    if (shift == 0)
        copy_aligned(buffer, iw, ih, bitmap, x / per_word, y, key);
    else
        copy_shifted(buffer, iw, ih, bitmap, x / per_word, y, shift, key);
}

uint32_t round_position(float v) {
    const float r = roundf(v);
    return r < 0 ? 0 : trunc_u32(r);
}

// Moves an unrotated blob position to its place in the turned buffer.
void turn_position(const scrivel_shape_t *shape, const cached_glyph_blob_t *entry, double theta,
                   float sin_t, float cos_t, uint32_t &x, uint32_t &y) {
    const scrivel_extents_t &ext = shape->extents;
    const float m2 = static_cast<float>(2 * shape->margin);
    const float dx = static_cast<float>(ext.width) * 0.5f - static_cast<float>(x);
    const float dy = static_cast<float>(ext.height) * 0.5f - static_cast<float>(y);
    float xt = static_cast<float>(ext.buffer_width) * 0.5f - (dx * cos_t - dy * sin_t);
    float yt = static_cast<float>(ext.buffer_height) * 0.5f - (dy * cos_t + dx * sin_t);
    const float blob_h = static_cast<float>(m2 + entry->extents.height);
    const float blob_w = static_cast<float>(m2 + entry->extents.width);
    const float bitmap_w = static_cast<float>(entry->bitmap->width);
    const float bitmap_h = static_cast<float>(entry->bitmap->height);
    if (theta <= HALF_PI) {
        xt -= static_cast<float>(blob_h * sin(theta));
    } else if (theta <= PI) {
        xt -= bitmap_w;
        yt -= static_cast<float>(blob_h * sin(theta - HALF_PI));
    } else if (theta <= THREE_HALF_PI) {
        xt -= static_cast<float>(bitmap_w - blob_h * sin(theta - PI));
        yt -= bitmap_h;
    } else {
        yt -= static_cast<float>(blob_w * sin(TWO_PI - theta));
    }
    x = round_position(xt);
    y = round_position(yt);
}

// Copies every entry to its place. A slot whose entry had to be released is
// filled again by fetch (the run found or drawn anew) and released after
// its copy when the cache refused it. False when a run cannot be had.
template <typename Fetch>
bool place_and_copy(const scrivel_shape_t *shape, uint32_t *buffer,
                    const CachedLines &lines, uint32_t key, Fetch fetch) {
    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    const scrivel_format_t format = shape->self->format;
    const double theta = working_angle(shape);
    double sin_d = 0, cos_d = 1;
    if (theta != 0) sincos(theta, &sin_d, &cos_d);
    const float sin_t = static_cast<float>(sin_d), cos_t = static_cast<float>(cos_d);
    const int32_t m = static_cast<int32_t>(shape->margin);

    double baseline = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        if (i == 0) {
            baseline = static_cast<double>(line.ascender + line.top_overflow) + m;
        } else {
            const scrivel_line_t &prev = arrays->lines[i - 1];
            baseline += static_cast<double>(prev.line_height - prev.ascender + prev.bottom_overflow);
            baseline += static_cast<double>(line.ascender + line.top_overflow);
        }
        double pen_x = m;
        for (uint32_t b = 0; b < lines[i].size(); b++) {
            cached_glyph_blob_t *entry = lines[i][b];
            const bool redrawn = !entry;
            if (redrawn && !(entry = fetch(i, b))) return false;
            const cairo_text_extents_t &e = entry->extents;
            const int32_t xb = trunc_i32(e.x_bearing);
            uint32_t x = static_cast<uint32_t>(trunc_i32(pen_x) + (xb > 0 ? xb : 0));
            const double yd = trunc(baseline + e.y_bearing - e.y_advance);
            uint32_t y = yd < 0 ? 0 : trunc_u32(yd);
            if (theta != 0) turn_position(shape, entry, theta, sin_t, cos_t, x, y);
            if (entry->bitmap->format == format)
                copy_bitmap(buffer, shape->extents, entry->bitmap, x, y, key, format);
            pen_x += trunc_i32(e.x_advance) + 2 * m + (xb < 0 ? -xb : 0);
            if (redrawn && entry->rejected) free_cached_glyph_blob(nullptr, entry, nullptr);
        }
    }
    return true;
}

void log_blob_failure() {
    scrivel_log(LOG_ERR, "dazurivedi: Failed to get cached glyphs");
    scrivel_log(LOG_ERR, "dazurivedi: %s, failed to get cached glyph array", "scrivel_shape_render");
}

// The render itself, for a shape known to be laid out.
int32_t render(scrivel_shape_t *shape, uint32_t *buffer) {
    scrivel_t *self = shape->self;
    const scrivel_format_t format = self->format;
    if (format > SCRIVEL_FORMAT_INDEX4) SCRIVEL_UNREACHABLE();
    if (format != SCRIVEL_FORMAT_ARGB32 && !has_valid_palette(self)) return SCRIVEL_ERR_NO_PALETTE;

    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    RenderEntries held(self, arrays->num_lines);
    // Each font of the shape is looked up once per render; a font that
    // cannot be had is asked again per blob, which then fails and logs.
    font_context_t *fonts[NUM_FONTS] = {};
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        held.lines[i].reserve(line.num_blobs);
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const scrivel_blob_t &blob = line.blobs[b];
            font_context_t *&font = fonts[blob.font_index];
            if (!font) font = get_font_context(self, blob.font_index, static_cast<int32_t>(shape->fontsize));
            cached_glyph_blob_t *entry = get_cached_glyph_blob(self, shape, &blob, font);
            if (!entry) {
                log_blob_failure();
                return SCRIVEL_ERR_INTERNAL;
            }
            held.add(i, entry);
        }
    }

    // A blank text was replaced by the library's empty text at layout; the
    // caller's text itself is not read here (it may be gone by now).
    uint32_t value;
    if (shape->text == scrivel_empty_text)
        value = get_transparent_value(self);
    else if (format == SCRIVEL_FORMAT_ARGB32)
        value = premultiply(shape->bg_color);
    else
        value = shape->bg_color;
    const uint32_t key = repeat_index(value, format);

    const int32_t filled = fill_background(buffer, shape, value, format);
    if (filled != SCRIVEL_OK) return filled;
    // A run released above was drawn once already, so drawing it again can
    // only fail when memory runs out, and then after the fill.
    const bool copied = place_and_copy(shape, buffer, held.lines, key, [&](uint32_t i, uint32_t b) {
        const scrivel_blob_t &blob = arrays->lines[i].blobs[b];
        cached_glyph_blob_t *entry = get_cached_glyph_blob(self, shape, &blob, fonts[blob.font_index]);
        if (!entry) log_blob_failure();
        return entry;
    });
    return copied ? SCRIVEL_OK : SCRIVEL_ERR_INTERNAL;
}

}  // namespace

int32_t scrivel_shape_render(scrivel_shape_t *shape, uint32_t *buffer) noexcept {
    SCRIVEL_ASSERT(buffer && shape && shape->self);
    SCRIVEL_ASSERT(!shape->needs_layout_update);
    return run_guarded("scrivel_shape_render", [=] { return render(shape, buffer); });
}
