// Internals of the glyph blob cache: the list node and the table functions.
#ifndef SCRIVEL_LRU_H
#define SCRIVEL_LRU_H

#include <glib.h>

#include "dazurivedi.h"

#define LRU_HIDDEN __attribute__((visibility("hidden")))

// One cache entry's place in the recency list, oldest to newest.
struct lru_node {
    lru_node_t *next;  // one step newer; null at newest
    lru_node_t *prev;  // one step older; null at oldest
    blob_key_t *key;   // the pointer the values table owns
    cached_glyph_blob_t *value;
};

LRU_HIDDEN guint blob_key_hash(gconstpointer key);
LRU_HIDDEN gboolean blob_key_equal(gconstpointer a, gconstpointer b);

// While set, values evicted by insertions are handed to func (which then
// owns them) instead of being freed. A render uses this to keep its own
// entries alive until it has copied them.
LRU_HIDDEN void lru_cache_set_evict_func(lru_cache_t *cache, lru_evict_func_t func, void *data);

#endif  // SCRIVEL_LRU_H
