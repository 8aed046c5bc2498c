// The element's blend: GStreamer's frames given to the library's blend.
#include "blend.h"

#include <vector>

namespace scrivel_gst {
namespace {

// Zero means a format not handled. handles() tests for it, so prepare() turns such frames away
// before describe() could pass a zero format on to the library.
uint32_t frame_format(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_I420: return SCRIVEL_FRAME_I420;
        case GST_VIDEO_FORMAT_YV12: return SCRIVEL_FRAME_YV12;
        case GST_VIDEO_FORMAT_NV12: return SCRIVEL_FRAME_NV12;
        case GST_VIDEO_FORMAT_NV21: return SCRIVEL_FRAME_NV21;
        case GST_VIDEO_FORMAT_Y42B: return SCRIVEL_FRAME_Y42B;
        case GST_VIDEO_FORMAT_Y444: return SCRIVEL_FRAME_Y444;
        case GST_VIDEO_FORMAT_YUY2: return SCRIVEL_FRAME_YUY2;
        case GST_VIDEO_FORMAT_UYVY: return SCRIVEL_FRAME_UYVY;
        case GST_VIDEO_FORMAT_GRAY8: return SCRIVEL_FRAME_GRAY8;
        case GST_VIDEO_FORMAT_BGRA: return SCRIVEL_FRAME_BGRA;
        case GST_VIDEO_FORMAT_RGBA: return SCRIVEL_FRAME_RGBA;
        case GST_VIDEO_FORMAT_ARGB: return SCRIVEL_FRAME_ARGB;
        case GST_VIDEO_FORMAT_ABGR: return SCRIVEL_FRAME_ABGR;
        case GST_VIDEO_FORMAT_BGRx: return SCRIVEL_FRAME_BGRx;
        case GST_VIDEO_FORMAT_RGBx: return SCRIVEL_FRAME_RGBx;
        case GST_VIDEO_FORMAT_xRGB: return SCRIVEL_FRAME_xRGB;
        case GST_VIDEO_FORMAT_xBGR: return SCRIVEL_FRAME_xBGR;
        case GST_VIDEO_FORMAT_RGB: return SCRIVEL_FRAME_RGB;
        case GST_VIDEO_FORMAT_BGR: return SCRIVEL_FRAME_BGR;
        default: return 0;
    }
}

uint32_t frame_matrix(const GstVideoInfo &info) {
    switch (info.colorimetry.matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT601: return SCRIVEL_MATRIX_BT601;
        case GST_VIDEO_COLOR_MATRIX_BT709: return SCRIVEL_MATRIX_BT709;
        case GST_VIDEO_COLOR_MATRIX_BT2020: return SCRIVEL_MATRIX_BT2020;
        case GST_VIDEO_COLOR_MATRIX_SMPTE240M: return SCRIVEL_MATRIX_SMPTE240M;
        case GST_VIDEO_COLOR_MATRIX_FCC: return SCRIVEL_MATRIX_FCC;
        // RGB frames land here too, since their matrix is none of the YUV ones above. A 1280x720
        // frame gets BT.709, a 720x576 one BT.601.
        default: return GST_VIDEO_INFO_HEIGHT(&info) >= 720 ? SCRIVEL_MATRIX_BT709 : SCRIVEL_MATRIX_BT601;
    }
}

// A blend prepared with no overlays for any frame draws nothing and keeps
// no converted overlay.
constexpr scrivel_frame_t kNothing = {SCRIVEL_FRAME_GRAY8, 1, 1, SCRIVEL_MATRIX_BT601, SCRIVEL_RANGE_FULL, 0};

}  // namespace

bool Blend::handles(GstVideoFormat format) { return frame_format(format) != 0; }

scrivel_frame_t Blend::describe(const GstVideoInfo &info) {
    scrivel_frame_t frame = {};
    frame.format = frame_format(GST_VIDEO_INFO_FORMAT(&info));
    frame.width = GST_VIDEO_INFO_WIDTH(&info);
    frame.height = GST_VIDEO_INFO_HEIGHT(&info);
    frame.matrix = frame_matrix(info);
    frame.range =
        info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235 ? SCRIVEL_RANGE_LIMITED : SCRIVEL_RANGE_FULL;
    frame.flags = GST_VIDEO_INFO_FLAGS(&info) & GST_VIDEO_FLAG_PREMULTIPLIED_ALPHA ? SCRIVEL_FRAME_PREMULTIPLIED : 0;
    return frame;
}

// Preparing with no overlays drops the converted pixels but keeps the library's object for the
// next prepare(). The format goes back to unknown, so apply() refuses frames until then.
void Blend::clear() {
    if (blend_) scrivel_blend_prepare(blend_.get(), nullptr, 0, &kNothing);
    format_ = GST_VIDEO_FORMAT_UNKNOWN;
    width_ = height_ = 0;
}

bool Blend::prepare(const PlacedPixels *overlays, size_t n, const GstVideoInfo &info) noexcept {
    // Forgotten first, so that each early return below leaves apply() refusing every frame rather
    // than matching the format of an earlier prepare.
    format_ = GST_VIDEO_FORMAT_UNKNOWN;
    width_ = height_ = 0;
    if (!handles(GST_VIDEO_INFO_FORMAT(&info))) return false;
    // Made on first use and kept from then on; later calls only prepare it again.
    if (!blend_) {
        scrivel_blend_t *made = nullptr;
        if (scrivel_blend_create(&made) != SCRIVEL_OK) return false;
        blend_.reset(made);
    }
    // Up to eight overlays are listed on the stack; the heap is used from the ninth on.
    scrivel_overlay_t placed[8];
    std::vector<scrivel_overlay_t> more;
    scrivel_overlay_t *list = placed;
    if (n > sizeof placed / sizeof placed[0]) {
        // This method is noexcept, so an allocation failure that got out would end the process. It
        // is turned into false here.
        try {
            more.resize(n);
        } catch (...) {
            return false;
        }
        list = more.data();
    }
    uint32_t count = 0;
    // Empty overlays are left out and the rest close up in their order, so later ones still lie on
    // top. Of three with the second empty, count ends at 2.
    for (size_t i = 0; i < n; i++) {
        const PlacedPixels &p = overlays[i];
        if (p.empty()) continue;
        list[count++] = scrivel_overlay_t{p.pixels, p.stride, p.x, p.y, p.width, p.height};
    }
    const scrivel_frame_t frame = describe(info);
    // A failed prepare leaves the blend drawing nothing.
    if (scrivel_blend_prepare(blend_.get(), list, count, &frame) != SCRIVEL_OK) return false;
    // Set only once the library has accepted the overlays. A known format_ is what tells apply()
    // that blend_ exists and is prepared for this size.
    format_ = GST_VIDEO_INFO_FORMAT(&info);
    width_ = frame.width;
    height_ = frame.height;
    return true;
}

bool Blend::apply(GstVideoFrame *frame) const {
    if (format_ == GST_VIDEO_FORMAT_UNKNOWN || GST_VIDEO_FRAME_FORMAT(frame) != format_ ||
        GST_VIDEO_FRAME_WIDTH(frame) != width_ || GST_VIDEO_FRAME_HEIGHT(frame) != height_)
        return false;
    // Entries past the frame's own planes stay null with stride 0: NV12 fills two, I420 three.
    // Strides come from the mapped frame, as a buffer may pad its rows differently from the caps'
    // default layout.
    uint8_t *planes[GST_VIDEO_MAX_PLANES] = {};
    ptrdiff_t strides[GST_VIDEO_MAX_PLANES] = {};
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); p++) {
        planes[p] = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
        strides[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
    }
    scrivel_blend_apply(blend_.get(), planes, strides);
    return true;
}

// Zero before the first prepare(), when there is no library object yet, so empty() is then true.
size_t Blend::span_bytes() const {
    size_t bytes = 0;
    if (blend_) scrivel_blend_get_sizes(blend_.get(), &bytes, nullptr);
    return bytes;
}

// The counterpart of span_bytes(): the same call, with null for the size not wanted.
size_t Blend::data_bytes() const {
    size_t bytes = 0;
    if (blend_) scrivel_blend_get_sizes(blend_.get(), nullptr, &bytes);
    return bytes;
}

}  // namespace scrivel_gst
