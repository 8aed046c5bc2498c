// textoverlay's font-desc: a Pango font description, parsed by Pango,
// whose family, weight, style and stretch fontconfig turns into a font file
// (drawn as the library's Latin font; the other scripts keep the font
// table's), and whose size gives the library's font size.
//
// The size rule: Pango draws a description of S points at S x 96 / 72
// pixels an em (its cairo font map's 96 dpi; "px" sizes are pixels
// already), times W / 640 with auto-resize on a frame W pixels wide. The
// library draws font size F at trunc(0.7 x F) pixels an em (its header's
// rule), so the element asks for the smallest F whose pixel size is that
// em rounded. Measured against Pango's own drawing of "Sans 8" to "Sans
// 72" (Noto Sans): the glyph heights and ink widths agree within a pixel
// (gst/tests/test_gst_pango.cc checks it in the elements, against Pango's).
#ifndef SCRIVEL_GST_FONTDESC_H
#define SCRIVEL_GST_FONTDESC_H

#include <stdint.h>

#include <string>

namespace scrivel_gst {

// What the element draws with from a description.
struct FontDescription {
    std::string text;  // as Pango gives it back ("Sans Bold 28"), the font-desc property's value
    std::string family;
    int weight = 400;  // PangoWeight (100 to 1000)
    int style = 0;     // PangoStyle: 0 normal, 1 oblique, 2 italic
    int stretch = 4;   // PangoStretch: 0 ultra-condensed to 8 ultra-expanded, 4 normal
    double size = 12;  // points, or pixels when absolute
    bool absolute = false;
    // The size (in points) textoverlay takes its shadow and outline widths
    // from: the description's own, 0 when it names none.
    double offsets_size = 12;
    bool operator==(const FontDescription &o) const {
        return text == o.text && family == o.family && weight == o.weight && style == o.style &&
               stretch == o.stretch && size == o.size && absolute == o.absolute && offsets_size == o.offsets_size;
    }
};

// Parses a description with pango_font_description_from_string; the
// fields it leaves unset are those of `defaults` (textoverlay draws them
// from its Pango context's description).
FontDescription parse_font_description(const std::string &text, const FontDescription &defaults);

// The description Pango's default context draws with ("serif 12"), and
// clockoverlay's and timeoverlay's ("Monospace 18", with the offsets of 12
// points, as theirs have until a font-desc is set).
FontDescription default_text_font();
FontDescription default_clock_font();

// The file fontconfig matches to the description's family, weight, style
// and stretch (its first face is drawn), with the family it found; empty
// when fontconfig finds none.
struct FontFile {
    std::string path, family;
    bool substituted = false;  // a family was asked for that is not the one found (nor a generic name)
};
FontFile find_font_file(const FontDescription &description);

// Pixels an em of a description drawn at `size` (its points, or pixels
// when absolute) on frames scaled by `scale` (auto-resize).
double em_pixels(double size, bool absolute, double scale);

// The library font size that draws an em of round(em_pixels) pixels.
uint32_t library_font_size(double em_pixels);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_FONTDESC_H
