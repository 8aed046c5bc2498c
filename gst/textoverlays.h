// scriveltextoverlay, scrivelclockoverlay and scriveltimeoverlay: the
// library's drop-ins for GStreamer's textoverlay, clockoverlay and
// timeoverlay (pads, properties and timing of theirs; see textbase.h).
#ifndef SCRIVEL_GST_TEXTOVERLAYS_H
#define SCRIVEL_GST_TEXTOVERLAYS_H

#include "textbase.h"

G_BEGIN_DECLS

#define GST_TYPE_SCRIVEL_TEXT_OVERLAY (gst_scrivel_text_overlay_get_type())
G_DECLARE_FINAL_TYPE(GstScrivelTextOverlay, gst_scrivel_text_overlay, GST, SCRIVEL_TEXT_OVERLAY, GstScrivelTextBase)
#define GST_TYPE_SCRIVEL_CLOCK_OVERLAY (gst_scrivel_clock_overlay_get_type())
G_DECLARE_FINAL_TYPE(GstScrivelClockOverlay, gst_scrivel_clock_overlay, GST, SCRIVEL_CLOCK_OVERLAY, GstScrivelTextBase)
#define GST_TYPE_SCRIVEL_TIME_OVERLAY (gst_scrivel_time_overlay_get_type())
G_DECLARE_FINAL_TYPE(GstScrivelTimeOverlay, gst_scrivel_time_overlay, GST, SCRIVEL_TIME_OVERLAY, GstScrivelTextBase)

GST_ELEMENT_REGISTER_DECLARE(scriveltextoverlay);
GST_ELEMENT_REGISTER_DECLARE(scrivelclockoverlay);
GST_ELEMENT_REGISTER_DECLARE(scriveltimeoverlay);

G_END_DECLS

#endif  // SCRIVEL_GST_TEXTOVERLAYS_H
