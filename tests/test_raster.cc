// Drawing one glyph blob into a cached bitmap: surface sizes, the turned
// second surface, palette conversion and its packing, the blended source
// colours, and what the cache keeps, finds and refuses.
#include <math.h>

#include <algorithm>
#include <set>
#include <vector>

#include "lru/lru.h"
#include "support.h"

using namespace scrivel_test;

namespace {

uint32_t pixels_per_word(scrivel_format_t format) { return pixel_format(format).pixels_per_word; }

// Replaces the context's glyph cache by an empty one of the given budget.
void reset_cache(scrivel_t *ctx, uint32_t capacity = BLOB_CACHE_CAPACITY) {
    lru_cache_destroy(ctx->blob_cache);
    ctx->blob_cache = lru_cache_new(capacity);
}

std::set<cached_glyph_blob_t *> cached_values(const scrivel_t *ctx) {
    std::set<cached_glyph_blob_t *> values;
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init(&iter, ctx->blob_cache->values);
    while (g_hash_table_iter_next(&iter, &key, &value))
        values.insert(static_cast<cached_glyph_blob_t *>(value));
    return values;
}

// Index of pixel (column x, row y) of an indexed bitmap.
uint32_t bitmap_index(const blob_bitmap_t *bitmap, uint32_t x, uint32_t y) {
    return pixel_format(bitmap->format).get(bitmap->pixels + y * bitmap->words_per_row, x);
}

std::vector<uint32_t> render(scrivel_shape_t *shape) {
    std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height,
                                 0xDEADBEEFu);
    EXPECT_EQ(scrivel_shape_render(shape, buffer.data()), SCRIVEL_OK);
    return buffer;
}

class RasterTest : public ::testing::Test {
protected:
    ContextPtr argb_ = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr index8_ = make_context(SCRIVEL_FORMAT_INDEX8);
    ContextPtr index4_ = make_context(SCRIVEL_FORMAT_INDEX4);
    ShapePtr source_ = make_shape(argb_.get());  // owns the glyphs that blob_ borrows
    scrivel_blob_t blob_{};
    LogCapture log_;

    void SetUp() override {
        const std::vector<uint32_t> palette = palette16();
        ASSERT_EQ(scrivel_set_palette(index8_.get(), 16, 0, palette.data()), SCRIVEL_OK);
        ASSERT_EQ(scrivel_set_palette(index4_.get(), 16, 0, palette.data()), SCRIVEL_OK);
        scrivel_shape_set_text(source_.get(), "Ag");
        ASSERT_EQ(scrivel_shape_update(source_.get()), SCRIVEL_OK);
        ASSERT_EQ(source_->glyph_arrays->lines[0].num_blobs, 1u);
        blob_ = source_->glyph_arrays->lines[0].blobs[0];
        ASSERT_EQ(blob_.num_glyphs, 2);
    }

    scrivel_t *context(scrivel_format_t format) {
        return format == SCRIVEL_FORMAT_ARGB32   ? argb_.get()
               : format == SCRIVEL_FORMAT_INDEX8 ? index8_.get()
                                                 : index4_.get();
    }

    // A laid-out shape record made by hand, at the source's pixel size.
    scrivel_shape_t record(scrivel_t *ctx, uint32_t margin, double rotation, uint32_t font,
                           uint32_t outline, uint32_t bg) {
        scrivel_shape_t shape{};
        shape.self = ctx;
        shape.fontsize = source_->fontsize;
        shape.margin = margin;
        shape.rotation = rotation;
        shape.font_color = font;
        shape.outline_color = outline;
        shape.bg_color = bg;
        shape.text = "Ag";
        return shape;
    }

    // The source blob with other extents width and height.
    scrivel_blob_t blob_sized(double width, double height) {
        scrivel_blob_t blob = blob_;
        blob.extents.width = width;
        blob.extents.height = height;
        return blob;
    }
};

// The first surface is the ink box plus a margin on every side, rounded up
// (a fractional height keeps its last ink row); indexed formats step to the
// next multiple of 8 strictly above. Nothing is cut to fit: a surface beyond
// cairo's 32767 pixels is refused at layout (SurfaceLimits).
TEST_F(RasterTest, FirstSurfaceSize) {
    struct Case {
        scrivel_format_t format;
        double width, height;
        int32_t surface_width, surface_height;
    };
    const Case cases[] = {
        {SCRIVEL_FORMAT_ARGB32, 13.2, 20.7, 18, 25},
        {SCRIVEL_FORMAT_INDEX8, 13.2, 20.7, 24, 25},
        {SCRIVEL_FORMAT_INDEX4, 13.2, 20.7, 24, 25},
        {SCRIVEL_FORMAT_ARGB32, 13.2, 19.999999999999996, 18, 24},
        {SCRIVEL_FORMAT_INDEX8, 12.0, 20.0, 24, 24},  // 16 already a multiple of 8: still 24
        {SCRIVEL_FORMAT_INDEX4, 4.0, 1.0, 16, 5},
        {SCRIVEL_FORMAT_ARGB32, 32747.0, 20.0, 32751, 24},
        {SCRIVEL_FORMAT_ARGB32, 32748.0, 20.0, 32752, 24},
        {SCRIVEL_FORMAT_ARGB32, 32760.0, 20.0, 32764, 24},
        {SCRIVEL_FORMAT_INDEX8, 32749.0, 20.0, 32760, 24},  // 32753 steps to 32760
        {SCRIVEL_FORMAT_INDEX8, 32745.5, 20.0, 32752, 24},
        {SCRIVEL_FORMAT_ARGB32, 10.0, 5000.9, 14, 5005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " extents " << c.width << " x " << c.height);
        scrivel_t *ctx = context(c.format);
        reset_cache(ctx);
        const bool indexed = c.format != SCRIVEL_FORMAT_ARGB32;
        scrivel_shape_t shape = record(ctx, 2, 0, indexed ? 2 : 0xFFFFFFFFu, indexed ? 1 : 0xFF000000u, 0);
        const scrivel_blob_t blob = blob_sized(c.width, c.height);
        cached_glyph_blob_t *entry = cached_blob(ctx, &shape, &blob);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->rejected, 0);
        const blob_bitmap_t *bitmap = entry->bitmap;
        EXPECT_EQ(bitmap->width, c.surface_width);
        EXPECT_EQ(bitmap->height, c.surface_height);
        EXPECT_EQ(bitmap->words_per_row, static_cast<uint32_t>(c.surface_width) / pixels_per_word(c.format));
        EXPECT_EQ(bitmap->rows, static_cast<uint32_t>(c.surface_height));
        EXPECT_EQ(bitmap->format, c.format);
        EXPECT_EQ(entry->extents.width, c.width);
        // The cost is taken from the finished bitmap, and the cache carries it.
        EXPECT_EQ(entry->byte_size, (2 + bitmap->words_per_row * bitmap->rows) * 4 + 112);
        EXPECT_EQ(ctx->blob_cache->used, entry->byte_size);
    }
    EXPECT_TRUE(log_.all().empty());
}

// A quarter turn of a 24 x 24 first surface with margin 2: the second
// surface gains a margin on each side across, then the indexed step, and a
// row above and below for what the filter spreads past the turned rim.
TEST_F(RasterTest, TurnedSurfaceSize) {
    struct Case {
        scrivel_format_t format;
        double width;  // gives a first surface 24 pixels wide
        int32_t surface_width;
    };
    const Case cases[] = {
        {SCRIVEL_FORMAT_ARGB32, 20.0, 28},
        {SCRIVEL_FORMAT_INDEX8, 13.2, 32},
        {SCRIVEL_FORMAT_INDEX4, 13.2, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        scrivel_t *ctx = context(c.format);
        const bool indexed = c.format != SCRIVEL_FORMAT_ARGB32;
        scrivel_shape_t shape = record(ctx, 2, HALF_PI, indexed ? 2 : 0xFFFFFFFFu, indexed ? 1 : 0xFF000000u, 0);
        const scrivel_blob_t blob = blob_sized(c.width, 20.0);
        cached_glyph_blob_t *entry = cached_blob(ctx, &shape, &blob);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->bitmap->width, c.surface_width);
        EXPECT_EQ(entry->bitmap->height, 26);
        EXPECT_EQ(entry->bitmap->words_per_row, static_cast<uint32_t>(c.surface_width) / pixels_per_word(c.format));
    }
}

// An indexed bitmap holds, pixel by pixel, the palette entry nearest to what
// the ARGB32 drawing of the same blob gives, packed leftmost pixel lowest.
// The ARGB32 blob is sized to the same 24-pixel surface so that the two
// A run is drawable only when both of its images fit cairo's 32767 pixels a
// side; nothing is cut down to fit (the layout then refuses the run).
TEST(SurfaceLimits, ImagesPastCairosLimitAreNotDrawable) {
    struct Case {
        const char *why;
        double width, height;
        uint32_t margin;
        scrivel_format_t format;
        int32_t degrees;
        bool drawable;
    };
    const Case cases[] = {
        {"32020 x 12020 upright", 32000, 12000, 10, SCRIVEL_FORMAT_ARGB32, 0, true},
        {"turned 30: 27730 + 6010 + 20 = 33760 across", 32000, 12000, 10, SCRIVEL_FORMAT_ARGB32, 30, false},
        {"a quarter turn: 12040 x 32022", 32000, 12000, 10, SCRIVEL_FORMAT_ARGB32, 90, true},
        {"32765 across upright", 32745, 100, 10, SCRIVEL_FORMAT_ARGB32, 0, true},
        {"INDEX8 steps 32765 to 32768", 32745, 100, 10, SCRIVEL_FORMAT_INDEX8, 0, false},
        {"32768 rows", 10, 32760, 4, SCRIVEL_FORMAT_ARGB32, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const cairo_text_extents_t ink = {0, -c.height, c.width, c.height, c.width, 0};
        const BlobSurfaces s =
            blob_surfaces(ink, c.margin, pixel_format(c.format), Turn(c.degrees * PI / 180.0));
        EXPECT_EQ(blob_surfaces_drawable(s), c.drawable)
            << s.width1 << " x " << s.height1 << ", turned " << s.width2 << " x " << s.height2;
    }
}

// drawings line up.
TEST_F(RasterTest, IndexedBitmapsHoldTheNearestPaletteEntryOfEveryPixel) {
    // White text, black outline, opaque red background; indices 2, 1, 3 of palette16().
    scrivel_shape_t argb_shape = record(argb_.get(), 2, 0, 0xFFFFFFFFu, 0xFF000000u, 0xFFFF0000u);
    const uint32_t indexed_width = ((static_cast<uint32_t>(ceil(blob_.extents.width)) + 4) & ~7u) + 8;
    const scrivel_blob_t argb_blob = blob_sized(indexed_width - 4, blob_.extents.height);
    cached_glyph_blob_t *reference = cached_blob(argb_.get(), &argb_shape, &argb_blob);
    ASSERT_NE(reference, nullptr);
    const blob_bitmap_t *ref = reference->bitmap;
    for (scrivel_format_t format : {SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        SCOPED_TRACE(format);
        scrivel_t *ctx = context(format);
        scrivel_shape_t shape = record(ctx, 2, 0, 2, 1, 3);
        cached_glyph_blob_t *entry = cached_blob(ctx, &shape, &blob_);
        ASSERT_NE(entry, nullptr);
        const blob_bitmap_t *bitmap = entry->bitmap;
        ASSERT_EQ(bitmap->width, ref->width);
        ASSERT_EQ(bitmap->height, ref->height);
        std::set<uint32_t> seen;
        bool mixed_word = false;
        for (uint32_t y = 0; y < ref->rows; y++) {
            for (uint32_t x = 0; x < static_cast<uint32_t>(ref->width); x++) {
                const uint32_t expected = get_palette_value(ref->pixels[y * ref->words_per_row + x], ctx);
                ASSERT_EQ(bitmap_index(bitmap, x, y), expected) << "pixel " << x << "," << y;
                seen.insert(expected);
                if (x % pixels_per_word(format) != 0 && expected != bitmap_index(bitmap, x - 1, y))
                    mixed_word = true;
            }
        }
        // The drawing really mixes entries, also within one word.
        EXPECT_TRUE(seen.count(1) && seen.count(2) && seen.count(3));
        EXPECT_TRUE(mixed_word);
    }
}

// The drawn colours are composited over the background before they replace
// it: with an opaque background every pixel comes out opaque, turned or
// not, however transparent the text and outline colours are.
TEST_F(RasterTest, OpaqueBackgroundGivesAnOpaqueBitmap) {
    for (double rotation : {0.0, PI / 6}) {
        SCOPED_TRACE(rotation);
        reset_cache(argb_.get());
        scrivel_shape_t shape = record(argb_.get(), 1, rotation, 0x80FFFFFFu, 0x40000000u, 0xFF0000FFu);
        cached_glyph_blob_t *entry = cached_blob(argb_.get(), &shape, &blob_);
        ASSERT_NE(entry, nullptr);
        const blob_bitmap_t *bitmap = entry->bitmap;
        bool blended_fill_seen = false;
        for (uint32_t i = 0; i < bitmap->words_per_row * bitmap->rows; i++) {
            ASSERT_EQ(bitmap->pixels[i] >> 24, 0xFFu) << "pixel " << i;
            // Half-transparent white over blue, where the fill covers a pixel.
            blended_fill_seen |= bitmap->pixels[i] == 0xFF8080FFu;
        }
        if (rotation == 0) {
            EXPECT_TRUE(blended_fill_seen);
        }
    }
}

TEST(SourceColour, BlendedOverTheBackground) {
    struct Case {
        uint32_t color, bg;
        double r, g, b, a;
    };
    const Case cases[] = {
        {0x80FF0000u, 0xFF0000FFu, 128 / 255.0, 0, 127 / 255.0, 1},
        {0xFF00FF00u, 0x80FF0000u, 0, 1, 0, 1},
        {0x80FF0000u, 0x800000FFu, 0.6675392670, 0, 0.3324607330, 0.7519569396},
        {0x00FF0000u, 0x800000FFu, 0, 0, 1, 128 / 255.0},  // transparent colour: the background
        {0x00FF0000u, 0x000000FFu, 0, 0, 0, 0},            // both transparent: no division by 0
        {0x00000000u, 0x00000000u, 0, 0, 0, 0},
    };
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoPtr cr(cairo_create(surface.get()));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color << " over " << c.bg);
        set_source_color_blended(cr.get(), c.color, c.bg);
        double r = -1, g = -1, b = -1, a = -1;
        ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr.get()), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
        EXPECT_NEAR(r, c.r, 1e-10);
        EXPECT_NEAR(g, c.g, 1e-10);
        EXPECT_NEAR(b, c.b, 1e-10);
        EXPECT_NEAR(a, c.a, 1e-10);
    }
}

// In an indexed context both colours are palette indices.
TEST(SourceColour, IndexedColoursResolveThroughThePalette) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_INDEX8);
    const std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoPtr cr(cairo_create(surface.get()));
    double r, g, b, a;
    set_source_color(cr.get(), resolve_color(ctx.get(), 14));  // 0xFF808000
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr.get()), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_NEAR(r, 128 / 255.0, 1e-12);
    EXPECT_NEAR(g, 128 / 255.0, 1e-12);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 1);
    set_source_color_blended(cr.get(), resolve_color(ctx.get(), 15), resolve_color(ctx.get(), 5));  // 0x80000000 over opaque blue
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr.get()), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_NEAR(b, 127 / 255.0, 1e-12);
    EXPECT_EQ(a, 1);
}

class CacheUseTest : public ::testing::Test {
protected:
    ContextPtr ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape_ = make_shape(ctx_.get());

    void SetUp() override {
        scrivel_shape_set_text(shape_.get(), "Hello 12:34\nWorld");
        scrivel_shape_set_bg_color(shape_.get(), 0xFF0000FFu);
        ASSERT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_OK);
    }

    // The entries of every blob of the shape, in order, found in the cache.
    std::vector<cached_glyph_blob_t *> entries() {
        std::vector<cached_glyph_blob_t *> found;
        const scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
        for (uint32_t i = 0; i < arrays->num_lines; i++)
            for (uint32_t b = 0; b < arrays->lines[i].num_blobs; b++) {
                cached_glyph_blob_t *entry = cached_blob(ctx_.get(), shape_.get(), &arrays->lines[i].blobs[b]);
                EXPECT_NE(entry, nullptr);
                EXPECT_EQ(entry->rejected, 0);
                found.push_back(entry);
            }
        return found;
    }
};

// A second render of the same shape finds every blob in the cache.
TEST_F(CacheUseTest, SecondRenderDrawsNothing) {
    const std::vector<uint32_t> first = render(shape_.get());
    const std::set<cached_glyph_blob_t *> values = cached_values(ctx_.get());
    const uint32_t used = ctx_->blob_cache->used;
    ASSERT_GT(values.size(), 3u);
    const std::vector<cached_glyph_blob_t *> before = entries();
    EXPECT_EQ(render(shape_.get()), first);
    EXPECT_EQ(cached_values(ctx_.get()), values);
    EXPECT_EQ(ctx_->blob_cache->used, used);
    EXPECT_EQ(entries(), before);
}

// A new font colour makes new keys: every blob is drawn again, with its ink
// at the same place inside its surface as before.
TEST_F(CacheUseTest, FontColourChangeDrawsEveryBlobAgain) {
    render(shape_.get());
    const size_t first_count = cached_values(ctx_.get()).size();
    const std::vector<cached_glyph_blob_t *> white = entries();
    scrivel_shape_set_font_color(shape_.get(), 0xFFFF0000u);
    ASSERT_FALSE(shape_->needs_layout_update);
    render(shape_.get());
    EXPECT_EQ(cached_values(ctx_.get()).size(), 2 * first_count);
    const std::vector<cached_glyph_blob_t *> red = entries();
    ASSERT_EQ(red.size(), white.size());
    const uint32_t bg = 0xFF0000FFu;
    for (size_t i = 0; i < red.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(red[i], white[i]);
        const blob_bitmap_t *a = white[i]->bitmap, *b = red[i]->bitmap;
        ASSERT_EQ(a->width, b->width);
        ASSERT_EQ(a->height, b->height);
        size_t differing = 0;
        for (uint32_t p = 0; p < a->words_per_row * a->rows; p++) {
            ASSERT_EQ(a->pixels[p] == bg, b->pixels[p] == bg) << "pixel " << p;
            differing += a->pixels[p] != b->pixels[p];
        }
        EXPECT_GT(differing, 0u);
    }
}

// Entries larger than the whole budget come back rejected, the cache stays
// empty, and the render uses and releases them with the same result.
TEST_F(CacheUseTest, EntriesLargerThanTheCacheAreRejected) {
    const std::vector<uint32_t> expected = render(shape_.get());
    reset_cache(ctx_.get(), 64);
    const scrivel_blob_t &blob = shape_->glyph_arrays->lines[0].blobs[0];
    cached_glyph_blob_t *entry = cached_blob(ctx_.get(), shape_.get(), &blob);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->rejected, 1);
    EXPECT_GT(entry->byte_size, 64u);
    EXPECT_EQ(ctx_->blob_cache->used, 0u);
    EXPECT_EQ(g_hash_table_size(ctx_->blob_cache->values), 0u);
    free_cached_glyph_blob(nullptr, entry, nullptr);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(render(shape_.get()), expected);
        EXPECT_EQ(g_hash_table_size(ctx_->blob_cache->values), 0u);
    }
}

// Without a font context for the blob's font and size nothing is drawn.
TEST_F(RasterTest, MissingFontContextFails) {
    FontPathOverride missing(LATIN_FONT_INDEX, kMissingFont);
    scrivel_shape_t shape = record(argb_.get(), 2, 0, 0xFFFFFFFFu, 0xFF000000u, 0);
    shape.fontsize = 37;  // no context yet at this size
    log_.clear();
    EXPECT_EQ(cached_blob(argb_.get(), &shape, &blob_), nullptr);
    ASSERT_EQ(log_.count_prefix("dazurivedi: get_cached_glyph_blob:"), 1u);
    for (const LogEntry &e : log_.all()) EXPECT_EQ(e.priority, LOG_ERR);
    EXPECT_EQ(argb_->blob_cache->used, 0u);
    EXPECT_EQ(g_hash_table_size(argb_->blob_cache->values), 0u);
}

}  // namespace

namespace {

struct InkBox {
    int32_t left = -1, right = -1, top = -1, bottom = -1;  // -1: no ink
    int32_t width() const { return left < 0 ? 0 : right - left + 1; }
    int32_t height() const { return top < 0 ? 0 : bottom - top + 1; }
};

// The box of the pixels that are not fully transparent.
InkBox ink_box(const uint32_t *pixels, int32_t width, int32_t height, size_t row_words) {
    InkBox box;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            if ((pixels[static_cast<size_t>(y) * row_words + x] >> 24) == 0) continue;
            if (box.left < 0 || x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            if (box.top < 0) box.top = y;
            box.bottom = y;
        }
    return box;
}

// The blob drawn by cairo alone, with the library's font, pen and colours,
// its glyphs at their laid-out positions moved by a pad far larger than any
// bearing, on a surface with that pad on every side: nothing is cut off.
InkBox reference_ink(font_context_t *font, uint32_t size, const scrivel_blob_t &blob) {
    const int32_t pad = static_cast<int32_t>(size);
    const int32_t width = static_cast<int32_t>(ceil(blob.extents.width)) + 2 * pad;
    const int32_t height = static_cast<int32_t>(ceil(blob.extents.height)) + 2 * pad;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    CairoPtr cr(cairo_create(surface.get()));
    cairo_set_scaled_font(cr.get(), font->scaled_font);
    cairo_set_font_size(cr.get(), size);
    cairo_set_line_width(cr.get(), size * 0.06);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_BEVEL);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    std::vector<cairo_glyph_t> glyphs(blob.glyphs, blob.glyphs + blob.num_glyphs);
    for (cairo_glyph_t &g : glyphs) {
        g.x += pad;
        g.y += pad - blob.extents.y_bearing;
    }
    cairo_glyph_path(cr.get(), glyphs.data(), blob.num_glyphs);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_stroke_preserve(cr.get());
    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
    cairo_fill(cr.get());
    cairo_surface_flush(surface.get());
    const InkBox box = ink_box(reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(surface.get())),
                               width, height, cairo_image_surface_get_stride(surface.get()) / 4);
    EXPECT_GT(box.left, 0);
    EXPECT_LT(box.right, width - 1);
    return box;
}

}  // namespace

// Every blob's bitmap holds all of its ink across: as wide as the same
// glyphs drawn alone by cairo (ink may touch the first column, where the
// outline reaches into a margin it fills; it must not go past it). A
// leading J and a final Arabic reh start left of their origin (a negative
// bearing), which used to cut their hook and tail off at that edge.
TEST(RasterInk, NoBlobLosesInkAtItsEdges) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    const struct {
        const char *text;
        uint32_t fontsize;
        bool overhang;  // the first blob has a negative bearing
    } cases[] = {
        {"June", 200, true},
        {"June", 100, true},
        {"Jaguar 12", 200, true},
        {"\u0646\u0648\u0631", 200, true},  // Arabic "nur", its reh leftmost
        {"Camera 3 \u00b7 Entrance\n\u0645\u0631\u062d\u0628\u0627 \u00b7 \u05e9\u05dc\u05d5\u05dd\n"
         "\u0928\u092e\u0938\u094d\u0924\u0947 \u00b7 \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\n"
         "\u0532\u0561\u0580\u0587 \u1230\u120b\u121d \u179f\u17bd\u179f\u17d2\u178f\u17b8 "
         "\u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca",
         40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.fontsize);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), c.text);
        scrivel_shape_set_fontsize(shape.get(), c.fontsize);
        scrivel_shape_set_outline_color(shape.get(), 0xFF000000u);
        scrivel_shape_set_bg_color(shape.get(), 0);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
        if (c.overhang) {
            EXPECT_LT(arrays->lines[0].blobs[0].extents.x_bearing, -1.0);
        }
        for (uint32_t l = 0; l < arrays->num_lines; l++) {
            for (uint32_t b = 0; b < arrays->lines[l].num_blobs; b++) {
                SCOPED_TRACE(testing::Message() << "line " << l << " blob " << b);
                const scrivel_blob_t &blob = arrays->lines[l].blobs[b];
                font_context_t *font = get_font_context(fonts_of(ctx.get()), blob.font_index,
                                                        static_cast<int32_t>(shape->fontsize));
                ASSERT_NE(font, nullptr);
                const InkBox want = reference_ink(font, shape->fontsize, blob);
                cached_glyph_blob_t *entry = cached_blob(ctx.get(), shape.get(), &blob);
                ASSERT_NE(entry, nullptr);
                const blob_bitmap_t *bitmap = entry->bitmap;
                const InkBox got = ink_box(bitmap->pixels, bitmap->width, bitmap->height,
                                           bitmap->words_per_row);
                EXPECT_EQ(got.width(), want.width());
                if (entry->rejected) free_cached_glyph_blob(nullptr, entry, nullptr);
            }
        }
    }
}
