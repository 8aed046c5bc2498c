// Owning holders of the cache's keys and values (made and released by the
// exported functions of cache_entry.cc).
#ifndef SCRIVEL_CACHE_ENTRY_H
#define SCRIVEL_CACHE_ENTRY_H

#include <memory>

#include "base/base.h"

struct BlobKeyDeleter {
    void operator()(blob_key_t *p) const { free_blob_key(nullptr, p, nullptr); }
};
using BlobKeyPtr = std::unique_ptr<blob_key_t, BlobKeyDeleter>;

struct CachedBlobDeleter {
    void operator()(cached_glyph_blob_t *p) const { free_cached_glyph_blob(nullptr, p, nullptr); }
};
using CachedBlobPtr = std::unique_ptr<cached_glyph_blob_t, CachedBlobDeleter>;

#endif  // SCRIVEL_CACHE_ENTRY_H
