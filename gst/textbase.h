// The base class of scriveltextoverlay, scrivelclockoverlay and
// scriveltimeoverlay: an element with textoverlay's pads (video_sink, src
// and, where the subclass adds it, text_sink), properties and
// timing, whose text is drawn by the library.
//
// Video buffers without a timestamp are dropped, those outside the segment
// too, and those partly inside are stamped to the part inside. While the
// text pad is linked, each text buffer shows on the video buffers its
// timestamp and duration overlap (in running time), and video waits for
// text (wait-text) until a text buffer, a gap, a segment or the end of the
// text stream says what is shown; otherwise the subclass gives the text
// (the text property, or a clock made with it). Whether the overlay is
// attached as GstVideoOverlayCompositionMeta or blended is decided at each
// negotiation from downstream's caps and its answer to the element's own
// allocation query, whatever upstream sends.
#ifndef SCRIVEL_GST_TEXTBASE_H
#define SCRIVEL_GST_TEXTBASE_H

#include <gst/gst.h>
#include <gst/video/video.h>

#include <string>

#include "fontdesc.h"
#include "report.h"
#include "textplace.h"

namespace scrivel_gst {

// What a subclass is given for a video buffer: the text property (Pango
// markup) and the video segment and caps.
struct FrameInput {
    const std::string &text;
    const GstSegment &segment;
    const GstVideoInfo &info;
};

// What it gives: the markup to draw, and why a clock shows no time. The
// base class keeps it from one buffer to the next; a subclass writes it
// only when it changes.
struct FrameText {
    std::string markup;
    Failure failure;
};

}  // namespace scrivel_gst

G_BEGIN_DECLS

#define GST_TYPE_SCRIVEL_TEXT_BASE (gst_scrivel_text_base_get_type())
G_DECLARE_DERIVABLE_TYPE(GstScrivelTextBase, gst_scrivel_text_base, GST, SCRIVEL_TEXT_BASE, GstElement)

struct _GstScrivelTextBaseClass {
    GstElementClass parent_class;
    // The markup drawn on a video buffer while the text pad is not linked;
    // in the streaming thread. Null: the text property itself.
    void (*frame_text)(GstScrivelTextBase *self, GstBuffer *buffer, const scrivel_gst::FrameInput &input,
                       scrivel_gst::FrameText *out);
    // Called when the stream starts again (to READY -> PAUSED, a flush).
    void (*restart)(GstScrivelTextBase *self);
};

// Adds the text_sink pad, of the subclass's template; from its instance init.
void gst_scrivel_text_base_add_text_pad(GstScrivelTextBase *self);

// Alignments and the default font of a subclass (clockoverlay's and
// timeoverlay's: left, top, "Monospace 18"); from its instance init.
void gst_scrivel_text_base_set_defaults(GstScrivelTextBase *self, scrivel_gst::TextHAlign halign,
                                        scrivel_gst::TextVAlign valign, const scrivel_gst::FontDescription &font);

G_END_DECLS

#endif  // SCRIVEL_GST_TEXTBASE_H
