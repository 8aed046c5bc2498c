// The bus warnings of what an element cannot draw.
#include "report.h"

#include <inttypes.h>

#include "messages.h"

// Sorts what went wrong in a draw or a clock text into one Failure, and words failures and font
// errors as element warnings on the bus. The failure_of overloads classify and copy the numbers a
// message needs; post_failure picks the wording by kind. Nothing here remembers what was posted,
// so repeats must be held back by the caller, for which WarnOnce is there.
#define GST_CAT_DEFAULT scrivel_gst_debug

namespace scrivel_gst {

// The first cause that matches wins: with out_of_memory set and a failing result code too, memory
// is reported and the code is dropped. Font errors are not looked at, so an outcome with nothing
// else gives Kind::None.
Failure failure_of(const Outcome &outcome) {
    Failure f;
    if (outcome.out_of_memory) {
        f.kind = Failure::Kind::OutOfMemory;
    } else if (outcome.too_small) {
        f.kind = Failure::Kind::TooSmall;
        f.font_size = outcome.small_size;
    } else if (outcome.too_large) {
        f.kind = Failure::Kind::TooLarge;
        f.width = outcome.refused_width;
        f.height = outcome.refused_height;
    } else if (outcome.result != SCRIVEL_OK) {
        f.kind = Failure::Kind::Library;
        f.result = outcome.result;
    }
    return f;
}

Failure failure_of(const TimeText &text, const std::string &format) {
    Failure f;
    if (text.status == TimeText::Status::Empty) f.kind = Failure::Kind::NoTimeText;
    if (text.status == TimeText::Status::TooLong) f.kind = Failure::Kind::TimeTextTooLong;
    // The format is kept for the message alone: Failure's comparison leaves it out, so a new
    // format that fails the same way counts as new only through the settings WarnOnce compares.
    if (f.kind != Failure::Kind::None) f.format = format;
    return f;
}

void post_font_errors(GstElement *element, const Outcome &outcome) {
    for (const auto &e : outcome.font_errors)
        GST_ELEMENT_WARNING(element, RESOURCE, OPEN_READ, ("Could not use the font file \"%s\"", e.path.c_str()),
                            ("font index %u: %s; the font drawn before stays", e.index, scrivel_err_to_str(e.result)));
}

void post_failure(GstElement *element, const Failure &f, int frame_width, int frame_height, int frame_multiple) {
    switch (f.kind) {
        case Failure::Kind::None: break;
        case Failure::Kind::TooLarge:
            GST_ELEMENT_WARNING(element, LIBRARY, FAILED, ("The text is too large to draw"),
                                ("its overlay would be %" PRIu64 " x %" PRIu64
                                 " pixels, more than %d times the %d x %d frame",
                                 f.width, f.height, frame_multiple, frame_width, frame_height));
            break;
        case Failure::Kind::TooSmall:
            // By the header's rule a font size of 2 gives 1.4, truncated to 1 pixel, which is
            // below kMinPixelSize; a size of 3 gives 2 and reaches it.
            GST_ELEMENT_WARNING(element, LIBRARY, SETTINGS, ("The text is too small to draw"),
                                ("font size %u draws glyphs of %u pixels; the fonts draw none below %u", f.font_size,
                                 library_pixel_size(f.font_size), kMinPixelSize));
            break;
        case Failure::Kind::OutOfMemory:
            GST_ELEMENT_WARNING(element, LIBRARY, FAILED, ("Could not draw the text"), ("out of memory"));
            break;
        case Failure::Kind::NoTimeText:
            GST_ELEMENT_WARNING(element, LIBRARY, SETTINGS, ("The time format gives no text"),
                                ("time format \"%s\"", f.format.c_str()));
            break;
        case Failure::Kind::TimeTextTooLong:
            GST_ELEMENT_WARNING(element, LIBRARY, SETTINGS, ("The time format gives too long a text"),
                                ("time format \"%s\" gives more than %zu bytes", f.format.c_str(),
                                 kMaxTimeTextBytes));
            break;
        case Failure::Kind::Library:
            GST_ELEMENT_WARNING(element, LIBRARY, FAILED, ("Could not draw the text"), ("%s",
                                scrivel_err_to_str(f.result)));
            break;
    }
}

}  // namespace scrivel_gst
