// The render pass: every blob's entry had first (from the cache, or drawn),
// then the background fill, then each bitmap copied to its place: whole
// words but those of the background, every pixel but the background's
// (turned in the indexed formats: only within the turned box; font spacing
// in the indexed formats), or composited over what is there (font spacing
// in ARGB32).
#include <math.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The entries of one render, one slot per blob in the context's working
// storage. The cache protects every entry the render has or inserts until
// the render ends, so each stays valid; a blob the cache cannot keep
// without evicting one of them gets no entry here (null) and is drawn when
// its turn to be copied comes, copied and released. Entries the cache
// refused for another reason are the render's own.
class RenderEntries {
public:
    RenderEntries(lru_cache_t *cache, RenderWork &work) : cache_(cache), slots_(work.slots) {
        slots_.clear();
        lru_cache_protect(cache_);
    }
    ~RenderEntries() {
        for (RenderSlot &slot : slots_)
            if (slot.owned) free_cached_glyph_blob(nullptr, slot.entry, nullptr);
        slots_.clear();
        lru_cache_unprotect(cache_);
    }
    RenderEntries(const RenderEntries &) = delete;
    RenderEntries &operator=(const RenderEntries &) = delete;

    // Records the entry had for the next blob (null: drawn when copied).
    void add(cached_glyph_blob_t *entry) { slots_.push_back({entry, entry && entry->rejected}); }
    cached_glyph_blob_t *at(size_t n) const { return slots_[n].entry; }

private:
    lru_cache_t *cache_;
    std::vector<RenderSlot> &slots_;
};

// How bitmaps go onto the buffer.
enum class Copy {
    words,   // whole words, but those equal to the background's
    pixels,  // every pixel but the background's (within the turned box when turned)
    over,    // premultiplied OVER what is there (runs drawn over nothing)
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

// Copies whole words of a bitmap with its top-left pixel at (x, y), which
// may lie outside the buffer: what falls outside is dropped.
void copy_words(uint32_t *buffer, const scrivel_extents_t &ext, const blob_bitmap_t *bitmap, int64_t x,
                int64_t y, uint32_t key, const PixelFormat &format) {
    const int64_t iw = ext.int_width, ih = ext.int_height;
    const uint32_t shift = format.shift_of(x);
    if (shift == 0)
        copy_aligned(buffer, iw, ih, bitmap, format.word_of(x), y, key);
    else
        copy_shifted(buffer, iw, ih, bitmap, format.word_of(x), y, shift, key);
}

// Copies every pixel of the bitmap but those equal to the key's pixel, and
// with a cover only those within the turned box, clipped to the buffer.
void copy_pixels(uint32_t *buffer, const scrivel_extents_t &ext, const blob_bitmap_t *bitmap, int64_t x,
                 int64_t y, uint32_t key, const PixelFormat &format, const TurnedCover *cover) {
    const RowSpan rows = visible_rows(bitmap, y, ext.int_height);
    const uint32_t skip = key & format.mask;
    for (int64_t k = rows.first; k < rows.end; k++) {
        const int32_t row = static_cast<int32_t>(y + k);
        int64_t from = 0, to = ext.buffer_width;
        if (cover) {
            const TurnedCover::Span span = cover->row(row);
            from = span.from;
            to = span.to;
        }
        const int64_t first = std::max<int64_t>(0, from - x);
        const int64_t end = std::min<int64_t>(bitmap->width, to - x);
        const uint32_t *src = bitmap->pixels + k * bitmap->words_per_row;
        uint32_t *dst = buffer + static_cast<int64_t>(row) * ext.int_width;
        for (int64_t c = first; c < end; c++) {
            const uint32_t v = format.get(src, c);
            if (v != skip) format.put(dst, x + c, v);
        }
    }
}

// Each byte of x times a / 255, rounded (pixman's UN8x4_MUL_UN8).
inline uint32_t mul_un8x4(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

#if defined(__SSE2__)
// Premultiplied OVER of four pixels: four transparent ones leave dst as it
// is, four opaque ones replace it, the others are blended channel by channel
// in 16 bits, rounded as mul_un8x4 rounds (transparent pixels give dst
// again: x times 255 / 255 is x).
inline __m128i over_four(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) return d;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, opaque), opaque)) == 0xFFFF) return s;
    // 255 - alpha of every pixel, in each 16-bit lane of its channels.
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), _mm_srli_epi32(s, 24));
    const __m128i lo32 = _mm_unpacklo_epi32(inverse, inverse), hi32 = _mm_unpackhi_epi32(inverse, inverse);
    const __m128i lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo32, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi32, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i t_lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), lo), half);
    __m128i t_hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), hi), half);
    t_lo = _mm_srli_epi16(_mm_add_epi16(t_lo, _mm_srli_epi16(t_lo, 8)), 8);
    t_hi = _mm_srli_epi16(_mm_add_epi16(t_hi, _mm_srli_epi16(t_hi, 8)), 8);
    return _mm_adds_epu8(s, _mm_packus_epi16(t_lo, t_hi));
}
#endif

// Premultiplied OVER of n pixels of src onto dst, four at a time with SSE2
// (x86-64 always has it), the last up to three through a block of four.
void over_pixels(const uint32_t *__restrict src, uint32_t *__restrict dst, int64_t n) {
#if defined(__SSE2__)
    int64_t c = 0;
    for (; c + 4 <= n; c += 4) {
        __m128i *out = reinterpret_cast<__m128i *>(dst + c);
        _mm_storeu_si128(out, over_four(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + c)),
                                        _mm_loadu_si128(out)));
    }
#else
    int64_t c = 0;
#endif
    // The last pixels of a row (most of them the margin's, transparent).
    for (; c < n; c++) {
        const uint32_t s = src[c], a = s >> 24;
        if (a == 255)
            dst[c] = s;
        else if (s)
            dst[c] = s + mul_un8x4(dst[c], 255 - a);
    }
}

// Composites an ARGB32 bitmap over the buffer (premultiplied OVER), clipped
// to it.
void composite_over(uint32_t *buffer, const scrivel_extents_t &ext, const blob_bitmap_t *bitmap, int64_t x,
                    int64_t y) {
    const RowSpan rows = visible_rows(bitmap, y, ext.int_height);
    const int64_t first = std::max<int64_t>(0, -x);
    const int64_t end = std::min<int64_t>(bitmap->words_per_row, ext.int_width - x);
    for (int64_t k = rows.first; k < rows.end; k++)
        over_pixels(bitmap->pixels + k * bitmap->words_per_row + first, buffer + (y + k) * ext.int_width + x + first,
                    end - first);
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
        blob_surfaces(extents, shape->margin, pixel_format(shape->self->format), turn, run_columns(shape));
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

// Puts every blob's entry at its place. A blob without an entry is drawn by
// draw (a run the cache could not keep), copied and released. False when
// such a run cannot be drawn (memory ran out).
template <typename Draw>
bool place_and_copy(const scrivel_shape_t *shape, uint32_t *buffer, const RenderEntries &entries,
                    uint32_t key, Draw draw) {
    const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
    const PixelFormat &format = pixel_format(shape->self->format);
    const scrivel_extents_t &ext = shape->extents;
    const Turn turn(working_angle(shape));
    const PointTurn to_buffer = {static_cast<float>(turn.sin), static_cast<float>(turn.cos),
                                 static_cast<float>(ext.buffer_width) * 0.5f,
                                 static_cast<float>(ext.buffer_height) * 0.5f};
    const bool font_spacing = shape->spacing == SCRIVEL_SPACING_FONT;
    const Copy copy = runs_over_nothing(shape) ? Copy::over
                      : format.indexed && (turn.turned() || font_spacing) ? Copy::pixels
                                                                           : Copy::words;
    // Turned indexed renders write nothing outside the turned box.
    const TurnedCover cover(ext.width, ext.height, ext.buffer_width, ext.buffer_height, turn);
    const TurnedCover *within = turn.turned() ? &cover : nullptr;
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
        const int64_t line_x =
            line_start(line, shape->margin, shape->spacing) + line_alignment_offset(shape, i);
        RunCursor cursor(shape->margin, shape->spacing);
        for (uint32_t b = 0; b < line.num_blobs; b++, n++) {
            const scrivel_blob_t &blob = line.blobs[b];
            CachedBlobPtr drawn;
            cached_glyph_blob_t *entry = entries.at(n);
            if (!entry) {
                drawn = draw(blob);
                if (!(entry = drawn.get())) return false;
            }
            // Placed by the blob's own ink box: the entry may have been drawn
            // for the same glyphs standing elsewhere.
            const cairo_text_extents_t &e = blob.extents;
            int64_t x = line_x + cursor.bitmap_x(e);
            int64_t y = trunc_i32(baseline + e.y_bearing);
            cursor.next(e);
            if (turn.turned()) turn_position(shape, e, entry->bitmap, turn, to_buffer, x, y);
            if (entry->bitmap->format != shape->self->format) continue;
            if (copy == Copy::over)
                composite_over(buffer, ext, entry->bitmap, x, y);
            else if (copy == Copy::pixels)
                copy_pixels(buffer, ext, entry->bitmap, x, y, key, format, within);
            else
                copy_words(buffer, ext, entry->bitmap, x, y, key, format);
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
    const auto font_of = [&](const scrivel_blob_t &blob) {
        font_context_t *&font = fonts[blob.font_index];
        if (!font) font = get_font_context(parts.fonts, blob.font_index, static_cast<int32_t>(shape->fontsize));
        if (!font) LOG_NO_CONTEXT(parts.fonts, "get_cached_glyph_blob");
        return font;
    };
    const auto draw = [&](const scrivel_blob_t &blob) {
        const font_context_t *font = font_of(blob);
        CachedBlobPtr entry = font ? draw_glyph_blob(self, shape, &blob, font, colours) : nullptr;
        if (entry) parts.work.runs_drawn++;
        if (!entry) log_blob_failure();
        return entry;
    };
    // Every blob's entry: found, or drawn and kept; none (drawn when copied)
    // for a run the cache cannot keep beside this render's others.
    RenderEntries entries(self->blob_cache, parts.work);
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const scrivel_blob_t &blob = line.blobs[b];
            if (!font_of(blob)) {
                log_blob_failure();
                return SCRIVEL_ERR_INTERNAL;
            }
            BlobKeyArrays key_arrays;
            const blob_key_t key = make_blob_key(shape_blob_settings(shape, blob.font_index), blob.glyphs,
                                                 static_cast<uint32_t>(blob.num_glyphs), key_arrays);
            cached_glyph_blob_t *entry = lru_cache_lookup(self->blob_cache, const_cast<blob_key_t *>(&key));
            if (!entry && lru_cache_can_keep(self->blob_cache, blob_byte_size(self, shape, &blob))) {
                CachedBlobPtr drawn = draw(blob);
                if (!drawn) return SCRIVEL_ERR_INTERNAL;
                entry = keep_glyph_blob(self->blob_cache, key, std::move(drawn));
            }
            entries.add(entry);
        }
    }

    // A blank text was replaced by the library's empty text at layout; the
    // caller's text itself is not read here (it may be gone by now).
    const uint32_t value = shape->text == scrivel_empty_text ? get_transparent_value(self) : colours.fill_value;
    const int32_t filled = fill_background(buffer, shape, value, self->format);
    if (filled != SCRIVEL_OK) return filled;
    // A run drawn only now can fail only when memory runs out (the layout
    // refuses every run cairo could not draw), and then after the fill.
    return place_and_copy(shape, buffer, entries, format.repeat(value), draw) ? SCRIVEL_OK
                                                                              : SCRIVEL_ERR_INTERNAL;
}
