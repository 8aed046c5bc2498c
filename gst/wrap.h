// Lines broken to a width, as textoverlay's wrap-mode breaks them: at the
// line-break opportunities of Unicode's line breaking (Pango's log
// attributes), widths measured by the caller (the library's own layout of
// each candidate line).
#ifndef SCRIVEL_GST_WRAP_H
#define SCRIVEL_GST_WRAP_H

#include <functional>
#include <string>

namespace scrivel_gst {

// Pango's wrap modes, with their values (those of textoverlay's wrap-mode).
enum class WrapMode { None = -1, Word = 0, Char = 1, WordChar = 2 };

// The logical width of one line (no line break in it), in pixels.
using MeasureLine = std::function<double(const std::string &line)>;

// The text with each of its lines ('\n' ends one) broken into lines that
// measure at most `width`: Word breaks between words only (a word wider
// than the width stands alone on its line), Char between any two
// characters (grapheme clusters), WordChar between words and, for a word
// wider than the width, inside it. White space at a break is dropped (as
// Pango lets it hang past the line's end); a line keeps at least one
// character. Text that is not valid UTF-8 is made valid first (U+FFFD).
// None, or a width of 0 or less, gives the text as it is.
std::string wrap_text(const std::string &text, WrapMode mode, double width, const MeasureLine &measure);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_WRAP_H
