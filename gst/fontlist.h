// The fonts an element asks its context for: font indices pointed at other
// files by the font-file and font-files properties.
#ifndef SCRIVEL_GST_FONTLIST_H
#define SCRIVEL_GST_FONTLIST_H

#include <stdint.h>

#include <map>
#include <string>

namespace scrivel_gst {

// Font index -> file; indices not listed keep the built-in file.
using FontFiles = std::map<uint32_t, std::string>;

// The index of the Latin font, which font-file sets.
constexpr uint32_t kLatinFontIndex = 12;

// Parses "INDEX=PATH;INDEX=PATH;..." (decimal indices; empty entries are
// skipped; a later entry for an index replaces an earlier one). False, with
// the reason, for anything else; out is then unchanged.
bool parse_font_files(const std::string &text, FontFiles *out, std::string *error);

// The fonts of both properties: font-files, with font-file (when not empty)
// for the Latin font.
FontFiles combine_fonts(const FontFiles &font_files, const std::string &font_file);

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_FONTLIST_H
