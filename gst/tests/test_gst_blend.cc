// The library's blend (scrivel_blend_t) against GStreamer's
// gst_video_overlay_composition_blend: every frame format, overlays of odd
// sizes at odd and even places and clipped at each edge, opaque,
// half-transparent and other colours, frames with padded strides. Inside
// the overlay every component is at most 2 levels from GStreamer's in YUV
// and gray and equal in RGB; every other byte of the frame (padding
// included) stays as it was. The element's blend, which gives GStreamer's
// frames to the library's, must blend each case byte for byte alike.
//
// GStreamer's blend of an RGB rectangle into YUV turns it into BT.709
// limited range whatever the caps say. For the YUV and gray formats the
// reference is therefore GStreamer's blend of an AYUV rectangle (which it
// blends without a matrix of its own): the rectangle's straight colours as
// GStreamer unpremultiplies them, turned into Y, U and V by the float
// formulas of BT.601 or BT.709 in limited or full range. (GStreamer's
// converter is no such reference: its 8-bit matrix alone is up to 1.6
// levels off, full-range white becomes 254.) For BT.709 limited range the
// element's earlier path, the RGB rectangle blended directly, is compared
// as well.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "blend.h"
#include "dazurivedi.h"
#include "picture.h"

namespace {

using scrivel_gst::Blend;
using scrivel_gst::BufferPtr;
using scrivel_gst::CompositionPtr;
using scrivel_gst::RectanglePtr;

constexpr int kWidth = 67, kHeight = 45;
constexpr int kMaxYuvDifference = 2;

class GstBlendEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
};
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new GstBlendEnvironment);

// ---- Overlays ----------------------------------------------------------------

struct Place {
    const char *name;
    int x, y, width, height;
};

const Place kPlaces[] = {
    {"odd", 5, 3, 23, 17},
    {"even", 6, 4, 22, 16},
    {"clipped left", -7, 9, 23, 17},
    {"clipped top", 30, -5, 23, 17},
    {"clipped right", kWidth - 9, 20, 23, 17},
    {"clipped bottom", 20, kHeight - 6, 23, 17},
    {"clipped at all edges", -3, -2, kWidth + 7, kHeight + 5},
};

// Premultiplied ARGB words (BGRA in memory): transparent, opaque primaries,
// white and black, half-transparent and arbitrary colours, mixed.
std::vector<uint32_t> overlay_pixels(int width, int height, uint32_t seed) {
    static const uint32_t opaque[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u};
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t &p : pixels) {
        const unsigned kind = random() % 10;
        unsigned a;
        if (kind < 3) {
            p = 0;
            continue;
        } else if (kind < 5) {
            p = opaque[random() % 6];
            continue;
        } else if (kind < 6) {
            a = 255;
        } else if (kind < 8) {
            a = 128;
        } else {
            a = 1 + random() % 255;
        }
        const unsigned r = random() % (a + 1), g = random() % (a + 1), b = random() % (a + 1);
        p = a << 24 | r << 16 | g << 8 | b;
    }
    return pixels;
}

// A buffer of the pixels with the video meta a rectangle needs; each row is
// followed by 8 bytes of padding.
BufferPtr pixel_buffer(const std::vector<uint32_t> &pixels, int width, int height) {
    const int stride = width * 4 + 8;
    BufferPtr buffer(gst_buffer_new_allocate(nullptr, size_t(stride) * height, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    memset(map.data, 0xEE, map.size);
    for (int r = 0; r < height; r++) memcpy(map.data + r * stride, &pixels[size_t(r) * width], size_t(width) * 4);
    gst_buffer_unmap(buffer.get(), &map);
    gsize offset[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {stride};
    gst_buffer_add_video_meta_full(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB,
                                   width, height, 1, offset, strides);
    return buffer;
}

CompositionPtr composition_of(GstBuffer *pixels, const Place &place, GstVideoOverlayFormatFlags flags) {
    RectanglePtr rectangle(
        gst_video_overlay_rectangle_new_raw(pixels, place.x, place.y, place.width, place.height, flags));
    return CompositionPtr(gst_video_overlay_composition_new(rectangle.get()));
}

// The composition as the element makes it: premultiplied RGB.
CompositionPtr rgb_composition(const std::vector<uint32_t> &pixels, const Place &place) {
    BufferPtr buffer = pixel_buffer(pixels, place.width, place.height);
    return composition_of(buffer.get(), place, GST_VIDEO_OVERLAY_FORMAT_FLAG_PREMULTIPLIED_ALPHA);
}

struct Colorimetry {
    const char *name;
    const char *caps;  // null: the caps' default
    double kr, kb;
    bool full_range;
    bool translucent_video;  // alpha bytes of the frame at random
};

// The same rectangle in AYUV: straight colours as GStreamer unpremultiplies
// them, converted with the float formulas.
CompositionPtr ayuv_composition(GstVideoOverlayComposition *rgb, const Place &place, const Colorimetry &c) {
    GstVideoOverlayRectangle *rectangle = gst_video_overlay_composition_get_rectangle(rgb, 0);
    GstBuffer *straight = gst_video_overlay_rectangle_get_pixels_unscaled_argb(
        rectangle, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
    const GstVideoMeta *meta = gst_buffer_get_video_meta(straight);
    const double kg = 1 - c.kr - c.kb;
    const double y_offset = c.full_range ? 0 : 16, y_scale = c.full_range ? 255 : 219;
    const double uv_scale = c.full_range ? 255 : 224;
    auto level = [](double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); };
    std::vector<uint8_t> ayuv(size_t(place.width) * place.height * 4);
    GstMapInfo map;
    gst_buffer_map(straight, &map, GST_MAP_READ);
    for (int y = 0; y < place.height; y++) {
        for (int x = 0; x < place.width; x++) {
            const uint8_t *bgra = map.data + meta->offset[0] + size_t(y) * meta->stride[0] + x * 4;
            const double b = bgra[0] / 255.0, g = bgra[1] / 255.0, r = bgra[2] / 255.0;
            const double luma = c.kr * r + kg * g + c.kb * b;
            uint8_t *out = &ayuv[(size_t(y) * place.width + x) * 4];
            out[0] = bgra[3];
            out[1] = level(y_offset + y_scale * luma);
            out[2] = level(128 + uv_scale * (b - luma) / (2 * (1 - c.kb)));
            out[3] = level(128 + uv_scale * (r - luma) / (2 * (1 - c.kr)));
        }
    }
    gst_buffer_unmap(straight, &map);
    BufferPtr buffer(gst_buffer_new_allocate(nullptr, ayuv.size(), nullptr));
    gst_buffer_fill(buffer.get(), 0, ayuv.data(), ayuv.size());
    gst_buffer_add_video_meta(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_YUV,
                              place.width, place.height);
    return composition_of(buffer.get(), place, GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
}

// ---- Frames ------------------------------------------------------------------

// The frame's layout with 8 more bytes of stride per plane than GStreamer's
// default, so that the blend must use the strides it is given.
GstVideoInfo frame_info(const std::string &format, const char *colorimetry) {
    std::string caps_text = "video/x-raw,format=" + format + ",width=" + std::to_string(kWidth) +
                            ",height=" + std::to_string(kHeight);
    if (colorimetry) caps_text += std::string(",colorimetry=(string)") + colorimetry;
    GstCaps *caps = gst_caps_from_string(caps_text.c_str());
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps)) << caps_text;
    gst_caps_unref(caps);
    gsize offset = 0;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); p++) {
        info.stride[p] += 8;
        info.offset[p] = offset;
        int component = 0;
        while (int(GST_VIDEO_FORMAT_INFO_PLANE(info.finfo, component)) != int(p)) component++;
        offset += gsize(info.stride[p]) * GST_VIDEO_INFO_COMP_HEIGHT(&info, component);
    }
    info.size = offset;
    return info;
}

// Random bytes everywhere; in pixels of 4 bytes the fourth byte (alpha, or
// padding, which GStreamer's blend reads as alpha too) is 255 unless the
// video is translucent.
std::vector<uint8_t> frame_bytes(const GstVideoInfo &info, bool translucent, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(info.size);
    for (uint8_t &b : bytes) b = uint8_t(random());
    if (GST_VIDEO_INFO_IS_RGB(&info) && GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0) == 4 && !translucent) {
        int fourth = 6;  // the offsets of a pixel's four bytes add up to 6
        for (int c = 0; c < 3; c++) fourth -= GST_VIDEO_INFO_COMP_POFFSET(&info, c);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) bytes[info.offset[0] + size_t(y) * info.stride[0] + x * 4 + fourth] = 255;
    }
    return bytes;
}

BufferPtr buffer_of(const std::vector<uint8_t> &bytes) {
    BufferPtr buffer(gst_buffer_new_allocate(nullptr, bytes.size(), nullptr));
    gst_buffer_fill(buffer.get(), 0, bytes.data(), bytes.size());
    return buffer;
}

std::vector<uint8_t> bytes_of(GstBuffer *buffer) {
    std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> blended_by_gstreamer(const std::vector<uint8_t> &original, GstVideoInfo info,
                                          GstVideoOverlayComposition *composition) {
    BufferPtr buffer = buffer_of(original);
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READWRITE));
    EXPECT_TRUE(gst_video_overlay_composition_blend(composition, &frame));
    gst_video_frame_unmap(&frame);
    return bytes_of(buffer.get());
}

struct OverlayRows {
    std::vector<uint32_t> words;
    size_t stride = 0;
};

// The pixels with rows 3 words apart more than their width, the words
// between them such that a blend that read them would draw them.
OverlayRows padded_rows(const std::vector<uint32_t> &pixels, const Place &place) {
    OverlayRows o;
    const int stride = place.width + 3;
    o.words.assign(size_t(stride) * place.height, 0xDEADBEEFu);
    for (int r = 0; r < place.height; r++)
        std::copy_n(&pixels[size_t(r) * place.width], place.width, &o.words[size_t(r) * stride]);
    o.stride = size_t(stride) * 4;
    return o;
}

// The same pixels given to the library's blend, the frame described as the
// case names it.
std::vector<uint8_t> blended_by_us(const std::vector<uint8_t> &original, const GstVideoInfo &info,
                                   const scrivel_frame_t &description, const std::vector<uint32_t> &pixels,
                                   const Place &place) {
    const OverlayRows rows = padded_rows(pixels, place);
    const scrivel_overlay_t overlay{rows.words.data(), rows.stride, place.x, place.y, place.width, place.height};
    scrivel_blend_t *blend = nullptr;
    EXPECT_EQ(scrivel_blend_create(&blend), SCRIVEL_OK);
    EXPECT_EQ(scrivel_blend_prepare(blend, &overlay, 1, &description), SCRIVEL_OK);
    std::vector<uint8_t> frame = original;
    uint8_t *planes[GST_VIDEO_MAX_PLANES];
    ptrdiff_t strides[GST_VIDEO_MAX_PLANES];
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); p++) {
        planes[p] = frame.data() + info.offset[p];
        strides[p] = info.stride[p];
    }
    scrivel_blend_apply(blend, planes, strides);
    scrivel_blend_destroy(blend);
    return frame;
}

// The same through the element's blend, from the caps' colorimetry.
std::vector<uint8_t> blended_by_element(const std::vector<uint8_t> &original, GstVideoInfo info,
                                        const std::vector<uint32_t> &pixels, const Place &place) {
    const OverlayRows rows = padded_rows(pixels, place);
    scrivel_gst::PlacedPixels placed;
    placed.pixels = rows.words.data();
    placed.stride = rows.stride;
    placed.x = place.x, placed.y = place.y, placed.width = place.width, placed.height = place.height;
    BufferPtr buffer = buffer_of(original);
    Blend blend;
    EXPECT_TRUE(blend.prepare(&placed, 1, info));
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READWRITE));
    EXPECT_TRUE(blend.apply(&frame));
    gst_video_frame_unmap(&frame);
    return bytes_of(buffer.get());
}

// For every byte of the frame: whether it is a component sample whose
// top-left frame pixel lies on the overlay's part on the frame.
std::vector<bool> footprint(const GstVideoInfo &info, const Place &place) {
    std::vector<bool> inside(info.size, false);
    const int x0 = std::max(place.x, 0), y0 = std::max(place.y, 0);
    const int x1 = std::min(place.x + place.width, kWidth), y1 = std::min(place.y + place.height, kHeight);
    for (guint c = 0; c < GST_VIDEO_INFO_N_COMPONENTS(&info); c++) {
        const int plane = GST_VIDEO_INFO_COMP_PLANE(&info, c);
        const int w_sub = GST_VIDEO_FORMAT_INFO_W_SUB(info.finfo, c), h_sub = GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, c);
        for (int sy = 0; sy < GST_VIDEO_INFO_COMP_HEIGHT(&info, c); sy++) {
            for (int sx = 0; sx < GST_VIDEO_INFO_COMP_WIDTH(&info, c); sx++) {
                const int x = sx << w_sub, y = sy << h_sub;
                if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
                inside[info.offset[plane] + size_t(sy) * info.stride[plane] +
                       size_t(sx) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, c) + GST_VIDEO_INFO_COMP_POFFSET(&info, c)] = true;
            }
        }
    }
    return inside;
}

struct Comparison {
    int max_difference = 0;
    size_t changed_by_reference = 0;  // footprint bytes the reference changed
    size_t touched_outside = 0;       // other bytes we changed
};

Comparison compare(const std::vector<uint8_t> &original, const std::vector<uint8_t> &ours,
                   const std::vector<uint8_t> &reference, const std::vector<bool> &inside) {
    Comparison c;
    for (size_t i = 0; i < original.size(); i++) {
        if (inside[i]) {
            c.max_difference = std::max(c.max_difference, std::abs(int(ours[i]) - int(reference[i])));
            c.changed_by_reference += reference[i] != original[i];
        } else {
            c.touched_outside += ours[i] != original[i];
        }
    }
    return c;
}

// ---- The cases -----------------------------------------------------------------

// BT.601 and BT.709, each in limited and in full range.
const Colorimetry kYuvColorimetries[] = {
    {"bt601", "bt601", 0.299, 0.114, false, false},
    {"bt709", "bt709", 0.2126, 0.0722, false, false},
    {"bt601 full", "1:4:0:0", 0.299, 0.114, true, false},
    {"bt709 full", "1:3:0:0", 0.2126, 0.0722, true, false},
};
// RGB frames: opaque, and with an alpha of their own (where they have one).
const Colorimetry kRgbVideos[] = {
    {"opaque video", nullptr, 0, 0, true, false},
    {"translucent video", nullptr, 0, 0, true, true},
};

struct FormatCase {
    const char *format;
    uint32_t frame_format;  // the library's
    bool yuv;  // YUV or gray: compared in every colorimetry
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.format; }

class BlendAgainstGStreamer : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BlendAgainstGStreamer, AsGStreamerBlendsAndNothingElseTouched) {
    const FormatCase &fc = GetParam();
    uint32_t seed = 1;
    const Colorimetry *first = fc.yuv ? std::begin(kYuvColorimetries) : std::begin(kRgbVideos);
    const Colorimetry *last = fc.yuv ? std::end(kYuvColorimetries) : std::end(kRgbVideos);
    for (const Colorimetry *it = first; it != last; it++) {
        const Colorimetry &colorimetry = *it;
        const bool translucent = colorimetry.translucent_video;
        const GstVideoInfo info = frame_info(fc.format, colorimetry.caps);
        if (translucent && !GST_VIDEO_INFO_HAS_ALPHA(&info)) continue;
        const scrivel_frame_t description{fc.frame_format,
                                          kWidth,
                                          kHeight,
                                          colorimetry.kr == 0.2126 ? SCRIVEL_MATRIX_BT709 : SCRIVEL_MATRIX_BT601,
                                          colorimetry.full_range ? SCRIVEL_RANGE_FULL : SCRIVEL_RANGE_LIMITED,
                                          0};
        const int max_allowed = fc.yuv ? kMaxYuvDifference : 0;
        int max_difference = 0, max_direct = -1;
        for (const Place &place : kPlaces) {
            SCOPED_TRACE(std::string(fc.format) + ", " + colorimetry.name + ", " + place.name);
            const std::vector<uint32_t> pixels = overlay_pixels(place.width, place.height, seed++);
            const std::vector<uint8_t> original = frame_bytes(info, translucent, seed++);
            const CompositionPtr rgb = rgb_composition(pixels, place);
            const std::vector<uint8_t> ours = blended_by_us(original, info, description, pixels, place);
            const std::vector<bool> inside = footprint(info, place);
            EXPECT_TRUE(blended_by_element(original, info, pixels, place) == ours) << "the element's blend";

            const CompositionPtr reference = fc.yuv ? ayuv_composition(rgb.get(), place, colorimetry) : nullptr;
            const Comparison c =
                compare(original, ours, blended_by_gstreamer(original, info, reference ? reference.get() : rgb.get()),
                        inside);
            EXPECT_LE(c.max_difference, max_allowed);
            EXPECT_EQ(c.touched_outside, 0u);
            EXPECT_GT(c.changed_by_reference, 0u);
            max_difference = std::max(max_difference, c.max_difference);

            if (fc.yuv && colorimetry.kr == 0.2126 && !colorimetry.full_range) {
                const Comparison direct = compare(original, ours, blended_by_gstreamer(original, info, rgb.get()), inside);
                EXPECT_LE(direct.max_difference, kMaxYuvDifference) << "against GStreamer's RGB blend";
                max_direct = std::max(max_direct, direct.max_difference);
            }
        }
        printf("[ measured ] %s, %s: at most %d levels from GStreamer", fc.format, colorimetry.name, max_difference);
        if (max_direct >= 0) printf(" (its RGB blend: %d)", max_direct);
        printf("\n");
    }
}

const FormatCase kFormats[] = {
    {"I420", SCRIVEL_FRAME_I420, true},   {"YV12", SCRIVEL_FRAME_YV12, true},
    {"NV12", SCRIVEL_FRAME_NV12, true},   {"NV21", SCRIVEL_FRAME_NV21, true},
    {"Y42B", SCRIVEL_FRAME_Y42B, true},   {"Y444", SCRIVEL_FRAME_Y444, true},
    {"YUY2", SCRIVEL_FRAME_YUY2, true},   {"UYVY", SCRIVEL_FRAME_UYVY, true},
    {"GRAY8", SCRIVEL_FRAME_GRAY8, true}, {"BGRA", SCRIVEL_FRAME_BGRA, false},
    {"RGBA", SCRIVEL_FRAME_RGBA, false},  {"ARGB", SCRIVEL_FRAME_ARGB, false},
    {"ABGR", SCRIVEL_FRAME_ABGR, false},  {"BGRx", SCRIVEL_FRAME_BGRx, false},
    {"RGBx", SCRIVEL_FRAME_RGBx, false},  {"xRGB", SCRIVEL_FRAME_xRGB, false},
    {"xBGR", SCRIVEL_FRAME_xBGR, false},  {"RGB", SCRIVEL_FRAME_RGB, false},
    {"BGR", SCRIVEL_FRAME_BGR, false},
};

INSTANTIATE_TEST_SUITE_P(Formats, BlendAgainstGStreamer, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase> &info) {
                             return std::string(info.param.format);
                         });

// The formats above are exactly those the element blends itself (all of
// the library's).
TEST(BlendAgainstGStreamerFormats, AreTheTestedOnes) {
    guint n = 0;
    const GstVideoFormat *formats = gst_video_formats_raw(&n);
    ASSERT_GT(n, 100u);
    for (guint i = 0; i < n; i++) {
        const std::string name = gst_video_format_to_string(formats[i]);
        const bool tested = std::any_of(std::begin(kFormats), std::end(kFormats),
                                        [&](const FormatCase &c) { return c.format == name; });
        EXPECT_EQ(Blend::handles(formats[i]), tested) << name;
    }
}

}  // namespace
