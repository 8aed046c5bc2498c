// Internal declarations shared by the scrivel sources: font contexts, the
// helpers of every subsystem, logging, assertions and RAII holders.
#ifndef SCRIVEL_INTERNAL_H
#define SCRIVEL_INTERNAL_H

#include <assert.h>
#include <stdint.h>
#include <syslog.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include <glib.h>

#include "dazurivedi.h"
#include "shaper.h"

#define SCRIVEL_HIDDEN __attribute__((visibility("hidden")))

constexpr int MAX_LINES = SCRIVEL_MAX_LINES;
constexpr int32_t MAX_WIDTH = SCRIVEL_MAX_WIDTH;
constexpr uint32_t BLOB_CACHE_CAPACITY = SCRIVEL_BLOB_CACHE_CAPACITY;
// The font table (fonttable.cc): 18 fonts chosen by script, the catch-all
// among them, then the extra fonts tried for what those lack.
constexpr int NUM_FONTS = 147;
constexpr int32_t LATIN_FONT_INDEX = 12;
constexpr int32_t FALLBACK_FONT_INDEX = 17;  // the catch-all
constexpr int32_t FIRST_EXTRA_FONT_INDEX = 18;
constexpr int32_t DEVANAGARI_FONT_INDEX = FIRST_EXTRA_FONT_INDEX;

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double THREE_HALF_PI = 4.71238898038469;

// ---- Diagnostics ---------------------------------------------------------

// Assertion that stays on in release builds (NDEBUG) and reports like
// assert(): program, source file, line, function and the failed expression.
#define SCRIVEL_ASSERT(expr) \
    ((expr) ? (void)0 : scrivel_assert_fail(#expr, __FILE__, __LINE__, __func__))
[[noreturn]] SCRIVEL_HIDDEN void scrivel_assert_fail(const char *expr, const char *file, int line,
                                                     const char *function);

#define SCRIVEL_UNREACHABLE() scrivel_unreachable(__FILE__, __LINE__)

// Logs that no font context could be had, naming the operation and line,
// once after each failure that get_font_context logged (once per font file
// and context).
#define LOG_NO_CONTEXT(self, operation) log_no_context(self, operation, __LINE__)

SCRIVEL_HIDDEN void scrivel_log(int priority, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] SCRIVEL_HIDDEN void scrivel_unreachable(const char *file, int line);

// Test seam: while set, messages go to the sink instead of syslog or the
// callback of scrivel_set_message_callback().
typedef void (*scrivel_log_sink_t)(int priority, const char *message);
SCRIVEL_HIDDEN void scrivel_set_log_sink(scrivel_log_sink_t sink);

// Runs the body of an exported operation that returns a result code. A C++
// allocation failure inside (std::vector, std::unordered_map) becomes
// SCRIVEL_ERR_INTERNAL, logged, instead of an exception crossing the C
// boundary; the body's RAII holders release what it had acquired.
template <typename Body>
int32_t run_guarded(const char *operation, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        scrivel_log(LOG_ERR, "dazurivedi: %s: out of memory", operation);
    } catch (...) {
        scrivel_log(LOG_ERR, "dazurivedi: %s: unexpected internal failure", operation);
    }
    return SCRIVEL_ERR_INTERNAL;
}

// ---- Numbers ------------------------------------------------------------

// double -> int32 truncating toward zero, saturating (NaN gives 0).
inline int32_t trunc_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// double -> uint32 truncating toward zero, saturating (NaN and negatives give 0).
inline uint32_t trunc_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// The shape's rotation folded into [0, 2pi).
SCRIVEL_HIDDEN double working_angle(const scrivel_shape_t *shape);

// ---- Per-context state -----------------------------------------------------

// What a context keeps beyond its public record: about font files, and the
// working storage of its layouts and renders.
struct FontFileState {
    std::string file;      // the caller's file (scrivel_set_font_file); empty: the table's
    std::string family;    // the family name of the caller's file
    std::string failed;    // a path that could not be opened: not tried again until
                           // the font table is emptied
    std::string reported;  // the path whose failure has been logged
};

// What layouts and renders of one context work in, kept from frame to frame
// so that a frame like the one before allocates next to nothing.
struct scrivel_workspace {
    // One line of a layout.
    std::vector<uint32_t> chars;
    std::vector<hb_font_t *> fonts;  // per character; owned by the font contexts
    std::vector<shaped_glyph_t> glyphs;
    std::vector<int32_t> glyph_fonts;
    std::vector<uint8_t> single;
    std::vector<uint32_t> run_lengths;
    std::vector<int32_t> run_fonts;
    Shaper shaper;
    // Glyph arrays of an earlier layout, built into by the next one.
    scrivel_glyph_arrays_t *spare = nullptr;
    // The cache entries of each line of a render.
    std::vector<std::vector<cached_glyph_blob_t *>> entries;

    scrivel_workspace() = default;
    scrivel_workspace(const scrivel_workspace &) = delete;
    scrivel_workspace &operator=(const scrivel_workspace &) = delete;
    ~scrivel_workspace();  // releases the spare glyph arrays
    // Gives back what a long line made the line arrays grow to.
    void trim();
};

struct ContextState {
    std::map<int32_t, FontFileState> fonts;  // only the indices that need an entry
    bool failure_logged = false;  // a failure was logged that no caller has reported yet
    std::unordered_set<gunichar> without_font;  // characters logged as drawn by no font
    scrivel_workspace work;
};

// scrivel_init allocates the public record as the first member of this one.
struct ContextRecord {
    scrivel_t pub;
    ContextState *state;
};

// Logging state changes under const operations too; a context is used by one
// thread at a time.
inline ContextState &state_of(const scrivel_t *self) {
    return *reinterpret_cast<const ContextRecord *>(self)->state;
}

inline scrivel_workspace &workspace_of(const scrivel_t *self) { return state_of(self).work; }

// ---- Palette --------------------------------------------------------------

SCRIVEL_HIDDEN bool has_valid_palette(const scrivel_t *self);
SCRIVEL_HIDDEN uint32_t resolve_color(const scrivel_t *self, uint32_t value);
SCRIVEL_HIDDEN uint32_t get_palette_value(uint32_t color, const scrivel_t *self);
SCRIVEL_HIDDEN uint32_t get_transparent_value(const scrivel_t *self);

// ---- Fonts ----------------------------------------------------------------

typedef struct font_context_key {
    int32_t font_index;
    int32_t pixel_size;
} font_context_key_t;

typedef struct font_context {
    cairo_scaled_font_t *scaled_font;
    cairo_t *cr;
    FT_Face face;
    hb_font_t *hb_font;  // shapes with face; made with the context, destroyed before face
    float height;
    float ascender;
    float descender;
} font_context_t;

// The font table (fonttable.cc).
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

// The path a context opens for a font index: the caller's file, else the
// table's.
SCRIVEL_HIDDEN const char *context_font_path(const scrivel_t *self, int32_t font_index);
// The font index of a face's family name in a context (a caller's file
// counts with its own family; the lowest index wins), the catch-all for any
// other name.
SCRIVEL_HIDDEN int32_t context_family_font_index(const scrivel_t *self, const char *family);
// Empties the font context table and the blob cache (their contents depend
// on the palette and the font files); failed files are tried again.
SCRIVEL_HIDDEN void empty_fonts_and_cache(scrivel_t *self);
SCRIVEL_HIDDEN void log_no_context(const scrivel_t *self, const char *operation, int line);

SCRIVEL_HIDDEN GHashTable *font_context_table_new(void);
SCRIVEL_HIDDEN font_context_t *get_font_context(scrivel_t *self, int32_t font_index,
                                                int32_t pixel_size);
SCRIVEL_HIDDEN void free_font_context(font_context_t *context);

// cairo 1.16 looks glyphs up holding a scaled font's lock and then its
// process-wide glyph cache's; a full cache evicts glyphs of another scaled
// font, taking that font's lock while it holds the cache's. Two threads can
// deadlock that way. Every call of the library that looks glyphs up, or
// creates or releases a scaled font, holds this one lock meanwhile.
class CairoGlyphLock {
public:
    CairoGlyphLock();
    ~CairoGlyphLock();
    CairoGlyphLock(const CairoGlyphLock &) = delete;
    CairoGlyphLock &operator=(const CairoGlyphLock &) = delete;
};
SCRIVEL_HIDDEN guint font_context_key_hash(gconstpointer key);
SCRIVEL_HIDDEN gboolean font_context_key_equal(gconstpointer a, gconstpointer b);

SCRIVEL_HIDDEN void generate_single_blob_index_list(scrivel_t *self);
SCRIVEL_HIDDEN int compare_glyph_indices(const void *a, const void *b);

// ---- Font selection -----------------------------------------------------

// The font chosen last by convert_unichar_to_font_index in this thread,
// shared by every context the thread uses (combining marks take it).
// Thread-local storage without a per-thread constructor (__thread): across
// files clang would otherwise call an initialisation hook that never exists.
SCRIVEL_HIDDEN extern __thread int32_t last_font_index;

SCRIVEL_HIDDEN int32_t select_font_index(scrivel_t *self, gunichar c, int32_t pixel_size,
                                         int32_t previous_font_index);
SCRIVEL_HIDDEN int32_t convert_unichar_to_font_index(scrivel_t *self, gunichar c,
                                                     int32_t pixel_size);
SCRIVEL_HIDDEN int32_t script_to_font_index(GUnicodeScript script);
// The font index of a glyph shaped from face (by its family name), and
// whether it stands in a blob of its own.
SCRIVEL_HIDDEN int32_t family_to_font_index(const scrivel_t *self, FT_Face face,
                                            uint32_t glyph_index, bool *single_blob);

// ---- Lines, shaping, layout ----------------------------------------------

extern const char scrivel_empty_text[];

SCRIVEL_HIDDEN int32_t split_lines(char ***lines, int32_t *count, const char *text);
SCRIVEL_HIDDEN void free_lines(char **lines, int32_t count);

// The line as UTF-32, invalid UTF-8 sequences read as U+FFFD.
SCRIVEL_HIDDEN void decode_line(const char *line, std::vector<uint32_t> &chars);
// The font of every character of a line at the pixel size, as the line is
// shaped with it (the line's font where the character's own cannot be had,
// which is logged); false when no font at all can be had.
SCRIVEL_HIDDEN bool choose_line_fonts(scrivel_t *self, int32_t pixel_size,
                                      const std::vector<uint32_t> &chars,
                                      std::vector<hb_font_t *> &fonts);

// Glyph arrays with count lines without blobs, built into the context's
// spare record when it has one.
SCRIVEL_HIDDEN scrivel_glyph_arrays_t *empty_glyph_arrays(scrivel_t *self, int32_t count);
SCRIVEL_HIDDEN scrivel_glyph_arrays_t *get_glyph_arrays(scrivel_t *self, int32_t pixel_size,
                                                        char **lines, int32_t count);
// Fills out; blobs and glyph arrays it already holds are reused.
SCRIVEL_HIDDEN void text_to_glyphs(scrivel_t *self, int32_t pixel_size, const char *line,
                                   scrivel_line_t *out);
SCRIVEL_HIDDEN void free_glyph_arrays(scrivel_glyph_arrays_t *arrays);
// Hands glyph arrays nobody refers to any more back to the context, to be
// built into by a later layout (or released, when it keeps one already).
SCRIVEL_HIDDEN void retire_glyph_arrays(scrivel_t *self, scrivel_glyph_arrays_t *arrays);

SCRIVEL_HIDDEN int32_t find_max_blob_height(scrivel_t *self, scrivel_glyph_arrays_t *arrays,
                                            int32_t pixel_size, uint32_t margin, uint32_t extra);
SCRIVEL_HIDDEN void rotated_size(int32_t width, int32_t height, int32_t *rotated_width,
                                 int32_t *rotated_height, double angle);

// ---- Rendering ----------------------------------------------------------

SCRIVEL_HIDDEN int32_t fill_background(uint32_t *buffer, const scrivel_shape_t *shape,
                                       uint32_t value, scrivel_format_t format);
// font, when given, is the blob's font context at the shape's size (the
// render pass finds each font once per render and hands it in).
SCRIVEL_HIDDEN cached_glyph_blob_t *get_cached_glyph_blob(scrivel_t *self,
                                                          const scrivel_shape_t *shape,
                                                          const scrivel_blob_t *blob,
                                                          font_context_t *font = nullptr);
SCRIVEL_HIDDEN void set_source_color(const scrivel_t *self, cairo_t *cr, uint32_t color);
SCRIVEL_HIDDEN void set_source_color_blended(const scrivel_t *self, cairo_t *cr, uint32_t color,
                                             uint32_t bg_color);

// Maps premultiplied ARGB pixels to palette indices exactly like
// get_palette_value, remembering the answers for the pixels it has seen.
class PaletteMapper {
public:
    explicit PaletteMapper(const scrivel_t *self);
    uint32_t map(uint32_t pixel) {
        Slot &slot = slots_[slot_of(pixel)];
        if (slot.valid && slot.pixel == pixel) return slot.index;
        slot.valid = true;
        slot.pixel = pixel;
        slot.index = nearest(pixel);
        return slot.index;
    }

private:
    struct Slot {
        uint32_t pixel;
        uint32_t index;
        bool valid;
    };
    static constexpr unsigned kSlots = 1024;
    static unsigned slot_of(uint32_t pixel) {
        return (pixel * 2654435761u) >> 22;  // top 10 bits of a multiplicative hash
    }
    // get_palette_value's scan, laid out so that the distances vectorise.
    uint32_t nearest(uint32_t pixel) const;

    const scrivel_t *self_;
    uint32_t start_ = 0;
    uint32_t count_ = 0;
    alignas(32) int32_t alpha_[256];
    alignas(32) int32_t red_[256];
    alignas(32) int32_t green_[256];
    alignas(32) int32_t blue_[256];
    Slot slots_[kSlots];
};

// ---- RAII holders ---------------------------------------------------------

struct CairoDeleter {
    void operator()(cairo_t *p) const { cairo_destroy(p); }
    void operator()(cairo_surface_t *p) const { cairo_surface_destroy(p); }
    void operator()(cairo_font_options_t *p) const { cairo_font_options_destroy(p); }
    void operator()(cairo_font_face_t *p) const { cairo_font_face_destroy(p); }
    void operator()(cairo_scaled_font_t *p) const { cairo_scaled_font_destroy(p); }
    void operator()(cairo_glyph_t *p) const { cairo_glyph_free(p); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoDeleter>;
using FontFacePtr = std::unique_ptr<cairo_font_face_t, CairoDeleter>;
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, CairoDeleter>;
using CairoGlyphsPtr = std::unique_ptr<cairo_glyph_t, CairoDeleter>;

struct GFreeDeleter {
    void operator()(void *p) const { g_free(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFreeDeleter>;

struct FontContextDeleter {
    void operator()(font_context_t *p) const { free_font_context(p); }
};
using FontContextPtr = std::unique_ptr<font_context_t, FontContextDeleter>;

struct GlyphArraysDeleter {
    void operator()(scrivel_glyph_arrays_t *p) const { free_glyph_arrays(p); }
};
using GlyphArraysPtr = std::unique_ptr<scrivel_glyph_arrays_t, GlyphArraysDeleter>;

struct BlobKeyDeleter {
    void operator()(blob_key_t *p) const { free_blob_key(nullptr, p, nullptr); }
};
using BlobKeyPtr = std::unique_ptr<blob_key_t, BlobKeyDeleter>;

struct LinesHolder {
    char **lines = nullptr;
    int32_t count = 0;
    ~LinesHolder() { free_lines(lines, count); }
};

#endif  // SCRIVEL_INTERNAL_H
