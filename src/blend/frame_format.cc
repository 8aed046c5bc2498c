// The frame formats the blend draws onto, their colour matrices and ranges.
#include "blend/frame_format.h"

#include "dazurivedi.h"

namespace blend {
namespace {

// Bytes of each component in memory order, as GStreamer lays the same
// formats out.
constexpr FrameFormat kFormats[] = {
    // Planar YUV: Y, then U and V (YV12: V before U), chroma subsampled.
    {SCRIVEL_FRAME_I420, true, 3, 3, {{0, 1, 0, 0, 0}, {1, 1, 0, 1, 1}, {2, 1, 0, 1, 1}}},
    {SCRIVEL_FRAME_YV12, true, 3, 3, {{0, 1, 0, 0, 0}, {2, 1, 0, 1, 1}, {1, 1, 0, 1, 1}}},
    {SCRIVEL_FRAME_Y42B, true, 3, 3, {{0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {2, 1, 0, 1, 0}}},
    {SCRIVEL_FRAME_Y444, true, 3, 3, {{0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}}},
    // Y, then U and V side by side.
    {SCRIVEL_FRAME_NV12, true, 2, 3, {{0, 1, 0, 0, 0}, {1, 2, 0, 1, 1}, {1, 2, 1, 1, 1}}},
    {SCRIVEL_FRAME_NV21, true, 2, 3, {{0, 1, 0, 0, 0}, {1, 2, 1, 1, 1}, {1, 2, 0, 1, 1}}},
    // Packed 4:2:2: Y0 U Y1 V, U Y0 V Y1.
    {SCRIVEL_FRAME_YUY2, true, 1, 3, {{0, 2, 0, 0, 0}, {0, 4, 1, 1, 0}, {0, 4, 3, 1, 0}}},
    {SCRIVEL_FRAME_UYVY, true, 1, 3, {{0, 2, 1, 0, 0}, {0, 4, 0, 1, 0}, {0, 4, 2, 1, 0}}},
    {SCRIVEL_FRAME_GRAY8, true, 1, 1, {{0, 1, 0, 0, 0}}},
    // RGB, 4 bytes a pixel: R, G, B, A offsets (x: padding, no alpha).
    {SCRIVEL_FRAME_BGRA, false, 1, 4, {{0, 4, 2, 0, 0}, {0, 4, 1, 0, 0}, {0, 4, 0, 0, 0}, {0, 4, 3, 0, 0}}},
    {SCRIVEL_FRAME_RGBA, false, 1, 4, {{0, 4, 0, 0, 0}, {0, 4, 1, 0, 0}, {0, 4, 2, 0, 0}, {0, 4, 3, 0, 0}}},
    {SCRIVEL_FRAME_ARGB, false, 1, 4, {{0, 4, 1, 0, 0}, {0, 4, 2, 0, 0}, {0, 4, 3, 0, 0}, {0, 4, 0, 0, 0}}},
    {SCRIVEL_FRAME_ABGR, false, 1, 4, {{0, 4, 3, 0, 0}, {0, 4, 2, 0, 0}, {0, 4, 1, 0, 0}, {0, 4, 0, 0, 0}}},
    {SCRIVEL_FRAME_BGRx, false, 1, 3, {{0, 4, 2, 0, 0}, {0, 4, 1, 0, 0}, {0, 4, 0, 0, 0}}},
    {SCRIVEL_FRAME_RGBx, false, 1, 3, {{0, 4, 0, 0, 0}, {0, 4, 1, 0, 0}, {0, 4, 2, 0, 0}}},
    {SCRIVEL_FRAME_xRGB, false, 1, 3, {{0, 4, 1, 0, 0}, {0, 4, 2, 0, 0}, {0, 4, 3, 0, 0}}},
    {SCRIVEL_FRAME_xBGR, false, 1, 3, {{0, 4, 3, 0, 0}, {0, 4, 2, 0, 0}, {0, 4, 1, 0, 0}}},
    // RGB, 3 bytes a pixel.
    {SCRIVEL_FRAME_RGB, false, 1, 3, {{0, 3, 0, 0, 0}, {0, 3, 1, 0, 0}, {0, 3, 2, 0, 0}}},
    {SCRIVEL_FRAME_BGR, false, 1, 3, {{0, 3, 2, 0, 0}, {0, 3, 1, 0, 0}, {0, 3, 0, 0, 0}}},
};

}  // namespace

const FrameFormat *find_frame_format(uint32_t id) {
    for (const FrameFormat &f : kFormats)
        if (f.id == id) return &f;
    return nullptr;
}

bool matrix_kr_kb(uint32_t matrix, double *kr, double *kb) {
    switch (matrix) {
        case SCRIVEL_MATRIX_BT601: *kr = 0.299, *kb = 0.114; return true;
        case SCRIVEL_MATRIX_BT709: *kr = 0.2126, *kb = 0.0722; return true;
        case SCRIVEL_MATRIX_BT2020: *kr = 0.2627, *kb = 0.0593; return true;
        case SCRIVEL_MATRIX_SMPTE240M: *kr = 0.212, *kb = 0.087; return true;
        case SCRIVEL_MATRIX_FCC: *kr = 0.30, *kb = 0.11; return true;
        default: return false;
    }
}

bool range_offsets(uint32_t range, int offset[3], int scale[3]) {
    switch (range) {
        case SCRIVEL_RANGE_FULL:
            offset[0] = 0, offset[1] = offset[2] = 128;
            scale[0] = scale[1] = scale[2] = 255;
            return true;
        case SCRIVEL_RANGE_LIMITED:
            offset[0] = 16, offset[1] = offset[2] = 128;
            scale[0] = 219, scale[1] = scale[2] = 224;
            return true;
        default: return false;
    }
}

}  // namespace blend
