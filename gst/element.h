// scriveloverlay: an in-place video filter that overlays one text shape.
#ifndef SCRIVEL_GST_ELEMENT_H
#define SCRIVEL_GST_ELEMENT_H

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_SCRIVEL_OVERLAY (gst_scrivel_overlay_get_type())
G_DECLARE_FINAL_TYPE(GstScrivelOverlay, gst_scrivel_overlay, GST, SCRIVEL_OVERLAY, GstVideoFilter)

GST_ELEMENT_REGISTER_DECLARE(scriveloverlay);

G_END_DECLS

#endif  // SCRIVEL_GST_ELEMENT_H
