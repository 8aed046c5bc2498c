// The text an overlay shows: escapes of property texts and clock texts.
#ifndef SCRIVEL_GST_TIMETEXT_H
#define SCRIVEL_GST_TIMETEXT_H

#include <stdint.h>

#include <string>

#include "dazurivedi.h"

typedef struct _GDateTime GDateTime;

namespace scrivel_gst {

// Turns the two-character sequences \n into a line break and \\ into one
// backslash; every other byte stays (gst-launch-1.0 cannot pass a newline
// otherwise).
std::string resolve_escapes(const char *text);

// A frame rate; 0 frames a second when it is not known.
struct Rate {
    int numerator = 0, denominator = 1;
    bool known() const { return numerator > 0 && denominator > 0; }
};

// How finely a clock format shows time: whole seconds, or with %L
// milliseconds, or with %f frames (when the rate is known).
enum class Resolution { Seconds, Milliseconds, Frames };
Resolution resolution_of(const std::string &format, Rate rate);

// Which step of its resolution a time (nanoseconds) is in: the clock's text
// changes only from one step to the next.
int64_t time_step(int64_t nanoseconds, Resolution resolution, Rate rate);

// The longest clock text made, in bytes: no line of more bytes than the
// library's widest line has pixels is drawn (a character of a clock is at
// least a pixel wide at every size drawn), and a format that asks for more
// (a field width of 2147483647, say) costs one bounded attempt, not a
// buffer grown to the asked size.
constexpr size_t kMaxTimeTextBytes = SCRIVEL_MAX_WIDTH;

// A clock text, and whether the format gave one.
struct TimeText {
    enum class Status { Ok, Empty, TooLong };
    std::string text;  // empty unless Ok
    Status status = Status::Ok;
};

// strftime of a time in nanoseconds: wall-clock time since the epoch in
// local time, or a duration (a running, buffer or stream time) counted
// from 00:00:00. Besides strftime's conversions: %L the milliseconds
// (000-999) and %f the frame within the second (00 up to the rate, "--"
// without one). In a duration %H, %T and %R count hours on past 24 and %s
// gives the whole seconds. Empty when the format gives no text, TooLong
// when it gives more than kMaxTimeTextBytes.
TimeText format_time(const std::string &format, int64_t nanoseconds, bool local, Rate rate = Rate());

// A duration as timeoverlay shows it: hours (not padded, any number),
// minutes, seconds and milliseconds, "1:02:03.004".
std::string format_duration(uint64_t nanoseconds);

// A time as a date: `seconds` after `epoch` in the epoch's zone, formatted
// with g_date_time_format (Empty for a format GLib refuses or that gives
// nothing, TooLong beyond kMaxTimeTextBytes).
TimeText format_date(GDateTime *epoch, double seconds, const std::string &format);

// The caption followed by the time: on the same line after a space, or
// directly when the caption ends with a line break. An empty caption gives
// the time alone.
std::string join_caption(const std::string &caption, const std::string &time);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_TIMETEXT_H
