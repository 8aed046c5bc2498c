// The blend of overlay pixels into frames.
#include "blend/engine.h"

#include <string.h>

#include <algorithm>

#include "base/base.h"
#include "blend/components.h"
#include "blend/frame_format.h"
#include "blend/vectors.h"

using blend::Piece;
using blend::PlaneComponents;
using blend::Rows;
using blend::Span;
using blend::SpanRules;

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

// OVER onto pixels whose own alpha is not premultiplied into their colour
// (raw video's alpha): the colour is divided by the alpha of the result,
// in GStreamer's blend's integer steps. Only for spans that are not opaque.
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

// The same for pixels of 4 bytes whose inverse alpha comes from the byte of
// their colour at `shift` in a word of this machine (its alpha), in the
// compiler's vector types of `Bytes` bytes: the even and the odd bytes of
// each 16-bit lane are weighted apart. Returns the bytes done.
template <int Bytes>
inline uint32_t over_words_vectors(uint8_t *frame, const uint8_t *colour, uint32_t n, int shift) {
    typedef uint16_t Lanes __attribute__((vector_size(Bytes)));
    typedef uint32_t Words __attribute__((vector_size(Bytes)));
    uint32_t i = 0;
    for (; i + Bytes <= n; i += Bytes) {
        Words c, f;
        memcpy(&c, colour + i, Bytes);
        memcpy(&f, frame + i, Bytes);
        const Words keep = 255 - ((c >> shift) & 255);
        const Lanes k = (Lanes)(keep | keep << 16), lanes = (Lanes)f;
        Lanes even = (lanes & 255) * k, odd = (lanes >> 8) * k;
        even = (even + 1 + (even >> 8)) >> 8;  // t / 255, rounded down
        odd = (odd + 1 + (odd >> 8)) >> 8;
        const Lanes blended = (even | odd << 8) + (Lanes)c;  // no byte carries: each sum <= 255
        memcpy(frame + i, &blended, Bytes);
    }
    return i;
}

inline void over_words(uint8_t *frame, const uint8_t *colour, uint32_t n, int shift) {
    uint32_t i = over_words_vectors<32>(frame, colour, n, shift);
    i += over_words_vectors<16>(frame + i, colour + i, n - i, shift);
    for (; i < n; i += 4) {
        uint32_t word;
        memcpy(&word, colour + i, 4);
        const unsigned keep = 255 - ((word >> shift) & 255);
        for (uint32_t k = i; k < i + 4; k++) {
            const uint16_t t = uint16_t(frame[k] * keep);
            frame[k] = uint8_t(colour[k] + ((t + 1 + (t >> 8)) >> 8));
        }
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

constexpr uint32_t kRowsAhead = 4, kCacheLine = 64;

}  // namespace

void scrivel_blend::clear() {
    n_planes_ = 0;
    rows_.clear();
    index_.clear();
    pieces_.clear();
    data_.clear();
    span_bytes_ = 0;
}

int32_t scrivel_blend::prepare(const scrivel_overlay_t *overlays, size_t n, const scrivel_frame_t &frame) {
    clear();
    const blend::FrameFormat *format = blend::find_frame_format(frame.format);
    // Byte offsets in a row are ints.
    if (!format || frame.width < 1 || frame.width > (1 << 28) || frame.height < 1 ||
        (frame.flags & ~SCRIVEL_FRAME_PREMULTIPLIED) != 0)
        return SCRIVEL_ERR_FORMAT;
    double kr, kb;
    int offset[3], scale[3];
    if (format->yuv && (!blend::matrix_kr_kb(frame.matrix, &kr, &kb) ||
                        !blend::range_offsets(frame.range, offset, scale)))
        return SCRIVEL_ERR_FORMAT;
    const PlaneComponents components[3] = {
        PlaneComponents(frame, *format, 0),
        PlaneComponents(frame, *format, std::min(1, format->n_planes - 1)),
        PlaneComponents(frame, *format, std::min(2, format->n_planes - 1)),
    };
    for (int plane = 0; plane < format->n_planes; plane++) SCRIVEL_ASSERT(components[plane].usable());
    for (size_t i = 0; i < n; i++) {
        if (!add_overlay(overlays[i], frame, components, format->n_planes)) {
            clear();
            return SCRIVEL_ERR_INTERNAL;
        }
    }
    n_planes_ = format->n_planes;
    for (int plane = 0; plane < n_planes_; plane++) row_bytes_[plane] = components[plane].row_bytes();
    return SCRIVEL_OK;
}

bool scrivel_blend::add_overlay(const scrivel_overlay_t &placed, const scrivel_frame_t &frame,
                                const PlaneComponents *components, int n_planes) {
    if (placed.width <= 0 || placed.height <= 0) return true;
    SCRIVEL_ASSERT(placed.pixels != nullptr);
    SCRIVEL_ASSERT(reinterpret_cast<uintptr_t>(placed.pixels) % 4 == 0);
    SCRIVEL_ASSERT(placed.stride % 4 == 0 && placed.stride / 4 >= size_t(placed.width));
    // The part on the frame.
    const int frame_width = frame.width, frame_height = frame.height;
    Overlay overlay;
    overlay.x = placed.x, overlay.y = placed.y;
    overlay.x0 = std::max(placed.x, 0), overlay.y0 = std::max(placed.y, 0);
    overlay.x1 = int(std::min<int64_t>(int64_t(placed.x) + placed.width, frame_width));
    overlay.y1 = int(std::min<int64_t>(int64_t(placed.y) + placed.height, frame_height));
    if (overlay.x1 <= overlay.x0 || overlay.y1 <= overlay.y0) return true;
    overlay.pixels = reinterpret_cast<const uint8_t *>(placed.pixels);
    overlay.stride = placed.stride;

    // The runs of ink of every frame row on the overlay, in frame columns.
    runs_.clear();
    run_index_.clear();
    for (int row = overlay.y0; row < overlay.y1; row++) {
        run_index_.push_back(runs_.size());
        const size_t first = runs_.size();
        blend::ink_runs(overlay.row(row) + (overlay.x0 - overlay.x), overlay.x1 - overlay.x0, &runs_);
        for (size_t i = first; i < runs_.size(); i++) runs_[i].begin += overlay.x0, runs_[i].end += overlay.x0;
    }
    run_index_.push_back(runs_.size());

    for (int plane = 0; plane < n_planes; plane++) {
        const PlaneComponents &plane_components = components[plane];
        // Plane rows whose top-left frame row is on the overlay.
        const int h_sub = plane_components.h_sub();
        const int row0 = (overlay.y0 + (1 << h_sub) - 1) >> h_sub, row1 = ((overlay.y1 - 1) >> h_sub) + 1;
        if (row0 >= row1) continue;
        const int alpha_byte = plane_components.alpha_byte();
        const int alpha_shift =
            alpha_byte < 0 ? -1 : 8 * (blend::kLittleEndian ? alpha_byte : 3 - alpha_byte);
        rows_.push_back(Rows{plane, plane_components.alpha_offset(), alpha_shift, row0, uint32_t(index_.size()),
                             uint32_t(row1 - row0)});
        for (int row = row0; row < row1; row++) {
            index_.push_back(uint32_t(pieces_.size()));
            if (!add_row(overlay, plane_components, row << h_sub)) return false;
        }
        index_.push_back(uint32_t(pieces_.size()));
    }
    return true;
}

// Spans begin and end on multiples of the vector the blend's loop uses (of
// three of them for units of 3 bytes), but at a row's end.
int scrivel_blend::granule_down(const PlaneComponents &components, int byte) {
    return components.unit() == 3 ? byte / (3 * kVector) * (3 * kVector) : byte & ~(kVector - 1);
}

int scrivel_blend::granule_up(const PlaneComponents &components, int byte) {
    return std::min(components.row_bytes(),
                    granule_down(components, byte + (components.unit() == 3 ? 3 : 1) * kVector - 1));
}

bool scrivel_blend::add_row(const Overlay &overlay, const PlaneComponents &components, int frame_row) {
    // Whole granules around the runs of ink: the bytes that are converted;
    // the spans blended join them across narrow gaps.
    const size_t first_run = run_index_[frame_row - overlay.y0], end_run = run_index_[frame_row - overlay.y0 + 1];
    const int unit = components.unit(), shift = components.unit_shift();
    inked_.clear();
    for (size_t i = first_run; i < end_run; i++) {
        const int begin = granule_down(components, (runs_[i].begin >> shift) * unit);
        const int end = granule_up(components, (((runs_[i].end - 1) >> shift) + 1) * unit);
        if (!inked_.empty() && inked_.back().end >= begin)
            inked_.back().end = end;
        else
            inked_.push_back(Span{begin, end});
    }
    spans_ = inked_;
    blend::join_spans(&spans_, SpanRules());

    const uint32_t *source = overlay.row(frame_row);
    // Planes of 4-byte pixels keep their colour alone (its alpha byte is the
    // inverse alpha's source).
    const bool colour_only = components.alpha_byte() >= 0;
    size_t next = 0;
    for (const Span &span : spans_) {
        const uint32_t length = uint32_t(span.end - span.begin);
        if (data_.size() + 2 * size_t(length) > UINT32_MAX) return false;
        pieces_.push_back(Piece{uint32_t(span.begin), length, uint32_t(data_.size())});
        span_bytes_ += length;
        // Padding bytes, gaps and samples off the overlay leave the frame
        // alone. The granules with ink are converted whole, transparent
        // pixels too: they are long enough for the loops to run in vectors.
        data_.resize(data_.size() + length, 0);
        if (!colour_only) data_.resize(data_.size() + length, 255);
        uint8_t *colour = &data_[pieces_.back().data], *inverse = colour_only ? nullptr : colour + length;
        for (; next < inked_.size() && inked_[next].begin < span.end; next++) {
            const int offset = inked_[next].begin - span.begin;
            components.convert(source, overlay.x, overlay.x0, overlay.x1, inked_[next].begin, inked_[next].end,
                               colour + offset, inverse ? inverse + offset : nullptr);
        }
    }
    return true;
}

namespace {

// The frame's rows of one plane; compiled for AVX2 too, where the machine
// has it its vectors are twice as wide.
SCRIVEL_BLEND_VECTOR_CLONES
void blend_rows(uint8_t *plane, ptrdiff_t stride, const Rows &rows, const uint32_t *index, const Piece *pieces,
                const uint8_t *data) {
    for (uint32_t r = 0; r < rows.count; r++) {
        uint8_t *row = plane + (rows.first_row + ptrdiff_t(r)) * stride;
        // A live frame's rows are not in a cache: ask for those a few rows
        // ahead while this one is blended.
        if (r + kRowsAhead < rows.count) {
            uint8_t *ahead = row + kRowsAhead * stride;
            for (uint32_t i = index[r + kRowsAhead]; i < index[r + kRowsAhead + 1]; i++)
                for (uint32_t b = 0; b < pieces[i].length; b += kCacheLine)
                    __builtin_prefetch(ahead + pieces[i].offset + b, 1);
        }
        for (uint32_t i = index[r]; i < index[r + 1]; i++) {
            const Piece &piece = pieces[i];
            const uint8_t *colour = data + piece.data;
            uint8_t *target = row + piece.offset;
            if (rows.alpha_offset >= 0 && !opaque(target, piece.length, rows.alpha_offset))
                over_translucent(target, colour, piece.length, rows.alpha_offset);
            else if (rows.alpha_shift >= 0)
                over_words(target, colour, piece.length, rows.alpha_shift);
            else
                over(target, colour, colour + piece.length, piece.length);
        }
    }
}

}  // namespace

void scrivel_blend::apply(uint8_t *const *planes, const ptrdiff_t *strides) const {
    for (int plane = 0; plane < n_planes_; plane++) {
        SCRIVEL_ASSERT(planes[plane] != nullptr);
        SCRIVEL_ASSERT(strides[plane] >= row_bytes_[plane] || -strides[plane] >= row_bytes_[plane]);
    }
    for (const Rows &rows : rows_)
        blend_rows(planes[rows.plane], strides[rows.plane], rows, index_.data() + rows.first_index, pieces_.data(),
                   data_.data());
}
