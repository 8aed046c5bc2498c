// The fonts an element asks its context for.
#include "fontlist.h"

#include <algorithm>

namespace scrivel_gst {

// Each entry is split at its first '=', so a path may hold '=' but not ';'. Empty text gives an
// empty map and succeeds.
bool parse_font_files(const std::string &text, FontFiles *out, std::string *error) {
    FontFiles fonts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string entry = text.substr(start, end - start);
        // When no ';' is left, end is the text's size, so this moves start past it and ends the
        // loop.
        start = end + 1;
        if (entry.empty()) continue;
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) {
            *error = "\"" + entry + "\" is not INDEX=PATH";
            return false;
        }
        uint64_t index = 0;
        for (size_t i = 0; i < equals; i++) {
            const char c = entry[i];
            // Checking after each digit keeps the 64-bit sum from overflowing: 4294967295 passes,
            // 4294967296 does not.
            if (c < '0' || c > '9' || (index = index * 10 + uint64_t(c - '0')) > UINT32_MAX) {
                *error = "\"" + entry.substr(0, equals) + "\" is not a font index";
                return false;
            }
        }
        fonts[uint32_t(index)] = entry.substr(equals + 1);
    }
    *out = std::move(fonts);
    return true;
}

FontFiles combine_fonts(const FontFiles &font_files, const std::string &font_file) {
    FontFiles fonts = font_files;
    // A non-empty font_file replaces an entry for the same index in font_files.
    if (!font_file.empty()) fonts[kLatinFontIndex] = font_file;
    return fonts;
}

}  // namespace scrivel_gst
