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

#include <string.h>

namespace {

struct CacheRecord {
    lru_cache_t pub;  // first: the record callers see
    uint64_t evictions;
};

CacheRecord *record_of(lru_cache_t *cache) { return reinterpret_cast<CacheRecord *>(cache); }

void destroy_key(gpointer key) {
    if (!key) {
        scrivel_log(LOG_ERR, "dazurivedi: Destroy function received NULL key");
        return;
    }
    free_blob_key(nullptr, static_cast<blob_key_t *>(key), nullptr);
}

void destroy_value(gpointer value) {
    if (!value) {
        scrivel_log(LOG_ERR, "dazurivedi: Destroy function received NULL value");
        return;
    }
    free_cached_glyph_blob(nullptr, static_cast<cached_glyph_blob_t *>(value), nullptr);
}

void destroy_node(gpointer node) {
    if (!node) {
        scrivel_log(LOG_ERR, "dazurivedi: Destroy function received NULL node");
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
    cache->used -= node->value->byte_size;
    unlink_node(cache, node);
    g_hash_table_remove(cache->nodes, key);  // frees the node
    g_hash_table_remove(cache->values, key);  // frees key and value
    record_of(cache)->evictions++;
}

}  // namespace

guint blob_key_hash(gconstpointer p) {
    const blob_key_t *key = static_cast<const blob_key_t *>(p);
    if (!key) {
        scrivel_log(LOG_ERR, "dazurivedi: Hash function received NULL key");
        return 0;
    }
    uint32_t h = 0x84222325u;
    if (key->num_glyphs == 0) return h;
    // rotation * 1e6 in single precision, truncated; saturated so that any
    // float a caller passes converts without undefined behaviour.
    float scaled = key->rotation * 1000000.0f;
    int32_t r = trunc_i32(static_cast<double>(scaled));
    uint32_t s = key->fontsize + static_cast<uint32_t>(r);
    for (uint32_t i = 0; i < key->num_glyphs; i++) {
        uint32_t t = (h ^ key->glyph_indices[i]) + s;
        t = t * 31u + key->bg_color;
        t = t * 31u + key->font_color;
        t = t * 31u + key->outline_color;
        t = t * 31u + static_cast<uint32_t>(key->font_index);
        h = t * 435u;
    }
    // Positions relative to the first glyph; a glyph at the first one's
    // place adds nothing, so a key without positions hashes as before.
    if (key->glyph_positions) {
        for (uint32_t i = 1; i < key->num_glyphs; i++) {
            const uint32_t x = static_cast<uint32_t>(key->glyph_positions[2 * i]);
            const uint32_t y = static_cast<uint32_t>(key->glyph_positions[2 * i + 1]);
            if ((x | y) == 0) continue;
            h = ((h ^ x) * 31u + y) * 435u;
        }
    }
    return h;
}

namespace {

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

gboolean blob_key_equal(gconstpointer pa, gconstpointer pb) {
    const blob_key_t *a = static_cast<const blob_key_t *>(pa);
    const blob_key_t *b = static_cast<const blob_key_t *>(pb);
    if (!a || !b) {
        scrivel_log(LOG_ERR, "dazurivedi: Comparison function received NULL key");
        return FALSE;
    }
    if (a->num_glyphs != b->num_glyphs || a->fontsize != b->fontsize ||
        a->bg_color != b->bg_color || a->font_color != b->font_color ||
        a->outline_color != b->outline_color || a->font_index != b->font_index ||
        !(a->rotation == b->rotation))
        return FALSE;
    return a->num_glyphs == 0 ||
           (memcmp(a->glyph_indices, b->glyph_indices, a->num_glyphs * sizeof(uint32_t)) == 0 &&
            (a->num_glyphs == 1 || same_positions(a, b)));
}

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
    if (value->byte_size > cache->capacity || !blob_key_equal(key, key) ||
        g_hash_table_contains(cache->values, key)) {
        value->rejected = 1;
        return;
    }
    // Room first, tested as used > capacity - byte_size so that no sum can
    // wrap when the budget lies above 2^31 bytes.
    while (cache->oldest && cache->used > cache->capacity - value->byte_size) evict_oldest(cache);
    lru_node_t *node = g_new0(lru_node_t, 1);
    node->key = key;
    node->value = value;
    g_hash_table_insert(cache->values, key, value);
    g_hash_table_insert(cache->nodes, key, node);
    link_newest(cache, node);
    cache->used += value->byte_size;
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
    return node->value;
}

void lru_cache_destroy(lru_cache_t *cache) noexcept {
    if (!cache) return;
    g_hash_table_destroy(cache->values);
    g_hash_table_destroy(cache->nodes);
    g_free(record_of(cache));
}

uint64_t lru_cache_evictions(const lru_cache_t *cache) {
    return reinterpret_cast<const CacheRecord *>(cache)->evictions;
}
