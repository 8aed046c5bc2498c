// The shaper: one line of UTF-32 text, with a HarfBuzz font chosen for every
// character, turned into positioned glyphs in visual order. FriBidi gives
// the embedding levels, HarfBuzz the scripts and the shaping of each run.
// The output is glyph for glyph what libraqm 0.7 gives for the same input.
#ifndef SCRIVEL_SHAPER_H
#define SCRIVEL_SHAPER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

// One shaped glyph: glyph id, advances and offsets in 26.6, the UTF-32 index
// of its cluster in the line, and the face it is drawn from.
typedef struct shaped_glyph {
    uint32_t index;
    int32_t x_advance;
    int32_t y_advance;
    int32_t x_offset;
    int32_t y_offset;
    uint32_t cluster;
    FT_Face ftface;
} shaped_glyph_t;

struct HbBufferDeleter {
    void operator()(hb_buffer_t *p) const { hb_buffer_destroy(p); }
};
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;

// Shapes lines one after the other. Its working arrays and HarfBuzz buffer
// are kept from line to line, so that shaping a line like the one before
// allocates nothing. It holds no fonts: they belong to the caller.
class Shaper {
public:
    Shaper();
    Shaper(const Shaper &) = delete;
    Shaper &operator=(const Shaper &) = delete;

    // Shapes length characters of text, character i drawn with fonts[i]
    // (a font made by hb_ft_font_create_referenced), into glyphs (replaced).
    // When pieces is given, characters of different pieces[i] are never
    // shaped in one run. False when FriBidi fails or the line is longer than
    // it can take.
    bool shape(const uint32_t *text, size_t length, hb_font_t *const *fonts,
               std::vector<shaped_glyph_t> &glyphs, const uint32_t *pieces = nullptr);

    // Gives back working memory beyond what a line of keep characters needs.
    void trim(size_t keep);

    // Whether the line shaped last has a right-to-left base direction (its
    // first strong character is right to left).
    bool rtl() const { return rtl_; }

private:
    struct LevelRun {
        size_t start;
        size_t length;
        FriBidiLevel level;
    };
    struct OpenBracket {
        int pair;
        hb_script_t script;
    };

    bool find_levels(const uint32_t *text, size_t length);
    void resolve_scripts(const uint32_t *text, size_t length);
    void order_level_runs(size_t length);
    void shape_run(const uint32_t *text, size_t length, size_t start, size_t count,
                   hb_direction_t direction, hb_script_t script, hb_font_t *font,
                   std::vector<shaped_glyph_t> &glyphs);

    std::vector<FriBidiCharType> types_;
    std::vector<FriBidiBracketType> brackets_;
    std::vector<FriBidiLevel> levels_;
    std::vector<hb_script_t> scripts_;
    std::vector<OpenBracket> open_;
    std::vector<LevelRun> runs_;
    HbBufferPtr buffer_;
    bool rtl_ = false;
};

#endif  // SCRIVEL_SHAPER_H
