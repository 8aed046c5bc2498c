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

// The same quarter turn in ARGB32: the 42 columns of the rectangle centred
// in the 48 of the buffer, the columns beside it written transparent.
TEST_F(FillTest, QuarterTurnArgbFillCentresTheRectangle) {
    const scrivel_extents_t e = {160, 42, 48, 160, 48, 160};
    scrivel_shape_t shape = shape_with(argb_.get(), e, HALF_PI);
    std::vector<uint32_t> buffer = sentinel_buffer(e);
    const uint32_t v = 0xFF112233u;
    ASSERT_EQ(fill_background(buffer.data(), &shape, v, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    for (int32_t i = 0; i < 160; i++)
        for (int32_t j = 0; j < 48; j++)
            ASSERT_EQ(buffer[i * 48 + j], j >= 3 && j <= 44 ? v : 0u) << "row " << i << " column " << j;
    expect_guard_untouched(buffer);
}

// At any angle the ARGB32 fill (scan-converted spans) and the indexed fill
// (a test per pixel) cover the same turned rectangle, centred in the buffer:
// they may differ only on pixels within a pixel and a half of its edges.
TEST_F(FillTest, ArgbAndIndexedFillsCoverTheSameRectangle) {
    for (int32_t degrees : {90, -90, 45, 30, -30, 150, -150, 180, 7}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        const double theta = (degrees * PI) / 180.0;
        int32_t rw = 0, rh = 0;
        rotated_size(160, 42, &rw, &rh, theta < 0 ? theta + TWO_PI : theta);
        const int32_t bw = (rw + 15) / 16 * 16, bh = (rh + 1) / 2 * 2;
        const scrivel_extents_t argb_e = {160, 42, bw, bh, bw, bh};
        const scrivel_extents_t index_e = {160, 42, bw / 4, bh, bw, bh};
        scrivel_shape_t argb_shape = shape_with(argb_.get(), argb_e, theta);
        scrivel_shape_t index_shape = shape_with(index8_.get(), index_e, theta);
        std::vector<uint32_t> argb = sentinel_buffer(argb_e), indexed = sentinel_buffer(index_e);
        const uint32_t v = 0xFF112233u;
        ASSERT_EQ(fill_background(argb.data(), &argb_shape, v, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
        ASSERT_EQ(fill_background(indexed.data(), &index_shape, 3, SCRIVEL_FORMAT_INDEX8), SCRIVEL_OK);
        const double s = sin(theta), c = cos(theta);
        size_t inside = 0, differing_inside = 0;
        for (int32_t i = 0; i < bh; i++) {
            for (int32_t j = 0; j < bw; j++) {
                const uint32_t p = argb[static_cast<size_t>(i) * bw + j];
                ASSERT_TRUE(p == v || p == 0u) << "row " << i << " column " << j;
                const bool in_argb = p == v;
                const bool in_index = index_pixel(indexed, index_e, SCRIVEL_FORMAT_INDEX8, j, i) == 3;
                // Distance of the pixel to the rectangle's edges, along its axes.
                const double dx = j - bw * 0.5, dy = i - bh * 0.5;
                const double a = fabs(s * dy + c * dx), b = fabs(c * dy - s * dx);
                const bool near_edge = fabs(a - 80) < 1.5 || fabs(b - 21) < 1.5 ||
                                       (a > 78 && b > 19);
                if (in_index && !near_edge) inside++;
                if (in_argb != in_index && !near_edge) {
                    differing_inside++;
                    ADD_FAILURE() << "row " << i << " column " << j << ": ARGB32 " << in_argb
                                  << ", indexed " << in_index;
                    if (differing_inside > 4) return;
                }
            }
        }
        EXPECT_GT(inside, 160u * 42 * 9 / 10);
        expect_guard_untouched(argb);
    }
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
