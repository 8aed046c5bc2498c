// The text an overlay shows: escapes of property texts and clock texts.
#include "timetext.h"

#include <time.h>

#include <vector>

namespace scrivel_gst {

std::string resolve_escapes(const char *text) {
    std::string out;
    if (!text) return out;
    for (const char *p = text; *p; p++) {
        if (p[0] == '\\' && (p[1] == 'n' || p[1] == '\\')) {
            out += p[1] == 'n' ? '\n' : '\\';
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string format_time(const std::string &format, int64_t seconds, bool local) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts = {};
    if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return std::string();
    // strftime returns 0 both for an empty result and for a buffer that is
    // too small; a trailing space tells them apart. A clock's text fits the
    // buffer on the stack.
    const std::string padded = format + ' ';
    char small[256];
    size_t n = strftime(small, sizeof small, padded.c_str(), &parts);
    if (n > 0) return std::string(small, n - 1);
    std::vector<char> buffer(sizeof small * 4 + padded.size() * 4);
    for (int attempt = 0; attempt < 8; attempt++) {
        n = strftime(buffer.data(), buffer.size(), padded.c_str(), &parts);
        if (n > 0) return std::string(buffer.data(), n - 1);
        buffer.resize(buffer.size() * 4);
    }
    return std::string();
}

std::string join_caption(const std::string &caption, const std::string &time) {
    if (caption.empty()) return time;
    if (caption.back() == '\n') return caption + time;
    return caption + ' ' + time;
}

}  // namespace scrivel_gst
