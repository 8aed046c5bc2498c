// The text an overlay shows: escapes of property texts and clock texts.
#include "timetext.h"

#include <gst/gst.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

namespace scrivel_gst {
namespace {

// Builds overlay strings from property texts and nanosecond times. For a clock text, format_time
// clamps the time, has expand fill in the conversions that strftime lacks or would count
// differently, and leaves the rest to strftime. resolution_of reads the same format to pick the
// unit in which time_step numbers a time. Dates go through GLib instead, and durations through a
// fixed layout. The functions share no state beyond constants.
constexpr int64_t kSecond = 1000000000;

// Frames of one second, and the digits a frame number within it takes.
int frame_digits(Rate rate) {
    // The highest frame number is the rate rounded up, less one: 30000/1001 gives 29 and two
    // digits, 120/1 gives 119 and three. The rate must be known, as expand checks first.
    const uint64_t last = gst_util_uint64_scale_ceil(1, uint64_t(rate.numerator), uint64_t(rate.denominator)) - 1;
    int digits = 2;
    for (uint64_t v = last; v >= 100; v /= 10) digits++;
    return digits;
}

// The frame within the second of a time.
uint64_t frame_in_second(int64_t nanoseconds, Rate rate) {
    const uint64_t within = uint64_t(nanoseconds % kSecond);
    // Rounds down, so half a second at 30000/1001 (14.985 frames) is frame 14.
    return gst_util_uint64_scale(within, uint64_t(rate.numerator), uint64_t(rate.denominator) * kSecond);
}

// The format with this library's conversions (and the hours of a duration)
// replaced by their digits, for strftime to do the rest.
std::string expand(const std::string &format, int64_t nanoseconds, bool local, Rate rate) {
    const int64_t seconds = nanoseconds / kSecond;
    const int64_t hours = seconds / 3600;
    char digits[32];
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[i + 1];
        if (c == 'L') {
            snprintf(digits, sizeof digits, "%03d", int(nanoseconds % kSecond / 1000000));
        } else if (c == 'f') {
            if (rate.known())
                snprintf(digits, sizeof digits, "%0*" PRIu64, frame_digits(rate), frame_in_second(nanoseconds, rate));
            else
                snprintf(digits, sizeof digits, "--");
        } else if (!local && (c == 'H' || c == 'T' || c == 'R')) {
            // Hours come from the whole duration, not the hour of the day, so 90000 seconds give
            // 25. Minutes and seconds stay conversions for strftime.
            snprintf(digits, sizeof digits, "%02" PRId64 "%s", hours, c == 'T' ? ":%M:%S" : c == 'R' ? ":%M" : "");
        } else if (!local && c == 's') {
            // strftime would read the broken-down time as local time here, shifting a duration by
            // the zone's offset.
            snprintf(digits, sizeof digits, "%" PRId64, seconds);
        } else {
            // Both characters are consumed together, so the H of "%%H" is not taken for a
            // conversion.
            out += '%';
            out += c;  // "%%" stays one escaped percent sign
            i++;
            continue;
        }
        out += digits;
        i++;
    }
    return out;
}

}  // namespace

std::string resolve_escapes(const char *text) {
    std::string out;
    if (!text) return out;
    for (const char *p = text; *p; p++) {
        // At the last character p[1] is the terminating NUL, so a lone trailing backslash is
        // copied as it is.
        if (p[0] == '\\' && (p[1] == 'n' || p[1] == '\\')) {
            out += p[1] == 'n' ? '\n' : '\\';
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

Resolution resolution_of(const std::string &format, Rate rate) {
    Resolution r = Resolution::Seconds;
    for (size_t i = 0; i + 1 < format.size(); i++) {
        if (format[i] != '%') continue;
        const char c = format[++i];
        // Frames win at once, while milliseconds are only noted because %f may still follow.
        if (c == 'f' && rate.known()) return Resolution::Frames;
        if (c == 'L') r = Resolution::Milliseconds;
    }
    return r;
}

int64_t time_step(int64_t nanoseconds, Resolution resolution, Rate rate) {
    switch (resolution) {
        case Resolution::Frames:
            // Counts frames from time zero, not within the second. Needs a known rate and a time
            // of 0 or more, as both are cast to unsigned.
            return int64_t(gst_util_uint64_scale(uint64_t(nanoseconds), uint64_t(rate.numerator),
                                                 uint64_t(rate.denominator) * kSecond));
        case Resolution::Milliseconds: return nanoseconds / 1000000;
        case Resolution::Seconds: break;
    }
    return nanoseconds / kSecond;
}

TimeText format_time(const std::string &format, int64_t nanoseconds, bool local, Rate rate) {
    TimeText out;
    // Must precede the divisions and the unsigned casts in expand's helpers.
    if (nanoseconds < 0) nanoseconds = 0;
    time_t t = static_cast<time_t>(nanoseconds / kSecond);
    struct tm parts = {};
    // A duration uses UTC so that zero reads 00:00:00 in every time zone.
    if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) {
        out.status = TimeText::Status::Empty;
        return out;
    }
    // strftime returns 0 both for an empty result and for a buffer that is
    // too small; a trailing space tells them apart. A clock's text fits the
    // buffer on the stack; one more attempt takes the longest text made.
    const std::string padded = expand(format, nanoseconds, local, rate) + ' ';
    char small[256];
    size_t n = strftime(small, sizeof small, padded.c_str(), &parts);
    if (n > 0) {
        out.text.assign(small, n - 1);
    } else {
        // The two extra bytes hold the padding space and the NUL, so a text of exactly
        // kMaxTimeTextBytes still fits.
        std::vector<char> buffer(kMaxTimeTextBytes + 2);
        n = strftime(buffer.data(), buffer.size(), padded.c_str(), &parts);
        if (n == 0) {
            out.status = TimeText::Status::TooLong;
            return out;
        }
        out.text.assign(buffer.data(), n - 1);
    }
    if (out.text.empty()) out.status = TimeText::Status::Empty;
    return out;
}

std::string format_duration(uint64_t nanoseconds) {
    // For example, 3723004000000 ns are 3723 s, shown as 1:02:03.004.
    const uint64_t seconds = nanoseconds / kSecond;
    char text[64];
    snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u.%03u", seconds / 3600, unsigned(seconds / 60 % 60),
             unsigned(seconds % 60), unsigned(nanoseconds % kSecond / 1000000));
    return text;
}

TimeText format_date(GDateTime *epoch, double seconds, const std::string &format) {
    TimeText out;
    // Gives a new date, or null when the result is out of GLib's range; the caller keeps its own
    // reference to epoch.
    GDateTime *date = epoch ? g_date_time_add_seconds(epoch, seconds) : nullptr;
    gchar *text = date ? g_date_time_format(date, format.c_str()) : nullptr;
    if (date) g_date_time_unref(date);
    if (!text || !*text)
        out.status = TimeText::Status::Empty;
    else if (strlen(text) > kMaxTimeTextBytes)
        out.status = TimeText::Status::TooLong;
    else
        out.text = text;
    g_free(text);
    return out;
}

std::string join_caption(const std::string &caption, const std::string &time) {
    // Must come first, since back() needs a non-empty string.
    if (caption.empty()) return time;
    if (caption.back() == '\n') return caption + time;
    return caption + ' ' + time;
}

}  // namespace scrivel_gst
