// The element's own blend of overlay pixels into raw frames of the common
// 8-bit formats. Each time the overlay changes it is converted once into
// what the format needs: per plane, the premultiplied components and the
// inverse alpha of every byte (in the RGB formats of 4 bytes a pixel the
// colour alone, its alpha byte telling the inverse), sampled as the format
// subsamples its chroma, kept only for the rows and spans that hold ink. A
// frame then costs one pass over those spans.
//
// Chroma is sampled as GStreamer's own blend does: a subsampled chroma
// sample takes the overlay pixel at the top-left of its block, and is left
// alone when that pixel is not on the overlay. Padding bytes of the RGB
// formats (BGRx and the like) are blended as an alpha, as GStreamer's blend
// does: padding of 255 stays 255.
#ifndef SCRIVEL_GST_BLEND_H
#define SCRIVEL_GST_BLEND_H

#include <gst/video/video.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "placed.h"
#include "spans.h"

namespace scrivel_gst {

class PlaneComponents;

namespace blend {
struct Piece {
    uint32_t offset;  // in the frame row, bytes
    uint32_t length;
    uint32_t data;    // its colour in the data; the inverse alpha follows, unless the colour tells it
};
// The rows of one plane for one overlay: row r (frame row first_row + r of
// the plane) holds pieces [index[first_index + r], index[first_index + r + 1]).
struct Rows {
    int plane;
    int alpha_offset;  // of the frame's alpha in a pixel of 4 bytes, or -1
    int alpha_shift;   // of the colour's alpha in a word of 4 bytes where it gives the inverse, or -1
    int first_row;
    uint32_t first_index;
    uint32_t count;
};
}  // namespace blend

class Blend {
public:
    // Whether frames of this format are blended here; the others are left
    // to GStreamer's composition blend.
    static bool handles(GstVideoFormat format);

    // Converts the n overlays (the later ones on top) for frames of `info`;
    // the pixels are not used after this. False (and nothing prepared) for
    // a format not handled, or when memory runs out.
    bool prepare(const PlacedPixels *overlays, size_t n, const GstVideoInfo &info) noexcept;
    void clear();
    // Whether a frame would be left as it is.
    bool empty() const { return pieces_.empty(); }

    // Blends into a frame mapped for writing, of the format and size given
    // to prepare; false (and the frame untouched) for any other frame.
    bool apply(GstVideoFrame *frame) const;

    // Frame bytes the spans cover, each read and written once per frame,
    // and the bytes of the converted overlay a frame reads.
    size_t span_bytes() const { return span_bytes_; }
    size_t data_bytes() const { return data_.size(); }

private:
    static constexpr int kVector = 16;  // bytes


    GstVideoFormat format_ = GST_VIDEO_FORMAT_UNKNOWN;
    int width_ = 0, height_ = 0;
    std::vector<blend::Rows> rows_;
    std::vector<uint32_t> index_;
    std::vector<blend::Piece> pieces_;
    std::vector<uint8_t> data_;
    size_t span_bytes_ = 0;
    // Working storage of the conversion, kept for the next change: the ink
    // runs of each frame row, and one row's granules with ink and spans.
    std::vector<Span> runs_, inked_, spans_;
    std::vector<size_t> run_index_;

    // An overlay's pixels and their part on the frame, in frame coordinates.
    struct Overlay {
        int x = 0, y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const uint8_t *pixels = nullptr;  // premultiplied ARGB words, row y first
        size_t stride = 0;
        const uint32_t *row(int frame_row) const {
            return reinterpret_cast<const uint32_t *>(pixels + stride * size_t(frame_row - y));
        }
    };
    bool add_overlay(const PlacedPixels &placed, const GstVideoInfo &info);
    bool add_row(const Overlay &overlay, const PlaneComponents &components, int frame_row);
    static int granule_down(const PlaneComponents &components, int byte);
    static int granule_up(const PlaneComponents &components, int byte);
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_BLEND_H
