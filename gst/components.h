// The components of a raw video format for a premultiplied RGBA pixel,
// premultiplied in turn: the pixel's R, G, B and A for the RGB formats; Y,
// U and V in the frame's colorimetry (matrix and range) for YUV and gray.
#ifndef SCRIVEL_GST_COMPONENTS_H
#define SCRIVEL_GST_COMPONENTS_H

#include <gst/video/video.h>
#include <stdint.h>

namespace scrivel_gst {

class ComponentWeights {
public:
    // For frames of `info`. A YUV or gray frame whose caps name no YUV
    // matrix gets BT.709 from 720 rows on and BT.601 below, as GStreamer's
    // default colorimetry does.
    explicit ComponentWeights(const GstVideoInfo &info);

    // Where component c (GStreamer's index: R, G, B, A or Y, U, V, A) is one
    // of a premultiplied ARGB pixel's own channels, its shift in the word;
    // -1 where it is computed.
    int channel_shift(int c) const { return shift_[c]; }

    // Fixed-point weights (16.16) of component c: c = (R, G, B, A) . w,
    // where the component is computed.
    struct Weights {
        int32_t r, g, b, a;
        // The component of a premultiplied pixel, premultiplied in turn (to
        // be kept within [0, alpha] by the caller). Rounded down, as
        // GStreamer's blend rounds its steps (a 256th of a level is added
        // first so that the weights' own rounding never takes a whole level
        // off). Together with the blend's rounding down this keeps within 2
        // levels of GStreamer's blend of the RGB rectangle, whose integer
        // matrix runs up to a level low, and of the float formulas; rounding
        // to nearest here would be 3 off the former.
        int operator()(uint32_t pixel) const {
            const int32_t sum = r * int32_t((pixel >> 16) & 255) + g * int32_t((pixel >> 8) & 255) +
                                b * int32_t(pixel & 255) + a * int32_t(pixel >> 24) + (1 << 8);
            return (sum < 0 ? 0 : sum) >> 16;
        }
    };
    Weights weights(int c) const { return weights_[c]; }

private:
    // Where a component is one of the pixel's own channels, its shift in
    // the ARGB word; else -1 and 16.16 fixed-point weights of (R, G, B, A).
    int shift_[GST_VIDEO_MAX_COMPONENTS] = {16, 8, 0, 24};
    Weights weights_[GST_VIDEO_MAX_COMPONENTS] = {};
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_COMPONENTS_H
