// Library messages in GStreamer's debug log: while an element calls the
// library, the messages it logs are attributed to that element.
#ifndef SCRIVEL_GST_MESSAGES_H
#define SCRIVEL_GST_MESSAGES_H

#include <gst/gst.h>

GST_DEBUG_CATEGORY_EXTERN(scrivel_gst_debug);

namespace scrivel_gst {

// Creates the debug category and hands the library's messages to it. Called
// once, when the plugin is loaded (before any element has a context).
void install_message_routing();

// Messages the library logs on this thread while a scope is alive go to the
// debug log as the object's; outside every scope they go to syslog as before.
class MessageScope {
public:
    explicit MessageScope(GstObject *object);
    ~MessageScope();
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    GstObject *previous_;
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_MESSAGES_H
