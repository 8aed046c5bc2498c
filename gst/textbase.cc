// The base class of the textoverlay-like elements: pads, timing, caps,
// properties, and the drawing of each video buffer's text.
#include "textbase.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "caps.h"
#include "gobjects.h"
#include "markup.h"
#include "messages.h"
#include "painter.h"
#include "picture.h"
#include "shown.h"
#include "textplace.h"
#include "wrap.h"

// Puts text onto video buffers passing from a video pad to a source pad, the text coming from a
// property, from a subclass hook or from buffers on an optional second sink pad. Property setters
// write a shared copy of the settings and raise a generation counter; the video streaming thread
// takes its own copy at the next buffer, requests a picture when the text, settings or frame size
// changed, places it and then attaches it as metadata or blends it into the pixels. Caps events
// and pending reconfigures decide between attaching and blending. The text pad hands over one
// buffer at a time through a slot guarded by a mutex, and a condition variable wakes whichever
// side is waiting. Going from READY to PAUSED opens the painter and resets the drawing state, and
// the way back wakes the waiters before the pads stop.
#define GST_CAT_DEFAULT scrivel_gst_debug

namespace {

using namespace scrivel_gst;

// An overlay is refused when its pixels would be more than this many
// times the frame's.
constexpr uint64_t kFrameMultiple = 4;
// With auto-resize the font is meant for frames this many pixels wide and
// scales with the frame's width.
constexpr double kScaleBasis = 640;
// Pango's shadow: half-transparent black.
constexpr uint32_t kShadowColor = 0x80000000u;

// The numbers are the values of the scale-mode property. A mode other than None is stored and can
// be read back, but leads to no more than a warning in warn_unhonoured.
enum class ScaleMode { None = 0, Par = 1, Display = 2, User = 3 };

// What the properties hold.
struct Settings {
    // Taken as Pango markup when no text pad is linked. A subclass with a frame_text hook gets it
    // as input and supplies the markup itself.
    std::string text;
    bool shaded = false;
    // Used while shaded is set. The property limits it to 1 to 255.
    guint shading_value = 80;
    TextPlacement placement;
    WrapMode wrap = WrapMode::WordChar;
    // Tells a font-desc that was set from the element's default, so that reading the property
    // gives an empty string until someone sets it.
    bool font_set = false;
    FontDescription default_font = default_text_font();  // the subclass's
    FontDescription font = default_text_font();          // drawn: font-desc over the default
    // Both are 0xAARRGGBB: opaque white for the fill and opaque black for the outline.
    guint color = 0xFFFFFFFFu, outline_color = 0xFF000000u;
    int line_alignment = 1;  // center
    // silent and wait_text steer video_chain, which reads them from the shared copy under the
    // lock; the other three go into the request for the picture.
    bool silent = false, draw_shadow = true, draw_outline = true, wait_text = true, auto_resize = true;
    bool vertical_render = false;
    ScaleMode scale_mode = ScaleMode::None;
    int par_n = 1, par_d = 1;
    // A new field must be compared here too, or two settings that differ in that field alone count
    // as equal.
    bool operator==(const Settings &o) const {
        return text == o.text && shaded == o.shaded && shading_value == o.shading_value &&
               placement == o.placement && wrap == o.wrap && font_set == o.font_set && font == o.font &&
               default_font == o.default_font &&
               color == o.color && outline_color == o.outline_color && line_alignment == o.line_alignment &&
               silent == o.silent && draw_shadow == o.draw_shadow && draw_outline == o.draw_outline &&
               wait_text == o.wait_text && auto_resize == o.auto_resize && vertical_render == o.vertical_render &&
               scale_mode == o.scale_mode && par_n == o.par_n && par_d == o.par_d;
    }
};

// The text pad's buffer and stream, under the element's lock.
struct TextStream {
    // Owned reference. Non-null means the slot is taken: text_chain waits until
    // release_text_locked empties it.
    GstBuffer *buffer = nullptr;
    GstClockTime start = GST_CLOCK_TIME_NONE, end = GST_CLOCK_TIME_NONE;  // running times
    // Its position is moved on by buffers and gap events. Video frames earlier than the position
    // need not wait for text.
    GstSegment segment;
    // linked chooses between the text pad and the property or hook as the source of the text.
    // markup comes from the text caps and is false for plain text.
    bool linked = false, flushing = false, eos = false, markup = false;
};

// Everything of one instance. The lock guards `shared`, the text stream,
// the flushing and end-of-stream flags and the video segment's resets;
// the rest belongs to the streaming thread of the video pad.
struct State {
    GMutex lock;
    GCond cond;
    Settings shared;
    // Raised after a settings change and compared with applied. It starts at 1 while applied
    // starts at 0, so the first buffer takes the settings even if no property was set.
    std::atomic<uint64_t> generation{1};
    TextStream text;
    // Either flag makes video_chain give back its buffer at the top of its loop, with
    // GST_FLOW_FLUSHING or GST_FLOW_EOS.
    bool video_flushing = false, video_eos = false;
    GstSegment segment;

    GstVideoInfo info;
    bool have_info = false;
    bool attach = false;  // decided at negotiation

    // The streaming thread's copy of shared, so that a frame is drawn from one consistent set
    // without holding the lock while drawing.
    Settings settings;
    // The generation that settings was copied at.
    uint64_t applied = 0;
    uint64_t submitted = 0;  // the settings of the last request
    FrameText frame;         // the subclass's text, kept between buffers
    // The text buffer whose text was read last (held, under the lock, until
    // it is released, so that no other buffer takes its address), and that text.
    GstBuffer *read_buffer = nullptr;
    std::string read_text;
    // Opened on the way from READY to PAUSED and closed on the way back, after the pads have
    // stopped.
    Painter painter;
    Shown shown;
    // shown_stale asks for a new placement of the painter's picture. shown_attached is the attach
    // mode that shown was prepared for; if it differs from attach, the picture has to be prepared
    // again.
    bool shown_stale = true, shown_attached = false;
    // The text last drawn, as given and parsed.
    std::string given;
    bool given_markup = false;
    // Result of parsing given, reused while the text and its markup flag stay the same, for
    // instance when only a colour changes.
    Markup parsed;
    // The Latin font file of the font description drawn.
    FontDescription font_of_file;
    FontFile font_file;
    bool have_font_file = false;
    // The scale and the room for shadow and outline, worked out in request_for and used again in
    // refresh_shown. Wrapping and placement thus reckon with the same margins.
    TextRoom room;
    bool shading = false;
    Shading shade;
    // Why the source of the text had nothing proper to show. report falls back on it when the
    // drawing itself has no failure.
    Failure text_failure;
    WarnOnce<Settings> warn_once;
    // Cleared on the way from READY to PAUSED, so each of the two warnings can appear once per
    // run.
    bool warned_vertical = false, warned_scale = false;
    // The frame size of the last request, set to 0 on a restart so that the first frame counts as
    // a change of size.
    int frame_width = 0, frame_height = 0;
    // Written by the streaming thread without the lock and read by get_property, hence atomic.
    // Each is consistent by itself, but a reader can catch the four in the middle of an update.
    std::atomic<int> text_x{0}, text_y{0};
    std::atomic<unsigned> text_width{1}, text_height{1};

    // Both segments start in TIME format, so clipping and running times work before the first
    // segment event.
    State() {
        g_mutex_init(&lock);
        g_cond_init(&cond);
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_segment_init(&text.segment, GST_FORMAT_TIME);
        gst_video_info_init(&info);
    }
    // Runs from finalize, when nobody else holds the element, so the two buffer references are
    // dropped without taking the lock.
    ~State() {
        if (text.buffer) gst_buffer_unref(text.buffer);
        if (read_buffer) gst_buffer_unref(read_buffer);
        g_mutex_clear(&lock);
        g_cond_clear(&cond);
    }
};

// GObject hands out this block as zeroed memory and runs no C++ constructor on it. Members that
// need one live in State, which is made with new in the instance init and deleted in finalize.
struct Private {
    State *state;
    GstPad *video_sink, *text_sink, *src;
};

// Holds the element's mutex for a scope. GMutex is not recursive, so code that runs under a Lock
// must not call something that locks again, such as setting a property of this element. Copying is
// disabled because a copy would unlock a second time.
class Lock {
public:
    explicit Lock(State &s) : lock_(&s.lock) { g_mutex_lock(lock_); }
    ~Lock() { g_mutex_unlock(lock_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    GMutex *lock_;
};

// GObject property ids start at 1, hence PROP_0. PROP_TEXT_HEIGHT has to stay last, since
// set_property takes it as the upper bound of valid ids.
enum {
    PROP_0,
    PROP_TEXT,
    PROP_SHADING,
    PROP_SHADING_VALUE,
    PROP_HALIGNMENT,
    PROP_VALIGNMENT,
    PROP_XPAD,
    PROP_YPAD,
    PROP_DELTAX,
    PROP_DELTAY,
    PROP_XPOS,
    PROP_YPOS,
    PROP_X_ABSOLUTE,
    PROP_Y_ABSOLUTE,
    PROP_WRAP_MODE,
    PROP_FONT_DESC,
    PROP_SILENT,
    PROP_LINE_ALIGNMENT,
    PROP_WAIT_TEXT,
    PROP_AUTO_RESIZE,
    PROP_VERTICAL_RENDER,
    PROP_SCALE_MODE,
    PROP_SCALE_PAR,
    PROP_COLOR,
    PROP_DRAW_SHADOW,
    PROP_DRAW_OUTLINE,
    PROP_OUTLINE_COLOR,
    PROP_TEXT_X,
    PROP_TEXT_Y,
    PROP_TEXT_WIDTH,
    PROP_TEXT_HEIGHT,
};

// textoverlay's enumerations, with its values, names and nicks.
GType valign_type() {
    // The values are cast from TextVAlign so that store_property can cast them straight back. The
    // row of nulls marks the end of the table, and the table is static because GLib's enum
    // registration keeps a pointer to it instead of copying it.
    static const GEnumValue values[] = {{int(TextVAlign::Baseline), "baseline", "baseline"},
                                        {int(TextVAlign::Bottom), "bottom", "bottom"},
                                        {int(TextVAlign::Top), "top", "top"},
                                        {int(TextVAlign::Position), "position", "Absolute position clamped to canvas"},
                                        {int(TextVAlign::Center), "center", "center"},
                                        {int(TextVAlign::Absolute), "absolute", "Absolute position"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelTextOverlayVAlign", values, &once);
}

GType halign_type() {
    static const GEnumValue values[] = {{int(TextHAlign::Left), "left", "left"},
                                        {int(TextHAlign::Center), "center", "center"},
                                        {int(TextHAlign::Right), "right", "right"},
                                        {int(TextHAlign::Position), "position", "Absolute position clamped to canvas"},
                                        {int(TextHAlign::Absolute), "absolute", "Absolute position"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelTextOverlayHAlign", values, &once);
}

GType wrap_mode_type() {
    // Same numbers as WrapMode, which lets the property code cast in both directions without a
    // mapping.
    static const GEnumValue values[] = {{int(WrapMode::None), "none", "none"},
                                        {int(WrapMode::Word), "word", "word"},
                                        {int(WrapMode::Char), "char", "char"},
                                        {int(WrapMode::WordChar), "wordchar", "wordchar"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelTextOverlayWrapMode", values, &once);
}

GType line_align_type() {
    // Plain numbers, since there is no C++ enum behind them here. They go unchanged through
    // Settings::line_alignment into Look::line_alignment, so 0, 1 and 2 must keep their meaning.
    static const GEnumValue values[] = {{0, "left", "left"}, {1, "center", "center"}, {2, "right", "right"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelTextOverlayLineAlign", values, &once);
}

GType scale_mode_type() {
    static const GEnumValue values[] = {{int(ScaleMode::None), "none", "none"},
                                        {int(ScaleMode::Par), "par", "par"},
                                        {int(ScaleMode::Display), "display", "display"},
                                        {int(ScaleMode::User), "user", "user"},
                                        {0, nullptr, nullptr}};
    static gsize once = 0;
    return enum_type("GstScrivelTextOverlayScaleMode", values, &once);
}

}  // namespace

using GstScrivelTextBasePrivate = Private;
// Stands at global scope because the macro declares the class_init and init functions defined at
// the end and builds the name GstScrivelTextBasePrivate from the type's, which is why the alias
// comes before it. It also defines the parent class pointer that change_state and finalize chain
// up through.
G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(GstScrivelTextBase, gst_scrivel_text_base, GST_TYPE_ELEMENT)

namespace {

Private &private_of(gpointer self) {
    return *static_cast<Private *>(gst_scrivel_text_base_get_instance_private(GST_SCRIVEL_TEXT_BASE(self)));
}
State &state_of(gpointer self) { return *private_of(self).state; }

// A string property can be set to NULL, and a std::string must not be built from a null pointer,
// so NULL becomes the empty string.
std::string string_of(const GValue *value) { return g_value_get_string(value) ? g_value_get_string(value) : ""; }

// ---- Properties ---------------------------------------------------------------

void store_property(Settings &s, guint id, const GValue *value) {
    // Runs under the lock on the shared settings. Enum and number ranges are not checked here,
    // because GObject has already validated the value against the property's spec.
    switch (id) {
        case PROP_TEXT: s.text = string_of(value); break;
        case PROP_SHADING: s.shaded = g_value_get_boolean(value); break;
        case PROP_SHADING_VALUE: s.shading_value = g_value_get_uint(value); break;
        case PROP_HALIGNMENT: s.placement.halign = TextHAlign(g_value_get_enum(value)); break;
        case PROP_VALIGNMENT: s.placement.valign = TextVAlign(g_value_get_enum(value)); break;
        case PROP_XPAD: s.placement.xpad = g_value_get_int(value); break;
        case PROP_YPAD: s.placement.ypad = g_value_get_int(value); break;
        case PROP_DELTAX: s.placement.deltax = g_value_get_int(value); break;
        case PROP_DELTAY: s.placement.deltay = g_value_get_int(value); break;
        // textoverlay keeps one position for both alignments.
        case PROP_XPOS:
        case PROP_X_ABSOLUTE: s.placement.xpos = g_value_get_double(value); break;
        case PROP_YPOS:
        case PROP_Y_ABSOLUTE: s.placement.ypos = g_value_get_double(value); break;
        case PROP_WRAP_MODE: s.wrap = WrapMode(g_value_get_enum(value)); break;
        case PROP_FONT_DESC:
            // Unset fields are those of the element's own default font.
            s.font = parse_font_description(string_of(value), s.default_font);
            // Set after the parse, so a description that makes the parser throw leaves both the
            // old font and this flag as they were.
            s.font_set = true;
            break;
        case PROP_COLOR: s.color = g_value_get_uint(value); break;
        case PROP_OUTLINE_COLOR: s.outline_color = g_value_get_uint(value); break;
        case PROP_SILENT: s.silent = g_value_get_boolean(value); break;
        case PROP_DRAW_SHADOW: s.draw_shadow = g_value_get_boolean(value); break;
        case PROP_DRAW_OUTLINE: s.draw_outline = g_value_get_boolean(value); break;
        case PROP_LINE_ALIGNMENT: s.line_alignment = g_value_get_enum(value); break;
        case PROP_WAIT_TEXT: s.wait_text = g_value_get_boolean(value); break;
        case PROP_AUTO_RESIZE: s.auto_resize = g_value_get_boolean(value); break;
        case PROP_VERTICAL_RENDER:
            // As textoverlay does, vertical text stands top right, its lines left.
            s.vertical_render = g_value_get_boolean(value);
            // The alignments are overwritten once, at the moment of setting. Turning
            // vertical-render off again does not bring the earlier ones back, and an alignment set
            // afterwards wins.
            if (s.vertical_render) {
                s.placement.valign = TextVAlign::Top;
                s.placement.halign = TextHAlign::Right;
                s.line_alignment = 0;
            }
            break;
        case PROP_SCALE_MODE: s.scale_mode = ScaleMode(g_value_get_enum(value)); break;
        // A fraction is one GValue but is kept as two ints; get_property puts it together again.
        case PROP_SCALE_PAR:
            s.par_n = gst_value_get_fraction_numerator(value);
            s.par_d = gst_value_get_fraction_denominator(value);
            break;
        default: break;
    }
}

// May run on an application thread or, for controlled properties, on the streaming thread from
// video_chain. It changes the shared copy alone; the frame being drawn keeps its settings and the
// next buffer sees the new generation.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    State &state = state_of(object);
    if (id == 0 || id > PROP_TEXT_HEIGHT) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    Lock lock(state);
    // The caller is C code, which an exception must not pass through, so a failure is logged and
    // ends here.
    try {
        store_property(state.shared, id, value);
    } catch (const std::exception &e) {
        GST_WARNING_OBJECT(object, "could not set %s: %s", pspec->name, e.what());
    }
    // Raised while the lock is still held, so apply_settings can pair the number it reads under
    // the lock with the settings that belong to it.
    state.generation++;
}

// Answers from the shared copy, so a value just set reads back at once even if no frame has been
// drawn with it yet. The text-x to text-height values are the exception: they tell where the last
// non-empty picture was placed.
void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    State &state = state_of(object);
    Lock lock(state);
    const Settings &s = state.shared;
    switch (id) {
        case PROP_TEXT: g_value_set_string(value, s.text.c_str()); break;
        case PROP_SHADING: g_value_set_boolean(value, s.shaded); break;
        case PROP_SHADING_VALUE: g_value_set_uint(value, s.shading_value); break;
        case PROP_HALIGNMENT: g_value_set_enum(value, int(s.placement.halign)); break;
        case PROP_VALIGNMENT: g_value_set_enum(value, int(s.placement.valign)); break;
        case PROP_XPAD: g_value_set_int(value, s.placement.xpad); break;
        case PROP_YPAD: g_value_set_int(value, s.placement.ypad); break;
        case PROP_DELTAX: g_value_set_int(value, s.placement.deltax); break;
        case PROP_DELTAY: g_value_set_int(value, s.placement.deltay); break;
        case PROP_XPOS:
        case PROP_X_ABSOLUTE: g_value_set_double(value, s.placement.xpos); break;
        case PROP_YPOS:
        case PROP_Y_ABSOLUTE: g_value_set_double(value, s.placement.ypos); break;
        case PROP_WRAP_MODE: g_value_set_enum(value, int(s.wrap)); break;
        // The description as it was given, or an empty string while the element's default font is
        // in use.
        case PROP_FONT_DESC: g_value_set_string(value, s.font_set ? s.font.text.c_str() : ""); break;
        case PROP_COLOR: g_value_set_uint(value, s.color); break;
        case PROP_OUTLINE_COLOR: g_value_set_uint(value, s.outline_color); break;
        case PROP_SILENT: g_value_set_boolean(value, s.silent); break;
        case PROP_DRAW_SHADOW: g_value_set_boolean(value, s.draw_shadow); break;
        case PROP_DRAW_OUTLINE: g_value_set_boolean(value, s.draw_outline); break;
        case PROP_LINE_ALIGNMENT: g_value_set_enum(value, s.line_alignment); break;
        case PROP_WAIT_TEXT: g_value_set_boolean(value, s.wait_text); break;
        case PROP_AUTO_RESIZE: g_value_set_boolean(value, s.auto_resize); break;
        case PROP_VERTICAL_RENDER: g_value_set_boolean(value, s.vertical_render); break;
        case PROP_SCALE_MODE: g_value_set_enum(value, int(s.scale_mode)); break;
        case PROP_SCALE_PAR: gst_value_set_fraction(value, s.par_n, s.par_d); break;
        case PROP_TEXT_X: g_value_set_int(value, state.text_x.load()); break;
        case PROP_TEXT_Y: g_value_set_int(value, state.text_y.load()); break;
        case PROP_TEXT_WIDTH: g_value_set_uint(value, state.text_width.load()); break;
        case PROP_TEXT_HEIGHT: g_value_set_uint(value, state.text_height.load()); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

// ---- Negotiation ------------------------------------------------------------------

// Decides, for caps arriving on the video pad (or those negotiated, on a
// reconfigure), whether the overlay is attached: when upstream's caps carry
// the meta feature, or downstream's caps take it and either its allocation
// answer asks for the meta or the format cannot be blended into. The
// allocation query is the element's own, whatever upstream sends.
bool negotiate(GstScrivelTextBase *self, GstCaps *given) {
    Private &p = private_of(self);
    State &state = *p.state;
    // The call also clears the pad's reconfigure flag. The failure paths below therefore mark the
    // pad again, so that a later buffer retries.
    gst_pad_check_reconfigure(p.src);  // this negotiation serves a pending one
    // Takes a reference in both cases, which the function gives back before it returns. Without
    // given caps, those now on the video pad are used.
    GstCaps *caps = given ? gst_caps_ref(given) : gst_pad_get_current_caps(p.video_sink);
    if (!caps || gst_caps_is_empty(caps)) {
        if (caps) gst_caps_unref(caps);
        gst_pad_mark_reconfigure(p.src);
        return false;
    }
    const bool upstream_meta = carries_compositions(caps);
    GstCaps *meta_caps = nullptr;
    bool caps_meta = false, alloc_meta = false, ok = true;
    if (upstream_meta) {
        meta_caps = gst_caps_ref(caps);
    } else {
        // Asks whether the peer takes the same caps with the overlay composition feature added. An
        // empty answer means it does not. The copy keeps the caller's caps unchanged for the
        // blending case.
        meta_caps = gst_caps_copy(caps);
        gst_caps_features_add(gst_caps_get_features(meta_caps, 0), GST_CAPS_FEATURE_META_GST_VIDEO_OVERLAY_COMPOSITION);
        GstCaps *peer = gst_pad_peer_query_caps(p.src, meta_caps);
        caps_meta = !gst_caps_is_empty(peer);
        gst_caps_unref(peer);
    }
    if (upstream_meta || caps_meta) {
        // Downstream answers the allocation query for caps it has.
        ok = gst_pad_set_caps(p.src, meta_caps);
        GstQuery *query = gst_query_new_allocation(meta_caps, FALSE);
        // A failed query counts as a failed negotiation only while flushing. Otherwise it leaves
        // the query without the meta, which reads as downstream not asking for it.
        if (!gst_pad_peer_query(p.src, query)) {
            GST_DEBUG_OBJECT(self, "the allocation query failed");
            Lock lock(state);
            if (state.video_flushing) ok = false;
        }
        alloc_meta = gst_query_find_allocation_meta(query, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
        gst_query_unref(query);
    }
    // Upstream's feature settles it for attaching. If only downstream's caps take the feature, a
    // downstream that asks for the meta gets it attached, and so does a format that cannot be
    // blended; for a blendable format without that request, the text is blended. With the feature
    // on neither side, the format has to be blendable or negotiation fails.
    bool attach = false;
    if (upstream_meta)
        attach = true;
    else if (caps_meta)
        attach = alloc_meta || !blendable(caps);
    else
        ok = blendable(caps);
    // When blending, the source pad may already carry the caps with the feature, set for the
    // allocation query above. This replaces them with the plain ones.
    if (!attach && ok) ok = gst_pad_set_caps(p.src, caps);
    GST_DEBUG_OBJECT(self, "overlay %s (caps with the meta: upstream %d, downstream %d; allocation answer %d)",
                     attach ? "attached" : "blended", upstream_meta, caps_meta, alloc_meta);
    // No lock is needed, as this runs on the video pad's streaming thread, from a caps event or
    // from push_with_text. The prepared picture depends on the mode and the format, so it is
    // marked stale even if the mode stays the same.
    state.attach = attach;
    state.shown_stale = true;
    if (!ok) gst_pad_mark_reconfigure(p.src);
    gst_caps_unref(meta_caps);
    gst_caps_unref(caps);
    return ok;
}

// Caps that cannot be parsed are refused before the stored info is touched. Otherwise the info is
// stored, and the caps are refused if the overlay is neither attached nor blendable into the
// format.
bool set_video_caps(GstScrivelTextBase *self, GstCaps *caps) {
    State &state = state_of(self);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return false;
    state.info = info;
    state.have_info = true;
    const bool ok = negotiate(self, caps);
    if (!state.attach && !blendable(caps)) return false;
    return ok;
}

// ---- Drawing ------------------------------------------------------------------------

void release_text_locked(State &state) {
    // The caller must hold the lock. The reference to the last read buffer goes too, and the
    // broadcast wakes text_chain if it waits for the free slot as well as a video frame waiting
    // for news from the text pad.
    gst_buffer_replace(&state.read_buffer, nullptr);
    if (state.text.buffer) {
        gst_buffer_unref(state.text.buffer);
        state.text.buffer = nullptr;
        state.text.start = state.text.end = GST_CLOCK_TIME_NONE;
    }
    g_cond_broadcast(&state.cond);
}

// Warns once per setting about what cannot be honoured.
void warn_unhonoured(GstScrivelTextBase *self, State &state) {
    // Reads the streaming thread's copy and is called when a request is about to be made, so the
    // warning comes with the first frame drawn under the setting and not from the property setter.
    const Settings &s = state.settings;
    if (s.vertical_render && !state.warned_vertical) {
        state.warned_vertical = true;
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("vertical-render is not supported"),
                            ("the text is drawn in horizontal lines"));
    }
    if (s.scale_mode != ScaleMode::None && !state.warned_scale) {
        state.warned_scale = true;
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("scale-mode is not supported"),
                            ("the text is drawn in square frame pixels; scale-mode and scale-pixel-aspect-ratio "
                             "are ignored"));
    }
}

// Takes in what the painter says, both from submit and from collect. A failure of the drawing goes
// before one of the text's source. The settings and the frame size are handed to warn_once along
// with the failure, so repeated frames with the same problem do not flood the bus.
void report(GstScrivelTextBase *self, const Outcome &outcome) {
    State &state = state_of(self);
    if (outcome.changed) state.shown_stale = true;
    post_font_errors(GST_ELEMENT(self), outcome);
    Failure failure = failure_of(outcome);
    if (failure.kind == Failure::Kind::None) failure = state.text_failure;
    if (state.warn_once.first(failure, state.settings, state.frame_width, state.frame_height))
        post_failure(GST_ELEMENT(self), failure, state.frame_width, state.frame_height, int(kFrameMultiple));
}

// The Latin font of the font description: fontconfig's file for it,
// looked up again only when the description changes.
FontFiles fonts_for(GstScrivelTextBase *self, State &state) {
    const FontDescription &d = state.settings.font;
    // The size is left out on purpose of the comparison: it does not choose the file, so a change
    // of size alone causes no new fontconfig lookup.
    const bool same = state.have_font_file && d.family == state.font_of_file.family &&
                      d.weight == state.font_of_file.weight && d.style == state.font_of_file.style &&
                      d.stretch == state.font_of_file.stretch;
    if (!same) {
        state.font_of_file = d;
        state.font_file = find_font_file(d);
        state.have_font_file = true;
        if (state.font_file.path.empty())
            GST_DEBUG_OBJECT(self, "fontconfig has no font for \"%s\": the built-in Latin font is drawn", d.text.c_str());
        else if (state.font_file.substituted)
            GST_DEBUG_OBJECT(self, "no font of the family \"%s\": fontconfig gives \"%s\" (%s)", d.family.c_str(),
                             state.font_file.family.c_str(), state.font_file.path.c_str());
    }
    // With no path found the map stays empty, and the library draws Latin text with its built-in
    // font.
    FontFiles fonts;
    if (!state.font_file.path.empty()) fonts[kLatinFontIndex] = state.font_file.path;
    return fonts;
}

// The request for a text (markup or plain) on frames of the negotiated size.
Request request_for(GstScrivelTextBase *self, State &state, const std::string &text, bool markup) {
    const Settings &s = state.settings;
    // Parsing is skipped for a text already parsed. The markup flag is part of the check because
    // the same characters mean different things as markup and as plain text, for example "a &amp;
    // b".
    if (text != state.given || markup != state.given_markup) {
        state.given = text;
        state.given_markup = markup;
        state.parsed = markup ? parse_markup(text) : plain_text(text);
        if (!state.parsed.valid)
            GST_WARNING_OBJECT(self, "not markup Pango parses (%s); drawn as it is", state.parsed.error.c_str());
        if (!state.parsed.dropped.empty())
            GST_DEBUG_OBJECT(self, "markup attributes not drawn: %s", state.parsed.dropped.c_str());
    }
    const int width = state.frame_width, height = state.frame_height;
    // A frame 1280 pixels wide gives a scale of 2, one 320 wide gives 0.5. Without auto-resize the
    // scale is 1 whatever the width.
    const double scale = s.auto_resize && width > 0 ? width / kScaleBasis : 1.0;
    const double points = s.font.offsets_size;
    state.room.scale = scale;
    // Shadow and outline grow with the font but are kept unscaled here, next to the scale. At 26
    // points the shadow takes ceil(26/13) = 2 and the outline ceil(26/15) = 2; at 10 points the
    // outline is held at its minimum of 1.
    state.room.shadow = s.draw_shadow ? ceil(points / 13) : 0;
    state.room.outline = s.draw_outline ? ceil(std::max(points / 15, 1.0)) : 0;

    Request request;
    request.text = state.parsed.text;
    Look &look = request.look;
    look.font_size = library_font_size(em_pixels(s.font.size, s.font.absolute, scale));
    // Colours given in the markup are laid over the color property, which serves as the base.
    look.color = state.parsed.color_over(s.color);
    look.outline_color = s.draw_outline ? s.outline_color : 0;
    look.line_alignment = uint32_t(s.line_alignment);
    look.shadow = s.draw_shadow;
    look.shadow_of_fill = true;
    look.shadow_color = kShadowColor;
    // Here the scale is applied: 26 points on a 1280 pixel wide frame shift the shadow by round(26
    // / 13 * 2) = 4 pixels to the right and down.
    look.shadow_x = look.shadow_y = int(round(points / 13 * scale));
    request.fonts = fonts_for(self, state);
    // The line width is the frame's width less the horizontal padding, with the room for shadow
    // and outline passed along. With WrapMode::None no wrap is put into the request.
    if (s.wrap != WrapMode::None)
        request.wrap = Wrap{s.wrap, width - s.placement.horizontal_pad(), state.room.extra()};
    // Widened to 64 bits before multiplying, so large frames do not overflow. For 1280x720 the
    // limit is 4 * 1280 * 720 = 3686400 pixels.
    request.max_pixels = kFrameMultiple * uint64_t(width) * uint64_t(height);
    return request;
}

// Places the shown picture as textoverlay places its text: its ink where
// textoverlay's ink lands.
void refresh_shown(GstScrivelTextBase *self, State &state) {
    // Cleared first, together with noting the mode the picture is prepared for, so that the next
    // frames reuse the result until something marks it stale again.
    state.shown_stale = false;
    state.shown_attached = state.attach;
    const Output &output = state.painter.shown();
    const int width = GST_VIDEO_INFO_WIDTH(&state.info), height = GST_VIDEO_INFO_HEIGHT(&state.info);
    state.shading = false;
    // Nothing visible, for instance a text of spaces: no picture and no shading. The text-x to
    // text-height properties keep their last values.
    if (output.text_ink.empty()) {
        state.shown.clear();
        return;
    }
    const TextMetrics &m = output.metrics;
    const TextImage image = place_text(m, state.settings.placement, state.room, width, height);
    // Lines up the centre of the drawn ink with the centre of the ink textoverlay would draw. With
    // textoverlay's ink at 100 and 200 wide, its centre is 200; if the picture's own ink starts at
    // 10 and is 180 wide, its centre is 100, so the picture goes to x = 200 - 100 = 100. Matching
    // centres spreads a difference in width evenly over both sides.
    const double x = image.ink_x + m.ink_width / 2 - (output.text_ink.x + output.text_ink.width / 2.0);
    const double y = image.ink_y + m.ink_height / 2 - (output.text_ink.y + output.text_ink.height / 2.0);
    const Placed placed = place_at(output, int(lround(x)), int(lround(y)));
    // Published for the read-only properties. These are textoverlay's image rectangle, not the box
    // of the pixels drawn, and a negative size is reported as 0.
    state.text_x = image.image.x;
    state.text_y = image.image.y;
    state.text_width = unsigned(std::max(image.image.width, 0));
    state.text_height = unsigned(std::max(image.image.height, 0));
    state.shading = state.settings.shaded;
    state.shade = Shading{shaded_box(image.image), int(state.settings.shading_value)};
    state.shown.prepare(placed.pixels, state.info, state.shown_attached, GST_OBJECT(self));
}

// Takes the settings changed since the last buffer.
void apply_settings(State &state) {
    // The common case of unchanged settings costs one atomic read and no lock.
    if (state.generation.load(std::memory_order_acquire) == state.applied) return;
    Lock lock(state);
    // Placement and shading are not part of the picture itself, so the painter may have nothing
    // new to report after they change. The picture has to be marked for a new placement here.
    if (!(state.settings.placement == state.shared.placement) || state.settings.shaded != state.shared.shaded ||
        state.settings.shading_value != state.shared.shading_value)
        state.shown_stale = true;
    state.settings = state.shared;
    // Read again under the lock, since another change may have come in after the check above. The
    // number then belongs to exactly the settings copied.
    state.applied = state.generation.load(std::memory_order_relaxed);
}

// Pushes a video buffer with the text drawn on it. A request is made only
// when the text, the settings or the frame size changed since the last;
// a steady frame takes what is shown.
GstFlowReturn push_with_text(GstScrivelTextBase *self, GstBuffer *buffer, const std::string &text, bool markup) {
    // Owns the buffer: it is pushed in each case except a failed renegotiation, where it is
    // dropped. Runs without the lock, so text and markup must be the streaming thread's own.
    Private &p = private_of(self);
    State &state = *p.state;
    try {
        const int width = GST_VIDEO_INFO_WIDTH(&state.info), height = GST_VIDEO_INFO_HEIGHT(&state.info);
        const bool frame_changed = width != state.frame_width || height != state.frame_height;
        Outcome finished;
        // Asked on each buffer, even a steady one, so that the outcome of an earlier request
        // reaches the screen with a later frame.
        if (state.painter.collect(&finished)) report(self, finished);
        if (frame_changed || state.submitted != state.applied || text != state.given || markup != state.given_markup) {
            state.frame_width = width;
            state.frame_height = height;
            // Recorded before the request is built, and request_for records the text in the same
            // way. A request that throws is therefore not repeated for each following frame with
            // the same text.
            state.submitted = state.applied;
            GST_LOG_OBJECT(self, "drawing \"%s\"", text.c_str());
            warn_unhonoured(self, state);
            report(self, state.painter.submit(request_for(self, state, text, markup)));
            // The position depends on the frame size, so the picture is placed anew even when the
            // painter gives back the same one.
            if (frame_changed) state.shown_stale = true;
        }
        if (state.shown_stale || state.attach != state.shown_attached) refresh_shown(self, state);
    } catch (const std::exception &e) {
        GST_WARNING_OBJECT(self, "frame passed without the overlay: %s", e.what());
        return gst_pad_push(p.src, buffer);
    }
    // Nothing to draw, so the buffer goes on as it came, without being made writable. A shaded box
    // on its own counts as something to draw only while blending.
    if (state.shown.empty() && !(state.shading && !state.shown_attached)) return gst_pad_push(p.src, buffer);
    // Downstream asked for a new negotiation, which may switch between attaching and blending.
    // This is why the picture may have to be refreshed a second time below.
    if (gst_pad_check_reconfigure(p.src) && !negotiate(self, nullptr)) {
        gst_buffer_unref(buffer);
        return GST_PAD_IS_FLUSHING(p.src) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    if (state.shown_stale || state.attach != state.shown_attached) refresh_shown(self, state);
    // Attaching a meta and changing pixels both need a writable buffer. The call may return a
    // different buffer and takes over the old reference, so the result must be used from here on.
    buffer = gst_buffer_make_writable(buffer);
    state.shown.apply(buffer, state.info, state.shading ? &state.shade : nullptr, GST_OBJECT(self));
    return gst_pad_push(p.src, buffer);
}

// The text of a text buffer, made valid UTF-8 ('*' for what is not), its
// line ends at the end dropped.
std::string text_of(GstBuffer *buffer) {
    GstMapInfo map;
    // A buffer that cannot be mapped counts as an empty text.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::string();
    std::string text(reinterpret_cast<const char *>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    const char *end = nullptr;
    // Each pass replaces the first offending byte and checks again, so the loop ends after at most
    // one pass per byte. Since a length is given, a zero byte is invalid too. The bytes 'a', 0xFF,
    // 'b', newline come out as "a*b".
    while (!g_utf8_validate(text.data(), gssize(text.size()), &end) && end)
        text[size_t(end - text.data())] = '*';
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// ---- The video pad --------------------------------------------------------------------

GstFlowReturn video_chain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    // Checks and clips the buffer, brings the settings up to date, then loops until the buffer has
    // been pushed or dropped. The source of the text is, in this order, nothing when silent, the
    // property or the subclass when no text pad is linked, and the text pad's buffer.
    GstScrivelTextBase *self = GST_SCRIVEL_TEXT_BASE(parent);
    Private &p = private_of(self);
    State &state = *p.state;
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) {
        GST_WARNING_OBJECT(self, "buffer without timestamp, discarding");
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    // Buffers outside the segment are dropped, those partly in it stamped to that part.
    const GstClockTime start = GST_BUFFER_PTS(buffer);
    GstClockTime stop = GST_BUFFER_DURATION_IS_VALID(buffer) ? start + GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
    guint64 clip_start = 0, clip_stop = 0;
    // gst_segment_clip accepts a buffer without an end that starts before the segment and just
    // moves its start. The first test drops such a buffer instead.
    if ((stop == GST_CLOCK_TIME_NONE && start < state.segment.start) ||
        !gst_segment_clip(&state.segment, GST_FORMAT_TIME, start, stop, &clip_start, &clip_stop)) {
        GST_DEBUG_OBJECT(self, "buffer out of segment, discarding");
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    // For a segment starting at 1 s, a buffer at 0.9 s lasting 0.2 s is stamped 1.0 s with 0.1 s
    // left. Only the timestamps change, not the picture.
    if (clip_start != start || (stop != GST_CLOCK_TIME_NONE && clip_stop != stop)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = clip_start;
        if (stop != GST_CLOCK_TIME_NONE) GST_BUFFER_DURATION(buffer) = clip_stop - clip_start;
    }
    if (stop == GST_CLOCK_TIME_NONE) {
        // Shown for a frame's time (or a nanosecond without a rate).
        const GstVideoInfo &info = state.info;
        // At 30/1 this adds 33333333 ns, at 30000/1001 it adds 33366666 ns. The end has to lie
        // after the start for the comparison with the text's times.
        stop = clip_start + (info.fps_n > 0 && info.fps_d > 0
                                 ? gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n)
                                 : 1);
    } else {
        stop = clip_stop;
    }
    // Has to come before apply_settings: the controller sets the properties for this buffer's time
    // through set_property, which raises the generation, and the copy taken next then holds this
    // frame's values.
    if (gst_object_has_active_control_bindings(GST_OBJECT(self)))
        gst_object_sync_values(GST_OBJECT(self), GST_BUFFER_PTS(buffer));
    apply_settings(state);

    GstFlowReturn ret = GST_FLOW_OK;
    // Each pass takes the lock and looks at the whole state afresh, because flushing, the link or
    // the text may have changed while the lock was released.
    for (;;) {
        g_mutex_lock(&state.lock);
        if (state.video_flushing || state.video_eos) {
            const bool flushing = state.video_flushing;
            g_mutex_unlock(&state.lock);
            gst_buffer_unref(buffer);
            return flushing ? GST_FLOW_FLUSHING : GST_FLOW_EOS;
        }
        if (state.shared.silent) {
            g_mutex_unlock(&state.lock);
            ret = gst_pad_push(p.src, buffer);
            break;
        }
        // The lock is let go before the subclass's hook is called, since the hook may do work of
        // its own. state.frame is passed in again with each buffer, so the hook finds its previous
        // result there.
        if (!state.text.linked) {
            g_mutex_unlock(&state.lock);
            GstScrivelTextBaseClass *klass = GST_SCRIVEL_TEXT_BASE_GET_CLASS(self);
            if (klass->frame_text)
                klass->frame_text(self, buffer, FrameInput{state.settings.text, state.segment, state.info}, &state.frame);
            const std::string &markup = klass->frame_text ? state.frame.markup : state.settings.text;
            state.text_failure = state.frame.failure;
            // Markup from the property or the hook is drawn for each frame; no start or end time
            // applies on this path.
            if (!markup.empty()) {
                ret = push_with_text(self, buffer, markup, true);
                break;
            }
            // A clock that shows nothing says why.
            state.frame_width = GST_VIDEO_INFO_WIDTH(&state.info);
            state.frame_height = GST_VIDEO_INFO_HEIGHT(&state.info);
            report(self, Outcome());
            ret = gst_pad_push(p.src, buffer);
            break;
        }
        if (state.text.buffer) {
            // A buffer lacking a start or an end cannot be compared with the video. It is drawn on
            // one frame and then released.
            const bool timed = GST_CLOCK_TIME_IS_VALID(state.text.start) && GST_CLOCK_TIME_IS_VALID(state.text.end);
            if (!timed) GST_WARNING_OBJECT(self, "text buffer without a valid timestamp or duration");
            // The two pads have segments of their own, so timestamps cannot be compared directly.
            // Running time is the scale they share.
            const GstClockTime video_start = gst_segment_to_running_time(&state.segment, GST_FORMAT_TIME, clip_start);
            const GstClockTime video_end = gst_segment_to_running_time(&state.segment, GST_FORMAT_TIME, stop);
            // The end is exclusive: a text from 1 s to 3 s is over for a frame starting at exactly
            // 3 s. After the release the loop goes round and may wait for the next text.
            if (timed && state.text.end <= video_start) {
                // Over before this frame: the next text may be for it.
                release_text_locked(state);
                g_mutex_unlock(&state.lock);
                continue;
            }
            // The text is still to come: this frame passes without it and the text stays in the
            // slot for later frames.
            if (timed && video_end <= state.text.start) {
                g_mutex_unlock(&state.lock);
                ret = gst_pad_push(p.src, buffer);
                break;
            }
            // A text that stays up for many frames is mapped and validated once. Comparing
            // addresses works because read_buffer holds a reference.
            if (state.text.buffer != state.read_buffer) {
                state.read_text = text_of(state.text.buffer);
                gst_buffer_replace(&state.read_buffer, state.text.buffer);
            }
            const bool markup = state.text.markup;
            // Worked out under the lock, before drawing. With a text ending at 3 s, the frame from
            // 2.98 s to 3.02 s is the last that needs it, so the slot is freed once that frame is
            // pushed.
            const bool over = !timed || state.text.end <= video_end;
            g_mutex_unlock(&state.lock);
            state.text_failure = Failure();
            ret = push_with_text(self, buffer, state.read_text, markup);
            if (over) {
                Lock lock(state);
                release_text_locked(state);
            }
            break;
        }
        // No text buffer: wait for one unless the text stream says none
        // is due for this frame.
        bool wait = !state.text.eos && state.shared.wait_text;
        // A frame that lies before the text segment's start, or before the position reached by
        // buffers and gaps, passes at once: with the position at 7 s, a frame at 6 s has no text
        // to wait for. After an unlink the segment is UNDEFINED and gives no such hint.
        if (state.text.segment.format == GST_FORMAT_TIME) {
            const GstClockTime video_time =
                gst_segment_to_running_time(&state.segment, GST_FORMAT_TIME, clip_start);
            const GstClockTime text_start =
                gst_segment_to_running_time(&state.text.segment, GST_FORMAT_TIME, state.text.segment.start);
            const GstClockTime text_position =
                gst_segment_to_running_time(&state.text.segment, GST_FORMAT_TIME, state.text.segment.position);
            if ((GST_CLOCK_TIME_IS_VALID(text_start) && video_time < text_start) ||
                (GST_CLOCK_TIME_IS_VALID(text_position) && video_time < text_position))
                wait = false;
        }
        // g_cond_wait releases the lock while asleep and holds it again on return. A wakeup may be
        // for another reason or for none, so the state is checked again from the top.
        if (wait) {
            GST_DEBUG_OBJECT(self, "waiting for a text buffer");
            g_cond_wait(&state.cond, &state.lock);
            g_mutex_unlock(&state.lock);
            continue;
        }
        g_mutex_unlock(&state.lock);
        ret = gst_pad_push(p.src, buffer);
        break;
    }
    state.segment.position = clip_start;
    return ret;
}

gboolean video_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstScrivelTextBase *self = GST_SCRIVEL_TEXT_BASE(parent);
    State &state = state_of(self);
    GstScrivelTextBaseClass *klass = GST_SCRIVEL_TEXT_BASE_GET_CLASS(self);
    switch (GST_EVENT_TYPE(event)) {
        // The event ends here and is not forwarded. negotiate has put its own caps on the source
        // pad, perhaps with the composition feature, and passing on upstream's would undo that.
        case GST_EVENT_CAPS: {
            GstCaps *caps = nullptr;
            gst_event_parse_caps(event, &caps);
            const gboolean ok = set_video_caps(self, caps);
            gst_event_unref(event);
            return ok;
        }
        case GST_EVENT_STREAM_START: {
            Lock lock(state);
            state.video_flushing = state.video_eos = false;
            gst_segment_init(&state.segment, GST_FORMAT_TIME);
            break;
        }
        // Needs no lock, as segment events come on the same thread as the buffers. A segment in
        // another format leaves the stored one as it was, with a warning, and is still forwarded.
        case GST_EVENT_SEGMENT: {
            const GstSegment *segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_TIME)
                gst_segment_copy_into(segment, &state.segment);
            else
                GST_ELEMENT_WARNING(self, STREAM, MUX, (nullptr), ("received non-TIME newsegment event on video input"));
            break;
        }
        // Buffers that come after this are refused with GST_FLOW_EOS until a new stream or the end
        // of a flush clears the flag.
        case GST_EVENT_EOS: {
            Lock lock(state);
            state.video_eos = true;
            break;
        }
        // Comes from another thread than the buffers, while video_chain may be asleep waiting for
        // text. The broadcast lets it see the flag and return, which the flush relies on.
        case GST_EVENT_FLUSH_START: {
            Lock lock(state);
            state.video_flushing = true;
            g_cond_broadcast(&state.cond);
            break;
        }
        case GST_EVENT_FLUSH_STOP: {
            Lock lock(state);
            state.video_flushing = state.video_eos = false;
            gst_segment_init(&state.segment, GST_FORMAT_TIME);
            // Called with the element's lock held, unlike the call in change_state. A subclass's
            // restart must therefore not set or read properties of this element, which would lock
            // again and hang.
            if (klass->restart) klass->restart(self);
            break;
        }
        default: break;
    }
    return gst_pad_event_default(pad, parent, event);
}

// Caps queries are answered with the help of the source pad, so that upstream sees what can be
// passed on. Setting the result takes its own reference, hence the unref.
gboolean video_query(GstPad *pad, GstObject *parent, GstQuery *query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps *caps = text_video_sink_caps(private_of(parent).src, filter);
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

// ---- The text pad ------------------------------------------------------------------

GstFlowReturn text_chain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    // Owns the buffer and either stores it in the slot or drops it. Its thread blocks here while
    // an earlier text is still in use, which holds back the text stream to the pace of the video.
    State &state = state_of(parent);
    Lock lock(state);
    if (state.text.flushing) {
        gst_buffer_unref(buffer);
        return GST_FLOW_FLUSHING;
    }
    if (state.text.eos) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    // Buffers outside the text segment are dropped.
    guint64 clip_start = 0, clip_stop = 0;
    // A buffer without a timestamp cannot be clipped. It is kept, and its times stay unset below,
    // so video_chain draws it on one frame.
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstClockTime stop = GST_BUFFER_DURATION_IS_VALID(buffer)
                                      ? GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)
                                      : GST_CLOCK_TIME_NONE;
        if (!gst_segment_clip(&state.text.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer), stop, &clip_start,
                              &clip_stop)) {
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = clip_start;
        if (GST_BUFFER_DURATION_IS_VALID(buffer)) GST_BUFFER_DURATION(buffer) = clip_stop - clip_start;
    }
    // One text buffer at a time: this one waits until the one before is over.
    while (state.text.buffer) {
        g_cond_wait(&state.cond, &state.lock);
        // The wait also ends on a flush or a change to READY. The buffer then belongs to a stream
        // that is being dropped and must not enter the slot.
        if (state.text.flushing) {
            gst_buffer_unref(buffer);
            return GST_FLOW_FLUSHING;
        }
    }
    // Running times now: a later text segment must not move this buffer.
    state.text.start = state.text.end = GST_CLOCK_TIME_NONE;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstClockTime start = GST_BUFFER_PTS(buffer);
        state.text.segment.position = clip_start;
        state.text.start = gst_segment_to_running_time(&state.text.segment, GST_FORMAT_TIME, start);
        // Without a duration the end stays unset, and video_chain treats the text as untimed.
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            state.text.end =
                gst_segment_to_running_time(&state.text.segment, GST_FORMAT_TIME, start + GST_BUFFER_DURATION(buffer));
    }
    state.text.buffer = buffer;
    // Wakes a video frame waiting for this text.
    g_cond_broadcast(&state.cond);
    return GST_FLOW_OK;
}

gboolean text_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstScrivelTextBase *self = GST_SCRIVEL_TEXT_BASE(parent);
    State &state = state_of(self);
    // Stream-start, caps, segment, gap, flush and end-of-stream events are consumed here, as the
    // output stream follows the video's. The rest gets the default handling.
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_STREAM_START:
        case GST_EVENT_FLUSH_STOP: {
            Lock lock(state);
            state.text.flushing = state.text.eos = false;
            // Throws away the text of the stream before. This also wakes a text_chain or
            // video_chain that is waiting, with the flags already cleared.
            release_text_locked(state);
            gst_segment_init(&state.text.segment, GST_FORMAT_TIME);
            break;
        }
        case GST_EVENT_CAPS: {
            GstCaps *caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // The returned string belongs to the caps, which the event keeps alive until it is
            // released below. g_strcmp0 accepts a missing format field, and the text then counts
            // as plain.
            const char *format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
            Lock lock(state);
            state.text.markup = g_strcmp0(format, "pango-markup") == 0;
            break;
        }
        case GST_EVENT_SEGMENT: {
            const GstSegment *segment = nullptr;
            gst_event_parse_segment(event, &segment);
            Lock lock(state);
            state.text.eos = false;
            if (segment->format == GST_FORMAT_TIME)
                gst_segment_copy_into(segment, &state.text.segment);
            else
                GST_ELEMENT_WARNING(self, STREAM, MUX, (nullptr), ("received non-TIME newsegment event on text input"));
            // The video may be waiting for a text buffer or this segment.
            g_cond_broadcast(&state.cond);
            break;
        }
        // A gap at 5 s lasting 2 s moves the position to 7 s, and frames before that stop waiting
        // for text. Without a duration the position moves to the gap's start alone.
        case GST_EVENT_GAP: {
            GstClockTime start = 0, duration = 0;
            gst_event_parse_gap(event, &start, &duration);
            Lock lock(state);
            // No text before the gap's end.
            state.text.segment.position = GST_CLOCK_TIME_IS_VALID(duration) ? start + duration : start;
            g_cond_broadcast(&state.cond);
            break;
        }
        // Lets both waiters go: text_chain returns flushing, and video_chain looks at the state
        // again. The text in the slot stays until the flush stops.
        case GST_EVENT_FLUSH_START: {
            Lock lock(state);
            state.text.flushing = true;
            g_cond_broadcast(&state.cond);
            break;
        }
        // From now on no frame waits for text. A text still in the slot is drawn until its time is
        // over.
        case GST_EVENT_EOS: {
            Lock lock(state);
            state.text.eos = true;
            g_cond_broadcast(&state.cond);
            break;
        }
        default: return gst_pad_event_default(pad, parent, event);
    }
    gst_event_unref(event);
    return TRUE;
}

// From here on the property and the subclass's hook are no longer used for the text; video_chain
// turns to the text pad's buffers instead.
GstPadLinkReturn text_link(GstPad *, GstObject *parent, GstPad *) {
    Lock lock(state_of(parent));
    state_of(parent).text.linked = true;
    return GST_PAD_LINK_OK;
}

void text_unlink(GstPad *, GstObject *parent) {
    State &state = state_of(parent);
    Lock lock(state);
    state.text.linked = false;
    // With an undefined format video_chain does not compare times, so a pad linked again is not
    // judged by the segment of the stream before.
    gst_segment_init(&state.text.segment, GST_FORMAT_UNDEFINED);
}

// ---- The source pad ------------------------------------------------------------------

gboolean src_event(GstPad *, GstObject *parent, GstEvent *event) {
    // Passes upstream events such as seeks to both inputs. Pushing consumes a reference, so the
    // text pad gets an extra one, and the answer is that of the video pad alone.
    Private &p = private_of(parent);
    bool linked;
    {
        // The lock covers just the reading of the flag. It must be free while pushing, because a
        // flushing seek comes back as flush events whose handlers take it.
        Lock lock(*p.state);
        linked = p.state->text.linked;
    }
    if (linked) gst_pad_push_event(p.text_sink, gst_event_ref(event));
    return gst_pad_push_event(p.video_sink, event);
}

// The mirror of video_query: downstream's question is answered with the help of the video pad.
gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps *caps = text_src_caps(private_of(parent).video_sink, filter);
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

// ---- States ---------------------------------------------------------------------------

GstStateChangeReturn change_state(GstElement *element, GstStateChange transition) {
    GstScrivelTextBase *self = GST_SCRIVEL_TEXT_BASE(element);
    State &state = state_of(self);
    GstScrivelTextBaseClass *klass = GST_SCRIVEL_TEXT_BASE_GET_CLASS(self);
    // Done before the parent's change of state, which starts the pads, so the drawing state is
    // fresh before a buffer can use it. Without a painter the change fails with an error on the
    // bus.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        // The error that is reported if open throws instead of returning a code.
        int32_t rc = SCRIVEL_ERR_INTERNAL;
        try {
            rc = state.painter.open(GST_OBJECT(self));
        } catch (const std::exception &) {
        }
        if (rc != SCRIVEL_OK) {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Could not create a text rendering context"),
                              ("scrivel_init: %s", scrivel_err_to_str(rc)));
            return GST_STATE_CHANGE_FAILURE;
        }
        state.shown.clear();
        state.shown_stale = true;
        // The generation is at least 1, so 0 makes the first buffer take the settings. The
        // submitted value then differs from it, which makes the first text be requested even if it
        // is the same as before.
        state.applied = 0;
        state.submitted = G_MAXUINT64;
        state.frame = FrameText();
        state.given.clear();
        state.have_font_file = false;
        state.warn_once.reset();
        state.warned_vertical = state.warned_scale = false;
        state.frame_width = state.frame_height = 0;
        state.text_failure = Failure();
        if (klass->restart) klass->restart(self);
    }
    // Has to come before the parent's change, because stopping a pad waits for its streaming
    // function to return. A thread asleep in video_chain or text_chain would keep that from
    // ending.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        // Wakes a video buffer waiting for text, which then returns flushing.
        Lock lock(state);
        state.text.flushing = state.video_flushing = true;
        release_text_locked(state);
    }
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_scrivel_text_base_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE) return ret;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        // Clears the flags raised on the way down to READY in an earlier run and forgets the
        // segments of that run.
        Lock lock(state);
        state.text.flushing = state.video_flushing = state.video_eos = state.text.eos = false;
        gst_segment_init(&state.segment, GST_FORMAT_TIME);
        gst_segment_init(&state.text.segment, GST_FORMAT_TIME);
    }
    // The parent has stopped the pads by now, so no streaming thread uses the picture or the
    // painter any more and they can be let go without the lock.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        state.shown.clear();
        state.painter.close();
        state.have_info = false;
    }
    return ret;
}

// The private block itself is freed by GObject, but what it points to is not, so State is deleted
// here before chaining up.
void finalize(GObject *object) {
    delete private_of(object).state;
    G_OBJECT_CLASS(gst_scrivel_text_base_parent_class)->finalize(object);
}

// ---- Class ---------------------------------------------------------------------------

constexpr GParamFlags kRW = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
// For these properties the controller can supply a value per buffer, which video_chain fetches
// with gst_object_sync_values.
constexpr GParamFlags kControllable = GParamFlags(kRW | GST_PARAM_CONTROLLABLE);
constexpr GParamFlags kRead = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);

void install(GObjectClass *klass, guint id, GParamSpec *pspec) { g_object_class_install_property(klass, id, pspec); }

}  // namespace

// Sets the hooks shared by the subclasses and installs the properties. The text pad's template is
// not added here: a subclass that wants that pad must add one named "text_sink" itself.
static void gst_scrivel_text_base_class_init(GstScrivelTextBaseClass *klass) {
    GObjectClass *o = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    o->set_property = set_property;
    o->get_property = get_property;
    o->finalize = finalize;
    element_class->change_state = change_state;

    // One set of caps serves both templates. Each template takes its own reference, so the local
    // one is released afterwards.
    GstCaps *caps = text_template_caps();
    gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("video_sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    // The defaults shown by the properties come from a fresh Settings, so they match what a new
    // instance holds before a subclass calls set_defaults.
    const Settings d;
    install(o, PROP_TEXT, g_param_spec_string("text", "text", "Text to be displayed (Pango markup)", "", kControllable));
    install(o, PROP_SHADING,
            g_param_spec_boolean("shaded-background", "shaded background",
                                 "Whether to shade the background under the text area", d.shaded, kRW));
    install(o, PROP_SHADING_VALUE,
            g_param_spec_uint("shading-value", "background shading value",
                              "Shading value to apply if shaded-background is true", 1, 255, d.shading_value, kRW));
    install(o, PROP_VALIGNMENT,
            g_param_spec_enum("valignment", "vertical alignment", "Vertical alignment of the text", valign_type(),
                              int(d.placement.valign), kRW));
    install(o, PROP_HALIGNMENT,
            g_param_spec_enum("halignment", "horizontal alignment", "Horizontal alignment of the text", halign_type(),
                              int(d.placement.halign), kRW));
    install(o, PROP_XPAD,
            g_param_spec_int("xpad", "horizontal padding", "Horizontal padding when using left/right alignment", 0,
                             G_MAXINT, d.placement.xpad, kRW));
    install(o, PROP_YPAD,
            g_param_spec_int("ypad", "vertical padding", "Vertical padding when using top/bottom alignment", 0,
                             G_MAXINT, d.placement.ypad, kRW));
    install(o, PROP_DELTAX,
            g_param_spec_int("deltax", "X position modifier",
                             "Shift X position to the left or to the right. Unit is pixels.", G_MININT, G_MAXINT, 0,
                             kControllable));
    install(o, PROP_DELTAY,
            g_param_spec_int("deltay", "Y position modifier", "Shift Y position up or down. Unit is pixels.",
                             G_MININT, G_MAXINT, 0, kControllable));
    install(o, PROP_TEXT_X,
            g_param_spec_int("text-x", "horizontal position", "Resulting X position of the text image", -G_MAXINT,
                             G_MAXINT, 0, kRead));
    install(o, PROP_TEXT_Y,
            g_param_spec_int("text-y", "vertical position", "Resulting Y position of the text image", -G_MAXINT,
                             G_MAXINT, 0, kRead));
    install(o, PROP_TEXT_WIDTH,
            g_param_spec_uint("text-width", "width", "Resulting width of the text image", 0, G_MAXINT, 1, kRead));
    install(o, PROP_TEXT_HEIGHT,
            g_param_spec_uint("text-height", "height", "Resulting height of the text image", 0, G_MAXINT, 1, kRead));
    // Limited to 0 to 1, unlike x-absolute, which takes any double. Both write the same field, so
    // the one set last counts, and reading either gives that value.
    install(o, PROP_XPOS,
            g_param_spec_double("xpos", "horizontal position",
                                "Horizontal position when using clamped position alignment", 0, 1.0, 0.5,
                                kControllable));
    install(o, PROP_YPOS,
            g_param_spec_double("ypos", "vertical position", "Vertical position when using clamped position alignment",
                                0, 1.0, 0.5, kControllable));
    install(o, PROP_X_ABSOLUTE,
            g_param_spec_double("x-absolute", "horizontal position", "Horizontal position when using absolute alignment",
                                -G_MAXDOUBLE, G_MAXDOUBLE, 0.5, kControllable));
    install(o, PROP_Y_ABSOLUTE,
            g_param_spec_double("y-absolute", "vertical position", "Vertical position when using absolute alignment",
                                -G_MAXDOUBLE, G_MAXDOUBLE, 0.5, kControllable));
    install(o, PROP_WRAP_MODE,
            g_param_spec_enum("wrap-mode", "wrap mode", "Whether to wrap the text and if so how.", wrap_mode_type(),
                              int(d.wrap), kRW));
    install(o, PROP_FONT_DESC,
            g_param_spec_string("font-desc", "font description",
                                "Pango font description of font to be used for rendering. See documentation of "
                                "pango_font_description_from_string for syntax. Its family, weight and style are "
                                "drawn from the file fontconfig matches (Latin, Greek, Cyrillic and common "
                                "characters; other scripts from the library's fonts)",
                                "", kRW));
    install(o, PROP_COLOR,
            g_param_spec_uint("color", "Color", "Color to use for text (big-endian ARGB).", 0, G_MAXUINT32, d.color,
                              kControllable));
    install(o, PROP_OUTLINE_COLOR,
            g_param_spec_uint("outline-color", "Text Outline Color", "Color to use for outline the text (big-endian ARGB).",
                              0, G_MAXUINT32, d.outline_color, kControllable));
    install(o, PROP_LINE_ALIGNMENT,
            g_param_spec_enum("line-alignment", "line alignment", "Alignment of text lines relative to each other.",
                              line_align_type(), d.line_alignment, kRW));
    install(o, PROP_SILENT,
            g_param_spec_boolean("silent", "silent", "Whether to render the text string", d.silent, kControllable));
    install(o, PROP_DRAW_SHADOW,
            g_param_spec_boolean("draw-shadow", "draw-shadow", "Whether to draw shadow", d.draw_shadow, kRW));
    install(o, PROP_DRAW_OUTLINE,
            g_param_spec_boolean("draw-outline", "draw-outline", "Whether to draw outline", d.draw_outline, kRW));
    install(o, PROP_WAIT_TEXT,
            g_param_spec_boolean("wait-text", "Wait Text", "Whether to wait for subtitles", d.wait_text, kRW));
    install(o, PROP_AUTO_RESIZE,
            g_param_spec_boolean("auto-resize", "auto resize",
                                 "Automatically adjust font size to screen-size (as set for 640 pixels wide).",
                                 d.auto_resize, kRW));
    install(o, PROP_VERTICAL_RENDER,
            g_param_spec_boolean("vertical-render", "vertical render",
                                 "Vertical Render (not supported: accepted with a warning, drawn horizontally).",
                                 d.vertical_render, kRW));
    install(o, PROP_SCALE_MODE,
            g_param_spec_enum("scale-mode", "scale mode",
                              "Scale text to compensate for and avoid distortion by subsequent video scaling (not "
                              "supported: accepted with a warning).",
                              scale_mode_type(), int(d.scale_mode), kRW));
    install(o, PROP_SCALE_PAR,
            gst_param_spec_fraction("scale-pixel-aspect-ratio", "scale pixel aspect ratio",
                                    "Pixel aspect ratio of video scale to compensate for in user scale-mode (not "
                                    "supported)",
                                    1, 100, 100, 1, 1, 1, kRW));

    // Marks the enum types and this abstract base as part of the plugin's API, so that the
    // documentation tools describe them.
    for (GType type : {halign_type(), valign_type(), wrap_mode_type(), line_align_type(), scale_mode_type()})
        gst_type_mark_as_plugin_api(type, GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(GST_TYPE_SCRIVEL_TEXT_BASE, GstPluginAPIFlags(0));
}

static void gst_scrivel_text_base_init(GstScrivelTextBase *self) {
    Private &p = private_of(self);
    // Made first, since the pad functions and the property setters reach for it as soon as they
    // are called.
    p.state = new State();
    GstElementClass *klass = GST_ELEMENT_GET_CLASS(self);

    p.video_sink = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "video_sink"), "video_sink");
    gst_pad_set_event_function(p.video_sink, video_event);
    gst_pad_set_chain_function(p.video_sink, video_chain);
    gst_pad_set_query_function(p.video_sink, video_query);
    // Lets upstream's allocation queries go through to downstream. negotiate sends a query of its
    // own to learn about the meta.
    GST_PAD_SET_PROXY_ALLOCATION(p.video_sink);
    gst_element_add_pad(GST_ELEMENT(self), p.video_sink);

    // Stays null in an element without a text pad. src_event uses it only when linked is set,
    // which the text pad's own link function does.
    p.text_sink = nullptr;
    p.src = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
    gst_pad_set_event_function(p.src, src_event);
    gst_pad_set_query_function(p.src, src_query);
    gst_element_add_pad(GST_ELEMENT(self), p.src);
}

// For a subclass to call while an instance is set up; its class must have added the "text_sink"
// template. Until the pad is linked, the element goes on taking its text from the property or the
// hook.
void gst_scrivel_text_base_add_text_pad(GstScrivelTextBase *self) {
    Private &p = private_of(self);
    GstPadTemplate *text = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "text_sink");
    p.text_sink = gst_pad_new_from_template(text, "text_sink");
    gst_pad_set_event_function(p.text_sink, text_event);
    gst_pad_set_chain_function(p.text_sink, text_chain);
    gst_pad_set_link_function(p.text_sink, text_link);
    gst_pad_set_unlink_function(p.text_sink, text_unlink);
    gst_element_add_pad(GST_ELEMENT(self), p.text_sink);
}

void gst_scrivel_text_base_set_defaults(GstScrivelTextBase *self, TextHAlign halign, TextVAlign valign,
                                        const FontDescription &font) {
    State &state = state_of(self);
    Lock lock(state);
    state.shared.placement.halign = halign;
    state.shared.placement.valign = valign;
    // Sets both the font drawn and the fallback for fields that a later font-desc leaves out. A
    // font-desc set earlier would be overwritten, so this belongs in the subclass's instance init,
    // before properties are set. font_set stays as it is, so font-desc still reads as empty on a
    // new instance.
    state.shared.default_font = state.shared.font = font;
    state.generation++;
}
