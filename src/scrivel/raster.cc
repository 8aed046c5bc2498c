// Drawing one glyph blob into a bitmap of the context's pixel format (outline
// stroked then filled over the background, turned when the shape is rotated,
// converted), and having it from the cache, drawn and inserted on a miss.
#include <math.h>
#include <string.h>

#include <vector>

#include "scrivel/raster.h"

#include "base/cairo_ptr.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/palette.h"

namespace {

struct Argb {
    double a, r, g, b;
};

Argb split(uint32_t c) {
    return {((c >> 24) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
            (c & 0xFF) / 255.0};
}

// Width of a surface in pixels: indexed formats need whole words of 4 or 8
// pixels and step to the next multiple of 8 strictly above; every format is
// capped at the width limit.
uint32_t surface_width(uint32_t width, const PixelFormat &format) {
    if (format.indexed) width = (width & ~7u) + 8;
    return width >= static_cast<uint32_t>(MAX_WIDTH) ? static_cast<uint32_t>(MAX_WIDTH) : width;
}

bool surface_ok(cairo_surface_t *surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return true;
    scrivel_log(LOG_ERR, "dazurivedi: Internal Cairo error while creating image surface");
    return false;
}

bool context_ok(cairo_t *cr) {
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) return true;
    scrivel_log(LOG_ERR, "dazurivedi: Internal Cairo error while creating drawing context");
    return false;
}

// Converts the final surface's pixels into the bitmap's format.
void convert_pixels(const scrivel_t *self, cairo_surface_t *surface, blob_bitmap_t *bitmap) {
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t W = static_cast<uint32_t>(bitmap->width), H = static_cast<uint32_t>(bitmap->height);
    const PixelFormat &format = pixel_format(self->format);
    if (!format.indexed) {
        for (uint32_t y = 0; y < H; y++)
            memcpy(bitmap->pixels + static_cast<size_t>(y) * W, data + static_cast<size_t>(y) * stride,
                   static_cast<size_t>(W) * 4);
        return;
    }
    const uint32_t per_word = format.pixels_per_word;
    const uint32_t bits = format.bits_per_pixel;
    const uint32_t mask = format.mask;
    PaletteMapper mapper(self);
    uint32_t *out = bitmap->pixels;
    for (uint32_t y = 0; y < H; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
        for (uint32_t x = 0; x < W; x += per_word) {
            uint32_t word = 0;
            for (uint32_t k = 0; k < per_word; k++) word |= (mapper.map(row[x + k]) & mask) << (k * bits);
            *out++ = word;
        }
    }
}

}  // namespace

BlobSurfaces blob_surfaces(const scrivel_t *self, const scrivel_shape_t *shape,
                           const cairo_text_extents_t &ext) {
    // Room for the ink box and the outline's half beyond it (at most the
    // margin) on every side, rounded up: no row or column of ink is cut off.
    const uint32_t margin = shape->margin;
    const PixelFormat &format = pixel_format(self->format);
    BlobSurfaces s = {};
    s.width1 = surface_width(trunc_u32(ceil(ext.width)) + 2 * margin, format);
    s.height1 = trunc_u32(ceil(2.0 * margin + ext.height));
    const double theta = working_angle(shape);
    if (theta != 0 && s.height1 <= kMaxSurfaceSide) {
        // The turned upright surface's bounding box rounded up, with a pixel
        // above and below for what the bilinear filter spreads past its rim
        // (and the margins across): cut to whole pixels, the box loses the
        // ink that reaches its rim, a T's bar turned halfway round. (Rounding
        // error of sin and cos, 1e-16 at a half turn, does not add a pixel.)
        double sin_t, cos_t;
        sincos(theta, &sin_t, &cos_t);
        sin_t = fabs(sin_t);
        cos_t = fabs(cos_t);
        const uint32_t rw = trunc_u32(ceil(s.width1 * cos_t + s.height1 * sin_t - 1e-9));
        s.width2 = surface_width(rw + 2 * margin, format);
        s.height2 = trunc_u32(ceil(s.width1 * sin_t + s.height1 * cos_t - 1e-9)) + 2;
    }
    return s;
}

bool blob_surfaces_drawable(const BlobSurfaces &s) {
    // cairo refuses an image side above 32767 (pixman 0.42 allocates and
    // draws images beyond 2^31 bytes).
    return s.width1 <= kMaxSurfaceSide && s.height1 <= kMaxSurfaceSide &&
           s.width2 <= kMaxSurfaceSide && s.height2 <= kMaxSurfaceSide;
}

void set_source_color(const scrivel_t *self, cairo_t *cr, uint32_t color) {
    const Argb c = split(resolve_color(self, color));
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void set_source_color_blended(const scrivel_t *self, cairo_t *cr, uint32_t color,
                              uint32_t bg_color) {
    const Argb fg = split(resolve_color(self, color));
    const Argb bg = split(resolve_color(self, bg_color));
    const double o = fg.a + (1 - fg.a) * bg.a;
    if (o == 0) {
        // Both transparent: the result is transparent, not a division by 0.
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    const double k = bg.a * (1 - fg.a);
    cairo_set_source_rgba(cr, (fg.r * fg.a + bg.r * k) / o, (fg.g * fg.a + bg.g * k) / o,
                          (fg.b * fg.a + bg.b * k) / o, o);
}

CachedBlobPtr draw_glyph_blob(const scrivel_t *self, const scrivel_shape_t *shape,
                              const scrivel_blob_t *blob, const font_context_t *font) {
    const uint32_t margin = shape->margin;
    const uint32_t size = shape->fontsize;
    const double theta = working_angle(shape);
    const PixelFormat &format = pixel_format(self->format);

    const cairo_text_extents_t &ink = blob->extents;
    const BlobSurfaces sizes = blob_surfaces(self, shape, ink);
    const uint32_t width1 = sizes.width1, height1 = sizes.height1;

    SurfacePtr surface1(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width1),
                                                   static_cast<int>(height1)));
    if (!surface_ok(surface1.get())) return nullptr;
    CairoPtr cr1(cairo_create(surface1.get()));
    if (!context_ok(cr1.get())) return nullptr;

    set_source_color(self, cr1.get(), theta == 0 ? shape->bg_color : get_transparent_value(self));
    cairo_paint(cr1.get());

    cairo_set_scaled_font(cr1.get(), font->scaled_font);
    cairo_set_font_size(cr1.get(), size);
    cairo_set_line_width(cr1.get(), size * 0.06);
    cairo_set_line_join(cr1.get(), CAIRO_LINE_JOIN_BEVEL);
    cairo_set_operator(cr1.get(), CAIRO_OPERATOR_SOURCE);

    // The ink box (in blob coordinates) starts at the margin, also where the
    // ink begins left of the blob's origin (the layout keeps that overhang's
    // room after the blob). Glyphs placed alike relative to each other, as
    // the cache key has them, are drawn alike wherever the blob stands.
    const double dx =
        static_cast<double>(static_cast<float>(margin) - static_cast<float>(ink.x_bearing));
    const double dy = margin - ink.y_bearing;
    std::vector<cairo_glyph_t> moved(blob->glyphs, blob->glyphs + blob->num_glyphs);
    for (cairo_glyph_t &g : moved) {
        g.x += dx;
        g.y += dy;
    }
    set_source_color_blended(self, cr1.get(), shape->outline_color, shape->bg_color);
    {
        const CairoGlyphLock lock;
        cairo_glyph_path(cr1.get(), moved.data(), static_cast<int>(moved.size()));
    }
    cairo_stroke_preserve(cr1.get());
    set_source_color_blended(self, cr1.get(), shape->font_color, shape->bg_color);
    cairo_fill(cr1.get());
    {
        // The path was made with a scaled font of cr1's own (the image
        // surface's font options make it another than the font context's),
        // whose last reference goes with cr1. Releasing it may finalize a
        // scaled font cairo held over, which touches the glyph cache: that
        // runs under the font lock like every glyph lookup.
        const CairoGlyphLock lock;
        cr1.reset();
    }

    SurfacePtr surface2;
    CairoPtr cr2;
    cairo_surface_t *final_surface = surface1.get();
    if (theta != 0) {
        const uint32_t width2 = sizes.width2;
        const int32_t rh = static_cast<int32_t>(sizes.height2);
        surface2.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width2), rh));
        if (!surface_ok(surface2.get())) return nullptr;
        cr2.reset(cairo_create(surface2.get()));
        if (!context_ok(cr2.get())) return nullptr;
        set_source_color(self, cr2.get(), shape->bg_color);
        cairo_paint(cr2.get());
        cairo_translate(cr2.get(), static_cast<float>(width2) * 0.5f, static_cast<float>(rh) * 0.5f);
        cairo_rotate(cr2.get(), theta);
        const int w1 = cairo_image_surface_get_width(surface1.get());
        const int h1 = cairo_image_surface_get_height(surface1.get());
        cairo_translate(cr2.get(), static_cast<float>(-w1) * 0.5f, static_cast<float>(-h1) * 0.5f);
        cairo_set_source_surface(cr2.get(), surface1.get(), 0, 0);
        cairo_set_operator(cr2.get(), CAIRO_OPERATOR_OVER);
        cairo_paint(cr2.get());
        final_surface = surface2.get();
    }

    CachedBlobPtr entry(g_new0(cached_glyph_blob_t, 1));
    cairo_surface_flush(final_surface);
    blob_bitmap_t *bitmap = g_new0(blob_bitmap_t, 1);
    entry->bitmap = bitmap;
    bitmap->width = cairo_image_surface_get_width(final_surface);
    bitmap->height = cairo_image_surface_get_height(final_surface);
    bitmap->words_per_row = static_cast<uint32_t>(bitmap->width) / format.pixels_per_word;
    bitmap->rows = static_cast<uint32_t>(bitmap->height);
    bitmap->format = self->format;
    bitmap->pixels = g_new0(uint32_t, static_cast<size_t>(bitmap->words_per_row) * bitmap->rows);
    convert_pixels(self, final_surface, bitmap);

    entry->extents = blob->extents;
    // The cost counts the glyph indices of the key the entry is kept under.
    blob_key_t cost_key = {};
    cost_key.num_glyphs = static_cast<uint32_t>(blob->num_glyphs);
    entry->byte_size = get_byte_size_cache_object(&cost_key, entry.get());
    entry->rejected = 0;
    return entry;
}

cached_glyph_blob_t *get_cached_glyph_blob(scrivel_t *self, const scrivel_shape_t *shape,
                                           const scrivel_blob_t *blob, font_context_t *font) {
    const uint32_t size = shape->fontsize;
    const float theta = static_cast<float>(working_angle(shape));
    if (!font) font = get_font_context(self, blob->font_index, static_cast<int32_t>(size));
    if (!font) {
        LOG_NO_CONTEXT(self, "get_cached_glyph_blob");
        return nullptr;
    }
    // A hit, the usual case, is found with a key on the stack; the key the
    // cache keeps is allocated only for a miss.
    const uint32_t num_glyphs = static_cast<uint32_t>(blob->num_glyphs);
    constexpr uint32_t kStackGlyphs = 64;
    uint32_t stack_indices[kStackGlyphs];
    int32_t stack_positions[2 * kStackGlyphs];
    std::vector<uint32_t> heap_indices;
    std::vector<int32_t> heap_positions;
    uint32_t *indices = stack_indices;
    int32_t *positions = stack_positions;
    if (num_glyphs > kStackGlyphs) {
        heap_indices.resize(num_glyphs);
        heap_positions.resize(2 * static_cast<size_t>(num_glyphs));
        indices = heap_indices.data();
        positions = heap_positions.data();
    }
    for (uint32_t i = 0; i < num_glyphs; i++) indices[i] = static_cast<uint32_t>(blob->glyphs[i].index);
    // A run of one glyph has no positions to compare (a key without them
    // has every glyph at the first one's place).
    if (num_glyphs > 1) relative_glyph_positions(blob->glyphs, num_glyphs, positions);
    blob_key_t probe = {size,    shape->font_color, shape->outline_color, shape->bg_color,
                        blob->font_index, theta, indices, num_glyphs,
                        num_glyphs > 1 ? positions : nullptr};
    if (cached_glyph_blob_t *hit = lru_cache_lookup(self->blob_cache, &probe)) return hit;

    CachedBlobPtr entry = draw_glyph_blob(self, shape, blob, font);
    if (!entry) return nullptr;
    BlobKeyPtr key(blob_key_create(num_glyphs, size, shape->bg_color, shape->font_color, theta,
                                   shape->outline_color, blob->font_index, blob->glyphs));
    lru_cache_insert(self->blob_cache, key.get(), entry.get());
    if (!entry->rejected) key.release();  // the cache owns both now
    return entry.release();
}
