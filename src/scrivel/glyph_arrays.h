// The glyph arrays of a layout: every line shaped and cut into blobs (runs
// of one font, digits and accents of the Latin font standing alone), built
// into the record of an earlier layout where there is one.
#ifndef SCRIVEL_GLYPH_ARRAYS_H
#define SCRIVEL_GLYPH_ARRAYS_H

#include <stdint.h>

#include <memory>
#include <vector>

#include <hb.h>

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/marks.h"
#include "scrivel/shaper.h"

// What the layouts of one context work in, kept from layout to layout so
// that a layout like the one before allocates next to nothing.
// Lines longer than this are shaped a prefix at a time, and give back their
// working memory once laid out.
constexpr size_t kKeptLineChars = 4096;

struct LayoutWork {
    // One line at a time.
    std::vector<uint32_t> chars;
    std::vector<uint32_t> pieces;  // per character, its piece of a line cut at long runs of marks
                                   // (usually empty: no cut)
    std::vector<hb_font_t *> fonts;  // per character; owned by the font contexts
    std::vector<font_context_t *> contexts;  // per character: the font context of fonts[i]
    std::vector<int32_t> char_fonts;  // per character: the font index of fonts[i]
    std::vector<shaped_glyph_t> glyphs;
    std::vector<int32_t> glyph_fonts;
    std::vector<uint8_t> single;
    std::vector<uint8_t> cluster_alone;  // per character: its cluster stands alone (font spacing)
    std::vector<uint32_t> run_lengths;
    std::vector<int32_t> run_fonts;
    Shaper shaper;
    // Glyph arrays of an earlier layout, built into by the next one.
    scrivel_glyph_arrays_t *spare = nullptr;

    LayoutWork() = default;
    LayoutWork(const LayoutWork &) = delete;
    LayoutWork &operator=(const LayoutWork &) = delete;
    ~LayoutWork();  // releases the spare glyph arrays
    // Gives back what a long line made the line arrays grow to.
    void trim();
};

// What shaping the lines of a layout works with: the context's font
// contexts, font choices and mark cuts, and the layouts' working storage.
struct Shaping {
    FontContexts &fonts;
    FontChoice &choice;
    MarkCut &marks;
    LayoutWork &work;
};

// The line as UTF-32, each byte that starts no valid UTF-8 sequence read as
// U+FFFD, a tab as a space, without the carriage return of a "\r\n" line
// end; at most max_chars characters. False when the line goes on past them.
SCRIVEL_HIDDEN bool decode_line(const char *line, std::vector<uint32_t> &chars,
                                size_t max_chars = SIZE_MAX);
// The font of every character of work.chars at the pixel size, as the line
// is shaped with it (the line's font where the character's own cannot be
// had, which is logged), into work.fonts and work.char_fonts; false when no
// font at all can be had.
SCRIVEL_HIDDEN bool choose_line_fonts(const Shaping &shaping, int32_t pixel_size,
                                      uint32_t spacing = SCRIVEL_SPACING_RUNS);

// Glyph arrays with count lines without blobs, built into the spare record
// of the working storage when it has one.
SCRIVEL_HIDDEN scrivel_glyph_arrays_t *empty_glyph_arrays(LayoutWork &work, int32_t count);
// The glyph arrays of count lines; *too_wide when a line was found wider
// than twice MAX_WIDTH (with margin) before it was shaped whole, and the
// lines after it were left without blobs.
SCRIVEL_HIDDEN scrivel_glyph_arrays_t *get_glyph_arrays(const Shaping &shaping, int32_t pixel_size,
                                                        uint32_t spacing, uint32_t margin, char **lines,
                                                        int32_t count, bool *too_wide);
// Fills out; blobs and glyph arrays it already holds are reused. rtl, when
// given, is set to whether the line's base direction is right to left.
// False, with out holding a prefix of the line, when the line is wider than
// twice MAX_WIDTH: a long line is shaped a prefix at a time, so that its
// refusal costs time and memory in proportion to what fits.
SCRIVEL_HIDDEN bool text_to_glyphs(const Shaping &shaping, int32_t pixel_size, uint32_t spacing,
                                   uint32_t margin, const char *line, scrivel_line_t *out,
                                   uint8_t *rtl = nullptr);
SCRIVEL_HIDDEN void free_glyph_arrays(scrivel_glyph_arrays_t *arrays);
// Hands glyph arrays nobody refers to any more back to the working storage,
// to be built into by a later layout (or released, when it keeps one
// already, or when they are large).
SCRIVEL_HIDDEN void retire_glyph_arrays(LayoutWork &work, scrivel_glyph_arrays_t *arrays);

struct GlyphArraysDeleter {
    void operator()(scrivel_glyph_arrays_t *p) const { free_glyph_arrays(p); }
};
using GlyphArraysPtr = std::unique_ptr<scrivel_glyph_arrays_t, GlyphArraysDeleter>;

#endif  // SCRIVEL_GLYPH_ARRAYS_H
