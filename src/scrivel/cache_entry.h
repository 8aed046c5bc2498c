// The cache's keys and values: the key's fields in one list from which its
// hash, equality and construction are written, the key of a shape's blob,
// and owning holders of keys and values.
#ifndef SCRIVEL_CACHE_ENTRY_H
#define SCRIVEL_CACHE_ENTRY_H

#include <memory>
#include <vector>

#include <glib.h>

#include "base/base.h"
#include "scrivel/geometry.h"

// The fields of blob_key_t besides its glyph arrays (glyph_indices and
// glyph_positions, num_glyphs of each): hash, equality and construction
// visit each of them through this list.
#define BLOB_KEY_SETTINGS(X) \
    X(fontsize)              \
    X(font_color)            \
    X(outline_color)         \
    X(bg_color)              \
    X(font_index)            \
    X(rotation)

// The settings a run is drawn with, as a key holds them; whole_pixels (font
// spacing: glyphs drawn at whole pixels of the bitmap) goes into the key as
// its first position pair, (0, 1).
struct BlobSettings {
#define SCRIVEL_KEY_FIELD(name) decltype(blob_key_t::name) name;
    BLOB_KEY_SETTINGS(SCRIVEL_KEY_FIELD)
#undef SCRIVEL_KEY_FIELD
    bool whole_pixels = false;
};

// The settings of a shape's blobs: its size and colours as set (no
// background for runs drawn over nothing), its working angle in single
// precision, its spacing.
inline BlobSettings shape_blob_settings(const scrivel_shape_t *shape, int32_t font_index) {
    BlobSettings s;
    s.fontsize = shape->fontsize;
    s.font_color = shape->font_color;
    s.outline_color = shape->outline_color;
    s.bg_color = runs_over_nothing(shape) ? 0 : shape->bg_color;
    s.font_index = font_index;
    s.rotation = static_cast<float>(working_angle(shape));
    s.whole_pixels = shape->spacing == SCRIVEL_SPACING_FONT;
    return s;
}

// Storage for the glyph arrays of one key: on the stack for runs of up to
// kInline glyphs, on the heap beyond.
class BlobKeyArrays {
public:
    static constexpr uint32_t kInline = 64;
    uint32_t *indices(uint32_t n);
    int32_t *positions(uint32_t n);

private:
    uint32_t indices_[kInline];
    int32_t positions_[2 * kInline];
    std::vector<uint32_t> heap_indices_;
    std::vector<int32_t> heap_positions_;
};

// The key of a run of glyphs drawn with these settings, its arrays in
// `arrays`: glyph indices, and where each glyph stands relative to the
// first in 26.6 (none for a run of one glyph drawn at its ink box's own
// offset, which has no positions to compare). Valid while `arrays` is.
SCRIVEL_HIDDEN blob_key_t make_blob_key(const BlobSettings &settings, const cairo_glyph_t *glyphs,
                                        uint32_t num_glyphs, BlobKeyArrays &arrays);
// A copy of a key with arrays of its own, for the cache to keep (released
// with free_blob_key); a key without positions gets them all zero.
SCRIVEL_HIDDEN blob_key_t *copy_blob_key(const blob_key_t &key);

// Hash and equality of keys: equal settings, glyphs and positions (a key
// without positions has every glyph at the first one's place).
SCRIVEL_HIDDEN guint blob_key_hash(gconstpointer key);
SCRIVEL_HIDDEN gboolean blob_key_equal(gconstpointer a, gconstpointer b);

struct BlobKeyDeleter {
    void operator()(blob_key_t *p) const { free_blob_key(nullptr, p, nullptr); }
};
using BlobKeyPtr = std::unique_ptr<blob_key_t, BlobKeyDeleter>;

struct CachedBlobDeleter {
    void operator()(cached_glyph_blob_t *p) const { free_cached_glyph_blob(nullptr, p, nullptr); }
};
using CachedBlobPtr = std::unique_ptr<cached_glyph_blob_t, CachedBlobDeleter>;

#endif  // SCRIVEL_CACHE_ENTRY_H
