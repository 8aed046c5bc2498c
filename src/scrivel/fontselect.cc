// Choosing a font for every character before shaping (by Unicode script)
// and mapping every shaped glyph back to a font index (by family name).
#include <string.h>

#include "internal.h"

// One per thread: layouts of different contexts may run at once in
// different threads, and each thread keeps the choice of its own last
// character from line to line and from layout to layout.
__thread int32_t last_font_index = FALLBACK_FONT_INDEX;

int32_t script_to_font_index(GUnicodeScript script) {
    switch (script) {
    case G_UNICODE_SCRIPT_COMMON: return 12;
    case G_UNICODE_SCRIPT_INHERITED: return last_font_index;
    case G_UNICODE_SCRIPT_ARABIC: return 0;
    case G_UNICODE_SCRIPT_BENGALI: return 1;
    case G_UNICODE_SCRIPT_CYRILLIC: return 12;
    case G_UNICODE_SCRIPT_DEVANAGARI: return 12;
    case G_UNICODE_SCRIPT_GEORGIAN: return 2;
    case G_UNICODE_SCRIPT_GREEK: return 12;
    case G_UNICODE_SCRIPT_GUJARATI: return 3;
    case G_UNICODE_SCRIPT_GURMUKHI: return 4;
    case G_UNICODE_SCRIPT_HEBREW: return 5;
    case G_UNICODE_SCRIPT_KANNADA: return 7;
    case G_UNICODE_SCRIPT_LAO: return 8;
    case G_UNICODE_SCRIPT_LATIN: return 12;
    case G_UNICODE_SCRIPT_MALAYALAM: return 9;
    case G_UNICODE_SCRIPT_MYANMAR: return 10;
    case G_UNICODE_SCRIPT_ORIYA: return 11;
    case G_UNICODE_SCRIPT_TAMIL: return 14;
    case G_UNICODE_SCRIPT_TELUGU: return 15;
    case G_UNICODE_SCRIPT_THAI: return 16;
    case G_UNICODE_SCRIPT_SUNDANESE: return 13;
    case G_UNICODE_SCRIPT_JAVANESE: return 6;
    default: return FALLBACK_FONT_INDEX;
    }
}

int32_t convert_unichar_to_font_index(scrivel_t *self, gunichar c, int32_t pixel_size) {
    int32_t index = script_to_font_index(g_unichar_get_script(c));
    font_context_t *context = get_font_context(self, index, pixel_size);
    if (!context) {
        LOG_NO_CONTEXT("convert_unichar_to_font_index");
        return FALLBACK_FONT_INDEX;
    }
    if (FT_Get_Char_Index(context->face, c) == 0) index = FALLBACK_FONT_INDEX;
    last_font_index = index;
    return index;
}

int32_t select_font_index(scrivel_t *self, gunichar c, int32_t pixel_size,
                          int32_t previous_font_index) {
    // White space keeps the font before it, except after Arabic.
    if (previous_font_index != 0 && g_unichar_isspace(c)) return previous_font_index;
    return convert_unichar_to_font_index(self, c, pixel_size);
}

namespace {

struct FamilyEntry {
    const char *name;
    int32_t font_index;
};

// Compared in this order, by exact string equality.
const FamilyEntry family_table[] = {
    {"Noto Sans", 12},           {"Noto Sans Tamil", 14},    {"Noto Sans Telugu", 15},
    {"Noto Sans Oriya", 11},     {"Noto Sans Malayalam", 9}, {"Noto Sans Lao", 8},
    {"Noto Sans Georgian", 2},   {"Noto Sans Kannada", 7},   {"Noto Sans Javanese", 6},
    {"Noto Sans Gurmukhi", 4},   {"Noto Sans Gujarati", 3},  {"Noto Sans Arabic", 0},
    {"Noto Sans Hebrew", 5},     {"Noto Sans Thai", 16},     {"Noto Sans Bengali", 1},
    {"Noto Sans Myanmar", 10},   {"Noto Sans Sundanese", 13},
};

bool in_single_blob_list(const glyph_index_list_t *list, uint32_t glyph_index) {
    const uint32_t *base = list->indices;
    size_t n = list->count;
    while (n > 0) {
        const size_t middle = n / 2;
        const int order = compare_glyph_indices(&glyph_index, &base[middle]);
        if (order == 0) return true;
        if (order > 0) {
            base += middle + 1;
            n -= middle + 1;
        } else {
            n = middle;
        }
    }
    return false;
}

}  // namespace

int32_t family_to_font_index(const scrivel_t *self, const raqm_glyph_t *glyph, bool *single_blob) {
    *single_blob = false;
    const char *family = glyph->ftface ? glyph->ftface->family_name : nullptr;
    if (!family) return FALLBACK_FONT_INDEX;
    for (const FamilyEntry &entry : family_table) {
        if (strcmp(family, entry.name) != 0) continue;
        if (entry.font_index == LATIN_FONT_INDEX)
            *single_blob = in_single_blob_list(self->single_blob_index_list, glyph->index);
        return entry.font_index;
    }
    return FALLBACK_FONT_INDEX;
}
