// Long runs of combining marks: a line is cut as the Stream-Safe Text
// Format says (a U+034F after every 30 non-starters of the compatibility
// decomposition), checked against GLib's own NFKD; each piece is shaped and
// drawn on its own, so that a line of many thousand marks lays out and
// renders, once logged per context.
#include <random>
#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

std::string utf8_of(const std::vector<uint32_t> &chars) {
    std::string s;
    for (uint32_t c : chars) {
        char buf[6];
        s.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
    }
    return s;
}

// The longest run of non-starters in the line's NFKD, by GLib's normalizer.
size_t longest_nfkd_run(const std::vector<uint32_t> &chars) {
    const std::string text = utf8_of(chars);
    GPtr<char> nfkd(g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_NFKD));
    size_t longest = 0, run = 0;
    for (const char *p = nfkd.get(); *p; p = g_utf8_next_char(p)) {
        run = g_unichar_combining_class(g_utf8_get_char(p)) != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::vector<uint32_t> repeat(std::vector<uint32_t> head, uint32_t c, size_t n) {
    head.insert(head.end(), n, c);
    return head;
}

constexpr uint32_t CGJ = COMBINING_GRAPHEME_JOINER;

}  // namespace

// Each case: the input and where the joiners go (positions in the output).
TEST(MarkCut, JoinersGoWhereTheFormatPutsThem) {
    const struct {
        const char *what;
        std::vector<uint32_t> line;
        std::vector<size_t> joiners;
    } cases[] = {
        {"30 marks", repeat({'a'}, 0x0301, 30), {}},
        {"31 marks", repeat({'a'}, 0x0301, 31), {31}},
        {"95 marks", repeat({'a'}, 0x0301, 95), {31, 62, 93}},
        {"a precomposed letter brings one", repeat({0x00E9}, 0x0301, 30), {30}},
        {"a mark that decomposes into two", repeat({'a'}, 0x0344, 16), {16}},
        {"a starter whose NFKD is a non-starter", repeat({'a'}, 0xFF9E, 31), {31}},
        {"a starter ends the run", repeat(repeat(repeat({'a'}, 0x0301, 20), 'b', 1), 0x0301, 20), {}},
        {"marks before any starter", repeat({}, 0x05B8, 31), {30}},
        {"plain text", {'1', '2', ':', '3', '0', ' ', 0x05E9, 0x4E2D}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> chars = c.line;
        std::vector<uint32_t> pieces;
        EXPECT_EQ(cut_mark_runs(chars, pieces), !c.joiners.empty());
        std::vector<uint32_t> want = c.line;
        for (size_t at : c.joiners) want.insert(want.begin() + static_cast<ptrdiff_t>(at), CGJ);
        EXPECT_EQ(chars, want);
        if (c.joiners.empty()) {
            EXPECT_TRUE(pieces.empty());
            continue;
        }
        ASSERT_EQ(pieces.size(), chars.size());
        for (size_t i = 0, piece = 0; i < chars.size(); i++) {
            for (size_t at : c.joiners) piece += at == i;
            EXPECT_EQ(pieces[i], piece) << "at " << i;
        }
        EXPECT_LE(longest_nfkd_run(chars), static_cast<size_t>(MAX_NON_STARTERS));
    }
}

// Random lines of starters, marks and characters whose decompositions bring
// non-starters: the result is in the format (no NFKD run beyond 30), is the
// line itself once the joiners are taken out, and has no joiner that could
// be left out (without it, a run beyond 30 would form).
TEST(MarkCut, RandomLinesComeOutInTheFormatWithNoJoinerTooMany) {
    const uint32_t pool[] = {'a', 0x0301, 0x0301, 0x0301, 0x0308, 0x0344, 0x00E9, 0x01D5,
                             0xFF9E, 0x05B8, 0x0E48, 0x0F73, 0x1E08, 0x0323};
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::vector<uint32_t> line;
        for (size_t n = rng() % 200; line.size() < n;) {
            const uint32_t c = pool[rng() % (sizeof pool / sizeof pool[0])];
            line.insert(line.end(), rng() % 8 == 0 ? 1 + rng() % 40 : 1, c);
        }
        std::vector<uint32_t> chars = line, pieces;
        cut_mark_runs(chars, pieces);
        SCOPED_TRACE(utf8_of(line));
        EXPECT_LE(longest_nfkd_run(chars), static_cast<size_t>(MAX_NON_STARTERS));
        std::vector<uint32_t> without;
        for (uint32_t c : chars)
            if (c != CGJ) without.push_back(c);
        EXPECT_EQ(without, line);
        for (size_t i = 0; i < chars.size(); i++) {
            if (chars[i] != CGJ) continue;
            std::vector<uint32_t> fewer = chars;
            fewer.erase(fewer.begin() + static_cast<ptrdiff_t>(i));
            EXPECT_GT(longest_nfkd_run(fewer), static_cast<size_t>(MAX_NON_STARTERS)) << "joiner " << i;
        }
    }
}

// Thousands of marks on one base, left to right and right to left: each
// piece is a blob of its own, no taller than a base with 30 marks, and the
// line renders (before the cut it was tens of thousands of pixels tall and
// cairo could not draw it). The cut is told once per context.
TEST(MarkCut, ThousandsOfMarksLayOutAndRender) {
    const struct {
        const char *what;
        uint32_t base, mark;
    } cases[] = {{"Latin", 'a', 0x0301}, {"Hebrew", 0x05E9, 0x05B8}};
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tower = utf8_of(repeat({c.base}, c.mark, MAX_NON_STARTERS));
        const std::string many = utf8_of(repeat({c.base}, c.mark, 3000));
        const Rendered one = render_text(ctx.get(), tower.c_str(), 48);
        ASSERT_EQ(one.render, SCRIVEL_OK);
        const std::string two_lines = many + "\n" + many;  // borrowed by the shape
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), two_lines.c_str());
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        for (uint32_t i = 0; i < 2; i++) {
            const scrivel_line_t &line = shape->glyph_arrays->lines[i];
            EXPECT_GE(line.num_blobs, 3000u / MAX_NON_STARTERS);
            int32_t glyphs = 0;
            for (uint32_t b = 0; b < line.num_blobs; b++) {
                glyphs += line.blobs[b].num_glyphs;
                EXPECT_LE(line.blobs[b].num_glyphs, MAX_NON_STARTERS + 1);
            }
            EXPECT_GE(glyphs, 3000);
        }
        EXPECT_LE(scrivel_shape_get_height(shape.get()), 2 * one.extents.height);
        std::vector<uint32_t> buffer(static_cast<size_t>(shape->extents.int_width) *
                                     static_cast<size_t>(shape->extents.int_height) + 1);
        EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
    }
    EXPECT_EQ(log.count("dazurivedi: More than 30 combining marks in a row: a U+034F COMBINING "
                        "GRAPHEME JOINER is put after every 30"),
              1u);
    EXPECT_EQ(log.count_prefix("dazurivedi: No font has"), 0u) << "the joiner takes the marks' font";
}
