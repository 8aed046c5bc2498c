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

// The caps (taken) where they meet `filter`, in the filter's order; the
// caps themselves without a filter.
GstCaps *filtered(GstCaps *caps, GstCaps *filter) {
    if (!filter) return caps;
    GstCaps *met = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    return met;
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
    return filtered(out, filter);
}

namespace {

GstCaps *sw_caps() { return gst_caps_from_string(GST_VIDEO_CAPS_MAKE(GST_VIDEO_OVERLAY_COMPOSITION_BLEND_FORMATS)); }

// The caps with the meta feature added to each structure (not to ANY
// features), followed by the caps where they meet `filter`.
GstCaps *with_meta_and_filtered(GstCaps *caps, GstCaps *filter) {
    GstCaps *out = gst_caps_copy(caps);
    for (guint i = 0; i < gst_caps_get_size(out); i++) {
        GstCapsFeatures *features = gst_caps_get_features(out, i);
        if (features && !gst_caps_features_is_any(features)) gst_caps_features_add(features, kMeta);
    }
    gst_caps_append(out, gst_caps_intersect_full(caps, filter, GST_CAPS_INTERSECT_FIRST));
    return out;
}

// Each structure that carries the meta feature twice, with and without
// it; each other one only where it meets `filter`.
GstCaps *split_by_meta(GstCaps *caps, GstCaps *filter) {
    GstCaps *out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); i++) {
        GstCapsFeatures *features = gst_caps_features_copy(gst_caps_get_features(caps, i));
        GstCaps *one = gst_caps_new_full(gst_structure_copy(gst_caps_get_structure(caps, i)), nullptr);
        gst_caps_set_features(one, 0, features);
        if (gst_caps_features_contains(features, kMeta)) {
            gst_caps_append(out, gst_caps_copy(one));
            gst_caps_features_remove(features, kMeta);
            gst_caps_append(out, one);
        } else {
            gst_caps_append(out, gst_caps_intersect_full(one, filter, GST_CAPS_INTERSECT_FIRST));
            gst_caps_unref(one);
        }
    }
    return out;
}

// The caps of one pad from its peer's on the other pad: `from_peer` makes
// them from what the other side gives, `for_filter` the filter the other
// side is asked with.
GstCaps *text_pad_caps(GstPad *other, GstCaps *filter, GstCaps *(*for_filter)(GstCaps *, GstCaps *),
                       GstCaps *(*from_peer)(GstCaps *, GstCaps *)) {
    GstCaps *sw = sw_caps();
    GstCaps *asked = filter ? for_filter(filter, sw) : nullptr;
    GstCaps *peer = gst_pad_peer_query_caps(other, asked);
    if (asked) gst_caps_unref(asked);
    GstCaps *caps = gst_caps_is_any(peer) ? gst_pad_get_pad_template_caps(other) : from_peer(peer, sw);
    gst_caps_unref(peer);
    gst_caps_unref(sw);
    return filtered(caps, filter);
}

}  // namespace

GstCaps *text_template_caps() {
    return gst_caps_from_string(GST_VIDEO_CAPS_MAKE(GST_VIDEO_OVERLAY_COMPOSITION_BLEND_FORMATS) ";" GST_VIDEO_CAPS_MAKE_WITH_FEATURES(
        "ANY", GST_VIDEO_FORMATS_ALL));
}

bool blendable(GstCaps *caps) {
    GstCaps *sw = sw_caps();
    const bool subset = gst_caps_is_subset(caps, sw);
    gst_caps_unref(sw);
    return subset;
}

GstCaps *text_video_sink_caps(GstPad *src_pad, GstCaps *filter) {
    return text_pad_caps(src_pad, filter, with_meta_and_filtered, split_by_meta);
}

GstCaps *text_src_caps(GstPad *video_sink_pad, GstCaps *filter) {
    return text_pad_caps(video_sink_pad, filter, split_by_meta, with_meta_and_filtered);
}

bool carries_compositions(GstCaps *caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    GstCapsFeatures *features = gst_caps_get_features(caps, 0);
    return features && gst_caps_features_contains(features, kMeta);
}

}  // namespace scrivel_gst
