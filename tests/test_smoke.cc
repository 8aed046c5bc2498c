// End-to-end: a clock is laid out and rendered in every format.
#include "support.h"

using namespace scrivel_test;

// Takes each pixel format through the same sequence: new context, palette if indexed, new shape,
// update, render. The update has to come before the buffer is made, because the buffer takes its
// size from the updated shape.
TEST(Smoke, ClockRendersInEveryFormat) {
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        if (format != SCRIVEL_FORMAT_ARGB32) {
            std::vector<uint32_t> pal = palette16();
            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, pal.data()), SCRIVEL_OK);
        }
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "12:30:45");
        // Indexed formats take palette indices as colours, so these replace the shape's settings
        // with entries 2 and 1.
        if (format != SCRIVEL_FORMAT_ARGB32) {
            scrivel_shape_set_font_color(shape.get(), 2);
            scrivel_shape_set_outline_color(shape.get(), 1);
        }
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                                     scrivel_shape_get_int_height(shape.get()));
        ASSERT_FALSE(buffer.empty());
        ASSERT_EQ(scrivel_shape_render(shape.get(), buffer.data()), SCRIVEL_OK);
        size_t drawn = 0;
        // Counts nonzero 32-bit words, not pixels: one indexed word packs several.
        for (uint32_t w : buffer) drawn += w != 0;
        EXPECT_GT(drawn, buffer.size() / 20) << "format " << format;
    }
}
