// The render pass: where each blob's bitmap lands (lines, pens, turned
// positions), how it is copied over the background in every format, the
// failures, that every word is written, entries evicted while still in use,
// and golden images of whole overlays.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lru/lru.h"
#include "peak_memory.h"
#include "support.h"

using namespace scrivel_test;

namespace {

uint32_t pixels_per_word(scrivel_format_t format) { return pixel_format(format).pixels_per_word; }

cairo_text_extents_t ink(double x_bearing, double y_bearing, double x_advance, double y_advance = 0,
                         double width = 20, double height = 30) {
    return {x_bearing, y_bearing, width, height, x_advance, y_advance};
}

// A laid-out shape whose lines, blobs and cache entries are made by hand, so
// that the render places and copies bitmaps whose content and extents are
// known. Every blob gets a glyph index of its own and font 12 at 33 pixels;
// its entry is put into the cache under the key the render will build.
class Scene {
public:
    Scene(scrivel_t *ctx, scrivel_extents_t extents, double rotation, uint32_t bg_color)
        : ctx_(ctx), shape_(make_shape(ctx)) {
        scrivel_shape_t *s = shape_.get();
        s->text = "scene";
        s->fontsize = 33;
        s->margin = 2;
        s->extents = extents;
        s->rotation = rotation;
        s->bg_color = bg_color;
        s->needs_layout_update = false;
        s->glyph_arrays = g_new0(scrivel_glyph_arrays_t, 1);
        s->glyph_arrays->lines = g_new0(scrivel_line_t, kMaxLines);
    }

    void line(int32_t line_height, int32_t ascender, int32_t top_overflow, int32_t bottom_overflow) {
        scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
        ASSERT_LT(arrays->num_lines, kMaxLines);
        scrivel_line_t &l = arrays->lines[arrays->num_lines++];
        l = {};
        l.blobs = g_new0(scrivel_blob_t, kMaxBlobs);
        l.line_height = line_height;
        l.ascender = ascender;
        l.top_overflow = top_overflow;
        l.bottom_overflow = bottom_overflow;
    }

    // A blob in the last line with a bitmap of width pixels per row, given
    // as rows of words; format defaults to the context's.
    void blob(const cairo_text_extents_t &extents, int32_t width, std::vector<uint32_t> words,
              uint32_t rows = 1) {
        blob_in(extents, width, std::move(words), rows, ctx_->format);
    }
    void blob_in(const cairo_text_extents_t &extents, int32_t width, std::vector<uint32_t> words,
                 uint32_t rows, scrivel_format_t format) {
        scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
        ASSERT_GT(arrays->num_lines, 0u);
        scrivel_line_t &l = arrays->lines[arrays->num_lines - 1];
        ASSERT_LT(l.num_blobs, kMaxBlobs);
        scrivel_blob_t &b = l.blobs[l.num_blobs++];
        b.extents = extents;
        b.font_index = LATIN_FONT_INDEX;
        b.num_glyphs = 1;
        b.glyphs = g_new0(cairo_glyph_t, 1);
        b.glyphs[0].index = next_glyph_++;

        blob_bitmap_t *bitmap = g_new0(blob_bitmap_t, 1);
        bitmap->width = width;
        bitmap->words_per_row = static_cast<uint32_t>(words.size()) / rows;
        bitmap->rows = rows;
        bitmap->height = static_cast<int32_t>(rows);
        bitmap->format = format;
        bitmap->pixels = g_new0(uint32_t, words.size());
        std::copy(words.begin(), words.end(), bitmap->pixels);
        cached_glyph_blob_t *entry = g_new0(cached_glyph_blob_t, 1);
        entry->extents = extents;
        entry->bitmap = bitmap;
        const scrivel_shape_t *s = shape_.get();
        blob_key_t *key = blob_key_create(1, s->fontsize, s->bg_color, s->font_color,
                                          static_cast<float>(working_angle(s)), s->outline_color,
                                          b.font_index, b.glyphs);
        entry->byte_size = get_byte_size_cache_object(key, entry);
        lru_cache_insert(ctx_->blob_cache, key, entry);
        ASSERT_EQ(entry->rejected, 0);
    }

    // Renders into a buffer of exactly int_width x int_height words.
    std::vector<uint32_t> render(uint32_t prefill = 0xDEADBEEFu) {
        const size_t used_before = g_hash_table_size(ctx_->blob_cache->values);
        std::vector<uint32_t> buffer(words(), prefill);
        EXPECT_EQ(scrivel_shape_render(shape_.get(), buffer.data()), SCRIVEL_OK);
        EXPECT_EQ(g_hash_table_size(ctx_->blob_cache->values), used_before) << "a blob missed the cache";
        return buffer;
    }

    size_t words() const {
        return static_cast<size_t>(shape_->extents.int_width) * shape_->extents.int_height;
    }
    scrivel_shape_t *shape() { return shape_.get(); }

private:
    static constexpr uint32_t kMaxLines = 8, kMaxBlobs = 8;
    scrivel_t *ctx_;
    ShapePtr shape_;
    unsigned long next_glyph_ = 1000;
};

// What a buffer should hold: the fill word everywhere except where set.
struct Expected {
    std::vector<uint32_t> words;
    int32_t int_width;
    Expected(const scrivel_extents_t &e, uint32_t fill)
        : words(static_cast<size_t>(e.int_width) * e.int_height, fill), int_width(e.int_width) {}
    void set(int32_t column, int32_t row, uint32_t word) { words[static_cast<size_t>(row) * int_width + column] = word; }
};

void expect_buffer(const std::vector<uint32_t> &actual, const Expected &expected) {
    ASSERT_EQ(actual.size(), expected.words.size());
    size_t differing = 0;
    for (size_t i = 0; i < actual.size(); i++) {
        if (actual[i] == expected.words[i]) continue;
        if (++differing <= 8)
            ADD_FAILURE() << "word (" << i % expected.int_width << ", " << i / expected.int_width << "): "
                          << std::hex << actual[i] << " instead of " << expected.words[i];
    }
    EXPECT_EQ(differing, 0u);
}

class PlacementTest : public ::testing::Test {
protected:
    ContextPtr argb_ = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr index8_ = make_context(SCRIVEL_FORMAT_INDEX8);
    ContextPtr index4_ = make_context(SCRIVEL_FORMAT_INDEX4);

    void SetUp() override {
        const std::vector<uint32_t> palette = palette16();
        ASSERT_EQ(scrivel_set_palette(index8_.get(), 16, 0, palette.data()), SCRIVEL_OK);
        ASSERT_EQ(scrivel_set_palette(index4_.get(), 16, 0, palette.data()), SCRIVEL_OK);
    }
};

// Baselines follow the line metrics (also across a line without blobs); the
// pen moves by the truncated advance and two margins, also past a bitmap of
// another format, which is not copied; a bitmap starts at the pen plus its
// truncated left ink edge, left of the pen for a negative one, and a line
// whose first bitmap would start left of the margin starts further right.
TEST_F(PlacementTest, LinesAndPensPlaceUnrotatedBlobs) {
    const scrivel_extents_t e = {160, 120, 160, 120, 160, 120};
    Scene scene(argb_.get(), e, 0, 0);
    scene.line(40, 30, 0, 0);                            // baseline 30 + 0 + margin 2 = 32
    scene.blob(ink(1.5, -25, 40.6), 1, {0xFF000001u});   // (2 + 1, 32 - 25) = (3, 7); pen 2 + 40 + 4 = 46
    scene.blob(ink(-1.2, -20, 10.9), 1, {0xFF000002u});  // (46 - 1, 12); pen 46 + 10 + 4 = 60
    scene.blob_in(ink(0, -30, 5), 1, {0xFF000003u}, 1, SCRIVEL_FORMAT_INDEX8);  // not copied; pen 69
    scene.blob(ink(0.9, -40, 3), 1, {0xFF000004u, 0xFF00000Cu}, 2);  // rows -8, -7: clipped; pen 76
    scene.blob(ink(0, -20, 1, -3.5), 1, {0xFF000005u});  // its box is in blob coordinates: (76, 32 - 20)
    scene.line(40, 30, 0, 0);                            // baseline 32 + (40 - 30 + 0) + (30 + 0) = 72
    scene.blob(ink(-3.7, -25, 10), 1, {0xFF000006u});    // starts at 2 + 3: (5 - 3, 47); pen 5 + 10 + 4 = 19
    scene.blob(ink(-1, -25, 10), 1, {0xFF00000Bu});      // (19 - 1, 47)
    scene.line(30, 20, 3, 5);                            // no blobs: baseline 72 + 10 + 23 = 105
    scene.line(10, 10, 1, 0);                            // baseline 105 + 15 + 11 = 131
    scene.blob(ink(2, -20, 10), 2, {0xFF000007u, 0xFF000008u, 0xFF000009u, 0xFF00000Au}, 2);  // (4, 111)

    Expected expected(e, 0);
    expected.set(3, 7, 0xFF000001u);
    expected.set(45, 12, 0xFF000002u);
    expected.set(76, 12, 0xFF000005u);
    expected.set(2, 47, 0xFF000006u);
    expected.set(18, 47, 0xFF00000Bu);
    expected.set(4, 111, 0xFF000007u);
    expected.set(5, 111, 0xFF000008u);
    expected.set(4, 112, 0xFF000009u);
    expected.set(5, 112, 0xFF00000Au);
    expect_buffer(scene.render(), expected);
}

// Turned shapes: the blob's unturned bitmap (ink box 20 x 30 with margin 2:
// a first surface of 24 x 34) stands at (10, 5), its centre at (22, 22),
// (-58, +1) from the text's centre (80, 21). That offset turns by theta
// about the buffer's centre, and the turned bitmap (3 x 2 here) is centred
// there, rounded half away from zero.
TEST_F(PlacementTest, TurnedPositions) {
    struct Case {
        double rotation;
        scrivel_extents_t extents;
        int32_t x, y;
    };
    const Case cases[] = {
        // centre (24 - 1, 80 - 58) = (23, 22); minus (1.5, 1): 21.5 rounds to 22
        {HALF_PI, {160, 42, 48, 160, 48, 160}, 22, 21},
        // (80 - 50.23 - 0.5, 58 - 29 + 0.87) = (29.27, 29.87)
        {PI / 6, {160, 42, 160, 116, 160, 116}, 28, 29},
        // (80 + 58, 21 - 1)
        {PI, {160, 42, 160, 42, 160, 42}, 137, 19},
        // theta = 3pi/2: (24 + 1, 80 + 58)
        {-HALF_PI, {160, 42, 48, 160, 48, 160}, 24, 137},
        // theta = 11pi/6: (80 - 50.23 + 0.5, 58 + 29 + 0.87)
        {-PI / 6, {160, 42, 160, 116, 160, 116}, 29, 87},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        Scene scene(argb_.get(), c.extents, c.rotation, 0);
        scene.line(40, 30, 0, 0);
        scene.blob(ink(8, -27, 12, 0, 20, 30), 3, {1, 2, 3, 4, 5, 6}, 2);
        Expected expected(c.extents, 0);
        for (int32_t k = 0; k < 2; k++)
            for (int32_t l = 0; l < 3; l++) expected.set(c.x + l, c.y + k, static_cast<uint32_t>(1 + 3 * k + l));
        expect_buffer(scene.render(), expected);
    }
}

// INDEX8 at x = 5: each source word is split over two destination words,
// keeping the destination pixels it does not cover; a word of background
// indices is skipped and leaves what an earlier blob wrote.
TEST_F(PlacementTest, Index8CopyInsideAWord) {
    const scrivel_extents_t e = {160, 42, 40, 42, 160, 42};
    Scene scene(index8_.get(), e, 0, 9);  // K = 0x09090909
    scene.line(40, 30, 0, 0);
    scene.blob(ink(2, -25, -4), 12, {0x55555555u, 0x66666666u, 0x77777777u});  // x = 4, word 1; pen back to 2
    scene.blob(ink(3, -25, 10), 12, {0x44332211u, 0x09090909u, 0x0A0B0C0Du});  // x = 5: s = 8
    Expected expected(e, 0x09090909u);
    expected.set(1, 7, 0x33221155u);
    expected.set(2, 7, 0x66666644u);
    expected.set(3, 7, 0x0B0C0D77u);
    expected.set(4, 7, 0x0909090Au);
    expect_buffer(scene.render(), expected);
}

// INDEX4 copies any word that is not all background whole, background
// pixels included.
TEST_F(PlacementTest, Index4CopiesWholeWords) {
    const scrivel_extents_t e = {160, 42, 20, 42, 160, 42};
    Scene scene(index4_.get(), e, 0, 0);  // K = 0
    scene.line(40, 30, 0, 0);
    scene.blob(ink(6, -25, -4), 16, {0x22222222u, 0x33333333u});  // x = 8, word 1; pen back to 2
    scene.blob(ink(6, -25, 10), 16, {0x00000010u, 0x00000000u});
    scene.blob(ink(2, -20, 10), 16, {0x00000021u, 0x00000000u});  // x = 16 + 2 = 18: s = 8
    Expected expected(e, 0);
    expected.set(1, 7, 0x00000010u);
    expected.set(2, 7, 0x33333333u);
    expected.set(2, 12, 0x00002100u);
    expected.set(3, 12, 0x00000000u);
    expect_buffer(scene.render(), expected);
}

// ARGB32: the key is the premultiplied background (0x80FF0000 gives
// 0x80800000), which is also what the fill writes; pixels equal to it are
// skipped one by one.
TEST_F(PlacementTest, ArgbSkipsThePremultipliedBackground) {
    const scrivel_extents_t e = {160, 42, 160, 42, 160, 42};
    Scene scene(argb_.get(), e, 0, 0x80FF0000u);
    scene.line(40, 30, 0, 0);
    scene.blob(ink(1, -25, -4), 3, {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u});  // x = 3; pen back to 2
    scene.blob(ink(1, -25, 10), 3, {0x80800000u, 0x807F0000u, 0x80800000u});
    Expected expected(e, 0x80800000u);
    expected.set(3, 7, 0xFF00FF00u);
    expected.set(4, 7, 0x807F0000u);
    expected.set(5, 7, 0xFF00FF00u);
    expect_buffer(scene.render(), expected);
}

// Bitmaps are clipped at every edge without wrapping into the next or the
// previous row; a position right of the buffer copies nothing and the pen
// still moves on.
TEST_F(PlacementTest, CopiesStopAtTheBufferEdges) {
    {
        SCOPED_TRACE("ARGB32");
        const scrivel_extents_t e = {160, 42, 160, 42, 160, 42};
        Scene scene(argb_.get(), e, 0, 0);
        scene.line(40, 30, 0, 0);
        scene.blob(ink(170, -25, 10), 1, {0xFF0000AAu});   // x = 172: beyond; pen 16
        scene.blob(ink(0, -25, 137), 1, {0xFF0000BBu});    // (16, 7); pen 157
        scene.blob(ink(2, -32, 10), 3, {1, 2, 3, 4, 5, 6}, 2);  // (159, 0)
        scene.line(40, 30, 0, 0);                          // baseline 72
        scene.blob(ink(0, -31, 10), 1, {7, 8, 9}, 3);      // (2, 41), the last row; pen 16
        scene.blob(ink(0, -73, 10), 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 3);  // (16, -1): its first row cut
        Expected expected(e, 0);
        expected.set(16, 7, 0xFF0000BBu);
        expected.set(159, 0, 1);
        expected.set(159, 1, 4);
        expected.set(2, 41, 7);
        for (int32_t l = 0; l < 3; l++) {
            expected.set(16 + l, 0, static_cast<uint32_t>(4 + l));
            expected.set(16 + l, 1, static_cast<uint32_t>(7 + l));
        }
        expect_buffer(scene.render(), expected);
    }
    {
        // Turned by half a turn, a blob at the right end of the text lands
        // two pixels left of the buffer: its centre (156, 24) turns to (4, 18).
        SCOPED_TRACE("INDEX8 turned, left edge");
        const scrivel_extents_t e = {160, 42, 40, 42, 160, 42};
        Scene scene(index8_.get(), e, PI, 0);
        scene.line(40, 30, 0, 0);
        scene.blob(ink(150, -20, 10, 0, 2, 20), 12, {0x04030201u, 0x08070605u, 0x0C0B0A09u});  // x = -2
        Expected expected(e, 0);
        expected.set(0, 18, 0x06050403u);
        expected.set(1, 18, 0x0A090807u);
        expected.set(2, 18, 0x00000C0Bu);
        expect_buffer(scene.render(), expected);
    }
    {
        SCOPED_TRACE("INDEX8");
        const scrivel_extents_t e = {160, 42, 40, 42, 160, 42};
        Scene scene(index8_.get(), e, 0, 0);
        scene.line(40, 30, 0, 0);
        scene.blob(ink(155, -32, 10), 8, {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}, 2);  // x = 157
        scene.line(40, 30, 0, 0);                                                    // baseline 72
        scene.blob(ink(159, -60, 10), 4, {0x11111111u}, 1);  // (161, 12): word 40, past the row's end
        Expected expected(e, 0);
        expected.set(39, 0, 0x03020100u);
        expected.set(39, 1, 0x0B0A0900u);
        expect_buffer(scene.render(), expected);
    }
}

// An empty or blank text is drawn with the transparent value instead of the
// background colour, turned or not.
TEST(RenderBackground, EmptyTextIsTransparent) {
    std::vector<uint32_t> palette = palette16();
    std::swap(palette[0], palette[6]);  // transparent entry at index 6
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        uint32_t transparent = 0;
        if (format == SCRIVEL_FORMAT_INDEX8) transparent = 0x06060606u;
        if (format == SCRIVEL_FORMAT_INDEX4) transparent = 0x66666666u;
        if (format != SCRIVEL_FORMAT_ARGB32) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }
        for (const char *text : {"", " \t\n "}) {
            for (int32_t degrees : {0, 90}) {
                SCOPED_TRACE(testing::Message() << "format " << format << " text \"" << text << "\" " << degrees);
                ShapePtr shape = make_shape(ctx.get());
                scrivel_shape_set_text(shape.get(), text);
                scrivel_shape_set_rotation(shape.get(), degrees);
                scrivel_shape_set_bg_color(shape.get(), format == SCRIVEL_FORMAT_ARGB32 ? 0xFF0000FFu : 3);
                ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height,
                                             0xDEADBEEFu);
                ASSERT_FALSE(buffer.empty());
                ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
                for (size_t i = 0; i < buffer.size(); i++) ASSERT_EQ(buffer[i], transparent) << "word " << i;
            }
        }
    }
}

// A translucent background is the same value in the fill and in every
// run's bitmap: no pixel without ink differs from what the fill writes (the
// premultiplied colour, or the palette index), unturned and turned, at every
// alpha over greys of a ramp, in ARGB32 and INDEX8. Ink is where the same
// text drawn in ARGB32 over a transparent background has any; turned, within
// two pixels of it (the indexed formats draw on wider images, whose centres
// turn to positions a pixel apart). The background alone
// (scrivel_shape_render_background) is the fill on every pixel.
TEST(RenderBackground, TranslucentBackgroundsShowNoSeamAroundRuns) {
    // Indexed: the palette is 0 transparent, white and black, then the backgrounds.
    std::vector<uint32_t> greys = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u};
    for (uint32_t a = 1; a < 256; a += 2) greys.push_back(a << 24 | ((a * 37 + 11) % 256) * 0x010101u);
    ContextPtr argb = make_context(SCRIVEL_FORMAT_ARGB32);
    for (scrivel_format_t which : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8}) {
        ContextPtr ctx = make_context(which);
        const bool indexed = which != SCRIVEL_FORMAT_ARGB32;
        if (indexed) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), greys.size(), 0, greys.data()), SCRIVEL_OK);
        }
        const PixelFormat &format = pixel_format(which);
        for (int32_t degrees : {0, -30}) {
            const auto render = [&](scrivel_t *in, uint32_t bg, scrivel_extents_t *e,
                                    std::vector<uint32_t> *background = nullptr) {
                const bool indexed = in->format != SCRIVEL_FORMAT_ARGB32;
                ShapePtr shape = make_shape(in);
                scrivel_shape_set_text(shape.get(), "Hi 12");
                scrivel_shape_set_rotation(shape.get(), degrees);
                scrivel_shape_set_font_color(shape.get(), indexed ? 1 : 0xFFFFFFFFu);
                scrivel_shape_set_outline_color(shape.get(), indexed ? 2 : 0xFF000000u);
                scrivel_shape_set_bg_color(shape.get(), bg);
                EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                *e = shape->extents;
                std::vector<uint32_t> buffer(static_cast<size_t>(e->int_width) * e->int_height);
                EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
                if (background) {
                    background->assign(buffer.size(), 0xDEADBEEFu);
                    EXPECT_EQ(scrivel_shape_render_background(shape.get(), background->data(), bg), SCRIVEL_OK);
                }
                return buffer;
            };
            scrivel_extents_t e, ink_e;
            const std::vector<uint32_t> drawn_ink = render(argb.get(), 0, &ink_e);
            const int32_t reach = degrees == 0 ? 0 : 2;
            std::vector<bool> ink(drawn_ink.size());
            for (int32_t y = 0; y < ink_e.buffer_height; y++)
                for (int32_t x = 0; x < ink_e.buffer_width; x++)
                    for (int32_t v = std::max(0, y - reach); v <= std::min(ink_e.buffer_height - 1, y + reach); v++)
                        for (int32_t u = std::max(0, x - reach); u <= std::min(ink_e.buffer_width - 1, x + reach); u++)
                            if (drawn_ink[static_cast<size_t>(v) * ink_e.int_width + u] != 0)
                                ink[static_cast<size_t>(y) * ink_e.int_width + x] = true;
            const TurnedCover cover(ink_e.width, ink_e.height, ink_e.buffer_width, ink_e.buffer_height,
                                    Turn(degrees < 0 ? degrees * PI / 180 + TWO_PI : 0));
            size_t seams = 0;
            for (uint32_t n = 3; n < greys.size(); n++) {
                const uint32_t bg = indexed ? n : greys[n];
                const uint32_t fill = indexed ? n : premultiply(greys[n]);
                std::vector<uint32_t> background;
                const std::vector<uint32_t> drawn = render(ctx.get(), bg, &e, &background);
                ASSERT_EQ(e.buffer_width, ink_e.buffer_width);
                ASSERT_EQ(e.buffer_height, ink_e.buffer_height);
                for (int32_t y = 0; y < e.buffer_height; y++)
                    for (int32_t x = 0; x < e.buffer_width; x++) {
                        const size_t row = static_cast<size_t>(y) * e.int_width;
                        const uint32_t want = degrees == 0 || cover.covers(x, y) ? fill : 0;
                        // The background alone is the fill everywhere.
                        if (format.get(background.data() + row, x) != want && seams++ < 3)
                            ADD_FAILURE() << "background alone: pixel (" << x << ", " << y << ")";
                        if (ink[static_cast<size_t>(y) * ink_e.int_width + x]) continue;
                        const uint32_t got = format.get(drawn.data() + row, x);
                        if (got != want && seams++ < 3)
                            ADD_FAILURE() << "format " << which << ", " << degrees << " degrees, background "
                                          << std::hex << greys[n] << ": pixel (" << std::dec << x << ", " << y
                                          << ") is " << std::hex << got << ", the fill " << want;
                    }
            }
            EXPECT_EQ(seams, 0u) << "format " << which << ", " << degrees << " degrees";
        }
    }
}

TEST(RenderFailure, IndexedWithoutPaletteDoesNothing) {
    for (scrivel_format_t format : {SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        SCOPED_TRACE(format);
        ContextPtr ctx = make_context(format);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "Hi 12");
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        const guint fonts = g_hash_table_size(ctx->font_contexts);
        std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height,
                                     0xDEADBEEFu);
        LogCapture log;
        EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_ERR_NO_PALETTE);
        EXPECT_TRUE(log.all().empty());
        EXPECT_EQ(g_hash_table_size(ctx->blob_cache->values), 0u);
        EXPECT_EQ(g_hash_table_size(ctx->font_contexts), fonts);
        for (uint32_t word : buffer) ASSERT_EQ(word, 0xDEADBEEFu);
    }
}

// A blob of the last line cannot be drawn (its font file is gone and its
// font context has to be made again): the render fails before writing and
// releases the entries it holds; those the cache took stay there.
TEST(RenderFailure, BlobThatCannotBeDrawnLeavesTheBufferAlone) {
    for (uint32_t capacity : {64u, BLOB_CACHE_CAPACITY}) {
        SCOPED_TRACE(capacity);
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        lru_cache_destroy(ctx->blob_cache);
        ctx->blob_cache = lru_cache_new(capacity);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "Hello\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // Hebrew
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        ASSERT_EQ(shape->glyph_arrays->num_lines, 2u);
        ASSERT_GT(shape->glyph_arrays->lines[1].num_blobs, 0u);
        const int32_t hebrew = shape->glyph_arrays->lines[1].blobs[0].font_index;
        ASSERT_NE(hebrew, LATIN_FONT_INDEX);
        std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height,
                                     0xDEADBEEFu);
        {
            FontPathOverride missing(static_cast<uint32_t>(hebrew), kMissingFont);
            g_hash_table_remove_all(ctx->font_contexts);
            LogCapture log;
            EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_ERR_INTERNAL);
            for (uint32_t word : buffer) ASSERT_EQ(word, 0xDEADBEEFu);
            const std::vector<LogEntry> &all = log.all();
            ASSERT_GE(all.size(), 3u);
            EXPECT_EQ(log.count_prefix("dazurivedi: get_cached_glyph_blob:"), 1u);
            EXPECT_EQ(all[all.size() - 2].message, "dazurivedi: Failed to get cached glyphs");
            EXPECT_EQ(all.back().message, "dazurivedi: scrivel_shape_render, failed to get cached glyph array");
            for (const LogEntry &entry : all) EXPECT_EQ(entry.priority, LOG_ERR);
            EXPECT_EQ(g_hash_table_size(ctx->blob_cache->values) > 0, capacity == BLOB_CACHE_CAPACITY);
        }
        // With the font back the same shape renders.
        EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
    }
}

// Every render writes every word of the buffer, in every format and
// rotation, and for the empty text: two renders over different contents
// give the same words, and no word keeps the sentinel.
TEST(RenderCoverage, EveryWordIsWritten) {
    const std::vector<uint32_t> palette = palette16();
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        if (format != SCRIVEL_FORMAT_ARGB32) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }
        const bool indexed = format != SCRIVEL_FORMAT_ARGB32;
        for (const char *text : {"Ray 12\nyg", ""}) {
            for (int32_t degrees : {0, 30, 90, -90, 180, -150}) {
                SCOPED_TRACE(testing::Message() << "format " << format << " text \"" << text << "\" "
                                                << degrees << " degrees");
                ShapePtr shape = make_shape(ctx.get());
                scrivel_shape_set_text(shape.get(), text);
                scrivel_shape_set_rotation(shape.get(), degrees);
                scrivel_shape_set_fontsize(shape.get(), 30);
                scrivel_shape_set_font_color(shape.get(), indexed ? 2 : 0xFFFFFFFFu);
                scrivel_shape_set_outline_color(shape.get(), indexed ? 1 : 0xFF000000u);
                scrivel_shape_set_bg_color(shape.get(), indexed ? 3 : 0x80FF0000u);
                ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                const size_t words = static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height;
                ASSERT_GT(words, 0u);
                std::vector<uint32_t> a(words, 0xDEADBEEFu), b(words, 0);
                ASSERT_EQ(scrivel_shape_render(shape.get(), a.data()), SCRIVEL_OK);
                ASSERT_EQ(scrivel_shape_render(shape.get(), b.data()), SCRIVEL_OK);
                EXPECT_EQ(std::count(a.begin(), a.end(), 0xDEADBEEFu), 0);
                EXPECT_TRUE(a == b) << "words that depend on what the buffer held";
            }
        }
    }
}

TEST(RenderCoverage, PixelSizeZeroRendersNothing) {
    const std::vector<uint32_t> palette = palette16();
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        if (format != SCRIVEL_FORMAT_ARGB32) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }
        for (uint32_t size : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " size " << size);
            ShapePtr shape = make_shape(ctx.get());
            scrivel_shape_set_text(shape.get(), "Hello\n12");
            scrivel_shape_set_fontsize(shape.get(), size);
            scrivel_shape_set_rotation(shape.get(), 30);
            ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
            uint32_t word = 0xDEADBEEFu;
            EXPECT_EQ(scrivel_shape_render(shape.get(), &word), SCRIVEL_OK);
            EXPECT_EQ(word, 0xDEADBEEFu);
        }
    }
}

// One render whose blobs together exceed the cache's budget: entries are
// evicted while the render still needs them. The image must be the one that
// a cache large enough for all of them gives.
TEST(RenderEviction, EntriesEvictedDuringTheirOwnRenderStayUsable) {
    std::string text;
    for (int i = 0; i < 60; i++) {
        if (i) text += '\n';
        text += "Glyphwork";
        text += static_cast<char>('a' + i % 26);
        text += static_cast<char>('a' + i / 26);
    }
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr roomy = make_context(SCRIVEL_FORMAT_ARGB32);
    lru_cache_destroy(roomy->blob_cache);
    roomy->blob_cache = lru_cache_new(UINT32_MAX);

    std::vector<uint32_t> images[2];
    scrivel_t *contexts[2] = {ctx.get(), roomy.get()};
    uint32_t blobs = 0;
    for (int c = 0; c < 2; c++) {
        ShapePtr shape = make_shape(contexts[c]);
        scrivel_shape_set_text(shape.get(), text.c_str());
        scrivel_shape_set_fontsize(shape.get(), 200);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        blobs = 0;
        for (uint32_t i = 0; i < shape->glyph_arrays->num_lines; i++) blobs += shape->glyph_arrays->lines[i].num_blobs;
        images[c].assign(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height, 0xDEADBEEFu);
        ASSERT_EQ(scrivel_shape_render(shape.get(), images[c].data()), SCRIVEL_OK);
        if (c == 0) {
            // The second render draws the evicted entries once more.
            std::vector<uint32_t> again(images[0].size(), 0);
            ASSERT_EQ(scrivel_shape_render(shape.get(), again.data()), SCRIVEL_OK);
            EXPECT_TRUE(again == images[0]);
        }
    }
    ASSERT_EQ(blobs, 60u);
    EXPECT_LT(g_hash_table_size(ctx->blob_cache->values), blobs) << "nothing was evicted";
    EXPECT_LE(ctx->blob_cache->used, BLOB_CACHE_CAPACITY);
    EXPECT_EQ(g_hash_table_size(roomy->blob_cache->values), blobs);
    EXPECT_TRUE(images[0] == images[1]);
}

// ---- Golden images --------------------------------------------------------

// A few whole overlays compared pixel by pixel with stored images. ARGB32
// images are stored as RGBA PNG files (cairo's conversion to and from
// premultiplied pixels is exact), indexed ones as 8-bit grey PNG files whose
// grey value is the palette index. SCRIVEL_UPDATE_GOLDEN=1 writes them anew.
struct GoldenCase {
    const char *name;
    scrivel_format_t format;
    const char *text;
    uint32_t fontsize;
    int32_t degrees;
    uint32_t font, outline, bg;
};

const GoldenCase kGoldenCases[] = {
    {"argb32_clock", SCRIVEL_FORMAT_ARGB32, "12:34:56", 48, 0, 0xFFFFD700u, 0xFF000000u, 0xFF203050u},
    {"index8_text", SCRIVEL_FORMAT_INDEX8, "Hello, W\xC3\xB6rld!\nglyph 42", 40, 0, 6, 1, 13},
    {"argb32_rotated_30", SCRIVEL_FORMAT_ARGB32, "Turned\n30 degrees", 40, 30, 0xFFFFFFFFu, 0xFFC00000u,
     0xC0204020u},
    {"index4_rotated_-150", SCRIVEL_FORMAT_INDEX4, "Upside 9", 36, -150, 2, 13, 12},
    // A leading J (its hook left of its origin) and scripts of the extra fonts.
    {"argb32_scripts", SCRIVEL_FORMAT_ARGB32,
     "Jaguar \u0928\u092e\u0938\u094d\u0924\u0947\n\u0532\u0561\u0580\u0587 \u1230\u120b\u121d "
     "\u179f\u17bd\u179f\u17d2\u178f\u17b8 \u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca",
     40, 0, 0xFFFFFFFFu, 0xFF000000u, 0xFF303030u},
};

void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

std::string golden_path(const char *name) { return std::string(SCRIVEL_TEST_DATA "/golden/") + name + ".png"; }

// The rendered pixels, one per element: ARGB32 words, or palette indices.
std::vector<uint32_t> unpack(const std::vector<uint32_t> &buffer, const scrivel_extents_t &e,
                             scrivel_format_t format) {
    if (format == SCRIVEL_FORMAT_ARGB32) return buffer;
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(e.buffer_width) * e.buffer_height);
    for (int32_t y = 0; y < e.buffer_height; y++)
        for (int32_t x = 0; x < e.buffer_width; x++)
            pixels.push_back(pixel_format(format).get(buffer.data() + static_cast<size_t>(y) * e.int_width, x));
    return pixels;
}

void write_png(const std::string &path, const std::vector<uint32_t> &pixels, int32_t width, int32_t height,
               bool indexed) {
    SurfacePtr surface(cairo_image_surface_create(indexed ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width, height));
    ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(surface.get());
    unsigned char *data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            if (indexed)
                data[y * stride + x] = static_cast<unsigned char>(p);
            else
                reinterpret_cast<uint32_t *>(data + y * stride)[x] = p;
        }
    cairo_surface_mark_dirty(surface.get());
    ASSERT_EQ(cairo_surface_write_to_png(surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS) << path;
}

// Reads a stored image; false when it cannot be read.
bool read_png(const std::string &path, std::vector<uint32_t> &pixels, int32_t &width, int32_t &height,
              bool indexed) {
    SurfacePtr surface(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    width = cairo_image_surface_get_width(surface.get());
    height = cairo_image_surface_get_height(surface.get());
    const unsigned char *data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    pixels.clear();
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            if (format == CAIRO_FORMAT_A8) {
                pixels.push_back(data[y * stride + x]);
                continue;
            }
            const uint32_t p = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
            pixels.push_back(indexed ? (p & 0xFF) : p);  // grey files come back as RGB24
        }
    return true;
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, MatchesTheStoredImage) {
    const GoldenCase &c = GetParam();
    const bool indexed = c.format != SCRIVEL_FORMAT_ARGB32;
    ContextPtr ctx = make_context(c.format);
    if (indexed) {
        const std::vector<uint32_t> palette = palette16();
        ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
    }
    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_text(shape.get(), c.text);
    scrivel_shape_set_fontsize(shape.get(), c.fontsize);
    scrivel_shape_set_rotation(shape.get(), c.degrees);
    scrivel_shape_set_font_color(shape.get(), c.font);
    scrivel_shape_set_outline_color(shape.get(), c.outline);
    scrivel_shape_set_bg_color(shape.get(), c.bg);
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    const scrivel_extents_t &e = shape->extents;
    std::vector<uint32_t> buffer(static_cast<size_t>(e.int_width) * e.int_height);
    ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
    const std::vector<uint32_t> actual = unpack(buffer, e, c.format);

    const std::string golden = golden_path(c.name);
    const char *update = getenv("SCRIVEL_UPDATE_GOLDEN");
    if (update && *update && strcmp(update, "0") != 0) {
        write_png(golden, actual, e.buffer_width, e.buffer_height, indexed);
        GTEST_SKIP() << "wrote " << golden;
    }

    std::vector<uint32_t> stored;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(read_png(golden, stored, width, height, indexed))
        << "cannot read " << golden << " (SCRIVEL_UPDATE_GOLDEN=1 writes it)";
    size_t differing = 0;
    if (width == e.buffer_width && height == e.buffer_height) {
        for (size_t i = 0; i < actual.size(); i++) differing += actual[i] != stored[i];
    } else {
        differing = actual.size();
    }
    if (differing == 0) return;

    g_mkdir_with_parents(SCRIVEL_TEST_OUTPUT, 0755);
    const std::string base = std::string(SCRIVEL_TEST_OUTPUT "/") + c.name;
    write_png(base + ".png", actual, e.buffer_width, e.buffer_height, indexed);
    std::ofstream(base + ".txt") << differing << " of " << actual.size() << " pixels differ; rendered "
                                 << e.buffer_width << " x " << e.buffer_height << ", stored " << width
                                 << " x " << height << "\n";
    ADD_FAILURE() << differing << " of " << actual.size() << " pixels differ from " << golden
                  << " (rendered " << e.buffer_width << " x " << e.buffer_height << ", stored " << width
                  << " x " << height << "); the rendered image is " << base << ".png";
}

INSTANTIATE_TEST_SUITE_P(Overlays, GoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const testing::TestParamInfo<GoldenCase> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

}  // namespace

// Turned runs have square bitmaps: 60 long lines at 45 degrees need several
// times the cache budget. The render holds at most the budget of them and
// draws the rest again when it copies them, so its memory stays in
// proportion to the buffer and the budget, and the image is the same.
TEST(RenderMemory, TurnedLongLinesStayWithinTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte touched";
#endif
    std::string text;
    for (int l = 0; l < 60; l++) {
        if (l) text += '\n';
        text += char('a' + l % 26);
        text += char('a' + l / 26);
        for (int c = 2; c < 300; c++) text += char('a' + (l * 7 + c * 3) % 26);
    }
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_text(shape.get(), text.c_str());
    scrivel_shape_set_fontsize(shape.get(), 15);
    scrivel_shape_set_rotation(shape.get(), 45);
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    const size_t words = static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                         scrivel_shape_get_int_height(shape.get());
    std::vector<uint32_t> image(words, 1);
    if (!reset_peak_rss()) GTEST_SKIP() << "no /proc/self/clear_refs";
    const long before = status_kib("VmRSS");
    ASSERT_EQ(scrivel_shape_render(shape.get(), image.data()), SCRIVEL_OK);
    const long grown = status_kib("VmHWM") - before;
    const long buffer_kib = static_cast<long>(words * 4 / 1024);
    const long budget_kib = SCRIVEL_BLOB_CACHE_CAPACITY / 1024;
    EXPECT_LE(grown, 4 * buffer_kib + 2 * budget_kib) << "buffer " << buffer_kib << " KiB";

    // The same image as from a cache large enough to keep every run.
    ContextPtr roomy_ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    lru_cache_destroy(roomy_ctx->blob_cache);
    roomy_ctx->blob_cache = lru_cache_new(UINT32_MAX);
    ShapePtr roomy = make_shape(roomy_ctx.get());
    scrivel_shape_set_text(roomy.get(), text.c_str());
    scrivel_shape_set_fontsize(roomy.get(), 15);
    scrivel_shape_set_rotation(roomy.get(), 45);
    ASSERT_EQ(scrivel_shape_update(roomy.get()), SCRIVEL_OK);
    std::vector<uint32_t> expected(words, 2);
    ASSERT_EQ(scrivel_shape_render(roomy.get(), expected.data()), SCRIVEL_OK);
    EXPECT_TRUE(image == expected);
}

namespace {

// Line alignment: left is the default layout exactly; right puts every
// line's ink against the box's right edge, centre about its middle, and
// start by each line's direction (the Arabic line right, the others left).
// Each line keeps its own pixels, only moved across the box.
TEST(LineAlignment, LinesStandAcrossTheBoxAsAsked) {
    const char *text = "Camera 12\n\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\nA";
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    auto draw = [&](int64_t alignment, scrivel_extents_t *e, std::vector<scrivel_line_t> *lines) {
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), text);
        scrivel_shape_set_fontsize(shape.get(), 60);
        if (alignment >= 0) scrivel_shape_set_line_alignment(shape.get(), static_cast<uint32_t>(alignment));
        EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        *e = shape->extents;
        if (lines) lines->assign(shape->glyph_arrays->lines, shape->glyph_arrays->lines + 3);
        std::vector<uint32_t> buffer(static_cast<size_t>(e->int_width) * e->int_height, 0);
        EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
        return buffer;
    };
    scrivel_extents_t e{};
    std::vector<scrivel_line_t> lines;
    const std::vector<uint32_t> plain = draw(-1, &e, &lines);
    scrivel_extents_t same{};
    EXPECT_TRUE(draw(SCRIVEL_LINE_ALIGN_LEFT, &same, nullptr) == plain);
    EXPECT_TRUE(draw(7, &same, nullptr) == plain);  // unknown values count as left

    // The rows of each line (from the layout's metrics), and its ink columns.
    std::vector<std::pair<int32_t, int32_t>> bands;
    int32_t top = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const int32_t height = lines[i].line_height + lines[i].top_overflow + lines[i].bottom_overflow;
        bands.push_back({top + (i == 0 ? 0 : 1), top + height - 1});
        top += height;
    }
    auto ink_columns = [&](const std::vector<uint32_t> &image, size_t line) {
        int32_t left = INT32_MAX, right = -1;
        for (int32_t y = bands[line].first; y <= bands[line].second && y < e.height; y++)
            for (int32_t x = 0; x < e.width; x++)
                if (image[static_cast<size_t>(y) * e.width + x] >> 24) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair<int32_t, int32_t>(left, right);
    };
    const struct {
        uint32_t alignment;
        const char *name;
    } cases[] = {{SCRIVEL_LINE_ALIGN_RIGHT, "right"},
                 {SCRIVEL_LINE_ALIGN_CENTER, "centre"},
                 {SCRIVEL_LINE_ALIGN_START, "start"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scrivel_extents_t ce{};
        const std::vector<uint32_t> image = draw(c.alignment, &ce, nullptr);
        ASSERT_EQ(0, memcmp(&ce, &e, sizeof e)) << "the box does not change";
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(i);
            const auto was = ink_columns(plain, i), now = ink_columns(image, i);
            ASSERT_GE(now.first, 0);
            const bool rtl = i == 1;
            const int32_t m = 2;  // the margin at 42 pixels
            if (c.alignment == SCRIVEL_LINE_ALIGN_RIGHT || (c.alignment == SCRIVEL_LINE_ALIGN_START && rtl)) {
                EXPECT_GE(now.second, e.width - 1 - 3 * m - 8);  // against the right edge
                EXPECT_LT(now.second, e.width);
            } else if (c.alignment == SCRIVEL_LINE_ALIGN_CENTER) {
                EXPECT_NEAR((now.first + now.second) / 2.0, e.width / 2.0, 6.0);
            } else {
                EXPECT_EQ(now, was);  // start, left to right: as on the left
            }
            // The same pixels, moved across only.
            const int32_t dx = now.first - was.first;
            for (int32_t y = bands[i].first; y <= bands[i].second && y < e.height; y++)
                for (int32_t x = was.first; x <= was.second; x++)
                    ASSERT_EQ(image[static_cast<size_t>(y) * e.width + x + dx],
                              plain[static_cast<size_t>(y) * e.width + x])
                        << "line " << i << " at (" << x << ", " << y << ")";
        }
    }
}

}  // namespace

namespace {

// The palette index (or ARGB word) of pixel (x, y) of a rendered buffer.
uint32_t pixel_at(const std::vector<uint32_t> &buffer, const scrivel_extents_t &e, scrivel_format_t format,
                  int32_t x, int32_t y) {
    return pixel_format(format).get(buffer.data() + static_cast<size_t>(y) * e.int_width, x);
}

struct Drawn {
    scrivel_extents_t extents{};
    std::vector<uint32_t> pixels;
};

// The exact box: the sizes without the rounding's slack. Unrotated, an
// exact render is the top-left corner of the default render (left-aligned
// lines), or of the right-aligned render moved by the slack; turned, the
// background is centred in the buffer, which is the turned box truncated.
TEST(ExactBox, TheTextBoxWithoutTheRoundingsSlack) {
    const char *const two_lines = "Camera 12\n\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const struct {
        const char *text;
        uint32_t size;
        int32_t degrees;
    } cases[] = {{"ABC", 48, 0}, {two_lines, 60, 0}, {"Kamera 3", 33, 0}, {"ABC", 48, 30},
                 {two_lines, 40, 90}, {"12:30", 48, -45}, {"Kamera 3", 48, 180}};
    const scrivel_format_t formats[] = {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4};
    const std::vector<uint32_t> palette = palette16();
    bool unaligned_seen = false;
    for (const scrivel_format_t format : formats) {
        ContextPtr ctx = make_context(format);
        if (format != SCRIVEL_FORMAT_ARGB32) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }
        const uint32_t background = format == SCRIVEL_FORMAT_ARGB32 ? 0xFF2040C0u : 5u;
        const int32_t per_word = static_cast<int32_t>(pixels_per_word(format));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + ", " + std::to_string(c.degrees) + " degrees, format " +
                         std::to_string(format));
            auto draw = [&](bool exact, uint32_t alignment) {
                Drawn d;
                ShapePtr shape = make_shape(ctx.get());
                scrivel_shape_set_text(shape.get(), c.text);
                scrivel_shape_set_fontsize(shape.get(), c.size);
                scrivel_shape_set_rotation(shape.get(), c.degrees);
                scrivel_shape_set_bg_color(shape.get(), background);
                scrivel_shape_set_line_alignment(shape.get(), alignment);
                scrivel_shape_set_exact_box(shape.get(), exact);
                EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                d.extents = shape->extents;
                d.pixels.assign(static_cast<size_t>(d.extents.int_width) * d.extents.int_height, 0xDEADBEEFu);
                EXPECT_EQ(scrivel_shape_render(shape.get(), d.pixels.data()), SCRIVEL_OK);
                return d;
            };
            const Drawn rounded = draw(false, SCRIVEL_LINE_ALIGN_LEFT), exact = draw(true, SCRIVEL_LINE_ALIGN_LEFT);
            const scrivel_extents_t &r = rounded.extents, &e = exact.extents;
            // Only the rounding differs.
            EXPECT_EQ(e.width % per_word, 0);
            EXPECT_EQ((e.width + 15) / 16 * 16, r.width);
            if (format == SCRIVEL_FORMAT_INDEX4 && c.degrees != 0)
                EXPECT_EQ(e.height, r.height);
            else
                EXPECT_EQ((e.height + 1) / 2 * 2, r.height);
            EXPECT_EQ(static_cast<int64_t>(e.int_width) * per_word, e.buffer_width);
            EXPECT_EQ(e.int_height, e.buffer_height);
            unaligned_seen |= e.width % 16 != 0;

            if (c.degrees == 0) {
                ASSERT_EQ(e.buffer_width, e.width);
                ASSERT_EQ(e.buffer_height, e.height);
                for (int32_t y = 0; y < e.height; y++)
                    for (int32_t x = 0; x < e.width; x++)
                        ASSERT_EQ(pixel_at(exact.pixels, e, format, x, y), pixel_at(rounded.pixels, r, format, x, y))
                            << "left-aligned (" << x << ", " << y << ")";
                const Drawn rounded_right = draw(false, SCRIVEL_LINE_ALIGN_RIGHT);
                const Drawn exact_right = draw(true, SCRIVEL_LINE_ALIGN_RIGHT);
                const int32_t slack = r.width - e.width;
                for (int32_t y = 0; y < e.height; y++)
                    for (int32_t x = 0; x < e.width; x++)
                        ASSERT_EQ(pixel_at(exact_right.pixels, e, format, x, y),
                                  pixel_at(rounded_right.pixels, r, format, x + slack, y))
                            << "right-aligned (" << x << ", " << y << ")";
                continue;
            }
            // The turned box, truncated to whole pixels (and whole words).
            const double t = c.degrees * 3.141592653589793 / 180;
            const double turned_w = fabs(cos(t)) * e.width + fabs(sin(t)) * e.height;
            const double turned_h = fabs(sin(t)) * e.width + fabs(cos(t)) * e.height;
            EXPECT_EQ(e.buffer_width, (static_cast<int32_t>(turned_w) + per_word - 1) / per_word * per_word);
            EXPECT_EQ(e.buffer_height, static_cast<int32_t>(turned_h));
            // The background's columns and rows leave as much room on either side.
            int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
            for (int32_t y = 0; y < e.buffer_height; y++)
                for (int32_t x = 0; x < e.buffer_width; x++)
                    if (pixel_at(exact.pixels, e, format, x, y) == background) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, 0);
            EXPECT_NEAR(left, e.buffer_width - 1 - right, 2) << "across";
            EXPECT_NEAR(top, e.buffer_height - 1 - bottom, 2) << "down";
        }
    }
    EXPECT_TRUE(unaligned_seen) << "no case had a width that the default rounds";
}

// The buffer a render of a laid-out shape writes.
std::vector<uint32_t> render_of(scrivel_shape_t *shape) {
    std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height,
                                 0xDEADBEEFu);
    EXPECT_EQ(scrivel_shape_render(shape, buffer.data()), SCRIVEL_OK);
    return buffer;
}

// Turned, the indexed formats write no pixel outside the turned box, in
// either spacing: a word that holds ink is copied pixel by pixel, not whole.
TEST(RenderTurned, IndexedRendersWriteNothingOutsideTheTurnedBox) {
    std::vector<uint32_t> palette = palette16();
    std::swap(palette[0], palette[6]);  // transparent entry at index 6
    for (scrivel_format_t format : {SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        for (uint32_t spacing : {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_FONT})
            for (int32_t degrees : {-30, 45, -150, 10, 90}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", spacing " << spacing << ", " << degrees
                                                << " degrees");
                ShapePtr shape = make_shape(ctx.get());
                scrivel_shape_set_text(shape.get(), "Kamera 12\nUpside 9 gjy");
                scrivel_shape_set_rotation(shape.get(), degrees);
                scrivel_shape_set_font_color(shape.get(), 2);
                scrivel_shape_set_outline_color(shape.get(), 1);
                scrivel_shape_set_bg_color(shape.get(), 3);
                ASSERT_EQ(scrivel_shape_set_spacing(shape.get(), spacing), SCRIVEL_OK);
                ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                const scrivel_extents_t &e = shape->extents;
                std::vector<uint32_t> buffer(static_cast<size_t>(e.int_width) * e.int_height, 0xDEADBEEFu);
                ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
                const TurnedCover cover(e.width, e.height, e.buffer_width, e.buffer_height,
                                        Turn(working_angle(shape.get())));
                size_t outside = 0, inside = 0;
                for (int32_t y = 0; y < e.buffer_height; y++)
                    for (int32_t x = 0; x < e.buffer_width; x++) {
                        const uint32_t p = pixel_at(buffer, e, format, x, y);
                        if (cover.covers(x, y))
                            inside += p != 3;
                        else if (p != 6 && outside++ < 3)
                            ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the box is " << p;
                    }
                EXPECT_EQ(outside, 0u);
                EXPECT_GT(inside, 100u) << "no ink drawn";
            }
    }
}

// Past the cache's budget each run is drawn at most once a frame: a render
// never evicts an entry it is about to copy, and a run the cache cannot keep
// is drawn at its copy and released. 400 lines of 36 characters at size 48,
// in either spacing; both frames draw the same pixels.
TEST(RenderBudget, PastTheBudgetEachRunIsDrawnOnceAFrame) {
    // Distinct words on every line: each line is a run of its own.
    std::mt19937 random(5);
    std::string text;
    for (int line = 0; line < 400; line++) {
        if (line) text += "\n";
        for (int c = 0; c < 36; c++) text += c % 7 == 6 ? ' ' : static_cast<char>('a' + random() % 26);
    }
    for (uint32_t spacing : {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_FONT}) {
        SCOPED_TRACE(testing::Message() << "spacing " << spacing);
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), text.c_str());
        ASSERT_EQ(scrivel_shape_set_spacing(shape.get(), spacing), SCRIVEL_OK);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        uint64_t runs = 0;
        for (uint32_t i = 0; i < shape->glyph_arrays->num_lines; i++) runs += shape->glyph_arrays->lines[i].num_blobs;
        const std::vector<uint32_t> first = render_of(shape.get());
        const uint64_t &drawn = state_of(ctx.get()).render.runs_drawn;
        EXPECT_LE(drawn, runs);
        EXPECT_GT(ctx->blob_cache->used, BLOB_CACHE_CAPACITY - BLOB_CACHE_CAPACITY / 8) << "the budget is reached";
        const uint64_t before = drawn;
        const std::vector<uint32_t> second = render_of(shape.get());
        EXPECT_LE(drawn - before, runs);
        EXPECT_GT(drawn - before, 0u) << "every run fit the cache: the text is too small to show it";
        EXPECT_EQ(first, second);
    }
}

// In font spacing a run's glyphs stand where they would in any other cut of
// the line into runs: a clock of digit runs draws what the same glyphs drawn
// as one run draw, the same ink box to the pixel. The grey levels of edge
// pixels may differ a little, because cairo's rasterizer works out a path's
// edge coverage together with the other edges of the same rows (one glyph
// drawn alone, and beside another in one path, differ there by up to 14
// levels of 255): a glyph moved by a pixel would differ by far more.
TEST(FontSpacing, SplittingARunMovesNoGlyph) {
    for (uint32_t size : {48, 100, 200}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "12:30:45");
        scrivel_shape_set_fontsize(shape.get(), size);
        scrivel_shape_set_bg_color(shape.get(), 0xFF203050u);
        ASSERT_EQ(scrivel_shape_set_spacing(shape.get(), SCRIVEL_SPACING_FONT), SCRIVEL_OK);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        scrivel_line_t &line = shape->glyph_arrays->lines[0];
        ASSERT_EQ(line.num_blobs, 8u);
        const std::vector<uint32_t> split = render_of(shape.get());

        // The same glyphs as one run, each moved by its run's origin.
        std::vector<cairo_glyph_t> glyphs;
        int64_t pen = 0;
        double advance = 0;
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            ASSERT_EQ(line.blobs[b].font_index, line.blobs[0].font_index);
            const int64_t origin = (pen + 32) >> 6;
            for (int32_t g = 0; g < line.blobs[b].num_glyphs; g++) {
                cairo_glyph_t glyph = line.blobs[b].glyphs[g];
                glyph.x += static_cast<double>(origin);
                glyphs.push_back(glyph);
            }
            pen += llround(line.blobs[b].extents.x_advance * 64);
            advance += line.blobs[b].extents.x_advance;
        }
        const font_context_t *font = get_font_context(fonts_of(ctx.get()), line.blobs[0].font_index,
                                                      static_cast<int32_t>(shape->fontsize));
        ASSERT_NE(font, nullptr);
        cairo_text_extents_t ink =
            glyph_ink_box(font, glyphs.data(), static_cast<int>(glyphs.size()), SCRIVEL_SPACING_FONT);
        const double left = floor(ink.x_bearing), top = floor(ink.y_bearing);
        ink = {left, top, ceil(ink.x_bearing + ink.width) - left, ceil(ink.y_bearing + ink.height) - top,
               advance, 0};
        scrivel_blob_t whole = {ink, glyphs.data(), static_cast<int32_t>(glyphs.size()), line.blobs[0].font_index};
        scrivel_line_t joined = line;
        joined.blobs = &whole;
        joined.num_blobs = 1;
        std::swap(line, joined);
        const std::vector<uint32_t> one_run = render_of(shape.get());
        std::swap(line, joined);
        ASSERT_EQ(split.size(), one_run.size());
        int worst = 0;
        const int width = shape->extents.int_width;
        std::array<int, 4> box_split = {INT32_MAX, INT32_MAX, -1, -1}, box_one = box_split;
        const auto grow = [&](std::array<int, 4> &box, size_t i) {
            const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        };
        for (size_t i = 0; i < split.size(); i++) {
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, abs(static_cast<int>((split[i] >> shift) & 255) -
                                            static_cast<int>((one_run[i] >> shift) & 255)));
            if (split[i] != 0xFF203050u) grow(box_split, i);
            if (one_run[i] != 0xFF203050u) grow(box_one, i);
        }
        EXPECT_EQ(box_split, box_one) << "the ink boxes";
        EXPECT_LE(worst, 16) << "levels at most between the two";
    }
}

}  // namespace
