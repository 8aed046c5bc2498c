// Library messages in GStreamer's debug log.
#include "messages.h"

#include <string.h>
#include <syslog.h>

GST_DEBUG_CATEGORY(scrivel_gst_debug);

namespace scrivel_gst {
namespace {

GstDebugLevel level_of(int priority) {
    if (priority <= LOG_ERR) return GST_LEVEL_ERROR;
    if (priority == LOG_WARNING) return GST_LEVEL_WARNING;
    return GST_LEVEL_INFO;
}

void log_message(int priority, const char *text, void *object) {
    // Some library messages end in a newline; the debug log adds its own.
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') length--;
    GST_CAT_LEVEL_LOG(scrivel_gst_debug, level_of(priority), object, "%.*s", (int)length, text);
}

}  // namespace

void init_debug_category() {
    GST_DEBUG_CATEGORY_INIT(scrivel_gst_debug, "scriveloverlay", 0, "Text overlays drawn with dazurivedi");
}

void route_messages(scrivel_t *context, GstObject *object) {
    scrivel_set_context_message_callback(context, log_message, object);
}

}  // namespace scrivel_gst
