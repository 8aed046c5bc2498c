// The layout pass: validation, pixel size and margin, the width limit, the
// six sizes in every format and rotation, the vertical metrics of lines,
// and what a failed pass leaves behind.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <malloc.h>

#include "peak_memory.h"
#include "support.h"

using namespace scrivel_test;

namespace {

// The sanitizers' allocators keep freed memory (quarantine) and report no
// heap to mallinfo2: memory bounds are checked only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

int32_t a16(int32_t x) { return x % 16 == 0 ? x : x + 16 - x % 16; }
int32_t even(int32_t x) { return (x + 1) & ~1; }

std::array<int32_t, 6> fields(const scrivel_extents_t &e) {
    return {e.width, e.height, e.int_width, e.int_height, e.buffer_width, e.buffer_height};
}

// Width of the widest line. Its blobs stand one after the other by their
// truncated advances plus a margin on each side; each bitmap (the ink box
// rounded up, a margin on each side) starts at its pen plus its truncated
// left ink edge. The line moves right until no bitmap starts left of one
// margin, and ends a margin after its last pen position or at its rightmost
// bitmap edge, whichever is further.
int32_t text_width(const scrivel_glyph_arrays_t *arrays, uint32_t margin) {
    const int64_t m = margin;
    int64_t widest = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        int64_t pen = 0, leftmost = 0, right = 0;
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const cairo_text_extents_t &e = line.blobs[b].extents;
            const int64_t left = pen + static_cast<int64_t>(e.x_bearing);
            leftmost = std::min(leftmost, left);
            right = std::max(right, left + static_cast<int64_t>(ceil(e.width)) + 2 * m);
            pen += static_cast<int64_t>(e.x_advance) + 2 * m;
        }
        const int64_t shift = m - leftmost;
        widest = std::max(widest, std::max(shift + pen + m, shift + right));
        widest = std::max(widest, 2 * m);
    }
    return static_cast<int32_t>(widest);
}

// The six sizes for text width W and height H, in a format, turned by theta
// (already folded into [0, 2pi)).
scrivel_extents_t expected_extents(int32_t W, int32_t H, scrivel_format_t format, double theta) {
    const bool rotated = theta != 0;
    const bool index4_rotated = format == SCRIVEL_FORMAT_INDEX4 && rotated;
    const int32_t per_word = static_cast<int32_t>(pixel_format(format).pixels_per_word);
    const int32_t W16 = a16(W);
    const int32_t H2 = even(H);
    const int32_t Hr = index4_rotated ? even(H + 3) : H2;
    scrivel_extents_t e = {W16, Hr, W16 / per_word, H2, W16, H2};
    if (rotated) {
        int32_t rw = 0, rh = 0;
        rotated_size(W16, Hr, &rw, &rh, theta);
        e.buffer_width = a16(rw);
        e.buffer_height = even(rh);
        e.int_width = e.buffer_width / per_word;
        e.int_height = e.buffer_height;
    }
    return e;
}

double radians(int32_t degrees) { return (static_cast<double>(degrees) * PI) / 180.0; }

// The text in a heap block of exactly its size, so that reading past its
// end is caught by the address sanitizer.
GPtr<char> exact_copy(const std::string &text) {
    GPtr<char> copy(static_cast<char *>(g_malloc(text.size() + 1)));
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

class LayoutTest : public ::testing::Test {
protected:
    ContextPtr ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape_ = make_shape(ctx_.get());
    LogCapture log_;

    void lay_out(const char *text) {
        scrivel_shape_set_text(shape_.get(), text);
        ASSERT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_OK);
    }
};

TEST_F(LayoutTest, PixelSizeAndMarginFollowTheFontSize) {
    struct Case {
        uint32_t fontsize;
        uint32_t pixel_size;
        uint32_t margin;
    };
    const Case cases[] = {{48, 33, 1}, {100, 70, 3}, {60, 42, 2}, {2, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fontsize);
        ShapePtr shape = make_shape(ctx_.get());
        scrivel_shape_set_text(shape.get(), "Ab\ncd");
        scrivel_shape_set_fontsize(shape.get(), c.fontsize);
        log_.clear();
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        EXPECT_EQ(shape->fontsize, c.pixel_size);
        EXPECT_EQ(shape->margin, c.margin);
        EXPECT_EQ(shape->requested_fontsize, c.fontsize);
        ASSERT_EQ(shape->glyph_arrays->num_lines, 2u);
        if (c.pixel_size == 0) {
            // Nothing to draw: no blobs, no room, no font looked up.
            EXPECT_EQ(fields(shape->extents), (std::array<int32_t, 6>{0, 0, 0, 0, 0, 0}));
            for (uint32_t i = 0; i < 2; i++) {
                const scrivel_line_t &line = shape->glyph_arrays->lines[i];
                EXPECT_EQ(line.num_blobs, 0u);
                EXPECT_EQ(line.line_height, 0);
                EXPECT_EQ(line.ascender, 0);
            }
            EXPECT_TRUE(log_.all().empty());
            uint32_t word = 0x12345678;
            EXPECT_EQ(scrivel_shape_render(shape.get(), &word), SCRIVEL_OK);
        } else {
            EXPECT_GT(shape->glyph_arrays->lines[0].num_blobs, 0u);
            EXPECT_GT(shape->extents.width, 0);
            EXPECT_GT(shape->extents.height, 0);
        }
    }
}

// Every layout draws at 0.7 of the size the caller asked for, however often
// the text changes in between.
TEST_F(LayoutTest, RepeatedLayoutsKeepTheSize) {
    scrivel_shape_set_fontsize(shape_.get(), 48);
    std::array<int32_t, 6> first{};
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        GPtr<char> text = exact_copy("Hello 12:30");
        lay_out(text.get());
        EXPECT_EQ(shape_->fontsize, 33u);
        EXPECT_EQ(shape_->margin, 1u);
        if (round == 0) first = fields(shape_->extents);
        EXPECT_EQ(fields(shape_->extents), first);
        scrivel_glyph_arrays_t *arrays = nullptr;
        scrivel_shape_get_glyph_arrays(&arrays, shape_.get());
        EXPECT_EQ(arrays, shape_->glyph_arrays);
        ASSERT_NE(arrays, nullptr);
        EXPECT_EQ(arrays->num_lines, 1u);
        // The shape no longer refers to this round's text after the next set.
        scrivel_shape_set_text(shape_.get(), "");
    }
}

TEST_F(LayoutTest, SecondUpdateDoesNothing) {
    char text[] = "Hello";
    lay_out(text);
    const std::array<int32_t, 6> extents = fields(shape_->extents);
    scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
    const uint32_t blobs = arrays->lines[0].num_blobs;
    // Changing the borrowed text behind the shape's back is not noticed:
    // nothing is laid out again.
    strcpy(text, "W W W");
    EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_OK);
    EXPECT_EQ(shape_->fontsize, 33u);
    EXPECT_EQ(shape_->margin, 1u);
    EXPECT_EQ(fields(shape_->extents), extents);
    EXPECT_EQ(shape_->glyph_arrays, arrays);
    EXPECT_EQ(arrays->lines[0].num_blobs, blobs);
    EXPECT_FALSE(shape_->needs_layout_update);
}

TEST_F(LayoutTest, RotationMustLieWithinHalfATurn) {
    struct Case {
        int32_t degrees;
        int32_t result;
    };
    const Case cases[] = {{181, SCRIVEL_ERR_ROTATION}, {-181, SCRIVEL_ERR_ROTATION},
                          {100000, SCRIVEL_ERR_ROTATION}, {180, SCRIVEL_OK},
                          {-180, SCRIVEL_OK}, {0, SCRIVEL_OK}, {-1, SCRIVEL_OK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        ShapePtr shape = make_shape(ctx_.get());
        scrivel_shape_set_text(shape.get(), "Ab");
        scrivel_shape_set_rotation(shape.get(), c.degrees);
        EXPECT_EQ(scrivel_shape_update(shape.get()), c.result);
        EXPECT_EQ(shape->rotation, radians(c.degrees));
        EXPECT_EQ(shape->needs_layout_update, c.result != SCRIVEL_OK);
        // A refused rotation is found before the size is derived.
        EXPECT_EQ(shape->fontsize, c.result == SCRIVEL_OK ? 33u : 48u);
        EXPECT_EQ(shape->glyph_arrays != nullptr, c.result == SCRIVEL_OK);
    }
}

// A negative rotation stays as set; every pass folds it into [0, 2pi).
TEST_F(LayoutTest, NegativeRotationIsKeptForLaterLayouts) {
    scrivel_shape_set_rotation(shape_.get(), -30);
    lay_out("Hello");
    const double rotation = shape_->rotation;
    EXPECT_EQ(rotation, radians(-30));
    const double theta = 5.759586531581287;  // 2pi - pi/6
    const scrivel_extents_t want1 =
        expected_extents(text_width(shape_->glyph_arrays, shape_->margin),
                         find_max_blob_height(fonts_of(ctx_.get()), shape_->glyph_arrays, 33, 1, 0),
                         SCRIVEL_FORMAT_ARGB32, theta);
    EXPECT_EQ(fields(shape_->extents), fields(want1));

    lay_out("Hello 12:30 world");
    EXPECT_EQ(shape_->rotation, rotation);
    EXPECT_EQ(shape_->fontsize, 33u);
    const scrivel_extents_t want2 =
        expected_extents(text_width(shape_->glyph_arrays, shape_->margin),
                         find_max_blob_height(fonts_of(ctx_.get()), shape_->glyph_arrays, 33, 1, 0),
                         SCRIVEL_FORMAT_ARGB32, theta);
    EXPECT_EQ(fields(shape_->extents), fields(want2));
    EXPECT_GT(shape_->extents.buffer_height, shape_->extents.height);
}

TEST_F(LayoutTest, NullTextKeepsTheLastLayout) {
    lay_out("Hello");
    const std::array<int32_t, 6> extents = fields(shape_->extents);
    scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
    scrivel_shape_set_fontsize(shape_.get(), 100);
    scrivel_shape_set_text(shape_.get(), nullptr);
    EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_ERR_TEXT);
    EXPECT_TRUE(shape_->needs_layout_update);
    EXPECT_EQ(shape_->fontsize, 100u);  // not yet scaled
    EXPECT_EQ(shape_->margin, 1u);
    EXPECT_EQ(fields(shape_->extents), extents);
    EXPECT_EQ(shape_->glyph_arrays, arrays);
    EXPECT_EQ(arrays->lines[0].num_blobs, 1u);

    lay_out("Hello");
    EXPECT_EQ(shape_->fontsize, 70u);
    EXPECT_GT(shape_->extents.width, extents[0]);
}

TEST_F(LayoutTest, AtMost512Lines) {
    std::string text;
    for (int i = 0; i < 511; i++) text += "a\n";
    text += "b";
    GPtr<char> fits = exact_copy(text);
    lay_out(fits.get());
    ASSERT_EQ(shape_->glyph_arrays->num_lines, 512u);
    for (uint32_t i = 0; i < 512; i++) EXPECT_EQ(shape_->glyph_arrays->lines[i].num_blobs, 1u) << i;
    const std::array<int32_t, 6> extents = fields(shape_->extents);
    scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;

    for (const std::string &too_many : {"a\n" + text, text + "\n"}) {
        GPtr<char> refused = exact_copy(too_many);
        scrivel_shape_set_fontsize(shape_.get(), 100);
        scrivel_shape_set_text(shape_.get(), refused.get());
        EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_ERR_TEXT);
        EXPECT_EQ(shape_->fontsize, 100u);
        EXPECT_EQ(fields(shape_->extents), extents);
        EXPECT_EQ(shape_->glyph_arrays, arrays);
        EXPECT_TRUE(shape_->needs_layout_update);
    }
}

// White space only is laid out as the empty text: one line without blobs,
// two margins wide and one line of the Latin font high.
TEST_F(LayoutTest, WhiteSpaceTextIsOneEmptyLine) {
    const std::string texts[] = {std::string(600, '\n'), " \t\r\n\v\f", ""};
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        GPtr<char> copy = exact_copy(text);
        scrivel_shape_set_fontsize(shape_.get(), 100);
        lay_out(copy.get());
        EXPECT_EQ(shape_->text, scrivel_empty_text);
        ASSERT_EQ(shape_->glyph_arrays->num_lines, 1u);
        const scrivel_line_t &line = shape_->glyph_arrays->lines[0];
        EXPECT_EQ(line.num_blobs, 0u);

        font_context_t *latin = get_font_context(fonts_of(ctx_.get()), 12, 70);
        ASSERT_NE(latin, nullptr);
        const int32_t m = 3;
        const int32_t H = 2 * m + static_cast<int32_t>(latin->height);
        EXPECT_EQ(line.line_height, static_cast<int32_t>(roundf(latin->height)));
        EXPECT_EQ(line.ascender, static_cast<int32_t>(roundf(latin->ascender)));
        EXPECT_EQ(line.top_overflow, 0);
        EXPECT_EQ(line.bottom_overflow, 0);
        EXPECT_EQ(fields(shape_->extents), fields(expected_extents(2 * m, H, SCRIVEL_FORMAT_ARGB32, 0)));
        EXPECT_EQ(shape_->extents.width, 16);
    }
}

// Lines of the letter a with some spaces, laid out exactly `width` pixels
// wide at the default size (found from the advances of a and of a space).
std::string text_of_width(scrivel_t *ctx, int32_t width) {
    char a[] = "a", a_space[] = "a ";
    char *lines[] = {a, a_space};
    GlyphArraysPtr probe(shape_lines(ctx, 33, lines, 2));
    const int32_t letter = static_cast<int32_t>(probe->lines[0].blobs[0].extents.x_advance);
    const int32_t space = static_cast<int32_t>(probe->lines[1].blobs[0].extents.x_advance) - letter;
    const int32_t room = width - 4;  // margin 1: a pair for the line, a pair for its one blob
    for (int32_t spaces = 0; spaces < letter; spaces++) {
        if ((room - spaces * space) % letter != 0) continue;
        const int32_t letters = (room - spaces * space) / letter;
        return "a" + std::string(static_cast<size_t>(spaces), ' ') +
               std::string(static_cast<size_t>(letters - 1), 'a');
    }
    return "";
}

TEST_F(LayoutTest, WidthLimit) {
    scrivel_shape_set_fontsize(shape_.get(), 100);
    lay_out("Hello");
    const std::array<int32_t, 6> extents = fields(shape_->extents);
    scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;

    for (int32_t width : {32752, 32753}) {
        SCOPED_TRACE(width);
        const std::string text = text_of_width(ctx_.get(), width);
        ASSERT_FALSE(text.empty());
        // Premise: the text measures what it was made for.
        char *lines[] = {const_cast<char *>(text.c_str())};
        GlyphArraysPtr probe(shape_lines(ctx_.get(), 33, lines, 1));
        ASSERT_EQ(probe->lines[0].num_blobs, 1u);
        ASSERT_EQ(text_width(probe.get(), 1), width);

        scrivel_shape_set_fontsize(shape_.get(), 48);
        scrivel_shape_set_text(shape_.get(), text.c_str());
        if (width == 32752) {
            EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_OK);
            EXPECT_EQ(shape_->extents.width, 32752);
            EXPECT_EQ(shape_->extents.int_width, 32752);
        } else {
            EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_ERR_WIDTH);
            EXPECT_TRUE(shape_->needs_layout_update);
            EXPECT_EQ(shape_->fontsize, 33u);  // written before shaping
            EXPECT_EQ(shape_->margin, 1u);
            EXPECT_EQ(fields(shape_->extents), extents);
            EXPECT_EQ(shape_->glyph_arrays, arrays);
        }
        // Start the next case from the layout at size 100 again.
        scrivel_shape_set_fontsize(shape_.get(), 100);
        lay_out("Hello");
        arrays = shape_->glyph_arrays;
    }
}

// Sizes whose margins alone pass the width limit are refused before any
// shaping; a size the fonts can still draw fails on the shaped width.
TEST_F(LayoutTest, HugeFontSizesAreRefused) {
    lay_out("Ab");
    const std::array<int32_t, 6> extents = fields(shape_->extents);
    scrivel_glyph_arrays_t *arrays = shape_->glyph_arrays;
    const uint32_t sizes[] = {90000, 779830, 1000000, 4294967295u};
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const double pixel_size = trunc(size * 0.7);
        scrivel_shape_set_fontsize(shape_.get(), size);
        EXPECT_EQ(scrivel_shape_update(shape_.get()), SCRIVEL_ERR_WIDTH);
        EXPECT_EQ(shape_->fontsize, static_cast<uint32_t>(pixel_size));
        EXPECT_EQ(shape_->margin, static_cast<uint32_t>(ceil(pixel_size * 0.03)));
        EXPECT_EQ(fields(shape_->extents), extents);
        EXPECT_EQ(shape_->glyph_arrays, arrays);
    }
    EXPECT_EQ(shape_->margin, 90194314u);
}

// Margins of 16376 make an empty line exactly as wide as allowed; one more
// is too wide.
TEST_F(LayoutTest, MarginsAloneReachTheWidthLimit) {
    ShapePtr wide = make_shape(ctx_.get());
    scrivel_shape_set_fontsize(wide.get(), 779786);  // 545850 pixels
    EXPECT_EQ(scrivel_shape_update(wide.get()), SCRIVEL_OK);
    EXPECT_EQ(wide->margin, 16376u);
    EXPECT_EQ(wide->extents.width, 32752);
    // The Latin font cannot be had at such a size, so the line adds no height.
    const font_context_t *latin = get_font_context(fonts_of(ctx_.get()), 12, 545850);
    const int32_t line = latin ? static_cast<int32_t>(latin->height) : 0;
    EXPECT_EQ(wide->extents.height, even(2 * 16376 + line));

    scrivel_shape_set_fontsize(wide.get(), 779830);  // 545881 pixels, margin 16377
    EXPECT_EQ(scrivel_shape_update(wide.get()), SCRIVEL_ERR_WIDTH);
    EXPECT_EQ(wide->margin, 16377u);
}

// What every layout's sizes must satisfy, whatever the format and rotation:
// the text's own box is the same in every format (INDEX4 rotated only grows
// its height), whole words make up every row, the turned buffer is the
// smallest aligned box around the turned text, and the render's ink reaches
// close to the text box's right edge without passing it.
TEST(LayoutSizes, EveryFormatAndRotationAgree) {
    // A negative bearing (the j), single digits, Hebrew with a mark, Han.
    const char *text = "jump 12:30\n\u05e9\u05b8 \u4e2d\n";
    scrivel_extents_t base = {};
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        ContextPtr ctx = make_context(format);
        const uint32_t per_word = pixel_format(format).pixels_per_word;
        for (int32_t degrees : {0, 90, 45, 30, -30, 180}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << degrees << " degrees");
            ShapePtr shape = make_shape(ctx.get());
            scrivel_shape_set_text(shape.get(), text);
            scrivel_shape_set_fontsize(shape.get(), 60);
            scrivel_shape_set_rotation(shape.get(), degrees);
            ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
            const scrivel_extents_t &e = shape->extents;
            if (format == SCRIVEL_FORMAT_ARGB32 && degrees == 0) base = e;

            EXPECT_EQ(e.width % 16, 0);
            EXPECT_EQ(e.width, base.width);
            if (format == SCRIVEL_FORMAT_INDEX4 && degrees != 0)
                EXPECT_GT(e.height, base.height);
            else
                EXPECT_EQ(e.height, base.height);
            EXPECT_EQ(e.buffer_width % 16, 0);
            EXPECT_EQ(e.buffer_height % 2, 0);
            EXPECT_EQ(static_cast<uint32_t>(e.int_width) * per_word, static_cast<uint32_t>(e.buffer_width));
            EXPECT_EQ(e.int_height, e.buffer_height);
            if (degrees == 0) {
                EXPECT_EQ(e.buffer_width, e.width);
                EXPECT_EQ(e.buffer_height, e.height);
            } else {
                const double theta = radians(degrees);
                const double c = fabs(cos(theta)), s = fabs(sin(theta));
                const double turned_w = e.width * c + e.height * s;
                const double turned_h = e.width * s + e.height * c;
                EXPECT_GE(e.buffer_width, floor(turned_w - 1e-6));
                EXPECT_LT(e.buffer_width, turned_w + 16);
                EXPECT_GE(e.buffer_height, floor(turned_h - 1e-6));
                EXPECT_LE(e.buffer_height, turned_h + 2);
            }
        }
    }

    // The unturned ARGB32 render: ink ends inside the width, and within the
    // alignment to 16 and the outline room of its edge.
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_text(shape.get(), text);
    scrivel_shape_set_fontsize(shape.get(), 60);
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    const int32_t w = shape->extents.width, h = shape->extents.height;
    std::vector<uint32_t> image(static_cast<size_t>(w) * h);
    ASSERT_EQ(scrivel_shape_render(shape.get(), image.data()), SCRIVEL_OK);
    int32_t rightmost = -1;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (image[static_cast<size_t>(y) * w + x] >> 24) rightmost = std::max(rightmost, x);
    EXPECT_GE(rightmost, w - 16 - 3 * static_cast<int32_t>(shape->margin));
    EXPECT_LT(rightmost, w);
}

// The six sizes of a box 150 wide and 41 tall (widest line with margins by
// the lines' heights), worked by hand; {width, height, int_width,
// int_height, buffer_width, buffer_height}.
TEST(LayoutSizes, WorkedExamples) {
    struct Case {
        const char *why;
        scrivel_format_t format;
        int32_t degrees;
        bool exact;
        std::array<int32_t, 6> sizes;
    };
    const Case cases[] = {
        {"150 up to 160 (16), 41 up to 42 (even)", SCRIVEL_FORMAT_ARGB32, 0, false, {160, 42, 160, 42, 160, 42}},
        {"4 pixels a word: 40 words", SCRIVEL_FORMAT_INDEX8, 0, false, {160, 42, 40, 42, 160, 42}},
        {"8 pixels a word: 20 words", SCRIVEL_FORMAT_INDEX4, 0, false, {160, 42, 20, 42, 160, 42}},
        {"exact: the box itself", SCRIVEL_FORMAT_ARGB32, 0, true, {150, 41, 150, 41, 150, 41}},
        {"exact: up to whole words, 152 = 38 x 4", SCRIVEL_FORMAT_INDEX8, 0, true, {152, 41, 38, 41, 152, 41}},
        {"exact: 152 = 19 x 8", SCRIVEL_FORMAT_INDEX4, 0, true, {152, 41, 19, 41, 152, 41}},
        {"quarter turn: 160 x 42 stands 42 x 160, 42 up to 48", SCRIVEL_FORMAT_ARGB32, 90, false,
         {160, 42, 48, 160, 48, 160}},
        {"quarter turn, 12 words of 4", SCRIVEL_FORMAT_INDEX8, 90, false, {160, 42, 12, 160, 48, 160}},
        {"INDEX4 turned: 41 + 3 rows up to 44; 44 x 160 stands, 44 up to 48", SCRIVEL_FORMAT_INDEX4, 90, false,
         {160, 44, 6, 160, 48, 160}},
        {"45: (160 + 42) x 0.7071 = 142.8 both ways, truncated; 142 up to 144", SCRIVEL_FORMAT_ARGB32, 45, false,
         {160, 42, 144, 142, 144, 142}},
        {"30: 160 x 0.866 + 42 x 0.5 = 159.6, 160 x 0.5 + 42 x 0.866 = 116.4", SCRIVEL_FORMAT_ARGB32, 30, false,
         {160, 42, 160, 116, 160, 116}},
        {"-30 turns the same box", SCRIVEL_FORMAT_ARGB32, -30, false, {160, 42, 160, 116, 160, 116}},
        {"exact, 30: 150 x 0.866 + 41 x 0.5 = 150.4, 75 + 35.5 = 110.5", SCRIVEL_FORMAT_ARGB32, 30, true,
         {150, 41, 150, 110, 150, 110}},
        {"half turn: the box again", SCRIVEL_FORMAT_ARGB32, 180, false, {160, 42, 160, 42, 160, 42}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const double theta = c.degrees < 0 ? radians(c.degrees) + TWO_PI : radians(c.degrees);
        scrivel_extents_t e;
        ASSERT_EQ(box_extents(150, 41, c.format, Turn(theta), c.exact, false, &e), SCRIVEL_OK);
        EXPECT_EQ(fields(e), c.sizes);
    }
    // Nothing drawn (pixel size 0): no extra rows, 0 x 0 stays 0 x 0 turned.
    scrivel_extents_t e;
    ASSERT_EQ(box_extents(0, 0, SCRIVEL_FORMAT_INDEX4, Turn(radians(30)), false, true, &e), SCRIVEL_OK);
    EXPECT_EQ(fields(e), (std::array<int32_t, 6>{0, 0, 0, 0, 0, 0}));
    // Sizes past 32 bits are refused, not wrapped.
    EXPECT_EQ(box_extents(100, INT32_MAX - 2, SCRIVEL_FORMAT_ARGB32, Turn(0), false, false, &e), SCRIVEL_ERR_WIDTH);
    // Turned by a half, a height of 2^31 - 20 is 2^31 in single precision.
    EXPECT_EQ(box_extents(100, INT32_MAX - 20, SCRIVEL_FORMAT_ARGB32, Turn(PI), false, false, &e),
              SCRIVEL_ERR_WIDTH);
    // Widths and heights go through single precision before turning.
    int32_t rw = 0, rh = 0;
    rotated_size(16777217, 0, &rw, &rh, 0.0);
    EXPECT_EQ(rw, 16777216);
}

// Line metrics on hand-made glyph arrays: two or three capital A glyphs of
// the Latin font, one on the baseline and others moved up or down so that
// the ink passes the ascender or the descent by a chosen amount.
class HeightTest : public ::testing::Test {
protected:
    static constexpr int32_t kP = 33;
    ContextPtr ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
    font_context_t *latin_ = get_font_context(fonts_of(ctx_.get()), 12, kP);
    uint32_t glyph_a_ = latin_ ? FT_Get_Char_Index(latin_->face, 'A') : 0;
    cairo_text_extents_t a_{};  // one A at the origin
    std::vector<std::vector<cairo_glyph_t>> glyphs_;
    std::vector<std::vector<scrivel_blob_t>> blobs_;
    std::vector<scrivel_line_t> lines_;
    scrivel_glyph_arrays_t arrays_{};

    void SetUp() override {
        ASSERT_NE(latin_, nullptr);
        cairo_glyph_t one = {glyph_a_, 0, 0};
        cairo_glyph_extents(latin_->cr, &one, 1, &a_);
        ASSERT_GT(a_.height, 0);
    }

    // One blob of A glyphs: the first on the baseline, then one whose ink
    // top lies `above` pixels over the ascender (if any), then one whose ink
    // bottom lies `below` pixels under the descent (if any).
    // Reversed, the blob's first glyph is one off the baseline (as a mark
    // that an RTL run shows before its base): the ink box counts from the
    // blob's origin, not from its first glyph.
    std::vector<cairo_glyph_t> a_glyphs(double above, double below, bool reversed = false) {
        std::vector<cairo_glyph_t> g = {{glyph_a_, 0, 0}};
        const double descent = -latin_->descender;
        if (above > 0) g.push_back({glyph_a_, 30, -(latin_->ascender + above) - a_.y_bearing});
        if (below > 0) g.push_back({glyph_a_, 60, descent + below - (a_.y_bearing + a_.height)});
        if (reversed) std::reverse(g.begin(), g.end());
        return g;
    }

    // Adds a line of blobs (each a list of glyphs of one font).
    void add_line(std::vector<std::pair<int32_t, std::vector<cairo_glyph_t>>> blobs) {
        std::vector<scrivel_blob_t> line;
        for (auto &b : blobs) {
            glyphs_.push_back(b.second);
            scrivel_blob_t blob{};
            blob.glyphs = glyphs_.back().data();
            blob.num_glyphs = static_cast<int32_t>(glyphs_.back().size());
            // The ink box as the layout measures it, in blob coordinates.
            font_context_t *font = get_font_context(fonts_of(ctx_.get()), b.first, kP);
            EXPECT_NE(font, nullptr);
            if (font) blob.extents = glyph_ink_box(font, blob.glyphs, blob.num_glyphs);
            blob.font_index = b.first;
            line.push_back(blob);
        }
        blobs_.push_back(line);
    }

    scrivel_glyph_arrays_t *arrays() {
        lines_.clear();
        for (auto &b : blobs_) {
            scrivel_line_t line{};
            line.blobs = b.empty() ? nullptr : b.data();
            line.num_blobs = static_cast<uint32_t>(b.size());
            line.top_overflow = line.bottom_overflow = 99;  // must be reset
            lines_.push_back(line);
        }
        arrays_.lines = lines_.data();
        arrays_.num_lines = static_cast<uint32_t>(lines_.size());
        return &arrays_;
    }

    int32_t h(float extra) const { return static_cast<int32_t>(latin_->height + extra); }
};

// A line is as high as the render moves down for it: its rounded height
// plus what its ink needs above the ascender and below the descent, each
// the overflow rounded up plus the margin, counted when not 0.
TEST_F(HeightTest, OverflowsCountTheMarginTwice) {
    // Premises: an A on the baseline stays inside the ascender and descent
    // even with a margin of 2 and the extra room of 7 added below.
    ASSERT_LT(2 - a_.y_bearing, latin_->ascender);
    ASSERT_LT(a_.y_bearing + a_.height + 2 + 7, -latin_->descender + 7.5);
    const int32_t line_height = static_cast<int32_t>(roundf(latin_->height));
    const int32_t ascender = static_cast<int32_t>(roundf(latin_->ascender));

    struct Case {
        const char *what;
        double above, below;
        uint32_t margin, extra;
        int32_t top, bottom;
        bool reversed;
    };
    const Case cases[] = {
        // Ink 3.2 over the ascender, margin 1: ceil(3.2 + 1) + 1.
        {"above", 3.2, 0, 1, 0, 6, 0, false},
        // Ink 0.5 under the descent, margin 2, 7 extra: ceil(0.5 + 2 + 7) + 2.
        {"below", 0, 0.5, 2, 7, 0, 12, false},
        {"both", 3.2, 0.5, 1, 0, 6, 3, false},
        {"inside", 0, 0, 1, 0, 0, 0, false},
        {"both, the lowered glyph first", 3.2, 0.5, 1, 0, 6, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        blobs_.clear();
        add_line({{12, a_glyphs(c.above, c.below, c.reversed)}});
        scrivel_glyph_arrays_t *a = arrays();
        const int32_t m = static_cast<int32_t>(c.margin);
        const int32_t H = find_max_blob_height(fonts_of(ctx_.get()), a, kP, c.margin, c.extra);
        const scrivel_line_t &line = a->lines[0];
        EXPECT_EQ(line.top_overflow, c.top);
        EXPECT_EQ(line.bottom_overflow, c.bottom);
        EXPECT_EQ(line.line_height, line_height);
        EXPECT_EQ(line.ascender, ascender);
        EXPECT_EQ(H, 2 * m + line_height + c.top + c.bottom);
    }
}

TEST_F(HeightTest, LinesAddUp) {
    font_context_t *catch_all = get_font_context(fonts_of(ctx_.get()), 17, kP);
    ASSERT_NE(catch_all, nullptr);
    const uint32_t han = FT_Get_Char_Index(catch_all->face, 0x4e2d);
    ASSERT_NE(han, 0u);
    add_line({});                                              // one Latin line high
    add_line({{12, a_glyphs(3.2, 0)}, {12, a_glyphs(0, 0)}});  // the taller blob counts
    add_line({{17, {{han, 0, 0}}}});
    scrivel_glyph_arrays_t *a = arrays();
    const int32_t H = find_max_blob_height(fonts_of(ctx_.get()), a, kP, 1, 0);

    const int32_t latin_height = static_cast<int32_t>(roundf(latin_->height));
    EXPECT_EQ(a->lines[0].line_height, latin_height);
    EXPECT_EQ(a->lines[0].top_overflow, 0);
    EXPECT_EQ(a->lines[0].bottom_overflow, 0);
    EXPECT_EQ(a->lines[1].top_overflow, 6);
    EXPECT_EQ(a->lines[1].bottom_overflow, 0);
    // The third line takes the metrics of its blob's font.
    const scrivel_line_t &third = a->lines[2];
    EXPECT_EQ(third.line_height, static_cast<int32_t>(roundf(catch_all->height)));
    EXPECT_EQ(third.ascender, static_cast<int32_t>(roundf(catch_all->ascender)));
    EXPECT_EQ(H, 2 + latin_height + (latin_height + 6) +
                     (third.line_height + third.top_overflow + third.bottom_overflow));
}

// Every blob's ink gets room, not only the tallest blob's: one rising over
// the ascender and another reaching under the descent give the line both
// overflows. And room is measured against the line's font: a Tamil glyph
// reaching 10.5 under the baseline is inside its own font's descent of 12
// (with the margin) but 1.5 under the Latin descent of the line.
TEST_F(HeightTest, EveryBlobGetsRoomAboveAndBelow) {
    add_line({{12, a_glyphs(0.8, 0)}, {12, a_glyphs(0, 0.3)}});
    scrivel_glyph_arrays_t *a = arrays();
    int32_t H = find_max_blob_height(fonts_of(ctx_.get()), a, kP, 0, 0);
    const int32_t latin_height = static_cast<int32_t>(roundf(latin_->height));
    EXPECT_EQ(a->lines[0].top_overflow, 1);
    EXPECT_EQ(a->lines[0].bottom_overflow, 1);
    EXPECT_EQ(H, latin_height + 2);

    font_context_t *tamil = get_font_context(fonts_of(ctx_.get()), 14, kP);
    ASSERT_NE(tamil, nullptr);
    cairo_glyph_t ya = {FT_Get_Char_Index(tamil->face, 0x0BAF), 0, 0};
    cairo_text_extents_t e{};
    cairo_glyph_extents(tamil->cr, &ya, 1, &e);
    ya.y = 10.5 - (e.y_bearing + e.height);
    // Premises: the Latin line is the taller, and 10.5 lies between the descents.
    ASSERT_LT(tamil->height, latin_->height);
    ASSERT_LT(-latin_->descender + 1, 10.5);
    ASSERT_GT(-tamil->descender, 10.5 + 1);
    blobs_.clear();
    add_line({{12, a_glyphs(0, 0)}, {14, {ya}}});
    a = arrays();
    H = find_max_blob_height(fonts_of(ctx_.get()), a, kP, 1, 0);
    EXPECT_EQ(a->lines[0].line_height, latin_height);
    EXPECT_EQ(a->lines[0].top_overflow, 0);
    const int32_t over = static_cast<int32_t>(ceilf(10.5f + 1 - fabsf(latin_->descender)));
    EXPECT_EQ(a->lines[0].bottom_overflow, over + 1);
    EXPECT_EQ(H, 2 + latin_height + over + 1);
}

TEST(HeightFailure, MissingFontLeavesTheLineWithoutMetrics) {
    LogCapture log;
    FontPathOverride missing(5, kMissingFont);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    font_context_t *latin = get_font_context(fonts_of(ctx.get()), 12, 33);
    ASSERT_NE(latin, nullptr);
    log.clear();

    cairo_glyph_t glyphs[] = {{FT_Get_Char_Index(latin->face, 'A'), 0, 0}};
    scrivel_blob_t blobs[2] = {};
    blobs[0].glyphs = glyphs;
    blobs[0].num_glyphs = 1;
    blobs[0].font_index = 5;
    blobs[1] = blobs[0];
    blobs[1].font_index = 12;
    scrivel_line_t lines[2] = {};
    lines[0].blobs = blobs;
    lines[0].num_blobs = 2;
    lines[0].top_overflow = lines[0].bottom_overflow = 7;
    lines[1].blobs = &blobs[1];
    lines[1].num_blobs = 1;
    scrivel_glyph_arrays_t arrays = {lines, 2, nullptr};

    const int32_t H = find_max_blob_height(fonts_of(ctx.get()), &arrays, 33, 1, 0);
    EXPECT_EQ(lines[0].line_height, 0);
    EXPECT_EQ(lines[0].ascender, 0);
    EXPECT_EQ(lines[0].top_overflow, 0);
    EXPECT_EQ(lines[0].bottom_overflow, 0);
    // The second line is measured as usual.
    EXPECT_EQ(lines[1].line_height, static_cast<int32_t>(roundf(latin->height)));
    EXPECT_EQ(H, 2 + static_cast<int32_t>(latin->height));
    EXPECT_EQ(log.count_prefix("dazurivedi: find_max_blob_height:"), 1u);
}

// Invalid UTF-8 lays out; the valid characters around it are drawn.
TEST_F(LayoutTest, InvalidUtf8LaysOut) {
    const char *const texts[] = {
        "abc\xE2\x82", "abc\xE2\x82\nxyz", "\x80\xBFq\n\x80", ("\xC0\xAF" "ab"),
        "z\xED\xA0\x80z", "\xFF\xFFz\n\xFE", "\xE2\x82\n\xE2",
    };
    font_context_t *latin = get_font_context(fonts_of(ctx_.get()), 12, 33);
    ASSERT_NE(latin, nullptr);
    for (const char *text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        GPtr<char> copy = exact_copy(text);
        lay_out(copy.get());
        gchar **parts = g_strsplit(text, "\n", -1);
        const guint count = g_strv_length(parts);
        ASSERT_EQ(shape_->glyph_arrays->num_lines, count);
        for (guint i = 0; i < count; i++) {
            const scrivel_line_t &line = shape_->glyph_arrays->lines[i];
            EXPECT_GE(line.num_blobs, 1u) << "line " << i;
            // Every letter of the line is among its glyphs.
            for (const char *p = parts[i]; *p; p++) {
                if (!g_ascii_isalpha(*p)) continue;
                const unsigned long want = FT_Get_Char_Index(latin->face, static_cast<FT_ULong>(*p));
                bool found = false;
                for (uint32_t b = 0; b < line.num_blobs; b++)
                    for (int32_t g = 0; g < line.blobs[b].num_glyphs; g++)
                        found |= line.blobs[b].glyphs[g].index == want;
                EXPECT_TRUE(found) << "letter " << *p;
            }
        }
        g_strfreev(parts);
        scrivel_shape_set_text(shape_.get(), "");
    }
}

TEST(LayoutDeath, NullShape) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(scrivel_shape_update(nullptr), "Assertion `shape' failed");
}

}  // namespace

// A line far too wide is refused after a prefix of it, in memory that goes
// with what fits and not with its length: a 20 MB line (of Latin, Arabic
// and digits) leaves the previous layout in place, the process's peak
// resident memory grows by less than 64 MiB while it is refused, and the
// context's heap is back within 16 MiB of where it was. A long line that
// fits is still laid out whole.
TEST(LayoutLimits, LinesFarTooWideAreRefusedAfterAPrefix) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape = make_shape(ctx.get());
    scrivel_shape_set_text(shape.get(), "Kamera 3");
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    const scrivel_glyph_arrays_t *before = shape->glyph_arrays;
    std::string text;
    while (text.size() < 20000000) text += "Kamera 3 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 12:30 ";
    const bool measured = !kSanitized && reset_peak_rss();
    const long rss_before = status_kib("VmRSS");
    const size_t heap_before = heap_in_use();
    scrivel_shape_set_text(shape.get(), text.c_str());
    EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_ERR_WIDTH);
    EXPECT_EQ(shape->glyph_arrays, before);
    if (measured) {
        EXPECT_LT(status_kib("VmHWM") - rss_before, 64 * 1024) << "KiB";
        EXPECT_LT(static_cast<double>(heap_in_use()) - static_cast<double>(heap_before), 16.0 * 1048576);
    }

    // 6000 characters at size 2 (one pixel each) fit: every one is laid out.
    std::string narrow;
    while (narrow.size() < 6000) narrow += "abcdefghij";
    scrivel_shape_set_text(shape.get(), narrow.c_str());
    scrivel_shape_set_fontsize(shape.get(), 2);
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    uint32_t glyphs = 0;
    const scrivel_line_t &line = shape->glyph_arrays->lines[0];
    for (uint32_t b = 0; b < line.num_blobs; b++) glyphs += static_cast<uint32_t>(line.blobs[b].num_glyphs);
    EXPECT_EQ(glyphs, 6000u);
}

// Runs that cairo cannot make an image of (more than 32767 pixels a side,
// upright or turned) are refused at layout, never by the render after a
// successful layout: tall glyphs at huge sizes, the turned box of a run that
// fits upright, a tower of combining marks (at most 30 on one base: longer
// runs are cut). A failure leaves the previous layout in place.
TEST(LayoutLimits, RunsTooLargeToDrawAreRefused) {
    std::string tower = "a";  // the most marks on one base that stay uncut
    for (int i = 0; i < MAX_NON_STARTERS; i++) tower += "\xcc\x81";  // U+0301
    std::string marks = "a";
    for (int i = 0; i < 400; i++) marks += "\xcc\x81";
    const struct {
        const char *what;
        std::string text;
        uint32_t size;
        int32_t degrees;
        int32_t result;
    } cases[] = {
        {"tall glyphs", "\xc3\x85j", 40000, 0, SCRIVEL_ERR_RUN_SIZE},
        {"upright", "\xc3\x85j", 34000, 0, SCRIVEL_OK},
        {"turned", "\xc3\x85j", 34000, 30, SCRIVEL_ERR_RUN_SIZE},
        // 36181 x 32159 turned: wider than an image, though not taller.
        {"turned, too wide only", "\xc3\x85j", 34000, 60, SCRIVEL_ERR_RUN_SIZE},
        {"a quarter turn", "\xc3\x85j", 34000, 90, SCRIVEL_OK},
        {"marks", tower, 68000, 0, SCRIVEL_ERR_RUN_SIZE},
        {"marks on 512 lines", tower + std::string(511, '\n'), 68000, 0, SCRIVEL_ERR_RUN_SIZE},
    };
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "ok");
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        const scrivel_glyph_arrays_t *before = shape->glyph_arrays;
        scrivel_shape_set_text(shape.get(), c.text.c_str());
        scrivel_shape_set_fontsize(shape.get(), c.size);
        scrivel_shape_set_rotation(shape.get(), c.degrees);
        ASSERT_EQ(scrivel_shape_update(shape.get()), c.result);
        if (c.result != SCRIVEL_OK) {
            EXPECT_TRUE(shape->needs_layout_update);
            EXPECT_EQ(shape->glyph_arrays, before);
        }
    }
    // Towers that fit are drawn.
    const Rendered drawn = render_text(ctx.get(), marks.c_str(), 1000);
    ASSERT_EQ(drawn.layout, SCRIVEL_OK);
    EXPECT_EQ(drawn.render, SCRIVEL_OK);
    EXPECT_GT(drawn.extents.height, 3000);
}
