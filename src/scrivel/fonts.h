// Font contexts (FreeType face, HarfBuzz font, cairo scaled font and a
// measuring context per font index and pixel size) in a table of bounded
// size, the font files of a context, the library's font lock and the list of
// glyphs that are always drawn one per blob.
#ifndef SCRIVEL_FONTS_H
#define SCRIVEL_FONTS_H

#include <stdint.h>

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
    // the context and destroyed before face; the context's call count
    // (font_clock) when last had; whether it could not be made (kept so that
    // it is not tried again); the ink boxes of the glyphs measured so far.
    hb_font_t *hb_font;
    uint64_t last_used;
    int32_t unusable;
    struct GlyphBoxes *glyph_boxes;
} font_context_t;

// What a context keeps about the file of one font index.
struct FontFileState {
    std::string file;      // the caller's file (scrivel_set_font_file); empty: the table's
    std::string failed;    // a path that could not be opened: not tried again until
                           // the font table is emptied
    std::string reported;  // the path whose failure has been logged
};

// How many font contexts (made or failed) a context keeps between calls;
// beyond it, trim_font_contexts releases the least recently used.
constexpr uint32_t FONT_CONTEXT_BUDGET = SCRIVEL_FONT_CONTEXT_BUDGET;

// The path a context opens for a font index: the caller's file, else the
// table's.
SCRIVEL_HIDDEN const char *context_font_path(const scrivel_t *self, int32_t font_index);
// Empties the font context table and the blob cache (their contents depend
// on the palette and the font files); the table's files are read again and
// failed files tried again when next needed.
SCRIVEL_HIDDEN void empty_fonts_and_cache(scrivel_t *self);
// Begins a call that uses font contexts (a layout or a render): counts the
// call, and releases the least recently used font contexts beyond
// FONT_CONTEXT_BUDGET (the context's font_context_budget). Only ever called
// while no font context is held.
SCRIVEL_HIDDEN void trim_font_contexts(scrivel_t *self);

// Logs that no font context could be had, naming the operation and line,
// once after each failure that get_font_context logged (once per font file
// and context).
#define LOG_NO_CONTEXT(self, operation) log_no_context(self, operation, __LINE__)
SCRIVEL_HIDDEN void log_no_context(const scrivel_t *self, const char *operation, int line);

SCRIVEL_HIDDEN GHashTable *font_context_table_new(void);
SCRIVEL_HIDDEN guint font_context_key_hash(gconstpointer key);
SCRIVEL_HIDDEN gboolean font_context_key_equal(gconstpointer a, gconstpointer b);
// The font context of a font index at a pixel size, made on first use; null
// when it cannot be made (a failure is remembered: that font and size are
// not tried again while the entry is in the table). Valid until the next
// trim_font_contexts or emptying of the table.
SCRIVEL_HIDDEN font_context_t *get_font_context(scrivel_t *self, int32_t font_index,
                                                int32_t pixel_size);
SCRIVEL_HIDDEN void free_font_context(font_context_t *context);

struct FontContextDeleter {
    void operator()(font_context_t *p) const { free_font_context(p); }
};
using FontContextPtr = std::unique_ptr<font_context_t, FontContextDeleter>;

// The library's font lock, one for the process.
// cairo 1.16 looks glyphs up holding a scaled font's lock and then its
// process-wide glyph cache's; a full cache evicts glyphs of another scaled
// font, taking that font's lock while it holds the cache's. Two threads can
// deadlock that way. And cairo keeps released scaled fonts for reuse in one
// process-wide list: releasing one may finalise the oldest, a font of any
// context, in whatever thread releases it, and with it that context's
// FreeType face and library references (FreeType's counts and face lists
// are not thread-safe). So every call of the library that looks glyphs up,
// creates or releases a scaled font or a cairo context that holds one, or
// creates, references or releases a FreeType library, face or HarfBuzz font
// holds this one lock meanwhile.
class CairoGlyphLock {
public:
    CairoGlyphLock();
    ~CairoGlyphLock();
    CairoGlyphLock(const CairoGlyphLock &) = delete;
    CairoGlyphLock &operator=(const CairoGlyphLock &) = delete;
};

// The ink box of glyphs drawn with a font context, in the coordinates of
// their own positions: x_bearing, y_bearing are its left and top edge,
// width and height its size; the advances are 0. It is the union of each
// inked glyph's box at its place, as cairo measures a run; each glyph is
// measured by cairo once per font context (under the font lock) and kept.
// Glyphs without ink give an empty box at the origin. Layout, rasterization
// and render all place ink by this box.
SCRIVEL_HIDDEN cairo_text_extents_t glyph_ink_box(const font_context_t *font,
                                                  const cairo_glyph_t *glyphs, int count);

// Fills the context's list of glyphs of the Latin font that always stand in
// a blob of their own (digits and accents), sorted.
SCRIVEL_HIDDEN void generate_single_blob_index_list(scrivel_t *self);
SCRIVEL_HIDDEN int compare_glyph_indices(const void *a, const void *b);

#endif  // SCRIVEL_FONTS_H
