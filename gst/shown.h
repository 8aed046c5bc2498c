// What frames of the negotiated caps show of an overlay placed on them: its
// pixels converted for the element's own blend (the formats it blends), a
// composition GStreamer blends (the others), or a composition attached to
// each buffer as GstVideoOverlayCompositionMeta (when downstream takes it).
// Made again only when the picture, its place, the caps or the taking of the
// meta change; a frame then costs the blend or one meta.
#ifndef SCRIVEL_GST_SHOWN_H
#define SCRIVEL_GST_SHOWN_H

#include <gst/gst.h>
#include <gst/video/video.h>

#include "blend.h"
#include "picture.h"
#include "shading.h"

namespace scrivel_gst {

class Shown {
public:
    // From the placed pixels, for frames of `info`: attached, or blended
    // (by the element's own blend where it handles the format).
    void prepare(const PlacedPixels &placed, const GstVideoInfo &info, bool attach, GstObject *owner);
    void clear();

    // Whether a frame would be left as it is (nothing drawn, nothing attached).
    bool empty() const { return kind_ == Kind::Nothing; }

    // Shows the overlay on a writable buffer of the caps prepared for: its
    // composition attached (on top of one an upstream element attached),
    // or the frame mapped, shaded first when `shading` is given (not when
    // attaching: the meta cannot darken) and blended. Warnings (a frame
    // that cannot be mapped, a format that cannot be blended, once) go to
    // the owner's debug log.
    void apply(GstBuffer *buffer, const GstVideoInfo &info, const Shading *shading, GstObject *owner);

private:
    enum class Kind { Nothing, OwnBlend, Composition };
    Kind kind_ = Kind::Nothing;
    bool attach_ = false;
    bool blend_failed_logged_ = false;
    Blend blend_;
    CompositionPtr composition_;

    void attach(GstBuffer *buffer) const;
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_SHOWN_H
