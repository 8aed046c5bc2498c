// Creation, sizing and release of the cache's keys and values.
#include "scrivel/cache_entry.h"

namespace {

// A coordinate difference in 26.6, rounded half away from zero, saturated.
// The layout's positions are whole 64ths, so it is exact for them.
int32_t to_26_6(double v) {
    const double scaled = v * 64.0;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

}  // namespace

void relative_glyph_positions(const cairo_glyph_t *glyphs, uint32_t num_glyphs, int32_t *out) {
    if (num_glyphs == 0) return;
    out[0] = out[1] = 0;
    for (uint32_t i = 1; i < num_glyphs; i++) {
        out[2 * i] = to_26_6(glyphs[i].x - glyphs[0].x);
        out[2 * i + 1] = to_26_6(glyphs[i].y - glyphs[0].y);
    }
}

blob_key_t *blob_key_create(uint32_t num_glyphs, uint32_t fontsize, uint32_t bg_color,
                            uint32_t font_color, float rotation, uint32_t outline_color,
                            int32_t font_index, const cairo_glyph_t *glyphs) noexcept {
    blob_key_t *key = g_new0(blob_key_t, 1);
    key->num_glyphs = num_glyphs;
    key->rotation = rotation;
    key->fontsize = fontsize;
    key->font_color = font_color;
    key->outline_color = outline_color;
    key->bg_color = bg_color;
    key->font_index = font_index;
    key->glyph_indices = g_new0(uint32_t, num_glyphs);
    key->glyph_positions = g_new0(int32_t, 2 * static_cast<size_t>(num_glyphs));
    for (uint32_t i = 0; i < num_glyphs; i++)
        key->glyph_indices[i] = static_cast<uint32_t>(glyphs[i].index);
    relative_glyph_positions(glyphs, num_glyphs, key->glyph_positions);
    return key;
}

void free_blob_key(void *, blob_key_t *key, void *) noexcept {
    if (!key) return;
    g_free(key->glyph_indices);
    g_free(key->glyph_positions);
    g_free(key);
}

void free_cached_glyph_blob(void *, cached_glyph_blob_t *value, void *) noexcept {
    if (!value) return;
    if (value->bitmap) {
        g_free(value->bitmap->pixels);
        g_free(value->bitmap);
    }
    g_free(value);
}

uint32_t get_byte_size_cache_object(const blob_key_t *key, const cached_glyph_blob_t *value) noexcept {
    // Formed in 64 bits and saturated: a wrapped size would let a huge
    // bitmap pass the budget as a small one.
    const uint64_t words = static_cast<uint64_t>(value->bitmap->words_per_row) * value->bitmap->rows;
    if (words > UINT32_MAX) return UINT32_MAX;  // (words + glyphs) * 4 could leave 64 bits
    const uint64_t size = (key->num_glyphs + words) * 4 + 112;
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}
