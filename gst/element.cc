// scriveloverlay: an in-place video filter that overlays one text shape,
// drawn with the element's own context and blended into the frame (by the
// element itself for the common formats, else by the overlay composition),
// or attached to the buffer when downstream takes the meta.
#include "element.h"

#include <gst/video/video.h>
#include <inttypes.h>
#include <math.h>

#include <atomic>
#include <exception>
#include <string>

#include "caps.h"
#include "fontlist.h"
#include "gobjects.h"
#include "messages.h"
#include "painter.h"
#include "picture.h"
#include "report.h"
#include "shown.h"
#include "timetext.h"

#define GST_CAT_DEFAULT scrivel_gst_debug

namespace {

using scrivel_gst::HAlign;
using scrivel_gst::VAlign;

// The numbers double as the values of the time-mode property: time_mode_type() registers them and
// store_property() casts them back.
enum class TimeMode { None, WallClock, RunningTime, BufferTime, StreamTime };

// An overlay is refused when its pixels (the text box with its shadow)
// would be more than this many times the frame's.
constexpr uint64_t kFrameMultiple = 4;
// With auto-resize, font-size and the shadow offsets are meant for frames
// this many rows high and scale with the frame's height.
constexpr int kAutoResizeHeight = 720;

// What the properties hold; read and written under the object lock.
struct Settings {
    std::string text, text_shown;  // as set, and with escapes resolved
    std::string time_format = "%H:%M:%S", time_format_shown = "%H:%M:%S";
    TimeMode time_mode = TimeMode::None;
    scrivel_gst::Look look;  // font size and shadow offsets before auto-resize
    bool auto_resize = false;
    std::string font_file, font_files;
    // listed is kept apart so that a change of font-file can be combined with the list again
    // without parsing it. Drawing uses only fonts.
    scrivel_gst::FontFiles listed, fonts;  // font-files parsed, and both together
    scrivel_gst::Placement placement;
    bool silent = false;
    // Leaves out what follows from the compared members: the resolved strings come from text and
    // time_format, and the two font strings count only through fonts. A font list written
    // differently but parsed alike thus compares equal.
    bool operator==(const Settings &o) const {
        return text == o.text && time_format == o.time_format && time_mode == o.time_mode && look == o.look &&
               auto_resize == o.auto_resize && fonts == o.fonts && placement == o.placement && silent == o.silent;
    }
};

// Everything of one element instance. `shared` and the writes of
// `generation` belong to the object lock; the atomics are read by any
// thread; the rest belongs to the streaming thread (and to start/stop).
struct State {
    Settings shared;
    // Starts above applied_generation, so the first frame takes the properties over even if none
    // was ever set.
    std::atomic<uint64_t> generation{1};  // read without the lock on every frame

    // The streaming thread's copy of shared, renewed in overlay() when the generation moves.
    // Frames read this one and so need no lock.
    Settings settings;
    uint64_t applied_generation = 0;
    scrivel_gst::Painter painter;
    std::string text;
    scrivel_gst::Rate rate;
    scrivel_gst::Resolution resolution = scrivel_gst::Resolution::Seconds;
    // G_MININT64 means that no step has been shown since start().
    int64_t time_step = G_MININT64;
    int64_t time = -1;  // the clock's last time, nanoseconds
    scrivel_gst::Failure time_failure;  // of the clock's last text
    // They serve twice: overlay() compares them with the caps to notice a new size, and report()
    // names them in warnings. Zero makes the first frame count as changed.
    int frame_width = 0, frame_height = 0;  // of the last request
    // What frames of the negotiated caps show, made again when the picture,
    // the placement, the caps or downstream's taking of the meta change.
    scrivel_gst::Shown shown;
    bool shown_stale = true;
    // Compared with attaching() on each frame, so that a change in downstream's answer is noticed
    // without anyone setting shown_stale.
    bool shown_attached = false;  // whether it was made to be attached
    scrivel_gst::WarnOnce<Settings> warn_once;
    bool caps_attach = false;           // the source caps carry the meta feature
    std::atomic<bool> attach{false};    // downstream's allocation answer asks for the meta
    // Where refresh_shown() last placed the overlay. They are atomic because it writes them
    // without the object lock while an application may be reading the properties.
    std::atomic<int> text_x{0}, text_y{0}, text_width{0}, text_height{0};
};

}  // namespace

// The state sits behind a pointer because GObject allocates the instance without running C++
// constructors; init makes it and finalize deletes it.
struct _GstScrivelOverlay {
    GstVideoFilter parent;
    State *state;
};

G_DEFINE_TYPE(GstScrivelOverlay, gst_scrivel_overlay, GST_TYPE_VIDEO_FILTER)
GST_ELEMENT_REGISTER_DEFINE(scriveloverlay, "scriveloverlay", GST_RANK_NONE, GST_TYPE_SCRIVEL_OVERLAY)

namespace {

// GObject reserves id 0, so the real properties start at 1.
enum {
    PROP_0,
    PROP_TEXT,
    PROP_TIME_FORMAT,
    PROP_TIME_MODE,
    PROP_FONT_SIZE,
    PROP_AUTO_RESIZE,
    PROP_FONT_FILE,
    PROP_FONT_FILES,
    PROP_ROTATION,
    PROP_COLOR,
    PROP_OUTLINE_COLOR,
    PROP_BACKGROUND_COLOR,
    PROP_DRAW_SHADOW,
    PROP_SHADOW_COLOR,
    PROP_SHADOW_OFFSET_X,
    PROP_SHADOW_OFFSET_Y,
    PROP_LINE_ALIGNMENT,
    PROP_SPACING,
    PROP_HALIGNMENT,
    PROP_VALIGNMENT,
    PROP_XPAD,
    PROP_YPAD,
    PROP_DELTAX,
    PROP_DELTAY,
    PROP_SILENT,
    PROP_TEXT_X,
    PROP_TEXT_Y,
    PROP_TEXT_WIDTH,
    PROP_TEXT_HEIGHT,
    PROP_LAYOUTS,
    PROP_RENDERS,
};

// Bounds the property, not the size drawn: with auto-resize a font-size of 10000 on a frame 2160
// rows high becomes 30000 in look_for().
constexpr guint kMaxFontSize = 10000;
constexpr gint kMaxShadowOffset = 1000;
// Every setting may change while playing; it applies from the next frame.
constexpr GParamFlags kWritable =
    GParamFlags(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS);
// Those a GstController may drive.
constexpr GParamFlags kControllable = GParamFlags(kWritable | GST_PARAM_CONTROLLABLE);

using scrivel_gst::enum_type;

// The table is static because a GObject enum type refers to its values without copying them, and
// the all-null entry ends it. The static once beside it belongs to this type alone, so each of
// these functions needs its own.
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

// The values are the library's own constants, so store_property() can put the number straight into
// the look without a mapping.
GType line_align_type() {
    static const GEnumValue values[] = {
        {SCRIVEL_LINE_ALIGN_LEFT, "Every line from the left", "left"},
        {SCRIVEL_LINE_ALIGN_CENTER, "Every line centred", "center"},
        {SCRIVEL_LINE_ALIGN_RIGHT, "Every line to the right", "right"},
        {SCRIVEL_LINE_ALIGN_START, "Each line by its direction: right-to-left lines to the right", "start"},
        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlayLineAlign", values, &once);
}

// Like the line alignments, these are library constants that go into the look unchanged.
GType spacing_type() {
    static const GEnumValue values[] = {
        {SCRIVEL_SPACING_RUNS, "Runs of one font and direction, each in its own whole-pixel box", "runs"},
        {SCRIVEL_SPACING_FONT, "Glyphs by the font's own advances along the whole line", "font"},
        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlaySpacing", values, &once);
}

GType time_mode_type() {
    static const GEnumValue values[] = {
        {int(TimeMode::None), "No clock: the text alone", "none"},
        {int(TimeMode::WallClock), "Wall-clock time in the local time zone", "wall-clock"},
        {int(TimeMode::RunningTime), "Running time of the buffer", "running-time"},
        {int(TimeMode::BufferTime), "Timestamp (PTS) of the buffer", "buffer-time"},
        {int(TimeMode::StreamTime), "Stream time of the buffer", "stream-time"},
        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelOverlayTimeMode", values, &once);
}

GstScrivelOverlay *self_of(gpointer object) { return GST_SCRIVEL_OVERLAY(object); }

// The object lock while in scope, released should a string copy throw.
class ObjectLock {
public:
    // The object lock is not recursive: code inside the scope must not call anything that takes it
    // again, or the thread waits for itself.
    explicit ObjectLock(GstScrivelOverlay *self) : object_(GST_OBJECT(self)) { GST_OBJECT_LOCK(object_); }
    ~ObjectLock() { GST_OBJECT_UNLOCK(object_); }
    // A copy would unlock the same object a second time.
    ObjectLock(const ObjectLock &) = delete;
    ObjectLock &operator=(const ObjectLock &) = delete;

private:
    GstObject *object_;
};

// A null string value reads as empty, since a std::string cannot be made from a null pointer.
std::string string_of(const GValue *value) { return g_value_get_string(value) ? g_value_get_string(value) : ""; }

// One property into the settings; a string copy may throw. A font list
// that does not parse is refused with a warning (the object lock is held:
// a bus message cannot be posted here).
void store_property(GObject *object, Settings &s, guint id, const GValue *value, GParamSpec *pspec) {
    switch (id) {
        case PROP_TEXT:
            s.text = string_of(value);
            // Both forms are kept: get_property() gives back the text exactly as set, while
            // drawing uses the one in which a typed \n has become a line break.
            s.text_shown = scrivel_gst::resolve_escapes(s.text.c_str());
            break;
        case PROP_TIME_FORMAT:
            s.time_format = string_of(value);
            s.time_format_shown = scrivel_gst::resolve_escapes(s.time_format.c_str());
            break;
        case PROP_TIME_MODE: s.time_mode = TimeMode(g_value_get_enum(value)); break;
        case PROP_FONT_SIZE: s.look.font_size = g_value_get_uint(value); break;
        case PROP_AUTO_RESIZE: s.auto_resize = g_value_get_boolean(value); break;
        case PROP_FONT_FILE:
            s.font_file = string_of(value);
            // Either font property rebuilds the combined set from both sources, so the order in
            // which an application sets the two does not matter.
            s.fonts = scrivel_gst::combine_fonts(s.listed, s.font_file);
            break;
        case PROP_FONT_FILES: {
            const std::string list = string_of(value);
            // Parsed into locals first, so that a refused list leaves the earlier list, its string
            // and the combined fonts as they were.
            scrivel_gst::FontFiles parsed;
            std::string error;
            if (!scrivel_gst::parse_font_files(list, &parsed, &error)) {
                g_warning("%s: font-files \"%s\" refused: %s", GST_OBJECT_NAME(object), list.c_str(), error.c_str());
                break;
            }
            s.font_files = list;
            s.listed = std::move(parsed);
            s.fonts = scrivel_gst::combine_fonts(s.listed, s.font_file);
            break;
        }
        case PROP_ROTATION: s.look.rotation = g_value_get_int(value); break;
        case PROP_COLOR: s.look.color = g_value_get_uint(value); break;
        case PROP_OUTLINE_COLOR: s.look.outline_color = g_value_get_uint(value); break;
        case PROP_BACKGROUND_COLOR: s.look.background_color = g_value_get_uint(value); break;
        case PROP_DRAW_SHADOW: s.look.shadow = g_value_get_boolean(value); break;
        case PROP_SHADOW_COLOR: s.look.shadow_color = g_value_get_uint(value); break;
        case PROP_SHADOW_OFFSET_X: s.look.shadow_x = g_value_get_int(value); break;
        case PROP_SHADOW_OFFSET_Y: s.look.shadow_y = g_value_get_int(value); break;
        case PROP_LINE_ALIGNMENT: s.look.line_alignment = uint32_t(g_value_get_enum(value)); break;
        case PROP_SPACING: s.look.spacing = uint32_t(g_value_get_enum(value)); break;
        case PROP_HALIGNMENT: s.placement.halign = HAlign(g_value_get_enum(value)); break;
        case PROP_VALIGNMENT: s.placement.valign = VAlign(g_value_get_enum(value)); break;
        case PROP_XPAD: s.placement.xpad = g_value_get_int(value); break;
        case PROP_YPAD: s.placement.ypad = g_value_get_int(value); break;
        case PROP_DELTAX: s.placement.deltax = g_value_get_int(value); break;
        case PROP_DELTAY: s.placement.deltay = g_value_get_int(value); break;
        case PROP_SILENT: s.silent = g_value_get_boolean(value); break;
        // Also reached for the read-only properties, which have no case here.
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

// Writes only the shared settings. The streaming thread learns of the change from the generation
// and copies them at its next frame, so nothing is drawn on the caller's thread.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstScrivelOverlay *self = self_of(object);
    ObjectLock lock(self);
    try {
        store_property(object, self->state->shared, id, value, pspec);
    } catch (const std::exception &e) {
        GST_WARNING_OBJECT(self, "could not set %s: %s", pspec->name, e.what());
    }
    // Raised within the lock, so whoever sees the new number and then takes the lock finds the new
    // values. It goes up even when the value was refused, which costs one needless copy of the
    // settings.
    self->state->generation++;
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstScrivelOverlay *self = self_of(object);
    State &state = *self->state;
    const Settings &s = state.shared;
    // Strings are read under the lock because a writer could replace their storage during the copy
    // into the GValue.
    ObjectLock lock(self);
    switch (id) {
        case PROP_TEXT: g_value_set_string(value, s.text.c_str()); break;
        case PROP_TIME_FORMAT: g_value_set_string(value, s.time_format.c_str()); break;
        case PROP_TIME_MODE: g_value_set_enum(value, int(s.time_mode)); break;
        case PROP_FONT_SIZE: g_value_set_uint(value, s.look.font_size); break;
        case PROP_AUTO_RESIZE: g_value_set_boolean(value, s.auto_resize); break;
        case PROP_FONT_FILE: g_value_set_string(value, s.font_file.c_str()); break;
        case PROP_FONT_FILES: g_value_set_string(value, s.font_files.c_str()); break;
        case PROP_ROTATION: g_value_set_int(value, s.look.rotation); break;
        case PROP_COLOR: g_value_set_uint(value, s.look.color); break;
        case PROP_OUTLINE_COLOR: g_value_set_uint(value, s.look.outline_color); break;
        case PROP_BACKGROUND_COLOR: g_value_set_uint(value, s.look.background_color); break;
        case PROP_DRAW_SHADOW: g_value_set_boolean(value, s.look.shadow); break;
        case PROP_SHADOW_COLOR: g_value_set_uint(value, s.look.shadow_color); break;
        case PROP_SHADOW_OFFSET_X: g_value_set_int(value, s.look.shadow_x); break;
        case PROP_SHADOW_OFFSET_Y: g_value_set_int(value, s.look.shadow_y); break;
        case PROP_LINE_ALIGNMENT: g_value_set_enum(value, int(s.look.line_alignment)); break;
        case PROP_SPACING: g_value_set_enum(value, int(s.look.spacing)); break;
        case PROP_HALIGNMENT: g_value_set_enum(value, int(s.placement.halign)); break;
        case PROP_VALIGNMENT: g_value_set_enum(value, int(s.placement.valign)); break;
        case PROP_XPAD: g_value_set_int(value, s.placement.xpad); break;
        case PROP_YPAD: g_value_set_int(value, s.placement.ypad); break;
        case PROP_DELTAX: g_value_set_int(value, s.placement.deltax); break;
        case PROP_DELTAY: g_value_set_int(value, s.placement.deltay); break;
        case PROP_SILENT: g_value_set_boolean(value, s.silent); break;
        // The box as last placed by refresh_shown(); it keeps its value while silent is on,
        // because frames then return before any placing.
        case PROP_TEXT_X: g_value_set_int(value, state.text_x.load()); break;
        case PROP_TEXT_Y: g_value_set_int(value, state.text_y.load()); break;
        case PROP_TEXT_WIDTH: g_value_set_uint(value, guint(state.text_width.load())); break;
        case PROP_TEXT_HEIGHT: g_value_set_uint(value, guint(state.text_height.load())); break;
        case PROP_LAYOUTS: g_value_set_uint64(value, state.painter.layouts()); break;
        case PROP_RENDERS: g_value_set_uint64(value, state.painter.renders()); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void finalize(GObject *object) {
    // Deleted before chaining up, because the instance must not be used after the parent's
    // finalize.
    delete self_of(object)->state;
    G_OBJECT_CLASS(gst_scrivel_overlay_parent_class)->finalize(object);
}

// Opens the drawing context and puts the streaming thread's state back to that of a new element.
// The properties in shared are left alone, so values set before a restart still hold.
gboolean start(GstBaseTransform *trans) {
    GstScrivelOverlay *self = self_of(trans);
    State &state = *self->state;
    // Starts as an error, so that an exception from open() takes the same failure path as a
    // returned code.
    int32_t rc = SCRIVEL_ERR_INTERNAL;
    try {
        rc = state.painter.open(GST_OBJECT(self));
    } catch (const std::exception &) {
    }
    if (rc != SCRIVEL_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Could not create a text rendering context"),
                          ("scrivel_init: %s", scrivel_err_to_str(rc)));
        return FALSE;
    }
    // The generation is at least 1, so 0 makes the next frame copy the settings and submit a
    // request, as needed with a painter that has just been opened.
    state.applied_generation = 0;
    state.time_step = G_MININT64;
    state.time = -1;
    state.time_failure = scrivel_gst::Failure();
    state.frame_width = state.frame_height = 0;
    state.shown.clear();
    state.shown_stale = true;
    state.warn_once.reset();
    // The answer came from the earlier negotiation; decide_allocation() sets it anew once
    // downstream has been asked again.
    state.attach = false;
    return TRUE;
}

gboolean stop(GstBaseTransform *trans) {
    // Only what start() builds is released here; the property values and the state object stay
    // until finalize.
    State &state = *self_of(trans)->state;
    state.shown.clear();
    state.painter.close();
    return TRUE;
}

// Downstream tells in its answer to the allocation query whether it draws
// overlay compositions itself. The base class asks it at every negotiation,
// whatever upstream sends, while the element is not in place (set_info
// makes it so); once decided the element works in place again.
gboolean decide_allocation(GstBaseTransform *trans, GstQuery *query) {
    GstScrivelOverlay *self = self_of(trans);
    // The meta counts as taken when its API type is listed in the answered query; its parameters
    // are not looked at.
    const bool attach =
        gst_query_find_allocation_meta(query, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
    self->state->attach = attach;
    GST_DEBUG_OBJECT(self, "downstream %s overlay compositions", attach ? "takes" : "does not take");
    // Undoes what set_caps() did. Until this runs the element is not in place, and transform_ip()
    // is used only for an element that is.
    gst_base_transform_set_in_place(trans, TRUE);
    return TRUE;
}

GstCaps *transform_caps(GstBaseTransform *, GstPadDirection direction, GstCaps *caps, GstCaps *filter) {
    return scrivel_gst::transform_caps(direction, caps, filter);
}

// GstVideoFilter calls this from its own set_caps, once it has parsed the caps. The input and
// output infos go unused: drawing reads in_info from the filter.
gboolean set_info(GstVideoFilter *filter, GstCaps *, GstVideoInfo *, GstCaps *outcaps, GstVideoInfo *) {
    State &state = *self_of(filter)->state;
    state.caps_attach = scrivel_gst::carries_compositions(outcaps);
    // Even with the same picture, a new format, size or colorimetry needs the overlay converted
    // and placed again.
    state.shown_stale = true;
    GST_DEBUG_OBJECT(filter, "source caps %s the composition meta", state.caps_attach ? "carry" : "do not carry");
    return TRUE;
}

// GstVideoFilter makes the element work in place with the new caps; it
// does not until decide_allocation has downstream's answer, so that the
// base class asks for it.
gboolean set_caps(GstBaseTransform *trans, GstCaps *incaps, GstCaps *outcaps) {
    // The parent goes first: it fills in the video info, calls set_info() and switches in-place
    // work on. Done the other way round, it would undo the line below.
    if (!GST_BASE_TRANSFORM_CLASS(gst_scrivel_overlay_parent_class)->set_caps(trans, incaps, outcaps)) return FALSE;
    gst_base_transform_set_in_place(trans, FALSE);
    return TRUE;
}

// Properties driven by a GstController take their values for the buffer's
// stream time before it is drawn. Without a binding nothing is synced
// (gst_object_sync_values would still freeze and thaw notifications).
void before_transform(GstBaseTransform *trans, GstBuffer *buffer) {
    // Runs ahead of transform_ip() for the same buffer. Synced values arrive through
    // set_property() and raise the generation, so overlay() picks them up for this very frame.
    if (!gst_object_has_active_control_bindings(GST_OBJECT(trans))) return;
    const GstClockTime time = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    // A buffer without a timestamp, or one outside the segment, has no stream time; the controlled
    // properties then keep their last values.
    if (GST_CLOCK_TIME_IS_VALID(time)) gst_object_sync_values(GST_OBJECT(trans), time);
}

// The time of a buffer the clock shows, or -1.
int64_t clock_time(GstScrivelOverlay *self, GstBuffer *buffer, TimeMode mode) {
    // Microseconds to nanoseconds, the unit of the buffer times below.
    if (mode == TimeMode::WallClock) return g_get_real_time() * 1000;
    const GstSegment &segment = GST_BASE_TRANSFORM(self)->segment;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstClockTime t = GST_CLOCK_TIME_NONE;
    switch (mode) {
        case TimeMode::RunningTime: t = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, pts); break;
        case TimeMode::StreamTime: t = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts); break;
        case TimeMode::BufferTime: t = pts; break;
        default: break;
    }
    // GST_CLOCK_TIME_NONE is the largest unsigned value and would turn into a negative number in
    // the cast, as would any time above G_MAXINT64. All of them come back as the one value -1.
    return GST_CLOCK_TIME_IS_VALID(t) && t <= GstClockTime(G_MAXINT64) ? int64_t(t) : -1;
}

// The text for this buffer; the clock is formatted again only when the
// step it shows (second, millisecond or frame) changes. True when the text
// may have changed.
bool refresh_text(GstScrivelOverlay *self, GstBuffer *buffer, bool settings_changed) {
    // settings_changed is also true when the frame size changed, as overlay() passes both in one
    // flag. The result lands in state.text, from which the request is filled.
    State &state = *self->state;
    const Settings &s = state.settings;
    // Without a clock the text depends on the settings alone, so a steady frame ends here after
    // one comparison.
    if (s.time_mode == TimeMode::None) {
        if (settings_changed) state.text = s.text_shown;
        return settings_changed;
    }
    const int64_t now = clock_time(self, buffer, s.time_mode);
    // A buffer without a time keeps the time shown (0 before the first).
    if (now >= 0)
        state.time = now;
    else if (state.time < 0)
        state.time = 0;
    // With a format that shows whole seconds at 25 frames a second, the step stays the same for
    // about 25 frames, and 24 of them return on the next line.
    const int64_t step = scrivel_gst::time_step(state.time, state.resolution, state.rate);
    // The flag has to be tested as well: a new format or caption must show at once, even within
    // the same step.
    if (step == state.time_step && !settings_changed) return false;
    state.time_step = step;
    const scrivel_gst::TimeText time =
        scrivel_gst::format_time(s.time_format_shown, state.time, s.time_mode == TimeMode::WallClock, state.rate);
    // Kept in the state because report() may need it on a later frame, when a drawing outcome
    // comes in and the clock text has not been made again.
    state.time_failure = scrivel_gst::failure_of(time, s.time_format);
    state.text = scrivel_gst::join_caption(s.text_shown, time.text);
    return true;
}

// How the overlay is drawn on frames `frame_height` rows high.
scrivel_gst::Look look_for(const Settings &s, int frame_height) {
    // Works on a copy, so the look in the settings stays as set and scaling does not pile up from
    // one frame size to the next.
    scrivel_gst::Look look = s.look;
    if (!s.auto_resize || frame_height <= 0) return look;
    // A frame 1080 rows high gives 1.5: font-size 24 becomes 36 and a shadow offset of 2 becomes
    // 3. At 720 rows nothing changes.
    const double scale = double(frame_height) / kAutoResizeHeight;
    // Size 1 on a frame 240 rows high rounds to 0 and is lifted back to 1. The upper bound keeps
    // the cast defined, as a double beyond the range of uint32_t has no defined conversion.
    look.font_size = uint32_t(std::min(std::max(1.0, round(look.font_size * scale)), double(UINT32_MAX)));
    // round() takes halves away from zero, so at a scale of 0.5 offsets of 1 and -1 stay 1 and -1.
    // At a third they become 0, which puts the shadow right under the text.
    look.shadow_x = int(round(look.shadow_x * scale));
    look.shadow_y = int(round(look.shadow_y * scale));
    return look;
}

// Posts the warnings an outcome brings: every font file that could not be
// set, and a failure to draw (or a clock format that gives no text) unless
// the last warning was for the same failure with the same settings.
void report(GstScrivelOverlay *self, const scrivel_gst::Outcome &outcome) {
    // Posts messages on the bus, so it must run without the object lock; overlay() calls it only
    // after its locked scope has ended.
    State &state = *self->state;
    // A new picture makes the prepared overlay out of date; overlay() checks the flag after its
    // calls to this function, so the same frame already shows it.
    if (outcome.changed) state.shown_stale = true;
    scrivel_gst::post_font_errors(GST_ELEMENT(self), outcome);
    scrivel_gst::Failure failure = scrivel_gst::failure_of(outcome);
    // A drawing failure goes before a clock failure, so one call posts at most one of the two.
    if (failure.kind == scrivel_gst::Failure::Kind::None) failure = state.time_failure;
    if (state.warn_once.first(failure, state.settings, state.frame_width, state.frame_height))
        scrivel_gst::post_failure(GST_ELEMENT(self), failure, state.frame_width, state.frame_height,
                                  int(kFrameMultiple));
}

// Either sign is enough: the negotiated caps name the meta feature, or downstream listed the meta
// in its allocation answer. Only the first is settled by caps alone.
bool attaching(const State &state) { return state.caps_attach || state.attach; }

// The element blends the formats it can itself, unless the overlay is
// attached; a composition serves the rest.
void refresh_shown(GstScrivelOverlay *self) {
    // Places the painter's current picture on the frame and prepares it for blending or attaching.
    // It redraws no text, so a change of placement, caps or attachment costs only this step.
    State &state = *self->state;
    const GstVideoInfo &info = GST_VIDEO_FILTER(self)->in_info;
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    state.shown_stale = false;
    // Read once and stored, so that the preparation below and the comparison in overlay() go by
    // the same answer even if it changes in between.
    state.shown_attached = attaching(state);
    const scrivel_gst::Placed placed =
        scrivel_gst::place(state.painter.shown(), state.settings.placement, width, height);
    // Published for the text-x, text-y, text-width and text-height properties.
    state.text_x = placed.box.x;
    state.text_y = placed.box.y;
    state.text_width = placed.box.width;
    state.text_height = placed.box.height;
    state.shown.prepare(placed.pixels, info, state.shown_attached, GST_OBJECT(self));
}

void overlay(GstScrivelOverlay *self, GstBuffer *buffer) {
    // The work for one frame, in a fixed order: take over changed settings, collect finished
    // drawing, refresh the text and submit a request if needed, prepare the overlay if it is
    // stale, then put it on the buffer.
    State &state = *self->state;
    const GstVideoInfo &info = GST_VIDEO_FILTER(self)->in_info;

    // A steady frame takes neither the lock nor a look at text and look.
    bool settings_changed = false;
    if (state.generation.load(std::memory_order_acquire) != state.applied_generation) {
        ObjectLock lock(self);
        // The old placement is saved before the copy overwrites it. A move leaves the picture
        // itself as it is, so report() may see no change, and the flag has to be set here.
        const scrivel_gst::Placement before = state.settings.placement;
        state.settings = state.shared;
        // A relaxed read is enough: set_property() raises the number under the lock held here, so
        // it belongs to the settings just copied. Should that copy throw, this line is not reached
        // and the next frame tries again.
        state.applied_generation = state.generation.load(std::memory_order_relaxed);
        settings_changed = true;
        if (!(before == state.settings.placement)) state.shown_stale = true;
    }
    const Settings &s = state.settings;
    // Leaves before any text work, so a silent element does no drawing. Switching silent off
    // raises the generation, so whatever else was set meanwhile is submitted on that frame.
    if (s.silent) return;

    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    // Compared with the size of the last request rather than the last frame, so a size that
    // changed during silence is still noticed afterwards.
    const bool frame_changed = width != state.frame_width || height != state.frame_height;
    if (settings_changed || frame_changed) {
        // The rate and the resolution decide how often refresh_text() formats the clock, so they
        // must be current before it is called.
        state.rate = scrivel_gst::Rate{GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info)};
        state.resolution = scrivel_gst::resolution_of(s.time_format_shown, state.rate);
    }

    scrivel_gst::Outcome finished;
    // Collected before anything new is submitted, while the frame size and clock failure that
    // report() uses are still those of the earlier request.
    if (state.painter.collect(&finished)) report(self, finished);
    if (refresh_text(self, buffer, settings_changed || frame_changed) || frame_changed) {
        // Stored before submit(), because report() names this size when the request is refused or
        // fails.
        state.frame_width = width;
        state.frame_height = height;
        scrivel_gst::Request request;
        request.text = state.text;
        // The look depends on the frame height under auto-resize, which is one reason why a new
        // size needs a new request; the pixel limit is the other.
        request.look = look_for(s, height);
        request.fonts = s.fonts;
        // For 1920x1080 the limit is 8,294,400 pixels. The product is taken in 64 bits, since a
        // frame of 32768x32768 already gives 4,294,967,296, one more than 32 bits hold.
        request.max_pixels = kFrameMultiple * uint64_t(width) * uint64_t(height);
        report(self, state.painter.submit(request));
    }

    // Comes after both calls of report(), since either may mark the overlay stale. The second test
    // catches a new allocation answer, which sets no flag.
    if (state.shown_stale || attaching(state) != state.shown_attached) refresh_shown(self);
    // Runs on every frame that is not silent, also when nothing changed: each buffer is a new
    // picture that needs the overlay put on it.
    state.shown.apply(buffer, info, nullptr, GST_OBJECT(self));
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
    // The flow goes on whatever happened above: a text that cannot be drawn costs the overlay, not
    // the stream.
    return GST_FLOW_OK;
}

void install_string(GObjectClass *klass, guint id, const char *name, const char *blurb, const char *def,
                    GParamFlags flags = kWritable) {
    // G_PARAM_STATIC_STRINGS keeps the pointers to name and blurb, so callers must pass literals.
    // The default is copied by the param spec and may be a temporary string.
    g_object_class_install_property(klass, id, g_param_spec_string(name, name, blurb, def, flags));
}

void install_color(GObjectClass *klass, guint id, const char *name, const char *blurb, guint def) {
    // The range covers all 32 bits, because the alpha channel takes the top eight: opaque white,
    // 0xFFFFFFFF, is the maximum.
    g_object_class_install_property(klass, id,
                                    g_param_spec_uint(name, name, blurb, 0, G_MAXUINT32, def, kControllable));
}

void install_int(GObjectClass *klass, guint id, const char *name, const char *blurb, gint min, gint max,
                 gint def) {
    // All integer settings made here can be driven by a controller, unlike the enums below, which
    // change only when set.
    g_object_class_install_property(klass, id, g_param_spec_int(name, name, blurb, min, max, def, kControllable));
}

void install_enum(GObjectClass *klass, guint id, const char *name, const char *blurb, GType type, gint def) {
    g_object_class_install_property(klass, id, g_param_spec_enum(name, name, blurb, type, def, kWritable));
}

void install_boolean(GObjectClass *klass, guint id, const char *name, const char *blurb, gboolean def,
                     GParamFlags flags = kWritable) {
    g_object_class_install_property(klass, id, g_param_spec_boolean(name, name, blurb, def, flags));
}

void install_read_only(GObjectClass *klass, guint id, const char *name, const char *blurb, bool is_signed) {
    const GParamFlags flags = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    // The type must match the setter used in get_property(): text-x and text-y are set as int,
    // text-width and text-height as uint.
    g_object_class_install_property(klass, id,
                                    is_signed ? g_param_spec_int(name, name, blurb, G_MININT, G_MAXINT, 0, flags)
                                              : g_param_spec_uint(name, name, blurb, 0, G_MAXINT, 0, flags));
}

void install_counter(GObjectClass *klass, guint id, const char *name, const char *blurb) {
    // 64 bits wide and read with g_value_set_uint64; the counts come from the painter each time
    // the property is read.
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

    // The declared defaults come from the same member initialisers as a new element's settings, so
    // the two cannot drift apart. It lives only during this function, which is enough because the
    // param specs copy their values.
    const Settings d;
    install_string(object_class, PROP_TEXT, "text",
                   "Text to show; \\n starts a new line (\\\\ is a backslash)", "", kControllable);
    install_string(object_class, PROP_TIME_FORMAT, "time-format",
                   "Format (strftime) of the clock shown after the text when time-mode is not none; also %L "
                   "milliseconds, %f the frame within the second; in the stream's times %H, %T and %R count "
                   "hours past 24",
                   d.time_format.c_str());
    install_enum(object_class, PROP_TIME_MODE, "time-mode", "Which time the clock shows", time_mode_type(),
                 int(d.time_mode));
    // Installed directly because it is the one unsigned number here that is no colour. The minimum
    // of 1 keeps a size of zero out of the settings.
    g_object_class_install_property(
        object_class, PROP_FONT_SIZE,
        g_param_spec_uint("font-size", "font-size",
                          "Font size: glyphs are drawn at 0.7 x this in pixels (with auto-resize, in a frame "
                          "720 rows high)",
                          1, kMaxFontSize, d.look.font_size, kControllable));
    install_boolean(object_class, PROP_AUTO_RESIZE, "auto-resize",
                    "Scale font-size and the shadow offsets with the frame height (as set for 720 rows)",
                    d.auto_resize);
    install_string(object_class, PROP_FONT_FILE, "font-file",
                   "Font file for Latin, Greek, Cyrillic and common characters (font index 12); empty: the "
                   "built-in font. A file that cannot be used gives a warning and the font before stays",
                   "");
    install_string(object_class, PROP_FONT_FILES, "font-files",
                   "Font files for any font indices, as INDEX=PATH;INDEX=PATH (font-file wins for index 12). "
                   "A file that cannot be used gives a warning and the font before stays",
                   "");
    install_int(object_class, PROP_ROTATION, "rotation", "Rotation in degrees, clockwise", -180, 180,
                d.look.rotation);
    install_color(object_class, PROP_COLOR, "color", "Text colour as 0xAARRGGBB", d.look.color);
    install_color(object_class, PROP_OUTLINE_COLOR, "outline-color", "Outline colour as 0xAARRGGBB",
                  d.look.outline_color);
    install_color(object_class, PROP_BACKGROUND_COLOR, "background-color",
                  "Colour of the text box behind the text as 0xAARRGGBB", d.look.background_color);
    install_boolean(object_class, PROP_DRAW_SHADOW, "draw-shadow",
                    "Draw a copy of the text in shadow-color under it, moved by the shadow offsets", d.look.shadow);
    install_color(object_class, PROP_SHADOW_COLOR, "shadow-color", "Shadow colour as 0xAARRGGBB",
                  d.look.shadow_color);
    install_int(object_class, PROP_SHADOW_OFFSET_X, "shadow-offset-x",
                "Shift of the shadow to the right in pixels", -kMaxShadowOffset, kMaxShadowOffset,
                d.look.shadow_x);
    install_int(object_class, PROP_SHADOW_OFFSET_Y, "shadow-offset-y", "Shift of the shadow downwards in pixels",
                -kMaxShadowOffset, kMaxShadowOffset, d.look.shadow_y);
    install_enum(object_class, PROP_LINE_ALIGNMENT, "line-alignment",
                 "How the lines of a multi-line text stand in the text box", line_align_type(),
                 int(d.look.line_alignment));
    install_enum(object_class, PROP_SPACING, "spacing", "How glyphs are spaced along a line", spacing_type(),
                 int(d.look.spacing));
    install_enum(object_class, PROP_HALIGNMENT, "halignment", "Horizontal alignment of the text box",
                 halign_type(), int(d.placement.halign));
    install_enum(object_class, PROP_VALIGNMENT, "valignment", "Vertical alignment of the text box",
                 valign_type(), int(d.placement.valign));
    // The pads are distances inward from an edge and start at 0; deltax and deltay below shift
    // either way and so take the full signed range.
    install_int(object_class, PROP_XPAD, "xpad", "Distance from the left or right edge in pixels", 0,
                G_MAXINT, d.placement.xpad);
    install_int(object_class, PROP_YPAD, "ypad", "Distance from the top or bottom edge in pixels", 0,
                G_MAXINT, d.placement.ypad);
    install_int(object_class, PROP_DELTAX, "deltax", "Shift of the text box to the right in pixels", G_MININT,
                G_MAXINT, d.placement.deltax);
    install_int(object_class, PROP_DELTAY, "deltay", "Shift of the text box downwards in pixels", G_MININT,
                G_MAXINT, d.placement.deltay);
    // Controllable, so an overlay can be switched on and off at exact stream times.
    install_boolean(object_class, PROP_SILENT, "silent", "Show nothing", d.silent, kControllable);
    install_read_only(object_class, PROP_TEXT_X, "text-x",
                      "Left edge of the drawn overlay (text box and shadow) on the frame, in pixels", true);
    install_read_only(object_class, PROP_TEXT_Y, "text-y", "Top edge of the drawn overlay on the frame, in pixels",
                      true);
    install_read_only(object_class, PROP_TEXT_WIDTH, "text-width", "Width of the drawn overlay in pixels", false);
    install_read_only(object_class, PROP_TEXT_HEIGHT, "text-height", "Height of the drawn overlay in pixels",
                      false);
    install_counter(object_class, PROP_LAYOUTS, "layouts", "Number of times the text was laid out");
    install_counter(object_class, PROP_RENDERS, "renders", "Number of times the overlay was drawn");

    // Both pads share one template. Each pad template holds its own reference to the caps, so the
    // one made here is released after the second.
    GstCaps *caps = scrivel_gst::template_caps();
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
    trans_class->decide_allocation = decide_allocation;
    trans_class->set_caps = set_caps;
    trans_class->transform_caps = transform_caps;
    trans_class->before_transform = before_transform;
    trans_class->transform_ip = transform_ip;
    // The input and output caps are often equal. If that alone meant passthrough, buffers would go
    // by without being drawn on.
    trans_class->passthrough_on_same_caps = FALSE;
    filter_class->set_info = set_info;

    gst_type_mark_as_plugin_api(halign_type(), GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(valign_type(), GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(line_align_type(), GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(time_mode_type(), GstPluginAPIFlags(0));
}

static void gst_scrivel_overlay_init(GstScrivelOverlay *self) {
    // The settings must exist before GObject applies construction-time properties, which reach
    // set_property() right after init.
    self->state = new State();
    // The element starts in place; set_caps() takes it out for the allocation query and
    // decide_allocation() puts it back.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
