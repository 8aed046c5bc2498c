// What a context keeps from frame to frame: layouts build into the glyph
// arrays of an earlier layout, renders work in kept entry lists. Whatever
// came before, the result must be exactly what a fresh context gives.
#include <string.h>

#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

struct Step {
    std::string text;
    uint32_t fontsize;
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// Texts whose layouts grow and shrink in lines, blobs and glyphs, with
// lines that have no blobs and a layout at pixel size 0 in between.
const std::vector<Step> kSteps = {
    {"2026-12-22 15:43:08", 48},
    {"Camera 3 North gate\n2026-12-22\n15:43:08\n"
     "\u0645\u062f\u062e\u0644 \u0627\u0644\u0634\u0645\u0627\u0644",
     48},
    {"12:30", 48},
    {"a\n\nb", 30},
    {"Hello \u05e9\u05dc\u05d5\u05dd 12:30 \u4e2d\u6587", 30},
    {"ab12x\u0302\u0301cd q\u0307", 60},
    {"2026-12-22 15:43:09", 1},  // pixel size 0: lines without blobs or metrics
    {repeat("word 42 ", 40), 20},
    {"", 48},
    {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 Hello, world (2026) "
     "\u0643\u062a\u0627\u0628 \u062c\u062f\u064a\u062f",
     48},
    {"x\ny\nz\nw\nv\nu", 48},
    {"2026-12-22 15:43:10", 48},
};

void expect_same_arrays(const scrivel_glyph_arrays_t *a, const scrivel_glyph_arrays_t *b) {
    ASSERT_EQ(a->num_lines, b->num_lines);
    for (uint32_t i = 0; i < a->num_lines; i++) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        const scrivel_line_t &x = a->lines[i], &y = b->lines[i];
        EXPECT_EQ(x.line_height, y.line_height);
        EXPECT_EQ(x.ascender, y.ascender);
        EXPECT_EQ(x.top_overflow, y.top_overflow);
        EXPECT_EQ(x.bottom_overflow, y.bottom_overflow);
        ASSERT_EQ(x.num_blobs, y.num_blobs);
        EXPECT_EQ(x.blobs == nullptr, x.num_blobs == 0);
        for (uint32_t k = 0; k < x.num_blobs; k++) {
            SCOPED_TRACE(testing::Message() << "blob " << k);
            const scrivel_blob_t &p = x.blobs[k], &q = y.blobs[k];
            EXPECT_EQ(p.font_index, q.font_index);
            EXPECT_EQ(0, memcmp(&p.extents, &q.extents, sizeof p.extents));
            ASSERT_EQ(p.num_glyphs, q.num_glyphs);
            for (int32_t g = 0; g < p.num_glyphs; g++) {
                EXPECT_EQ(p.glyphs[g].index, q.glyphs[g].index) << "glyph " << g;
                EXPECT_EQ(p.glyphs[g].x, q.glyphs[g].x) << "glyph " << g;
                EXPECT_EQ(p.glyphs[g].y, q.glyphs[g].y) << "glyph " << g;
            }
        }
    }
}

// Lays text out in a context of its own; the shape is returned laid out.
ShapePtr fresh_layout(const ContextPtr &ctx, const Step &step) {
    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_fontsize(shape.get(), step.fontsize);
    scrivel_shape_set_text(shape.get(), step.text.c_str());
    last_font_index = FALLBACK_FONT_INDEX;
    EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    return shape;
}

std::vector<uint32_t> render(scrivel_shape_t *shape) {
    std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                                     scrivel_shape_get_int_height(shape) +
                                 1);
    EXPECT_EQ(scrivel_shape_render(shape, buffer.data()), SCRIVEL_OK);
    return buffer;
}

TEST(Reuse, LayoutsInOneShapeMatchFreshOnes) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape = make_shape(ctx.get());
    const std::string too_wide = repeat("W", 1500);
    for (int round = 0; round < 2; round++) {
        for (size_t s = 0; s < kSteps.size(); s++) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << s);
            const Step &step = kSteps[s];
            scrivel_shape_set_fontsize(shape.get(), step.fontsize);
            scrivel_shape_set_text(shape.get(), step.text.c_str());
            last_font_index = FALLBACK_FONT_INDEX;
            ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);

            ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
            ShapePtr want = fresh_layout(other, step);
            EXPECT_EQ(0, memcmp(&shape->extents, &want->extents, sizeof shape->extents));
            expect_same_arrays(shape->glyph_arrays, want->glyph_arrays);

            // A layout refused for its width builds into the spare arrays
            // and gives them back; the installed ones stay as they were.
            if (s % 4 == 1) {
                const scrivel_glyph_arrays_t *installed = shape->glyph_arrays;
                scrivel_shape_set_fontsize(shape.get(), 48);
                scrivel_shape_set_text(shape.get(), too_wide.c_str());
                ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_ERR_WIDTH);
                EXPECT_EQ(shape->glyph_arrays, installed);
                expect_same_arrays(shape->glyph_arrays, want->glyph_arrays);
            }
            if (HasFailure()) return;
        }
    }
}

// Two shapes of one context take turns: each layout builds into what the
// other shape's layout left, and each render works in entry lists that the
// other shape's render sized. Alike in both spacings, and with one shape in
// each spacing, whose runs must never serve the other's from the cache
// (font spacing draws its glyphs at whole pixels, and in ARGB32 over no
// background: the same glyphs over a transparent background in runs
// spacing are another bitmap).
TEST(Reuse, ShapesTakingTurnsRenderAsInFreshContexts) {
    struct Setting {
        scrivel_format_t format;
        uint32_t background;
        uint32_t spacings[2];
    };
    const Setting settings[] = {
        {SCRIVEL_FORMAT_ARGB32, 0x80000000u, {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_RUNS}},
        {SCRIVEL_FORMAT_INDEX4, 15, {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_RUNS}},
        {SCRIVEL_FORMAT_ARGB32, 0x80000000u, {SCRIVEL_SPACING_FONT, SCRIVEL_SPACING_FONT}},
        {SCRIVEL_FORMAT_INDEX4, 15, {SCRIVEL_SPACING_FONT, SCRIVEL_SPACING_FONT}},
        {SCRIVEL_FORMAT_ARGB32, 0, {SCRIVEL_SPACING_RUNS, SCRIVEL_SPACING_FONT}},
        {SCRIVEL_FORMAT_INDEX4, 15, {SCRIVEL_SPACING_FONT, SCRIVEL_SPACING_RUNS}},
    };
    for (const Setting &setting : settings) {
        const scrivel_format_t format = setting.format;
        SCOPED_TRACE(testing::Message() << "format " << format << ", spacings " << setting.spacings[0] << " "
                                        << setting.spacings[1]);
        const std::vector<uint32_t> palette = palette16();
        auto context = [&] {
            ContextPtr ctx = make_context(format);
            if (format != SCRIVEL_FORMAT_ARGB32) {
                EXPECT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
            }
            return ctx;
        };
        auto colour = [&](scrivel_shape_t *shape, uint32_t spacing) {
            scrivel_shape_set_font_color(shape, format == SCRIVEL_FORMAT_ARGB32 ? 0xFFFFFFFF : 2);
            scrivel_shape_set_outline_color(shape, format == SCRIVEL_FORMAT_ARGB32 ? 0xFF000000 : 1);
            scrivel_shape_set_bg_color(shape, setting.background);
            EXPECT_EQ(scrivel_shape_set_spacing(shape, spacing), SCRIVEL_OK);
        };
        ContextPtr ctx = context();
        ShapePtr shapes[2] = {make_shape(ctx.get()), make_shape(ctx.get())};
        for (int i = 0; i < 2; i++) colour(shapes[i].get(), setting.spacings[i]);
        for (size_t s = 0; s < kSteps.size(); s++) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            const Step &step = kSteps[s];
            scrivel_shape_t *shape = shapes[s % 2].get();
            scrivel_shape_set_fontsize(shape, step.fontsize);
            scrivel_shape_set_text(shape, step.text.c_str());
            last_font_index = FALLBACK_FONT_INDEX;
            ASSERT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
            const std::vector<uint32_t> got = render(shape);

            ContextPtr other = context();
            ShapePtr want = make_shape(other.get());
            colour(want.get(), setting.spacings[s % 2]);
            scrivel_shape_set_fontsize(want.get(), step.fontsize);
            scrivel_shape_set_text(want.get(), step.text.c_str());
            last_font_index = FALLBACK_FONT_INDEX;
            ASSERT_EQ(scrivel_shape_update(want.get()), SCRIVEL_OK);
            EXPECT_EQ(got, render(want.get()));
        }
    }
}

}  // namespace

namespace {

// A cached run serves the same glyphs placed alike, wherever they stand, and
// never the same glyphs placed otherwise. "1(J" alone has the bracket and
// the J kerned in one run; after "α" the bracket takes the Greek script and
// its run is cut from the J's, unkerned. A titlo (a blob of its own) stands
// differently over a small and a capital letter. Each text, drawn after the other in one
// context, must give what it gives in a fresh one.
TEST(Reuse, CachedRunsServeOnlyGlyphsPlacedAlike) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"1(J", "\u03b11(J"},
        {"\u0430\u0483", "\u0410\u0483"},
    };
    for (const auto &[first, second] : pairs) {
        for (const auto &[before, text] : {std::pair(first, second), std::pair(second, first)}) {
            SCOPED_TRACE(before + " then " + text);
            ContextPtr shared = make_context(SCRIVEL_FORMAT_ARGB32);
            ShapePtr shape = make_shape(shared.get());
            scrivel_shape_set_fontsize(shape.get(), 200);
            scrivel_shape_set_text(shape.get(), before.c_str());
            ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
            render(shape.get());
            scrivel_shape_set_text(shape.get(), text.c_str());
            ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);

            ContextPtr fresh = make_context(SCRIVEL_FORMAT_ARGB32);
            ShapePtr alone = make_shape(fresh.get());
            scrivel_shape_set_fontsize(alone.get(), 200);
            scrivel_shape_set_text(alone.get(), text.c_str());
            ASSERT_EQ(scrivel_shape_update(alone.get()), SCRIVEL_OK);
            const std::vector<uint32_t> got = render(shape.get()), want = render(alone.get());
            ASSERT_EQ(got.size(), want.size());
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); i++) differing += got[i] != want[i];
            EXPECT_EQ(differing, 0u) << "of " << got.size() << " pixels";
        }
    }
}

}  // namespace
