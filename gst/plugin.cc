// The scrivel plugin: registers scriveloverlay, the drop-ins for
// textoverlay, clockoverlay and timeoverlay, and their debug category.
#include <gst/gst.h>

#include "element.h"
#include "messages.h"
#include "textoverlays.h"

namespace {

gboolean plugin_init(GstPlugin *plugin) {
    scrivel_gst::init_debug_category();
    return GST_ELEMENT_REGISTER(scriveloverlay, plugin) && GST_ELEMENT_REGISTER(scriveltextoverlay, plugin) &&
           GST_ELEMENT_REGISTER(scrivelclockoverlay, plugin) && GST_ELEMENT_REGISTER(scriveltimeoverlay, plugin);
}

}  // namespace

#define PACKAGE "dazurivedi"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, scrivel, "Text overlays drawn with dazurivedi",
                  plugin_init, SCRIVEL_GST_VERSION, "LGPL", "dazurivedi", "dazurivedi")
