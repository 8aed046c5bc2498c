// The blend of overlay pixels into frames of the frame formats. Each time
// the overlays change they are converted once into what the format needs:
// per plane, the premultiplied components and the inverse alpha of every
// byte (in the RGB formats of 4 bytes a pixel the colour alone, its alpha
// byte telling the inverse), sampled as the format subsamples its chroma,
// kept only for the rows and spans that hold ink. A frame then costs one
// pass over those spans, and reads nothing but them and the converted
// overlay.
//
// Chroma is sampled as GStreamer's own blend does: a subsampled chroma
// sample takes the overlay pixel at the top-left of its block, and is left
// alone when that pixel is not on the overlay. Padding bytes of the RGB
// formats (BGRx and the like) are blended as an alpha, as GStreamer's blend
// does: padding of 255 stays 255.
#ifndef SCRIVEL_BLEND_ENGINE_H
#define SCRIVEL_BLEND_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "blend/spans.h"
#include "dazurivedi.h"

namespace blend {

class PlaneComponents;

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

// The object behind scrivel_blend_t.
struct scrivel_blend {
public:
    // Converts the n overlays (the later ones on top) for frames described
    // by `frame`. SCRIVEL_OK, SCRIVEL_ERR_FORMAT for a description the blend
    // does not take, SCRIVEL_ERR_INTERNAL when the converted overlay would
    // not fit its 32-bit offsets; nothing is prepared after a failure.
    // Throws std::bad_alloc (and leaves nothing prepared).
    int32_t prepare(const scrivel_overlay_t *overlays, size_t n, const scrivel_frame_t &frame);
    void clear();

    // Blends into a frame of the prepared description.
    void apply(uint8_t *const *planes, const ptrdiff_t *strides) const;

    // Frame bytes the spans cover, each read and written once per frame,
    // and the bytes of the converted overlay a frame reads.
    size_t span_bytes() const { return span_bytes_; }
    size_t data_bytes() const { return data_.size(); }

    // Each span a frame visits, in the order apply visits them:
    // visit(plane, plane row, byte offset in the row, bytes). For the
    // benchmark's floor, a copy of exactly these bytes.
    template <class Visit>
    void for_each_span(Visit visit) const {
        for (const blend::Rows &rows : rows_)
            for (uint32_t r = 0; r < rows.count; r++)
                for (uint32_t i = index_[rows.first_index + r]; i < index_[rows.first_index + r + 1]; i++)
                    visit(rows.plane, rows.first_row + int(r), pieces_[i].offset, pieces_[i].length);
    }

private:
    static constexpr int kVector = 16;  // bytes

    // The part of the row each plane's spans may cover, for apply's check
    // of the strides.
    int n_planes_ = 0;
    int row_bytes_[3] = {0, 0, 0};
    std::vector<blend::Rows> rows_;
    std::vector<uint32_t> index_;
    std::vector<blend::Piece> pieces_;
    std::vector<uint8_t> data_;
    size_t span_bytes_ = 0;
    // Working storage of the conversion, kept for the next change: the ink
    // runs of each frame row, and one row's granules with ink and spans.
    std::vector<blend::Span> runs_, inked_, spans_;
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
    bool add_overlay(const scrivel_overlay_t &placed, const scrivel_frame_t &frame,
                     const blend::PlaneComponents *components, int n_planes);
    bool add_row(const Overlay &overlay, const blend::PlaneComponents &components, int frame_row);
    static int granule_down(const blend::PlaneComponents &components, int byte);
    static int granule_up(const blend::PlaneComponents &components, int byte);
};

#endif  // SCRIVEL_BLEND_ENGINE_H
