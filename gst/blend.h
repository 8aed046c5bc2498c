// The element's blend of overlay pixels into raw frames of the common 8-bit
// formats: the GStreamer side of the library's blend (scrivel_blend_t),
// which converts the overlay once per change and then visits only the
// spans of rows that hold ink (see the header). This maps GStreamer's
// formats, colorimetry and frames onto the library's frame descriptions.
#ifndef SCRIVEL_GST_BLEND_H
#define SCRIVEL_GST_BLEND_H

#include <gst/video/video.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "dazurivedi.h"
#include "placed.h"

namespace scrivel_gst {

class Blend {
public:
    // Whether frames of this format are blended here; the others are left
    // to GStreamer's composition blend.
    static bool handles(GstVideoFormat format);

    // The library's description of frames of `info` (of a format handled).
    // A YUV or gray frame whose caps name no YUV matrix gets BT.709 from
    // 720 rows on and BT.601 below, as GStreamer's default colorimetry does;
    // an unknown range counts as full, as GStreamer's blend takes it.
    static scrivel_frame_t describe(const GstVideoInfo &info);

    // Converts the n overlays (the later ones on top) for frames of `info`;
    // the pixels are not used after this. False (and nothing prepared) for
    // a format not handled, or when memory runs out.
    bool prepare(const PlacedPixels *overlays, size_t n, const GstVideoInfo &info) noexcept;
    void clear();
    // Whether a frame would be left as it is.
    bool empty() const { return span_bytes() == 0; }

    // Blends into a frame mapped for writing, of the format and size given
    // to prepare; false (and the frame untouched) for any other frame.
    bool apply(GstVideoFrame *frame) const;

    // Frame bytes the spans cover, each read and written once per frame,
    // and the bytes of the converted overlay a frame reads.
    size_t span_bytes() const;
    size_t data_bytes() const;

private:
    struct Release {
        void operator()(scrivel_blend_t *b) const { scrivel_blend_destroy(b); }
    };
    std::unique_ptr<scrivel_blend_t, Release> blend_;
    GstVideoFormat format_ = GST_VIDEO_FORMAT_UNKNOWN;
    int width_ = 0, height_ = 0;
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_BLEND_H
