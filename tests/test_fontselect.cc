// Choosing a font per character by script (with the white-space rule and
// the last font for combining marks), and mapping shaped glyphs back to a
// font index by family name with the single-blob flag.
#include <algorithm>
#include <map>
#include <regex>

#include <unistd.h>

#include "support.h"

using namespace scrivel_test;

namespace {

constexpr int32_t kSize = 20;

class FontSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
        ASSERT_TRUE(ctx_);
    }
    scrivel_t *ctx() { return ctx_.get(); }

    FT_Face face_of(int32_t font_index) {
        font_context_t *fc = get_font_context(ctx(), font_index, kSize);
        EXPECT_NE(fc, nullptr) << "font " << font_index;
        return fc ? fc->face : nullptr;
    }
    bool has_glyph(int32_t font_index, gunichar c) {
        FT_Face face = face_of(font_index);
        return face && FT_Get_Char_Index(face, c) != 0;
    }
    // A shaped glyph as the shaper hands it out: a glyph index in a face.
    shaped_glyph_t glyph(FT_Face face, uint32_t index) {
        shaped_glyph_t g = {};
        g.index = index;
        g.ftface = face;
        return g;
    }
    shaped_glyph_t glyph_for_char(int32_t font_index, gunichar c) {
        FT_Face face = face_of(font_index);
        return glyph(face, face ? FT_Get_Char_Index(face, c) : 0);
    }
    int32_t family_index(const shaped_glyph_t &g, bool *single) {
        *single = true;  // must be written on every path
        return family_to_font_index(ctx(), g.ftface, g.index, single);
    }

    ContextPtr ctx_;
};

const gunichar kHan = 0x4E2D;
const gunichar kDevanagariKa = 0x0915;
const gunichar kThaiKoKai = 0x0E01;
const gunichar kArabicBeh = 0x0628;
const gunichar kHebrewAlef = 0x05D0;
const gunichar kTamilKa = 0x0B95;
const gunichar kCombiningAcute = 0x0301;
const gunichar kZeroWidthJoiner = 0x200D;
const gunichar kCombiningTilde = 0x0303;

}  // namespace

TEST(FontSelectFresh, CombiningMarkFirstInTheProcessGivesTheCatchAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process starts with the library freshly loaded.
    EXPECT_EXIT(
        {
            const int32_t initial = last_font_index;
            scrivel_t *ctx = nullptr;
            if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) _exit(2);
            const int32_t after_init = last_font_index;
            const int32_t mark = select_font_index(ctx, kCombiningAcute, kSize, 12);
            scrivel_destroy(ctx);
            _exit(initial == 17 && after_init == 17 && mark == 17 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FontSelectTest, LettersTakeTheFontOfTheirScript) {
    const struct {
        gunichar c;
        int32_t font;
    } cases[] = {
        {'A', 12},        {'!', 12},        {0x0416, 12} /* Cyrillic */, {0x03A9, 12} /* Greek */,
        {kArabicBeh, 0},  {0x0995, 1},      {0x10D0, 2},  {0x0A95, 3},   {0x0A15, 4},
        {kHebrewAlef, 5}, {0xA98F, 6},      {0x0C95, 7},  {0x0E81, 8},   {0x0D15, 9},
        {0x1000, 10},     {0x0B15, 11},     {0x1B8A, 13}, {kTamilKa, 14}, {0x0C15, 15},
        {kThaiKoKai, 16}, {kHan, 17},       {0x3105, 17} /* Bopomofo */,
    };
    for (const auto &c : cases) {
        last_font_index = c.font == 3 ? 4 : 3;
        EXPECT_EQ(convert_unichar_to_font_index(ctx(), c.c, kSize), c.font) << std::hex << c.c;
        EXPECT_EQ(last_font_index, c.font) << std::hex << c.c;
        // Every font maps back to itself through its face's family name.
        bool single = false;
        EXPECT_EQ(family_index(glyph_for_char(c.font, c.c), &single), c.font) << std::hex << c.c;
    }
}

TEST_F(FontSelectTest, MissingGlyphFallsBackToTheCatchAll) {
    ASSERT_EQ(script_to_font_index(g_unichar_get_script(kDevanagariKa)), 12);
    ASSERT_FALSE(has_glyph(12, kDevanagariKa)) << "the installed Noto Sans covers Devanagari";
    last_font_index = 5;
    EXPECT_EQ(convert_unichar_to_font_index(ctx(), kDevanagariKa, kSize), 17);
    EXPECT_EQ(last_font_index, 17);
    last_font_index = 5;
    EXPECT_EQ(select_font_index(ctx(), kDevanagariKa, kSize, 12), 17);
    EXPECT_EQ(last_font_index, 17);
}

TEST_F(FontSelectTest, WhiteSpaceKeepsThePreviousFontWithoutLookup) {
    const int32_t fresh_size = 37;  // no font context exists at this size yet
    const guint table_size = g_hash_table_size(ctx()->font_contexts);
    for (gunichar space : {gunichar(' '), gunichar('\t'), gunichar(0x00A0), gunichar(0x3000)}) {
        for (int32_t previous : {12, 16, 17, 5, 1}) {
            last_font_index = 9;
            EXPECT_EQ(select_font_index(ctx(), space, fresh_size, previous), previous)
                << std::hex << space << std::dec << " after " << previous;
            EXPECT_EQ(last_font_index, 9);
        }
    }
    EXPECT_EQ(g_hash_table_size(ctx()->font_contexts), table_size) << "no font context was made";

    // A Thai letter, then a space: the space stays with Thai.
    int32_t previous = select_font_index(ctx(), kThaiKoKai, kSize, 12);
    ASSERT_EQ(previous, 16);
    ASSERT_EQ(last_font_index, 16);
    last_font_index = 7;
    EXPECT_EQ(select_font_index(ctx(), ' ', kSize, previous), 16);
    EXPECT_EQ(last_font_index, 7);

    // Only not white space looks the font up.
    EXPECT_EQ(select_font_index(ctx(), 'A', fresh_size, 16), 12);
    EXPECT_EQ(last_font_index, 12);
    EXPECT_GT(g_hash_table_size(ctx()->font_contexts), table_size);
}

TEST_F(FontSelectTest, WhiteSpaceAfterArabicGoesThroughTheTable) {
    int32_t previous = select_font_index(ctx(), kArabicBeh, kSize, 12);
    ASSERT_EQ(previous, 0);
    ASSERT_EQ(last_font_index, 0);
    EXPECT_EQ(select_font_index(ctx(), ' ', kSize, previous), 12);
    EXPECT_EQ(last_font_index, 12);
    last_font_index = 0;
    EXPECT_EQ(select_font_index(ctx(), 0x00A0, kSize, 0), 12);
    EXPECT_EQ(last_font_index, 12);
}

TEST_F(FontSelectTest, CombiningMarksFollowTheLastChosenFont) {
    ASSERT_EQ(g_unichar_get_script(kCombiningAcute), G_UNICODE_SCRIPT_INHERITED);
    ASSERT_EQ(g_unichar_get_script(kZeroWidthJoiner), G_UNICODE_SCRIPT_INHERITED);
    ASSERT_EQ(g_unichar_get_script(kCombiningTilde), G_UNICODE_SCRIPT_INHERITED);
    ASSERT_TRUE(has_glyph(5, kZeroWidthJoiner)) << "installed Noto Sans Hebrew lacks U+200D";
    ASSERT_FALSE(has_glyph(5, kCombiningAcute)) << "installed Noto Sans Hebrew has U+0301";
    ASSERT_TRUE(has_glyph(16, kCombiningTilde)) << "installed Noto Sans Thai lacks U+0303";
    ASSERT_TRUE(has_glyph(12, kCombiningAcute));

    const struct {
        gunichar base;
        int32_t base_font;
        gunichar mark;
        int32_t expected;
    } cases[] = {
        {kHebrewAlef, 5, kZeroWidthJoiner, 5},
        {kHebrewAlef, 5, kCombiningAcute, 17},
        {kThaiKoKai, 16, kCombiningTilde, 16},
        {'e', 12, kCombiningAcute, 12},
        {kHan, 17, kCombiningAcute, 17},
    };
    for (const auto &c : cases) {
        const int32_t previous = select_font_index(ctx(), c.base, kSize, 12);
        ASSERT_EQ(previous, c.base_font);
        EXPECT_EQ(select_font_index(ctx(), c.mark, kSize, previous), c.expected)
            << std::hex << c.base << " + " << c.mark;
        EXPECT_EQ(last_font_index, c.expected);
    }
    // At the start of a line a mark takes the font chosen last anywhere,
    // here in another context.
    ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
    ASSERT_EQ(convert_unichar_to_font_index(other.get(), kHebrewAlef, kSize), 5);
    EXPECT_EQ(select_font_index(ctx(), kZeroWidthJoiner, kSize, 12), 5);
}

TEST_F(FontSelectTest, MissingFontFileGivesTheCatchAll) {
    FontPathOverride missing(14, kMissingFont);
    const int32_t fresh_size = 29;
    for (int attempt = 0; attempt < 2; attempt++) {
        LogCapture log;
        last_font_index = 3;
        EXPECT_EQ(convert_unichar_to_font_index(ctx(), kTamilKa, fresh_size), 17);
        EXPECT_EQ(last_font_index, 3);
        const std::regex expected("dazurivedi: convert_unichar_to_font_index:[0-9]+ Could not get context");
        size_t matches = 0;
        for (const LogEntry &e : log.all()) {
            if (!std::regex_match(e.message, expected)) continue;
            matches++;
            EXPECT_EQ(e.priority, LOG_ERR);
        }
        EXPECT_EQ(matches, 1u) << "attempt " << attempt;
        EXPECT_EQ(log.count_prefix(std::string("dazurivedi: Unable to create new face for font: ") +
                                   kMissingFont),
                  1u);
    }
    // Through the white-space rule too: a space after the failed Tamil
    // letter stays with the catch-all.
    EXPECT_EQ(select_font_index(ctx(), ' ', fresh_size, 17), 17);
}

TEST_F(FontSelectTest, ScriptTableCoversEveryScript) {
    const std::map<int, int32_t> listed = {
        {G_UNICODE_SCRIPT_COMMON, 12},    {G_UNICODE_SCRIPT_ARABIC, 0},
        {G_UNICODE_SCRIPT_BENGALI, 1},    {G_UNICODE_SCRIPT_CYRILLIC, 12},
        {G_UNICODE_SCRIPT_DEVANAGARI, 12}, {G_UNICODE_SCRIPT_GEORGIAN, 2},
        {G_UNICODE_SCRIPT_GREEK, 12},     {G_UNICODE_SCRIPT_GUJARATI, 3},
        {G_UNICODE_SCRIPT_GURMUKHI, 4},   {G_UNICODE_SCRIPT_HEBREW, 5},
        {G_UNICODE_SCRIPT_KANNADA, 7},    {G_UNICODE_SCRIPT_LAO, 8},
        {G_UNICODE_SCRIPT_LATIN, 12},     {G_UNICODE_SCRIPT_MALAYALAM, 9},
        {G_UNICODE_SCRIPT_MYANMAR, 10},   {G_UNICODE_SCRIPT_ORIYA, 11},
        {G_UNICODE_SCRIPT_TAMIL, 14},     {G_UNICODE_SCRIPT_TELUGU, 15},
        {G_UNICODE_SCRIPT_THAI, 16},      {G_UNICODE_SCRIPT_SUNDANESE, 13},
        {G_UNICODE_SCRIPT_JAVANESE, 6},
    };
    // The GLib numbers the table is written against.
    EXPECT_EQ(G_UNICODE_SCRIPT_DEVANAGARI, 10);
    EXPECT_EQ(G_UNICODE_SCRIPT_SUNDANESE, 70);
    EXPECT_EQ(G_UNICODE_SCRIPT_JAVANESE, 84);
    for (int value = -1; value <= 200; value++) {
        const GUnicodeScript script = static_cast<GUnicodeScript>(value);
        if (script == G_UNICODE_SCRIPT_INHERITED) continue;
        const auto it = listed.find(value);
        EXPECT_EQ(script_to_font_index(script), it == listed.end() ? 17 : it->second)
            << "script " << value;
    }
    for (int32_t last : {0, 5, 9, 17}) {
        last_font_index = last;
        EXPECT_EQ(script_to_font_index(G_UNICODE_SCRIPT_INHERITED), last);
    }
}

TEST_F(FontSelectTest, FamilyNamesMapBackWithTheSingleBlobFlag) {
    bool single = false;
    for (gunichar digit = '0'; digit <= '9'; digit++) {
        EXPECT_EQ(family_index(glyph_for_char(12, digit), &single), 12);
        EXPECT_TRUE(single) << "digit " << char(digit);
    }
    for (gunichar accent : {0x00B4u, 0x0060u, 0x02C6u, 0x02DBu, 0x0483u}) {
        EXPECT_EQ(family_index(glyph_for_char(12, accent), &single), 12);
        EXPECT_TRUE(single) << std::hex << accent;
    }
    EXPECT_EQ(family_index(glyph_for_char(12, 'A'), &single), 12);
    EXPECT_FALSE(single);
    EXPECT_EQ(family_index(glyph_for_char(12, ':'), &single), 12);
    EXPECT_FALSE(single);

    // Digits of other faces are never single-blob glyphs, even where their
    // glyph index is one of the list's.
    ASSERT_TRUE(has_glyph(0, '7')) << "installed Noto Sans Arabic lacks digits";
    EXPECT_EQ(family_index(glyph_for_char(0, '7'), &single), 0);
    EXPECT_FALSE(single);
    EXPECT_EQ(family_index(glyph_for_char(17, '7'), &single), 17);
    EXPECT_FALSE(single);
    const uint32_t seven = FT_Get_Char_Index(face_of(12), '7');
    for (int32_t font : {5, 16, 17}) {
        EXPECT_EQ(family_index(glyph(face_of(font), seven), &single), font);
        EXPECT_FALSE(single) << "font " << font;
    }
    // The catch-all's face has a family name of its own.
    ASSERT_NE(face_of(17)->family_name, nullptr);
    EXPECT_STRNE(face_of(17)->family_name, "Noto Sans");
    EXPECT_EQ(family_index(glyph_for_char(17, kHan), &single), 17);
    EXPECT_FALSE(single);
}

TEST_F(FontSelectTest, SingleBlobLookupFindsExactlyTheListed) {
    const glyph_index_list_t *list = ctx()->single_blob_index_list;
    ASSERT_EQ(list->count, 24u);
    FT_Face latin = face_of(12);
    bool single = false;
    for (FT_Long index = 0; index < latin->num_glyphs; index++) {
        const bool listed =
            std::find(list->indices, list->indices + list->count, uint32_t(index)) !=
            list->indices + list->count;
        EXPECT_EQ(family_index(glyph(latin, uint32_t(index)), &single), 12);
        ASSERT_EQ(single, listed) << "glyph " << index;
    }

    // Lists of every length up to 9, probed at, between and around entries.
    glyph_index_list_t *own = ctx()->single_blob_index_list;
    const glyph_index_list_t saved = *own;
    uint32_t entries[9];
    for (uint32_t n = 0; n <= 9; n++) {
        for (uint32_t k = 0; k < n; k++) entries[k] = 10 + 3 * k;
        own->indices = entries;
        own->count = n;
        for (uint32_t probe = 0; probe < 10 + 3 * 9 + 2; probe++) {
            const bool listed = probe >= 10 && (probe - 10) % 3 == 0 && (probe - 10) / 3 < n;
            family_index(glyph(latin, probe), &single);
            EXPECT_EQ(single, listed) << "length " << n << " probe " << probe;
        }
    }
    *own = saved;
}

TEST(FontSelectEmptyList, NoGlyphIsSingleBlobWithAnEmptyList) {
    scrivel_t *raw = nullptr;
    {
        FontPathOverride missing(12, kMissingFont);
        LogCapture log;
        ASSERT_EQ(scrivel_init(&raw, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    }
    ContextPtr ctx(raw);
    ASSERT_EQ(ctx->single_blob_index_list->count, 0u);
    EXPECT_EQ(ctx->single_blob_index_list->indices, nullptr);
    font_context_t *latin = get_font_context(ctx.get(), 12, kSize);
    ASSERT_NE(latin, nullptr);
    for (gunichar c : {gunichar('0'), gunichar('7'), gunichar('A'), gunichar(0x00B4)}) {
        shaped_glyph_t g = {};
        g.index = FT_Get_Char_Index(latin->face, c);
        g.ftface = latin->face;
        bool single = true;
        EXPECT_EQ(family_to_font_index(ctx.get(), g.ftface, g.index, &single), 12);
        EXPECT_FALSE(single) << char(c);
    }
    shaped_glyph_t notdef = {};
    notdef.ftface = latin->face;
    bool single = true;
    EXPECT_EQ(family_to_font_index(ctx.get(), notdef.ftface, notdef.index, &single), 12);
    EXPECT_FALSE(single);
}
