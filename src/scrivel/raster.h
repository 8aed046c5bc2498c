// Drawing one glyph blob into a bitmap of the context's pixel format, and
// having it from the context's cache.
#ifndef SCRIVEL_RASTER_H
#define SCRIVEL_RASTER_H

#include <stdint.h>

#include <cairo.h>

#include "base/base.h"
#include "scrivel/cache_entry.h"
#include "scrivel/fonts.h"
#include "scrivel/palette.h"

// The colours of a shape's runs, resolved once per render: text, outline
// and the background the runs are drawn over as 0xAARRGGBB (palette entries
// in the indexed formats; none for runs drawn over nothing), that
// background as its pixels are (premultiplied), and the value the
// background fill writes for the shape's background (the premultiplied
// colour in ARGB32, the palette index in the indexed formats): runs drawn
// over the background hold exactly that value there, so that none shows a
// seam against the fill.
struct RunColours {
    uint32_t font, outline, background;
    uint32_t background_pixel;  // premultiply(background)
    uint32_t fill_value;
};
// A shape's colours in its context; colours outside the palette are
// transparent (the background's fill value then the transparent index)
// and logged once per colour in log.
SCRIVEL_HIDDEN RunColours shape_run_colours(const scrivel_t *self, const scrivel_shape_t *shape,
                                            PaletteLog &log);

// Draws a blob of a laid-out shape with its font at the shape's size: the
// outline stroked, then filled, over the background, turned when the shape
// is rotated, converted to the context's format. The new entry holds the
// blob's extents, the bitmap and its cost against the cache's budget
// (byte_size). Null (logged) when cairo cannot draw it. Touches no cache.
SCRIVEL_HIDDEN CachedBlobPtr draw_glyph_blob(const scrivel_t *self, const scrivel_shape_t *shape,
                                             const scrivel_blob_t *blob, const font_context_t *font,
                                             const RunColours &colours);

// What the entry of a blob would cost against the cache's budget once drawn
// (get_byte_size_cache_object of it), known before it is drawn.
SCRIVEL_HIDDEN uint32_t blob_byte_size(const scrivel_t *self, const scrivel_shape_t *shape,
                                       const scrivel_blob_t *blob);

// Gives a drawn entry to the cache under a copy of key; returns the entry,
// whose rejected flag is set when the cache refused it (the caller's then).
SCRIVEL_HIDDEN cached_glyph_blob_t *keep_glyph_blob(lru_cache_t *cache, const blob_key_t &key,
                                                    CachedBlobPtr entry);

// The blob's entry from the context's cache, drawn and inserted on a miss.
// An entry whose rejected flag is set was refused by the cache and belongs
// to the caller. font is the blob's font context at the shape's size; null
// (logged, with the font contexts' failure) when it could not be had, or
// when the blob cannot be drawn.
SCRIVEL_HIDDEN cached_glyph_blob_t *get_cached_glyph_blob(scrivel_t *self, const scrivel_shape_t *shape,
                                                          const scrivel_blob_t *blob,
                                                          const font_context_t *font,
                                                          const RunColours &colours);

// cairo's source colour from a 0xAARRGGBB colour.
SCRIVEL_HIDDEN void set_source_color(cairo_t *cr, uint32_t color);
// The same, composited over a background colour first (both 0xAARRGGBB).
SCRIVEL_HIDDEN void set_source_color_blended(cairo_t *cr, uint32_t color, uint32_t bg_color);

#endif  // SCRIVEL_RASTER_H
