// The frame formats the blend draws onto, as descriptors of their planes
// and components (the engine's own; the element maps GStreamer's formats
// onto them), and the colour matrices and ranges of YUV and gray frames.
#ifndef SCRIVEL_BLEND_FRAME_FORMAT_H
#define SCRIVEL_BLEND_FRAME_FORMAT_H

#include <stdint.h>

namespace blend {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Where one component's samples lie: plane, bytes from one sample to the
// next and of the first in a row, and the subsampling as shifts (a sample
// covers 1 << w_sub columns and 1 << h_sub rows).
struct ComponentLayout {
    int plane, pstride, poffset, w_sub, h_sub;
};

struct FrameFormat {
    uint32_t id;   // SCRIVEL_FRAME_...
    bool yuv;      // Y, U, V (or Y alone) made by a colour matrix; else R, G, B
    int n_planes;
    int n_components;              // 4 where the format has an alpha
    ComponentLayout component[4];  // Y, U, V, A or R, G, B, A
};

// The descriptor of a SCRIVEL_FRAME_ value, or null.
const FrameFormat *find_frame_format(uint32_t id);

// Kr and Kb of a SCRIVEL_MATRIX_ value; false for another value.
bool matrix_kr_kb(uint32_t matrix, double *kr, double *kb);

// Offsets and scales of Y, U and V in a SCRIVEL_RANGE_ (full: 0 to 255;
// limited: Y 16 to 235, U and V 16 to 240); false for another value.
bool range_offsets(uint32_t range, int offset[3], int scale[3]);

}  // namespace blend

#endif  // SCRIVEL_BLEND_FRAME_FORMAT_H
