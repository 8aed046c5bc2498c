// Choosing a font for every character before shaping (by Unicode script,
// then the catch-all, then the extra fonts), and the glyphs that stand in a
// blob of their own.
#include <stdlib.h>

#include "scrivel/fontselect.h"

#include "base/cairo_ptr.h"
#include "scrivel/font_lock.h"
#include "scrivel/fonttable.h"
#include "scrivel/marks.h"

// One per thread: layouts of different contexts may run at once in
// different threads, and each thread keeps the choice of its own last
// character from line to line and from layout to layout.
__thread int32_t last_font_index = FALLBACK_FONT_INDEX;

int32_t script_to_font_index(GUnicodeScript script) {
    if (script == G_UNICODE_SCRIPT_INHERITED) return last_font_index;
    return table_script_font_index(script);
}

namespace {

// How many characters without a font a context names in its log.
constexpr size_t kCharactersLogged = 64;

bool font_has(FontContexts &fonts, int32_t font_index, int32_t pixel_size, gunichar c) {
    const font_context_t *context = get_font_context(fonts, font_index, pixel_size);
    return context && FT_Get_Char_Index(context->face, c) != 0;
}

void log_without_font(FontChoice &choice, gunichar c) {
    std::unordered_set<gunichar> &logged = choice.without_font;
    if (logged.size() > kCharactersLogged || logged.count(c)) return;
    logged.insert(c);
    if (logged.size() > kCharactersLogged)
        scrivel_log(LOG_WARNING, "More characters without a font; not named");
    else
        scrivel_log(LOG_WARNING, "No font has the character U+%04X", c);
}

// The font of a character that the chosen font does not draw (it lacks the
// character, or cannot be had): the catch-all, else the first extra font of
// its script that has it. A character no font has is drawn as the missing
// glyph of the catch-all, or while that cannot be had, of the chosen font
// or of the Latin font.
int32_t fallback_font_index(FontContexts &fonts, FontChoice &choice, gunichar c,
                            GUnicodeScript script, int32_t chosen, int32_t pixel_size) {
    if (chosen != FALLBACK_FONT_INDEX && font_has(fonts, FALLBACK_FONT_INDEX, pixel_size, c))
        return FALLBACK_FONT_INDEX;
    for (int32_t extra : table_extra_fonts(script))
        if (font_has(fonts, extra, pixel_size, c)) return extra;
    log_without_font(choice, c);
    for (int32_t index : {FALLBACK_FONT_INDEX, chosen, LATIN_FONT_INDEX})
        if (get_font_context(fonts, index, pixel_size)) return index;
    return FALLBACK_FONT_INDEX;  // no font at all: shaping finds no face either
}

}  // namespace

int32_t convert_unichar_to_font_index(FontContexts &fonts, FontChoice &choice, gunichar c,
                                      int32_t pixel_size) {
    const GUnicodeScript script = g_unichar_get_script(c);
    const int32_t chosen = script_to_font_index(script);
    font_context_t *context = get_font_context(fonts, chosen, pixel_size);
    if (!context) LOG_NO_CONTEXT(fonts, "convert_unichar_to_font_index");
    if (context && FT_Get_Char_Index(context->face, c) != 0) {
        last_font_index = chosen;
        return chosen;
    }
    const int32_t index = fallback_font_index(fonts, choice, c, script, chosen, pixel_size);
    // Combining marks after this character look at its font first; a
    // chosen font that could not be had leaves that as it was.
    if (context) last_font_index = index;
    return index;
}

int32_t select_font_index(FontContexts &fonts, FontChoice &choice, gunichar c, int32_t pixel_size,
                          int32_t previous_font_index) {
    // White space keeps the font before it, except after Arabic; the
    // invisible joiner that cuts long runs of marks always keeps it.
    if (previous_font_index != 0 && g_unichar_isspace(c)) return previous_font_index;
    if (c == COMBINING_GRAPHEME_JOINER) return previous_font_index;
    return convert_unichar_to_font_index(fonts, choice, c, pixel_size);
}

namespace {

// Digits and accent marks, 24 characters in 37 bytes of UTF-8.
const char single_blob_chars[] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    '\xC2', '\xB4', '`', '\xCB', '\x86', '\xCB', '\x87', '\xCB', '\x9D', '\xCB', '\x9C',
    '\xCB', '\x99', '\xC2', '\xA8', '\xCB', '\x98', '\xCB', '\x9A', '\xD2', '\x83',
    '\xCB', '\x90', '\xC2', '\xB8', '\xCB', '\x9B',
};
constexpr int kSingleBlobChars = 24;
static_assert(sizeof single_blob_chars == 37, "37 bytes of UTF-8");

bool in_single_blob_list(const glyph_index_list_t &list, uint32_t glyph_index) {
    const uint32_t *base = list.indices;
    size_t n = list.count;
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

int compare_glyph_indices(const void *a, const void *b) {
    return static_cast<int32_t>(*static_cast<const uint32_t *>(a) -
                                *static_cast<const uint32_t *>(b));
}

void generate_single_blob_index_list(FontContexts &fonts, glyph_index_list_t &list) {
    g_free(list.indices);  // a list built before, for another Latin font
    list.indices = nullptr;
    list.count = 0;
    font_context_t *context = get_font_context(fonts, LATIN_FONT_INDEX, 12);
    if (!context) {
        LOG_NO_CONTEXT(fonts, "generate_single_blob_index_list");
        return;
    }
    cairo_glyph_t *raw = nullptr;
    int num_glyphs = 0;
    {
        const FontLock lock;
        cairo_scaled_font_text_to_glyphs(context->scaled_font, 0, 0, single_blob_chars,
                                         sizeof single_blob_chars, &raw, &num_glyphs, nullptr,
                                         nullptr, nullptr);
    }
    CairoGlyphsPtr glyphs(raw);
    if (!glyphs) {
        // A scaled font in an error state converts nothing: no glyph then
        // stands alone, as when the font cannot be opened at all.
        scrivel_log(LOG_ERR, "Could not convert the single-blob characters to glyphs");
        return;
    }
    // One glyph per character is expected; copy no more than came back.
    const int count = num_glyphs < kSingleBlobChars ? (num_glyphs > 0 ? num_glyphs : 0)
                                                     : kSingleBlobChars;
    list.indices = g_new0(uint32_t, kSingleBlobChars);
    list.count = static_cast<uint32_t>(count);
    for (int j = 0; j < count; j++) list.indices[j] = static_cast<uint32_t>(glyphs.get()[j].index);
    qsort(list.indices, list.count, sizeof(uint32_t), compare_glyph_indices);
}

bool is_single_blob_glyph(const glyph_index_list_t &list, int32_t font_index, uint32_t glyph_index) {
    return font_index == LATIN_FONT_INDEX && in_single_blob_list(list, glyph_index);
}
