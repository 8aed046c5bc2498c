// Owning holders of cairo objects, so that every path out of a function
// releases exactly what it created.
#ifndef SCRIVEL_CAIRO_PTR_H
#define SCRIVEL_CAIRO_PTR_H

#include <memory>

#include <cairo.h>

// Every cairo context of the library is released here. cairo puts a
// released context into a process-wide lock-free pool, from which another
// thread's cairo_create takes it, and frees it by a tail call: a
// ThreadSanitizer report of that free names this frame and no frame of
// cairo's (tests/tsan.supp).
inline void release_cairo_context(cairo_t *cr) { cairo_destroy(cr); }

struct CairoDeleter {
    void operator()(cairo_t *p) const { release_cairo_context(p); }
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

#endif  // SCRIVEL_CAIRO_PTR_H
