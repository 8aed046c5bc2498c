// The shaded background under the text.
#include "shading.h"

#include <algorithm>

namespace scrivel_gst {
namespace {

// Darkens a box of a mapped frame in place by taking a fixed number of levels off its bytes.
// kind_of sorts a format into luma samples alone, whole pixels, or pixels without their alpha;
// shades() and shade() both ask it, so they agree on which formats are handled. shade() clips the
// box first, and its loops then rely on that for their bounds.
enum class Kind { None, Luma, AllBytes, ColourBytes };

Kind kind_of(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
        case GST_VIDEO_FORMAT_Y41B:
        case GST_VIDEO_FORMAT_Y42B:
        case GST_VIDEO_FORMAT_Y444:
        case GST_VIDEO_FORMAT_YUV9:
        case GST_VIDEO_FORMAT_YVU9:
        case GST_VIDEO_FORMAT_GRAY8:
        case GST_VIDEO_FORMAT_A420:
        case GST_VIDEO_FORMAT_AYUV:
        case GST_VIDEO_FORMAT_UYVY:
        case GST_VIDEO_FORMAT_VYUY:
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_v308:
        case GST_VIDEO_FORMAT_IYU2: return Kind::Luma;
        case GST_VIDEO_FORMAT_xRGB:
        case GST_VIDEO_FORMAT_xBGR:
        case GST_VIDEO_FORMAT_BGRx:
        case GST_VIDEO_FORMAT_RGBx: return Kind::AllBytes;
        case GST_VIDEO_FORMAT_ARGB:
        case GST_VIDEO_FORMAT_ABGR:
        case GST_VIDEO_FORMAT_RGBA:
        case GST_VIDEO_FORMAT_BGRA:
        case GST_VIDEO_FORMAT_RGB:
        case GST_VIDEO_FORMAT_BGR: return Kind::ColourBytes;
        default: return Kind::None;
    }
}

// Stops at 0, where a plain byte subtraction would wrap: 10 less 80 gives 0, not 186.
inline guint8 darker(guint8 v, int value) { return guint8(v > value ? v - value : 0); }

}  // namespace

bool shades(GstVideoFormat format) { return kind_of(format) != Kind::None; }

void shade(GstVideoFrame *frame, const Shading &shading) {
    const Kind kind = kind_of(GST_VIDEO_FRAME_FORMAT(frame));
    // A box may start left of or above the frame. Clipped, x -10 with width 50 becomes x 0 with
    // width 40, so the casts to size_t below never see a negative offset.
    const Box box = intersect(shading.box, Box{0, 0, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame)});
    if (kind == Kind::None || box.empty() || shading.value <= 0) return;
    const int value = std::min(shading.value, 255);
    const GstVideoFormatInfo *finfo = frame->info.finfo;
    if (kind == Kind::Luma) {
        // The luma component, one byte a sample at its pixel stride.
        const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 0);
        guint8 *data = static_cast<guint8 *>(GST_VIDEO_FRAME_COMP_DATA(frame, 0));
        for (int y = box.y; y < box.y + box.height; y++) {
            guint8 *p = data + size_t(y) * stride + size_t(box.x) * pstride;
            if (pstride == 1) {
                for (int x = 0; x < box.width; x++) p[x] = darker(p[x], value);
            } else {
                // Where luma is interleaved with chroma the step skips the chroma: in YUY2, with a
                // stride of 2, sample 3 is p[6] and p[7] keeps its colour.
                for (int x = 0; x < box.width; x++) p[x * pstride] = darker(p[x * pstride], value);
            }
        }
        return;
    }
    // Packed RGB: every byte of the pixels, or all but the alpha.
    const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    // The alpha's byte offset within a pixel, such as 0 for ARGB and 3 for RGBA. RGB and BGR have
    // none, so they get -1 and take the loop over all bytes.
    const int alpha = kind == Kind::ColourBytes && GST_VIDEO_FORMAT_INFO_HAS_ALPHA(finfo)
                          ? GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_A)
                          : -1;
    // The plane's start, not a component's, so that p stands on the first byte of a pixel and i %
    // pstride below is the offset within it.
    guint8 *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    for (int y = box.y; y < box.y + box.height; y++) {
        guint8 *p = data + size_t(y) * stride + size_t(box.x) * pstride;
        const int bytes = box.width * pstride;
        if (alpha < 0) {
            for (int i = 0; i < bytes; i++) p[i] = darker(p[i], value);
        } else {
            for (int i = 0; i < bytes; i++)
                if (i % pstride != alpha) p[i] = darker(p[i], value);
        }
    }
}

}  // namespace scrivel_gst
