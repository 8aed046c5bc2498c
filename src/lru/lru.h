// Internals of the glyph blob cache: the list node, emptying, and the count
// of evictions that tells a render whether its entries are alive.
#ifndef SCRIVEL_LRU_H
#define SCRIVEL_LRU_H

#include <glib.h>

#include "base/base.h"

// One cache entry's place in the recency list, oldest to newest.
struct lru_node {
    lru_node_t *next;  // one step newer; null at newest
    lru_node_t *prev;  // one step older; null at oldest
    blob_key_t *key;   // the pointer the values table owns
    cached_glyph_blob_t *value;
    uint64_t touched;  // the cache's protection round when last had or inserted
};

// Releases every key and value; the budget stays. Counted as evictions.
SCRIVEL_HIDDEN void lru_cache_clear(lru_cache_t *cache);

// From protect to unprotect (a round: one render), an insertion never
// evicts an entry looked up or inserted in this round or the 15 before it:
// the entries a render has stay valid, those of other shapes' renders stay
// too, and an insertion for which no room can be made otherwise is refused
// (the value's rejected flag). Rounds do not nest; outside them insertions
// evict the least recently used entries, whatever their round.
SCRIVEL_HIDDEN void lru_cache_protect(lru_cache_t *cache);
SCRIVEL_HIDDEN void lru_cache_unprotect(lru_cache_t *cache);
// Whether an entry of byte_size bytes would be kept now.
SCRIVEL_HIDDEN bool lru_cache_can_keep(const lru_cache_t *cache, uint32_t byte_size);

// How many entries the cache has evicted since it was made. A value had from
// the cache stays valid for as long as this count has not moved.
SCRIVEL_HIDDEN uint64_t lru_cache_evictions(const lru_cache_t *cache);

#endif  // SCRIVEL_LRU_H
