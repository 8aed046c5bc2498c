// The caps of the element's pads: raw video in system memory, which the
// element blends into, and raw video with any memory features, to which it
// attaches its overlay as GstVideoOverlayCompositionMeta when the caps
// carry the meta:GstVideoOverlayComposition feature.
#ifndef SCRIVEL_GST_CAPS_H
#define SCRIVEL_GST_CAPS_H

#include <gst/gst.h>

namespace scrivel_gst {

// The pad template: the formats blended into, first, then any features.
GstCaps *template_caps();

// The caps on one pad for those on the other (GstBaseTransform's
// transform_caps). From the sink pad: the same caps in system memory (the
// overlay blended), and each with the meta feature (the overlay
// attached); caps with another memory, or with the feature already, only
// with it. From the source pad the reverse: caps with the feature give
// the same caps with and without it; caps in system memory without it
// give themselves; any other memory without the feature gives nothing.
GstCaps *transform_caps(GstPadDirection direction, GstCaps *caps, GstCaps *filter);

// Whether the first structure of negotiated caps carries the meta feature.
bool carries_compositions(GstCaps *caps);

// The caps of the textoverlay-like elements, as textoverlay's own pads
// have them.
//
// Their pad template: raw video in every format GStreamer's composition
// blends, then in any format with any features.
GstCaps *text_template_caps();
// Whether caps are of the formats blended into, in system memory.
bool blendable(GstCaps *caps);
// The video sink pad's caps for a caps query: downstream's caps (asked
// with the filter and with the filter plus the meta feature), each with
// the meta feature both with and without it, the rest only where blended
// into; the template when downstream takes anything.
GstCaps *text_video_sink_caps(GstPad *src_pad, GstCaps *filter);
// The source pad's caps: upstream's caps both as they are and with the meta
// feature (where blended into, only).
GstCaps *text_src_caps(GstPad *video_sink_pad, GstCaps *filter);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_CAPS_H
