// Byte-budgeted LRU cache of rendered glyph blobs.
//
// Keys are blob_key_t (font, size, colours, rotation, glyph indices and
// their positions relative to the first glyph); values
// are cached_glyph_blob_t, each carrying its own byte_size. Two GLib tables
// share the key pointers: `values` owns keys and values, `nodes` owns the
// list nodes. The nodes form one doubly linked list from oldest to newest;
// an insertion evicts from the oldest end until `used` fits `capacity`.
// Behind the public record the cache counts its evictions.
#include "lru/lru.h"

#include "scrivel/cache_entry.h"

namespace {

// An entry had or inserted in one of the last kFreshRounds protection
// rounds (renders) is fresh: while a round is on, no insertion evicts it.
// Renders of several shapes of one context then keep what each used, and a
// working set larger than the budget keeps as much of it as fits (the rest
// is drawn when used) instead of evicting the entries the next render needs.
constexpr uint64_t kFreshRounds = 16;

struct CacheRecord {
    lru_cache_t pub;  // first: the record callers see
    uint64_t evictions;
    // Protection (lru_cache_protect): the round, whether one is on, the
    // bytes of the fresh entries (all at the newest end, since having an
    // entry makes it the newest), and those of each fresh round.
    uint64_t round;
    bool protecting;
    uint64_t protected_bytes;
    uint64_t round_bytes[kFreshRounds];
};

CacheRecord *record_of(lru_cache_t *cache) { return reinterpret_cast<CacheRecord *>(cache); }
const CacheRecord *record_of(const lru_cache_t *cache) { return reinterpret_cast<const CacheRecord *>(cache); }

bool fresh(const CacheRecord *record, const lru_node_t *node) {
    return node->touched + kFreshRounds > record->round;
}

// Marks a node as had in the current round; a new one (not counted yet)
// when inserted.
void touch(lru_cache_t *cache, lru_node_t *node, bool inserted = false) {
    CacheRecord *record = record_of(cache);
    const uint32_t size = node->value->byte_size;
    if (!inserted && fresh(record, node))
        record->round_bytes[node->touched % kFreshRounds] -= size;
    else
        record->protected_bytes += size;
    node->touched = record->round;
    record->round_bytes[record->round % kFreshRounds] += size;
}

// A node leaves the cache: its bytes leave the fresh ones.
void forget(CacheRecord *record, const lru_node_t *node) {
    if (!fresh(record, node)) return;
    record->round_bytes[node->touched % kFreshRounds] -= node->value->byte_size;
    record->protected_bytes -= node->value->byte_size;
}

void destroy_key(gpointer key) {
    if (!key) {
        scrivel_log(LOG_ERR, "Destroy function received NULL key");
        return;
    }
    free_blob_key(nullptr, static_cast<blob_key_t *>(key), nullptr);
}

void destroy_value(gpointer value) {
    if (!value) {
        scrivel_log(LOG_ERR, "Destroy function received NULL value");
        return;
    }
    free_cached_glyph_blob(nullptr, static_cast<cached_glyph_blob_t *>(value), nullptr);
}

void destroy_node(gpointer node) {
    if (!node) {
        scrivel_log(LOG_ERR, "Destroy function received NULL node");
        return;
    }
    g_free(node);
}

void unlink_node(lru_cache_t *cache, lru_node_t *node) {
    if (node->next) node->next->prev = node->prev;
    if (node->prev) node->prev->next = node->next;
    if (cache->oldest == node) cache->oldest = node->next;
    if (cache->newest == node) cache->newest = node->prev;
    node->next = node->prev = nullptr;
}

void link_newest(lru_cache_t *cache, lru_node_t *node) {
    node->prev = cache->newest;
    node->next = nullptr;
    if (cache->newest) cache->newest->next = node;
    cache->newest = node;
    if (!cache->oldest) cache->oldest = node;
}

void evict_oldest(lru_cache_t *cache) {
    lru_node_t *node = cache->oldest;
    blob_key_t *key = node->key;
    forget(record_of(cache), node);
    cache->used -= node->value->byte_size;
    unlink_node(cache, node);
    g_hash_table_remove(cache->nodes, key);  // frees the node
    g_hash_table_remove(cache->values, key);  // frees key and value
    record_of(cache)->evictions++;
}

}  // namespace

lru_cache_t *lru_cache_new(uint32_t capacity) noexcept {
    CacheRecord *record = g_new0(CacheRecord, 1);
    lru_cache_t *cache = &record->pub;
    cache->capacity = capacity;
    cache->values = g_hash_table_new_full(blob_key_hash, blob_key_equal, destroy_key, destroy_value);
    cache->nodes = g_hash_table_new_full(blob_key_hash, blob_key_equal, nullptr, destroy_node);
    return cache;
}

void lru_cache_insert(lru_cache_t *cache, blob_key_t *key, cached_glyph_blob_t *value) noexcept {
    if (!cache || !key || !value) return;
    // Refused: too large; a key already stored (inserting it would leave the
    // tables and the list disagreeing); a key that equals nothing, itself
    // included (a NaN rotation), since it could never be found or evicted.
    if (!lru_cache_can_keep(cache, value->byte_size) || !blob_key_equal(key, key) ||
        g_hash_table_contains(cache->values, key)) {
        value->rejected = 1;
        return;
    }
    // Room first, tested as used > capacity - byte_size so that no sum can
    // wrap when the budget lies above 2^31 bytes.
    // Fresh entries are the newest: the room is made before one is reached.
    while (cache->oldest && cache->used > cache->capacity - value->byte_size) {
        SCRIVEL_ASSERT(!record_of(cache)->protecting || !fresh(record_of(cache), cache->oldest));
        evict_oldest(cache);
    }
    lru_node_t *node = g_new0(lru_node_t, 1);
    node->key = key;
    node->value = value;
    g_hash_table_insert(cache->values, key, value);
    g_hash_table_insert(cache->nodes, key, node);
    link_newest(cache, node);
    cache->used += value->byte_size;
    touch(cache, node, true);
}

cached_glyph_blob_t *lru_cache_lookup(lru_cache_t *cache, blob_key_t *key) noexcept {
    // A hit costs one table lookup: the node knows its value. A miss also
    // asks the values table, where a key without a node breaks the cache.
    lru_node_t *node = static_cast<lru_node_t *>(g_hash_table_lookup(cache->nodes, key));
    if (!node) {
        if (!g_hash_table_lookup(cache->values, key)) return nullptr;
        SCRIVEL_ASSERT(node);
    }
    if (node != cache->newest) {
        unlink_node(cache, node);
        link_newest(cache, node);
    }
    touch(cache, node);
    return node->value;
}

void lru_cache_destroy(lru_cache_t *cache) noexcept {
    if (!cache) return;
    g_hash_table_destroy(cache->values);
    g_hash_table_destroy(cache->nodes);
    g_free(record_of(cache));
}

void lru_cache_clear(lru_cache_t *cache) {
    record_of(cache)->evictions += g_hash_table_size(cache->values);
    g_hash_table_remove_all(cache->nodes);   // frees the nodes
    g_hash_table_remove_all(cache->values);  // frees keys and values
    cache->newest = cache->oldest = nullptr;
    cache->used = 0;
    record_of(cache)->protected_bytes = 0;
    for (uint64_t &bytes : record_of(cache)->round_bytes) bytes = 0;
}

void lru_cache_protect(lru_cache_t *cache) {
    CacheRecord *record = record_of(cache);
    // The oldest fresh round is fresh no more.
    record->round++;
    uint64_t &oldest = record->round_bytes[record->round % kFreshRounds];
    record->protected_bytes -= oldest;
    oldest = 0;
    record->protecting = true;
}

void lru_cache_unprotect(lru_cache_t *cache) { record_of(cache)->protecting = false; }

bool lru_cache_can_keep(const lru_cache_t *cache, uint32_t byte_size) {
    const CacheRecord *record = record_of(cache);
    if (byte_size > cache->capacity) return false;
    // The fresh entries stand at the newest end; the others make room.
    return !record->protecting || record->protected_bytes <= cache->capacity - byte_size;
}

uint64_t lru_cache_evictions(const lru_cache_t *cache) {
    return reinterpret_cast<const CacheRecord *>(cache)->evictions;
}
