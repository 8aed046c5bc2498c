// Choosing a font for every character before shaping, and mapping every
// shaped glyph back to a font index.
#ifndef SCRIVEL_FONTSELECT_H
#define SCRIVEL_FONTSELECT_H

#include <stdint.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>

#include "base/base.h"

// The font chosen last by convert_unichar_to_font_index in this thread,
// shared by every context the thread uses (combining marks take it).
// Thread-local storage without a per-thread constructor (__thread): across
// files clang would otherwise call an initialisation hook that never exists.
SCRIVEL_HIDDEN extern __thread int32_t last_font_index;

// The font of a character after the one of previous_font_index: white space
// keeps the font before it (except after Arabic), anything else is chosen by
// convert_unichar_to_font_index.
SCRIVEL_HIDDEN int32_t select_font_index(scrivel_t *self, gunichar c, int32_t pixel_size,
                                         int32_t previous_font_index);
// The font of a character by its script, then the catch-all, then the extra
// fonts of its script; stored in last_font_index.
SCRIVEL_HIDDEN int32_t convert_unichar_to_font_index(scrivel_t *self, gunichar c,
                                                     int32_t pixel_size);
SCRIVEL_HIDDEN int32_t script_to_font_index(GUnicodeScript script);
// The font index of a glyph shaped from face (by its family name), and
// whether it stands in a blob of its own.
SCRIVEL_HIDDEN int32_t family_to_font_index(const scrivel_t *self, FT_Face face,
                                            uint32_t glyph_index, bool *single_blob);

#endif  // SCRIVEL_FONTSELECT_H
