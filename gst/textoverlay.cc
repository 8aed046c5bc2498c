// scriveltextoverlay: textoverlay's text pad and text property.
#include "textoverlays.h"

// A thin subclass of the text base: class init registers the text_sink template, each instance
// then adds that pad, and no frame_text hook is set here, so the base's own handling of text
// applies.
struct _GstScrivelTextOverlay {
    GstScrivelTextBase parent;
};

G_DEFINE_TYPE(GstScrivelTextOverlay, gst_scrivel_text_overlay, GST_TYPE_SCRIVEL_TEXT_BASE)
GST_ELEMENT_REGISTER_DEFINE(scriveltextoverlay, "scriveltextoverlay", GST_RANK_NONE, GST_TYPE_SCRIVEL_TEXT_OVERLAY)

static void gst_scrivel_text_overlay_class_init(GstScrivelTextOverlayClass *klass) {
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstCaps *caps = gst_caps_from_string("text/x-raw, format = { pango-markup, utf8 }");
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("text_sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    // The pad template holds its own reference to the caps, so the one from gst_caps_from_string
    // is dropped here.
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element_class, "Text overlay (dazurivedi)", "Filter/Editor/Video",
                                          "Adds text strings on top of a video buffer, drawn with dazurivedi: "
                                          "textoverlay's pads and properties",
                                          "dazurivedi");
}

static void gst_scrivel_text_overlay_init(GstScrivelTextOverlay *self) {
    // Needs the template from class init, which GObject runs before the first instance is
    // initialised.
    gst_scrivel_text_base_add_text_pad(GST_SCRIVEL_TEXT_BASE(self));
}
