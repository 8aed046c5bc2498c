// Choosing a font for every character before shaping (by Unicode script,
// then the catch-all, then the extra fonts), and the glyphs that stand in a
// blob of their own.
#ifndef SCRIVEL_FONTSELECT_H
#define SCRIVEL_FONTSELECT_H

#include <stdint.h>

#include <unordered_set>

#include <glib.h>

#include "base/base.h"
#include "scrivel/fonts.h"

// What a context keeps of its font choices: the characters it has logged as
// drawn by no font, and the single-blob glyphs of its Latin font (also the
// context's public single_blob_index_list).
struct FontChoice {
    std::unordered_set<gunichar> without_font;
    glyph_index_list_t single_blobs = {};

    FontChoice() = default;
    FontChoice(const FontChoice &) = delete;
    FontChoice &operator=(const FontChoice &) = delete;
    ~FontChoice() { g_free(single_blobs.indices); }
};

// The font chosen last by convert_unichar_to_font_index in this thread,
// shared by every context the thread uses (combining marks take it).
// Thread-local storage without a per-thread constructor (__thread): across
// files clang would otherwise call an initialisation hook that never exists.
SCRIVEL_HIDDEN extern __thread int32_t last_font_index;

// The font of a character after the one of previous_font_index: white space
// keeps the font before it (except after Arabic), anything else is chosen by
// convert_unichar_to_font_index.
SCRIVEL_HIDDEN int32_t select_font_index(FontContexts &fonts, FontChoice &choice, gunichar c,
                                         int32_t pixel_size, int32_t previous_font_index);
// The font of a character by its script, then the catch-all, then the extra
// fonts of its script; stored in last_font_index.
SCRIVEL_HIDDEN int32_t convert_unichar_to_font_index(FontContexts &fonts, FontChoice &choice,
                                                     gunichar c, int32_t pixel_size);
SCRIVEL_HIDDEN int32_t script_to_font_index(GUnicodeScript script);

// Fills the list with the glyphs of the Latin font that always stand in a
// blob of their own (digits and accents), sorted; empty when the Latin font
// cannot be had.
SCRIVEL_HIDDEN void generate_single_blob_index_list(FontContexts &fonts, glyph_index_list_t &list);
SCRIVEL_HIDDEN int compare_glyph_indices(const void *a, const void *b);
// Whether a glyph shaped with the font of font_index stands in a blob of its
// own: the digits and accents of the Latin font.
SCRIVEL_HIDDEN bool is_single_blob_glyph(const glyph_index_list_t &list, int32_t font_index,
                                         uint32_t glyph_index);

#endif  // SCRIVEL_FONTSELECT_H
