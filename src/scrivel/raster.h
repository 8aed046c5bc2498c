// Drawing one glyph blob into a bitmap of the context's pixel format, and
// having it from the context's cache.
#ifndef SCRIVEL_RASTER_H
#define SCRIVEL_RASTER_H

#include <stdint.h>

#include <cairo.h>

#include "base/base.h"
#include "scrivel/cache_entry.h"
#include "scrivel/fonts.h"

// cairo's largest image surface side.
constexpr uint32_t kMaxSurfaceSide = 32767;

// The pixel sizes of the ARGB32 surfaces a blob of these extents is drawn on
// at the shape's margin and rotation: the upright one (its ink box rounded
// up with a margin on every side; indexed formats: whole words of 8 pixels,
// and one more; at most the width limit across), and the turned one (0 x 0
// when the shape is not rotated, or when the upright one is already too
// tall).
struct BlobSurfaces {
    uint32_t width1, height1;
    uint32_t width2, height2;
};
SCRIVEL_HIDDEN BlobSurfaces blob_surfaces(const scrivel_t *self, const scrivel_shape_t *shape,
                                          const cairo_text_extents_t &extents);
// Whether cairo can make both: at most 32767 pixels a side.
SCRIVEL_HIDDEN bool blob_surfaces_drawable(const BlobSurfaces &surfaces);

// Draws a blob of a laid-out shape with its font at the shape's size: the
// outline stroked, then filled, over the background, turned when the shape
// is rotated, converted to the context's format. The new entry holds the
// blob's extents, the bitmap and its cost against the cache's budget
// (byte_size). Null (logged) when cairo cannot draw it. Touches no cache.
SCRIVEL_HIDDEN CachedBlobPtr draw_glyph_blob(const scrivel_t *self, const scrivel_shape_t *shape,
                                             const scrivel_blob_t *blob,
                                             const font_context_t *font);

// The blob's entry from the context's cache, drawn and inserted on a miss.
// An entry whose rejected flag is set was refused by the cache and belongs
// to the caller. font, when given, is the blob's font context at the
// shape's size (a render finds each font once and hands it in). Null
// (logged) when the font cannot be had or the blob cannot be drawn.
SCRIVEL_HIDDEN cached_glyph_blob_t *get_cached_glyph_blob(scrivel_t *self,
                                                          const scrivel_shape_t *shape,
                                                          const scrivel_blob_t *blob,
                                                          font_context_t *font = nullptr);

// cairo's source colour from a shape colour (resolved through the palette).
SCRIVEL_HIDDEN void set_source_color(const scrivel_t *self, cairo_t *cr, uint32_t color);
// The same, composited over the background colour first.
SCRIVEL_HIDDEN void set_source_color_blended(const scrivel_t *self, cairo_t *cr, uint32_t color,
                                             uint32_t bg_color);

#endif  // SCRIVEL_RASTER_H
