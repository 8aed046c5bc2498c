// Choosing a font per character by script (with the white-space rule and
// the last font for combining marks), and the glyphs that stand in a blob of
// their own.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include <unistd.h>

#include "support.h"

using namespace scrivel_test;

namespace {

constexpr int32_t kSize = 20;

class FontSelectTest : public ::testing::Test {
public:
    void SetUp() override {
        ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
        ASSERT_TRUE(ctx_);
    }
    scrivel_t *ctx() { return ctx_.get(); }

    FT_Face face_of(int32_t font_index) {
        font_context_t *fc = get_font_context(fonts_of(ctx()), font_index, kSize);
        EXPECT_NE(fc, nullptr) << "font " << font_index;
        return fc ? fc->face : nullptr;
    }
    bool has_glyph(int32_t font_index, gunichar c) {
        FT_Face face = face_of(font_index);
        return face && FT_Get_Char_Index(face, c) != 0;
    }
    // Whether the glyph of c in the font stands in a blob of its own.
    bool single_for_char(int32_t font_index, gunichar c) {
        FT_Face face = face_of(font_index);
        return is_single_blob_glyph(*(ctx())->single_blob_index_list, font_index, face ? FT_Get_Char_Index(face, c) : 0);
    }

    ContextPtr ctx_;
};

// The scripts the first 18 fonts are chosen for; every other goes to 17.
const std::map<int, int32_t> kScriptFonts = {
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

const gunichar kHan = 0x4E2D;
const gunichar kDevanagariKa = 0x0915;
const gunichar kThaiKoKai = 0x0E01;
const gunichar kArabicBeh = 0x0628;
const gunichar kHebrewAlef = 0x05D0;
const gunichar kTamilKa = 0x0B95;
const gunichar kCombiningAcute = 0x0301;
const gunichar kZeroWidthJoiner = 0x200D;
const gunichar kCombiningTilde = 0x0303;
const gunichar kIdeographicComma = 0x3001;  // Common: the Latin font's, which lacks it
const gunichar kTangsaLetter = 0x16A70;     // a script no installed font has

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
            const int32_t mark = select_font_index(fonts_of(ctx), choice_of(ctx), kCombiningAcute, kSize, 12);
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
        EXPECT_EQ(convert_unichar_to_font_index(fonts_of(ctx()), choice_of(ctx()), c.c, kSize), c.font) << std::hex << c.c;
        EXPECT_EQ(last_font_index, c.font) << std::hex << c.c;
    }
}

// A character its script's font lacks goes to the catch-all when that has
// it, else to the first extra font of its script that has it; one that no
// font has stays with the catch-all (its missing-glyph box) and is logged
// once per context.
TEST_F(FontSelectTest, MissingGlyphFallsBackToTheCatchAllThenTheExtraFonts) {
    ASSERT_EQ(script_to_font_index(g_unichar_get_script(kDevanagariKa)), 12);
    ASSERT_FALSE(has_glyph(12, kDevanagariKa)) << "the installed Noto Sans covers Devanagari";
    ASSERT_FALSE(has_glyph(17, kDevanagariKa));
    ASSERT_FALSE(has_glyph(12, kIdeographicComma));
    ASSERT_TRUE(has_glyph(17, kIdeographicComma));
    ASSERT_FALSE(has_glyph(17, kTangsaLetter));

    LogCapture log;
    const struct {
        gunichar c;
        int32_t font;
    } cases[] = {
        {kIdeographicComma, 17}, {kDevanagariKa, DEVANAGARI_FONT_INDEX}, {kTangsaLetter, 17}};
    for (int round = 0; round < 2; round++) {
        for (const auto &c : cases) {
            last_font_index = 5;
            EXPECT_EQ(convert_unichar_to_font_index(fonts_of(ctx()), choice_of(ctx()), c.c, kSize), c.font) << std::hex << c.c;
            EXPECT_EQ(last_font_index, c.font);
            last_font_index = 5;
            EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), c.c, kSize + round, 12), c.font) << std::hex << c.c;
        }
    }
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].message, "dazurivedi: No font has the character U+16A70");
    EXPECT_EQ(log.all()[0].priority, LOG_WARNING);
    ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
    EXPECT_EQ(convert_unichar_to_font_index(fonts_of(other.get()), choice_of(other.get()), kTangsaLetter, kSize), 17);
    EXPECT_EQ(log.all().size(), 2u);
}

// A context names at most 64 characters without a font, then says once
// that there are more.
TEST_F(FontSelectTest, CharactersWithoutFontAreNamedUpToALimit) {
    LogCapture log;
    for (gunichar c = kTangsaLetter; c < kTangsaLetter + 70; c++) {
        ASSERT_EQ(g_unichar_get_script(c), G_UNICODE_SCRIPT_TANGSA);
        for (int round = 0; round < 2; round++) convert_unichar_to_font_index(fonts_of(ctx()), choice_of(ctx()), c, kSize);
    }
    ASSERT_EQ(log.all().size(), 65u);
    EXPECT_EQ(log.all()[63].message, "dazurivedi: No font has the character U+16AAF");
    EXPECT_EQ(log.all()[64].message, "dazurivedi: More characters without a font; not named");
}

TEST_F(FontSelectTest, WhiteSpaceKeepsThePreviousFontWithoutLookup) {
    const int32_t fresh_size = 37;  // no font context exists at this size yet
    const guint table_size = g_hash_table_size(ctx()->font_contexts);
    for (gunichar space : {gunichar(' '), gunichar('\t'), gunichar(0x00A0), gunichar(0x3000)}) {
        for (int32_t previous : {12, 16, 17, 5, 1}) {
            last_font_index = 9;
            EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), space, fresh_size, previous), previous)
                << std::hex << space << std::dec << " after " << previous;
            EXPECT_EQ(last_font_index, 9);
        }
    }
    EXPECT_EQ(g_hash_table_size(ctx()->font_contexts), table_size) << "no font context was made";

    // A Thai letter, then a space: the space stays with Thai.
    int32_t previous = select_font_index(fonts_of(ctx()), choice_of(ctx()), kThaiKoKai, kSize, 12);
    ASSERT_EQ(previous, 16);
    ASSERT_EQ(last_font_index, 16);
    last_font_index = 7;
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), ' ', kSize, previous), 16);
    EXPECT_EQ(last_font_index, 7);

    // Only not white space looks the font up.
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), 'A', fresh_size, 16), 12);
    EXPECT_EQ(last_font_index, 12);
    EXPECT_GT(g_hash_table_size(ctx()->font_contexts), table_size);
}

TEST_F(FontSelectTest, WhiteSpaceAfterArabicGoesThroughTheTable) {
    int32_t previous = select_font_index(fonts_of(ctx()), choice_of(ctx()), kArabicBeh, kSize, 12);
    ASSERT_EQ(previous, 0);
    ASSERT_EQ(last_font_index, 0);
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), ' ', kSize, previous), 12);
    EXPECT_EQ(last_font_index, 12);
    last_font_index = 0;
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), 0x00A0, kSize, 0), 12);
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
        const int32_t previous = select_font_index(fonts_of(ctx()), choice_of(ctx()), c.base, kSize, 12);
        ASSERT_EQ(previous, c.base_font);
        EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), c.mark, kSize, previous), c.expected)
            << std::hex << c.base << " + " << c.mark;
        EXPECT_EQ(last_font_index, c.expected);
    }
    // At the start of a line a mark takes the font chosen last anywhere,
    // here in another context.
    ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
    ASSERT_EQ(convert_unichar_to_font_index(fonts_of(other.get()), choice_of(other.get()), kHebrewAlef, kSize), 5);
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), kZeroWidthJoiner, kSize, 12), 5);
}

// A chosen font whose file is missing: the character goes on as if the font
// lacked it (here to the catch-all's box), the file is logged once per
// context, and last_font_index keeps its value.
TEST_F(FontSelectTest, MissingFontFileGivesTheCatchAll) {
    FontPathOverride missing(14, kMissingFont);
    const int32_t fresh_size = 29;
    LogCapture log;
    for (int attempt = 0; attempt < 2; attempt++) {
        last_font_index = 3;
        EXPECT_EQ(convert_unichar_to_font_index(fonts_of(ctx()), choice_of(ctx()), kTamilKa, fresh_size), 17);
        EXPECT_EQ(last_font_index, 3);
    }
    const std::regex expected("dazurivedi: convert_unichar_to_font_index:[0-9]+ Could not get context");
    size_t matches = 0;
    for (const LogEntry &e : log.all()) {
        if (!std::regex_match(e.message, expected)) continue;
        matches++;
        EXPECT_EQ(e.priority, LOG_ERR);
    }
    EXPECT_EQ(matches, 1u);
    EXPECT_EQ(log.count_prefix(std::string("dazurivedi: Unable to create new face for font: ") +
                               kMissingFont),
              1u);
    EXPECT_EQ(log.count("dazurivedi: No font has the character U+0B95"), 1u);
    EXPECT_EQ(log.all().size(), 3u);
    // Through the white-space rule too: a space after the failed Tamil
    // letter stays with the catch-all.
    EXPECT_EQ(select_font_index(fonts_of(ctx()), choice_of(ctx()), ' ', fresh_size, 17), 17);
}

// Digits and accents of the Latin font stand alone; the same glyph index
// in any other font does not.
TEST_F(FontSelectTest, SingleBlobGlyphsAreDigitsAndAccentsOfTheLatinFont) {
    for (gunichar digit = '0'; digit <= '9'; digit++)
        EXPECT_TRUE(single_for_char(12, digit)) << "digit " << char(digit);
    for (gunichar accent : {0x00B4u, 0x0060u, 0x02C6u, 0x02DBu, 0x0483u})
        EXPECT_TRUE(single_for_char(12, accent)) << std::hex << accent;
    EXPECT_FALSE(single_for_char(12, 'A'));
    EXPECT_FALSE(single_for_char(12, ':'));

    ASSERT_TRUE(has_glyph(0, '7')) << "installed Noto Sans Arabic lacks digits";
    EXPECT_FALSE(single_for_char(0, '7'));
    EXPECT_FALSE(single_for_char(17, '7'));
    const uint32_t seven = FT_Get_Char_Index(face_of(12), '7');
    for (int32_t font : {0, 5, 16, 17, 18})
        EXPECT_FALSE(is_single_blob_glyph(*(ctx())->single_blob_index_list, font, seven)) << "font " << font;
}

TEST_F(FontSelectTest, SingleBlobLookupFindsExactlyTheListed) {
    const glyph_index_list_t *list = ctx()->single_blob_index_list;
    ASSERT_EQ(list->count, 24u);
    FT_Face latin = face_of(12);
    for (FT_Long index = 0; index < latin->num_glyphs; index++) {
        const bool listed =
            std::find(list->indices, list->indices + list->count, uint32_t(index)) !=
            list->indices + list->count;
        ASSERT_EQ(is_single_blob_glyph(*(ctx())->single_blob_index_list, 12, uint32_t(index)), listed) << "glyph " << index;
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
            EXPECT_EQ(is_single_blob_glyph(*(ctx())->single_blob_index_list, 12, probe), listed)
                << "length " << n << " probe " << probe;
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
    font_context_t *latin = get_font_context(fonts_of(ctx.get()), 12, kSize);
    ASSERT_NE(latin, nullptr);
    for (gunichar c : {gunichar('0'), gunichar('7'), gunichar('A'), gunichar(0x00B4)})
        EXPECT_FALSE(is_single_blob_glyph(*(ctx.get())->single_blob_index_list, 12, FT_Get_Char_Index(latin->face, c)))
            << char(c);
    EXPECT_FALSE(is_single_blob_glyph(*(ctx.get())->single_blob_index_list, 12, 0));
}

// ---- Conservative choice --------------------------------------------------------

namespace {

// The rule before the extra fonts existed, written out on its own: the
// script table of the first 18 fonts, the glyph test, the catch-all, and the
// last font for combining marks.
class OldRule {
public:
    explicit OldRule(FontSelectTest *fonts) : fonts_(fonts) {}
    static int32_t table(GUnicodeScript script) {
        const auto it = kScriptFonts.find(script);
        return it == kScriptFonts.end() ? 17 : it->second;
    }
    int32_t choose(gunichar c, int32_t previous) {
        if (previous != 0 && g_unichar_isspace(c)) return previous;
        const GUnicodeScript script = g_unichar_get_script(c);
        int32_t font = script == G_UNICODE_SCRIPT_INHERITED ? last : table(script);
        if (!fonts_->has_glyph(font, c)) font = 17;
        last = font;
        return font;
    }
    int32_t last = 17;

private:
    FontSelectTest *fonts_;
};

// Characters a person types: assigned, and neither controls, surrogates nor
// private use (whose glyphs, where a font has any, mean nothing in common).
bool typed(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_CONTROL:
        return false;
    default:
        return true;
    }
}

}  // namespace

// Every typed character on its own: one that the old rule drew with a real
// glyph keeps its font; one it drew as a box gets the first extra font of
// the whole list that has it (the lookup by script finds no other), or stays
// with the catch-all when none has it. Every extra font is reached.
TEST_F(FontSelectTest, ConservativeChoiceOverEveryCharacter) {
    LogCapture quiet;  // the characters without a font are logged
    OldRule old(this);
    std::vector<FT_Face> extra;
    for (int32_t font = FIRST_EXTRA_FONT_INDEX; font < NUM_FONTS; font++) extra.push_back(face_of(font));
    std::set<int32_t> reached;
    size_t drawn = 0, rescued = 0, boxes = 0;
    for (gunichar c = 0; c < 0x110000; c++) {
        if (!typed(c)) continue;
        old.last = last_font_index = 12;
        const int32_t before = old.choose(c, 12);
        last_font_index = 12;
        const int32_t now = convert_unichar_to_font_index(fonts_of(ctx()), choice_of(ctx()), c, kSize);
        if (has_glyph(before, c)) {
            drawn++;
            ASSERT_EQ(now, before) << std::hex << "U+" << c;
            continue;
        }
        int32_t first = 17;
        for (size_t i = 0; i < extra.size() && first == 17; i++)
            if (FT_Get_Char_Index(extra[i], c) != 0) first = FIRST_EXTRA_FONT_INDEX + int32_t(i);
        ASSERT_EQ(now, first) << std::hex << "U+" << c;
        reached.insert(now);
        (now == 17 ? boxes : rescued)++;
    }
    for (int32_t font = FIRST_EXTRA_FONT_INDEX; font < NUM_FONTS; font++)
        EXPECT_EQ(reached.count(font), 1u) << "no character reaches font " << font << " "
                                           << get_font_path(font);
    // Not vacuous: what the installed fonts gave when this was written was
    // 39204 drawn as before, 28309 boxes drawn now, 81673 boxes left.
    EXPECT_GT(drawn, 35000u);
    EXPECT_GT(rescued, 25000u);
    std::printf("%zu characters drawn as before, %zu boxes now drawn, %zu still boxes\n", drawn,
                rescued, boxes);
}

// Lines of text, with the white-space rule and combining marks: characters
// keep the font the old rule gave them where it drew them, except those that
// follow a character that is no longer a box (white space and combining
// marks), which go with it.
TEST_F(FontSelectTest, ConservativeChoiceOverLines) {
    const char *lines[] = {
        "Camera 3 \u00b7 Entrance 12:30",
        "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u00b7 "
        "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
        "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e \u00b7 "
        "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35",
        "\u0915\u094d\u0937\u093f \u0915\u200d\u094d\u0937 \u0915\u0951 \u0964 12",
        "\u0532\u0561\u0580\u0587 \u1230\u120b\u121d \u179f\u17bd\u179f\u17d2\u178f\u17b8 "
        "\u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca",
        "\u4f60\u597d\uff0c\u4e16\u754c e\u0301 \u05d0\u0301 \u0e01\u0303 \u0915\u0301",
    };
    OldRule old(this);
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        old.last = last_font_index = 17;
        int32_t old_previous = 12, new_previous = 12, new_last = 17;
        for (const char *p = line; *p; p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            const bool space = g_unichar_isspace(c);
            const bool mark = !space && g_unichar_get_script(c) == G_UNICODE_SCRIPT_INHERITED;
            const bool base_moved = space ? old_previous != new_previous && old_previous != 0
                                          : mark && old.last != new_last;
            const int32_t base = space ? new_previous : new_last;
            const int32_t before = old.choose(c, old_previous);
            const int32_t now = select_font_index(fonts_of(ctx()), choice_of(ctx()), c, kSize, new_previous);
            if (!has_glyph(before, c)) {
                EXPECT_TRUE(now == 17 || has_glyph(now, c)) << std::hex << "U+" << c;
            } else if (base_moved && (space || has_glyph(base, c))) {
                EXPECT_EQ(now, base) << std::hex << "U+" << c;
            } else if (base_moved) {
                EXPECT_TRUE(now == 17 || has_glyph(now, c)) << std::hex << "U+" << c;
            } else {
                EXPECT_EQ(now, before) << std::hex << "U+" << c;
            }
            if (!space || new_previous == 0) new_last = now;
            old_previous = before;
            new_previous = now;
        }
    }
}
