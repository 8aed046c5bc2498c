// The bus warnings of what an element cannot draw: font files that cannot
// be used, and a failure to draw (the library's reason, an overlay too
// large for the frame, a font size that draws no glyph, a clock format that
// gives no text or too much, memory out). Each failure is posted once per
// setting: a clock that fails every second warns once, a setting changed to
// another that fails warns again.
#ifndef SCRIVEL_GST_REPORT_H
#define SCRIVEL_GST_REPORT_H

#include <gst/gst.h>
#include <stdint.h>

#include <string>

#include "picture.h"
#include "timetext.h"

namespace scrivel_gst {

// Why nothing is drawn.
struct Failure {
    enum class Kind { None, Library, TooLarge, TooSmall, OutOfMemory, NoTimeText, TimeTextTooLong };
    Kind kind = Kind::None;
    int32_t result = SCRIVEL_OK;  // Library
    uint64_t width = 0, height = 0;  // TooLarge: the overlay's size
    uint32_t font_size = 0;          // TooSmall
    std::string format;              // the clock's format
    // The same failure, whatever the sizes of this text (which a clock
    // changes every second).
    bool operator==(const Failure &o) const {
        return kind == o.kind && result == o.result && font_size == o.font_size;
    }
};

// The failure an outcome brings (Kind::None when it drew or had nothing to draw).
Failure failure_of(const Outcome &outcome);
// The failure of a clock text (Kind::None when it gave a text).
Failure failure_of(const TimeText &text, const std::string &format);

// Posts a warning for every font file of the outcome that could not be set.
void post_font_errors(GstElement *element, const Outcome &outcome);

// Posts the warning of a failure on a frame of frame_width x frame_height,
// whose overlay may be at most `frame_multiple` times its pixels.
void post_failure(GstElement *element, const Failure &failure, int frame_width, int frame_height,
                  int frame_multiple);

// Remembers the failure last warned about, with the settings and frame
// size it came with: a failure is warned about when any of them differs.
template <typename Settings>
class WarnOnce {
public:
    bool first(const Failure &failure, const Settings &settings, int width, int height) {
        if (failure.kind == Failure::Kind::None) return false;
        if (warned_ && failure == failure_ && settings == settings_ && width == width_ && height == height_)
            return false;
        warned_ = true;
        failure_ = failure;
        settings_ = settings;
        width_ = width;
        height_ = height;
        return true;
    }
    void reset() { warned_ = false; }

private:
    bool warned_ = false;
    Failure failure_;
    Settings settings_;
    int width_ = 0, height_ = 0;
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_REPORT_H
