// Shaping each line with libraqm and cutting the shaped glyphs into blobs:
// runs of one font, with digits and accents of the Latin font standing alone.
#include <string.h>

#include <vector>

#include "internal.h"

scrivel_glyph_arrays_t *get_glyph_arrays(scrivel_t *self, int32_t pixel_size, char **lines,
                                         int32_t count) {
    // Held until every line is shaped: a line that fails part-way (an
    // allocation failure) releases the lines shaped before it.
    GlyphArraysPtr arrays(g_new0(scrivel_glyph_arrays_t, 1));
    arrays->num_lines = static_cast<uint32_t>(count);
    arrays->lines = g_new0(scrivel_line_t, count);
    for (int32_t i = 0; i < count; i++) {
        SCRIVEL_ASSERT(lines[i]);
        text_to_glyphs(self, pixel_size, lines[i], &arrays->lines[i]);
    }
    return arrays.release();
}

void free_glyph_arrays(scrivel_glyph_arrays_t *arrays) {
    if (arrays->lines) {
        for (uint32_t i = 0; i < arrays->num_lines; i++) {
            scrivel_line_t &line = arrays->lines[i];
            for (uint32_t b = 0; b < line.num_blobs; b++) g_free(line.blobs[b].glyphs);
            g_free(line.blobs);
        }
        g_free(arrays->lines);
    }
    g_free(arrays);
}

namespace {

// Hands out the line as valid UTF-8: unchanged when it is, otherwise a copy
// with every invalid sequence replaced by U+FFFD, so that neither GLib's
// walkers nor the shaper read past the line's end.
const char *valid_utf8(const char *line, GPtr<char> &repaired) {
    if (g_utf8_validate(line, -1, nullptr)) return line;
    repaired.reset(g_utf8_make_valid(line, -1));
    return repaired.get();
}

}  // namespace

void text_to_glyphs(scrivel_t *self, int32_t pixel_size, const char *raw_line,
                    scrivel_line_t *out) {
    GPtr<char> repaired;
    const char *line = valid_utf8(raw_line, repaired);
    const glong num_chars = g_utf8_strlen(line, -1);
    if (num_chars == 0) return;

    RaqmPtr rq(raqm_create());
    SCRIVEL_ASSERT(rq);  // only memory exhaustion fails it
    // The shaper gets UTF-32: given UTF-8, libraqm converts between byte and
    // character positions by decoding from the line's start for every face
    // range and every glyph, which makes long lines cost quadratic time.
    GPtr<gunichar> chars(g_utf8_to_ucs4_fast(line, -1, nullptr));
    raqm_set_text(rq.get(), reinterpret_cast<const uint32_t *>(chars.get()),
                  static_cast<size_t>(num_chars));
    raqm_set_par_direction(rq.get(), RAQM_DIRECTION_DEFAULT);
    raqm_set_freetype_load_flags(rq.get(), FT_LOAD_NO_BITMAP);

    // The line's face, for characters whose own cannot be set, is the
    // catch-all's; without it, the first face a character gets. A character
    // without any font keeps the line's face. A line without any face has
    // no glyphs.
    font_context_t *fallback = get_font_context(self, FALLBACK_FONT_INDEX, pixel_size);
    FT_Face line_face = fallback ? fallback->face : nullptr;
    // Lines of a clock's length need no allocation for their faces.
    FT_Face stack_faces[64];
    std::vector<FT_Face> heap_faces;
    FT_Face *faces = stack_faces;
    if (num_chars > 64) {
        heap_faces.resize(static_cast<size_t>(num_chars));
        faces = heap_faces.data();
    }
    int32_t previous = LATIN_FONT_INDEX;
    for (glong i = 0; i < num_chars; i++) {
        previous = select_font_index(self, chars.get()[i], pixel_size, previous);
        font_context_t *context = get_font_context(self, previous, pixel_size);
        if (!context) LOG_NO_CONTEXT(self, "text_to_glyphs");
        faces[i] = context ? context->face : nullptr;
        if (!line_face) line_face = faces[i];
    }
    if (!line_face) return;
    raqm_set_freetype_face(rq.get(), line_face);

    // One face range per character; ranges count characters of the text.
    for (glong i = 0; i < num_chars; i++) {
        if (faces[i] && !raqm_set_freetype_face_range(rq.get(), faces[i], static_cast<size_t>(i), 1))
            scrivel_log(LOG_WARNING, "dazurivedi: Failed to set character range");
    }

    if (!raqm_layout(rq.get())) {
        scrivel_log(LOG_ERR, "dazurivedi: Failed to layout the text");
        return;
    }
    size_t count = 0;
    raqm_glyph_t *glyphs = raqm_get_glyphs(rq.get(), &count);
    SCRIVEL_ASSERT(glyphs || count == 0);
    if (count == 0) return;

    std::vector<int32_t> font_indices(count);
    std::vector<uint8_t> single(count);
    for (size_t i = 0; i < count; i++) {
        bool flag = false;
        font_indices[i] = family_to_font_index(self, &glyphs[i], &flag);
        single[i] = flag;
    }

    // Runs: glyph i + 1 continues glyph i's run when neither stands alone
    // and both come from the same font.
    std::vector<uint32_t> run_lengths;
    std::vector<int32_t> run_fonts;
    run_lengths.reserve(count);
    run_fonts.reserve(count);
    for (size_t i = 0; i < count; i++) {
        const bool continues = i > 0 && !single[i] && !single[i - 1] &&
                               font_indices[i] == font_indices[i - 1];
        if (continues) {
            run_lengths.back()++;
        } else {
            run_lengths.push_back(1);
            run_fonts.push_back(font_indices[i]);
        }
    }

    const uint32_t num_runs = static_cast<uint32_t>(run_lengths.size());
    out->blobs = g_new0(scrivel_blob_t, num_runs);
    for (uint32_t r = 0; r < num_runs; r++) {
        out->blobs[r].font_index = run_fonts[r];
        out->blobs[r].num_glyphs = static_cast<int32_t>(run_lengths[r]);
    }
    out->num_blobs = num_runs;

    size_t next = 0;
    double pen_y = 0;
    for (uint32_t r = 0; r < num_runs; r++) {
        scrivel_blob_t &blob = out->blobs[r];
        blob.glyphs = g_new0(cairo_glyph_t, blob.num_glyphs);
        double pen_x = 0;
        const raqm_glyph_t *last = nullptr;
        for (int32_t g = 0; g < blob.num_glyphs; g++, next++) {
            const raqm_glyph_t &shaped = glyphs[next];
            blob.glyphs[g].index = shaped.index;
            blob.glyphs[g].x = pen_x + shaped.x_offset / 64.0;
            blob.glyphs[g].y = -(pen_y + shaped.y_offset / 64.0);
            pen_x += shaped.x_advance / 64.0;
            pen_y -= shaped.y_advance / 64.0;
            last = &shaped;
        }
        font_context_t *context = get_font_context(self, blob.font_index, pixel_size);
        if (!context) {
            LOG_NO_CONTEXT(self, "text_to_glyphs");
            // Keep only the blobs that are complete; nothing later may read
            // positions or extents that were never written.
            for (uint32_t rest = r; rest < num_runs; rest++) g_free(out->blobs[rest].glyphs);
            out->num_blobs = r;
            if (r == 0) {
                g_free(out->blobs);
                out->blobs = nullptr;
            }
            return;
        }
        cairo_glyph_extents(context->cr, blob.glyphs, blob.num_glyphs, &blob.extents);
        if (last->x_offset < 0) blob.extents.x_advance += -last->x_offset / 64.0;
    }
    if (next != count) scrivel_log(LOG_WARNING, "dazurivedi: Count mismatch for glyphs");
}
