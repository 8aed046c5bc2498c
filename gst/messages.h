// Library messages in GStreamer's debug log: the messages of the library
// calls on an element's context are logged as that element's, through the
// context's own callback. The process-wide callback, which an application
// may have installed, is left alone.
#ifndef SCRIVEL_GST_MESSAGES_H
#define SCRIVEL_GST_MESSAGES_H

#include <gst/gst.h>

#include "dazurivedi.h"

GST_DEBUG_CATEGORY_EXTERN(scrivel_gst_debug);

namespace scrivel_gst {

// Creates the debug category. Called once, when the plugin is loaded.
void init_debug_category();

// Sends the messages of later calls on the context (in any thread) to the
// debug log as the object's; the object must outlive the context.
void route_messages(scrivel_t *context, GstObject *object);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_MESSAGES_H
