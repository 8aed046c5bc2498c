// Premultiplied pixels placed on a frame: what a picture gives and the
// element's blend takes.
#ifndef SCRIVEL_GST_PLACED_H
#define SCRIVEL_GST_PLACED_H

#include <stddef.h>
#include <stdint.h>

namespace scrivel_gst {

struct PlacedPixels {
    const uint32_t *pixels = nullptr;  // premultiplied ARGB words of this machine (0xAARRGGBB)
    size_t stride = 0;                 // bytes from one row to the next
    int x = 0, y = 0;                  // where the first pixel goes on the frame
    int width = 0, height = 0;         // they may reach beyond the frame
    bool empty() const { return !pixels || width <= 0 || height <= 0; }
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_PLACED_H
