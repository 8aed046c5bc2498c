// Installing a palette, resolving shape colours through it and mapping
// drawn pixels back to the nearest palette entry.
#include <algorithm>
#include <array>
#include <random>

#include "lru/lru.h"
#include "support.h"

using namespace scrivel_test;

namespace {

// Nearest entry by a direct 64-bit computation: lowest index among the
// smallest distances.
uint32_t nearest_reference(uint32_t c, const scrivel_t *self) {
    // Starting at the largest value makes the first entry of the range count as an improvement,
    // whatever its distance.
    int64_t best = INT64_MAX;
    // Comes back unchanged when the range is empty, an index no palette entry has.
    uint32_t best_index = 0xFFFFFFFFu;
    // palette_size is the end index of the range, not a count: with start 4 and size 10 the
    // entries 4 to 9 are searched.
    for (uint32_t i = self->palette_start; i < self->palette_size; i++) {
        int64_t d = 0;
        // Visits all four bytes, so alpha weighs as much as the colour channels. The largest sum
        // is 4 * 255 * 255 = 260100.
        for (int shift = 0; shift < 32; shift += 8) {
            // Both bytes are widened to signed before the subtraction; unsigned operands would
            // wrap when the palette byte is the larger one.
            const int64_t diff = static_cast<int64_t>((c >> shift) & 0xFF) -
                                 static_cast<int64_t>((self->palette[i] >> shift) & 0xFF);
            d += diff * diff;
        }
        // The strict comparison keeps the earlier entry on a tie, which is the order the tests
        // demand of get_palette_value.
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}

// What set_palette may change, taken before a call that must change nothing.
struct PaletteState {
    explicit PaletteState(const scrivel_t *ctx)
        : start(ctx->palette_start),
          size(ctx->palette_size),
          blob_cache(ctx->blob_cache),
          font_contexts(ctx->font_contexts),
          cache_used(ctx->blob_cache->used),
          cache_entries(g_hash_table_size(ctx->blob_cache->values)),
          font_entries(g_hash_table_size(ctx->font_contexts)) {
        // Copies the whole array, so a stray write outside the start-to-size range also shows up
        // in the comparison.
        std::copy(std::begin(ctx->palette), std::end(ctx->palette), palette.begin());
    }
    // The cache and the font table are compared by address as well as by fill, so a table swapped
    // for another one at a different address counts as a change even if it holds as many entries.
    bool operator==(const PaletteState &o) const {
        return start == o.start && size == o.size && blob_cache == o.blob_cache &&
               font_contexts == o.font_contexts && cache_used == o.cache_used &&
               cache_entries == o.cache_entries && font_entries == o.font_entries &&
               palette == o.palette;
    }
    uint32_t start, size;
    // Borrowed from the context and used only for their address; a later successful
    // scrivel_set_palette may leave them stale, so they must not be dereferenced.
    const lru_cache_t *blob_cache;
    const GHashTable *font_contexts;
    uint32_t cache_used;
    guint cache_entries, font_entries;
    std::array<uint32_t, 256> palette;
};

// Each test gets its own INDEX8 context, which starts without a palette. Tests that draw or
// resolve colours call install() first, and fill_caches() after it when they need something in the
// caches that a palette change could empty.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style runs the binary again for each death test instead of continuing in
        // a plain fork, which matters once libraries have started threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ctx_ = make_context(SCRIVEL_FORMAT_INDEX8);
        ASSERT_TRUE(ctx_);
    }
    scrivel_t *ctx() { return ctx_.get(); }

    // Lays out and renders a short text so that the glyph cache and the font
    // table hold entries.
    void fill_caches() {
        // Needs an installed palette whose range reaches at least start + 2, because the two
        // colours below are indices relative to its start.
        ShapePtr shape = make_shape(ctx());
        scrivel_shape_set_text(shape.get(), "Hi 42");
        scrivel_shape_set_font_color(shape.get(), ctx()->palette_start + 1);
        scrivel_shape_set_outline_color(shape.get(), ctx()->palette_start + 2);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        // One word per pixel is more than an indexed render fills, since it packs several pixels
        // into a word.
        std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                                     scrivel_shape_get_int_height(shape.get()));
        ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
        ASSERT_GT(g_hash_table_size(ctx()->blob_cache->values), 0u);
        ASSERT_GT(ctx()->blob_cache->used, 0u);
        // More than one font context must exist, so that a later count of 0 or 1 proves the table
        // was really emptied.
        ASSERT_GT(g_hash_table_size(ctx()->font_contexts), 1u);
    }

    // The size passed on is the end index, so colors must also hold placeholders for the entries
    // below start. A failing ASSERT leaves only this helper; the calling test goes on with the
    // failure recorded.
    void install(uint32_t start, const std::vector<uint32_t> &colors) {
        ASSERT_EQ(scrivel_set_palette(ctx(), static_cast<uint32_t>(colors.size()), start,
                                      colors.data()),
                  SCRIVEL_OK);
    }

    ContextPtr ctx_;
};

}  // namespace

TEST_F(PaletteTest, SizeAndStartLimits) {
    std::vector<uint32_t> colors(256, 0xFF102030u);
    // Two transparent entries are needed: the range 0 to 255 would do with either, but the range
    // that starts at 255 contains only the last one.
    colors[0] = 0;
    colors[255] = 0;
    EXPECT_EQ(scrivel_set_palette(ctx(), 256, 0, colors.data()), SCRIVEL_OK);
    EXPECT_EQ(ctx()->palette_start, 0u);
    EXPECT_EQ(ctx()->palette_size, 256u);
    EXPECT_EQ(scrivel_set_palette(ctx(), 256, 255, colors.data()), SCRIVEL_OK);
    EXPECT_EQ(ctx()->palette_start, 255u);

    // Large enough for each size tried and transparent throughout, so the limits are the only
    // ground for refusal.
    std::vector<uint32_t> big(300, 0);
    const PaletteState before(ctx());
    EXPECT_EQ(scrivel_set_palette(ctx(), 257, 0, big.data()), SCRIVEL_ERR_PALETTE_SIZE);
    // Start equal to size is an empty range, yet the start limit of 255 is reported here, not the
    // lack of a transparent entry.
    EXPECT_EQ(scrivel_set_palette(ctx(), 256, 256, big.data()), SCRIVEL_ERR_PALETTE_SIZE);
    EXPECT_EQ(scrivel_set_palette(ctx(), 300, 256, big.data()), SCRIVEL_ERR_PALETTE_SIZE);
    EXPECT_TRUE(PaletteState(ctx()) == before);
}

TEST_F(PaletteTest, RangeWithoutTransparentEntryIsRefused) {
    std::vector<uint32_t> colors = palette16();
    ASSERT_EQ(colors[0], 0u);
    // With entry 0 as the sole transparent one, a range that starts at 1 or later cannot contain
    // any.
    for (size_t i = 1; i < colors.size(); i++) ASSERT_NE(colors[i], 0u);
    EXPECT_EQ(scrivel_set_palette(ctx(), 16, 1, colors.data()), SCRIVEL_ERR_PALETTE_TRANSPARENT);
    EXPECT_EQ(scrivel_set_palette(ctx(), 4, 4, colors.data()), SCRIVEL_ERR_PALETTE_TRANSPARENT);
    // An empty range satisfies start <= size and both limits, so it is refused for having no
    // transparent entry.
    EXPECT_EQ(scrivel_set_palette(ctx(), 0, 0, colors.data()), SCRIVEL_ERR_PALETTE_TRANSPARENT);
    EXPECT_FALSE(has_valid_palette(ctx()));
    // The transparent entry may be the last one of the range.
    std::vector<uint32_t> last_clear(8, 0xFFFFFFFFu);
    // Index 7 is the last one before the end index 8; a search that stopped one entry early would
    // refuse this palette.
    last_clear[7] = 0;
    EXPECT_EQ(scrivel_set_palette(ctx(), 8, 3, last_clear.data()), SCRIVEL_OK);
}

TEST_F(PaletteTest, FailedCallsChangeNothing) {
    // The palette and the filled caches come before the snapshot, so that a refused call which
    // emptied them would be noticed.
    install(0, palette16());
    fill_caches();
    const PaletteState before(ctx());
    std::vector<uint32_t> opaque(256, 0xFF000000u);
    EXPECT_EQ(scrivel_set_palette(ctx(), 4, 4, opaque.data()), SCRIVEL_ERR_PALETTE_TRANSPARENT);
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call.
    EXPECT_EQ(scrivel_set_palette(ctx(), 16, 1, palette16().data()),
              SCRIVEL_ERR_PALETTE_TRANSPARENT);
    EXPECT_EQ(scrivel_set_palette(ctx(), 200, 0, opaque.data()), SCRIVEL_ERR_PALETTE_TRANSPARENT);
    // The array has 256 entries, so the size has to be refused before entry 256 is read.
    EXPECT_EQ(scrivel_set_palette(ctx(), 257, 0, opaque.data()), SCRIVEL_ERR_PALETTE_SIZE);
    EXPECT_TRUE(PaletteState(ctx()) == before);
    EXPECT_TRUE(has_valid_palette(ctx()));
}

TEST_F(PaletteTest, EverySuccessEmptiesBothCaches) {
    const std::vector<uint32_t> colors = palette16();
    install(0, colors);
    // The second round repeats the check on the cache and table left behind by the first reset.
    for (int round = 0; round < 2; round++) {
        fill_caches();
        // This context belongs to the table that the next install empties, so the pointer is
        // checked for null here and not used afterwards.
        font_context_t *before = get_font_context(fonts_of(ctx()), 12, 40);
        ASSERT_NE(before, nullptr);
        install(0, colors);  // the same palette again
        EXPECT_EQ(ctx()->blob_cache->used, 0u) << "round " << round;
        EXPECT_EQ(g_hash_table_size(ctx()->blob_cache->values), 0u) << "round " << round;
        EXPECT_EQ(ctx()->blob_cache->capacity, BLOB_CACHE_CAPACITY);
        EXPECT_EQ(g_hash_table_size(ctx()->font_contexts), 0u) << "round " << round;
        // The new table works like the old one.
        font_context_t *after = get_font_context(fonts_of(ctx()), 12, 40);
        ASSERT_NE(after, nullptr);
        // The same pointer again means the second request was answered from the table, and the
        // count of 1 below confirms that no second entry was made.
        EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 40), after);
        EXPECT_EQ(g_hash_table_size(ctx()->font_contexts), 1u);
    }
    // The single-blob list is not rebuilt and still works after the reset.
    EXPECT_EQ(ctx()->single_blob_index_list->count, 24u);
}

TEST_F(PaletteTest, ColoursAreCopiedAtTheirOwnIndices) {
    const std::vector<uint32_t> first = palette16();
    install(0, first);
    std::vector<uint32_t> colors(10);
    // Makes each entry recognisable by its index: entry 4 is 0xA0040404 and entry 9 is 0xA0090909,
    // so a copy shifted by start would be seen.
    for (uint32_t i = 0; i < colors.size(); i++) colors[i] = 0xA0000000u | (i * 0x010101u);
    // The transparent entry has to lie inside the range 4 to 9, or the call would be refused.
    colors[6] = 0;
    ASSERT_EQ(scrivel_set_palette(ctx(), 10, 4, colors.data()), SCRIVEL_OK);
    EXPECT_EQ(ctx()->palette_start, 4u);
    EXPECT_EQ(ctx()->palette_size, 10u);
    for (uint32_t i = 4; i < 10; i++) EXPECT_EQ(ctx()->palette[i], colors[i]) << i;
    // Outside the range the old entries stay as they were.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(ctx()->palette[i], first[i]) << i;
    // The end index drops from 16 to 10, but the array behind it is not cleared.
    for (uint32_t i = 10; i < 16; i++) EXPECT_EQ(ctx()->palette[i], first[i]) << i;
    // The caller's array is read only up to the end index (the sanitizer
    // build stops on any read past this exact-size allocation).
    std::unique_ptr<uint32_t[]> exact(new uint32_t[3]{0xFF000000u, 0, 0xFFFFFFFFu});
    EXPECT_EQ(scrivel_set_palette(ctx(), 3, 0, exact.get()), SCRIVEL_OK);
}

TEST_F(PaletteTest, ResolveColorInArgbReturnsTheValue) {
    ContextPtr argb = make_context(SCRIVEL_FORMAT_ARGB32);
    LogCapture log;
    // Without a palette in play even 16, which a 16-entry palette would refuse, is returned as it
    // is.
    for (uint32_t v : {0x12345678u, 0u, 0xFFFFFFFFu, 16u})
        EXPECT_EQ(resolve_color(argb.get(), v), v);
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(get_transparent_value(argb.get()), 0u);
}

TEST_F(PaletteTest, ResolveColorThroughThePalette) {
    const std::vector<uint32_t> colors = palette16();
    install(0, colors);
    LogCapture log;
    EXPECT_EQ(resolve_color(ctx(), 0), colors[0]);
    EXPECT_EQ(resolve_color(ctx(), 5), colors[5]);
    EXPECT_EQ(resolve_color(ctx(), 15), colors[15]);
    EXPECT_TRUE(log.all().empty());

    // The second number in the message is the exclusive end, which is why 16 is out of range in
    // "0-16".
    const struct {
        uint32_t value;
        const char *message;
    } out_of_range[] = {
        {16, "dazurivedi: Palette color out of range(0-16): 0x00000010"},
        {0xFFFFFFFFu, "dazurivedi: Palette color out of range(0-16): 0xFFFFFFFF"},
        {0xFF000000u, "dazurivedi: Palette color out of range(0-16): 0xFF000000"},
    };
    for (const auto &c : out_of_range) {
        // The values differ, so each one is told once; clearing leaves exactly that message to
        // check.
        log.clear();
        EXPECT_EQ(resolve_color(ctx(), c.value), 0u) << c.value;
        ASSERT_EQ(log.all().size(), 1u);
        EXPECT_EQ(log.all()[0].priority, LOG_WARNING);
        EXPECT_EQ(log.all()[0].message, c.message);
    }

    // Below the start of the range.
    std::vector<uint32_t> shifted(6, 0xFF00FF00u);
    shifted[3] = 0;
    ASSERT_EQ(scrivel_set_palette(ctx(), 6, 2, shifted.data()), SCRIVEL_OK);
    log.clear();
    // Index 1 is below the end 6, so only the check against the start 2 can refuse it.
    EXPECT_EQ(resolve_color(ctx(), 1), 0u);
    EXPECT_TRUE(log.contains("dazurivedi: Palette color out of range(2-6): 0x00000001"));
    EXPECT_EQ(resolve_color(ctx(), 2), 0xFF00FF00u);
}

// A colour outside the palette is told once per context and colour, not
// once per run drawn, nor per render; a new palette tells it again. Drawn,
// it is transparent: a background outside the palette fills with the
// transparent index, as its runs do.
TEST_F(PaletteTest, ColoursOutsideThePaletteAreToldOnce) {
    const std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
    LogCapture log;
    ShapePtr shape = make_shape(ctx());
    scrivel_shape_set_text(shape.get(), "Kamera 3 12:30:45");  // 17 characters, 8 runs
    scrivel_shape_set_font_color(shape.get(), 0xFF000000u);
    // 40 is 0x28, the second colour expected in the log.
    scrivel_shape_set_outline_color(shape.get(), 40);
    // Same value as the font colour, so the two uses together may produce only one message.
    scrivel_shape_set_bg_color(shape.get(), 0xFF000000u);
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    // With at least 8 runs, a message per run would push the counts below well past 1.
    ASSERT_GE(shape->glyph_arrays->lines[0].num_blobs, 8u);
    std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height);
    const auto told = [&](const char *colour) {
        return log.count(std::string("dazurivedi: Palette color out of range(0-16): ") + colour);
    };
    for (int render = 0; render < 3; render++) {
        ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
        EXPECT_EQ(told("0xFF000000"), 1u);
        EXPECT_EQ(told("0x00000028"), 1u);
    }
    EXPECT_EQ(log.all().size(), 2u);
    for (uint32_t word : buffer) ASSERT_EQ(word, 0u) << "everything transparent (index 0)";
    // Installing identical colours still forgets what was told, so the next render reports the
    // colour a second time.
    ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
    ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
    EXPECT_EQ(told("0xFF000000"), 2u);
}

TEST_F(PaletteTest, ResolveColorWithoutPalette) {
    ContextPtr index4 = make_context(SCRIVEL_FORMAT_INDEX4);
    const struct {
        scrivel_t *ctx;
        const char *message;
    } cases[] = {
        {ctx(), "dazurivedi: No palette given for scrivel format 1."},
        {index4.get(), "dazurivedi: No palette given for scrivel format 2."},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_FALSE(has_valid_palette(c.ctx));
        // A missing palette is logged as an error, while an index outside an existing one is a
        // warning; both resolve to 0.
        EXPECT_EQ(resolve_color(c.ctx, 0), 0u);
        ASSERT_EQ(log.all().size(), 1u);
        EXPECT_EQ(log.all()[0].priority, LOG_ERR);
        EXPECT_EQ(log.all()[0].message, c.message);
    }
}

TEST_F(PaletteTest, WorkedExampleNearestAndTransparent) {
    std::vector<uint32_t> colors = {0x12345678u, 0x9ABCDEF0u, 0xFF000000u, 0u, 0xFFFFFFFFu, 0u};
    install(2, colors);
    // Entries 3 and 5 are both 0; the lower index is the transparent value.
    EXPECT_EQ(get_transparent_value(ctx()), 3u);
    // Only alpha differs: 127 * 127 = 16129 to entry 2 against 128 * 128 = 16384 to entry 3.
    EXPECT_EQ(get_palette_value(0x80000000u, ctx()), 2u);
    EXPECT_EQ(get_palette_value(0xFFFFFFFFu, ctx()), 4u);
    EXPECT_EQ(get_palette_value(0xF0000000u, ctx()), 2u);
    // Entries 0 and 1 lie outside the range and are never chosen.
    EXPECT_EQ(get_palette_value(0x12345678u, ctx()), nearest_reference(0x12345678u, ctx()));
    // Entry 0 matches this pixel exactly but is out of range. The nearest entry in range is 3, at
    // 18² + 52² + 86² + 120² = 24824.
    EXPECT_GE(get_palette_value(0x12345678u, ctx()), 2u);

    ContextPtr index4 = make_context(SCRIVEL_FORMAT_INDEX4);
    ASSERT_EQ(scrivel_set_palette(index4.get(), 6, 2, colors.data()), SCRIVEL_OK);
    EXPECT_EQ(get_transparent_value(index4.get()), 3u);
}

TEST_F(PaletteTest, NearestEntryTiesAndExtremes) {
    // 1 and 3 are both at distance 1 from 0x00000001; 1 and 4 are equal.
    install(0, {0xFF000000u, 0x00000002u, 0u, 0x00000002u, 0x00000002u, 0xFFFFFFFFu});
    // Entry 2, the transparent one, is at distance 1 too, so four entries tie and the lowest index
    // wins.
    EXPECT_EQ(get_palette_value(0x00000001u, ctx()), 1u);
    EXPECT_EQ(get_palette_value(0x00000002u, ctx()), 1u);
    EXPECT_EQ(get_palette_value(0x00000000u, ctx()), 2u);
    // The scan runs to the end of the range.
    EXPECT_EQ(get_palette_value(0xFFFFFFFEu, ctx()), 5u);
    // Differences are signed in every channel.
    install(0, {0u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u});
    // The channel difference is 0xF0 - 0xFF = -15, squared 225, against 240² = 57600 to the
    // transparent entry.
    EXPECT_EQ(get_palette_value(0x00F00000u, ctx()), 1u);
    EXPECT_EQ(get_palette_value(0x0000F000u, ctx()), 2u);
    EXPECT_EQ(get_palette_value(0x000000F0u, ctx()), 3u);
    EXPECT_EQ(get_palette_value(0xF0000000u, ctx()), 4u);
    // The distance to entry 0 is 3 * 16² = 768; each other entry has one channel at least 239
    // away.
    EXPECT_EQ(get_palette_value(0x00101010u, ctx()), 0u);
}

TEST_F(PaletteTest, NearestEntryMatchesReferenceOnRandomPalettes) {
    // A fixed seed gives the same palettes and pixels on every run, so a reported round can be
    // repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; round++) {
        const uint32_t start = rng() % 8;
        // The range holds 1 to 40 entries and ends at 47 at the latest, well inside the 256
        // allowed.
        const uint32_t size = start + 1 + rng() % 40;
        std::vector<uint32_t> colors(size);
        for (uint32_t &c : colors) c = rng();
        // Puts the required transparent entry somewhere inside the range; without it install()
        // would fail.
        colors[start + rng() % (size - start)] = 0;
        install(start, colors);
        for (int k = 0; k < 200; k++) {
            const uint32_t pixel = rng();
            ASSERT_EQ(get_palette_value(pixel, ctx()), nearest_reference(pixel, ctx()))
                << std::hex << pixel << " round " << std::dec << round;
        }
    }
}

TEST_F(PaletteTest, MapperGivesTheAnswersOfTheScan) {
    std::mt19937 rng(777);
    for (int round = 0; round < 12; round++) {
        // Few distinct channel values make duplicate entries and equidistant
        // pixels common.
        const uint32_t levels[] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
        // Picks each of the four channels from five levels, so there are only 625 possible
        // colours.
        auto coarse = [&] {
            uint32_t c = 0;
            for (int k = 0; k < 4; k++) c = (c << 8) | levels[rng() % 5];
            return c;
        };
        const uint32_t start = rng() % 4;
        const uint32_t size = start + 2 + rng() % 30;
        std::vector<uint32_t> colors(size);
        // Odd rounds use the coarse colours, even rounds arbitrary ones; the pixels below follow
        // the same split.
        for (uint32_t &c : colors) c = round % 2 ? coarse() : rng();
        if (size - start > 3) colors[size - 1] = colors[start + 1];  // a duplicate
        // The range has at least 2 entries, so the modulus is never 0, and the last entry is never
        // the one overwritten.
        colors[start + rng() % (size - start - 1)] = 0;
        install(start, colors);

        // Pixels: random ones, palette entries, midpoints between two entries,
        // and an early set repeated later so that remembered answers are used.
        std::vector<uint32_t> pixels;
        for (int k = 0; k < 3000; k++) pixels.push_back(round % 2 ? coarse() : rng());
        for (uint32_t i = start; i < size; i++) {
            pixels.push_back(colors[i]);
            // Stepping by 7 modulo the range length pairs entry i with another index that stays
            // inside the range.
            const uint32_t a = colors[i], b = colors[start + (i * 7) % (size - start)];
            uint32_t mid = 0;
            // Averages each channel separately; the sum is at most 510, so half of it fits its
            // byte and nothing carries into the next channel.
            for (int shift = 0; shift < 32; shift += 8)
                mid |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
            pixels.push_back(mid);
        }
        // Counts the pixels generated so far, repeats among them included; the draws below pick
        // only from these.
        const size_t distinct = pixels.size();
        for (int k = 0; k < 3000; k++) pixels.push_back(pixels[rng() % distinct]);

        // Built after install(), and anew in each round, so no answer remembered for an earlier
        // palette can be returned.
        auto mapper = std::make_unique<PaletteMapper>(ctx());
        for (uint32_t p : pixels)
            ASSERT_EQ(mapper->map(p), get_palette_value(p, ctx()))
                << std::hex << p << " round " << std::dec << round;
    }
}

TEST_F(PaletteTest, CallerErrorsStopTheProcess) {
    std::vector<uint32_t> colors(512, 0);
    EXPECT_DEATH(scrivel_set_palette(nullptr, 16, 0, colors.data()), "Assertion `self' failed");
    // Start 300 also exceeds the limit of 255, but the assertion on the order of start and size
    // comes before that error return.
    EXPECT_DEATH(scrivel_set_palette(ctx(), 200, 300, colors.data()),
                 "Assertion `palette_start <= palette_size' failed");
    EXPECT_DEATH(scrivel_set_palette(ctx(), 0, 1, colors.data()),
                 "Assertion `palette_start <= palette_size' failed");
    // The nearest-entry search needs a palette; callers test first.
    EXPECT_DEATH(get_palette_value(0, ctx()),
                 "get_palette_value: Assertion `self->palette_size > 0' failed");
    // No known format has this value, so get_transparent_value runs into its unreachable branch.
    // The call dies in a child process, and the format is put back afterwards because this process
    // still has to tear down the context.
    ctx()->format = 7;
    EXPECT_DEATH(get_transparent_value(ctx()), "Fatal error, unreachable code at .*:[0-9]+");
    ctx()->format = SCRIVEL_FORMAT_INDEX8;
}
