// Pango markup as textoverlay takes it (its text property, and text
// buffers in pango-markup): parsed by Pango's parser into the plain text
// drawn, entities resolved. A foreground colour (and alpha) that covers
// the whole text becomes the text's colour; every other attribute (bold,
// italics, sizes, fonts, colours of part of the text, ...) is not drawn
// and is named, for one debug message.
#ifndef SCRIVEL_GST_MARKUP_H
#define SCRIVEL_GST_MARKUP_H

#include <stdint.h>

#include <string>

namespace scrivel_gst {

struct Markup {
    std::string text;      // the plain text
    bool valid = true;     // false: not markup Pango parses; `text` is then the input as it is
    std::string error;     // Pango's reason when not valid
    bool has_color = false;
    uint32_t color = 0;    // 0xRRGGBB of the whole text
    bool has_alpha = false;
    uint32_t alpha = 255;  // of the whole text
    std::string dropped;   // the attributes not drawn, by name, comma-separated
    // The text colour 0xAARRGGBB: `base` with what the markup sets for the whole text.
    uint32_t color_over(uint32_t base) const;
};

// The text textoverlay lays out: tabs and carriage returns are spaces.
Markup parse_markup(const std::string &markup);

// The same text without markup: escaped for the parser is what
// textoverlay does with utf8 text buffers, so it is the text as it is.
Markup plain_text(const std::string &text);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_MARKUP_H
