// The text an overlay shows: escapes of property texts and clock texts.
#ifndef SCRIVEL_GST_TIMETEXT_H
#define SCRIVEL_GST_TIMETEXT_H

#include <stdint.h>

#include <string>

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

// strftime of a time in nanoseconds: wall-clock time since the epoch in
// local time, or a duration (a running, buffer or stream time) counted
// from 00:00:00. Besides strftime's conversions: %L the milliseconds
// (000-999) and %f the frame within the second (00 up to the rate, "--"
// without one). In a duration %H, %T and %R count hours on past 24 and %s
// gives the whole seconds.
std::string format_time(const std::string &format, int64_t nanoseconds, bool local, Rate rate = Rate());

// The caption followed by the time: on the same line after a space, or
// directly when the caption ends with a line break. An empty caption gives
// the time alone.
std::string join_caption(const std::string &caption, const std::string &time);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_TIMETEXT_H
