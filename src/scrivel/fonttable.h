// The font table: the file, family and scripts of every font index, and
// the lookups made from it.
#ifndef SCRIVEL_FONTTABLE_H
#define SCRIVEL_FONTTABLE_H

#include <stdint.h>

#include <vector>

#include <glib.h>

#include "base/base.h"

// 18 fonts chosen by script, the catch-all among them, then the extra fonts
// tried for what those lack.
constexpr int NUM_FONTS = 147;
constexpr int32_t LATIN_FONT_INDEX = 12;
constexpr int32_t FALLBACK_FONT_INDEX = 17;  // the catch-all
constexpr int32_t FIRST_EXTRA_FONT_INDEX = 18;
constexpr int32_t DEVANAGARI_FONT_INDEX = FIRST_EXTRA_FONT_INDEX;

// The table's path of a font index (or the test seam's); null, logged, for
// an index outside the table.
SCRIVEL_HIDDEN const char *get_font_path(uint32_t font_index);
// Test seam: points one font-table entry at another path (null restores it).
SCRIVEL_HIDDEN void scrivel_set_font_path(uint32_t font_index, const char *path);
// The family name the table's file of a font index reports; null for the
// catch-all and outside the table.
SCRIVEL_HIDDEN const char *table_font_family(int32_t font_index);
// The table's font index of a family name, or -1.
SCRIVEL_HIDDEN int32_t table_family_font_index(const char *family);
// The font chosen for a script before any glyph is tested (the catch-all
// for every script no font of the first 18 is chosen for).
SCRIVEL_HIDDEN int32_t table_script_font_index(GUnicodeScript script);
// The extra fonts tried, in order, for a character of the script.
SCRIVEL_HIDDEN const std::vector<int32_t> &table_extra_fonts(GUnicodeScript script);

#endif  // SCRIVEL_FONTTABLE_H
