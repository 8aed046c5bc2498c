// Drawing one glyph blob into a bitmap of the context's pixel format (outline
// stroked then filled over the background, turned when the shape is rotated,
// converted), and having it from the cache, drawn and inserted on a miss.
#include <math.h>
#include <string.h>

#include <utility>
#include <vector>

#include "scrivel/raster.h"

#include <wchar.h>

#include "base/cairo_ptr.h"
#include "scrivel/font_lock.h"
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

bool surface_ok(cairo_surface_t *surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return true;
    scrivel_log(LOG_ERR, "Internal Cairo error while creating image surface");
    return false;
}

bool context_ok(cairo_t *cr) {
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) return true;
    scrivel_log(LOG_ERR, "Internal Cairo error while creating drawing context");
    return false;
}

// Gives every pixel of a surface the premultiplied word, where nothing was
// drawn yet: the run's background is then exactly what the fill writes.
void paint_words(cairo_surface_t *surface, uint32_t word) {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "32-bit wchar_t");
    cairo_surface_flush(surface);
    uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; y++)
        wmemset(reinterpret_cast<wchar_t *>(data + static_cast<size_t>(y) * stride),
                static_cast<wchar_t>(word), static_cast<size_t>(width));
    cairo_surface_mark_dirty(surface);
}

// Converts the final surface's pixels into the bitmap's format; in the
// indexed formats the background pixel becomes the fill's index.
void convert_pixels(const scrivel_t *self, cairo_surface_t *surface, blob_bitmap_t *bitmap,
                    const RunColours &colours) {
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
    mapper.set(colours.background_pixel, colours.fill_value);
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

RunColours shape_run_colours(const scrivel_t *self, const scrivel_shape_t *shape, PaletteLog &log) {
    RunColours c;
    c.font = resolve_color(self, shape->font_color, &log);
    c.outline = resolve_color(self, shape->outline_color, &log);
    const uint32_t background = resolve_color(self, shape->bg_color, &log);
    if (!pixel_format(self->format).indexed)
        c.fill_value = premultiply(background);
    else
        c.fill_value = in_palette(self, shape->bg_color) ? shape->bg_color : get_transparent_value(self);
    c.background = runs_over_nothing(shape) ? 0 : background;
    c.background_pixel = premultiply(c.background);
    return c;
}

uint32_t blob_byte_size(const scrivel_t *self, const scrivel_shape_t *shape, const scrivel_blob_t *blob) {
    const PixelFormat &format = pixel_format(self->format);
    const Turn turn(working_angle(shape));
    const BlobSurfaces s = blob_surfaces(blob->extents, shape->margin, format, turn, run_columns(shape));
    const uint32_t width = turn.turned() ? s.width2 : s.width1, rows = turn.turned() ? s.height2 : s.height1;
    blob_bitmap_t bitmap = {};
    bitmap.words_per_row = width / format.pixels_per_word;
    bitmap.rows = rows;
    cached_glyph_blob_t value = {};
    value.bitmap = &bitmap;
    blob_key_t key = {};
    key.num_glyphs = static_cast<uint32_t>(blob->num_glyphs);
    return get_byte_size_cache_object(&key, &value);
}

cached_glyph_blob_t *keep_glyph_blob(lru_cache_t *cache, const blob_key_t &key, CachedBlobPtr entry) {
    BlobKeyPtr kept(copy_blob_key(key));
    lru_cache_insert(cache, kept.get(), entry.get());
    if (!entry->rejected) kept.release();  // the cache owns both now
    return entry.release();
}

void set_source_color(cairo_t *cr, uint32_t color) {
    const Argb c = split(color);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void set_source_color_blended(cairo_t *cr, uint32_t color, uint32_t bg_color) {
    const Argb fg = split(color);
    const Argb bg = split(bg_color);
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
                              const scrivel_blob_t *blob, const font_context_t *font,
                              const RunColours &colours) {
    const uint32_t margin = shape->margin;
    const uint32_t size = shape->fontsize;
    const Turn turn(working_angle(shape));
    const double theta = turn.angle;
    const PixelFormat &format = pixel_format(self->format);

    const cairo_text_extents_t &ink = blob->extents;
    const BlobSurfaces sizes = blob_surfaces(ink, margin, format, turn, run_columns(shape));
    const uint32_t width1 = sizes.width1, height1 = sizes.height1;

    SurfacePtr surface1(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width1),
                                                   static_cast<int>(height1)));
    if (!surface_ok(surface1.get())) return nullptr;
    CairoPtr cr1(cairo_create(surface1.get()));
    if (!context_ok(cr1.get())) return nullptr;

    // Upright, the run is drawn over its background; turned, over nothing,
    // and the turned image over the background.
    paint_words(surface1.get(), theta == 0 ? colours.background_pixel : 0);

    cairo_set_scaled_font(cr1.get(), drawing_font(font, shape->spacing));
    cairo_set_font_size(cr1.get(), size);
    cairo_set_line_width(cr1.get(), outline_width(size));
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
    set_source_color_blended(cr1.get(), colours.outline, colours.background);
    {
        const FontLock lock;
        cairo_glyph_path(cr1.get(), moved.data(), static_cast<int>(moved.size()));
    }
    cairo_stroke_preserve(cr1.get());
    set_source_color_blended(cr1.get(), colours.font, colours.background);
    cairo_fill(cr1.get());
    {
        // The path was made with a scaled font of cr1's own (the image
        // surface's font options make it another than the font context's),
        // whose last reference goes with cr1. Releasing it may finalize a
        // scaled font cairo held over, which touches the glyph cache: that
        // runs under the font lock like every glyph lookup.
        const FontLock lock;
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
        paint_words(surface2.get(), colours.background_pixel);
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
    convert_pixels(self, final_surface, bitmap, colours);

    entry->extents = blob->extents;
    // The cost counts the glyph indices of the key the entry is kept under.
    blob_key_t cost_key = {};
    cost_key.num_glyphs = static_cast<uint32_t>(blob->num_glyphs);
    entry->byte_size = get_byte_size_cache_object(&cost_key, entry.get());
    entry->rejected = 0;
    return entry;
}

cached_glyph_blob_t *get_cached_glyph_blob(scrivel_t *self, const scrivel_shape_t *shape,
                                           const scrivel_blob_t *blob, const font_context_t *font,
                                           const RunColours &colours) {
    if (!font) return nullptr;
    // A hit, the usual case, is found with a key on the stack; the key the
    // cache keeps is made only for a miss.
    BlobKeyArrays arrays;
    const blob_key_t probe = make_blob_key(shape_blob_settings(shape, blob->font_index), blob->glyphs,
                                           static_cast<uint32_t>(blob->num_glyphs), arrays);
    if (cached_glyph_blob_t *hit = lru_cache_lookup(self->blob_cache, const_cast<blob_key_t *>(&probe)))
        return hit;

    CachedBlobPtr entry = draw_glyph_blob(self, shape, blob, font, colours);
    if (!entry) return nullptr;
    return keep_glyph_blob(self->blob_cache, probe, std::move(entry));
}
