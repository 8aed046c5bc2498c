// Shaping each line and cutting the shaped glyphs into blobs: runs of one
// font, with digits and accents of the Latin font standing alone. Glyph
// arrays are built into the record of an earlier layout where there is one,
// reusing its line, blob and glyph arrays.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "scrivel/glyph_arrays.h"

#include "scrivel/geometry.h"

namespace {

// A retired record with more glyphs than this is released, not kept.
constexpr uint64_t kKeptGlyphs = 16384;

// Gives the line n blobs: the blob array and the glyph arrays it has are
// kept, the glyph arrays of blobs beyond n released; n = 0 releases all.
void resize_blobs(scrivel_line_t &line, uint32_t n) {
    for (uint32_t b = n; b < line.num_blobs; b++) g_free(line.blobs[b].glyphs);
    if (n == 0) {
        g_free(line.blobs);
        line.blobs = nullptr;
    } else if (n > line.num_blobs) {
        line.blobs = g_renew(scrivel_blob_t, line.blobs, n);
        memset(line.blobs + line.num_blobs, 0, (n - line.num_blobs) * sizeof(scrivel_blob_t));
    }
    line.num_blobs = n;
}

// Gives the blob room for n glyphs; every position is written afterwards.
void resize_glyphs(scrivel_blob_t &blob, int32_t n) {
    if (n > blob.num_glyphs || !blob.glyphs) blob.glyphs = g_renew(cairo_glyph_t, blob.glyphs, n);
    blob.num_glyphs = n;
}

uint64_t glyph_count(const scrivel_glyph_arrays_t *arrays) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++)
        for (uint32_t b = 0; b < arrays->lines[i].num_blobs; b++)
            n += static_cast<uint64_t>(arrays->lines[i].blobs[b].num_glyphs);
    return n;
}

}  // namespace

LayoutWork::~LayoutWork() {
    if (spare) free_glyph_arrays(spare);
}

void LayoutWork::trim() {
    if (chars.capacity() <= kKeptLineChars) return;
    release_storage(chars);
    release_storage(pieces);
    release_storage(fonts);
    release_storage(contexts);
    release_storage(char_fonts);
    release_storage(glyphs);
    release_storage(glyph_fonts);
    release_storage(single);
    release_storage(cluster_alone);
    release_storage(run_lengths);
    release_storage(run_fonts);
    shaper.trim(kKeptLineChars);
}

namespace {

// The context's spare record (or a new one) with count lines: lines beyond
// count are released, the others keep their blobs and lose their metrics.
scrivel_glyph_arrays_t *take_glyph_arrays(LayoutWork &work, int32_t count) {
    scrivel_glyph_arrays_t *arrays = work.spare;
    work.spare = nullptr;
    if (!arrays) arrays = g_new0(scrivel_glyph_arrays_t, 1);
    const uint32_t n = static_cast<uint32_t>(count);
    for (uint32_t i = n; i < arrays->num_lines; i++) resize_blobs(arrays->lines[i], 0);
    if (n > arrays->num_lines || !arrays->lines) {
        arrays->lines = g_renew(scrivel_line_t, arrays->lines, n);
        memset(arrays->lines + arrays->num_lines, 0, (n - arrays->num_lines) * sizeof(scrivel_line_t));
        arrays->line_rtl = g_renew(uint8_t, arrays->line_rtl, n);
    }
    arrays->num_lines = n;
    if (n) memset(arrays->line_rtl, 0, n);
    for (uint32_t i = 0; i < n; i++) {
        scrivel_line_t &line = arrays->lines[i];
        line.line_height = line.ascender = line.top_overflow = line.bottom_overflow = 0;
    }
    return arrays;
}

}  // namespace

scrivel_glyph_arrays_t *empty_glyph_arrays(LayoutWork &work, int32_t count) {
    scrivel_glyph_arrays_t *arrays = take_glyph_arrays(work, count);
    for (uint32_t i = 0; i < arrays->num_lines; i++) resize_blobs(arrays->lines[i], 0);
    return arrays;
}

scrivel_glyph_arrays_t *get_glyph_arrays(const Shaping &shaping, int32_t pixel_size, uint32_t spacing,
                                         uint32_t margin, char **lines, int32_t count, bool *too_wide) {
    // Held until every line is shaped: a line that fails part-way (an
    // allocation failure) releases the record with the lines shaped before it.
    GlyphArraysPtr arrays(take_glyph_arrays(shaping.work, count));
    *too_wide = false;
    for (int32_t i = 0; i < count && !*too_wide; i++) {
        SCRIVEL_ASSERT(lines[i]);
        *too_wide = !text_to_glyphs(shaping, pixel_size, spacing, margin, lines[i], &arrays->lines[i],
                                    &arrays->line_rtl[i]);
    }
    shaping.work.trim();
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
    g_free(arrays->line_rtl);
    g_free(arrays);
}

void retire_glyph_arrays(LayoutWork &work, scrivel_glyph_arrays_t *arrays) {
    if (!arrays) return;
    if (!work.spare && glyph_count(arrays) <= kKeptGlyphs)
        work.spare = arrays;
    else
        free_glyph_arrays(arrays);
}

bool decode_line(const char *line, std::vector<uint32_t> &chars, size_t max_chars) {
    // Each byte where a valid sequence cannot start becomes one U+FFFD, as
    // g_utf8_make_valid repairs a text, but only as far as max_chars go:
    // a long line is read a piece at a time.
    constexpr size_t kChunk = 4096;
    chars.clear();
    const char *p = line;
    const char *const end = line + strlen(line);
    const auto push = [&](gunichar c) {
        // A tab is white space (fonts draw it as a missing glyph), and the
        // carriage return of a "\r\n" line end is no character at all.
        if (c == '\r' && p + 1 == end) return;
        chars.push_back(c == '\t' ? ' ' : c);
    };
    while (p < end) {
        // Full: the line goes on, unless all that is left is its final CR.
        if (chars.size() >= max_chars) return p + 1 == end && *p == '\r';
        const char *valid = p;
        g_utf8_validate(p, static_cast<gssize>(std::min<size_t>(end - p, kChunk)), &valid);
        while (p < valid && chars.size() < max_chars) {
            const gunichar c = g_utf8_get_char(p);
            push(c);
            p = g_utf8_next_char(p);
        }
        if (p < valid || p == end || chars.size() >= max_chars) continue;
        // Where the chunk stopped: a character that continues past it, or
        // bytes that are no character at all.
        const char *after = p;
        g_utf8_validate(p, static_cast<gssize>(std::min<size_t>(end - p, 4)), &after);
        if (after > p) continue;
        push(0xFFFD);
        p++;
    }
    return true;
}

namespace {

// Characters without a script of their own that a run of one font takes in
// font spacing: white space and punctuation, not digits.
bool neutral(uint32_t c) {
    return g_unichar_get_script(c) == G_UNICODE_SCRIPT_COMMON && g_unichar_type(c) != G_UNICODE_DECIMAL_NUMBER;
}

// Font spacing: a stretch of neutral characters between two characters of
// one font takes that font where it has all of them (a space between two
// Arabic words is then the Arabic font's, in the words' run).
void join_neutral_stretches(const std::vector<uint32_t> &chars, std::vector<int32_t> &char_fonts,
                            std::vector<font_context_t *> &contexts) {
    const size_t n = chars.size();
    for (size_t i = 1; i < n; i++) {
        if (!neutral(chars[i])) continue;
        size_t end = i;
        while (end < n && neutral(chars[end])) end++;
        font_context_t *context = contexts[i - 1];
        bool joined = end < n && char_fonts[end] == char_fonts[i - 1];
        for (size_t k = i; joined && k < end; k++) joined = FT_Get_Char_Index(context->face, chars[k]) != 0;
        for (size_t k = i; joined && k < end; k++) {
            char_fonts[k] = char_fonts[i - 1];
            contexts[k] = context;
        }
        i = end;
    }
}

}  // namespace

bool choose_line_fonts(const Shaping &shaping, int32_t pixel_size, uint32_t spacing) {
    LayoutWork &work = shaping.work;
    FontContexts &fonts = shaping.fonts;
    work.char_fonts.clear();
    work.contexts.clear();
    int32_t previous = LATIN_FONT_INDEX;
    font_context_t *first_had = nullptr;
    int32_t first_had_index = -1;
    for (const uint32_t c : work.chars) {
        previous = select_font_index(fonts, shaping.choice, c, pixel_size, previous);
        font_context_t *context = get_font_context(fonts, previous, pixel_size);
        if (!context) LOG_NO_CONTEXT(fonts, "text_to_glyphs");
        work.char_fonts.push_back(context ? previous : -1);
        work.contexts.push_back(context);
        if (!first_had && context) {
            first_had = context;
            first_had_index = previous;
        }
    }
    // The line's font, for characters whose own font cannot be had, is the
    // catch-all's; without it, the first font a character gets. A line
    // without any font has no glyphs.
    font_context_t *line_font = get_font_context(fonts, FALLBACK_FONT_INDEX, pixel_size);
    const int32_t line_font_index = line_font ? FALLBACK_FONT_INDEX : first_had_index;
    if (!line_font) line_font = first_had;
    if (!line_font) return false;
    for (size_t i = 0; i < work.contexts.size(); i++) {
        if (work.contexts[i]) continue;
        work.contexts[i] = line_font;
        work.char_fonts[i] = line_font_index;
    }
    if (spacing == SCRIVEL_SPACING_FONT) join_neutral_stretches(work.chars, work.char_fonts, work.contexts);
    work.fonts.clear();
    for (font_context_t *context : work.contexts) work.fonts.push_back(shaping_font(context, spacing));
    return true;
}

namespace {


// 26.6 to the nearest whole pixel (halves up).
int64_t whole_pixel(int64_t v) { return (v + 32) >> 6; }

// The ink box rounded out to whole pixels (an empty one stays empty).
cairo_text_extents_t whole_pixels(cairo_text_extents_t e) {
    if (e.width == 0 && e.height == 0) return e;
    const double left = floor(e.x_bearing), top = floor(e.y_bearing);
    e.width = ceil(e.x_bearing + e.width) - left;
    e.height = ceil(e.y_bearing + e.height) - top;
    e.x_bearing = left;
    e.y_bearing = top;
    return e;
}

// Shapes the decoded characters of work.chars into out's blobs.
void shape_decoded(const Shaping &shaping, int32_t pixel_size, uint32_t spacing, scrivel_line_t *out,
                   uint8_t *rtl) {
    LayoutWork &work = shaping.work;
    FontContexts &fonts = shaping.fonts;
    const bool font_spacing = spacing == SCRIVEL_SPACING_FONT;
    cut_line_mark_runs(shaping.marks, work.chars, work.pieces);
    if (work.chars.empty() || !choose_line_fonts(shaping, pixel_size, spacing)) {
        resize_blobs(*out, 0);
        return;
    }
    std::vector<shaped_glyph_t> &glyphs = work.glyphs;
    if (!work.shaper.shape(work.chars.data(), work.chars.size(), work.fonts.data(), glyphs,
                           work.pieces.empty() ? nullptr : work.pieces.data())) {
        scrivel_log(LOG_ERR, "Failed to layout the text");
        resize_blobs(*out, 0);
        return;
    }
    if (rtl) *rtl = work.shaper.rtl();
    const size_t count = glyphs.size();
    if (count == 0) {
        resize_blobs(*out, 0);
        return;
    }

    // A glyph's font is the one its run was shaped with: the font of the
    // characters of its cluster.
    std::vector<int32_t> &font_indices = work.glyph_fonts;
    std::vector<uint8_t> &single = work.single;
    font_indices.resize(count);
    single.resize(count);
    for (size_t i = 0; i < count; i++) {
        font_indices[i] = work.char_fonts[glyphs[i].cluster];
        single[i] = is_single_blob_glyph(shaping.choice.single_blobs, font_indices[i], glyphs[i].index);
    }
    if (font_spacing) {
        // Whole clusters stand alone: those of a digit of any script, and
        // those with a spacing glyph of the single-blob list (a mark of the
        // list, the titlo, leaves its base's cluster as it is).
        std::vector<uint8_t> &alone = work.cluster_alone;
        alone.assign(work.chars.size(), 0);
        for (size_t i = 0; i < count; i++) {
            const uint32_t k = glyphs[i].cluster;
            if (g_unichar_type(work.chars[k]) == G_UNICODE_DECIMAL_NUMBER || (single[i] && glyphs[i].x_advance != 0))
                alone[k] = 1;
        }
        for (size_t i = 0; i < count; i++) single[i] = alone[glyphs[i].cluster];
    }

    // Runs: glyph i + 1 continues glyph i's run when neither stands alone
    // and both come from the same font (and piece of a line cut at marks);
    // in font spacing the glyphs of one cluster (a base and its marks)
    // always stay together.
    std::vector<uint32_t> &run_lengths = work.run_lengths;
    std::vector<int32_t> &run_fonts = work.run_fonts;
    run_lengths.clear();
    run_fonts.clear();
    const std::vector<uint32_t> &pieces = work.pieces;
    for (size_t i = 0; i < count; i++) {
        const bool together = font_spacing && i > 0 && glyphs[i].cluster == glyphs[i - 1].cluster;
        const bool continues = i > 0 && (together || (!single[i] && !single[i - 1])) &&
                               font_indices[i] == font_indices[i - 1] &&
                               (pieces.empty() ||
                                pieces[glyphs[i].cluster] == pieces[glyphs[i - 1].cluster]);
        if (continues) {
            run_lengths.back()++;
        } else {
            run_lengths.push_back(1);
            run_fonts.push_back(font_indices[i]);
        }
    }

    const uint32_t num_runs = static_cast<uint32_t>(run_lengths.size());
    resize_blobs(*out, num_runs);
    size_t next = 0;
    double pen_y = 0;
    // Font spacing: the line's pen in 26.6, exact; every glyph at the whole
    // pixel nearest its place, relative to its run's origin (the pen before
    // the run, rounded), so that no rounding adds up and a split of a run
    // moves no glyph.
    int64_t line_pen = 0, line_pen_y = 0;
    for (uint32_t r = 0; r < num_runs; r++) {
        scrivel_blob_t &blob = out->blobs[r];
        blob.font_index = run_fonts[r];
        resize_glyphs(blob, static_cast<int32_t>(run_lengths[r]));
        double pen_x = 0;
        const double start_y = pen_y;
        const int64_t origin = whole_pixel(line_pen), start_pen = line_pen;
        for (int32_t g = 0; g < blob.num_glyphs; g++, next++) {
            const shaped_glyph_t &shaped = glyphs[next];
            blob.glyphs[g].index = shaped.index;
            if (font_spacing) {
                blob.glyphs[g].x = static_cast<double>(whole_pixel(line_pen + shaped.x_offset) - origin);
                blob.glyphs[g].y = static_cast<double>(whole_pixel(line_pen_y - shaped.y_offset));
                line_pen += shaped.x_advance;
                line_pen_y += shaped.y_advance;
                continue;
            }
            blob.glyphs[g].x = pen_x + shaped.x_offset / 64.0;
            blob.glyphs[g].y = -(pen_y + shaped.y_offset / 64.0);
            pen_x += shaped.x_advance / 64.0;
            pen_y -= shaped.y_advance / 64.0;
        }
        if (font_spacing) {
            pen_x = static_cast<double>(line_pen - start_pen) / 64.0;
            pen_y = -static_cast<double>(line_pen_y) / 64.0;
        }
        font_context_t *context = get_font_context(fonts, blob.font_index, pixel_size);
        if (!context) {
            LOG_NO_CONTEXT(fonts, "text_to_glyphs");
            // Keep only the blobs that are complete; nothing later may read
            // positions or extents that were never written.
            resize_blobs(*out, r);
            return;
        }
        // The ink box in the blob's own coordinates, and where its pen ends.
        blob.extents = glyph_ink_box(context, blob.glyphs, blob.num_glyphs, spacing);
        if (font_spacing) blob.extents = whole_pixels(blob.extents);
        blob.extents.x_advance = pen_x;
        blob.extents.y_advance = start_y - pen_y;
    }
    if (next != count) scrivel_log(LOG_WARNING, "Count mismatch for glyphs");
}

}  // namespace

bool text_to_glyphs(const Shaping &shaping, int32_t pixel_size, uint32_t spacing, uint32_t margin,
                    const char *line, scrivel_line_t *out, uint8_t *rtl) {
    // A line is shaped whole when it is short. A long one is shaped a prefix
    // at a time, each four times the one before, and refused as soon as a
    // prefix is twice as wide as any line may be: what comes after it could
    // change only the few glyphs at the cut and where runs meet, so the
    // whole line is wider still. Time and memory then go with what fits,
    // not with the line's length.
    for (size_t limit = kKeptLineChars;; limit *= 4) {
        const bool whole = decode_line(line, shaping.work.chars, limit);
        shape_decoded(shaping, pixel_size, spacing, out, rtl);
        if (whole) return true;
        if (line_span(*out, margin, spacing).width > 2 * static_cast<int64_t>(MAX_WIDTH)) return false;
    }
}
