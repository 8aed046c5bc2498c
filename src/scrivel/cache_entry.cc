// The cache's keys (settings, glyphs and relative positions; hash,
// equality and construction from one field list) and values.
#include "scrivel/cache_entry.h"

#include <string.h>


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

void relative_glyph_positions(const cairo_glyph_t *glyphs, uint32_t num_glyphs, int32_t *out) {
    if (num_glyphs == 0) return;
    out[0] = out[1] = 0;
    for (uint32_t i = 1; i < num_glyphs; i++) {
        out[2 * i] = to_26_6(glyphs[i].x - glyphs[0].x);
        out[2 * i + 1] = to_26_6(glyphs[i].y - glyphs[0].y);
    }
}

void set_settings(blob_key_t &key, const BlobSettings &settings) {
#define SCRIVEL_KEY_FIELD(name) key.name = settings.name;
    BLOB_KEY_SETTINGS(SCRIVEL_KEY_FIELD)
#undef SCRIVEL_KEY_FIELD
}

// What a setting adds to the hash: equal values add the same (a rotation
// in millionths, truncated and saturated, so that -0 and 0 agree and any
// float converts without undefined behaviour).
uint32_t hash_value(uint32_t v) { return v; }
uint32_t hash_value(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t hash_value(float v) { return static_cast<uint32_t>(trunc_i32(static_cast<double>(v * 1000000.0f))); }

// One word into the hash: a multiply and a shift, so that every bit of the
// word reaches the low bits a table takes.
uint32_t mix(uint32_t h, uint32_t v) {
    h = (h ^ v) * 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Equal positions; a key without them has every glyph at (0, 0).
bool same_positions(const blob_key_t *a, const blob_key_t *b) {
    const int32_t *pa = a->glyph_positions, *pb = b->glyph_positions;
    const size_t n = 2 * static_cast<size_t>(a->num_glyphs);
    if (pa && pb) return memcmp(pa, pb, n * sizeof(int32_t)) == 0;
    const int32_t *p = pa ? pa : pb;
    if (!p) return true;
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

uint32_t *BlobKeyArrays::indices(uint32_t n) {
    if (n <= kInline) return indices_;
    heap_indices_.resize(n);
    return heap_indices_.data();
}

int32_t *BlobKeyArrays::positions(uint32_t n) {
    if (n <= kInline) return positions_;
    heap_positions_.resize(2 * static_cast<size_t>(n));
    return heap_positions_.data();
}

blob_key_t make_blob_key(const BlobSettings &settings, const cairo_glyph_t *glyphs,
                         uint32_t num_glyphs, BlobKeyArrays &arrays) {
    blob_key_t key = {};
    set_settings(key, settings);
    key.num_glyphs = num_glyphs;
    key.glyph_indices = arrays.indices(num_glyphs);
    for (uint32_t i = 0; i < num_glyphs; i++) key.glyph_indices[i] = static_cast<uint32_t>(glyphs[i].index);
    if (num_glyphs > 1 || (num_glyphs == 1 && settings.whole_pixels)) {
        key.glyph_positions = arrays.positions(num_glyphs);
        relative_glyph_positions(glyphs, num_glyphs, key.glyph_positions);
        if (settings.whole_pixels) key.glyph_positions[1] = 1;
    }
    return key;
}

blob_key_t *copy_blob_key(const blob_key_t &key) {
    blob_key_t *copy = g_new0(blob_key_t, 1);
    *copy = key;
    const size_t n = key.num_glyphs;
    copy->glyph_indices = static_cast<uint32_t *>(g_memdup2(key.glyph_indices, n * sizeof(uint32_t)));
    copy->glyph_positions = key.glyph_positions
                                ? static_cast<int32_t *>(g_memdup2(key.glyph_positions, 2 * n * sizeof(int32_t)))
                                : g_new0(int32_t, 2 * n);
    return copy;
}

blob_key_t *blob_key_create(uint32_t num_glyphs, uint32_t fontsize, uint32_t bg_color,
                            uint32_t font_color, float rotation, uint32_t outline_color,
                            int32_t font_index, const cairo_glyph_t *glyphs) noexcept {
    BlobSettings settings;
    settings.fontsize = fontsize;
    settings.font_color = font_color;
    settings.outline_color = outline_color;
    settings.bg_color = bg_color;
    settings.font_index = font_index;
    settings.rotation = rotation;
    BlobKeyArrays arrays;
    return copy_blob_key(make_blob_key(settings, glyphs, num_glyphs, arrays));
}

guint blob_key_hash(gconstpointer p) {
    const blob_key_t *key = static_cast<const blob_key_t *>(p);
    if (!key) {
        scrivel_log(LOG_ERR, "Hash function received NULL key");
        return 0;
    }
    uint32_t h = 2166136261u;
#define SCRIVEL_KEY_FIELD(name) h = mix(h, hash_value(key->name));
    BLOB_KEY_SETTINGS(SCRIVEL_KEY_FIELD)
#undef SCRIVEL_KEY_FIELD
    h = mix(h, key->num_glyphs);
    for (uint32_t i = 0; i < key->num_glyphs; i++) h = mix(h, key->glyph_indices[i]);
    // A glyph at the first one's place adds nothing, so that a key without
    // positions hashes as one with them all zero.
    if (key->glyph_positions) {
        for (uint32_t i = 0; i < key->num_glyphs; i++) {
            const uint32_t x = static_cast<uint32_t>(key->glyph_positions[2 * i]);
            const uint32_t y = static_cast<uint32_t>(key->glyph_positions[2 * i + 1]);
            if ((x | y) == 0) continue;
            h = mix(mix(mix(h, i), x), y);
        }
    }
    return h;
}

gboolean blob_key_equal(gconstpointer pa, gconstpointer pb) {
    const blob_key_t *a = static_cast<const blob_key_t *>(pa);
    const blob_key_t *b = static_cast<const blob_key_t *>(pb);
    if (!a || !b) {
        scrivel_log(LOG_ERR, "Comparison function received NULL key");
        return FALSE;
    }
    // Settings compared as values: a NaN rotation equals nothing, itself included.
#define SCRIVEL_KEY_FIELD(name) \
    if (!(a->name == b->name)) return FALSE;
    BLOB_KEY_SETTINGS(SCRIVEL_KEY_FIELD)
#undef SCRIVEL_KEY_FIELD
    if (a->num_glyphs != b->num_glyphs) return FALSE;
    return a->num_glyphs == 0 ||
           (memcmp(a->glyph_indices, b->glyph_indices, a->num_glyphs * sizeof(uint32_t)) == 0 &&
            same_positions(a, b));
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
