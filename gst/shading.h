// textoverlay's shaded background: the frame darkened under the text by a
// fixed number of levels, in the formats GStreamer's own elements shade
// (luma of the YUV and gray formats, the colour bytes of the 8-bit RGB
// formats and the padding byte of those without alpha).
#ifndef SCRIVEL_GST_SHADING_H
#define SCRIVEL_GST_SHADING_H

#include <gst/video/video.h>

#include "picture.h"

namespace scrivel_gst {

// What a frame is darkened by, and where.
struct Shading {
    Box box;        // in frame pixels, clipped to the frame by shade()
    int value = 0;  // levels taken off, 1 to 255
};

// Whether frames of this format are shaded (the others are left as they
// are, as GStreamer leaves them).
bool shades(GstVideoFormat format);

// Takes `value` levels off (down to 0) in the box, clipped to the frame.
void shade(GstVideoFrame *frame, const Shading &shading);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_SHADING_H
