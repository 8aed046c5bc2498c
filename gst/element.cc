// scriveloverlay: an in-place video filter that overlays one text shape,
// drawn with the element's own context and blended into the frame (by the
// element itself for the common formats, else by the overlay composition),
// or attached to the buffer when downstream takes the meta.
#include "element.h"

#include <gst/video/video.h>

#include <atomic>
#include <exception>
#include <string>

#include "blend.h"
#include "messages.h"
#include "picture.h"
#include "timetext.h"

#define GST_CAT_DEFAULT scrivel_gst_debug

namespace {

using scrivel_gst::HAlign;
using scrivel_gst::VAlign;

enum class TimeMode { None, WallClock, RunningTime };

// What the properties hold; read and written under the object lock.
struct Settings {
    std::string text, text_shown;  // as set, and with escapes resolved
    std::string time_format = "%H:%M:%S", time_format_shown = "%H:%M:%S";
    TimeMode time_mode = TimeMode::None;
    scrivel_gst::Look look;
    scrivel_gst::Placement placement;
    bool silent = false;
};

// Everything of one element instance. `shared` and the writes of
// `generation` belong to the object lock; the rest to the streaming thread
// (and to start/stop).
struct State {
    Settings shared;
    std::atomic<uint64_t> generation{1};  // read without the lock on every frame

    Settings settings;
    uint64_t applied_generation = 0;
    scrivel_gst::Picture picture;
    std::string text;
    int64_t time_second = G_MININT64;
    // What frames of the negotiated caps show, made again when the text,
    // the look, the placement, the caps or downstream's taking of the meta
    // change: the pixels converted for the element's own blend, or a
    // composition that is attached or blended by GStreamer.
    enum class Shown { Nothing, OwnBlend, Composition };
    Shown shown = Shown::Nothing;
    bool shown_stale = true;
    bool shown_attached = false;  // whether it was made to be attached
    scrivel_gst::Blend blend;
    scrivel_gst::CompositionPtr composition;
    bool blend_failed_logged = false;
    std::atomic<bool> attach{false};
    std::atomic<uint64_t> layouts{0}, renders{0};
};

}  // namespace

struct _GstScrivelOverlay {
    GstVideoFilter parent;
    State *state;
};

G_DEFINE_TYPE(GstScrivelOverlay, gst_scrivel_overlay, GST_TYPE_VIDEO_FILTER)
GST_ELEMENT_REGISTER_DEFINE(scriveloverlay, "scriveloverlay", GST_RANK_NONE, GST_TYPE_SCRIVEL_OVERLAY)

namespace {

enum {
    PROP_0,
    PROP_TEXT,
    PROP_TIME_FORMAT,
    PROP_TIME_MODE,
    PROP_FONT_SIZE,
    PROP_ROTATION,
    PROP_COLOR,
    PROP_OUTLINE_COLOR,
    PROP_BACKGROUND_COLOR,
    PROP_HALIGNMENT,
    PROP_VALIGNMENT,
    PROP_XPAD,
    PROP_YPAD,
    PROP_DELTAX,
    PROP_DELTAY,
    PROP_SILENT,
    PROP_LAYOUTS,
    PROP_RENDERS,
};

constexpr guint kMaxFontSize = 10000;
// Every setting may change while playing; it applies from the next frame.
constexpr GParamFlags kWritable =
    GParamFlags(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS);

GType enum_type(const char *name, const GEnumValue *values, gsize *once) {
    if (g_once_init_enter(once)) g_once_init_leave(once, g_enum_register_static(name, values));
    return *once;
}

GType halign_type() {
    static const GEnumValue values[] = {{int(HAlign::Left), "Left", "left"},
                                        {int(HAlign::Center), "Center", "center"},
                                        {int(HAlign::Right), "Right", "right"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlayHAlign", values, &once);
}

GType valign_type() {
    static const GEnumValue values[] = {{int(VAlign::Top), "Top", "top"},
                                        {int(VAlign::Center), "Center", "center"},
                                        {int(VAlign::Bottom), "Bottom", "bottom"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlayVAlign", values, &once);
}

GType time_mode_type() {
    static const GEnumValue values[] = {
        {int(TimeMode::None), "No clock: the text alone", "none"},
        {int(TimeMode::WallClock), "Wall-clock time in the local time zone", "wall-clock"},
        {int(TimeMode::RunningTime), "Running time of the buffer", "running-time"},
        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlayTimeMode", values, &once);
}

GstScrivelOverlay *self_of(gpointer object) { return GST_SCRIVEL_OVERLAY(object); }

// The object lock while in scope, released should a string copy throw.
class ObjectLock {
public:
    explicit ObjectLock(GstScrivelOverlay *self) : object_(GST_OBJECT(self)) { GST_OBJECT_LOCK(object_); }
    ~ObjectLock() { GST_OBJECT_UNLOCK(object_); }
    ObjectLock(const ObjectLock &) = delete;
    ObjectLock &operator=(const ObjectLock &) = delete;

private:
    GstObject *object_;
};

// One property into the settings; a string copy may throw.
void store_property(GObject *object, Settings &s, guint id, const GValue *value, GParamSpec *pspec) {
    switch (id) {
        case PROP_TEXT:
            s.text = g_value_get_string(value) ? g_value_get_string(value) : "";
            s.text_shown = scrivel_gst::resolve_escapes(s.text.c_str());
            break;
        case PROP_TIME_FORMAT:
            s.time_format = g_value_get_string(value) ? g_value_get_string(value) : "";
            s.time_format_shown = scrivel_gst::resolve_escapes(s.time_format.c_str());
            break;
        case PROP_TIME_MODE: s.time_mode = TimeMode(g_value_get_enum(value)); break;
        case PROP_FONT_SIZE: s.look.font_size = g_value_get_uint(value); break;
        case PROP_ROTATION: s.look.rotation = g_value_get_int(value); break;
        case PROP_COLOR: s.look.color = g_value_get_uint(value); break;
        case PROP_OUTLINE_COLOR: s.look.outline_color = g_value_get_uint(value); break;
        case PROP_BACKGROUND_COLOR: s.look.background_color = g_value_get_uint(value); break;
        case PROP_HALIGNMENT: s.placement.halign = HAlign(g_value_get_enum(value)); break;
        case PROP_VALIGNMENT: s.placement.valign = VAlign(g_value_get_enum(value)); break;
        case PROP_XPAD: s.placement.xpad = g_value_get_int(value); break;
        case PROP_YPAD: s.placement.ypad = g_value_get_int(value); break;
        case PROP_DELTAX: s.placement.deltax = g_value_get_int(value); break;
        case PROP_DELTAY: s.placement.deltay = g_value_get_int(value); break;
        case PROP_SILENT: s.silent = g_value_get_boolean(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstScrivelOverlay *self = self_of(object);
    ObjectLock lock(self);
    try {
        store_property(object, self->state->shared, id, value, pspec);
    } catch (const std::exception &e) {
        GST_WARNING_OBJECT(self, "could not set %s: %s", pspec->name, e.what());
    }
    self->state->generation++;
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstScrivelOverlay *self = self_of(object);
    State &state = *self->state;
    const Settings &s = state.shared;
    ObjectLock lock(self);
    switch (id) {
        case PROP_TEXT: g_value_set_string(value, s.text.c_str()); break;
        case PROP_TIME_FORMAT: g_value_set_string(value, s.time_format.c_str()); break;
        case PROP_TIME_MODE: g_value_set_enum(value, int(s.time_mode)); break;
        case PROP_FONT_SIZE: g_value_set_uint(value, s.look.font_size); break;
        case PROP_ROTATION: g_value_set_int(value, s.look.rotation); break;
        case PROP_COLOR: g_value_set_uint(value, s.look.color); break;
        case PROP_OUTLINE_COLOR: g_value_set_uint(value, s.look.outline_color); break;
        case PROP_BACKGROUND_COLOR: g_value_set_uint(value, s.look.background_color); break;
        case PROP_HALIGNMENT: g_value_set_enum(value, int(s.placement.halign)); break;
        case PROP_VALIGNMENT: g_value_set_enum(value, int(s.placement.valign)); break;
        case PROP_XPAD: g_value_set_int(value, s.placement.xpad); break;
        case PROP_YPAD: g_value_set_int(value, s.placement.ypad); break;
        case PROP_DELTAX: g_value_set_int(value, s.placement.deltax); break;
        case PROP_DELTAY: g_value_set_int(value, s.placement.deltay); break;
        case PROP_SILENT: g_value_set_boolean(value, s.silent); break;
        case PROP_LAYOUTS: g_value_set_uint64(value, state.layouts.load()); break;
        case PROP_RENDERS: g_value_set_uint64(value, state.renders.load()); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void finalize(GObject *object) {
    delete self_of(object)->state;
    G_OBJECT_CLASS(gst_scrivel_overlay_parent_class)->finalize(object);
}

gboolean start(GstBaseTransform *trans) {
    GstScrivelOverlay *self = self_of(trans);
    State &state = *self->state;
    scrivel_gst::MessageScope scope(GST_OBJECT(self));
    int32_t rc = state.picture.open();
    if (rc != SCRIVEL_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Could not create a text rendering context"),
                          ("scrivel_init: %s", scrivel_err_to_str(rc)));
        return FALSE;
    }
    state.applied_generation = 0;
    state.time_second = G_MININT64;
    state.shown = State::Shown::Nothing;
    state.shown_stale = true;
    state.blend.clear();
    state.composition.reset();
    state.blend_failed_logged = false;
    return TRUE;
}

gboolean stop(GstBaseTransform *trans) {
    GstScrivelOverlay *self = self_of(trans);
    scrivel_gst::MessageScope scope(GST_OBJECT(self));
    self->state->shown = State::Shown::Nothing;
    self->state->blend.clear();
    self->state->composition.reset();
    self->state->picture.close();
    return TRUE;
}

// Downstream tells in its answer to the allocation query whether it draws
// overlay compositions itself.
gboolean propose_allocation(GstBaseTransform *trans, GstQuery *decide_query, GstQuery *query) {
    GstScrivelOverlay *self = self_of(trans);
    self->state->attach = false;
    if (!GST_BASE_TRANSFORM_CLASS(gst_scrivel_overlay_parent_class)
             ->propose_allocation(trans, decide_query, query))
        return FALSE;
    const bool attach =
        gst_query_find_allocation_meta(query, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
    self->state->attach = attach;
    GST_DEBUG_OBJECT(self, "downstream %s overlay compositions", attach ? "takes" : "does not take");
    return TRUE;
}

gboolean set_info(GstVideoFilter *filter, GstCaps *, GstVideoInfo *, GstCaps *, GstVideoInfo *) {
    self_of(filter)->state->shown_stale = true;
    return TRUE;
}

// The text for this buffer; the clock is formatted again only when its
// second changes. True when the text may have changed.
bool refresh_text(GstScrivelOverlay *self, GstBuffer *buffer, bool settings_changed) {
    State &state = *self->state;
    const Settings &s = state.settings;
    if (s.time_mode == TimeMode::None) {
        if (settings_changed) state.text = s.text_shown;
        return settings_changed;
    }
    int64_t second = state.time_second;
    if (s.time_mode == TimeMode::WallClock) {
        second = g_get_real_time() / G_USEC_PER_SEC;
    } else {
        const GstSegment &segment = GST_BASE_TRANSFORM(self)->segment;
        const guint64 running =
            gst_segment_to_running_time(&segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (GST_CLOCK_TIME_IS_VALID(running))
            second = int64_t(running / GST_SECOND);
        else if (second == G_MININT64)
            second = 0;
    }
    if (second == state.time_second && !settings_changed) return false;
    state.time_second = second;
    state.text = scrivel_gst::join_caption(
        s.text_shown,
        scrivel_gst::format_time(s.time_format_shown, second, s.time_mode == TimeMode::WallClock));
    return true;
}

void attach(GstScrivelOverlay *self, GstBuffer *buffer) {
    GstVideoOverlayComposition *composition = self->state->composition.get();
    GstVideoOverlayCompositionMeta *meta = gst_buffer_get_video_overlay_composition_meta(buffer);
    if (meta) {
        // One meta per buffer: this overlay's rectangle goes on top of
        // those an upstream overlay attached.
        GstVideoOverlayComposition *merged = gst_video_overlay_composition_copy(meta->overlay);
        const guint n = gst_video_overlay_composition_n_rectangles(composition);
        for (guint i = 0; i < n; i++)
            gst_video_overlay_composition_add_rectangle(merged,
                                                        gst_video_overlay_composition_get_rectangle(composition, i));
        gst_buffer_remove_meta(buffer, GST_META_CAST(meta));
        gst_buffer_add_video_overlay_composition_meta(buffer, merged);
        gst_video_overlay_composition_unref(merged);
    } else {
        gst_buffer_add_video_overlay_composition_meta(buffer, composition);
    }
}

void warn_blend_failed(GstScrivelOverlay *self, GstVideoFormat format) {
    if (self->state->blend_failed_logged) return;
    GST_WARNING_OBJECT(self, "could not blend the overlay into %s frames", gst_video_format_to_string(format));
    self->state->blend_failed_logged = true;
}

void blend(GstScrivelOverlay *self, GstBuffer *buffer) {
    State &state = *self->state;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &GST_VIDEO_FILTER(self)->in_info, buffer, GST_MAP_READWRITE)) {
        GST_WARNING_OBJECT(self, "could not map the frame for blending");
        return;
    }
    const bool blended = state.shown == State::Shown::OwnBlend
                             ? state.blend.apply(&frame)
                             : gst_video_overlay_composition_blend(state.composition.get(), &frame);
    if (!blended) warn_blend_failed(self, GST_VIDEO_FRAME_FORMAT(&frame));
    gst_video_frame_unmap(&frame);
}

// The element blends the formats it can itself, unless downstream takes
// the meta; a composition serves the rest.
void refresh_shown(GstScrivelOverlay *self) {
    State &state = *self->state;
    const GstVideoInfo &info = GST_VIDEO_FILTER(self)->in_info;
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    state.shown_stale = false;
    state.shown_attached = state.attach;
    state.shown = State::Shown::Nothing;
    state.blend.clear();
    state.composition.reset();
    if (!state.shown_attached && scrivel_gst::Blend::handles(GST_VIDEO_INFO_FORMAT(&info))) {
        const scrivel_gst::PlacedPixels placed = state.picture.place(state.settings.placement, width, height);
        if (state.blend.prepare(&placed, 1, info)) {
            if (!state.blend.empty()) state.shown = State::Shown::OwnBlend;
            return;
        }
        GST_DEBUG_OBJECT(self, "the overlay could not be converted; GStreamer blends it");
    }
    state.composition = state.picture.compose(state.settings.placement, width, height);
    if (state.composition) state.shown = State::Shown::Composition;
}

void overlay(GstScrivelOverlay *self, GstBuffer *buffer) {
    State &state = *self->state;

    // A steady frame takes neither the lock nor a look at text and look.
    bool settings_changed = false;
    if (state.generation.load(std::memory_order_acquire) != state.applied_generation) {
        ObjectLock lock(self);
        const scrivel_gst::Placement before = state.settings.placement;
        state.settings = state.shared;
        state.applied_generation = state.generation.load(std::memory_order_relaxed);
        settings_changed = true;
        if (!(before == state.settings.placement)) state.shown_stale = true;
    }
    const Settings &s = state.settings;
    if (s.silent) return;

    scrivel_gst::Picture::Update update;
    if (refresh_text(self, buffer, settings_changed)) {
        scrivel_gst::MessageScope scope(GST_OBJECT(self));
        update = state.picture.update(state.text, s.look);
        if (update.changed && update.result != SCRIVEL_OK)
            GST_ELEMENT_WARNING(self, LIBRARY, FAILED, ("Could not draw the text"),
                                ("%s", scrivel_err_to_str(update.result)));
        state.layouts = state.picture.layouts();
        state.renders = state.picture.renders();
    }

    if (update.changed || state.shown_stale || state.attach != state.shown_attached) refresh_shown(self);
    if (state.shown == State::Shown::Nothing) return;
    if (state.shown_attached)
        attach(self, buffer);
    else
        blend(self, buffer);
}

// No exception leaves the streaming thread: should memory run out for a
// text, the frame passes without the overlay.
GstFlowReturn transform_ip(GstBaseTransform *trans, GstBuffer *buffer) {
    GstScrivelOverlay *self = self_of(trans);
    try {
        overlay(self, buffer);
    } catch (const std::exception &e) {
        GST_WARNING_OBJECT(self, "frame passed without the overlay: %s", e.what());
    }
    return GST_FLOW_OK;
}

void install_string(GObjectClass *klass, guint id, const char *name, const char *blurb, const char *def) {
    g_object_class_install_property(
        klass, id,
        g_param_spec_string(name, name, blurb, def,
                            kWritable));
}

void install_color(GObjectClass *klass, guint id, const char *name, const char *blurb, guint def) {
    g_object_class_install_property(
        klass, id,
        g_param_spec_uint(name, name, blurb, 0, G_MAXUINT32, def,
                          kWritable));
}

void install_int(GObjectClass *klass, guint id, const char *name, const char *blurb, gint min, gint max,
                 gint def) {
    g_object_class_install_property(
        klass, id,
        g_param_spec_int(name, name, blurb, min, max, def,
                         kWritable));
}

void install_enum(GObjectClass *klass, guint id, const char *name, const char *blurb, GType type, gint def) {
    g_object_class_install_property(
        klass, id,
        g_param_spec_enum(name, name, blurb, type, def,
                          kWritable));
}

void install_counter(GObjectClass *klass, guint id, const char *name, const char *blurb) {
    g_object_class_install_property(
        klass, id,
        g_param_spec_uint64(name, name, blurb, 0, G_MAXUINT64, 0,
                            GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

}  // namespace

static void gst_scrivel_overlay_class_init(GstScrivelOverlayClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass *filter_class = GST_VIDEO_FILTER_CLASS(klass);

    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;

    const Settings d;
    install_string(object_class, PROP_TEXT, "text",
                   "Text to show; \\n starts a new line (\\\\ is a backslash)", "");
    install_string(object_class, PROP_TIME_FORMAT, "time-format",
                   "strftime format of the clock shown after the text when time-mode is not none",
                   d.time_format.c_str());
    install_enum(object_class, PROP_TIME_MODE, "time-mode", "Which time the clock shows", time_mode_type(),
                 int(d.time_mode));
    g_object_class_install_property(
        object_class, PROP_FONT_SIZE,
        g_param_spec_uint("font-size", "font-size", "Font size (glyphs are drawn at 0.7 x this in pixels)", 1,
                          kMaxFontSize, d.look.font_size,
                          kWritable));
    install_int(object_class, PROP_ROTATION, "rotation", "Rotation in degrees, clockwise", -180, 180,
                d.look.rotation);
    install_color(object_class, PROP_COLOR, "color", "Text colour as 0xAARRGGBB", d.look.color);
    install_color(object_class, PROP_OUTLINE_COLOR, "outline-color", "Outline colour as 0xAARRGGBB",
                  d.look.outline_color);
    install_color(object_class, PROP_BACKGROUND_COLOR, "background-color",
                  "Colour of the box behind the text as 0xAARRGGBB", d.look.background_color);
    install_enum(object_class, PROP_HALIGNMENT, "halignment", "Horizontal alignment of the text box",
                 halign_type(), int(d.placement.halign));
    install_enum(object_class, PROP_VALIGNMENT, "valignment", "Vertical alignment of the text box",
                 valign_type(), int(d.placement.valign));
    install_int(object_class, PROP_XPAD, "xpad", "Distance from the left or right edge in pixels", 0,
                G_MAXINT, d.placement.xpad);
    install_int(object_class, PROP_YPAD, "ypad", "Distance from the top or bottom edge in pixels", 0,
                G_MAXINT, d.placement.ypad);
    install_int(object_class, PROP_DELTAX, "deltax", "Shift of the text box to the right in pixels", G_MININT,
                G_MAXINT, d.placement.deltax);
    install_int(object_class, PROP_DELTAY, "deltay", "Shift of the text box downwards in pixels", G_MININT,
                G_MAXINT, d.placement.deltay);
    g_object_class_install_property(
        object_class, PROP_SILENT,
        g_param_spec_boolean("silent", "silent", "Show nothing", d.silent,
                             kWritable));
    install_counter(object_class, PROP_LAYOUTS, "layouts", "Number of times the text was laid out");
    install_counter(object_class, PROP_RENDERS, "renders", "Number of times the text was rendered");

    // Every format the composition blends, the common ones first so that a
    // pipeline left to choose gets one of them.
    GstCaps *caps = gst_caps_from_string(
        GST_VIDEO_CAPS_MAKE("{ I420, NV12, BGRA, RGBA, BGRx, RGBx, ARGB, ABGR, YUY2, UYVY }") "; " GST_VIDEO_CAPS_MAKE(
            GST_VIDEO_OVERLAY_COMPOSITION_BLEND_FORMATS));
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(
        element_class, "Text overlay (dazurivedi)", "Filter/Editor/Video",
        "Overlays a text or a clock, in any script, drawn with dazurivedi", "dazurivedi");

    trans_class->start = start;
    trans_class->stop = stop;
    trans_class->propose_allocation = propose_allocation;
    trans_class->transform_ip = transform_ip;
    trans_class->passthrough_on_same_caps = FALSE;
    filter_class->set_info = set_info;

    gst_type_mark_as_plugin_api(halign_type(), GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(valign_type(), GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(time_mode_type(), GstPluginAPIFlags(0));
}

static void gst_scrivel_overlay_init(GstScrivelOverlay *self) {
    self->state = new State();
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
