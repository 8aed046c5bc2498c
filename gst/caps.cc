// The caps of the element's pads.
#include "caps.h"

#include <gst/video/video.h>

namespace scrivel_gst {
namespace {

const char *const kMeta = GST_CAPS_FEATURE_META_GST_VIDEO_OVERLAY_COMPOSITION;

// Whether features without the meta name system memory alone.
bool system_memory(const GstCapsFeatures *features) {
    for (guint i = 0; i < gst_caps_features_get_size(features); i++) {
        const char *name = gst_caps_features_get_nth(features, i);
        if (g_strcmp0(name, kMeta) != 0 && g_strcmp0(name, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY) != 0) return false;
    }
    return true;
}

// Adds a structure with features (taken) unless the caps already hold it.
void append(GstCaps *&caps, const GstStructure *structure, GstCapsFeatures *features) {
    caps = gst_caps_merge_structure_full(caps, gst_structure_copy(structure), features);
}

}  // namespace

GstCaps *template_caps() {
    // Every format the composition blends, the common ones first so that a
    // pipeline left to choose gets one of them; then any memory.
    return gst_caps_from_string(
        GST_VIDEO_CAPS_MAKE("{ I420, NV12, BGRA, RGBA, BGRx, RGBx, ARGB, ABGR, YUY2, UYVY }") "; " GST_VIDEO_CAPS_MAKE(
            GST_VIDEO_OVERLAY_COMPOSITION_BLEND_FORMATS) "; " GST_VIDEO_CAPS_MAKE_WITH_FEATURES("ANY",
                                                                                         GST_VIDEO_FORMATS_ALL));
}

GstCaps *transform_caps(GstPadDirection direction, GstCaps *caps, GstCaps *filter) {
    GstCaps *out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); i++) {
        const GstStructure *structure = gst_caps_get_structure(caps, i);
        GstCapsFeatures *features = gst_caps_get_features(caps, i);
        if (!features || gst_caps_features_is_any(features)) {
            append(out, structure, features ? gst_caps_features_copy(features) : nullptr);
            continue;
        }
        const bool with_meta = gst_caps_features_contains(features, kMeta);
        const bool system = system_memory(features);
        GstCapsFeatures *without = gst_caps_features_copy(features);
        gst_caps_features_remove(without, kMeta);
        // The meta feature with the memory: system memory is written with
        // and without its own feature (the two do not intersect).
        auto add_with = [&] {
            if (system) {
                append(out, structure, gst_caps_features_new_single(kMeta));
                append(out, structure, gst_caps_features_new(GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY, kMeta, nullptr));
                return;
            }
            GstCapsFeatures *with = gst_caps_features_copy(without);
            gst_caps_features_add(with, kMeta);
            append(out, structure, with);
        };
        if (direction == GST_PAD_SINK) {
            if (system && !with_meta) append(out, structure, gst_caps_features_copy(without));
            add_with();
        } else if (with_meta) {
            add_with();
            append(out, structure, gst_caps_features_copy(without));
        } else if (system) {
            append(out, structure, gst_caps_features_copy(without));
        }
        gst_caps_features_free(without);
    }
    if (filter) {
        GstCaps *filtered = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(out);
        out = filtered;
    }
    return out;
}

bool carries_compositions(GstCaps *caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    GstCapsFeatures *features = gst_caps_get_features(caps, 0);
    return features && gst_caps_features_contains(features, kMeta);
}

}  // namespace scrivel_gst
