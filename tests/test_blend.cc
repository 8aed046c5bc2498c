// The blend on its own: the spans of ink it visits, the frame descriptions
// it takes, frames whose alpha is premultiplied (against the float formula),
// several overlays, rows that go up in memory and one prepared blend applied
// by several threads at once. Its results against GStreamer's own blend, in
// every format, are gst/tests/test_gst_blend.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "blend/frame_format.h"
#include "blend/spans.h"
#include "dazurivedi.h"

namespace blend {
void PrintTo(const Span &s, std::ostream *os) { *os << "[" << s.begin << ", " << s.end << ")"; }
}  // namespace blend

namespace {

using namespace blend;

struct BlendDeleter {
    void operator()(scrivel_blend_t *b) const { scrivel_blend_destroy(b); }
};
using BlendPtr = std::unique_ptr<scrivel_blend_t, BlendDeleter>;

BlendPtr make_blend() {
    scrivel_blend_t *b = nullptr;
    EXPECT_EQ(scrivel_blend_create(&b), SCRIVEL_OK);
    return BlendPtr(b);
}

// Random premultiplied pixels: transparent, opaque and translucent.
std::vector<uint32_t> overlay_pixels(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t &p : pixels) {
        const unsigned kind = random() % 4;
        const unsigned a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + random() % 255;
        const unsigned r = random() % (a + 1), g = random() % (a + 1), b = random() % (a + 1);
        p = a << 24 | r << 16 | g << 8 | b;
    }
    return pixels;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = uint8_t(random());
    return bytes;
}

scrivel_frame_t frame_of(uint32_t format, int width, int height, uint32_t flags = 0) {
    return scrivel_frame_t{format, width, height, SCRIVEL_MATRIX_BT601, SCRIVEL_RANGE_LIMITED, flags};
}

// ---- Spans ---------------------------------------------------------------------

// Runs are made of whole groups of kInkGroup (4) pixels.
TEST(BlendSpans, InkRunsHoldEveryPixelWithAlpha) {
    const uint32_t c = 0x80402010u, clear_colour = 0x00FFFFFFu;
    const uint32_t _ = 0;
    const struct {
        const char *name;
        std::vector<uint32_t> pixels;
        std::vector<Span> runs;
    } cases[] = {
        {"none", {_, clear_colour, _, _, _, _}, {}},
        {"all", {c, c, c, c, c, c}, {{0, 6}}},
        {"one pixel", {_, _, _, _, _, c, _, _}, {{4, 8}}},
        {"groups apart", {c, _, _, _, _, _, _, _, _, _, _, c}, {{0, 4}, {8, 12}}},
        {"groups side by side", {_, _, _, c, c, _, _, _}, {{0, 8}}},
        {"a short last group", {_, _, _, _, _, c}, {{4, 6}}},
    };
    for (const auto &t : cases) {
        std::vector<Span> runs{{70, 90}};  // appended to
        ink_runs(t.pixels.data(), int(t.pixels.size()), &runs);
        std::vector<Span> expected{{70, 90}};
        expected.insert(expected.end(), t.runs.begin(), t.runs.end());
        EXPECT_EQ(runs, expected) << t.name;
    }
}

// Rows longer than 64 pixels are looked at 16 groups at a time first: ink in
// some groups of such a block, in all of them, across the boundary of two
// blocks, and in the groups after the last whole block.
TEST(BlendSpans, InkRunsOfLongRows) {
    const struct {
        const char *name;
        int width;
        std::vector<int> inked;  // pixels with alpha
        std::vector<Span> runs;
    } cases[] = {
        {"a pixel here and there", 150, {3, 70, 71, 130}, {{0, 4}, {68, 72}, {128, 132}}},
        {"across two blocks", 150, {60, 61, 62, 63, 64, 65, 66, 67}, {{60, 68}}},
        {"a whole block and the next", 150, {}, {{0, 150}}},
        {"the last group of a block", 128, {127}, {{124, 128}}},
        {"only after the blocks", 131, {129}, {{128, 131}}},
    };
    for (const auto &t : cases) {
        // The third case: every pixel inked.
        std::vector<uint32_t> pixels(size_t(t.width), t.inked.empty() ? 0x01000000u : 0x00FFFFFFu);
        for (const int p : t.inked) pixels[size_t(p)] = 0x80402010u;
        std::vector<Span> runs;
        ink_runs(pixels.data(), t.width, &runs);
        EXPECT_EQ(runs, t.runs) << t.name;
    }
}

TEST(BlendSpans, JoinedAcrossNarrowGapsAndAtMostSoMany) {
    const struct {
        const char *name;
        std::vector<Span> spans;
        int min_gap, max_spans;
        std::vector<Span> joined;
    } cases[] = {
        {"none", {}, 4, 16, {}},
        {"gap narrower than min_gap closed", {{0, 2}, {5, 7}}, 4, 16, {{0, 7}}},
        {"gap of min_gap kept", {{0, 2}, {6, 8}}, 4, 16, {{0, 2}, {6, 8}}},
        {"touching and overlapping", {{0, 4}, {4, 8}, {6, 7}, {7, 12}}, 1, 16, {{0, 12}}},
        // Gaps 3, 6, 4, 5: with at most 3 spans the two widest (6 and 5) stay.
        {"widest gaps kept", {{0, 1}, {4, 5}, {11, 12}, {16, 17}, {22, 23}}, 1, 3, {{0, 5}, {11, 17}, {22, 23}}},
        {"leftmost of equal gaps kept", {{0, 1}, {3, 4}, {6, 7}, {9, 10}}, 1, 2, {{0, 1}, {3, 10}}},
        {"one span at most", {{0, 1}, {3, 4}, {6, 7}}, 1, 1, {{0, 7}}},
    };
    for (const auto &t : cases) {
        std::vector<Span> spans = t.spans;
        SpanRules rules;
        rules.min_gap = t.min_gap, rules.max_spans = t.max_spans;
        join_spans(&spans, rules);
        EXPECT_EQ(spans, t.joined) << t.name;
    }
}


// ---- Frame descriptions ----------------------------------------------------------

TEST(BlendFrames, DescriptionsTheBlendCannotTakeAreRefusedAndDrawNothing) {
    const std::vector<uint32_t> pixels(16 * 4, 0xFFFFFFFFu);
    const scrivel_overlay_t overlay{pixels.data(), 16 * 4, 0, 0, 16, 4};
    scrivel_frame_t bad_matrix = frame_of(SCRIVEL_FRAME_I420, 32, 8), bad_range = bad_matrix;
    bad_matrix.matrix = 5;
    bad_range.range = 2;
    const struct {
        const char *name;
        scrivel_frame_t frame;
    } cases[] = {
        {"format 0", frame_of(0, 32, 8)},
        {"format after the last", frame_of(SCRIVEL_FRAME_BGR + 1, 32, 8)},
        {"no columns", frame_of(SCRIVEL_FRAME_GRAY8, 0, 8)},
        {"too many columns", frame_of(SCRIVEL_FRAME_GRAY8, (1 << 28) + 1, 8)},
        {"no rows", frame_of(SCRIVEL_FRAME_GRAY8, 32, 0)},
        {"unknown matrix", bad_matrix},
        {"unknown range", bad_range},
        {"unknown flag", frame_of(SCRIVEL_FRAME_BGRA, 32, 8, 2)},
    };
    BlendPtr blend = make_blend();
    for (const auto &c : cases) {
        // Prepared for a good frame first: a refused description leaves nothing prepared.
        const scrivel_frame_t good = frame_of(SCRIVEL_FRAME_GRAY8, 32, 8);
        ASSERT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &good), SCRIVEL_OK);
        EXPECT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &c.frame), SCRIVEL_ERR_FORMAT) << c.name;
        size_t frame_bytes = 1, data_bytes = 1;
        scrivel_blend_get_sizes(blend.get(), &frame_bytes, &data_bytes);
        EXPECT_EQ(frame_bytes + data_bytes, 0u) << c.name;
    }
    // The matrix and range are those of YUV and gray frames only.
    scrivel_frame_t rgb = frame_of(SCRIVEL_FRAME_BGRx, 32, 8);
    rgb.matrix = 99, rgb.range = 99;
    EXPECT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &rgb), SCRIVEL_OK);
}

// Premultiplied frames (the Python package's BGRA) get the premultiplied OVER
// operator on every byte, alpha too: within one level of the float formula,
// the frame's share rounded down.
TEST(BlendFrames, PremultipliedFramesFollowTheFloatFormula) {
    constexpr int kWidth = 41, kHeight = 13, kStride = kWidth * 4 + 12;
    for (const uint32_t format : {SCRIVEL_FRAME_BGRA, SCRIVEL_FRAME_ARGB}) {
        const std::vector<uint32_t> pixels = overlay_pixels(30, 9, format);
        // A premultiplied frame: every colour byte within its alpha.
        std::vector<uint8_t> frame = random_bytes(size_t(kStride) * kHeight, 7);
        const int alpha = format == SCRIVEL_FRAME_BGRA ? 3 : 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                uint8_t *p = &frame[size_t(y) * kStride + 4 * x];
                for (int k = 0; k < 4; k++)
                    if (k != alpha) p[k] = uint8_t(p[k] * p[alpha] / 255);
            }
        const std::vector<uint8_t> before = frame;
        const scrivel_overlay_t overlay{pixels.data(), 30 * 4, 5, 2, 30, 9};
        const scrivel_frame_t description = frame_of(format, kWidth, kHeight, SCRIVEL_FRAME_PREMULTIPLIED);
        BlendPtr blend = make_blend();
        ASSERT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &description), SCRIVEL_OK);
        uint8_t *planes[1] = {frame.data()};
        const ptrdiff_t strides[1] = {kStride};
        scrivel_blend_apply(blend.get(), planes, strides);
        double worst = 0;
        size_t changed_outside = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kStride; x++) {
                const size_t i = size_t(y) * kStride + x;
                const int px = x / 4, byte = x % 4;
                if (x >= 4 * kWidth || px < 5 || px >= 35 || y < 2 || y >= 11) {
                    changed_outside += frame[i] != before[i];
                    continue;
                }
                const uint32_t o = pixels[size_t(y - 2) * 30 + px - 5];
                // The overlay's channels in the frame's byte order.
                const int shift = format == SCRIVEL_FRAME_BGRA ? 8 * byte : 24 - 8 * byte;
                const double over = double((o >> shift) & 255) + before[i] * (1.0 - double(o >> 24) / 255.0);
                worst = std::max(worst, std::fabs(frame[i] - over));
            }
        EXPECT_LT(worst, 1.0) << format;
        EXPECT_EQ(changed_outside, 0u) << format;
    }
}

// ---- Applying --------------------------------------------------------------------

struct Planes {
    std::vector<uint8_t> bytes;
    uint8_t *planes[3];
    ptrdiff_t strides[3];
};

// An I420 frame of random bytes; with `upside_down` the same frame with its
// rows going up in memory (each plane's first row last, negative strides).
Planes i420(int width, int height, uint32_t seed, bool upside_down) {
    Planes p;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int widths[3] = {width, cw, cw}, heights[3] = {height, ch, ch};
    p.bytes = random_bytes(size_t(width) * height + 2 * size_t(cw) * ch, seed);
    size_t offset = 0;
    for (int i = 0; i < 3; i++) {
        uint8_t *first = p.bytes.data() + offset;
        p.planes[i] = first;
        p.strides[i] = widths[i];
        if (upside_down) {
            for (int y = 0; y < heights[i] / 2; y++)
                std::swap_ranges(first + size_t(y) * widths[i], first + size_t(y + 1) * widths[i],
                                 first + size_t(heights[i] - 1 - y) * widths[i]);
            p.planes[i] = first + size_t(heights[i] - 1) * widths[i];
            p.strides[i] = -widths[i];
        }
        offset += size_t(widths[i]) * heights[i];
    }
    return p;
}

// Reads plane rows top first, whichever way they go in memory.
std::vector<uint8_t> rows_of(const Planes &p, int width, int height) {
    std::vector<uint8_t> out;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int widths[3] = {width, cw, cw}, heights[3] = {height, ch, ch};
    for (int i = 0; i < 3; i++)
        for (int y = 0; y < heights[i]; y++)
            out.insert(out.end(), p.planes[i] + y * p.strides[i], p.planes[i] + y * p.strides[i] + widths[i]);
    return out;
}

TEST(BlendApply, OverlaysTogetherAreEachInTurnAndRowsMayGoUp) {
    constexpr int kWidth = 75, kHeight = 41;
    const std::vector<uint32_t> a = overlay_pixels(40, 20, 1), b = overlay_pixels(33, 25, 2);
    // b overlaps a and is cut at the right and bottom edges.
    const scrivel_overlay_t both[2] = {{a.data(), 40 * 4, 3, 5, 40, 20}, {b.data(), 33 * 4, 50, 22, 33, 25}};
    const scrivel_frame_t description = frame_of(SCRIVEL_FRAME_I420, kWidth, kHeight);

    Planes in_turn = i420(kWidth, kHeight, 9, false);
    for (const scrivel_overlay_t &overlay : both) {
        BlendPtr blend = make_blend();
        ASSERT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &description), SCRIVEL_OK);
        scrivel_blend_apply(blend.get(), in_turn.planes, in_turn.strides);
    }
    BlendPtr blend = make_blend();
    ASSERT_EQ(scrivel_blend_prepare(blend.get(), both, 2, &description), SCRIVEL_OK);
    for (const bool upside_down : {false, true}) {
        Planes together = i420(kWidth, kHeight, 9, upside_down);
        scrivel_blend_apply(blend.get(), together.planes, together.strides);
        EXPECT_EQ(rows_of(together, kWidth, kHeight), rows_of(in_turn, kWidth, kHeight)) << upside_down;
    }
    EXPECT_NE(rows_of(in_turn, kWidth, kHeight), rows_of(i420(kWidth, kHeight, 9, false), kWidth, kHeight));
}

// Applying only reads the prepared blend: threads apply it to their own
// frames at once (ThreadSanitizer checks the rest).
TEST(BlendApply, ThreadsApplyOnePreparedBlendAtOnce) {
    constexpr int kWidth = 640, kHeight = 96, kThreads = 4;
    const std::vector<uint32_t> pixels = overlay_pixels(500, 80, 3);
    const scrivel_overlay_t overlay{pixels.data(), 500 * 4, 70, 8, 500, 80};
    const scrivel_frame_t description = frame_of(SCRIVEL_FRAME_I420, kWidth, kHeight);
    BlendPtr blend = make_blend();
    ASSERT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &description), SCRIVEL_OK);
    Planes expected = i420(kWidth, kHeight, 4, false);
    scrivel_blend_apply(blend.get(), expected.planes, expected.strides);
    std::vector<Planes> frames;
    for (int t = 0; t < kThreads; t++) frames.push_back(i420(kWidth, kHeight, 4, false));
    std::vector<std::thread> threads;
    for (Planes &f : frames)
        threads.emplace_back([&blend, &f] {
            for (int i = 0; i < 50; i++) scrivel_blend_apply(blend.get(), f.planes, f.strides);
        });
    for (std::thread &t : threads) t.join();
    // 50 times over: opaque pixels stay, the rest converges; each thread's
    // frame is what one thread alone makes of 50 applies.
    for (int i = 1; i < 50; i++) scrivel_blend_apply(blend.get(), expected.planes, expected.strides);
    for (const Planes &f : frames) EXPECT_EQ(f.bytes, expected.bytes);
}

// Small and odd frames of every format, overlays at random places (far off
// the frame too) and of random sizes: the blend changes nothing in the
// padding after a plane's rows, and touches nothing beyond a plane's last
// row (each plane is an allocation that ends there, for AddressSanitizer).
TEST(BlendApply, StaysInsideThePlanes) {
    std::mt19937 random(11);
    int drawn = 0;
    for (int iteration = 0; iteration < 400; iteration++) {
        const uint32_t format = SCRIVEL_FRAME_I420 + random() % (SCRIVEL_FRAME_BGR - SCRIVEL_FRAME_I420 + 1);
        const blend::FrameFormat &f = *blend::find_frame_format(format);
        const int width = 1 + int(random() % 37), height = 1 + int(random() % 23);
        const int ow = int(random() % 46), oh = int(random() % 31);
        // From beyond the left or top edge to beyond the right or bottom one.
        const int x = int(random() % uint32_t(ow + width + 11)) - ow - 5;
        const int y = int(random() % uint32_t(oh + height + 11)) - oh - 5;
        const std::vector<uint32_t> pixels = overlay_pixels(std::max(ow, 1), std::max(oh, 1), iteration);
        const scrivel_overlay_t overlay{pixels.data(), size_t(std::max(ow, 1)) * 4, x, y, ow, oh};
        const scrivel_frame_t description{format, width, height, uint32_t(random() % 5), uint32_t(random() % 2),
                                          uint32_t(random() % 2)};
        BlendPtr blend = make_blend();
        ASSERT_EQ(scrivel_blend_prepare(blend.get(), &overlay, 1, &description), SCRIVEL_OK);

        // Each plane: rows of whole units with 5 bytes of padding after each
        // but the last.
        constexpr int kPadding = 5;
        int row_bytes[3] = {0, 0, 0}, rows[3] = {0, 0, 0};
        for (int c = 0; c < f.n_components; c++) {
            const blend::ComponentLayout &l = f.component[c];
            row_bytes[l.plane] = std::max(row_bytes[l.plane], ((width + (1 << l.w_sub) - 1) >> l.w_sub) * l.pstride);
            rows[l.plane] = (height + (1 << l.h_sub) - 1) >> l.h_sub;
        }
        std::vector<std::vector<uint8_t>> memory;
        uint8_t *planes[3] = {};
        ptrdiff_t strides[3] = {};
        for (int p = 0; p < f.n_planes; p++) {
            strides[p] = row_bytes[p] + kPadding;
            memory.push_back(random_bytes(size_t(strides[p]) * (rows[p] - 1) + row_bytes[p], random()));
            planes[p] = memory.back().data();
        }
        const std::vector<std::vector<uint8_t>> before = memory;
        scrivel_blend_apply(blend.get(), planes, strides);
        for (int p = 0; p < f.n_planes; p++) {
            for (size_t i = 0; i < memory[p].size(); i++) {
                if (ptrdiff_t(i) % strides[p] < row_bytes[p]) continue;
                ASSERT_EQ(memory[p][i], before[p][i])
                    << "format " << format << ", " << width << " x " << height << ", plane " << p << ", byte " << i;
            }
        }
        drawn += memory != before;
    }
    EXPECT_GT(drawn, 150);  // of 400: the others are empty, off their frames or transparent there
}

}  // namespace
