// The element's own blend of an overlay composition into raw frames.
#include "blend.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "components.h"

namespace scrivel_gst {
namespace {

// OVER of premultiplied colour onto the frame, byte by byte: every byte of
// a span is one component, its own inverse alpha next to it. The frame's
// share is rounded down, as GStreamer's blend does (a no-op byte, inverse
// alpha 255, stays exact); the result stays within [0, 255] because colour
// <= alpha. A loop the compiler vectorises (16-bit lanes).
inline void over(uint8_t *__restrict frame, const uint8_t *__restrict colour,
                 const uint8_t *__restrict inverse, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        const uint16_t t = uint16_t(frame[i] * inverse[i]);
        frame[i] = uint8_t(colour[i] + ((t + 1 + (t >> 8)) >> 8));  // t / 255, rounded down
    }
}

// One component's samples in a row of an overlay: sample s is the pixel at
// frame column s << w_sub of the overlay row `source` (which starts at frame
// column x), and goes to byte s * pstride + offset of a span.
struct Samples {
    const uint32_t *source;
    int x, w_sub, pstride, offset;
};

// The colour and inverse alpha of samples s0 to s1, without a branch: a
// transparent pixel gives colour 0 and inverse alpha 255.
template <class Value>
void convert(const Samples &k, int s0, int s1, uint8_t *colour, uint8_t *inverse, Value value) {
    for (int s = s0; s < s1; s++) {
        const uint32_t pixel = k.source[(s << k.w_sub) - k.x];
        const int alpha = int(pixel >> 24);
        const int byte = s * k.pstride + k.offset;
        colour[byte] = uint8_t(std::min(value(pixel), alpha));
        inverse[byte] = uint8_t(255 - alpha);
    }
}

// Whether every pixel of 4 bytes in the span has an opaque alpha byte.
inline bool opaque(const uint8_t *frame, uint32_t n, int alpha_offset) {
    uint32_t all = ~0u;
    for (uint32_t i = 0; i < n / 4; i++) {
        uint32_t word;
        memcpy(&word, frame + 4 * i, 4);
        all &= word;
    }
    uint8_t bytes[4];
    memcpy(bytes, &all, 4);
    return bytes[alpha_offset] == 255;
}

// OVER onto pixels whose own alpha is not premultiplied into their colour
// (raw video's alpha): the colour is divided by the alpha of the result,
// in GStreamer's blend's integer steps. Only for frames that are not opaque.
void over_translucent(uint8_t *frame, const uint8_t *colour, uint32_t n, int alpha_offset) {
    for (uint32_t i = 0; i < n; i += 4) {
        const unsigned alpha = colour[i + alpha_offset];  // the alpha byte's colour is the overlay's alpha
        if (alpha == 0) continue;
        const unsigned kept = frame[i + alpha_offset] * (255 - alpha);
        const unsigned result_alpha = alpha + kept / 255;
        for (int k = 0; k < 4; k++) {
            if (k == alpha_offset) continue;
            const unsigned sum = colour[i + k] * 255 + frame[i + k] * kept / 255;
            frame[i + k] = uint8_t(std::min(255u, sum / result_alpha));
        }
        frame[i + alpha_offset] = uint8_t(result_alpha);
    }
}

// A buffer mapped for reading while in scope.
class ReadMap {
public:
    explicit ReadMap(GstBuffer *buffer) : buffer_(buffer) {
        if (!gst_buffer_map(buffer, &map_, GST_MAP_READ)) buffer_ = nullptr;
    }
    ~ReadMap() {
        if (buffer_) gst_buffer_unmap(buffer_, &map_);
    }
    ReadMap(const ReadMap &) = delete;
    ReadMap &operator=(const ReadMap &) = delete;
    bool ok() const { return buffer_ != nullptr; }
    const uint8_t *data() const { return map_.data; }
    size_t size() const { return map_.size; }

private:
    GstBuffer *buffer_;
    GstMapInfo map_;
};

}  // namespace

bool Blend::handles(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
        case GST_VIDEO_FORMAT_Y42B:
        case GST_VIDEO_FORMAT_Y444:
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY:
        case GST_VIDEO_FORMAT_GRAY8:
        case GST_VIDEO_FORMAT_BGRA:
        case GST_VIDEO_FORMAT_RGBA:
        case GST_VIDEO_FORMAT_ARGB:
        case GST_VIDEO_FORMAT_ABGR:
        case GST_VIDEO_FORMAT_BGRx:
        case GST_VIDEO_FORMAT_RGBx:
        case GST_VIDEO_FORMAT_xRGB:
        case GST_VIDEO_FORMAT_xBGR:
        case GST_VIDEO_FORMAT_RGB:
        case GST_VIDEO_FORMAT_BGR: return true;
        default: return false;
    }
}

void Blend::clear() {
    format_ = GST_VIDEO_FORMAT_UNKNOWN;
    width_ = height_ = 0;
    rows_.clear();
    index_.clear();
    pieces_.clear();
    data_.clear();
}

bool Blend::prepare(GstVideoOverlayComposition *composition, const GstVideoInfo &info) noexcept {
    clear();
    if (!handles(GST_VIDEO_INFO_FORMAT(&info))) return false;
    try {
        const guint n = gst_video_overlay_composition_n_rectangles(composition);
        for (guint i = 0; i < n; i++) {
            if (!add_rectangle(gst_video_overlay_composition_get_rectangle(composition, i), info)) {
                clear();
                return false;
            }
        }
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    format_ = GST_VIDEO_INFO_FORMAT(&info);
    width_ = GST_VIDEO_INFO_WIDTH(&info);
    height_ = GST_VIDEO_INFO_HEIGHT(&info);
    return true;
}

bool Blend::add_rectangle(GstVideoOverlayRectangle *rectangle, const GstVideoInfo &info) {
    gint x = 0, y = 0;
    guint w = 0, h = 0;
    gst_video_overlay_rectangle_get_render_rectangle(rectangle, &x, &y, &w, &h);
    if (gst_video_overlay_rectangle_get_global_alpha(rectangle) != 1.0f) return false;
    GstBuffer *pixels = gst_video_overlay_rectangle_get_pixels_unscaled_argb(
        rectangle, GST_VIDEO_OVERLAY_FORMAT_FLAG_PREMULTIPLIED_ALPHA);
    const GstVideoMeta *meta = pixels ? gst_buffer_get_video_meta(pixels) : nullptr;
    if (!meta || meta->width != w || meta->height != h || meta->stride[0] < gint(w) * 4) return false;
    ReadMap map(pixels);
    if (!map.ok() || map.size() < meta->offset[0] + size_t(meta->stride[0]) * (h - 1) + size_t(w) * 4)
        return false;

    // The part on the frame. Byte offsets in a row are ints.
    const int frame_width = GST_VIDEO_INFO_WIDTH(&info), frame_height = GST_VIDEO_INFO_HEIGHT(&info);
    if (frame_width > (INT32_MAX >> 3)) return false;
    Overlay overlay;
    overlay.x = x, overlay.y = y;
    overlay.x0 = std::max(x, 0), overlay.y0 = std::max(y, 0);
    overlay.x1 = int(std::min<int64_t>(int64_t(x) + w, frame_width));
    overlay.y1 = int(std::min<int64_t>(int64_t(y) + h, frame_height));
    if (overlay.x1 <= overlay.x0 || overlay.y1 <= overlay.y0) return true;
    overlay.pixels = map.data() + meta->offset[0];
    overlay.stride = size_t(meta->stride[0]);

    // The runs of ink of every frame row on the overlay, in frame columns.
    runs_.clear();
    run_index_.clear();
    for (int row = overlay.y0; row < overlay.y1; row++) {
        run_index_.push_back(runs_.size());
        const size_t first = runs_.size();
        ink_runs(overlay.row(row) + (overlay.x0 - x), overlay.x1 - overlay.x0, &runs_);
        for (size_t i = first; i < runs_.size(); i++) runs_[i].begin += overlay.x0, runs_[i].end += overlay.x0;
    }
    run_index_.push_back(runs_.size());

    const ComponentWeights weights(info);
    for (int plane = 0; plane < int(GST_VIDEO_INFO_N_PLANES(&info)); plane++) {
        const PlaneLayout layout(info, plane);
        if (layout.n_components == 0) continue;
        if (layout.unit_shift < 0 || (layout.alpha_offset >= 0 && layout.unit != 4)) return false;
        // Plane rows whose top-left frame row is on the overlay.
        const int row0 = (overlay.y0 + (1 << layout.h_sub) - 1) >> layout.h_sub;
        const int row1 = ((overlay.y1 - 1) >> layout.h_sub) + 1;
        if (row0 >= row1) continue;
        rows_.push_back(Rows{plane, layout.alpha_offset, row0, uint32_t(index_.size()), uint32_t(row1 - row0)});
        for (int row = row0; row < row1; row++) {
            index_.push_back(uint32_t(pieces_.size()));
            if (!add_row(overlay, layout, weights, row << layout.h_sub)) return false;
        }
        index_.push_back(uint32_t(pieces_.size()));
    }
    return true;
}

Blend::PlaneLayout::PlaneLayout(const GstVideoInfo &info, int plane) {
    const GstVideoFormatInfo *finfo = info.finfo;
    const bool premultiplied_frame = GST_VIDEO_INFO_FLAGS(&info) & GST_VIDEO_FLAG_PREMULTIPLIED_ALPHA;
    for (int c = 0; c < int(GST_VIDEO_INFO_N_COMPONENTS(&info)); c++) {
        if (int(GST_VIDEO_FORMAT_INFO_PLANE(finfo, c)) != plane) continue;
        Component &k = components[n_components++];
        k.index = c;
        k.w_sub = GST_VIDEO_FORMAT_INFO_W_SUB(finfo, c);
        k.pstride = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, c);
        k.poffset = GST_VIDEO_FORMAT_INFO_POFFSET(finfo, c);
        unit = std::max(unit, k.pstride);
        if (c == 3 && !premultiplied_frame) alpha_offset = k.poffset;
    }
    if (n_components == 0) return;
    // In these formats the components of a plane share the vertical
    // subsampling, and `unit` bytes cover the same 1 or 2 pixels for each.
    h_sub = GST_VIDEO_FORMAT_INFO_H_SUB(finfo, components[0].index);
    const int unit_pixels = (unit / components[0].pstride) << components[0].w_sub;
    unit_shift = unit_pixels == 1 ? 0 : unit_pixels == 2 ? 1 : -1;
}

bool Blend::add_row(const Overlay &overlay, const PlaneLayout &layout, const ComponentWeights &weights,
                    int frame_row) {
    // Whole units around the runs of ink.
    const size_t first_run = run_index_[frame_row - overlay.y0], end_run = run_index_[frame_row - overlay.y0 + 1];
    spans_.clear();
    for (size_t i = first_run; i < end_run; i++)
        spans_.push_back(Span{(runs_[i].begin >> layout.unit_shift) * layout.unit,
                              (((runs_[i].end - 1) >> layout.unit_shift) + 1) * layout.unit});
    join_spans(&spans_, SpanRules());

    const uint32_t *source = overlay.row(frame_row);
    size_t run = first_run;
    for (const Span &span : spans_) {
        const uint32_t length = uint32_t(span.end - span.begin);
        if (data_.size() + 2 * size_t(length) > UINT32_MAX) return false;
        pieces_.push_back(Piece{uint32_t(span.begin), length, uint32_t(data_.size())});
        // Bytes of transparent pixels (and padding) leave the frame alone;
        // only the runs of ink in the span are converted.
        data_.resize(data_.size() + length, 0);
        data_.resize(data_.size() + length, 255);
        uint8_t *colour = &data_[pieces_.back().data], *inverse = colour + length;
        const int span_end = (span.end / layout.unit) << layout.unit_shift;
        for (; run < end_run && runs_[run].begin < span_end; run++) {
            for (int i = 0; i < layout.n_components; i++) {
                const Component &k = layout.components[i];
                const int s0 = (runs_[run].begin + (1 << k.w_sub) - 1) >> k.w_sub;
                const int s1 = ((runs_[run].end - 1) >> k.w_sub) + 1;
                const Samples samples{source, overlay.x, k.w_sub, k.pstride, k.poffset - span.begin};
                const int shift = weights.channel_shift(k.index);
                if (shift >= 0)
                    convert(samples, s0, s1, colour, inverse, [shift](uint32_t p) { return int(p >> shift) & 255; });
                else
                    convert(samples, s0, s1, colour, inverse, weights.weights(k.index));
            }
        }
    }
    return true;
}

bool Blend::apply(GstVideoFrame *frame) const {
    if (format_ == GST_VIDEO_FORMAT_UNKNOWN || GST_VIDEO_FRAME_FORMAT(frame) != format_ ||
        GST_VIDEO_FRAME_WIDTH(frame) != width_ || GST_VIDEO_FRAME_HEIGHT(frame) != height_)
        return false;
    for (const Rows &rows : rows_) {
        uint8_t *plane = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(frame, rows.plane));
        const ptrdiff_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, rows.plane);
        const uint32_t *index = index_.data() + rows.first_index;
        for (uint32_t r = 0; r < rows.count; r++) {
            uint8_t *row = plane + (rows.first_row + ptrdiff_t(r)) * stride;
            for (uint32_t i = index[r]; i < index[r + 1]; i++) {
                const Piece &piece = pieces_[i];
                const uint8_t *colour = data_.data() + piece.data;
                uint8_t *target = row + piece.offset;
                if (rows.alpha_offset >= 0 && !opaque(target, piece.length, rows.alpha_offset))
                    over_translucent(target, colour, piece.length, rows.alpha_offset);
                else
                    over(target, colour, colour + piece.length, piece.length);
            }
        }
    }
    return true;
}

}  // namespace scrivel_gst
