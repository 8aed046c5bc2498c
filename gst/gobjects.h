// Helpers for the GLib objects the plugin's code makes: an owning pointer
// for what g_free releases, and enum types registered once.
#ifndef SCRIVEL_GST_GOBJECTS_H
#define SCRIVEL_GST_GOBJECTS_H

#include <glib-object.h>

#include <memory>

namespace scrivel_gst {

struct GFree {
    void operator()(void *p) const { g_free(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFree>;

// The enum type `name` of `values` (ended by a zeroed entry), registered
// on the first call from any thread; `once` holds it.
inline GType enum_type(const char *name, const GEnumValue *values, gsize *once) {
    if (g_once_init_enter(once)) g_once_init_leave(once, g_enum_register_static(name, values));
    return *once;
}

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_GOBJECTS_H
