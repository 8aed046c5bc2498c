// The element's own blend of an overlay composition into raw frames of the
// common 8-bit formats. Each time the overlay changes it is converted once
// into what the format needs: per plane, the premultiplied components and
// the inverse alpha of every byte, sampled as the format subsamples its
// chroma, kept only for the rows and spans that hold ink. A frame then
// costs one pass over those spans.
//
// Chroma is sampled as GStreamer's own blend does: a subsampled chroma
// sample takes the overlay pixel at the top-left of its block, and is left
// alone when that pixel is not on the overlay.
#ifndef SCRIVEL_GST_BLEND_H
#define SCRIVEL_GST_BLEND_H

#include <gst/video/video.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "spans.h"

namespace scrivel_gst {

class ComponentWeights;

class Blend {
public:
    // Whether frames of this format are blended here; the others are left
    // to GStreamer's composition blend.
    static bool handles(GstVideoFormat format);

    // Converts every rectangle of the composition for frames of `info`.
    // False (and nothing prepared) for a format not handled, a rectangle that
    // would need scaling or a global alpha, or when memory runs out.
    bool prepare(GstVideoOverlayComposition *composition, const GstVideoInfo &info) noexcept;
    void clear();

    // Blends into a frame mapped for writing, of the format and size given
    // to prepare; false (and the frame untouched) for any other frame.
    bool apply(GstVideoFrame *frame) const;

    // Frame bytes the spans cover, each read and written once per frame.
    size_t span_bytes() const { return data_.size() / 2; }

private:
    struct Piece {
        uint32_t offset;  // in the frame row, bytes
        uint32_t length;
        uint32_t data;    // its colour in data_; the inverse alpha follows
    };
    // The rows of one plane for one rectangle: row r (frame row first_row +
    // r of the plane) holds pieces_[index_[first_index + r]] up to the next.
    struct Rows {
        int plane;
        int alpha_offset;  // of the frame's alpha in a pixel of 4 bytes, or -1
        int first_row;
        uint32_t first_index;
        uint32_t count;
    };

    GstVideoFormat format_ = GST_VIDEO_FORMAT_UNKNOWN;
    int width_ = 0, height_ = 0;
    std::vector<Rows> rows_;
    std::vector<uint32_t> index_;
    std::vector<Piece> pieces_;
    std::vector<uint8_t> data_;
    // Working storage of the conversion, kept for the next change: the ink
    // runs of each frame row, and one row's spans.
    std::vector<Span> runs_, spans_;
    std::vector<size_t> run_index_;

    // A rectangle's pixels and their part on the frame, in frame coordinates.
    struct Overlay {
        int x = 0, y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const uint8_t *pixels = nullptr;  // premultiplied ARGB words, row y first
        size_t stride = 0;
        const uint32_t *row(int frame_row) const {
            return reinterpret_cast<const uint32_t *>(pixels + stride * size_t(frame_row - y));
        }
    };
    struct Component {
        int index = 0, w_sub = 0, pstride = 0, poffset = 0;
    };
    // The components of one plane of the format, and the unit of bytes that
    // covers the same pixels for each of them.
    struct PlaneLayout {
        PlaneLayout(const GstVideoInfo &info, int plane);
        Component components[GST_VIDEO_MAX_COMPONENTS];
        int n_components = 0;
        int unit = 0, unit_shift = 0, h_sub = 0;  // a unit covers 1 << unit_shift pixels
        int alpha_offset = -1;
    };

    bool add_rectangle(GstVideoOverlayRectangle *rectangle, const GstVideoInfo &info);
    bool add_row(const Overlay &overlay, const PlaneLayout &layout, const ComponentWeights &weights,
                 int frame_row);
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_BLEND_H
