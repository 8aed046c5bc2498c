// Owning holders of the cache's keys and values (made and released by the
// exported functions of cache_entry.cc).
#ifndef SCRIVEL_CACHE_ENTRY_H
#define SCRIVEL_CACHE_ENTRY_H

#include <memory>

#include "base/base.h"

// Where each glyph stands relative to the first, as the cache key holds it:
// num_glyphs (x, y) pairs in 26.6 into out.
SCRIVEL_HIDDEN void relative_glyph_positions(const cairo_glyph_t *glyphs, uint32_t num_glyphs,
                                             int32_t *out);

struct BlobKeyDeleter {
    void operator()(blob_key_t *p) const { free_blob_key(nullptr, p, nullptr); }
};
using BlobKeyPtr = std::unique_ptr<blob_key_t, BlobKeyDeleter>;

struct CachedBlobDeleter {
    void operator()(cached_glyph_blob_t *p) const { free_cached_glyph_blob(nullptr, p, nullptr); }
};
using CachedBlobPtr = std::unique_ptr<cached_glyph_blob_t, CachedBlobDeleter>;

#endif  // SCRIVEL_CACHE_ENTRY_H
