// FreeType faces outlive the font contexts that opened them for as long as
// cairo still holds a font built on them: contexts come and go, font tables
// are emptied, and fonts cairo keeps (its own cache of released scaled fonts,
// or a reference held here) must still draw with the right face.
#include <string.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

constexpr int kRounds = 50;
const int32_t kFonts[] = {12, 0, 5, 17};
const int32_t kSizes[] = {11, 23, 37};

// A few characters each font has.
const char *sample_text(int32_t font_index) {
    switch (font_index) {
    case 0: return "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";  // Arabic letters
    case 5: return "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // Hebrew letters
    case 17: return "\xE4\xBD\xA0\xE5\xA5\xBD";         // Han
    default: return "Hi 42";
    }
}
// Characters drawn only after the font table was emptied, so that cairo
// must load them from the face then.
const char *late_text(int32_t font_index) {
    switch (font_index) {
    case 0: return "\xD8\xAC\xD8\xAF";
    case 5: return "\xD7\x90\xD7\x91";
    case 17: return "\xE4\xB8\xAD\xE6\x96\x87";
    default: return "Qz&9";
    }
}

struct Measured {
    std::vector<unsigned long> glyphs;
    double x_advance, width, height;
    bool operator==(const Measured &o) const {
        return glyphs == o.glyphs && x_advance == o.x_advance && width == o.width &&
               height == o.height;
    }
};

// Converts and measures text with a scaled font, and checks the glyphs
// against the face's own character map.
Measured measure(cairo_scaled_font_t *font, FT_Face face, const char *text) {
    Measured m = {};
    cairo_glyph_t *glyphs = nullptr;
    int count = 0;
    EXPECT_EQ(cairo_scaled_font_text_to_glyphs(font, 0, 0, text, -1, &glyphs, &count, nullptr,
                                               nullptr, nullptr),
              CAIRO_STATUS_SUCCESS);
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font, glyphs, count, &extents);
    EXPECT_EQ(cairo_scaled_font_status(font), CAIRO_STATUS_SUCCESS);
    for (int i = 0; i < count; i++) m.glyphs.push_back(glyphs[i].index);
    cairo_glyph_free(glyphs);
    m.x_advance = extents.x_advance;
    m.width = extents.width;
    m.height = extents.height;
    if (face) {
        std::vector<unsigned long> expected;
        for (const char *p = text; *p; p = g_utf8_next_char(p))
            expected.push_back(FT_Get_Char_Index(face, g_utf8_get_char(p)));
        EXPECT_EQ(m.glyphs, expected) << text;
    }
    EXPECT_GT(m.width, 0.0) << text;
    return m;
}

// Lays out and renders text through the public API.
std::vector<uint32_t> render(scrivel_t *ctx, const char *text) {
    ShapePtr shape = make_shape(ctx);
    scrivel_shape_set_text(shape.get(), text);
    scrivel_shape_set_fontsize(shape.get(), 30);
    if (ctx->format != SCRIVEL_FORMAT_ARGB32) {
        scrivel_shape_set_font_color(shape.get(), 2);
        scrivel_shape_set_outline_color(shape.get(), 1);
    }
    EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                                 scrivel_shape_get_int_height(shape.get()));
    EXPECT_FALSE(buffer.empty());
    EXPECT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
    return buffer;
}

// The first value seen under a key is the reference for every later round.
template <typename K, typename V>
void expect_as_first(std::map<K, V> &firsts, const K &key, const V &value, int round) {
    auto [it, inserted] = firsts.emplace(key, value);
    if (!inserted) {
        EXPECT_TRUE(value == it->second) << "round " << round;
    }
}

TEST(FaceLifetime, FontsCairoKeepsStayValidAcrossContexts) {
    using Pair = std::tuple<int32_t, int32_t>;
    std::map<Pair, Measured> first_sample, first_late;
    std::map<scrivel_format_t, std::vector<uint32_t>> first_render;
    std::vector<cairo_scaled_font_t *> kept;  // survive their context

    for (int round = 0; round < kRounds; round++) {
        // Indexed contexts empty their table through a palette change, the
        // others directly.
        const scrivel_format_t format = round % 2 ? SCRIVEL_FORMAT_INDEX8 : SCRIVEL_FORMAT_ARGB32;
        ContextPtr ctx = make_context(format);
        ASSERT_TRUE(ctx);
        std::vector<uint32_t> palette = palette16();
        if (format != SCRIVEL_FORMAT_ARGB32) {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }

        // Fonts that the font table will have let go of: a reference each.
        std::vector<std::pair<Pair, cairo_scaled_font_t *>> held;
        for (int32_t font : kFonts) {
            for (int32_t size : kSizes) {
                font_context_t *fc = get_font_context(fonts_of(ctx.get()), font, size);
                ASSERT_NE(fc, nullptr) << font << "/" << size;
                const Measured m = measure(fc->scaled_font, fc->face, sample_text(font));
                expect_as_first(first_sample, Pair{font, size}, m, round);
                cairo_glyph_t g = {m.glyphs[0], 0, 0};
                cairo_text_extents_t extents;
                cairo_glyph_extents(fc->cr, &g, 1, &extents);
                EXPECT_GT(extents.x_advance, 0.0);
                if (size == kSizes[0])
                    held.push_back({Pair{font, size}, cairo_scaled_font_reference(fc->scaled_font)});
            }
        }
        std::vector<uint32_t> pixels = render(ctx.get(), "12:30 Hi \xD7\xA9\xD7\x9C");
        expect_as_first(first_render, format, pixels, round);

        if (format == SCRIVEL_FORMAT_ARGB32) {
            g_hash_table_remove_all(ctx->font_contexts);
        } else {
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        }
        ASSERT_EQ(g_hash_table_size(ctx->font_contexts), 0u);

        // The font contexts are gone; the fonts cairo still has must load
        // new glyphs from their faces.
        for (auto &[pair, font] : held) {
            expect_as_first(first_late, pair, measure(font, nullptr, late_text(std::get<0>(pair))),
                            round);
        }
        // Every tenth round, half of them outlive the context as well; the
        // other rounds' faces and libraries go once cairo drops their fonts.
        for (size_t i = 0; i < held.size(); i++) {
            if (round % 10 == 0 && i % 2)
                kept.push_back(held[i].second);
            else
                cairo_scaled_font_destroy(held[i].second);
        }
        // A second set of font contexts at the same pairs, on new faces.
        for (int32_t font : kFonts) {
            font_context_t *fc = get_font_context(fonts_of(ctx.get()), font, kSizes[1]);
            ASSERT_NE(fc, nullptr);
            expect_as_first(first_sample, Pair{font, kSizes[1]},
                            measure(fc->scaled_font, fc->face, sample_text(font)), round);
        }
        ctx.reset();

        // With the context (and its FreeType library) released, fonts kept
        // from earlier rounds still draw.
        for (size_t i = 0; i < kept.size(); i++) {
            cairo_glyph_t g = {static_cast<unsigned long>(3 + round), 0, 0};
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(kept[i], &g, 1, &extents);
            EXPECT_EQ(cairo_scaled_font_status(kept[i]), CAIRO_STATUS_SUCCESS);
        }
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    EXPECT_EQ(first_sample.size(), std::size(kFonts) * std::size(kSizes));
    for (cairo_scaled_font_t *font : kept) cairo_scaled_font_destroy(font);
}

}  // namespace
