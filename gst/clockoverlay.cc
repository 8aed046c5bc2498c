// scrivelclockoverlay: the wall-clock time after the text, as clockoverlay
// shows it (strftime of the local time; also %L and %f as scriveloverlay
// has them), formatted again only when its finest field changes.
#include <time.h>

#include <string>

#include "textoverlays.h"
#include "timetext.h"

namespace {

// Used in three places: the format a new element starts with, the default the property declares,
// and what a null value sets.
const char *const kDefaultFormat = "%H:%M:%S";

// Split by thread: the property functions touch only format and generation, while the rest is the
// frame path's own and needs no lock. generation starts at 1 and applied at 0, so the first frame
// takes the format over.
struct Clock {
    std::string format = kDefaultFormat;  // under the object lock
    uint64_t generation = 1;              // of the format, under the object lock
    // The streaming thread's.
    uint64_t applied = 0;
    std::string applied_format;
    scrivel_gst::Resolution resolution = scrivel_gst::Resolution::Seconds;
    scrivel_gst::Rate rate;
    // G_MININT64 stands for no time formatted yet; restart() and a changed format put it back to
    // force a new one.
    int64_t step = G_MININT64;
    scrivel_gst::TimeText time;
    std::string caption;  // the text the markup was made with
};

enum { PROP_0, PROP_TIME_FORMAT };

}  // namespace

// GObject allocates the instance without running C++ constructors, so the C++ members live behind
// a pointer that init makes and finalize deletes.
struct _GstScrivelClockOverlay {
    GstScrivelTextBase parent;
    Clock *clock;
};

G_DEFINE_TYPE(GstScrivelClockOverlay, gst_scrivel_clock_overlay, GST_TYPE_SCRIVEL_TEXT_BASE)
GST_ELEMENT_REGISTER_DEFINE(scrivelclockoverlay, "scrivelclockoverlay", GST_RANK_NONE, GST_TYPE_SCRIVEL_CLOCK_OVERLAY)

namespace {

// Builds the caption and time for one frame. When neither the text nor the time step has changed,
// it returns with out untouched.
void frame_text(GstScrivelTextBase *base, GstBuffer *, const scrivel_gst::FrameInput &input,
                scrivel_gst::FrameText *out) {
    Clock &c = *GST_SCRIVEL_CLOCK_OVERLAY(base)->clock;
    const scrivel_gst::Rate rate{GST_VIDEO_INFO_FPS_N(&input.info), GST_VIDEO_INFO_FPS_D(&input.info)};
    GST_OBJECT_LOCK(base);
    const bool changed = c.generation != c.applied || rate.numerator != c.rate.numerator ||
                         rate.denominator != c.rate.denominator;
    // Only the string copy happens under the lock; parsing and formatting work on applied_format
    // afterwards, so a property write does not wait for them.
    if (changed) {
        c.applied = c.generation;
        c.applied_format = c.format;
    }
    GST_OBJECT_UNLOCK(base);
    if (changed) {
        c.rate = rate;
        c.resolution = scrivel_gst::resolution_of(c.applied_format, rate);
        // A new format can fall within the same step as the old one, so the step is dropped to
        // have the time formatted again.
        c.step = G_MININT64;
    }
    // Microseconds to nanoseconds; today's values, around 1.7e18, fit a signed 64-bit integer with
    // room to spare.
    const int64_t now = g_get_real_time() * 1000;
    const int64_t step = scrivel_gst::time_step(now, c.resolution, c.rate);
    if (step == c.step && input.text == c.caption) return;
    // When only the caption changed, the time text made earlier is used again.
    if (step != c.step) {
        c.step = step;
        tzset();  // a changed time zone shows from the next second
        c.time = scrivel_gst::format_time(c.applied_format, now, true, c.rate);
    }
    c.caption = input.text;
    out->failure = scrivel_gst::failure_of(c.time, c.applied_format);
    out->markup.assign(input.text);
    // "Cam" and "12:00:00" give "Cam 12:00:00"; an empty caption gives the time with no leading
    // space.
    if (!input.text.empty()) out->markup += ' ';
    out->markup += c.time.text;
}

void restart(GstScrivelTextBase *base) { GST_SCRIVEL_CLOCK_OVERLAY(base)->clock->step = G_MININT64; }

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    Clock &c = *GST_SCRIVEL_CLOCK_OVERLAY(object)->clock;
    if (id != PROP_TIME_FORMAT) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const char *format = g_value_get_string(value);
    GST_OBJECT_LOCK(object);
    // A std::string cannot be made from a null pointer, so null selects the default format.
    c.format = format ? format : kDefaultFormat;
    // Raised under the same lock as the write, so frame_text() cannot pair the new generation with
    // the old format.
    c.generation++;
    GST_OBJECT_UNLOCK(object);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    Clock &c = *GST_SCRIVEL_CLOCK_OVERLAY(object)->clock;
    if (id != PROP_TIME_FORMAT) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(object);
    // The GValue takes its own copy, so the lock has to last only until this call returns.
    g_value_set_string(value, c.format.c_str());
    GST_OBJECT_UNLOCK(object);
}

void finalize(GObject *object) {
    // Deleted before chaining up, because the instance must not be used once the parent has
    // finalized it.
    delete GST_SCRIVEL_CLOCK_OVERLAY(object)->clock;
    G_OBJECT_CLASS(gst_scrivel_clock_overlay_parent_class)->finalize(object);
}

}  // namespace

static void gst_scrivel_clock_overlay_class_init(GstScrivelClockOverlayClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    GST_SCRIVEL_TEXT_BASE_CLASS(klass)->frame_text = frame_text;
    GST_SCRIVEL_TEXT_BASE_CLASS(klass)->restart = restart;
    g_object_class_install_property(
        object_class, PROP_TIME_FORMAT,
        g_param_spec_string("time-format", "Date/Time Format",
                            "Format to use for time and date value, as in strftime (also %L milliseconds, %f "
                            "the frame within the second).",
                            kDefaultFormat, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Clock overlay (dazurivedi)",
                                          "Filter/Editor/Video",
                                          "Overlays the current clock time on a video stream, drawn with dazurivedi: "
                                          "clockoverlay's pads and properties",
                                          "dazurivedi");
}

static void gst_scrivel_clock_overlay_init(GstScrivelClockOverlay *self) {
    self->clock = new Clock();
    gst_scrivel_text_base_set_defaults(GST_SCRIVEL_TEXT_BASE(self), scrivel_gst::TextHAlign::Left,
                                       scrivel_gst::TextVAlign::Top, scrivel_gst::default_clock_font());
}
