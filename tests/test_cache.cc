// The glyph blob cache: byte-budgeted LRU eviction, lookup promotion,
// refused insertions, and the hash, equality and sizing of keys and values.
#include <math.h>
#include <stddef.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lru/lru.h"
#include "support.h"

using namespace scrivel_test;

namespace {

// The members stand in a different order from the arguments of blob_key_create: rotation comes
// before the colours here, and after the font colour there. The braced lists throughout these
// tests rely on this order, so a member added or moved means going through all of them.
struct KeyFields {
    std::vector<uint32_t> glyphs;
    uint32_t fontsize;
    float rotation;
    uint32_t bg_color;
    uint32_t font_color;
    uint32_t outline_color;
    int32_t font_index;
};

// Every glyph at one place.
blob_key_t *make_key(const KeyFields &f) {
    // With one shared position, every offset from the first glyph is zero, so two keys made here
    // can differ only in glyph indices and settings. Tests that need positions to matter call
    // blob_key_create themselves.
    std::vector<cairo_glyph_t> glyphs;
    for (size_t i = 0; i < f.glyphs.size(); i++) glyphs.push_back({f.glyphs[i], 10.0, 0.0});
    return blob_key_create(static_cast<uint32_t>(glyphs.size()), f.fontsize, f.bg_color,
                           f.font_color, f.rotation, f.outline_color, f.font_index, glyphs.data());
}

// A key that identifies an entry by one glyph index.
blob_key_t *make_key(uint32_t id) { return make_key({{id}, 20, 0.0f, 0, 0xFFFFFFFF, 0xFF000000, 12}); }

// A value that costs byte_size against the budget and owns a real bitmap,
// so that every release path frees actual memory.
cached_glyph_blob_t *make_value(uint32_t byte_size) {
    // g_new0 clears the record, so `rejected` starts at 0 and a later 1 can only have come from an
    // insertion. The cost in byte_size is whatever the caller asks for and has no relation to the
    // small bitmap, which lets a test fill a budget of gigabytes with a few bytes.
    cached_glyph_blob_t *value = g_new0(cached_glyph_blob_t, 1);
    value->bitmap = g_new0(blob_bitmap_t, 1);
    value->bitmap->words_per_row = 2;
    value->bitmap->rows = 3;
    value->bitmap->width = 2;
    value->bitmap->height = 3;
    // Six words are words_per_row x rows, 2 x 3.
    value->bitmap->pixels = g_new0(uint32_t, 6);
    value->byte_size = byte_size;
    return value;
}

struct CacheDeleter {
    void operator()(lru_cache_t *c) const { lru_cache_destroy(c); }
};
using CachePtr = std::unique_ptr<lru_cache_t, CacheDeleter>;

// For values that stay with the test because the cache refused them or was never given them. A
// value the cache has accepted must not be held this way, or it would be released twice.
struct ValueDeleter {
    void operator()(cached_glyph_blob_t *v) const { free_cached_glyph_blob(nullptr, v, nullptr); }
};
using ValuePtr = std::unique_ptr<cached_glyph_blob_t, ValueDeleter>;

// Walks the recency list from oldest to newest, checking that both tables
// and the list agree and that `used` is the sum of the entries' sizes.
// Returns the entries' ids (first glyph index), oldest first.
std::vector<uint32_t> entries(const lru_cache_t *cache) {
    // The walk reads the tables through GLib directly and not through lru_cache_lookup, which
    // would move entries and change the very order being read. That is why tests can call it
    // between steps.
    std::vector<uint32_t> ids;
    // The sum is 64 bits wide, so sizes that add up beyond 2^32 show as a mismatch with `used`
    // instead of wrapping round to agree with it.
    uint64_t sum = 0;
    const lru_node_t *prev = nullptr;
    for (const lru_node_t *n = cache->oldest; n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(g_hash_table_lookup(cache->nodes, n->key), n);
        gpointer stored_key = nullptr, stored_value = nullptr;
        EXPECT_TRUE(g_hash_table_lookup_extended(cache->values, n->key, &stored_key, &stored_value));
        // Pointers are compared, not contents: the node and the values table must share one key
        // record and one value, since an equal copy would mean that two owners exist.
        EXPECT_EQ(stored_key, n->key);
        EXPECT_EQ(stored_value, n->value);
        sum += n->value->byte_size;
        ids.push_back(n->key->num_glyphs ? n->key->glyph_indices[0] : 0);
        prev = n;
        if (ids.size() > 100000) break;  // a cycle
    }
    // In an empty cache the loop never runs and prev is still null, so this also requires `newest`
    // to be null there.
    EXPECT_EQ(cache->newest, prev);
    // Each listed entry was found in both tables above; equal counts now show that neither table
    // holds an entry the list has lost.
    EXPECT_EQ(g_hash_table_size(cache->values), ids.size());
    EXPECT_EQ(g_hash_table_size(cache->nodes), ids.size());
    EXPECT_EQ(cache->used, sum);
    EXPECT_LE(cache->used, cache->capacity);
    return ids;
}

using Ids = std::vector<uint32_t>;

// Inserts and asserts acceptance; the cache owns key and value afterwards.
void insert(lru_cache_t *cache, uint32_t id, uint32_t byte_size) {
    // The raw pointer is kept so that `rejected` can be read after the call. That works because an
    // accepted value has only just been stored and nothing has had the chance to evict it.
    // ASSERT_EQ leaves only this helper, not the test that called it.
    cached_glyph_blob_t *value = make_value(byte_size);
    lru_cache_insert(cache, make_key(id), value);
    ASSERT_EQ(value->rejected, 0);
}

// Looks an entry up through a key record of its own.
cached_glyph_blob_t *lookup(lru_cache_t *cache, uint32_t id) {
    // The probe is freed on return, which is fine because the cache keeps its own key record. The
    // returned value still belongs to the cache and lasts until its entry is evicted. A hit also
    // counts as a use and moves the entry to the newest end.
    BlobKeyPtr probe(make_key(id));
    return lru_cache_lookup(cache, probe.get());
}

// ---- Eviction ---------------------------------------------------------------

struct Step {
    // A lookup step ignores byte_size; the cases give 0 there.
    enum { kInsert, kLookup } op;
    uint32_t id;
    uint32_t byte_size;
};

struct EvictionCase {
    const char *name;
    uint32_t capacity;
    std::vector<Step> steps;
    Ids survivors;  // oldest first
    uint32_t used;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as EvictionCase.
void PrintTo(const EvictionCase &c, std::ostream *os) { *os << c.name; }

class Eviction : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(Eviction, EvictsLeastRecentlyUsedUntilTheBudgetHolds) {
    const EvictionCase &c = GetParam();
    CachePtr cache(lru_cache_new(c.capacity));
    for (const Step &s : c.steps) {
        // A lookup step must hit. Looking up an id that an earlier step evicted fails the case at
        // that step, with the id in the message.
        if (s.op == Step::kInsert)
            insert(cache.get(), s.id, s.byte_size);
        else
            ASSERT_NE(lookup(cache.get(), s.id), nullptr) << s.id;
    }
    // The list and tables are checked once, after the last step; the survivors' order shows
    // promotions as well as evictions.
    EXPECT_EQ(entries(cache.get()), c.survivors);
    EXPECT_EQ(cache->used, c.used);
}

// Worked through: in LookupProtects the lookup turns the order 1, 2 into 2, 1, so 900 + 200 over a
// budget of 1000 evicts 2 and leaves 600 + 200 = 800. In SeveralAtOnce, 800 + 700 = 1500 falls to
// 1300, 1100 and 900 as 1, 2 and 3 go. In BudgetNearFourGigabytes the first two fill the budget
// exactly; 0x20 more makes 0x100000010, which 32 bits would see as 0x10 and accept without
// evicting. Dropping 1 leaves 0x7FFFFFF0 + 0x20 = 0x80000010.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Eviction,
    ::testing::Values(
        EvictionCase{"OldestGoesFirst", 1000,
                     {{Step::kInsert, 1, 600}, {Step::kInsert, 2, 300}, {Step::kInsert, 3, 200}},
                     {2, 3}, 500},
        EvictionCase{"LookupProtects", 1000,
                     {{Step::kInsert, 1, 600}, {Step::kInsert, 2, 300}, {Step::kLookup, 1, 0},
                      {Step::kInsert, 3, 200}},
                     {1, 3}, 800},
        EvictionCase{"SeveralAtOnce", 1000,
                     {{Step::kInsert, 1, 200}, {Step::kInsert, 2, 200}, {Step::kInsert, 3, 200},
                      {Step::kInsert, 4, 200}, {Step::kInsert, 5, 700}},
                     {4, 5}, 900},
        EvictionCase{"ExactlyFullEvictsNothing", 1000,
                     {{Step::kInsert, 1, 400}, {Step::kInsert, 2, 600}}, {1, 2}, 1000},
        EvictionCase{"CapacityAloneEvictsAll", 1000,
                     {{Step::kInsert, 1, 300}, {Step::kInsert, 2, 300}, {Step::kInsert, 3, 1000}},
                     {3}, 1000},
        EvictionCase{"ZeroSizedEntriesNeverEvicted", 100,
                     {{Step::kInsert, 1, 0}, {Step::kInsert, 2, 0}, {Step::kInsert, 3, 100}},
                     {1, 2, 3}, 100},
        // used + byte_size exceeds 2^32 here: the budget test must not wrap.
        EvictionCase{"BudgetNearFourGigabytes", 0xFFFFFFF0u,
                     {{Step::kInsert, 1, 0x80000000u}, {Step::kInsert, 2, 0x7FFFFFF0u},
                      {Step::kInsert, 3, 0x20u}},
                     {2, 3}, 0x80000010u}),
    [](const ::testing::TestParamInfo<EvictionCase> &info) { return std::string(info.param.name); });

TEST(Cache, RefusesAValueAboveCapacityAndChangesNothing) {
    CachePtr cache(lru_cache_new(1000));
    insert(cache.get(), 1, 400);
    insert(cache.get(), 2, 500);
    // Key and value sit in owning pointers because a refused insertion leaves both with the
    // caller. The key is also needed afterwards for the lookup that must miss.
    BlobKeyPtr key(make_key(3));
    ValuePtr value(make_value(1001));
    lru_cache_insert(cache.get(), key.get(), value.get());
    EXPECT_EQ(value->rejected, 1);
    // The size has to be tested before evicting starts: a value of 1001 can never fit in 1000, and
    // making room for it first would throw out both entries for nothing.
    EXPECT_EQ(entries(cache.get()), (Ids{1, 2}));
    EXPECT_EQ(cache->used, 900u);
    EXPECT_EQ(lru_cache_lookup(cache.get(), key.get()), nullptr);
}

TEST(Cache, NullArgumentsToInsertChangeNothing) {
    LogCapture log;
    CachePtr cache(lru_cache_new(1000));
    insert(cache.get(), 1, 10);
    BlobKeyPtr key(make_key(2));
    ValuePtr value(make_value(10));
    lru_cache_insert(nullptr, key.get(), value.get());
    lru_cache_insert(cache.get(), nullptr, value.get());
    lru_cache_insert(cache.get(), key.get(), nullptr);
    // With a null argument `rejected` stays 0, so the flag alone does not tell a caller that such
    // a value was stored. The test's own pointers still release the key and the value.
    EXPECT_EQ(value->rejected, 0);
    EXPECT_EQ(entries(cache.get()), (Ids{1}));
    EXPECT_TRUE(log.all().empty());
}

// ---- Lookup -----------------------------------------------------------------

TEST(Cache, LookupPromotesToNewest) {
    CachePtr cache(lru_cache_new(1000));
    for (uint32_t id : {1u, 2u, 3u}) insert(cache.get(), id, 10);

    // Ids are inserted as 1, 2, 3 and the lookups then cover each place an entry can be unlinked
    // from: the newest end, the oldest end and the middle. Each has its own neighbours to join up
    // again, and entries() checks the links both ways after each one.
    lookup(cache.get(), 3);  // already newest
    EXPECT_EQ(entries(cache.get()), (Ids{1, 2, 3}));

    lookup(cache.get(), 1);  // oldest: its newer neighbour becomes the oldest
    EXPECT_EQ(entries(cache.get()), (Ids{2, 3, 1}));
    EXPECT_EQ(cache->oldest->key->glyph_indices[0], 2u);
    EXPECT_EQ(cache->newest->key->glyph_indices[0], 1u);

    lookup(cache.get(), 3);  // from the middle
    EXPECT_EQ(entries(cache.get()), (Ids{2, 1, 3}));

    EXPECT_EQ(lookup(cache.get(), 4), nullptr);  // a miss changes nothing
    EXPECT_EQ(entries(cache.get()), (Ids{2, 1, 3}));
}

TEST(Cache, LookupWithAnEqualKeyRecordFindsTheStoredValue) {
    CachePtr cache(lru_cache_new(1000));
    // Raw pointers, since the cache takes over both. They stay valid for the comparisons below
    // because the two entries use 20 of 1000 and nothing is evicted.
    blob_key_t *stored_key = make_key({{7, 8, 9}, 33, 0.25f, 1, 2, 3, 4});
    cached_glyph_blob_t *stored_value = make_value(10);
    lru_cache_insert(cache.get(), stored_key, stored_value);
    // A second entry makes the first one no longer the newest, so the lookup below has to move it.
    // Its id in the final list is 7, the first of its glyph indices.
    insert(cache.get(), 50, 10);

    BlobKeyPtr probe(make_key({{7, 8, 9}, 33, 0.25f, 1, 2, 3, 4}));
    EXPECT_EQ(lru_cache_lookup(cache.get(), probe.get()), stored_value);
    EXPECT_EQ(cache->newest->key, stored_key);
    gpointer key_in_table = nullptr;
    ASSERT_TRUE(g_hash_table_lookup_extended(cache->values, probe.get(), &key_in_table, nullptr));
    EXPECT_EQ(key_in_table, stored_key);  // the probe was not kept
    EXPECT_EQ(entries(cache.get()), (Ids{50, 7}));
}

TEST(Cache, NullKeyLookupFindsNothing) {
    CachePtr cache(lru_cache_new(1000));
    insert(cache.get(), 1, 10);
    // Capturing starts after the insertion, so the message can only come from the lookup. The null
    // key reaches the hash function, which reports it.
    LogCapture log;
    EXPECT_EQ(lru_cache_lookup(cache.get(), nullptr), nullptr);
    EXPECT_TRUE(log.contains("dazurivedi: Hash function received NULL key"));
    EXPECT_EQ(entries(cache.get()), (Ids{1}));
}

TEST(CacheDeath, KeyMissingFromTheNodeTableStopsTheLookup) {
    // The threadsafe style runs the test again in a new process instead of continuing from a bare
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CachePtr cache(lru_cache_new(1000));
    insert(cache.get(), 1, 10);
    BlobKeyPtr probe(make_key(1));
    // The statement runs in the child process only, so the parent's cache stays whole and is
    // destroyed normally. Stealing takes the node out without running the table's release
    // functions. The values table still has the key, so the lookup finds the value and then fails
    // to find its node, the one state in which the assertion fires.
    EXPECT_DEATH(
        {
            gpointer node = g_hash_table_lookup(cache->nodes, probe.get());
            g_hash_table_steal(cache->nodes, probe.get());
            g_free(node);
            lru_cache_lookup(cache.get(), probe.get());
        },
        "src/lru/lru.cc:[0-9]+: lru_cache_lookup: Assertion `node' failed");
}

// ---- Refused keys -------------------------------------------------------------

TEST(Cache, RefusesAKeyEqualToAStoredOne) {
    CachePtr cache(lru_cache_new(1000));
    cached_glyph_blob_t *first = make_value(100);
    lru_cache_insert(cache.get(), make_key(1), first);
    insert(cache.get(), 2, 100);

    // An equal key in a record of its own. Replacing the stored value would free one that a caller
    // may still hold, so the newcomer is refused and stays with the test. `used` remains 100 +
    // 100, the order remains 1, 2 without a promotion, and the lookup still returns the first
    // value.
    BlobKeyPtr again(make_key(1));
    ValuePtr second(make_value(300));
    lru_cache_insert(cache.get(), again.get(), second.get());
    EXPECT_EQ(second->rejected, 1);
    EXPECT_EQ(entries(cache.get()), (Ids{1, 2}));
    EXPECT_EQ(cache->used, 200u);
    EXPECT_EQ(lru_cache_lookup(cache.get(), again.get()), first);
}

TEST(Cache, RefusesAKeyWithNaNRotation) {
    CachePtr cache(lru_cache_new(1000));
    insert(cache.get(), 1, 10);
    // Apart from its rotation this key matches entry 1. NaN is unequal to itself, so an entry
    // stored under it could never be looked up again.
    BlobKeyPtr key(make_key({{1}, 20, NAN, 0, 0xFFFFFFFF, 0xFF000000, 12}));
    ValuePtr value(make_value(10));
    lru_cache_insert(cache.get(), key.get(), value.get());
    EXPECT_EQ(value->rejected, 1);
    EXPECT_EQ(entries(cache.get()), (Ids{1}));
    EXPECT_EQ(lru_cache_lookup(cache.get(), key.get()), nullptr);
}

// ---- Eviction count -----------------------------------------------------------

// A render trusts an entry it holds for as long as this count stands still:
// it must move with every entry the cache lets go, and with nothing else.
TEST(Cache, EvictionCountMovesWithEveryEvictedEntryOnly) {
    CachePtr cache(lru_cache_new(1000));
    EXPECT_EQ(lru_cache_evictions(cache.get()), 0u);
    insert(cache.get(), 1, 600);
    EXPECT_EQ(lru_cache_evictions(cache.get()), 0u);
    // 600 + 600 exceeds 1000, so the older entry goes.
    insert(cache.get(), 2, 600);  // evicts 1
    EXPECT_EQ(lru_cache_evictions(cache.get()), 1u);

    BlobKeyPtr two(make_key(2));
    EXPECT_NE(lru_cache_lookup(cache.get(), two.get()), nullptr);
    BlobKeyPtr big_key(make_key(9));
    ValuePtr big(make_value(1001));
    lru_cache_insert(cache.get(), big_key.get(), big.get());  // refused
    ASSERT_EQ(big->rejected, 1);
    insert(cache.get(), 3, 300);  // fits beside 2
    EXPECT_EQ(lru_cache_evictions(cache.get()), 1u);

    // 2 and 3 hold 600 + 300 = 900, and 800 more makes 1700. Dropping 2 leaves 1100, still too
    // much; dropping 3 leaves 800. The count rises by one for each entry, from 1 to 3, not by one
    // for the insertion.
    insert(cache.get(), 4, 800);  // evicts 2 and 3
    EXPECT_EQ(lru_cache_evictions(cache.get()), 3u);
    EXPECT_EQ(entries(cache.get()), (Ids{4}));
}

// ---- Keys ---------------------------------------------------------------------

TEST(BlobKey, CreateCopiesSettingsAndGlyphIndicesOnly) {
    // Index 70000 does not fit in 16 bits, so it would come back changed if indices were narrowed
    // that far.
    const cairo_glyph_t glyphs[] = {{70000, 1.5, 2.5}, {3, -4.0, 9.0}};
    BlobKeyPtr key(blob_key_create(2, 33, 0x11, 0x22, -0.75f, 0x33, 5, glyphs));
    EXPECT_EQ(key->num_glyphs, 2u);
    EXPECT_EQ(key->fontsize, 33u);
    EXPECT_EQ(key->bg_color, 0x11u);
    EXPECT_EQ(key->font_color, 0x22u);
    EXPECT_EQ(key->outline_color, 0x33u);
    EXPECT_EQ(key->rotation, -0.75f);
    EXPECT_EQ(key->font_index, 5);
    ASSERT_NE(key->glyph_indices, nullptr);
    EXPECT_EQ(key->glyph_indices[0], 70000u);
    EXPECT_EQ(key->glyph_indices[1], 3u);

    // With no glyphs a null array is accepted, and the key holds a null index array instead of an
    // empty allocation.
    BlobKeyPtr empty(blob_key_create(0, 33, 0, 0, 0.0f, 0, 5, nullptr));
    EXPECT_EQ(empty->glyph_indices, nullptr);
    EXPECT_EQ(empty->num_glyphs, 0u);
}

// Positions enter the key relative to the first glyph, in 26.6: a run keys
// alike wherever it stands, and differently where its glyphs sit otherwise
// (kerned, raised). A key without positions counts as every glyph at one
// place.
TEST(BlobKey, PositionsRelativeToTheFirstGlyphEnterTheKey) {
    const cairo_glyph_t here[] = {{3, 0.0, 0.0}, {5, 10.0, 0.0}};
    const cairo_glyph_t there[] = {{3, 100.0, 7.0}, {5, 110.0, 7.0}};
    const cairo_glyph_t kerned[] = {{3, 0.0, 0.0}, {5, 9.5, 0.0}};
    // One 64th is the smallest step 26.6 can hold, so `raised` differs from `here` by a single
    // unit in y.
    const cairo_glyph_t raised[] = {{3, 0.0, 0.0}, {5, 10.0, -1.0 / 64}};
    const cairo_glyph_t stacked[] = {{3, 4.0, 2.0}, {5, 4.0, 2.0}};
    BlobKeyPtr a(blob_key_create(2, 33, 0, 0, 0.0f, 0, 12, here));
    BlobKeyPtr b(blob_key_create(2, 33, 0, 0, 0.0f, 0, 12, there));
    ASSERT_NE(a->glyph_positions, nullptr);
    // Pairs of x and y for each glyph: the first is always 0, 0, and the second is 10.0 x 64 = 640
    // across and 0 down. In `there`, 110 - 100 gives the same 640; in `kerned`, 9.5 x 64 gives
    // 608.
    EXPECT_EQ(std::vector<int32_t>(a->glyph_positions, a->glyph_positions + 4),
              (std::vector<int32_t>{0, 0, 640, 0}));
    EXPECT_TRUE(blob_key_equal(a.get(), b.get()));
    EXPECT_EQ(blob_key_hash(a.get()), blob_key_hash(b.get()));
    for (const cairo_glyph_t *other : {kerned, raised, stacked}) {
        BlobKeyPtr c(blob_key_create(2, 33, 0, 0, 0.0f, 0, 12, other));
        EXPECT_FALSE(blob_key_equal(a.get(), c.get()));
        EXPECT_FALSE(blob_key_equal(c.get(), a.get()));
    }

    BlobKeyPtr at_one_place(blob_key_create(2, 33, 0, 0, 0.0f, 0, 12, stacked));
    uint32_t indices[] = {3, 5};
    // A record on the stack that borrows `indices` and must not go to a release function. Its null
    // positions have to compare and hash like stored zeros; if only the comparison treated them
    // alike, a table would search the wrong bucket and miss an equal key.
    blob_key_t without = {33, 0, 0, 0, 12, 0.0f, indices, 2, nullptr};
    EXPECT_TRUE(blob_key_equal(&without, at_one_place.get()));
    EXPECT_TRUE(blob_key_equal(at_one_place.get(), &without));
    EXPECT_EQ(blob_key_hash(&without), blob_key_hash(at_one_place.get()));
    EXPECT_FALSE(blob_key_equal(&without, a.get()));
}

// How a hash spreads a set of distinct keys: the share of distinct hash
// values, and the fullest of n buckets (by the low bits, as a power-of-two
// table takes them, and modulo a prime, as GLib's tables do) against the
// mean load.
struct Spread {
    // The distinct share is 1.0 when no two hashes coincide. The two loads are ratios to the mean,
    // so 1.0 is perfectly even: with 2048 hashes in 512 buckets the mean is 4, and a fullest
    // bucket of 10 gives 2.5.
    double distinct;
    double worst_masked, worst_prime;
};
// `buckets` must be a power of two, since buckets - 1 serves as the bit mask, and `hashes` must
// not be empty, since its size is a divisor.
Spread spread_of(const std::vector<uint32_t> &hashes, uint32_t buckets, uint32_t prime) {
    std::set<uint32_t> distinct(hashes.begin(), hashes.end());
    std::vector<uint32_t> masked(buckets), modulo(prime);
    for (uint32_t h : hashes) {
        masked[h & (buckets - 1)]++;
        // GLib multiplies a hash by 11 before taking the prime modulus, so the same is done here;
        // the product wraps in 32 bits.
        modulo[(h * 11u) % prime]++;
    }
    const double n = static_cast<double>(hashes.size());
    return {distinct.size() / n, *std::max_element(masked.begin(), masked.end()) / (n / buckets),
            *std::max_element(modulo.begin(), modulo.end()) / (n / prime)};
}

// The keys of real runs (clocks, words of several scripts, at a few sizes,
// colours and rotations, from a seeded corpus) are spread over a table's
// buckets: nearly every key hashes apart, and no bucket holds many times
// its share.
TEST(BlobKeyHash, RealKeysSpreadOverBuckets) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    const char *words[] = {"Kamera", "Eingang", "North", "gate", "مرحبا", "كتاب", "שלום", "नमस्ते",
                           "Ελλάδα", "Москва", "你好", "(2026)", "fi", "WAVE", "x", "A"};
    // A fixed seed, with numbers taken modulo instead of through the standard distributions, whose
    // results differ between libraries.
    std::mt19937 random(7);
    std::set<std::string> seen;
    std::vector<uint32_t> hashes;
    for (int n = 0; n < 1500; n++) {
        std::string text;
        // One text in three is a clock; the rest are three words each, so many runs come up more
        // than once and have to be filtered out below.
        if (n % 3 == 0) {
            char clock[16];
            snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>(random() % 24),
                     static_cast<unsigned>(random() % 60), static_cast<unsigned>(random() % 60));
            text = clock;
        } else {
            for (int w = 0; w < 3; w++) text += std::string(words[random() % 16]) + " ";
        }
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), text.c_str());
        scrivel_shape_set_fontsize(shape.get(), 24 + 24 * (random() % 4));
        scrivel_shape_set_rotation(shape.get(), (random() % 3) * 30 - 30);
        scrivel_shape_set_font_color(shape.get(), 0xFF000000u | (random() % 4) * 0x404040u);
        scrivel_shape_set_bg_color(shape.get(), (random() % 2) * 0x80000000u);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        // None of the texts has a line break, so the first line holds all the runs.
        const scrivel_line_t &line = shape->glyph_arrays->lines[0];
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const scrivel_blob_t &blob = line.blobs[b];
            BlobKeyArrays arrays;
            const blob_key_t key = make_blob_key(shape_blob_settings(shape.get(), blob.font_index), blob.glyphs,
                                                 static_cast<uint32_t>(blob.num_glyphs), arrays);
            // Distinct keys only, told apart by their fields.
            std::string id(reinterpret_cast<const char *>(&key), offsetof(blob_key_t, glyph_indices));
            // The identity takes the plain fields as bytes, then the contents of the arrays. The
            // pointers themselves must stay out of it: they differ between equal keys and would
            // make every repeated run look new.
            id.append(reinterpret_cast<const char *>(key.glyph_indices), key.num_glyphs * sizeof(uint32_t));
            if (key.glyph_positions)
                id.append(reinterpret_cast<const char *>(key.glyph_positions), 2 * key.num_glyphs * sizeof(int32_t));
            // Each key contributes one hash, so two equal hashes in the list are a real collision
            // and not the same run seen twice.
            if (seen.insert(id).second) hashes.push_back(blob_key_hash(&key));
        }
    }
    // The bounds below mean little with few keys. Above 2000 keys the mean load of 512 buckets is
    // about 4, so a limit of 3.0 allows a fullest bucket of about 11.
    ASSERT_GT(hashes.size(), 2000u);
    const Spread s = spread_of(hashes, 512, 509);
    // Leaves room for a few chance collisions, 0.5 percent, or about 10 in 2000 keys.
    EXPECT_GT(s.distinct, 0.995);
    EXPECT_LT(s.worst_masked, 3.0);
    EXPECT_LT(s.worst_prime, 3.0);
}

// Font contexts of every index at the sizes a zoom passes through.
TEST(FontContextKeyHash, KeysSpreadOverBuckets) {
    std::vector<uint32_t> hashes;
    for (int32_t size = 1; size <= 400; size++)
        for (int32_t index = 0; index < NUM_FONTS; index++) {
            const font_context_key_t key = {index, size};
            hashes.push_back(font_context_key_hash(&key));
        }
    const Spread s = spread_of(hashes, 4096, 4093);
    // Stricter than for blob keys: no two pairs of index and size may share a hash. Comparing
    // doubles exactly works here because n / n is exactly 1.
    EXPECT_EQ(s.distinct, 1.0);
    EXPECT_LT(s.worst_masked, 3.0);
    EXPECT_LT(s.worst_prime, 3.0);
}

TEST(BlobKey, HashSaturatesHugeRotations) {
    // rotation x 1e6 beyond the 32-bit range saturates (and stays defined).
    auto hash_at = [](float rotation) {
        // Only the rotation varies between calls, so a difference between two results comes from
        // it alone.
        BlobKeyPtr key(make_key({{3, 5}, 33, rotation, 0, 1, 2, 12}));
        return blob_key_hash(key.get());
    };
    // 3000 x 1e6 = 3e9 is already beyond 2147483647, so it ends at the same limit as 1e30 and
    // infinity. Converting such a float to a 32-bit integer without clamping is undefined in C++.
    // The last check keeps the two limits apart.
    EXPECT_EQ(hash_at(1e30f), hash_at(3000.0f));
    EXPECT_EQ(hash_at(INFINITY), hash_at(3000.0f));
    EXPECT_EQ(hash_at(-1e30f), hash_at(-3000.0f));
    EXPECT_NE(hash_at(1e30f), hash_at(-1e30f));
}

struct EqualCase {
    const char *name;
    KeyFields a, b;
    bool equal;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EqualCase &c, std::ostream *os) { *os << c.name; }

class BlobKeyEqual : public ::testing::TestWithParam<EqualCase> {};

TEST_P(BlobKeyEqual, ComparesEveryField) {
    const EqualCase &c = GetParam();
    BlobKeyPtr a(make_key(c.a)), b(make_key(c.b));
    // Both directions are compared, because a check that only looks at one key's length or
    // positions could accept the pair one way round and refuse it the other.
    EXPECT_EQ(static_cast<bool>(blob_key_equal(a.get(), b.get())), c.equal);
    EXPECT_EQ(static_cast<bool>(blob_key_equal(b.get(), a.get())), c.equal);
    // Equal keys must hash alike, or a table would miss them. Nothing is asked of unequal keys,
    // which are allowed to collide.
    if (c.equal) {
        EXPECT_EQ(blob_key_hash(a.get()), blob_key_hash(b.get()));
    }
}

const KeyFields kBase = {{3, 5, 9}, 33, 0.5f, 0x10, 0x20, 0x30, 12};

// Changes a copy, so kBase stays the same for every case. The parameter is a plain function
// pointer, which means the lambdas cannot capture anything.
KeyFields with(void (*change)(KeyFields &)) {
    KeyFields k = kBase;
    change(k);
    return k;
}

// Some cases guard against shortcuts. GlyphPrefix needs the counts compared, since the first two
// glyphs agree. Rotation differs by about 1e-7, which scaled by 1e6 is 500000.1 against 500000, so
// equality has to look at the float and not at the hash's scaled value. SignedZeroRotation must be
// equal although the bits differ, and the hash must then agree too.
INSTANTIATE_TEST_SUITE_P(
    Fields, BlobKeyEqual,
    ::testing::Values(
        EqualCase{"Same", kBase, kBase, true},
        EqualCase{"GlyphOrder", kBase, with([](KeyFields &k) { k.glyphs = {5, 3, 9}; }), false},
        EqualCase{"GlyphValue", kBase, with([](KeyFields &k) { k.glyphs[2] = 10; }), false},
        EqualCase{"GlyphPrefix", kBase, with([](KeyFields &k) { k.glyphs = {3, 5}; }), false},
        EqualCase{"FontIndex", kBase, with([](KeyFields &k) { k.font_index = 13; }), false},
        EqualCase{"Rotation", kBase, with([](KeyFields &k) { k.rotation = 0.5000001f; }), false},
        EqualCase{"Fontsize", kBase, with([](KeyFields &k) { k.fontsize = 34; }), false},
        EqualCase{"BgColor", kBase, with([](KeyFields &k) { k.bg_color = 0x11; }), false},
        EqualCase{"FontColor", kBase, with([](KeyFields &k) { k.font_color = 0x21; }), false},
        EqualCase{"OutlineColor", kBase, with([](KeyFields &k) { k.outline_color = 0x31; }), false},
        EqualCase{"SignedZeroRotation", with([](KeyFields &k) { k.rotation = 0.0f; }),
                  with([](KeyFields &k) { k.rotation = -0.0f; }), true},
        EqualCase{"NaNRotation", with([](KeyFields &k) { k.rotation = NAN; }),
                  with([](KeyFields &k) { k.rotation = NAN; }), false},
        EqualCase{"NoGlyphs", with([](KeyFields &k) { k.glyphs.clear(); }),
                  with([](KeyFields &k) { k.glyphs.clear(); }), true}),
    [](const ::testing::TestParamInfo<EqualCase> &info) { return std::string(info.param.name); });

TEST(BlobKey, NaNRotationIsNotEqualToItself) {
    BlobKeyPtr key(make_key({{1}, 20, NAN, 0, 0, 0, 12}));
    // The same record is passed twice, so a comparison that answered early for identical pointers
    // would fail here.
    EXPECT_FALSE(blob_key_equal(key.get(), key.get()));
}

TEST(BlobKey, NullKeysAreReported) {
    LogCapture log;
    BlobKeyPtr key(make_key(1));
    EXPECT_EQ(blob_key_hash(nullptr), 0u);
    EXPECT_EQ(log.count("dazurivedi: Hash function received NULL key"), 1u);
    EXPECT_FALSE(blob_key_equal(nullptr, key.get()));
    EXPECT_FALSE(blob_key_equal(key.get(), nullptr));
    // One message for each comparison with a null on either side, hence 2; the hash message above
    // is separate.
    EXPECT_EQ(log.count("dazurivedi: Comparison function received NULL key"), 2u);
    for (const LogEntry &e : log.all()) EXPECT_EQ(e.priority, LOG_ERR);
}

// The tables' release functions report a null GLib hands them and free nothing.
TEST(Cache, TableReleaseFunctionsReportNull) {
    LogCapture log;
    blob_key_t *node_key = make_key(2);  // the nodes table does not own its keys
    CachePtr cache(lru_cache_new(1000));
    // These rows go straight into the tables, bypassing lru_cache_insert, to give the release
    // functions one null value, one null key and one null node. The recency list stays empty.
    g_hash_table_insert(cache->values, make_key(1), nullptr);
    g_hash_table_insert(cache->values, nullptr, make_value(10));
    g_hash_table_insert(cache->nodes, node_key, nullptr);
    // Inserting a null key already makes the hash function log, so the capture is emptied and the
    // counts below cover only the release.
    log.clear();
    cache.reset();
    // The node's key is released by hand, and only after the cache is gone, because no table frees
    // it.
    free_blob_key(nullptr, node_key, nullptr);
    EXPECT_EQ(log.count("dazurivedi: Destroy function received NULL value"), 1u);
    EXPECT_EQ(log.count("dazurivedi: Destroy function received NULL key"), 1u);
    EXPECT_EQ(log.count("dazurivedi: Destroy function received NULL node"), 1u);
}

// ---- Sizes and release ------------------------------------------------------

struct SizeCase {
    uint32_t num_glyphs, words_per_row, rows, size;
};

class ByteSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ByteSize, CountsGlyphsPixelWordsAndOverhead) {
    const SizeCase &c = GetParam();
    // Both records live on the stack with null arrays: the size is worked out from the counts
    // alone, so even the cases with billions of words need no memory.
    blob_key_t key = {};
    key.num_glyphs = c.num_glyphs;
    blob_bitmap_t bitmap = {};
    bitmap.words_per_row = c.words_per_row;
    bitmap.rows = c.rows;
    cached_glyph_blob_t value = {};
    value.bitmap = &bitmap;
    EXPECT_EQ(get_byte_size_cache_object(&key, &value), c.size);
}

// The sizes follow 4 x glyphs + 4 x words_per_row x rows + 112: the first case is 12 + 800 + 112 =
// 924. At the edge, 0x3FFFFFE3 x 4 + 112 = 0xFFFFFFFC still fits, and one row more makes exactly
// 2^32, which saturates. 0x10000 x 0x10000 is 2^32 words, a product that 32-bit arithmetic would
// turn into 0. Saturating matters for the budget: a wrapped size would make a huge value look
// cheap.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteSize,
    ::testing::Values(SizeCase{3, 10, 20, 924}, SizeCase{0, 0, 0, 112}, SizeCase{1, 0, 5, 116},
                      // The largest size that fits, and the first that saturates.
                      SizeCase{0, 1, 0x3FFFFFE3u, 0xFFFFFFFCu},
                      SizeCase{0, 1, 0x3FFFFFE4u, UINT32_MAX},
                      SizeCase{0xFFFFFFFFu, 1, 1, UINT32_MAX},
                      SizeCase{0, 0x10000u, 0x10000u, UINT32_MAX},
                      // 2^62 words: the byte count leaves 64 bits.
                      SizeCase{0, 0x80000000u, 0x80000000u, UINT32_MAX},
                      SizeCase{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, UINT32_MAX}));

TEST(Cache, ReleaseFunctionsAcceptNullAndPartialValues) {
    lru_cache_destroy(nullptr);
    free_blob_key(nullptr, nullptr, nullptr);
    free_cached_glyph_blob(nullptr, nullptr, nullptr);
    // A value may have no bitmap, and below, a bitmap may have no pixels; each level has to be
    // checked before the next one is followed.
    free_cached_glyph_blob(nullptr, g_new0(cached_glyph_blob_t, 1), nullptr);
    cached_glyph_blob_t *no_pixels = g_new0(cached_glyph_blob_t, 1);
    no_pixels->bitmap = g_new0(blob_bitmap_t, 1);
    free_cached_glyph_blob(nullptr, no_pixels, nullptr);
    // A fresh cache is empty and has the budget it was given.
    CachePtr cache(lru_cache_new(20971520));
    EXPECT_EQ(cache->capacity, 20971520u);
    EXPECT_TRUE(entries(cache.get()).empty());
}

}  // namespace
