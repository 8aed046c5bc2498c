// scriveltimeoverlay: a buffer's time after the text, as timeoverlay shows
// it: its timestamp, stream time, running time (or the running time since
// the first buffer), its time code meta or a reference timestamp meta, as
// H:MM:SS.mmm or, counted from an epoch, as a date.
#include <gst/video/video.h>

#include <string>

#include "gobjects.h"
#include "textoverlays.h"
#include "timetext.h"

namespace {

// Writes a time after the text property for each video buffer the base asks about. The settings
// live in Times, which the property functions read and write under the object lock; frame_text
// copies them under that lock and formats after releasing it. time_of picks a nanosecond count for
// the chosen line, which is then written as a duration or as a date counted from the epoch, while
// time codes take their own path. The first running time carries over between buffers until
// restart clears it.
enum class TimeLine { BufferTime, StreamTime, RunningTime, TimeCode, ElapsedRunningTime, ReferenceTimestamp };

const char *const kDefaultDateFormat = "%F %T";

// What the properties hold, under the object lock.
struct Times {
    TimeLine line = TimeLine::BufferTime;
    bool as_dates = false;
    // An owned reference, like reference_caps below. Either may become null through its property,
    // so the users of both check first.
    GDateTime *epoch = g_date_time_new_utc(1900, 1, 1, 0, 0, 0);
    std::string date_format = kDefaultDateFormat;
    GstCaps *reference_caps = gst_caps_from_string("timestamp/x-ntp");
    // Stays none until time_of first runs for the elapsed line, then keeps its value even if the
    // line is changed and changed back.
    GstClockTime first_running_time = GST_CLOCK_TIME_NONE;  // the streaming thread's
    ~Times() {
        if (epoch) g_date_time_unref(epoch);
        gst_clear_caps(&reference_caps);
    }
};

// PROP_0 only takes up the value 0, which GObject does not accept as a property id.
enum { PROP_0, PROP_TIME_MODE, PROP_SHOW_TIMES_AS_DATES, PROP_DATETIME_EPOCH, PROP_DATETIME_FORMAT,
       PROP_REFERENCE_TIMESTAMP_CAPS };

GType time_line_type() {
    // Static because GLib refers to a registered enum's values rather than copying them; the entry
    // with null names ends the array.
    static const GEnumValue values[] = {
        {int(TimeLine::BufferTime), "buffer-time", "buffer-time"},
        {int(TimeLine::StreamTime), "stream-time", "stream-time"},
        {int(TimeLine::RunningTime), "running-time", "running-time"},
        {int(TimeLine::TimeCode), "time-code", "time-code"},
        {int(TimeLine::ElapsedRunningTime), "elapsed-running-time", "elapsed-running-time"},
        {int(TimeLine::ReferenceTimestamp), "reference-timestamp", "reference-timestamp"},
        {0, nullptr, nullptr}};
    static gsize once = 0;
    return scrivel_gst::enum_type("GstScrivelTimeOverlayTimeLine", values, &once);
}

}  // namespace

struct _GstScrivelTimeOverlay {
    GstScrivelTextBase parent;
    // A pointer, since GObject allocates the instance as raw zeroed memory and runs no C++
    // constructors or destructors on it. Instance init creates the object and finalize deletes it.
    Times *times;
};

G_DEFINE_TYPE(GstScrivelTimeOverlay, gst_scrivel_time_overlay, GST_TYPE_SCRIVEL_TEXT_BASE)
GST_ELEMENT_REGISTER_DEFINE(scriveltimeoverlay, "scriveltimeoverlay", GST_RANK_NONE, GST_TYPE_SCRIVEL_TIME_OVERLAY)

namespace {

// The buffer's time in the chosen line (none without one).
GstClockTime time_of(Times &t, TimeLine line, GstCaps *reference_caps, GstBuffer *buffer, const GstSegment &segment) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    switch (line) {
        case TimeLine::StreamTime: return gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts);
        case TimeLine::RunningTime: return gst_segment_to_running_time(&segment, GST_FORMAT_TIME, pts);
        case TimeLine::ElapsedRunningTime: {
            const GstClockTime running = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, pts);
            // The first buffer becomes the zero point: if it runs at 2 s it shows 0, and one at 5
            // s shows 3 s.
            if (!GST_CLOCK_TIME_IS_VALID(t.first_running_time)) t.first_running_time = running;
            return running - t.first_running_time;
        }
        case TimeLine::ReferenceTimestamp: {
            GstReferenceTimestampMeta *meta =
                reference_caps ? gst_buffer_get_reference_timestamp_meta(buffer, reference_caps) : nullptr;
            // Without caps to look for, or without a matching meta, the result is 0 and not none,
            // so a zero time is shown instead of a blank.
            return meta ? meta->timestamp : 0;
        }
        // frame_text handles time codes before calling here; the case is listed so that the switch
        // names every line, and it would yield the plain timestamp.
        case TimeLine::BufferTime:
        case TimeLine::TimeCode: break;
    }
    return pts;
}

void frame_text(GstScrivelTextBase *base, GstBuffer *buffer, const scrivel_gst::FrameInput &input,
                scrivel_gst::FrameText *out) {
    Times &t = *GST_SCRIVEL_TIME_OVERLAY(base)->times;
    // Copies are taken so that the lock is not held while formatting. The extra references keep
    // the epoch and caps alive if set_property replaces them in the meantime.
    GST_OBJECT_LOCK(base);
    const TimeLine line = t.line;
    const bool as_dates = t.as_dates;
    GDateTime *epoch = t.epoch ? g_date_time_ref(t.epoch) : nullptr;
    const std::string date_format = t.date_format;
    GstCaps *reference_caps = t.reference_caps ? gst_caps_ref(t.reference_caps) : nullptr;
    GST_OBJECT_UNLOCK(base);

    std::string time;
    // The base keeps out from one buffer to the next, so a failure from an earlier date would
    // otherwise linger after the line or format changed.
    out->failure = scrivel_gst::Failure();
    if (line == TimeLine::TimeCode) {
        // This path does not need a buffer timestamp. A missing meta shows as all zeros, and
        // g_free accepts the null code that results.
        GstVideoTimeCodeMeta *meta = gst_buffer_get_video_time_code_meta(buffer);
        gchar *code = meta ? gst_video_time_code_to_string(&meta->tc) : nullptr;
        time = code ? code : "00:00:00:00";
        g_free(code);
    } else if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        // A buffer without a timestamp never gets here and leaves the time empty.
        const GstClockTime ts = time_of(t, line, reference_caps, buffer, input.segment);
        // Segment conversion gives none for a timestamp outside the segment; the text is then
        // shown with no time.
        if (!GST_CLOCK_TIME_IS_VALID(ts)) {
            time.clear();
        } else if (as_dates) {
            // The count is in nanoseconds, so 1500000000 is passed as 1.5 seconds from the epoch.
            const scrivel_gst::TimeText date = scrivel_gst::format_date(epoch, double(ts) / GST_SECOND, date_format);
            out->failure = scrivel_gst::failure_of(date, date_format);
            time = date.text;
        } else {
            time = scrivel_gst::format_duration(ts);
        }
    }
    if (epoch) g_date_time_unref(epoch);
    if (reference_caps) gst_caps_unref(reference_caps);
    out->markup.assign(input.text);
    // The separator depends on the text alone: "At" with the fallback time code gives "At
    // 00:00:00:00", and empty text gives the time with no leading space.
    if (!input.text.empty()) out->markup += ' ';
    out->markup += time;
}

void restart(GstScrivelTextBase *base) {
    // The next buffer shown with the elapsed line sets a new zero point.
    GST_SCRIVEL_TIME_OVERLAY(base)->times->first_running_time = GST_CLOCK_TIME_NONE;
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    Times &t = *GST_SCRIVEL_TIME_OVERLAY(object)->times;
    GST_OBJECT_LOCK(object);
    switch (id) {
        case PROP_TIME_MODE: t.line = TimeLine(g_value_get_enum(value)); break;
        case PROP_SHOW_TIMES_AS_DATES: t.as_dates = g_value_get_boolean(value); break;
        case PROP_DATETIME_EPOCH:
            if (t.epoch) g_date_time_unref(t.epoch);
            // Takes a reference of its own, after the old one is released. A null value stores
            // null, which frame_text passes on as a null epoch.
            t.epoch = static_cast<GDateTime *>(g_value_dup_boxed(value));
            break;
        case PROP_DATETIME_FORMAT:
            // A std::string cannot be built from a null pointer, so null is stored as an empty
            // format and reads back as one.
            t.date_format = g_value_get_string(value) ? g_value_get_string(value) : "";
            break;
        case PROP_REFERENCE_TIMESTAMP_CAPS:
            // Releases the old caps and nulls the pointer; it accepts caps that are already null.
            gst_clear_caps(&t.reference_caps);
            t.reference_caps = static_cast<GstCaps *>(g_value_dup_boxed(value));
            break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(object);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    Times &t = *GST_SCRIVEL_TIME_OVERLAY(object)->times;
    GST_OBJECT_LOCK(object);
    switch (id) {
        case PROP_TIME_MODE: g_value_set_enum(value, int(t.line)); break;
        case PROP_SHOW_TIMES_AS_DATES: g_value_set_boolean(value, t.as_dates); break;
        // The value receives its own reference, as the caps do below, and the string is copied, so
        // the caller can use them after the lock is released.
        case PROP_DATETIME_EPOCH: g_value_set_boxed(value, t.epoch); break;
        case PROP_DATETIME_FORMAT: g_value_set_string(value, t.date_format.c_str()); break;
        case PROP_REFERENCE_TIMESTAMP_CAPS: g_value_set_boxed(value, t.reference_caps); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(object);
}

void finalize(GObject *object) {
    // Must come before the parent's finalize, after which the instance can no longer be used to
    // reach times.
    delete GST_SCRIVEL_TIME_OVERLAY(object)->times;
    G_OBJECT_CLASS(gst_scrivel_time_overlay_parent_class)->finalize(object);
}

}  // namespace

static void gst_scrivel_time_overlay_class_init(GstScrivelTimeOverlayClass *klass) {
    GObjectClass *o = G_OBJECT_CLASS(klass);
    // The accessors are set before the properties are installed, because GObject refuses a
    // readable or writable property on a class that lacks the matching function.
    o->set_property = set_property;
    o->get_property = get_property;
    o->finalize = finalize;
    GST_SCRIVEL_TEXT_BASE_CLASS(klass)->frame_text = frame_text;
    GST_SCRIVEL_TEXT_BASE_CLASS(klass)->restart = restart;
    const GParamFlags rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    // The default given here only describes the property. Without a construct flag GObject does
    // not apply it, so the initial value comes from Times and the two must agree.
    g_object_class_install_property(o, PROP_TIME_MODE,
                                    g_param_spec_enum("time-mode", "Time Mode", "What time to show", time_line_type(),
                                                      int(TimeLine::BufferTime), rw));
    // Boxed specs carry no default, so the 1900 epoch and the reference caps are set only by
    // Times.
    g_object_class_install_property(
        o, PROP_DATETIME_EPOCH,
        g_param_spec_boxed("datetime-epoch", "Datetime Epoch",
                           "When showing times as dates, the initial date from which time is counted, if not "
                           "specified prime epoch is used (1900-01-01)",
                           G_TYPE_DATE_TIME, rw));
    g_object_class_install_property(
        o, PROP_DATETIME_FORMAT,
        g_param_spec_string("datetime-format", "Datetime Format",
                            "When showing times as dates, the format to render date and time in", kDefaultDateFormat,
                            rw));
    g_object_class_install_property(
        o, PROP_SHOW_TIMES_AS_DATES,
        g_param_spec_boolean("show-times-as-dates", "Show times as dates",
                             "Whether to display times, counted from datetime-epoch, as dates", FALSE, rw));
    g_object_class_install_property(
        o, PROP_REFERENCE_TIMESTAMP_CAPS,
        g_param_spec_boxed("reference-timestamp-caps", "Reference Timestamp Caps",
                           "Caps to use for the reference timestamp time mode", GST_TYPE_CAPS, rw));
    // Marks the enum as part of the plugin's interface for GStreamer's documentation tools.
    gst_type_mark_as_plugin_api(time_line_type(), GstPluginAPIFlags(0));
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Time overlay (dazurivedi)",
                                          "Filter/Editor/Video",
                                          "Overlays buffer time stamps on a video stream, drawn with dazurivedi: "
                                          "timeoverlay's pads and properties",
                                          "dazurivedi");
}

static void gst_scrivel_time_overlay_init(GstScrivelTimeOverlay *self) {
    // Instance init runs before any property can be set, so the accessors find times in place.
    self->times = new Times();
    // The base's instance init has already run, so these replace the alignments and font it
    // started with.
    gst_scrivel_text_base_set_defaults(GST_SCRIVEL_TEXT_BASE(self), scrivel_gst::TextHAlign::Left,
                                       scrivel_gst::TextVAlign::Top, scrivel_gst::default_clock_font());
}
