/*
 * dazurivedi: text overlays rendered into caller-owned pixel buffers.
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later (the LICENSE file has the text).
 *
 * A caller creates one context (scrivel_t) for one pixel format, creates
 * shapes in it, sets each shape's text, size, rotation and colours, lays the
 * shape out with scrivel_shape_update(), allocates int_width x int_height
 * 32-bit words and renders into them with scrivel_shape_render().
 *
 * Threads: a context and its shapes belong to one thread at a time; different
 * contexts may be used by different threads at the same time (one context per
 * video stream, say). Contexts share read-only copies of the font files they
 * read, and one lock of the library around glyph lookups and the making and
 * releasing of fonts. The texts of scrivel_err_to_str() are constants. The
 * font that combining marks at a line's start take over is the one chosen
 * last in the same thread. The first scrivel_init() of a process sets an
 * environment variable (once): make that call before the program starts
 * threads that read or write the environment.
 *
 * Caller errors (a null context, shape or buffer, reading layout results of
 * a shape that needs a layout, a palette start above its end) stop the
 * process with an assertion failure in every build.
 *
 * What a caller may pass:
 * - text: any NUL-terminated bytes, of any length; lines are split at '\n'
 *   (at most SCRIVEL_MAX_LINES = 512 lines, each shorter than 2^31 bytes,
 *   else SCRIVEL_ERR_TEXT), and
 *   sequences that are not valid UTF-8 are drawn as U+FFFD. More than 30
 *   combining marks in a row (non-starters of the compatibility
 *   decomposition) are cut as Unicode's Stream-Safe Text Format does: a
 *   U+034F COMBINING GRAPHEME JOINER is put after every 30, and each piece is
 *   drawn as a glyph run of its own after the one before (logged once per
 *   context), so that time grows with the length of the text. No line may be
 *   wider than SCRIVEL_MAX_WIDTH = 32752 pixels (else SCRIVEL_ERR_WIDTH).
 *   Each glyph run (the glyphs of one font, or one cut piece, on a line) is
 *   drawn as one image, which with its outline margins must fit cairo's
 *   image limit of 32767 pixels a side, upright and, when rotated, turned
 *   (else SCRIVEL_ERR_RUN_SIZE at layout); a shape is therefore at most 512
 *   such rows tall, and the buffer a caller provides grows with the number
 *   of lines and the font size.
 * - font size: 0 to 4294967295 (see scrivel_shape_set_fontsize()).
 * - rotation: any int32_t degrees; -180 to 180 are drawn, others give
 *   SCRIVEL_ERR_ROTATION.
 * - colours: any value. In the indexed formats a colour is a palette index;
 *   one outside the installed range draws as transparent (and is logged).
 * Messages go to syslog (LOG_ERR / LOG_WARNING), each starting with
 * "dazurivedi: "; the library never opens or configures the log. A caller
 * may take them instead with scrivel_set_message_callback().
 */
#ifndef DAZURIVEDI_H
#define DAZURIVEDI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <cairo.h>

#ifdef __cplusplus
extern "C" {
#endif

/* No exported function lets a C++ exception out. */
#if defined(__cplusplus) && !defined(SCRIVEL_NOEXCEPT)
#define SCRIVEL_NOEXCEPT noexcept
#elif !defined(SCRIVEL_NOEXCEPT)
#define SCRIVEL_NOEXCEPT
#endif

#if defined(__GNUC__) && !defined(SCRIVEL_API)
#define SCRIVEL_API __attribute__((visibility("default")))
#elif !defined(SCRIVEL_API)
#define SCRIVEL_API
#endif

/* Pixel formats. */
typedef uint32_t scrivel_format_t;
/* One premultiplied 0xAARRGGBB pixel per 32-bit word (cairo's ARGB32). */
#define SCRIVEL_FORMAT_ARGB32 0u
/* 8-bit palette indices, four per word, leftmost pixel in bits 7-0. */
#define SCRIVEL_FORMAT_INDEX8 1u
/* 4-bit palette indices, eight per word, leftmost pixel in bits 3-0. */
#define SCRIVEL_FORMAT_INDEX4 2u

/* Result codes. scrivel_err_to_str() gives the text of each. */
#define SCRIVEL_OK 0                        /* success */
#define SCRIVEL_ERR_INTERNAL (-1)           /* FreeType/cairo/cache failure; no font for any glyph */
#define SCRIVEL_ERR_ROTATION (-2)           /* rotation outside [-180, 180] degrees */
#define SCRIVEL_ERR_TEXT (-3)               /* null text, or more than SCRIVEL_MAX_LINES lines */
#define SCRIVEL_ERR_FORMAT (-4)             /* pixel format other than the three above */
#define SCRIVEL_ERR_WIDTH (-5)              /* laid-out text wider than SCRIVEL_MAX_WIDTH pixels */
#define SCRIVEL_ERR_NOT_SUPPORTED (-6)      /* a spacing the library does not know (scrivel_shape_set_spacing) */
#define SCRIVEL_ERR_NO_PALETTE (-7)         /* indexed format rendered without a palette */
#define SCRIVEL_ERR_PALETTE_SIZE (-8)       /* palette start above 255 or end above 256 */
#define SCRIVEL_ERR_PALETTE_TRANSPARENT (-9) /* no 0x00000000 entry in the palette range */
/* Extension codes, from scrivel_set_font_file() only. */
#define SCRIVEL_ERR_FONT_INDEX (-10)        /* font index outside the font table */
#define SCRIVEL_ERR_FONT_FILE (-11)         /* no readable regular file at the path */
#define SCRIVEL_ERR_FONT_FACE (-12)         /* no scalable, named face with usable metrics */
/* Extension code of the layout (scrivel_shape_update()). */
#define SCRIVEL_ERR_RUN_SIZE (-13)          /* a glyph run larger than a cairo image (32767 a side) */

/* Limits. */
/* Extension: how the lines of a shape stand across its box
 * (scrivel_shape_set_line_alignment()). */
#define SCRIVEL_LINE_ALIGN_LEFT 0u   /* every line from the left (the default) */
#define SCRIVEL_LINE_ALIGN_CENTER 1u /* every line centred */
#define SCRIVEL_LINE_ALIGN_RIGHT 2u  /* every line to the right */
#define SCRIVEL_LINE_ALIGN_START 3u  /* each line by its direction: right to left lines to the right */
/* Extension: how the glyph runs of a line stand (scrivel_shape_set_spacing()). */
#define SCRIVEL_SPACING_RUNS 0u /* runs one after another, 2 x margin apart, hinted advances (the default) */
#define SCRIVEL_SPACING_FONT 1u /* glyphs where the font's own advances put them, runs composited */

#define SCRIVEL_MAX_LINES 512                 /* lines of one text (511 newline bytes) */
#define SCRIVEL_MAX_WIDTH 32752               /* pixels of the widest laid-out line */
#define SCRIVEL_BLOB_CACHE_CAPACITY 20971520u /* bytes of rendered glyph runs per context */
/* Fonts at a size (made, or found unusable) a context keeps between calls;
 * beyond it, the least recently used are released before the next layout or
 * render. A call that needs more has them all until it returns. */
#define SCRIVEL_FONT_CONTEXT_BUDGET 128u

struct _GHashTable;
struct FT_LibraryRec_;
typedef struct lru_node lru_node_t;

/* Sorted glyph indices of the font that are always drawn one per blob. */
typedef struct glyph_index_list {
    uint32_t *indices;
    uint32_t count;
} glyph_index_list_t;

/* Pixels of one rendered glyph run, rows top to bottom without padding. */
typedef struct blob_bitmap {
    uint32_t words_per_row;
    uint32_t rows;
    int32_t width;
    int32_t height;
    uint32_t *pixels;
    scrivel_format_t format;
} blob_bitmap_t;

/*
 * What identifies a rendered glyph run in the cache: font, size, colours,
 * rotation, the glyphs and where each stands relative to the run's first
 * glyph (so a run is shared wherever it stands, but only where its glyphs
 * sit alike). glyph_positions holds num_glyphs (x, y) pairs in 26.6 fixed
 * point; null counts as every glyph at the first one's place. The first
 * pair, the first glyph relative to itself, is (0, 0), except for a run of
 * font spacing (drawn with its glyphs at whole pixels): (0, 1).
 */
typedef struct blob_key {
    uint32_t fontsize;
    uint32_t font_color;
    uint32_t outline_color;
    uint32_t bg_color;
    int32_t font_index;
    float rotation;
    uint32_t *glyph_indices;
    uint32_t num_glyphs;
    int32_t *glyph_positions;
} blob_key_t;

/* A rendered glyph run as the cache keeps it. */
typedef struct cached_glyph_blob {
    cairo_text_extents_t extents;
    blob_bitmap_t *bitmap;
    uint32_t byte_size;
    int32_t rejected;
} cached_glyph_blob_t;

/* Byte-budgeted LRU cache of rendered glyph runs. */
typedef struct lru_cache {
    struct _GHashTable *values;
    struct _GHashTable *nodes;
    lru_node_t *newest;
    lru_node_t *oldest;
    uint32_t capacity;
    uint32_t used;
} lru_cache_t;

/* The rendering context. Create with scrivel_init(). */
typedef struct scrivel {
    lru_cache_t *blob_cache;
    struct _GHashTable *font_contexts;
    struct FT_LibraryRec_ *ft_library;
    glyph_index_list_t *single_blob_index_list;
    scrivel_format_t format;
    uint32_t palette_start;
    uint32_t palette_size;
    uint32_t palette[256];
} scrivel_t;

/* The six sizes of a laid-out shape. */
typedef struct scrivel_extents {
    int32_t width;         /* laid-out text width in pixels (multiple of 16; see scrivel_shape_set_exact_box) */
    int32_t height;        /* laid-out text height in pixels (even; see scrivel_shape_set_exact_box) */
    int32_t int_width;     /* 32-bit words per destination row */
    int32_t int_height;    /* destination rows */
    int32_t buffer_width;  /* destination width in pixels */
    int32_t buffer_height; /* destination height in pixels */
} scrivel_extents_t;

/*
 * One glyph run of one font, in coordinates starting at its own pen origin
 * on the baseline (y down). extents: x_bearing, y_bearing, width and height
 * are the box of the run's ink, offsets of every glyph included, in those
 * coordinates; x_advance and y_advance are where the shaper's pen ends.
 * In font spacing (scrivel_shape_set_spacing()) the glyphs stand at whole
 * pixels from the pen position before the run rounded, the ink box is
 * rounded out to whole pixels, and x_advance is the pen's unrounded move.
 */
typedef struct scrivel_blob {
    cairo_text_extents_t extents;
    cairo_glyph_t *glyphs;
    int32_t num_glyphs;
    int32_t font_index;
} scrivel_blob_t;

/* One laid-out line. */
typedef struct scrivel_line {
    scrivel_blob_t *blobs;
    int32_t line_height;
    int32_t ascender;
    int32_t top_overflow;
    int32_t bottom_overflow;
    uint32_t num_blobs;
} scrivel_line_t;

/* The result of a layout: one entry per line of the text. */
typedef struct scrivel_glyph_arrays {
    scrivel_line_t *lines;
    uint32_t num_lines;
    /* Extension: per line, 1 when its base direction (found from its text)
     * is right to left, else 0; null counts as every line left to right. */
    uint8_t *line_rtl;
} scrivel_glyph_arrays_t;

/* A piece of text drawn with one context. Create with scrivel_shape_create(). */
typedef struct scrivel_shape {
    uint32_t fontsize;      /* as set; the pixel size in use after a layout */
    uint32_t font_color;    /* ARGB32: 0xAARRGGBB; indexed formats: palette index */
    uint32_t outline_color;
    uint32_t bg_color;
    bool needs_layout_update;
    const char *text;       /* borrowed: read by the layout, never by the render */
    scrivel_extents_t extents;
    double rotation;        /* radians */
    uint32_t margin;
    scrivel_glyph_arrays_t *glyph_arrays;
    scrivel_t *self;
    uint32_t requested_fontsize; /* the size the caller asked for; every layout scales this one */
    uint32_t line_alignment;     /* extension: a SCRIVEL_LINE_ALIGN_ value (scrivel_shape_set_line_alignment) */
    bool exact_box;              /* extension: sizes not rounded up (scrivel_shape_set_exact_box) */
    uint32_t spacing;            /* extension: a SCRIVEL_SPACING_ value (scrivel_shape_set_spacing) */
} scrivel_shape_t;

/* ---- Context ------------------------------------------------------------ */

/**
 * Creates a context for one pixel format and stores it in *self.
 * Returns SCRIVEL_OK, SCRIVEL_ERR_FORMAT for a format above 2, or
 * SCRIVEL_ERR_INTERNAL when FreeType or the caches cannot be set up; on
 * failure *self is left untouched. The first call of the process sets
 * QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS to "1" unless the variable is already
 * set; later calls leave the environment alone.
 */
SCRIVEL_API int32_t scrivel_init(scrivel_t **self, scrivel_format_t format) SCRIVEL_NOEXCEPT;

/** Releases a context with its fonts and cache. Null is accepted. Shapes of
 *  the context may still be destroyed afterwards, but not laid out or rendered. */
SCRIVEL_API void scrivel_destroy(scrivel_t *self) SCRIVEL_NOEXCEPT;

/** Stores the context's pixel format in *format. */
SCRIVEL_API void scrivel_get_format(scrivel_format_t *format, scrivel_t *self) SCRIVEL_NOEXCEPT;

/**
 * Returns the text of a result code: a constant text of the library, valid
 * for the life of the process, the same from every thread.
 */
SCRIVEL_API const char *scrivel_err_to_str(int32_t code) SCRIVEL_NOEXCEPT;

/**
 * Installs the palette of an indexed context: colors[i] is the 0xAARRGGBB
 * colour of index i for palette_start <= i < palette_size (an end index).
 * The range must hold a fully transparent entry 0x00000000.
 * Returns SCRIVEL_OK, SCRIVEL_ERR_PALETTE_SIZE (start above 255 or end above
 * 256) or SCRIVEL_ERR_PALETTE_TRANSPARENT (no transparent entry, or an empty
 * range). palette_start above palette_size is a caller error. Every success
 * empties the glyph cache and the font table (the built-in font files are
 * read again when next needed; files set with scrivel_set_font_file() stay
 * as they were read).
 */
SCRIVEL_API int32_t scrivel_set_palette(scrivel_t *self, uint32_t palette_size,
                                        uint32_t palette_start, const uint32_t *colors) SCRIVEL_NOEXCEPT;

/**
 * Extension: points font index font_index of this context at the font file
 * path (face 0), or back at the built-in file when path is null. The indices
 * are those of the font table that the README lists (12 the Latin font, 17
 * the catch-all, 18 and up the extra fonts); characters keep being given to
 * indices by script, and every glyph is drawn from the font it was shaped
 * with, whatever family name the file reports.
 * Returns SCRIVEL_OK, SCRIVEL_ERR_FONT_INDEX (no such index),
 * SCRIVEL_ERR_FONT_FILE (path empty, missing, unreadable, larger than
 * 256 MiB, or not a regular file: a FIFO, directory or device is never opened
 * for reading) or SCRIVEL_ERR_FONT_FACE (FreeType opens no face there, or one
 * without outlines or usable metrics); on failure nothing
 * changes. The file is read into memory now (shared with other contexts that
 * read the same unchanged file) and drawn from that copy at every size: a
 * file changed, truncated or replaced afterwards changes nothing until it is
 * set again. A success empties the context's font table and glyph cache, as
 * scrivel_set_palette() does. Shapes laid out before hold glyphs of the old
 * file: give them their text again and lay them out before they are next
 * rendered. The path is copied.
 */
SCRIVEL_API int32_t scrivel_set_font_file(scrivel_t *self, uint32_t font_index,
                                          const char *path) SCRIVEL_NOEXCEPT;

/* ---- Shapes ------------------------------------------------------------- */

/** Creates a shape in a context and stores it in *shape. Defaults: size 48,
 *  white text, black outline, transparent background, no rotation, empty text. */
SCRIVEL_API void scrivel_shape_create(scrivel_t *self, scrivel_shape_t **shape) SCRIVEL_NOEXCEPT;

/** Releases a shape and its layout. Null is accepted. */
SCRIVEL_API void scrivel_shape_destroy(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;

/**
 * Sets the font size. Every value from 0 to 4294967295 is accepted and gives
 * a result code at layout, never undefined behaviour: the layout draws at
 * P = 0.7 x size pixels with an outline margin of ceil(0.03 x P). Sizes 0
 * and 1 (P = 0) lay out as an empty 0 x 0 shape. From about 93600 (P of
 * 65536 and more) FreeType refuses the size: a text with characters then
 * gives SCRIVEL_ERR_INTERNAL at layout (each font is tried once per size).
 * From about 40000, depending on the glyphs, a run of tall glyphs no longer
 * fits a cairo image and the layout returns SCRIVEL_ERR_RUN_SIZE. Above about
 * 779800 the margins alone exceed SCRIVEL_MAX_WIDTH and the layout returns
 * SCRIVEL_ERR_WIDTH, as it does for any text wider than that. Requires a new
 * layout.
 */
SCRIVEL_API void scrivel_shape_set_fontsize(scrivel_shape_t *shape, uint32_t size) SCRIVEL_NOEXCEPT;

/**
 * Sets the UTF-8 text, which the shape borrows: every layout reads it, so it
 * must stay valid and unchanged while the shape may be laid out with it
 * (rendering does not read it). Lines are separated by
 * '\n'; at most SCRIVEL_MAX_LINES lines. Invalid UTF-8 sequences are drawn as
 * U+FFFD. Null is accepted here and refused by the layout. Requires a new layout.
 */
SCRIVEL_API void scrivel_shape_set_text(scrivel_shape_t *shape, const char *text) SCRIVEL_NOEXCEPT;

/** Sets the rotation in whole degrees; the layout accepts -180 to 180 and
 *  returns SCRIVEL_ERR_ROTATION otherwise. Requires a new layout. */
SCRIVEL_API void scrivel_shape_set_rotation(scrivel_shape_t *shape, int32_t degrees) SCRIVEL_NOEXCEPT;

/** Sets the text colour (0xAARRGGBB, or a palette index in indexed formats). */
SCRIVEL_API void scrivel_shape_set_font_color(scrivel_shape_t *shape, uint32_t color) SCRIVEL_NOEXCEPT;

/** Sets the outline colour (0xAARRGGBB, or a palette index). */
SCRIVEL_API void scrivel_shape_set_outline_color(scrivel_shape_t *shape, uint32_t color) SCRIVEL_NOEXCEPT;

/** Sets the background colour (0xAARRGGBB, or a palette index). */
SCRIVEL_API void scrivel_shape_set_bg_color(scrivel_shape_t *shape, uint32_t color) SCRIVEL_NOEXCEPT;

/** Laid-out text width in pixels. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_width(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;
/** Laid-out text height in pixels. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_height(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;
/** 32-bit words per destination row. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_int_width(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;
/** Destination rows. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_int_height(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;
/** Destination width in pixels. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_buffer_width(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;
/** Destination height in pixels. The shape must be laid out. */
SCRIVEL_API int32_t scrivel_shape_get_buffer_height(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;

/** Stores the shape's own glyph arrays (valid until the next successful
 *  layout or destruction; never change or free them). Must be laid out. */
SCRIVEL_API void scrivel_shape_get_glyph_arrays(scrivel_glyph_arrays_t **arrays,
                                                scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;

/** Stores the address of the shape's own extents record. Must be laid out. */
SCRIVEL_API void scrivel_shape_get_extents(const scrivel_extents_t **extents,
                                           scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;

/**
 * Lays the shape out when a size, text or rotation changed since the last
 * successful layout. Returns SCRIVEL_OK, SCRIVEL_ERR_TEXT (null text, more than
 * 512 lines, a line of 2^31 bytes or more), SCRIVEL_ERR_ROTATION (beyond +-180
 * degrees), SCRIVEL_ERR_WIDTH (a line wider than 32752 pixels),
 * SCRIVEL_ERR_RUN_SIZE (a glyph run of more than 32767 pixels a side, upright
 * or turned, which cairo cannot draw) or SCRIVEL_ERR_INTERNAL (memory ran
 * out, or a text with characters of which no glyph could be made because no
 * font could be had at the size); a failure leaves the shape needing a
 * layout, with its previous glyph arrays. A character that no font has is
 * drawn as a missing-glyph box and logged once per context; a font file that
 * cannot be opened affects only the characters that need it and is logged
 * once per context. A font that cannot be made at a size is tried once for
 * that size (until the font table is emptied or the entry leaves the
 * budget). The built-in font files are each read once into memory, when
 * first needed: a file changed afterwards is seen only once the font table
 * is emptied.
 */
SCRIVEL_API int32_t scrivel_shape_update(scrivel_shape_t *shape) SCRIVEL_NOEXCEPT;

/**
 * Renders a laid-out shape into buffer, which holds int_width x int_height
 * 32-bit words, rows top to bottom. Every word is written. Returns SCRIVEL_OK,
 * SCRIVEL_ERR_NO_PALETTE (indexed format without palette, buffer untouched)
 * or SCRIVEL_ERR_INTERNAL (memory ran out; the layout refuses every run that
 * cairo could not draw). The shape's text is not read: after the layout the
 * caller may already have released it.
 * buffer must not be null, even for a 0 x 0 shape. Besides the context's
 * cache, a render holds at most SCRIVEL_BLOB_CACHE_CAPACITY bytes of glyph
 * runs the cache could not keep; runs beyond that are drawn again when copied.
 */
SCRIVEL_API int32_t scrivel_shape_render(scrivel_shape_t *shape, uint32_t *buffer) SCRIVEL_NOEXCEPT;

/** Returns 1 when text is null, empty or only white-space bytes, else 0. */
SCRIVEL_API int32_t is_text_empty(const char *text) SCRIVEL_NOEXCEPT;

/* ---- Glyph cache -------------------------------------------------------- */

/** Creates an empty cache with a budget of capacity bytes. */
SCRIVEL_API lru_cache_t *lru_cache_new(uint32_t capacity) SCRIVEL_NOEXCEPT;

/**
 * Stores value under key and evicts least recently used entries until the
 * budget holds. On acceptance the cache owns both. A value larger than the
 * capacity, or a key equal to a stored one (or never equal to itself), is
 * refused: value->rejected becomes 1 and both stay the caller's.
 */
SCRIVEL_API void lru_cache_insert(lru_cache_t *cache, blob_key_t *key, cached_glyph_blob_t *value) SCRIVEL_NOEXCEPT;

/** Returns the value stored under a key equal to key (making it the most
 *  recently used), or null. The value stays the cache's. */
SCRIVEL_API cached_glyph_blob_t *lru_cache_lookup(lru_cache_t *cache, blob_key_t *key) SCRIVEL_NOEXCEPT;

/** Releases a cache with every key and value. Null is accepted. */
SCRIVEL_API void lru_cache_destroy(lru_cache_t *cache) SCRIVEL_NOEXCEPT;

/** Creates a key from a run's settings, the indices of its glyphs and their
 *  positions relative to the first glyph (rounded to 1/64 pixel). */
SCRIVEL_API blob_key_t *blob_key_create(uint32_t num_glyphs, uint32_t fontsize, uint32_t bg_color,
                                        uint32_t font_color, float rotation, uint32_t outline_color,
                                        int32_t font_index, const cairo_glyph_t *glyphs) SCRIVEL_NOEXCEPT;

/** Releases a key; the first and third arguments are ignored. Null is accepted. */
SCRIVEL_API void free_blob_key(void *unused1, blob_key_t *key, void *unused2) SCRIVEL_NOEXCEPT;

/** Releases a value with its bitmap; the first and third arguments are
 *  ignored. Null is accepted. */
SCRIVEL_API void free_cached_glyph_blob(void *unused1, cached_glyph_blob_t *value, void *unused2) SCRIVEL_NOEXCEPT;

/** Bytes an entry costs against the budget: 4 per glyph index and pixel word
 *  plus 112 (saturating at UINT32_MAX). value->bitmap must be set. */
SCRIVEL_API uint32_t get_byte_size_cache_object(const blob_key_t *key, const cached_glyph_blob_t *value) SCRIVEL_NOEXCEPT;

/* ---- Extensions ---------------------------------------------------------- */

/**
 * Extension: sets how the lines of a multi-line shape stand across its box
 * (width pixels wide): SCRIVEL_LINE_ALIGN_LEFT (the default), _CENTER,
 * _RIGHT, or _START (each line by its base direction: a line whose first
 * strong character is right to left, Arabic or Hebrew, to the right, any
 * other to the left). A value above 3 counts as left. Requires a new layout.
 */
SCRIVEL_API void scrivel_shape_set_line_alignment(scrivel_shape_t *shape,
                                                  uint32_t alignment) SCRIVEL_NOEXCEPT;

/**
 * Extension: with exact set, the layout no longer rounds the sizes up (to
 * 16 pixels across, to even rows): width and height are the text box
 * itself, the widest line with its outline margins by the lines with
 * theirs, and buffer_width and buffer_height the box or, rotated, the
 * truncated bounding box of the turned box; widths are rounded up only to
 * whole words of the format (4 pixels in INDEX8, 8 in INDEX4), and the
 * turned INDEX4 box keeps its extra rows. The background then fills the box
 * alone, with the outline margin on every side (rotated: the turned box,
 * centred in the buffer), and the line alignment stands the lines across
 * it. Off (the default), the rounding's slack lies in the box, right of and
 * below the text with left-aligned lines. Requires a new layout.
 */
SCRIVEL_API void scrivel_shape_set_exact_box(scrivel_shape_t *shape, bool exact) SCRIVEL_NOEXCEPT;

/**
 * Extension: sets how the glyph runs of each line stand. SCRIVEL_SPACING_RUNS
 * (the default): each run after the one before, two outline margins apart,
 * at the font's hinted (whole-pixel) advances. SCRIVEL_SPACING_FONT: the pen
 * runs on along the line by the font's own unhinted advances, every glyph
 * stands at the whole pixel nearest to where the shaper puts it (so no
 * error adds up along a line), runs that meet are composited (premultiplied
 * OVER in ARGB32, every pixel but the background's in the indexed formats),
 * spaces and punctuation between two runs of one font take that font where
 * it has them, combining marks stay in their base's run, and the digits of
 * every script are runs of their own (cached one by one); the sizes hold
 * the ink with its margins and the pen's advance. Returns SCRIVEL_OK, or
 * SCRIVEL_ERR_NOT_SUPPORTED for any other value (the spacing is left as it
 * was). Requires a new layout.
 */
SCRIVEL_API int32_t scrivel_shape_set_spacing(scrivel_shape_t *shape, uint32_t spacing) SCRIVEL_NOEXCEPT;

/**
 * Extension: writes into buffer (int_width x int_height words, as
 * scrivel_shape_render() writes them) the background alone that a render of
 * the laid-out shape with background colour color fills: the shape's box
 * (with the exact box, the text box; turned with the shape) in color, every
 * pixel outside it transparent. In ARGB32 color is 0xAARRGGBB and is
 * premultiplied as the render's background is; in the indexed formats it is
 * a palette index (one outside the palette is transparent). Its pixels are
 * exactly those of the render's background, so a caller may draw the box,
 * then something of its own (a shadow), then the text rendered over a
 * transparent background, with no seam. Returns SCRIVEL_OK or
 * SCRIVEL_ERR_NO_PALETTE (indexed format without palette, buffer untouched).
 */
SCRIVEL_API int32_t scrivel_shape_render_background(scrivel_shape_t *shape, uint32_t *buffer,
                                                    uint32_t color) SCRIVEL_NOEXCEPT;

/**
 * Receives one library message: priority is syslog's LOG_ERR (3) or
 * LOG_WARNING (4), text the formatted message (starting with "dazurivedi: ",
 * valid only during the call), user_data as installed. It runs on the thread
 * whose library call produced the message, possibly on several at once, and
 * must return normally (no exception, no longjmp).
 */
typedef void (*scrivel_message_func_t)(int priority, const char *text, void *user_data);

/**
 * Extension: hands every later message to func instead of syslog; null
 * restores syslog. Process-wide. The call is thread-safe, but install the
 * callback before contexts are used in other threads: a message already
 * being delivered may still reach the previous callback.
 */
SCRIVEL_API void scrivel_set_message_callback(scrivel_message_func_t func,
                                              void *user_data) SCRIVEL_NOEXCEPT;

/**
 * Extension: hands the messages of every later call on this context and its
 * shapes (scrivel_set_font_file(), scrivel_shape_update(),
 * scrivel_shape_render()) to func, on the thread
 * making the call, instead of the process-wide callback or syslog; null
 * gives them back to those. Messages of scrivel_init() and of calls on other
 * contexts are not affected, so a component with contexts of its own (a
 * plugin, a language binding) can take its messages without replacing an
 * application's process-wide callback. Set it while no other thread uses
 * the context.
 */
SCRIVEL_API void scrivel_set_context_message_callback(scrivel_t *self, scrivel_message_func_t func,
                                                      void *user_data) SCRIVEL_NOEXCEPT;

/* ---- Blending onto video frames (extensions) ------------------------------ */

/*
 * Extension: a blend draws premultiplied ARGB32 overlays (a shape's render,
 * or any such pixels) onto a caller's video frames with the premultiplied
 * OVER operator. scrivel_blend_prepare() converts the overlays once, for one
 * frame description and their places on it, into what that format needs
 * (kept only for the rows and spans that hold ink); each
 * scrivel_blend_apply() then blends them into one frame, visiting those
 * spans alone. A prepared blend is read by apply only: several threads may
 * apply it to different frames at once (no lock is taken); prepare and
 * destroy need it to themselves.
 *
 * YUV and gray frames get the overlay's colours in the frame's matrix and
 * range; subsampled chroma takes the overlay pixel at the top-left of its
 * 2x2 or 2x1 block, and is left alone where that pixel is off the overlay.
 * Where the frame has an alpha of its own that is not premultiplied, the
 * result is divided by the alpha of the result; padding bytes (BGRx and the
 * like) are blended as an alpha, so padding of 255 stays 255. Results are
 * those of GStreamer's gst_video_overlay_composition_blend() to within 2
 * levels in YUV and gray, exactly in RGB.
 *
 * Caller errors (stopping the process): a null blend, frame description,
 * plane or stride array; overlay pixels that are null, not 4-byte aligned,
 * or with a stride that is not a multiple of 4 or below 4 x width; a plane
 * stride smaller than the plane's row.
 */
typedef struct scrivel_blend scrivel_blend_t;

/* Frame formats (scrivel_frame_t.format): bytes in memory order, planes in
 * the order given. Chroma of I420, YV12, NV12 and NV21 covers 2 x 2 pixels,
 * of Y42B, YUY2 and UYVY 2 x 1. */
#define SCRIVEL_FRAME_I420 1u  /* planes Y, U, V */
#define SCRIVEL_FRAME_YV12 2u  /* planes Y, V, U */
#define SCRIVEL_FRAME_NV12 3u  /* planes Y, then U and V side by side */
#define SCRIVEL_FRAME_NV21 4u  /* planes Y, then V and U side by side */
#define SCRIVEL_FRAME_Y42B 5u  /* planes Y, U, V */
#define SCRIVEL_FRAME_Y444 6u  /* planes Y, U, V, none subsampled */
#define SCRIVEL_FRAME_YUY2 7u  /* Y0 U Y1 V */
#define SCRIVEL_FRAME_UYVY 8u  /* U Y0 V Y1 */
#define SCRIVEL_FRAME_GRAY8 9u /* Y alone */
#define SCRIVEL_FRAME_BGRA 10u /* B G R A, 4 bytes a pixel */
#define SCRIVEL_FRAME_RGBA 11u
#define SCRIVEL_FRAME_ARGB 12u
#define SCRIVEL_FRAME_ABGR 13u
#define SCRIVEL_FRAME_BGRx 14u /* B G R and a padding byte */
#define SCRIVEL_FRAME_RGBx 15u
#define SCRIVEL_FRAME_xRGB 16u
#define SCRIVEL_FRAME_xBGR 17u
#define SCRIVEL_FRAME_RGB 18u  /* R G B, 3 bytes a pixel */
#define SCRIVEL_FRAME_BGR 19u  /* B G R, 3 bytes a pixel (OpenCV's frames) */

/* Colour matrices of YUV and gray frames (scrivel_frame_t.matrix). */
#define SCRIVEL_MATRIX_BT601 0u
#define SCRIVEL_MATRIX_BT709 1u
#define SCRIVEL_MATRIX_BT2020 2u
#define SCRIVEL_MATRIX_SMPTE240M 3u
#define SCRIVEL_MATRIX_FCC 4u

/* Ranges of YUV and gray frames (scrivel_frame_t.range). */
#define SCRIVEL_RANGE_LIMITED 0u /* Y 16 to 235, U and V 16 to 240 */
#define SCRIVEL_RANGE_FULL 1u    /* 0 to 255 */

/* scrivel_frame_t.flags: the frame's alpha is premultiplied into its
 * colours (an opaque frame is either way). */
#define SCRIVEL_FRAME_PREMULTIPLIED 1u

/* Extension: what a blend draws onto. */
typedef struct scrivel_frame {
    uint32_t format; /* SCRIVEL_FRAME_ */
    int32_t width;   /* pixels, 1 to 2^28 */
    int32_t height;  /* rows, 1 and more */
    uint32_t matrix; /* SCRIVEL_MATRIX_, for YUV and gray formats */
    uint32_t range;  /* SCRIVEL_RANGE_, for YUV and gray formats */
    uint32_t flags;  /* SCRIVEL_FRAME_PREMULTIPLIED or 0 */
} scrivel_frame_t;

/* Extension: premultiplied pixels at a place on a frame. */
typedef struct scrivel_overlay {
    const uint32_t *pixels; /* 0xAARRGGBB words of this machine, as scrivel_shape_render() writes them; 4-byte aligned */
    size_t stride;          /* bytes from one row to the next: a multiple of 4, at least 4 x width */
    int32_t x, y;           /* where the first pixel goes on the frame: any place, clipped at every edge */
    int32_t width, height;  /* 0 or less: nothing to draw */
} scrivel_overlay_t;

/** Extension: creates an empty blend (one that draws nothing) and stores it
 *  in *blend. Returns SCRIVEL_OK or SCRIVEL_ERR_INTERNAL (memory ran out). */
SCRIVEL_API int32_t scrivel_blend_create(scrivel_blend_t **blend) SCRIVEL_NOEXCEPT;

/** Extension: releases a blend. Null is accepted. */
SCRIVEL_API void scrivel_blend_destroy(scrivel_blend_t *blend) SCRIVEL_NOEXCEPT;

/**
 * Extension: converts count overlays (later ones drawn over earlier ones)
 * for frames described by frame; the pixels are not read after the call.
 * Returns SCRIVEL_OK, SCRIVEL_ERR_FORMAT (a frame format, matrix, range,
 * flag or size the blend does not take) or SCRIVEL_ERR_INTERNAL (memory ran
 * out, or more than 4 GiB of converted overlay); on failure the blend draws
 * nothing until prepared again. overlays may be null when count is 0.
 */
SCRIVEL_API int32_t scrivel_blend_prepare(scrivel_blend_t *blend, const scrivel_overlay_t *overlays,
                                          uint32_t count, const scrivel_frame_t *frame) SCRIVEL_NOEXCEPT;

/**
 * Extension: blends the prepared overlays into one frame of the prepared
 * description: planes[i] is the first byte of plane i (its top row), and
 * strides[i] the bytes from one of its rows to the next (negative for rows
 * that go up in memory; at least the row's bytes either way), for each
 * plane of the format. Only bytes of the spans are read and written.
 */
SCRIVEL_API void scrivel_blend_apply(const scrivel_blend_t *blend, uint8_t *const *planes,
                                     const ptrdiff_t *strides) SCRIVEL_NOEXCEPT;

/** Extension: stores the frame bytes an apply reads and writes (its spans)
 *  and the bytes of converted overlay it reads; either pointer may be null. */
SCRIVEL_API void scrivel_blend_get_sizes(const scrivel_blend_t *blend, size_t *frame_bytes,
                                         size_t *data_bytes) SCRIVEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DAZURIVEDI_H */
