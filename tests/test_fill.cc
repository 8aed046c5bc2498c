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

// Pixel (column x, row y) of a buffer of any format.
uint32_t pixel_at(const std::vector<uint32_t> &buffer, const scrivel_extents_t &e, scrivel_format_t format,
                  int32_t x, int32_t y) {
    return pixel_format(format).get(buffer.data() + static_cast<size_t>(y) * e.int_width, x);
}

// The extents of a 160 x 42 text turned by degrees, as the layout sizes the
// buffer: the truncated bounding box rounded up to 16 columns and even rows.
scrivel_extents_t turned_extents(int32_t degrees, scrivel_format_t format) {
    const double theta = (degrees * PI) / 180.0;
    int32_t rw = 0, rh = 0;
    rotated_size(160, 42, &rw, &rh, theta < 0 ? theta + TWO_PI : theta);
    const int32_t bw = (rw + 15) / 16 * 16, bh = (rh + 1) / 2 * 2;
    return {160, 42, bw / static_cast<int32_t>(pixel_format(format).pixels_per_word), bh, bw, bh};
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
        const int32_t per_word = static_cast<int32_t>(pixel_format(c.format).pixels_per_word);
        const scrivel_extents_t e = {160, 42, 160 / per_word, 42, 160, 42};
        scrivel_shape_t shape = shape_with(context(c.format), e, 0);
        std::vector<uint32_t> buffer = sentinel_buffer(e);
        ASSERT_EQ(fill_background(buffer.data(), &shape, c.value, c.format), SCRIVEL_OK);
        for (size_t i = 0; i + kGuard < buffer.size(); i++) ASSERT_EQ(buffer[i], c.word) << "word " << i;
        expect_guard_untouched(buffer);
    }
}

// Turned by a quarter or a half, the box covers exactly its own width and
// height of pixels, centred in the buffer; every other pixel is written
// transparent (the palette's transparent entry is index 6 here). In every
// format.
TEST_F(FillTest, QuarterAndHalfTurnsCoverExactlyTheBox) {
    struct Case {
        int32_t degrees;
        scrivel_extents_t base;  // in pixels; int_width is set per format
        int32_t x0, x1, y0, y1;  // the covered pixels: columns [x0, x1), rows [y0, y1)
    };
    const Case cases[] = {
        {90, {160, 42, 0, 160, 48, 160}, 3, 45, 0, 160},
        {-90, {160, 42, 0, 160, 48, 160}, 3, 45, 0, 160},
        {180, {160, 42, 0, 42, 160, 42}, 0, 160, 0, 42},
        {180, {160, 42, 0, 44, 176, 44}, 8, 168, 1, 43},
    };
    for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << c.degrees << " degrees");
            scrivel_extents_t e = c.base;
            e.int_width = e.buffer_width / static_cast<int32_t>(pixel_format(format).pixels_per_word);
            scrivel_shape_t shape = shape_with(context(format), e, c.degrees * PI / 180.0);
            std::vector<uint32_t> buffer = sentinel_buffer(e);
            const uint32_t v = format == SCRIVEL_FORMAT_ARGB32 ? 0xFF112233u : 3u;
            const uint32_t t = format == SCRIVEL_FORMAT_ARGB32 ? 0u : 6u;
            ASSERT_EQ(fill_background(buffer.data(), &shape, v, format), SCRIVEL_OK);
            for (int32_t y = 0; y < e.buffer_height; y++)
                for (int32_t x = 0; x < e.buffer_width; x++) {
                    const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                    ASSERT_EQ(pixel_at(buffer, e, format, x, y), inside ? v : t) << "column " << x << " row " << y;
                }
            expect_guard_untouched(buffer);
        }
}

// At any angle every format covers the same pixels (both fills take their
// box from one place), and they are the pixels whose centres lie in the
// turned box, found here by a test of their own: the centre's side of each
// of the four turned edges (pixels within a millionth of an edge, where
// rounding decides, are left out).
TEST_F(FillTest, EveryFormatCoversThePixelsWhoseCentresLieInTheTurnedBox) {
    for (int32_t degrees : {90, -90, 45, 30, -30, 150, -150, 180, 7, -1, 1, 179}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        const double theta = (degrees * PI) / 180.0;
        std::vector<std::vector<bool>> covered;
        for (scrivel_format_t format : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8, SCRIVEL_FORMAT_INDEX4}) {
            const scrivel_extents_t e = turned_extents(degrees, format);
            scrivel_shape_t shape = shape_with(context(format), e, theta);
            std::vector<uint32_t> buffer = sentinel_buffer(e);
            const uint32_t v = format == SCRIVEL_FORMAT_ARGB32 ? 0xFF112233u : 3u;
            const uint32_t t = format == SCRIVEL_FORMAT_ARGB32 ? 0u : 6u;
            ASSERT_EQ(fill_background(buffer.data(), &shape, v, format), SCRIVEL_OK);
            expect_guard_untouched(buffer);
            std::vector<bool> mask;
            for (int32_t y = 0; y < e.buffer_height; y++)
                for (int32_t x = 0; x < e.buffer_width; x++) {
                    const uint32_t p = pixel_at(buffer, e, format, x, y);
                    ASSERT_TRUE(p == v || p == t) << "column " << x << " row " << y;
                    mask.push_back(p == v);
                }
            covered.push_back(mask);
        }
        EXPECT_EQ(covered[0], covered[1]) << "ARGB32 and INDEX8 differ";
        EXPECT_EQ(covered[0], covered[2]) << "ARGB32 and INDEX4 differ";

        // The box's corners turned about its centre, put on the buffer's.
        const scrivel_extents_t e = turned_extents(degrees, SCRIVEL_FORMAT_ARGB32);
        const double s = sin(theta), c = cos(theta);
        double cx[4], cy[4];
        const double bx[4] = {-80, 80, 80, -80}, by[4] = {-21, -21, 21, 21};
        for (int k = 0; k < 4; k++) {
            cx[k] = e.buffer_width / 2.0 + bx[k] * c - by[k] * s;
            cy[k] = e.buffer_height / 2.0 + bx[k] * s + by[k] * c;
        }
        size_t area = 0, mismatched = 0;
        for (int32_t y = 0; y < e.buffer_height; y++)
            for (int32_t x = 0; x < e.buffer_width; x++) {
                const double px = x + 0.5, py = y + 0.5;
                bool inside = true, on_edge = false;
                for (int k = 0; k < 4; k++) {
                    const int n = (k + 1) % 4;
                    const double ex = cx[n] - cx[k], ey = cy[n] - cy[k];
                    const double side = (ex * (py - cy[k]) - ey * (px - cx[k])) / hypot(ex, ey);
                    if (fabs(side) < 1e-6) on_edge = true;
                    if (side < 0) inside = false;
                }
                const bool filled = covered[0][static_cast<size_t>(y) * e.buffer_width + x];
                area += filled;
                if (!on_edge && filled != inside && mismatched++ < 4)
                    ADD_FAILURE() << "column " << x << " row " << y << ": filled " << filled
                                  << ", centre inside " << inside;
            }
        EXPECT_EQ(mismatched, 0u);
        EXPECT_NEAR(static_cast<double>(area), 160.0 * 42, 2 * (160 + 42));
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
