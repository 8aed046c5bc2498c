// The font table and font contexts: paths, creation and reuse per (font
// index, pixel size), what a font context holds, refused fonts, and the key
// functions of the font context table.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

struct FontEntry {
    const char *path;
    const char *family;  // null: any family but the other 17
};

const FontEntry kFonts[18] = {
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "Noto Sans Arabic"},
    {"/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf", "Noto Sans Bengali"},
    {"/usr/share/fonts/truetype/noto/NotoSansGeorgian-Regular.ttf", "Noto Sans Georgian"},
    {"/usr/share/fonts/truetype/noto/NotoSansGujarati-Regular.ttf", "Noto Sans Gujarati"},
    {"/usr/share/fonts/truetype/noto/NotoSansGurmukhi-Regular.ttf", "Noto Sans Gurmukhi"},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew"},
    {"/usr/share/fonts/truetype/noto/NotoSansJavanese-Regular.ttf", "Noto Sans Javanese"},
    {"/usr/share/fonts/truetype/noto/NotoSansKannada-Regular.ttf", "Noto Sans Kannada"},
    {"/usr/share/fonts/truetype/noto/NotoSansLao-Regular.ttf", "Noto Sans Lao"},
    {"/usr/share/fonts/truetype/noto/NotoSansMalayalam-Regular.ttf", "Noto Sans Malayalam"},
    {"/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf", "Noto Sans Myanmar"},
    {"/usr/share/fonts/truetype/noto/NotoSansOriya-Regular.ttf", "Noto Sans Oriya"},
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Noto Sans"},
    {"/usr/share/fonts/truetype/noto/NotoSansSundanese-Regular.ttf", "Noto Sans Sundanese"},
    {"/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf", "Noto Sans Tamil"},
    {"/usr/share/fonts/truetype/noto/NotoSansTelugu-Regular.ttf", "Noto Sans Telugu"},
    {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", "Noto Sans Thai"},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", nullptr},
};


std::string face_message(const char *path, FT_Error error) {
    return std::string("dazurivedi: Unable to create new face for font: ") + path +
           ". Error code: " + std::to_string(error);
}

class FontContextTest : public ::testing::Test {
protected:
    void SetUp() override { ctx_ = make_context(SCRIVEL_FORMAT_INDEX8); }
    scrivel_t *ctx() { return ctx_.get(); }
    guint table_size() { return g_hash_table_size(ctx()->font_contexts); }
    ContextPtr ctx_;
};

// ---- Font table ---------------------------------------------------------------

TEST(FontPath, GivesTheFixedPathOfEveryIndex) {
    LogCapture log;
    for (uint32_t i = 0; i < 18; i++) EXPECT_STREQ(get_font_path(i), kFonts[i].path) << i;
    EXPECT_TRUE(log.all().empty());
}

TEST(FontPath, IndexOutsideTheTableHasNoPath) {
    LogCapture log;
    EXPECT_EQ(get_font_path(NUM_FONTS), nullptr);
    EXPECT_EQ(get_font_path(0xFFFFFFFFu), nullptr);
    ASSERT_EQ(log.all().size(), 2u);
    EXPECT_EQ(log.all()[0].message,
              "dazurivedi: Font path not found for index " + std::to_string(NUM_FONTS));
    EXPECT_EQ(log.all()[1].message, "dazurivedi: Font path not found for index -1");
    EXPECT_EQ(log.all()[0].priority, LOG_ERR);
}

// Every installed font opens, passes the metrics test and reports the
// family name that font selection maps back to its index; no two fonts
// share a family, and the catch-all's is none of theirs.
TEST_F(FontContextTest, EveryFontOfTheTableLoads) {
    std::set<std::string> named;
    for (int32_t i = 0; i < NUM_FONTS; i++) {
        if (i < 18) {
            EXPECT_STREQ(table_font_family(i), kFonts[i].family) << i;
        }
        if (table_font_family(i)) {
            EXPECT_TRUE(named.insert(table_font_family(i)).second) << i;
        }
    }
    const guint before = table_size();
    LogCapture log;
    for (int32_t i = 0; i < NUM_FONTS; i++) {
        font_context_t *fc = get_font_context(fonts_of(ctx()), i, 20);
        ASSERT_NE(fc, nullptr) << i << " " << get_font_path(i);
        ASSERT_NE(fc->face->family_name, nullptr) << i;
        if (table_font_family(i))
            EXPECT_STREQ(fc->face->family_name, table_font_family(i)) << i;
        else
            EXPECT_EQ(named.count(fc->face->family_name), 0u) << fc->face->family_name;
    }
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(table_size(), before + NUM_FONTS);
}

// ---- Creation and reuse ---------------------------------------------------------

TEST_F(FontContextTest, SamePairGivesTheSameContextOtherPairsNewOnes) {
    const guint before = table_size();
    font_context_t *a = get_font_context(fonts_of(ctx()), 12, 40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 40), a);
    EXPECT_EQ(table_size(), before + 1);
    font_context_t *b = get_font_context(fonts_of(ctx()), 12, 41);
    font_context_t *c = get_font_context(fonts_of(ctx()), 5, 40);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_EQ(table_size(), before + 3);
    const font_context_key_t key = {12, 41};
    EXPECT_EQ(g_hash_table_lookup(ctx()->font_contexts, &key), b);
}

struct SizeCase {
    int32_t font_index, pixel_size;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << "(" << c.font_index << ", " << c.pixel_size << ")"; }

class FontContextContents : public FontContextTest,
                            public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FontContextContents, HoldsFaceScaledFontAndMetricsAtThePixelSize) {
    const SizeCase &c = GetParam();
    font_context_t *fc = get_font_context(fonts_of(ctx()), c.font_index, c.pixel_size);
    ASSERT_NE(fc, nullptr);

    // The face: face 0 of the file, one em = pixel_size pixels.
    ASSERT_NE(fc->face, nullptr);
    EXPECT_EQ(fc->face->face_index, 0);
    EXPECT_EQ(fc->face->size->metrics.y_ppem, c.pixel_size);
    EXPECT_EQ(fc->face->size->metrics.x_ppem, c.pixel_size);

    // Metrics from the face's size metrics; descender is ascender - height.
    const FT_Size_Metrics &m = fc->face->size->metrics;
    EXPECT_EQ(fc->height, static_cast<float>(m.height / 64.0));
    EXPECT_EQ(fc->ascender, static_cast<float>(m.ascender / 64.0));
    EXPECT_EQ(fc->descender, fc->ascender - fc->height);
    EXPECT_GT(fc->ascender, 0.0f);
    EXPECT_LE(fc->descender, 0.0f);

    // The scaled font: over this face, pixel_size x identity, identity CTM,
    // no antialiasing.
    ASSERT_EQ(cairo_scaled_font_status(fc->scaled_font), CAIRO_STATUS_SUCCESS);
    cairo_matrix_t matrix;
    cairo_scaled_font_get_font_matrix(fc->scaled_font, &matrix);
    EXPECT_EQ(matrix.xx, c.pixel_size);
    EXPECT_EQ(matrix.yy, c.pixel_size);
    EXPECT_EQ(matrix.xy, 0.0);
    EXPECT_EQ(matrix.yx, 0.0);
    EXPECT_EQ(matrix.x0, 0.0);
    EXPECT_EQ(matrix.y0, 0.0);
    cairo_scaled_font_get_ctm(fc->scaled_font, &matrix);
    EXPECT_EQ(matrix.xx, 1.0);
    EXPECT_EQ(matrix.yy, 1.0);
    EXPECT_EQ(matrix.xy, 0.0);
    EXPECT_EQ(matrix.yx, 0.0);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(fc->scaled_font, options);
    EXPECT_EQ(cairo_font_options_get_antialias(options), CAIRO_ANTIALIAS_NONE);
    cairo_font_options_destroy(options);
    EXPECT_EQ(cairo_font_face_get_type(cairo_scaled_font_get_font_face(fc->scaled_font)),
              CAIRO_FONT_TYPE_FT);
    FT_Face locked = cairo_ft_scaled_font_lock_face(fc->scaled_font);
    EXPECT_EQ(locked, fc->face);
    cairo_ft_scaled_font_unlock_face(fc->scaled_font);

    // The measuring context: a 1x1 ARGB32 surface with the scaled font set.
    ASSERT_EQ(cairo_status(fc->cr), CAIRO_STATUS_SUCCESS);
    cairo_surface_t *target = cairo_get_target(fc->cr);
    EXPECT_EQ(cairo_image_surface_get_format(target), CAIRO_FORMAT_ARGB32);
    EXPECT_EQ(cairo_image_surface_get_width(target), 1);
    EXPECT_EQ(cairo_image_surface_get_height(target), 1);
    EXPECT_EQ(cairo_get_font_face(fc->cr), cairo_scaled_font_get_font_face(fc->scaled_font));
    cairo_get_font_matrix(fc->cr, &matrix);
    EXPECT_EQ(matrix.xx, c.pixel_size);
    EXPECT_EQ(matrix.yy, c.pixel_size);

    // Measuring a digit gives an advance of the face's own at this size.
    const FT_UInt glyph = FT_Get_Char_Index(fc->face, '8');
    ASSERT_EQ(FT_Load_Glyph(fc->face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
    const double face_advance = fc->face->glyph->linearHoriAdvance / 65536.0;
    cairo_glyph_t g = {glyph, 0, 0};
    cairo_text_extents_t extents;
    cairo_glyph_extents(fc->cr, &g, 1, &extents);
    EXPECT_NEAR(extents.x_advance, face_advance, 1.0);
    EXPECT_GT(extents.x_advance, c.pixel_size * 0.3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontContextContents,
                         ::testing::Values(SizeCase{12, 12}, SizeCase{12, 40}, SizeCase{0, 33},
                                           SizeCase{17, 7}, SizeCase{16, 150}));

// ---- Refusals ---------------------------------------------------------------------

TEST_F(FontContextTest, IndexOutsideTheTableOpensNothing) {
    LogCapture log;
    const guint before = table_size();
    EXPECT_EQ(get_font_context(fonts_of(ctx()), NUM_FONTS, 30), nullptr);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), -1, 30), nullptr);
    ASSERT_EQ(log.all().size(), 2u);
    EXPECT_EQ(log.all()[0].message,
              "dazurivedi: Font path not found for index " + std::to_string(NUM_FONTS));
    EXPECT_EQ(log.all()[1].message, "dazurivedi: Font path not found for index -1");
    EXPECT_EQ(table_size(), before);
}

// A missing file is logged once per context, not on every request; a new
// context, or the same index at another path, is told again.
TEST_F(FontContextTest, MissingFontFileIsReportedOncePerContext) {
    LogCapture log;
    {
        FontPathOverride font(7, kMissingFont);
        const std::string message = face_message(kMissingFont, open_error(kMissingFont));
        EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
        ASSERT_EQ(log.all().size(), 1u);
        EXPECT_EQ(log.all()[0].message, message);
        EXPECT_EQ(log.all()[0].priority, LOG_ERR);
        for (int32_t size : {30, 31, 12}) EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, size), nullptr);
        std::vector<uint32_t> palette = palette16();
        // Emptying the table tries the file again, without telling again.
        ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
        EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
        EXPECT_EQ(log.all().size(), 1u);
        EXPECT_EQ(table_size(), 0u);

        ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
        EXPECT_EQ(get_font_context(fonts_of(other.get()), 7, 30), nullptr);
        EXPECT_EQ(log.count(message), 2u);
    }
    // With the file back the same pair loads.
    EXPECT_NE(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
    EXPECT_EQ(table_size(), 1u);
}

// A file that failed to open is not opened again for every character of
// every frame: a file that appears at that path is first used once the
// font table is emptied.
TEST_F(FontContextTest, FailedFileIsTriedAgainOnlyWithAnEmptiedTable) {
    const std::string path = std::string(g_get_tmp_dir()) + "/scrivel-late-font-" +
                             std::to_string(getpid()) + ".ttf";
    remove(path.c_str());
    FontPathOverride font(7, path.c_str());
    LogCapture log;
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
    gchar *data = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(kFonts[7].path, &data, &length, nullptr));
    ASSERT_TRUE(g_file_set_contents(path.c_str(), data, static_cast<gssize>(length), nullptr));
    g_free(data);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 7, 31), nullptr);
    std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
    EXPECT_NE(get_font_context(fonts_of(ctx()), 7, 30), nullptr);
    EXPECT_EQ(log.all().size(), 1u);
    remove(path.c_str());
}

// A file that exists but is no font: FreeType's own error code is reported.
TEST_F(FontContextTest, UnreadableFontFileIsReported) {
    char *path = nullptr;
    GError *error = nullptr;
    const int fd = g_file_open_tmp("scrivel-not-a-font-XXXXXX", &path, &error);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not a font at all\n", 18), 18);
    close(fd);
    const FT_Error expected = open_error(path);
    ASSERT_NE(expected, 0);
    {
        LogCapture log;
        FontPathOverride font(3, path);
        EXPECT_EQ(get_font_context(fonts_of(ctx()), 3, 30), nullptr);
        EXPECT_EQ(log.count(face_message(path, expected)), 1u);
        EXPECT_EQ(log.all().size(), 1u);
    }
    remove(path);
    g_free(path);
}

// A size FreeType refuses: its error code is reported once, and the pair is
// kept as unusable, so that it is not tried again until the table is emptied.
TEST_F(FontContextTest, RefusedCharacterSizeIsReported) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, kFonts[12].path, 0, &face), 0);
    const FT_Error expected = FT_Set_Char_Size(face, 0, 65536 * 64, 0, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ASSERT_NE(expected, 0);

    LogCapture log;
    const guint before = table_size();
    const uint64_t made = fonts_of(ctx()).made;
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 65536), nullptr);
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].message,
              "dazurivedi: Unable to set char size. Error code: " + std::to_string(expected));
    EXPECT_EQ(table_size(), before + 1);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 65536), nullptr);
    EXPECT_EQ(fonts_of(ctx()).made, made + 1) << "tried again";
    EXPECT_NE(get_font_context(fonts_of(ctx()), 12, 65535), nullptr);
    std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
    EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 65536), nullptr);
    EXPECT_EQ(fonts_of(ctx()).made, made + 3);
    EXPECT_EQ(log.all().size(), 1u);
}

struct MetricsCase {
    const char *name;
    int16_t ascender, descender, line_gap;
    bool usable;
};

void PrintTo(const MetricsCase &c, std::ostream *os) { *os << c.name; }

class FontMetrics : public FontContextTest, public ::testing::WithParamInterface<MetricsCase> {};

TEST_P(FontMetrics, FontsWithUnusableMetricsAreRefused) {
    const MetricsCase &c = GetParam();
    PatchedFont patched(kFonts[12].path, c.ascender, c.descender, c.line_gap);
    FontPathOverride font(12, patched.path());
    LogCapture log;
    const guint before = table_size();
    font_context_t *fc = get_font_context(fonts_of(ctx()), 12, 30);
    if (c.usable) {
        ASSERT_NE(fc, nullptr);
        EXPECT_TRUE(log.all().empty());
        EXPECT_EQ(table_size(), before + 1);
    } else {
        EXPECT_EQ(fc, nullptr);
        ASSERT_EQ(log.all().size(), 1u);
        EXPECT_EQ(log.all()[0].message, "dazurivedi: Loaded font is not compatible with text renderer");
        // Kept as unusable: not made again.
        EXPECT_EQ(table_size(), before + 1);
        const uint64_t made = fonts_of(ctx()).made;
        EXPECT_EQ(get_font_context(fonts_of(ctx()), 12, 30), nullptr);
        EXPECT_EQ(fonts_of(ctx()).made, made);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patched, FontMetrics,
    ::testing::Values(MetricsCase{"Ordinary", 1000, -300, 0, true},
                      MetricsCase{"AscenderZero", 0, -300, 0, false},
                      MetricsCase{"HeightZero", 500, 500, 0, false},
                      MetricsCase{"AscenderAboveHeight", 1000, 200, 0, false}),
    [](const ::testing::TestParamInfo<MetricsCase> &info) { return std::string(info.param.name); });

// ---- The table's lifetime -----------------------------------------------------------

TEST_F(FontContextTest, PaletteChangeEmptiesTheTableAndPairsAreCreatedAnew) {
    ASSERT_NE(get_font_context(fonts_of(ctx()), 12, 40), nullptr);
    ASSERT_NE(get_font_context(fonts_of(ctx()), 5, 40), nullptr);
    std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx(), 16, 0, palette.data()), SCRIVEL_OK);
    EXPECT_EQ(table_size(), 0u);
    font_context_t *again = get_font_context(fonts_of(ctx()), 12, 40);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(table_size(), 1u);
    EXPECT_EQ(again->face->size->metrics.y_ppem, 40);
}

// ---- The table's budget and remembered failures -------------------------------------

namespace {

font_context_t *table_entry(scrivel_t *ctx, int32_t font_index, int32_t pixel_size) {
    const font_context_key_t key = {font_index, pixel_size};
    return static_cast<font_context_t *>(g_hash_table_lookup(ctx->font_contexts, &key));
}

const char kZoomText[] = "Hi \u05e9\u05dc\u05d5\u05dd";  // Latin, Hebrew (and the catch-all)

}  // namespace

// A zoom through many budgets' worth of sizes, a clock drawn between its
// steps: between calls the table never holds more than the budget, the
// clock's font contexts (used at every step) are never released, and every
// frame draws what a fresh context draws, sizes that come back after their
// fonts were released included.
TEST(FontBudget, ZoomStaysWithinTheBudgetAndKeepsWhatIsUsed) {
    constexpr uint32_t kBudget = 8;
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr fresh = make_context(SCRIVEL_FORMAT_ARGB32);
    fonts_of(ctx.get()).budget = kBudget;
    const Rendered clock = render_text(ctx.get(), "12:30:45", 48);
    ASSERT_EQ(clock.render, SCRIVEL_OK);
    font_context_t *const clock_font = table_entry(ctx.get(), LATIN_FONT_INDEX, 33);
    ASSERT_NE(clock_font, nullptr);
    for (uint32_t size = 60; size < 100; size++) {
        SCOPED_TRACE(size);
        const Rendered zoom = render_text(ctx.get(), kZoomText, size);
        ASSERT_EQ(zoom.render, SCRIVEL_OK);
        if (size % 10 == 0) {
            EXPECT_TRUE(zoom.pixels == render_text(fresh.get(), kZoomText, size).pixels);
        }
        EXPECT_LE(g_hash_table_size(ctx->font_contexts), kBudget);
        EXPECT_TRUE(render_text(ctx.get(), "12:30:45", 48).pixels == clock.pixels);
        EXPECT_EQ(table_entry(ctx.get(), LATIN_FONT_INDEX, 33), clock_font) << "released";
    }
    EXPECT_EQ(table_entry(ctx.get(), LATIN_FONT_INDEX, 60 * 7 / 10), nullptr) << "never released";
    EXPECT_TRUE(render_text(ctx.get(), kZoomText, 60).pixels ==
                render_text(fresh.get(), kZoomText, 60).pixels);
}

// A layout and a render that need more font contexts than the budget keep
// every one of them until they end (the table is trimmed only between
// calls), and draw what a context with the full budget draws.
TEST(FontBudget, ACallNeedingMoreFontsThanTheBudgetHasThemAll) {
    const char *text = "Kamera \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 "
                       "\u0e2a\u0e27\u0e31\u0e2a \u4f60\u597d \u0928\u092e\u0938\u094d\u0924\u0947";
    ContextPtr full = make_context(SCRIVEL_FORMAT_ARGB32);
    const Rendered want = render_text(full.get(), text, 40);
    ASSERT_EQ(want.render, SCRIVEL_OK);
    ASSERT_GT(g_hash_table_size(full->font_contexts), 4u);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    fonts_of(ctx.get()).budget = 1;
    for (int round = 0; round < 3; round++) {
        const Rendered got = render_text(ctx.get(), text, 40 + round % 2);
        ASSERT_EQ(got.render, SCRIVEL_OK);
        if (round % 2 == 0) {
            EXPECT_TRUE(got.pixels == want.pixels);
        }
    }
}

// A font that cannot be made at a size is tried once for that font and
// size, however many characters need it: metrics that fail at one pixel
// (size 2), a size FreeType refuses (100000). A second layout tries nothing.
TEST(FontFailures, TriedOncePerFontAndSize) {
    const struct {
        uint32_t size;
        int32_t layout;
    } cases[] = {{2, SCRIVEL_OK}, {100000, SCRIVEL_ERR_INTERNAL}};
    const std::string text(1000, 'a');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        LogCapture log;
        const uint64_t made = fonts_of(ctx.get()).made;
        EXPECT_EQ(render_text(ctx.get(), text.c_str(), c.size).layout, c.layout);
        const uint64_t tried = fonts_of(ctx.get()).made - made;
        EXPECT_GE(tried, 1u);
        EXPECT_LE(tried, 4u);  // the Latin font, the catch-all and extra fonts of common characters
        const size_t told = log.all().size();
        EXPECT_EQ(render_text(ctx.get(), text.c_str(), c.size).layout, c.layout);
        EXPECT_EQ(fonts_of(ctx.get()).made - made, tried);
        EXPECT_EQ(log.all().size(), told);
    }
}

// ---- Key functions -------------------------------------------------------------------

TEST(FontContextKey, EqualityComparesBothFields) {
    const font_context_key_t a = {12, 40}, same = {12, 40}, other_size = {12, 41},
                             other_index = {13, 40}, swapped = {40, 12};
    EXPECT_TRUE(font_context_key_equal(&a, &same));
    EXPECT_FALSE(font_context_key_equal(&a, &other_size));
    EXPECT_FALSE(font_context_key_equal(&a, &other_index));
    EXPECT_FALSE(font_context_key_equal(&a, &swapped));

    LogCapture log;
    EXPECT_FALSE(font_context_key_equal(&a, nullptr));
    EXPECT_FALSE(font_context_key_equal(nullptr, &a));
    EXPECT_EQ(log.count("dazurivedi: Comparison function received NULL key"), 2u);
}

}  // namespace
