// The background fill: whole-buffer fills, the turned rectangle of rotated
// shapes in the indexed formats and in ARGB32, and unsupported formats.
#include <math.h>

#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

constexpr uint32_t kSentinel = 0xDEADBEEFu;
constexpr size_t kGuard = 16;  // words after the buffer that must stay untouched

// A palette whose transparent entry is not index 0, so that a pixel left at
// zero cannot pass for a transparent one.
std::vector<uint32_t> palette_transparent_at_6() {
    std::vector<uint32_t> p = palette16();
    std::swap(p[0], p[6]);
    return p;
}

// A shape record made by hand: only the fields the fill reads are set.
scrivel_shape_t shape_with(scrivel_t *ctx, scrivel_extents_t extents, double rotation) {
    scrivel_shape_t shape{};
    shape.self = ctx;
    shape.extents = extents;
    shape.rotation = rotation;
    shape.text = "x";
    return shape;
}

// A buffer of int_width x int_height words plus a guard, all set to the sentinel.
std::vector<uint32_t> sentinel_buffer(const scrivel_extents_t &e) {
    return std::vector<uint32_t>(static_cast<size_t>(e.int_width) * e.int_height + kGuard, kSentinel);
}

void expect_guard_untouched(const std::vector<uint32_t> &buffer) {
    for (size_t i = buffer.size() - kGuard; i < buffer.size(); i++)
        ASSERT_EQ(buffer[i], kSentinel) << "word " << i << " past the buffer was written";
}

// Pixel (column j, row i) of an indexed buffer.
uint32_t index_pixel(const std::vector<uint32_t> &buffer, const scrivel_extents_t &e,
                     scrivel_format_t format, int32_t j, int32_t i) {
    const int32_t per_word = format == SCRIVEL_FORMAT_INDEX8 ? 4 : 8;
    const int32_t bits = 32 / per_word;
    const uint32_t word = buffer[static_cast<size_t>(i) * e.int_width + j / per_word];
    return (word >> ((j % per_word) * bits)) & ((1u << bits) - 1);
}

class FillTest : public ::testing::Test {
protected:
    ContextPtr argb_ = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr index8_ = make_context(SCRIVEL_FORMAT_INDEX8);
    ContextPtr index4_ = make_context(SCRIVEL_FORMAT_INDEX4);
    LogCapture log_;

    void SetUp() override {
        const std::vector<uint32_t> palette = palette_transparent_at_6();
        ASSERT_EQ(scrivel_set_palette(index8_.get(), 16, 0, palette.data()), SCRIVEL_OK);
        ASSERT_EQ(scrivel_set_palette(index4_.get(), 16, 0, palette.data()), SCRIVEL_OK);
        ASSERT_EQ(get_transparent_value(index8_.get()), 6u);
    }

    scrivel_t *context(scrivel_format_t format) {
        return format == SCRIVEL_FORMAT_ARGB32   ? argb_.get()
               : format == SCRIVEL_FORMAT_INDEX8 ? index8_.get()
                                                 : index4_.get();
    }
};

// Without rotation every word takes the same value: the colour, or the index
// repeated across the word with wrapping multiplication.
TEST_F(FillTest, UnrotatedFillWritesOneWordEverywhere) {
    struct Case {
        scrivel_format_t format;
        uint32_t value;
        uint32_t word;
    };
    const Case cases[] = {
        {SCRIVEL_FORMAT_ARGB32, 0x80800000u, 0x80800000u},
        {SCRIVEL_FORMAT_INDEX8, 3, 0x03030303u},
        {SCRIVEL_FORMAT_INDEX4, 3, 0x33333333u},
        {SCRIVEL_FORMAT_INDEX4, 17, 0x22222221u},  // 17 x 0x11111111, not eight 4-bit copies
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " value " << c.value);
        const int32_t per_word = c.format == SCRIVEL_FORMAT_INDEX8 ? 4 : c.format == SCRIVEL_FORMAT_INDEX4 ? 8 : 1;
        const scrivel_extents_t e = {160, 42, 160 / per_word, 42, 160, 42};
        scrivel_shape_t shape = shape_with(context(c.format), e, 0);
        std::vector<uint32_t> buffer = sentinel_buffer(e);
        ASSERT_EQ(fill_background(buffer.data(), &shape, c.value, c.format), SCRIVEL_OK);
        for (size_t i = 0; i + kGuard < buffer.size(); i++) ASSERT_EQ(buffer[i], c.word) << "word " << i;
        expect_guard_untouched(buffer);
    }
}

// A quarter turn of a 160 x 42 text in a 48 x 160 buffer: the indexed fill
// centres the turned rectangle and writes the transparent index around it.
TEST_F(FillTest, QuarterTurnIndexedFillCentresTheRectangle) {
    for (scrivel_format_t format : {SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
        SCOPED_TRACE(format);
        const int32_t per_word = format == SCRIVEL_FORMAT_INDEX8 ? 4 : 8;
        const scrivel_extents_t e = {160, 42, 48 / per_word, 160, 48, 160};
        scrivel_shape_t shape = shape_with(context(format), e, HALF_PI);
        std::vector<uint32_t> buffer = sentinel_buffer(e);
        ASSERT_EQ(fill_background(buffer.data(), &shape, 3, format), SCRIVEL_OK);
        for (int32_t i = 0; i < 160; i++) {
            for (int32_t j = 0; j < 48; j++) {
                const uint32_t q = index_pixel(buffer, e, format, j, i);
                if (j >= 4 && j <= 44)
                    ASSERT_EQ(q, 3u) << "row " << i << " column " << j;
                else if (j <= 2 || j >= 46)
                    ASSERT_EQ(q, 6u) << "row " << i << " column " << j;
                else  // columns 3 and 45 lie on the long edges
                    ASSERT_TRUE(q == 3u || q == 6u) << "row " << i << " column " << j << ": " << q;
            }
        }
        expect_guard_untouched(buffer);
    }
}

// A half turn keeps the rectangle on the buffer: every pixel is inside
// except on row 0, the top edge, where the rounding of sin(pi) decides. The
// pixel there whose distance lands exactly on the edge (column 80), and
// those on the left edge of row 21, count as inside.
TEST_F(FillTest, HalfTurnIndexedFillIncludesTheEdges) {
    const scrivel_extents_t e = {160, 42, 40, 42, 160, 42};
    scrivel_shape_t shape = shape_with(index8_.get(), e, PI);
    std::vector<uint32_t> buffer = sentinel_buffer(e);
    ASSERT_EQ(fill_background(buffer.data(), &shape, 3, SCRIVEL_FORMAT_INDEX8), SCRIVEL_OK);
    for (int32_t i = 0; i < 42; i++) {
        for (int32_t j = 0; j < 160; j++) {
            const uint32_t q = index_pixel(buffer, e, SCRIVEL_FORMAT_INDEX8, j, i);
            if (i > 0 || j == 80)
                ASSERT_EQ(q, 3u) << "row " << i << " column " << j;
            else
                ASSERT_TRUE(q == 3u || q == 6u) << "row " << i << " column " << j << ": " << q;
        }
    }
    expect_guard_untouched(buffer);
}

// The same quarter turn in ARGB32: the rectangle is placed against the left
// edge, and the columns right of it are written transparent.
TEST_F(FillTest, QuarterTurnArgbFillSpansFromTheLeft) {
    const scrivel_extents_t e = {160, 42, 48, 160, 48, 160};
    scrivel_shape_t shape = shape_with(argb_.get(), e, HALF_PI);
    std::vector<uint32_t> buffer = sentinel_buffer(e);
    const uint32_t v = 0xFF112233u;
    ASSERT_EQ(fill_background(buffer.data(), &shape, v, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    for (int32_t i = 0; i < 160; i++)
        for (int32_t j = 0; j < 48; j++)
            ASSERT_EQ(buffer[i * 48 + j], j <= 41 ? v : 0u) << "row " << i << " column " << j;
    expect_guard_untouched(buffer);
}

// A negative quarter turn works with 3pi/2, above pi: the rectangle moves
// against the right and bottom edges, and the surplus columns and rows (two
// spare rows here) lie left of and above it.
TEST_F(FillTest, NegativeQuarterTurnArgbFillSpansToTheRightAndBottom) {
    const scrivel_extents_t e = {160, 42, 48, 162, 48, 162};
    scrivel_shape_t shape = shape_with(argb_.get(), e, -HALF_PI);
    std::vector<uint32_t> buffer = sentinel_buffer(e);
    const uint32_t v = 0xFF112233u;
    ASSERT_EQ(fill_background(buffer.data(), &shape, v, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    for (int32_t i = 0; i < 162; i++) {
        for (int32_t j = 0; j < 48; j++) {
            const uint32_t p = buffer[i * 48 + j];
            if (i < 2 || j <= 4)
                ASSERT_EQ(p, 0u) << "row " << i << " column " << j;
            else if (j >= 7 && j <= 46)
                ASSERT_EQ(p, v) << "row " << i << " column " << j;
            else  // the long edges lie on x = 6 and x = 48, where the rounding decides
                ASSERT_TRUE(p == v || p == 0u) << "row " << i << " column " << j;
        }
    }
    expect_guard_untouched(buffer);
}

// 45 degrees: a diamond in a 144 x 142 buffer, one span per row, zero elsewhere.
TEST_F(FillTest, EighthTurnArgbFillScanConvertsTheDiamond) {
    const scrivel_extents_t e = {160, 42, 144, 142, 144, 142};
    scrivel_shape_t shape = shape_with(argb_.get(), e, PI / 4);
    std::vector<uint32_t> buffer = sentinel_buffer(e);
    const uint32_t v = 0xFF445566u;
    ASSERT_EQ(fill_background(buffer.data(), &shape, v, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);

    struct Span {
        int32_t from, to;  // columns from..to inclusive; from > to: none
    };
    std::vector<Span> spans(142);
    for (int32_t i = 0; i < 142; i++) {
        int32_t first = -1, last = -2, runs = 0;
        for (int32_t j = 0; j < 144; j++) {
            const uint32_t p = buffer[i * 144 + j];
            ASSERT_TRUE(p == v || p == 0u) << "row " << i << " column " << j << ": " << std::hex << p;
            if (p != v) continue;
            if (j != last + 1) runs++;
            if (first < 0) first = j;
            last = j;
        }
        EXPECT_LE(runs, 1) << "row " << i;
        spans[i] = {first < 0 ? 1 : first, first < 0 ? 0 : last};
    }
    EXPECT_GT(spans[0].from, spans[0].to) << "the top corner touches row 0 at one point only";
    EXPECT_EQ(spans[1].from, 28);
    EXPECT_EQ(spans[1].to, 29);
    EXPECT_EQ(spans[30].from, 0);
    EXPECT_EQ(spans[30].to, 58);
    EXPECT_EQ(spans[141].from, 111);
    EXPECT_EQ(spans[141].to, 113);
    expect_guard_untouched(buffer);
}

TEST_F(FillTest, UnsupportedFormatWritesNothing) {
    const scrivel_extents_t e = {160, 42, 160, 42, 160, 42};
    for (double rotation : {0.0, HALF_PI}) {
        SCOPED_TRACE(rotation);
        scrivel_shape_t shape = shape_with(argb_.get(), e, rotation);
        std::vector<uint32_t> buffer = sentinel_buffer(e);
        log_.clear();
        EXPECT_EQ(fill_background(buffer.data(), &shape, 1, 7), SCRIVEL_ERR_FORMAT);
        ASSERT_EQ(log_.all().size(), 1u);
        EXPECT_EQ(log_.all()[0].priority, LOG_WARNING);
        EXPECT_EQ(log_.all()[0].message, "dazurivedi: Unable to set background, unsupported format");
        for (uint32_t word : buffer) ASSERT_EQ(word, kSentinel);
    }
}

// Zero-sized buffers are accepted and nothing is written, also when turned.
TEST_F(FillTest, EmptyBuffersWriteNothing) {
    struct Case {
        scrivel_format_t format;
        scrivel_extents_t extents;
        double rotation;
    };
    const Case cases[] = {
        {SCRIVEL_FORMAT_ARGB32, {0, 0, 0, 0, 0, 0}, 0},
        {SCRIVEL_FORMAT_INDEX8, {16, 2, 0, 2, 0, 2}, 0},
        {SCRIVEL_FORMAT_INDEX8, {160, 42, 12, 0, 48, 0}, HALF_PI},
        {SCRIVEL_FORMAT_INDEX4, {160, 42, 0, 160, 0, 160}, HALF_PI},
        {SCRIVEL_FORMAT_ARGB32, {0, 0, 0, 0, 0, 0}, HALF_PI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " rotation " << c.rotation);
        scrivel_shape_t shape = shape_with(context(c.format), c.extents, c.rotation);
        std::vector<uint32_t> buffer(kGuard, kSentinel);
        EXPECT_EQ(fill_background(buffer.data(), &shape, 3, c.format), SCRIVEL_OK);
        expect_guard_untouched(buffer);
    }
}

}  // namespace
