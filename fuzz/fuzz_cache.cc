// libFuzzer target: the exported cache family under random sequences of
// insertions and lookups, checked after every step against a plain model of
// a byte-budgeted LRU list and against the cache's own invariants.
//
// Input: byte 0 picks the capacity class (bits 0-1: 0-2 a capacity below
// 2048 from bytes 1-2, 3 any 32-bit capacity from bytes 1-4); the bytes from
// 5 on are a sequence of operations, each an opcode byte followed by its
// operands (see run_op). Bytes past the end read as 0. fuzz/make_corpus.py
// writes seeds in this format.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/base.h"
#include "base/cairo_ptr.h"
#include "lru/lru.h"
#include "scrivel/cache_entry.h"
#include "scrivel/context.h"
#include "scrivel/fill.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/fonttable.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/layout.h"
#include "scrivel/lines.h"
#include "scrivel/palette.h"
#include "scrivel/raster.h"
#include "scrivel/render.h"
#include "scrivel/lines.h"
#include "scrivel/shaper.h"
#include "check.h"

namespace {


class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : (at_++, 0); }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    void seek(size_t at) { at_ = at; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Rotations that matter to the hash and the equality: signed zeros, a NaN,
// infinities and values whose × 1e6 leaves the 32-bit range.
float rotation_from(uint8_t selector, Reader &in) {
    switch (selector % 8) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return 0.5f;
    case 3: return NAN;
    case 4: return INFINITY;
    case 5: return -3.0e9f;
    case 6: return static_cast<float>(in.u8()) / 64.0f;
    default: {
        const uint32_t bits = in.u32();
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    }
    }
}

// What a key holds, kept by the model to make equal keys again.
struct KeyFields {
    uint32_t fontsize, font_color, outline_color, bg_color;
    int32_t font_index;
    float rotation;
    std::vector<uint32_t> glyphs;
    uint8_t spacing;  // how far apart the glyphs stand: 0, 1.5 or 1.5 + 1/64 pixels

    // Small ranges so that equal and nearly equal keys are common.
    static KeyFields read(Reader &in) {
        KeyFields k;
        const uint8_t n = in.u8() % 9;
        k.fontsize = in.u8() % 4;
        k.font_color = in.u8() % 3;
        k.outline_color = in.u8() % 2;
        k.bg_color = in.u8() % 2 ? 0xFFFFFFFFu : 0;
        k.font_index = static_cast<int32_t>(in.u8() % 4) - 1;
        k.rotation = rotation_from(in.u8(), in);
        for (uint8_t i = 0; i < n; i++) k.glyphs.push_back(in.u8() % 4);
        k.spacing = in.u8() % 3;
        return k;
    }
    blob_key_t *make() const {
        std::vector<cairo_glyph_t> g(glyphs.size());
        for (size_t i = 0; i < glyphs.size(); i++) g[i] = {glyphs[i], 7.0 + step() * i, -2.0};
        return blob_key_create(static_cast<uint32_t>(glyphs.size()), fontsize, bg_color, font_color,
                               rotation, outline_color, font_index, g.data());
    }
    bool equals(const KeyFields &o) const {
        return fontsize == o.fontsize && font_color == o.font_color &&
               outline_color == o.outline_color && bg_color == o.bg_color &&
               font_index == o.font_index && rotation == o.rotation && glyphs == o.glyphs &&
               (glyphs.size() < 2 || step() == o.step());
    }
    double step() const { return spacing == 0 ? 0.0 : spacing == 1 ? 1.5 : 1.5 + 1.0 / 64; }
};

void check_key(const blob_key_t *key, const KeyFields &fields) {
    CHECK(key && key->num_glyphs == fields.glyphs.size() && key->fontsize == fields.fontsize &&
              key->font_color == fields.font_color && key->outline_color == fields.outline_color &&
              key->bg_color == fields.bg_color && key->font_index == fields.font_index &&
              memcmp(&key->rotation, &fields.rotation, sizeof(float)) == 0,
          "blob_key_create stored other fields");
    CHECK((key->num_glyphs == 0) == (key->glyph_indices == nullptr), "glyph_indices");
    CHECK((key->num_glyphs == 0) == (key->glyph_positions == nullptr), "glyph_positions");
    for (size_t i = 0; i < fields.glyphs.size(); i++) {
        CHECK(key->glyph_indices[i] == fields.glyphs[i], "glyph index %zu", i);
        // Relative to the first glyph, in 26.6: exact for these steps.
        CHECK(key->glyph_positions[2 * i] == static_cast<int32_t>(fields.step() * 64 * i) &&
                  key->glyph_positions[2 * i + 1] == 0,
              "glyph position %zu", i);
    }
}

// A value: a real bitmap of a few words, or one whose sizes are only
// numbers (no pixels) to reach the saturation of the size.
cached_glyph_blob_t *make_value(Reader &in, const blob_key_t *key, uint32_t capacity) {
    cached_glyph_blob_t *value = g_new0(cached_glyph_blob_t, 1);
    value->bitmap = g_new0(blob_bitmap_t, 1);
    const uint8_t mode = in.u8() % 4;
    if (mode == 3) {
        value->bitmap->words_per_row = in.u32();
        value->bitmap->rows = in.u32();
    } else {
        value->bitmap->words_per_row = in.u8() % 16;
        value->bitmap->rows = in.u8() % 16;
        value->bitmap->pixels =
            g_new0(uint32_t, static_cast<size_t>(value->bitmap->words_per_row) * value->bitmap->rows);
    }
    value->bitmap->width = static_cast<int32_t>(value->bitmap->words_per_row);
    value->bitmap->height = static_cast<int32_t>(value->bitmap->rows);
    const uint32_t computed = get_byte_size_cache_object(key, value);
    // The size in exact arithmetic, saturated at the 32-bit maximum.
    const unsigned __int128 exact =
        (static_cast<unsigned __int128>(key->num_glyphs) +
         static_cast<unsigned __int128>(value->bitmap->words_per_row) * value->bitmap->rows) * 4 + 112;
    const uint32_t expected = exact > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(exact);
    CHECK(computed == expected, "get_byte_size_cache_object(%u glyphs, %u x %u words) = %u, not %u",
          key->num_glyphs, value->bitmap->words_per_row, value->bitmap->rows, computed, expected);
    switch (mode) {
    case 0: value->byte_size = in.u16() % (capacity < 0xFFFF ? capacity + 2 : 0xFFFF); break;
    case 1: value->byte_size = in.u32(); break;
    default: value->byte_size = computed; break;
    }
    return value;
}

struct ModelEntry {
    KeyFields fields;
    uint32_t byte_size;
    cached_glyph_blob_t *value;
};

struct Model {
    uint32_t capacity;
    std::vector<ModelEntry> lru;  // oldest first
    uint64_t used = 0;

    int find(const KeyFields &k) const {
        for (size_t i = 0; i < lru.size(); i++)
            if (lru[i].fields.equals(k)) return static_cast<int>(i);
        return -1;
    }
    void touch(int i) {
        ModelEntry e = lru[i];
        lru.erase(lru.begin() + i);
        lru.push_back(e);
    }
};

// The cache's own structure: the list from oldest to newest, both tables,
// the byte count, and the order and contents against the model.
void check_invariants(const lru_cache_t *cache, const Model &model) {
    const lru_node_t *prev = nullptr;
    uint64_t sum = 0;
    size_t n = 0;
    for (const lru_node_t *node = cache->oldest; node; node = node->next) {
        CHECK(n < model.lru.size() + 1 && n <= g_hash_table_size(cache->values),
              "list longer than the tables (cycle?)");
        CHECK(node->prev == prev, "node %zu: prev link broken", n);
        gpointer stored_key = nullptr, stored_value = nullptr;
        CHECK(g_hash_table_lookup_extended(cache->values, node->key, &stored_key, &stored_value),
              "node %zu: key not in values", n);
        CHECK(stored_key == node->key && stored_value == node->value,
              "node %zu: values holds another key or value", n);
        CHECK(g_hash_table_lookup(cache->nodes, node->key) == node, "node %zu: not in nodes", n);
        CHECK(n < model.lru.size() && model.lru[n].value == node->value,
              "node %zu: order differs from the model", n);
        CHECK(node->value->byte_size == model.lru[n].byte_size, "node %zu: byte_size changed", n);
        CHECK(!node->value->rejected, "a stored value is marked rejected");
        check_key(node->key, model.lru[n].fields);
        sum += node->value->byte_size;
        prev = node;
        n++;
    }
    CHECK(prev == cache->newest, "newest is not the end of the list");
    CHECK(n == model.lru.size(), "%zu entries in the list, the model has %zu", n, model.lru.size());
    CHECK(n == g_hash_table_size(cache->values) && n == g_hash_table_size(cache->nodes),
          "list %zu, values %u, nodes %u", n, g_hash_table_size(cache->values),
          g_hash_table_size(cache->nodes));
    CHECK(cache->used == sum, "used %u, entries sum to %llu", cache->used,
          static_cast<unsigned long long>(sum));
    CHECK(sum == model.used, "entries sum to %llu, the model to %llu",
          static_cast<unsigned long long>(sum), static_cast<unsigned long long>(model.used));
    CHECK(cache->used <= cache->capacity, "used %u above capacity %u", cache->used, cache->capacity);
    CHECK(cache->capacity == model.capacity, "capacity changed");
}

void insert(lru_cache_t *cache, Model &model, const KeyFields &fields, Reader &in) {
    blob_key_t *key = fields.make();
    check_key(key, fields);
    cached_glyph_blob_t *value = make_value(in, key, model.capacity);
    const bool refuse = value->byte_size > model.capacity || !(fields.rotation == fields.rotation) ||
                        model.find(fields) >= 0;
    lru_cache_insert(cache, key, value);
    CHECK(value->rejected == (refuse ? 1 : 0), "rejected = %d, expected %d (size %u, capacity %u)",
          value->rejected, refuse, value->byte_size, model.capacity);
    if (value->rejected) {
        // Refused: both stay ours.
        free_blob_key(nullptr, key, nullptr);
        free_cached_glyph_blob(nullptr, value, nullptr);
        return;
    }
    model.lru.push_back({fields, value->byte_size, value});
    model.used += value->byte_size;
    while (model.used > model.capacity && !model.lru.empty()) {
        model.used -= model.lru.front().byte_size;
        model.lru.erase(model.lru.begin());
    }
}

// fields is a copy: the model moves its entries around.
void lookup(lru_cache_t *cache, Model &model, const KeyFields fields) {
    blob_key_t *key = fields.make();
    const int i = model.find(fields);
    if (i >= 0) {
        // Equal keys hash alike and compare equal both ways, whatever the
        // signs of their zeros.
        for (const lru_node_t *node = cache->oldest; node; node = node->next) {
            if (node->value != model.lru[i].value) continue;
            CHECK(blob_key_hash(node->key) == blob_key_hash(key), "equal keys, hashes differ");
            CHECK(blob_key_equal(node->key, key) && blob_key_equal(key, node->key),
                  "equal keys compare unequal");
        }
    }
    cached_glyph_blob_t *found = lru_cache_lookup(cache, key);
    if (i < 0) {
        CHECK(found == nullptr, "lookup found a value the model does not hold");
    } else {
        CHECK(found == model.lru[i].value, "lookup returned %p, the model holds %p",
              static_cast<void *>(found), static_cast<void *>(model.lru[i].value));
        model.touch(i);
    }
    // The caller's key is neither kept nor released by a lookup.
    check_key(key, fields);
    free_blob_key(nullptr, key, nullptr);
}

void run_op(lru_cache_t *cache, Model &model, Reader &in) {
    const uint8_t op = in.u8() % 6;
    switch (op) {
    case 0:  // insert a new key
        insert(cache, model, KeyFields::read(in), in);
        break;
    case 1:  // look up a key equal to a stored one
        if (!model.lru.empty()) lookup(cache, model, model.lru[in.u8() % model.lru.size()].fields);
        break;
    case 2:  // insert a key equal to a stored one: refused
        if (!model.lru.empty()) {
            const KeyFields fields = model.lru[in.u8() % model.lru.size()].fields;
            insert(cache, model, fields, in);
        }
        break;
    case 3:  // look up any key
        lookup(cache, model, KeyFields::read(in));
        break;
    case 4: {  // null arguments change nothing
        blob_key_t *key = KeyFields::read(in).make();
        cached_glyph_blob_t *value = g_new0(cached_glyph_blob_t, 1);
        lru_cache_insert(nullptr, key, value);
        lru_cache_insert(cache, nullptr, value);
        lru_cache_insert(cache, key, nullptr);
        CHECK(value->rejected == 0, "a null argument marked the value");
        free_blob_key(nullptr, key, nullptr);
        free_cached_glyph_blob(nullptr, value, nullptr);
        break;
    }
    default:  // a null key is found nowhere
        CHECK(lru_cache_lookup(cache, nullptr) == nullptr, "lookup of a null key");
        break;
    }
}

void quiet(int, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    scrivel_set_log_sink(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in(data, size);
    const uint8_t cls = in.u8() & 3;
    Model model;
    model.capacity = cls == 3 ? in.u32() : in.u16() % 2048;
    in.seek(5);
    lru_cache_t *cache = lru_cache_new(model.capacity);
    CHECK(cache && cache->capacity == model.capacity && cache->used == 0 && !cache->oldest &&
              !cache->newest,
          "new cache");
    for (int ops = 0; !in.done() && ops < 512; ops++) {
        run_op(cache, model, in);
        check_invariants(cache, model);
    }
    lru_cache_destroy(cache);
    lru_cache_destroy(nullptr);
    return 0;
}
