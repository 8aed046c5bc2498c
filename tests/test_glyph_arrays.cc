// Shaping lines into glyph blobs: runs of one font, single-glyph blobs,
// visual order, blob coordinates and extents, and lines that cannot be
// shaped completely.
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

// The pixel size that the default font size 48 lays out at.
constexpr int32_t kPixelSize = 33;

// What one blob should hold: its font and the characters whose glyphs it
// carries, in visual order.
struct BlobSpec {
    int32_t font_index;
    std::u32string chars;
};

class ShapingTest : public ::testing::Test {
protected:
    ContextPtr ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
    LogCapture log_;

    font_context_t *font(int32_t font_index) {
        font_context_t *context = get_font_context(fonts_of(ctx_.get()), font_index, kPixelSize);
        EXPECT_NE(context, nullptr) << "font " << font_index;
        return context;
    }

    uint32_t glyph_of(int32_t font_index, char32_t c) {
        return FT_Get_Char_Index(font(font_index)->face, c);
    }

    // Shapes every text as one line of a glyph arrays record.
    GlyphArraysPtr shape(const std::vector<std::string> &texts) {
        std::vector<char *> lines;
        for (const std::string &t : texts) lines.push_back(const_cast<char *>(t.c_str()));
        return GlyphArraysPtr(shape_lines(ctx_.get(), kPixelSize, lines.data(),
                                               static_cast<int32_t>(lines.size())));
    }

    // The glyphs the shaper gives for the text drawn from one font only.
    static std::vector<shaped_glyph_t> reference_glyphs(hb_font_t *font, const std::string &text) {
        std::vector<uint32_t> chars;
        decode_line(text.c_str(), chars);
        const std::vector<hb_font_t *> fonts(chars.size(), font);
        std::vector<shaped_glyph_t> glyphs;
        Shaper shaper;
        EXPECT_TRUE(shaper.shape(chars.data(), chars.size(), fonts.data(), glyphs));
        return glyphs;
    }
};

void expect_same_extents(const cairo_text_extents_t &a, const cairo_text_extents_t &b) {
    EXPECT_DOUBLE_EQ(a.x_bearing, b.x_bearing);
    EXPECT_DOUBLE_EQ(a.y_bearing, b.y_bearing);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_DOUBLE_EQ(a.height, b.height);
    EXPECT_DOUBLE_EQ(a.x_advance, b.x_advance);
    EXPECT_DOUBLE_EQ(a.y_advance, b.y_advance);
}

TEST_F(ShapingTest, LinesAreCutIntoRunsOfOneFont) {
    struct Case {
        std::string text;
        std::vector<BlobSpec> blobs;
    };
    const Case cases[] = {
        // Every digit stands alone, and so does the colon between two of them.
        {"12:30", {{12, U"1"}, {12, U"2"}, {12, U":"}, {12, U"3"}, {12, U"0"}}},
        {"ab12cd", {{12, U"ab"}, {12, U"1"}, {12, U"2"}, {12, U"cd"}}},
        // Spaces keep the Latin font, so the whole line is one run.
        {"Hello big world", {{12, U"Hello big world"}}},
        {"\u4e2d", {{17, U"\u4e2d"}}},
        {"a\u4e2db", {{12, U"a"}, {17, U"\u4e2d"}, {12, U"b"}}},
        // A space after a Han character is drawn from the catch-all font.
        {"\u4e2d a", {{17, U"\u4e2d "}, {12, U"a"}}},
        // Hebrew runs right to left; blobs and glyphs come in visual order.
        {"Hello \u05e9\u05dc\u05d5\u05dd", {{12, U"Hello "}, {5, U"\u05dd\u05d5\u05dc\u05e9"}}},
        {"\u05e9\u05dc\u05d5\u05dd Hello", {{12, U"Hello"}, {5, U" \u05dd\u05d5\u05dc\u05e9"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        GlyphArraysPtr arrays = shape({c.text});
        ASSERT_EQ(arrays->num_lines, 1u);
        const scrivel_line_t &line = arrays->lines[0];
        ASSERT_EQ(line.num_blobs, c.blobs.size());
        for (size_t b = 0; b < c.blobs.size(); b++) {
            SCOPED_TRACE(b);
            const scrivel_blob_t &blob = line.blobs[b];
            EXPECT_EQ(blob.font_index, c.blobs[b].font_index);
            ASSERT_EQ(blob.num_glyphs, static_cast<int32_t>(c.blobs[b].chars.size()));
            for (int32_t g = 0; g < blob.num_glyphs; g++)
                EXPECT_EQ(blob.glyphs[g].index, glyph_of(blob.font_index, c.blobs[b].chars[g]))
                    << "glyph " << g;
        }
    }
    EXPECT_TRUE(log_.all().empty());
}

// How font spacing cuts a line into runs (given as their characters, in
// visual order), against the number of runs of runs spacing: a space
// between Arabic words is the Arabic font's (one run, as the font spaces
// it), a titlo stays in its letter's run, a mark stays with its digit, and
// the digits of every script stand alone.
TEST_F(ShapingTest, FontSpacingKeepsClustersAndFontsTogetherAndDigitsApart) {
    struct Case {
        const char *text;
        size_t runs;  // in runs spacing
        std::vector<std::string> font_runs;
    };
    const Case cases[] = {
        {"\u0643\u062a\u0627\u0628 \u062c\u062f\u064a\u062f", 3,
         {"\u0643\u062a\u0627\u0628 \u062c\u062f\u064a\u062f"}},
        {"\u0431\u0433\u0483\u044a", 3, {"\u0431\u0433\u0483\u044a"}},
        {"x1\u0301y", 3, {"x", "1\u0301", "y"}},
        {"\u0661\u0662:\u0663\u0660", 3, {"\u0661", "\u0662", ":", "\u0663", "\u0660"}},
        {"\u0967\u0968:\u0969", 3, {"\u0967", "\u0968", ":", "\u0969"}},
        {"12:30", 5, {"1", "2", ":", "3", "0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> chars;
        decode_line(c.text, chars);
        for (uint32_t spacing : {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_FONT}) {
            SCOPED_TRACE(spacing == SCRIVEL_SPACING_FONT ? "font spacing" : "runs spacing");
            scrivel_line_t line{};
            shape_line(ctx_.get(), kPixelSize, c.text, &line, nullptr, spacing);
            // Each run's characters, from the clusters of its glyphs (the
            // line's decoded characters are the work's until the next line).
            const std::vector<shaped_glyph_t> &glyphs = state_of(ctx_.get()).layout.glyphs;
            std::vector<uint32_t> starts;  // every cluster's first character
            for (const shaped_glyph_t &g : glyphs) starts.push_back(g.cluster);
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            std::vector<std::string> runs;
            size_t next = 0;
            for (uint32_t b = 0; b < line.num_blobs; b++) {
                std::vector<uint32_t> clusters;
                for (int32_t g = 0; g < line.blobs[b].num_glyphs; g++, next++)
                    clusters.push_back(glyphs[next].cluster);
                std::sort(clusters.begin(), clusters.end());
                clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
                std::string text;
                for (uint32_t k : clusters) {
                    // A cluster is its first character and those after it up to the next cluster.
                    const auto after = std::upper_bound(starts.begin(), starts.end(), k);
                    const uint32_t end = after == starts.end() ? static_cast<uint32_t>(chars.size()) : *after;
                    for (uint32_t i = k; i < end; i++) {
                        char utf8[8];
                        text.append(utf8, static_cast<size_t>(g_unichar_to_utf8(chars[i], utf8)));
                    }
                }
                runs.push_back(text);
            }
            if (spacing == SCRIVEL_SPACING_FONT)
                EXPECT_EQ(runs, c.font_runs);
            else
                EXPECT_EQ(runs.size(), c.runs);
            for (uint32_t b = 0; b < line.num_blobs; b++) g_free(line.blobs[b].glyphs);
            g_free(line.blobs);
        }
    }
}

TEST_F(ShapingTest, EmptyLinesHaveNoBlobs) {
    GlyphArraysPtr arrays = shape({"a", "", "b"});
    ASSERT_EQ(arrays->num_lines, 3u);
    EXPECT_EQ(arrays->lines[0].num_blobs, 1u);
    EXPECT_EQ(arrays->lines[1].num_blobs, 0u);
    EXPECT_EQ(arrays->lines[1].blobs, nullptr);
    EXPECT_EQ(arrays->lines[2].num_blobs, 1u);
    EXPECT_TRUE(log_.all().empty());
}

// Positions follow the shaper: x restarts at 0 in every blob, y is the
// negated vertical offset.
TEST_F(ShapingTest, GlyphPositionsRestartInEveryBlob) {
    // x, circumflex and acute: the acute sits raised on the circumflex.
    const std::string text = "ab12x\u0302\u0301cd";
    GlyphArraysPtr arrays = shape({text});
    const std::vector<shaped_glyph_t> ref = reference_glyphs(font(12)->hb_font, text);
    const scrivel_line_t &line = arrays->lines[0];
    ASSERT_EQ(line.num_blobs, 4u);  // ab, 1, 2, x with marks and cd

    size_t next = 0;
    bool saw_raised = false;
    for (uint32_t b = 0; b < line.num_blobs; b++) {
        const scrivel_blob_t &blob = line.blobs[b];
        double pen_x = 0;
        for (int32_t g = 0; g < blob.num_glyphs; g++, next++) {
            ASSERT_LT(next, ref.size());
            const shaped_glyph_t &r = ref[next];
            ASSERT_EQ(r.y_advance, 0);
            EXPECT_EQ(blob.glyphs[g].index, r.index);
            EXPECT_DOUBLE_EQ(blob.glyphs[g].x, pen_x + r.x_offset / 64.0) << b << "/" << g;
            EXPECT_DOUBLE_EQ(blob.glyphs[g].y, -r.y_offset / 64.0) << b << "/" << g;
            if (r.y_offset == 0) {
                EXPECT_EQ(blob.glyphs[g].y, 0.0);
            }
            saw_raised |= r.y_offset > 0 && blob.glyphs[g].y < 0;
            pen_x += r.x_advance / 64.0;
        }
    }
    EXPECT_EQ(next, ref.size());
    EXPECT_TRUE(saw_raised) << "the stacked acute should have a vertical offset";

    // The first glyphs of later blobs stand at the blob's own origin.
    EXPECT_EQ(line.blobs[1].glyphs[0].x, 0.0);
    EXPECT_EQ(line.blobs[3].glyphs[0].x, 0.0);
    EXPECT_GT(line.blobs[3].glyphs[1].x, 0.0);
    EXPECT_LT(line.blobs[3].glyphs[1].x, line.blobs[0].extents.x_advance);
}

// A blob's extents are its ink box in the blob's own coordinates (the
// union of every glyph's ink at its position, offsets included) and the
// shaper's pen at its end. Cases whose visually first or last glyph is a
// shifted mark show the difference from what cairo reports, which counts
// from the first glyph's position.
TEST_F(ShapingTest, ExtentsAreTheInkBoxInBlobCoordinates) {
    const struct {
        std::string text;
        bool first_glyph_shifted;
    } cases[] = {
        {"Hello 12:30", false},
        {"q\u0307", false},                        // dot above, pulled left over the q
        {"x\u0301", false},                        // acute shifted right
        {"\u0e01\u0e34", false},                   // Thai vowel sign above its consonant
        {"\u05dc\u05b0\u05da\u05b8", true},       // Hebrew: final kaf with qamats comes first
        {"\u0643\u0650\u062a\u064e\u0627\u0628\u064c", true},  // Arabic with harakat and tanween
        {"\u0645\u0631\u062d\u0628\u064e", true},  // the fatha of the last letter
        {"\u05e9\u05b8\u05dc\u05d5\u05dd \u4e2d\u6587", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        GlyphArraysPtr arrays = shape({c.text});
        const scrivel_line_t &line = arrays->lines[0];
        ASSERT_GE(line.num_blobs, 1u);
        bool shifted = false;
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            SCOPED_TRACE(b);
            const scrivel_blob_t &blob = line.blobs[b];
            font_context_t *f = font(blob.font_index);
            double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
            for (int32_t g = 0; g < blob.num_glyphs; g++) {
                cairo_text_extents_t e{};
                cairo_glyph_t one = blob.glyphs[g];
                cairo_glyph_extents(f->cr, &one, 1, &e);
                if (e.width == 0 && e.height == 0) continue;
                left = std::min(left, one.x + e.x_bearing);
                top = std::min(top, one.y + e.y_bearing);
                right = std::max(right, one.x + e.x_bearing + e.width);
                bottom = std::max(bottom, one.y + e.y_bearing + e.height);
            }
            ASSERT_LT(left, right);
            EXPECT_NEAR(blob.extents.x_bearing, left, 1e-9);
            EXPECT_NEAR(blob.extents.y_bearing, top, 1e-9);
            EXPECT_NEAR(blob.extents.width, right - left, 1e-9);
            EXPECT_NEAR(blob.extents.height, bottom - top, 1e-9);
            shifted |= blob.glyphs[0].x != 0 || blob.glyphs[0].y != 0;
        }
        EXPECT_EQ(shifted, c.first_glyph_shifted);

        // The advances add up to the shaper's (the glyphs of the line shaped
        // last stay in the layout's working storage).
        double total = 0;
        for (uint32_t b = 0; b < line.num_blobs; b++) total += line.blobs[b].extents.x_advance;
        double shaped = 0;
        const std::vector<shaped_glyph_t> &glyphs = state_of(ctx_.get()).layout.glyphs;
        for (const shaped_glyph_t &g : glyphs) shaped += g.x_advance / 64.0;
        EXPECT_DOUBLE_EQ(total, shaped);
    }
    EXPECT_TRUE(log_.all().empty());
}

// A line is read as GLib repairs it (g_utf8_make_valid: one U+FFFD for each
// byte where no valid sequence starts), also across the pieces a long line
// is read in and when reading stops part-way: random lines of valid and
// broken sequences, some longer than the 4096-byte pieces, and prefixes of
// them.
TEST(DecodeLine, ReadsAsGLibRepairsAndStopsWhereAsked) {
    const char *const parts[] = {"a", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                 "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xF4\x90\x80\x80", " ", "\r"};
    std::mt19937 random(3);
    for (int n = 0; n < 300; n++) {
        std::string line;
        const size_t length = n % 10 == 0 ? 9000 + random() % 3000 : random() % 40;
        while (line.size() < length) line += parts[random() % (sizeof parts / sizeof *parts)];
        SCOPED_TRACE(testing::Message() << "line " << n << " of " << line.size() << " bytes");
        GPtr<char> repaired(g_utf8_make_valid(line.c_str(), -1));
        std::vector<uint32_t> want;
        for (const char *p = repaired.get(); *p; p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            if (c == '\r' && p[1] == '\0') break;  // a line's final carriage return
            want.push_back(c == '\t' ? ' ' : c);
        }
        std::vector<uint32_t> got = {42};
        ASSERT_TRUE(decode_line(line.c_str(), got));
        ASSERT_EQ(got, want);
        const size_t limit = random() % (want.size() + 2);
        const bool whole = decode_line(line.c_str(), got, limit);
        ASSERT_EQ(whole, limit >= want.size());
        ASSERT_EQ(got, std::vector<uint32_t>(want.begin(), want.begin() + std::min(limit, want.size())));
    }
}

// Invalid UTF-8 is shaped as its repaired form (U+FFFD for each bad
// sequence); the valid characters around it are kept.
TEST_F(ShapingTest, InvalidUtf8IsShapedAsItsRepairedForm) {
    const char *const texts[] = {
        "abc\xE2\x82",       // truncated sequence at the line's end
        "\x80\x80q",         // lone continuation bytes
        ("\xC0\xAF" "ab"),   // overlong slash
        "z\xED\xA0\x80z",    // encoded surrogate
        "\xFF\xFEz",         // bytes that never occur in UTF-8
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
    };
    for (const char *text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        // An exact-size copy, so that reading past the line's end is caught.
        const size_t size = strlen(text) + 1;
        GPtr<char> line(static_cast<char *>(g_malloc(size)));
        memcpy(line.get(), text, size);
        GPtr<char> repaired(g_utf8_make_valid(text, -1));

        char *raw[] = {line.get()};
        GlyphArraysPtr got(shape_lines(ctx_.get(), kPixelSize, raw, 1));
        GlyphArraysPtr want = shape({std::string(repaired.get())});
        const scrivel_line_t &a = got->lines[0];
        const scrivel_line_t &b = want->lines[0];
        ASSERT_GE(a.num_blobs, 1u);
        ASSERT_EQ(a.num_blobs, b.num_blobs);
        std::vector<uint32_t> indices;
        for (uint32_t k = 0; k < a.num_blobs; k++) {
            EXPECT_EQ(a.blobs[k].font_index, b.blobs[k].font_index);
            ASSERT_EQ(a.blobs[k].num_glyphs, b.blobs[k].num_glyphs);
            for (int32_t g = 0; g < a.blobs[k].num_glyphs; g++) {
                EXPECT_EQ(a.blobs[k].glyphs[g].index, b.blobs[k].glyphs[g].index);
                indices.push_back(static_cast<uint32_t>(a.blobs[k].glyphs[g].index));
            }
        }
        for (const char *p = text; *p; p++) {
            if (!g_ascii_isalpha(*p)) continue;
            const uint32_t want_glyph = glyph_of(12, static_cast<char32_t>(*p));
            EXPECT_NE(std::find(indices.begin(), indices.end(), want_glyph), indices.end())
                << "letter " << *p;
        }
    }
}

// A tab is shaped as a space (a missing-glyph box otherwise), and the
// carriage return of a "\r\n" line end is dropped; a carriage return
// elsewhere stays a character.
TEST_F(ShapingTest, TabsAreSpacesAndLineEndCarriageReturnsGo) {
    const struct {
        const char *text, *same_as;
    } cases[] = {
        {"Camera\t3", "Camera 3"},
        {"\tA\t\tB\t", " A  B "},
        {"Camera 3\r", "Camera 3"},
        {"\u05e9\u05dc\u05d5\u05dd\r", "\u05e9\u05dc\u05d5\u05dd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        GlyphArraysPtr got = shape({c.text}), want = shape({c.same_as});
        const scrivel_line_t &a = got->lines[0], &b = want->lines[0];
        ASSERT_EQ(a.num_blobs, b.num_blobs);
        for (uint32_t k = 0; k < a.num_blobs; k++) {
            ASSERT_EQ(a.blobs[k].num_glyphs, b.blobs[k].num_glyphs);
            EXPECT_EQ(0, memcmp(&a.blobs[k].extents, &b.blobs[k].extents, sizeof a.blobs[k].extents));
            for (int32_t g = 0; g < a.blobs[k].num_glyphs; g++)
                EXPECT_EQ(a.blobs[k].glyphs[g].index, b.blobs[k].glyphs[g].index);
        }
    }
    // Not at a line's end, a carriage return is shaped (the Latin font has
    // an empty glyph for it), so the line differs from one without it.
    GlyphArraysPtr inner = shape({"a\rb"}), plain = shape({"ab"});
    EXPECT_NE(inner->lines[0].blobs[0].num_glyphs, plain->lines[0].blobs[0].num_glyphs);
    EXPECT_TRUE(log_.all().empty());
}

// A Devanagari syllable goes whole to the Devanagari font, which the table
// does not choose but finds after the Latin font and the catch-all: the
// virama conjunct, the vowel sign that is drawn before it, a half form made
// with a zero-width joiner and a Vedic accent (both of the Inherited script,
// which follow the last font chosen) are shaped exactly as by that font
// alone, as one blob.
TEST_F(ShapingTest, DevanagariSyllablesStayWithTheirFont) {
    const char *syllables[] = {
        "\u0915\u094d\u0937\u093f",          // kssi: k, virama, ss, vowel sign i
        "\u0938\u094d\u0924\u0947",          // ste of namaste
        "\u0915\u094d\u200d\u0937",          // half k by ZWJ, ss
        "\u0915\u0951\u0930\u094d\u092e",   // k with udatta, rm (reph)
    };
    hb_font_t *devanagari = font(DEVANAGARI_FONT_INDEX)->hb_font;
    for (const char *text : syllables) {
        SCOPED_TRACE(text);
        GlyphArraysPtr arrays = shape({text});
        const scrivel_line_t &line = arrays->lines[0];
        ASSERT_EQ(line.num_blobs, 1u);
        const scrivel_blob_t &blob = line.blobs[0];
        EXPECT_EQ(blob.font_index, DEVANAGARI_FONT_INDEX);
        const std::vector<shaped_glyph_t> want = reference_glyphs(devanagari, text);
        ASSERT_EQ(blob.num_glyphs, static_cast<int32_t>(want.size()));
        EXPECT_LT(want.size(), static_cast<size_t>(g_utf8_strlen(text, -1)));  // something joined
        for (size_t g = 0; g < want.size(); g++) {
            EXPECT_NE(blob.glyphs[g].index, 0u);
            EXPECT_EQ(blob.glyphs[g].index, want[g].index) << g;
        }
    }
}

TEST_F(ShapingTest, NullLineStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char a[] = "a";
    char *lines[] = {a, nullptr};
    EXPECT_DEATH(free_glyph_arrays(shape_lines(ctx_.get(), kPixelSize, lines, 2)),
                 "Assertion `lines\\[i\\]' failed");
}

bool is_no_context_message(const LogEntry &e, const std::string &operation) {
    const std::string prefix = "dazurivedi: " + operation + ":";
    const std::string suffix = " Could not get context";
    const std::string &m = e.message;
    if (m.rfind(prefix, 0) != 0 || m.size() <= prefix.size() + suffix.size()) return false;
    if (m.compare(m.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string line = m.substr(prefix.size(), m.size() - prefix.size() - suffix.size());
    return line.find_first_not_of("0123456789") == std::string::npos && e.priority == LOG_ERR;
}

size_t count_no_context(const LogCapture &log, const std::string &operation) {
    size_t n = 0;
    for (const LogEntry &e : log.all()) n += is_no_context_message(e, operation);
    return n;
}

// Without the catch-all only the characters that need it change: Latin,
// Arabic and Thai keep their blobs, a Han character (whose font is the
// catch-all) becomes the Latin font's missing glyph, and Devanagari, which
// the catch-all lacks anyway, still gets its extra font. The missing file is
// logged once.
TEST(ShapingFailure, MissingCatchAllFontAffectsOnlyWhatNeedsIt) {
    const std::vector<std::string> texts = {"Hello 12:30", "\u0627\u0644\u0633\u0627\u0639\u0629 \u0661\u0662",
                                            "\u0e40\u0e27\u0e25\u0e32 \u0e51\u0e52", "a\u4e2db",
                                            "\u0928\u092e\u0938\u094d\u0924\u0947"};
    std::vector<char *> lines;
    for (const std::string &t : texts) lines.push_back(const_cast<char *>(t.c_str()));
    ContextPtr with = make_context(SCRIVEL_FORMAT_ARGB32);
    GlyphArraysPtr expected(shape_lines(with.get(), kPixelSize, lines.data(), 5));

    LogCapture log;
    FontPathOverride missing(17, kMissingFont);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    for (int round = 0; round < 2; round++) {
        GlyphArraysPtr arrays(shape_lines(ctx.get(), kPixelSize, lines.data(), 5));
        for (uint32_t i : {0u, 1u, 2u, 4u}) {
            const scrivel_line_t &got = arrays->lines[i], &want = expected->lines[i];
            ASSERT_EQ(got.num_blobs, want.num_blobs) << i;
            for (uint32_t b = 0; b < got.num_blobs; b++) {
                EXPECT_EQ(got.blobs[b].font_index, want.blobs[b].font_index) << i << " " << b;
                ASSERT_EQ(got.blobs[b].num_glyphs, want.blobs[b].num_glyphs) << i << " " << b;
                for (int32_t g = 0; g < got.blobs[b].num_glyphs; g++)
                    EXPECT_EQ(got.blobs[b].glyphs[g].index, want.blobs[b].glyphs[g].index);
                expect_same_extents(got.blobs[b].extents, want.blobs[b].extents);
            }
        }
        EXPECT_EQ(arrays->lines[4].blobs[0].font_index, DEVANAGARI_FONT_INDEX);
        const scrivel_line_t &han = arrays->lines[3];
        ASSERT_EQ(han.num_blobs, 1u);
        EXPECT_EQ(han.blobs[0].font_index, LATIN_FONT_INDEX);
        ASSERT_EQ(han.blobs[0].num_glyphs, 3);
        EXPECT_EQ(han.blobs[0].glyphs[1].index, 0u);
    }
    EXPECT_EQ(log.count_prefix(std::string("dazurivedi: Unable to create new face for font: ") + kMissingFont),
              1u);
    EXPECT_EQ(count_no_context(log, "convert_unichar_to_font_index"), 1u);
    EXPECT_EQ(log.count("dazurivedi: No font has the character U+4E2D"), 1u);
    EXPECT_EQ(log.all().size(), 3u);
}

// A glyph's font is the font it was shaped with, whatever family its face
// reports. Here the catch-all entry points at the Hebrew font and font 5 at
// nothing: a Han character is drawn as the catch-all's missing-glyph box,
// from font 17 (a family lookup would have sent it to the missing font 5 and
// cut the line off there), and every line keeps all its blobs.
TEST(ShapingFailure, GlyphsKeepTheFontTheyWereShapedWith) {
    LogCapture log;
    const std::string hebrew = get_font_path(5);
    FontPathOverride catch_all(17, hebrew.c_str());
    FontPathOverride missing(5, kMissingFont);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    font_context_t *latin = get_font_context(fonts_of(ctx.get()), 12, kPixelSize);
    ASSERT_NE(latin, nullptr);
    log.clear();

    char l0[] = "ab\u4e2dcd", l1[] = "\u4e2dab", l2[] = "xy";
    char *lines[] = {l0, l1, l2};
    GlyphArraysPtr arrays(shape_lines(ctx.get(), kPixelSize, lines, 3));

    const scrivel_line_t &first = arrays->lines[0];
    ASSERT_EQ(first.num_blobs, 3u);
    EXPECT_EQ(first.blobs[0].font_index, 12);
    EXPECT_EQ(first.blobs[1].font_index, 17);
    EXPECT_EQ(first.blobs[1].glyphs[0].index, 0u);  // the missing-glyph box
    EXPECT_EQ(first.blobs[2].font_index, 12);
    ASSERT_EQ(first.blobs[0].num_glyphs, 2);
    EXPECT_EQ(first.blobs[0].glyphs[0].index, FT_Get_Char_Index(latin->face, 'a'));
    EXPECT_EQ(first.blobs[0].glyphs[1].index, FT_Get_Char_Index(latin->face, 'b'));
    ASSERT_EQ(arrays->lines[1].num_blobs, 2u);
    EXPECT_EQ(arrays->lines[1].blobs[0].font_index, 17);
    EXPECT_EQ(arrays->lines[2].num_blobs, 1u);
    EXPECT_EQ(count_no_context(log, "text_to_glyphs"), 0u);

    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_text(shape.get(), "ab\u4e2dcd\n\u4e2dab");
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                                 scrivel_shape_get_int_height(shape.get()));
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
}

}  // namespace
