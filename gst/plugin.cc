// The scrivel plugin: registers scriveloverlay and its debug category.
#include <gst/gst.h>

#include "element.h"
#include "messages.h"

namespace {

gboolean plugin_init(GstPlugin *plugin) {
    scrivel_gst::init_debug_category();
    return GST_ELEMENT_REGISTER(scriveloverlay, plugin);
}

}  // namespace

#define PACKAGE "dazurivedi"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, scrivel, "Text overlays drawn with dazurivedi",
                  plugin_init, SCRIVEL_GST_VERSION, "LGPL", "dazurivedi", "dazurivedi")
