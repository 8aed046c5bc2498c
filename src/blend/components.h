// The bytes of one plane of a frame format made from an overlay's
// premultiplied ARGB pixels: for each byte, the component it holds
// premultiplied by the pixel's alpha (the pixel's own R, G, B and A in the
// RGB formats; Y, U and V in the frame's matrix and range, in YUV and
// gray), and the inverse of that alpha. Subsampled chroma takes the pixel
// at the top-left of its block, as GStreamer's blend samples it.
#ifndef SCRIVEL_BLEND_COMPONENTS_H
#define SCRIVEL_BLEND_COMPONENTS_H

#include <stdint.h>

#include "dazurivedi.h"
#include "blend/frame_format.h"

namespace blend {

class PlaneComponents {
public:
    // Plane `plane` of frames described by `frame` (of format `format`,
    // matrix and range valid).
    PlaneComponents(const scrivel_frame_t &frame, const FrameFormat &format, int plane);

    // False when the plane holds no component, or is laid out in a way
    // this does not convert; true for every plane of the frame formats.
    bool usable() const { return layout_ != Layout::None; }

    // A unit of `unit()` bytes holds whole components of 1 << unit_shift()
    // pixels; rows begin with a unit. Rows of the plane are frame rows
    // `row << h_sub()`.
    int unit() const { return unit_; }
    int unit_shift() const { return unit_shift_; }
    int h_sub() const { return h_sub_; }
    // The bytes of a row that hold components.
    int row_bytes() const { return row_bytes_; }
    // Where a pixel of 4 bytes holds an alpha of the frame's own (not
    // premultiplied into its colour), its offset; else -1.
    int alpha_offset() const { return alpha_offset_; }

    // In the RGB formats of 4 bytes a pixel, the offset of the byte that
    // holds each pixel's alpha (its padding, where the frame has no alpha):
    // the colour alone then tells the blend the inverse alpha. Else -1.
    int alpha_byte() const { return alpha_byte_; }

    // The colour and inverse alpha of the row bytes [begin, end) (whole
    // units), written to colour[0..end - begin) and inverse[...] (not where
    // alpha_byte() tells it), for the samples whose pixel lies in frame
    // columns [x0, x1): `source` is the overlay row, which starts at frame
    // column x. Other bytes are left as they are.
    void convert(const uint32_t *source, int x, int x0, int x1, int begin, int end, uint8_t *colour,
                 uint8_t *inverse) const;

    // How a component is made from a premultiplied ARGB word.
    struct Weights {
        float r = 0, g = 0, b = 0, a = 0;
        // Computed components (Y, U, V), premultiplied in turn, to be kept
        // within [0, alpha] by the caller. Rounded down, as GStreamer's blend
        // rounds its steps (a 256th of a level is added first so that the
        // weights' own rounding never takes a whole level off). Together
        // with the blend's rounding down this keeps within 2 levels of
        // GStreamer's blend of the RGB rectangle, whose integer matrix runs
        // up to a level low, and of the float formulas; rounding to nearest
        // here would be 3 off the former. In float, so that loops of it
        // vectorise without 32-bit integer multiplies.
        int operator()(uint32_t pixel) const {
            const float v = r * float(int32_t((pixel >> 16) & 255)) + g * float(int32_t((pixel >> 8) & 255)) +
                            b * float(int32_t(pixel & 255)) + a * float(int32_t(pixel >> 24)) + 1.0f / 256;
            return v > 0 ? int(v) : 0;
        }
    };
    struct Component {
        int w_sub = 0, pstride = 0, poffset = 0;
        int shift = -1;  // where the component is the pixel's own channel, its shift in the word
        Weights weights;  // where it is computed
    };

private:
    enum class Layout {
        None,
        Planar,       // one component a plane, a byte a sample
        Interleaved,  // two chroma components of one sample side by side (NV12, NV21)
        Words,        // R, G, B and alpha or padding, 4 bytes a pixel
        Packed422,    // Y, U, Y, V or U, Y, V, Y (YUY2, UYVY)
        Triples,      // R, G, B or B, G, R, 3 bytes a pixel
    };
    // For Words: how the bytes of a pixel's word 0xAARRGGBB are arranged in
    // the frame's.
    enum class Order { Same, SwapRedBlue, Reversed, AlphaLast };
    Component components_[4];
    int n_components_ = 0;
    Layout layout_ = Layout::None;
    Order order_ = Order::Same;
    int alpha_byte_ = -1;
    int unit_ = 0, unit_shift_ = 0, h_sub_ = 0, row_bytes_ = 0, alpha_offset_ = -1;
};

}  // namespace blend

#endif  // SCRIVEL_BLEND_COMPONENTS_H
