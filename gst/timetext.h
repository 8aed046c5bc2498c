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

// strftime of a time given in whole seconds: wall-clock seconds since the
// epoch in local time, or a running time from 00:00:00 (UTC, no zone).
std::string format_time(const std::string &format, int64_t seconds, bool local);

// The caption followed by the time: on the same line after a space, or
// directly when the caption ends with a line break. An empty caption gives
// the time alone.
std::string join_caption(const std::string &caption, const std::string &time);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_TIMETEXT_H
