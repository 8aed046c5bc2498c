// Library messages in GStreamer's debug log.
#include "messages.h"

#include <string.h>
#include <syslog.h>

#include "dazurivedi.h"

GST_DEBUG_CATEGORY(scrivel_gst_debug);

namespace scrivel_gst {
namespace {

thread_local GstObject *current_object = nullptr;

GstDebugLevel level_of(int priority) {
    if (priority <= LOG_ERR) return GST_LEVEL_ERROR;
    if (priority == LOG_WARNING) return GST_LEVEL_WARNING;
    return GST_LEVEL_INFO;
}

void route_message(int priority, const char *text, void *) {
    GstObject *object = current_object;
    if (!object) {
        syslog(priority, "%s", text);
        return;
    }
    // Some library messages end in a newline; the debug log adds its own.
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') length--;
    GST_CAT_LEVEL_LOG(scrivel_gst_debug, level_of(priority), object, "%.*s", (int)length, text);
}

}  // namespace

void install_message_routing() {
    GST_DEBUG_CATEGORY_INIT(scrivel_gst_debug, "scriveloverlay", 0, "Text overlays drawn with dazurivedi");
    scrivel_set_message_callback(route_message, nullptr);
}

MessageScope::MessageScope(GstObject *object) : previous_(current_object) { current_object = object; }

MessageScope::~MessageScope() { current_object = previous_; }

}  // namespace scrivel_gst
