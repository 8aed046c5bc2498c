// Font contexts: a FreeType face, its HarfBuzz font, a cairo scaled font and
// a measuring context per font index and pixel size, in a table of bounded
// size, with the font files of the context they are made from and the
// memory of what failed.
#ifndef SCRIVEL_FONTS_H
#define SCRIVEL_FONTS_H

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>
#include <hb.h>

#include "base/base.h"
#include "scrivel/fontfile.h"
#include "scrivel/fonttable.h"
#include "scrivel/glyph_boxes.h"

typedef struct font_context_key {
    int32_t font_index;
    int32_t pixel_size;
} font_context_key_t;

typedef struct font_context {
    cairo_scaled_font_t *scaled_font;
    cairo_t *cr;
    FT_Face face;
    float height;
    float ascender;
    float descender;
    // Private, after the fields above: the shaping font over face, made with
    // the context and destroyed before face; the table's call count when
    // last had; whether it could not be made (kept so that it is not tried
    // again); the ink boxes of the glyphs measured so far; the fonts of font
    // spacing (unhinted), made when first needed; its key.
    hb_font_t *hb_font;
    uint64_t last_used;
    int32_t unusable;
    GlyphBoxes *glyph_boxes;
    struct UnhintedFont *unhinted;
    int32_t font_index;
    int32_t pixel_size;
} font_context_t;

// The face as font spacing has it: the font's own advances and outlines,
// unhinted, for shaping, drawing and measuring ink.
struct UnhintedFont {
    hb_font_t *hb_font = nullptr;
    cairo_scaled_font_t *scaled_font = nullptr;
    GlyphBoxes glyph_boxes;
};

// What a context keeps about the file of one font index.
struct FontFileState {
    std::string file;      // the caller's file (scrivel_set_font_file); empty: the table's
    std::string failed;    // a path that could not be opened: not tried again until
                           // the font table is emptied
    std::string reported;  // the path whose failure has been logged
};

// How many font contexts (made or failed) a context keeps between calls;
// beyond it, begin_font_call releases the least recently used.
constexpr uint32_t FONT_CONTEXT_BUDGET = SCRIVEL_FONT_CONTEXT_BUDGET;

// The font state of one rendering context. The table and the FreeType
// library are also the context's public font_contexts and ft_library.
struct FontContexts {
    GHashTable *table = nullptr;  // font_context_key_t -> font_context_t
    FT_Library library = nullptr;
    std::map<int32_t, FontFileState> files;  // only the indices that need an entry
    // The file of each font index as read: every size's face opens from it.
    std::array<FontDataPtr, NUM_FONTS> data;
    bool failure_logged = false;  // a failure was logged that no caller has reported yet
    uint64_t clock = 0;           // calls that used font contexts (begin_font_call)
    uint32_t budget = FONT_CONTEXT_BUDGET;  // tests set a smaller one
    uint64_t made = 0;            // font contexts made or tried, ever
    uint64_t generation = 0;      // times a font index was pointed at another file

    FontContexts() = default;
    FontContexts(const FontContexts &) = delete;
    FontContexts &operator=(const FontContexts &) = delete;
    ~FontContexts();
};

// Makes the FreeType library and the empty table; false (logged) when
// FreeType cannot be set up.
SCRIVEL_HIDDEN bool open_font_contexts(FontContexts &fonts);

// The path a context opens for a font index: the caller's file, else the
// table's.
SCRIVEL_HIDDEN const char *context_font_path(const FontContexts &fonts, int32_t font_index);
// Empties the table; the table's files are read again and failed files
// tried again when next needed (a caller's file stays as it was read).
SCRIVEL_HIDDEN void empty_font_contexts(FontContexts &fonts);
// Begins a call that uses font contexts (a layout or a render): counts the
// call, and releases the least recently used font contexts beyond the
// budget. Only ever called while no font context is held.
SCRIVEL_HIDDEN void begin_font_call(FontContexts &fonts);

// Checks that path holds a face the library can draw with and gives its
// bytes: SCRIVEL_OK, SCRIVEL_ERR_FONT_FILE or SCRIVEL_ERR_FONT_FACE.
SCRIVEL_HIDDEN int32_t check_font_file(FontContexts &fonts, const char *path, FontDataPtr *data);
// Points a font index at a checked file (path null and data empty: back at
// the table's file) and empties the table. Allocates nothing once the
// path's copy is made.
SCRIVEL_HIDDEN void set_context_font_file(FontContexts &fonts, uint32_t font_index, const char *path,
                                          FontDataPtr data);

// Logs that no font context could be had, naming the operation and line,
// once after each failure that get_font_context logged (once per font file
// and context).
#define LOG_NO_CONTEXT(fonts, operation) log_no_context(fonts, operation, __LINE__)
SCRIVEL_HIDDEN void log_no_context(FontContexts &fonts, const char *operation, int line);

SCRIVEL_HIDDEN guint font_context_key_hash(gconstpointer key);
SCRIVEL_HIDDEN gboolean font_context_key_equal(gconstpointer a, gconstpointer b);
// The font context of a font index at a pixel size, made on first use; null
// when it cannot be made (a failure is remembered: that font and size are
// not tried again while the entry is in the table). Valid until the next
// begin_font_call or emptying of the table.
SCRIVEL_HIDDEN font_context_t *get_font_context(FontContexts &fonts, int32_t font_index,
                                                int32_t pixel_size);
SCRIVEL_HIDDEN void free_font_context(font_context_t *context);

// The fonts of a font context for a spacing: hinted advances (whole pixels)
// and outlines for SCRIVEL_SPACING_RUNS, the font's own unhinted ones for
// SCRIVEL_SPACING_FONT (made under the font lock when first asked for).
SCRIVEL_HIDDEN UnhintedFont &unhinted_font(font_context_t *context);
inline hb_font_t *shaping_font(font_context_t *context, uint32_t spacing) {
    return spacing == SCRIVEL_SPACING_FONT ? unhinted_font(context).hb_font : context->hb_font;
}
inline cairo_scaled_font_t *drawing_font(const font_context_t *context, uint32_t spacing) {
    return spacing == SCRIVEL_SPACING_FONT ? unhinted_font(const_cast<font_context_t *>(context)).scaled_font
                                           : context->scaled_font;
}

struct FontContextDeleter {
    void operator()(font_context_t *p) const { free_font_context(p); }
};
using FontContextPtr = std::unique_ptr<font_context_t, FontContextDeleter>;

// The ink box of glyphs drawn with a font context in a spacing
// (GlyphBoxes::ink_box).
inline cairo_text_extents_t glyph_ink_box(const font_context_t *font, const cairo_glyph_t *glyphs,
                                          int count, uint32_t spacing = SCRIVEL_SPACING_RUNS) {
    if (spacing == SCRIVEL_SPACING_FONT) {
        UnhintedFont &unhinted = unhinted_font(const_cast<font_context_t *>(font));
        return unhinted.glyph_boxes.ink_box(unhinted.scaled_font, glyphs, count);
    }
    return font->glyph_boxes->ink_box(font->scaled_font, glyphs, count);
}

#endif  // SCRIVEL_FONTS_H
