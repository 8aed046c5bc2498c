// What frames show of a placed overlay.
#include "shown.h"

#include "messages.h"

// Keeps one prepared form of an overlay and puts it on frame after frame. prepare() chooses
// between pixels converted for the element's own blend and a GStreamer composition, and apply()
// acts on that choice, so it must get buffers of the caps prepare() was given. When attaching, the
// frame's pixels are never mapped or touched.
#define GST_CAT_DEFAULT scrivel_gst_debug

namespace scrivel_gst {

void Shown::clear() {
    kind_ = Kind::Nothing;
    blend_.clear();
    composition_.reset();
}

void Shown::prepare(const PlacedPixels &placed, const GstVideoInfo &info, bool attach, GstObject *owner) {
    clear();
    attach_ = attach;
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    if (!attach && Blend::handles(GST_VIDEO_INFO_FORMAT(&info))) {
        if (blend_.prepare(&placed, 1, info)) {
            if (!blend_.empty()) kind_ = Kind::OwnBlend;
            // An empty blend is a success with nothing to show: kind_ stays Nothing and no
            // composition is tried. Only a failed conversion falls through to compose().
            return;
        }
        GST_DEBUG_OBJECT(owner, "the overlay could not be converted; GStreamer blends it");
    }
    composition_ = compose(placed, width, height);
    if (composition_) kind_ = Kind::Composition;
}

void Shown::attach(GstBuffer *buffer) const {
    GstVideoOverlayComposition *composition = composition_.get();
    GstVideoOverlayCompositionMeta *meta = gst_buffer_get_video_overlay_composition_meta(buffer);
    if (meta) {
        // One meta per buffer: this overlay's rectangle goes on top of
        // those an upstream overlay attached.
        GstVideoOverlayComposition *merged = gst_video_overlay_composition_copy(meta->overlay);
        const guint n = gst_video_overlay_composition_n_rectangles(composition);
        for (guint i = 0; i < n; i++)
            gst_video_overlay_composition_add_rectangle(merged,
                                                        gst_video_overlay_composition_get_rectangle(composition, i));
        // The copy is made before this, as removing the meta drops its hold on the old overlay.
        gst_buffer_remove_meta(buffer, GST_META_CAST(meta));
        gst_buffer_add_video_overlay_composition_meta(buffer, merged);
        // The meta takes its own reference, so this one has to be given up or the merged
        // composition would leak.
        gst_video_overlay_composition_unref(merged);
    } else {
        gst_buffer_add_video_overlay_composition_meta(buffer, composition);
    }
}

void Shown::apply(GstBuffer *buffer, const GstVideoInfo &info, const Shading *shading, GstObject *owner) {
    if (attach_) {
        if (kind_ == Kind::Composition) attach(buffer);
        return;
    }
    const bool shaded = shading && shades(GST_VIDEO_INFO_FORMAT(&info));
    // Shading alone still needs the frame mapped, even with no overlay to blend.
    if (kind_ == Kind::Nothing && !shaded) return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE)) {
        GST_WARNING_OBJECT(owner, "could not map the frame for blending");
        return;
    }
    // Shading comes before the blend, so the frame darkens under the text and the text itself does
    // not.
    if (shaded) shade(&frame, *shading);
    const bool blended = kind_ == Kind::Nothing ? true
                         : kind_ == Kind::OwnBlend
                             ? blend_.apply(&frame)
                             : gst_video_overlay_composition_blend(composition_.get(), &frame);
    if (!blended && !blend_failed_logged_) {
        GST_WARNING_OBJECT(owner, "could not blend the overlay into %s frames",
                           gst_video_format_to_string(GST_VIDEO_FRAME_FORMAT(&frame)));
        // Neither clear() nor prepare() resets this, so the warning is logged once in the object's
        // life, even after a change of caps.
        blend_failed_logged_ = true;
    }
    gst_video_frame_unmap(&frame);
}

}  // namespace scrivel_gst
