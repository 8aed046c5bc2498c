// The library's overlays against an independent drawing of the same text:
// every line shaped here with HarfBuzz (per word, each run of one font and
// script in its own direction, the whole line as context) and drawn with
// cairo from fonts of the test's own, with the library's pen (outline
// stroked 0.06 x pixel size wide, bevel joins, then filled). The glyphs
// are placed by the layout's documented rule: blobs one after the other,
// 2 x margin apart, each at whole pixels, each blob's ink where the shaper
// put it relative to the blob's pen position. The ink of both is cut into
// words and compared word by word: its extent along and across the line
// and its mask. Rotated overlays are turned back onto the line's axis
// first.
//
// In font spacing whole lines are compared: the line shaped with the
// font's own (unhinted) advances, the pen running on across runs, every
// glyph drawn with the font's own outlines exactly where the pen and its
// offsets put it. Every side of the line's ink box lies within a pixel of
// that drawing, and the masks match within a pixel.
#include <limits.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cairo-ft.h>
#include <fribidi.h>
#include <hb-ft.h>

#include "base/cairo_ptr.h"
#include "support.h"

using namespace scrivel_test;

namespace {

// A pixel is ink from half opacity up. Both drawings are antialiased by
// coverage, and the library turns each blob's bitmap with a bilinear
// filter (the test turns it back the same way): a symmetric blur moves an
// edge's half-coverage level by less than a pixel, while any lower level
// would grow the turned ink by the blur and any higher one thin it.
constexpr uint8_t kInk = 128;

struct OracleCase {
    const char *name;
    const char *text;
    // Drawn first in the same context, at the same size and rotation: the
    // text's runs must not come out of the cache as that text placed them.
    const char *before;
};

const OracleCase kCases[] = {
    // Right today: plain Latin, unmarked Arabic and Hebrew.
    {"Latin", "Quick brown fox", nullptr},
    {"ArabicPlain", "مرحبا بالعالم", nullptr},
    {"HebrewPlain", "שלום עולם", nullptr},
    // A digit and a dot in blobs of their own between words.
    {"CameraName", "Camera 3 · Entrance", nullptr},
    // Word-final harakat, tanween and shadda: the visually first glyph of an
    // RTL run is the mark of the word's last letter.
    {"ArabicHarakat", "مرحبَ · كِتَابٌ جَدِيدٌ", nullptr},
    {"ArabicShadda", "شَدَّ مُحَمَّدٌ كِتَابًا", nullptr},
    {"HebrewNiqqud", "אַתְּ 2 לְךָ", nullptr},
    // Titlo (a blob of its own) and a stress mark on Cyrillic letters.
    {"CyrillicMarks", "А҃ бг҃ъ мо́ре", nullptr},
    {"ThaiStacked", "ที่นี่ น้ำ ผู้ใหญ่", nullptr},
    {"LaoStacked", "ກີ່ ນ້ຳ ຜູ້", nullptr},
    {"Devanagari", "क्षत्रिय हिन्दी", nullptr},
    {"Bengali", "ক্ষমা বাংলা", nullptr},
    {"Kannada", "ಕನ್ನಡ ಶ್ರೀ", nullptr},
    // Precomposed letters and a decomposed one (dot below, circumflex).
    {"Vietnamese", "Tiếng Việt ở đây Vie\u0323\u0302t", nullptr},
    // A mark without a base at the line's start (HarfBuzz adds a dotted circle).
    {"LeadingMark", "\u0301Abc def", nullptr},
    // Kerning pairs next to other scripts, and across a script split.
    {"KerningMixed", "ΩAV Teж жTe", nullptr},
    {"BracketFresh", "1(J", nullptr},
    {"BracketAfterGreek", "1(J", "α1(J"},
    {"GreekAfterBracket", "α1(J", "1(J"},
    {"TitloAfterLower", "А҃", "а҃"},
};
const uint32_t kSizes[] = {40, 100, 200};
const int32_t kRotations[] = {0, 30};

// ---- Ink masks ---------------------------------------------------------

// Ink of a rectangle of line coordinates (x right, y down, the unrotated
// overlay's pixels), one byte per pixel.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> ink;

    Mask() = default;
    Mask(int x, int y, int width, int height)
        : x0(x), y0(y), w(width), h(height), ink(static_cast<size_t>(width) * height) {}
    bool at(int x, int y) const {
        x -= x0;
        y -= y0;
        return x >= 0 && y >= 0 && x < w && y < h && ink[static_cast<size_t>(y) * w + x];
    }
};

// Inclusive box of ink pixels.
struct Box {
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    long area = 0;
    bool empty() const { return area == 0; }
    void add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        area++;
    }
};

Box ink_box(const Mask &m) {
    Box box;
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            if (m.ink[static_cast<size_t>(y) * m.w + x]) box.add(x + m.x0, y + m.y0);
    return box;
}

// The ink of m in columns [from, to), cropped to it.
Mask crop(const Mask &m, int from, int to) {
    const int x1 = std::max(from, m.x0) - m.x0;
    const int x2 = static_cast<int>(std::min<int64_t>(to, int64_t{m.x0} + m.w) - m.x0);
    Box box;
    for (int y = 0; y < m.h; y++)
        for (int x = x1; x < x2; x++)
            if (m.ink[static_cast<size_t>(y) * m.w + x]) box.add(x + m.x0, y + m.y0);
    if (box.empty()) return Mask();
    Mask out(box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1);
    for (int y = 0; y < out.h; y++)
        std::copy_n(&m.ink[static_cast<size_t>(y + out.y0 - m.y0) * m.w + (out.x0 - m.x0)], out.w,
                    &out.ink[static_cast<size_t>(y) * out.w]);
    return out;
}

// Every pixel within r of ink (a square of 2r + 1).
Mask dilate(const Mask &m, int r) {
    Mask out(m.x0 - r, m.y0 - r, m.w + 2 * r, m.h + 2 * r);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) {
            if (!m.ink[static_cast<size_t>(y) * m.w + x]) continue;
            for (int v = 0; v <= 2 * r; v++)
                std::fill_n(&out.ink[static_cast<size_t>(y + v) * out.w + x], 2 * r + 1, uint8_t{1});
        }
    return out;
}

// The places of a mask's ink.
std::vector<std::pair<int, int>> ink_points(const Mask &m) {
    std::vector<std::pair<int, int>> points;
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            if (m.ink[static_cast<size_t>(y) * m.w + x]) points.emplace_back(x + m.x0, y + m.y0);
    return points;
}

// Ink pixels (points) whose place moved by (dx, dy) is not ink in b.
long outside(const std::vector<std::pair<int, int>> &points, const Mask &b, int dx, int dy) {
    long n = 0;
    for (const auto &[x, y] : points) n += !b.at(x + dx, y + dy);
    return n;
}

// ---- The test's own fonts ----------------------------------------------

FT_Library oracle_ft_library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return library;
}

const cairo_user_data_key_t face_key = {};
void release_face(void *face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// A font file at a pixel size. In runs spacing HarfBuzz shapes with it as
// the library's shaper is documented to (hinted advances, no bitmaps) and
// cairo draws its outlines with the font options of the library's scaled
// fonts. Unhinted, as HarfBuzz's own drawing has it: the font's own
// advances and outlines (no hinting, no bitmaps, metrics unrounded).
struct OracleFont {
    FT_Face face = nullptr;
    hb_font_t *hb = nullptr;
    cairo_scaled_font_t *scaled = nullptr;

    OracleFont(const char *path, int pixel_size, bool unhinted) {
        EXPECT_EQ(FT_New_Face(oracle_ft_library(), path, 0, &face), 0) << path;
        if (!face) return;
        EXPECT_EQ(FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixel_size) * 64, 0, 0), 0);
        const int load_flags = FT_LOAD_NO_BITMAP | (unhinted ? FT_LOAD_NO_HINTING : 0);
        hb = hb_ft_font_create_referenced(face);
        hb_ft_font_set_load_flags(hb, load_flags);
        // cairo may keep the font face after its last scaled font is gone:
        // the face it wraps holds a reference of its own.
        FontFacePtr font_face(cairo_ft_font_face_create_for_ft_face(face, load_flags));
        FT_Reference_Face(face);
        if (cairo_font_face_set_user_data(font_face.get(), &face_key, face, release_face) !=
            CAIRO_STATUS_SUCCESS)
            FT_Done_Face(face);
        FontOptionsPtr options(cairo_font_options_create());
        if (unhinted) {
            cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        } else {
            cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
        }
        cairo_matrix_t matrix, identity;
        cairo_matrix_init_scale(&matrix, pixel_size, pixel_size);
        cairo_matrix_init_identity(&identity);
        scaled = cairo_scaled_font_create(font_face.get(), &matrix, &identity, options.get());
    }
    ~OracleFont() {
        if (hb) hb_font_destroy(hb);
        if (scaled) cairo_scaled_font_destroy(scaled);
        if (face) FT_Done_Face(face);
    }
    OracleFont(const OracleFont &) = delete;
    OracleFont &operator=(const OracleFont &) = delete;
};

// ---- Shaping and placing a line ------------------------------------------

struct Glyph {
    uint32_t index;
    hb_position_t x_advance, x_offset, y_offset;
    int32_t font;
    int word;  // -1 for spaces
};

// One word's glyphs at their places in line coordinates, in blobs.
struct Part {
    int32_t font;
    int blob;
    std::vector<cairo_glyph_t> glyphs;
};
struct Word {
    std::string text;
    std::vector<Part> parts;
    int blobs = 0;           // blobs the word's glyphs are in
    size_t first_glyph = 0;  // of the line, in visual order
    Mask mask;
    Box box;
};

// What the oracle takes from the library's layout: the pixel size, the
// margin and the first line's baseline as the render computes it from the
// line's ascender and top overflow. Ink that a wrong baseline or line
// height pushes out of the buffer is missing from the render.
struct LayoutFacts {
    int32_t pixel_size;
    int32_t margin;
    double baseline;
};

// A line's characters with what shaping needs of each: the font the
// library chooses, the script, the bidi level and the visual place.
struct LineText {
    std::vector<uint32_t> chars;
    std::vector<int32_t> fonts;
    std::vector<hb_script_t> scripts;
    std::vector<FriBidiStrIndex> visual;
    std::vector<FriBidiLevel> levels;
};

// Characters shaped in one buffer: one font, script and level.
struct Run {
    size_t start, length;
    int word;
    FriBidiStrIndex first_visual;
};

class Oracle {
public:
    // spacing: which shaping font the line is shaped with (hinted advances
    // for SCRIVEL_SPACING_RUNS, the font's own for SCRIVEL_SPACING_FONT).
    Oracle(scrivel_t *choice, int32_t pixel_size, uint32_t spacing)
        : choice_(choice), pixel_size_(pixel_size), unhinted_(spacing == SCRIVEL_SPACING_FONT) {}

    // Runs spacing: shapes the line, cuts it into blobs and places every
    // glyph; the words come out in visual order.
    std::vector<Word> place(const char *text, const LayoutFacts &facts);
    // Font spacing: the whole line's ink, every glyph where the pen and
    // offsets put it.
    Word place_line(const char *text, const LayoutFacts &facts);

private:
    OracleFont &font(int32_t index) {
        std::unique_ptr<OracleFont> &f = fonts_[index];
        if (!f) f.reset(new OracleFont(context_font_path(fonts_of(choice_), index), pixel_size_, unhinted_));
        return *f;
    }
    bool single(const Glyph &g) const {
        const glyph_index_list_t *list = choice_->single_blob_index_list;
        return g.font == LATIN_FONT_INDEX &&
               std::binary_search(list->indices, list->indices + list->count, g.index);
    }
    LineText read(const char *text);
    void join_neutral_stretches(LineText &line);
    // Shapes each run in its direction, the whole line as context; the runs
    // are taken in visual order.
    std::vector<Glyph> shape(const LineText &line, std::vector<Run> runs);
    void draw(Word &word);

    scrivel_t *choice_;
    int32_t pixel_size_;
    bool unhinted_;
    std::map<int32_t, std::unique_ptr<OracleFont>> fonts_;
};

LineText Oracle::read(const char *text) {
    LineText line;
    GPtr<gunichar> ucs4(g_utf8_to_ucs4_fast(text, -1, nullptr));
    for (const gunichar *p = ucs4.get(); *p; p++) line.chars.push_back(*p);
    const size_t n = line.chars.size();

    // The font of every character as the library chooses it (by script,
    // white space keeping the font before it, marks the font chosen last).
    int32_t previous = LATIN_FONT_INDEX;
    for (uint32_t c : line.chars) {
        previous = select_font_index(fonts_of(choice_), choice_of(choice_), c, pixel_size_, previous);
        line.fonts.push_back(previous);
    }

    // Scripts: common and inherited characters belong to the script before
    // them, those at the start to the first script after them.
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    line.scripts.resize(n);
    hb_script_t in_force = HB_SCRIPT_COMMON;
    for (size_t i = 0; i < n; i++) {
        const hb_script_t s = hb_unicode_script(unicode, line.chars[i]);
        if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED) in_force = s;
        line.scripts[i] = in_force;
    }
    for (size_t i = n; i-- > 1;)
        if (line.scripts[i - 1] == HB_SCRIPT_COMMON) line.scripts[i - 1] = line.scripts[i];

    // Visual order from FriBidi.
    line.visual.resize(n);
    line.levels.resize(n);
    FriBidiParType direction = FRIBIDI_PAR_ON;
    EXPECT_NE(fribidi_log2vis(line.chars.data(), static_cast<FriBidiStrIndex>(n), &direction, nullptr,
                              line.visual.data(), nullptr, line.levels.data()),
              0);
    return line;
}

// Font spacing: a stretch of spaces and punctuation with a character of
// one font on either side takes that font when the font has every
// character of the stretch.
void Oracle::join_neutral_stretches(LineText &line) {
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    const auto neutral = [&](uint32_t c) {
        switch (hb_unicode_general_category(unicode, c)) {
        case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
        }
    };
    const size_t n = line.chars.size();
    for (size_t start = 1; start < n; start++) {
        if (!neutral(line.chars[start]) || neutral(line.chars[start - 1])) continue;
        size_t end = start;
        while (end < n && neutral(line.chars[end])) end++;
        const int32_t f = line.fonts[start - 1];
        if (end == n || line.fonts[end] != f) continue;
        bool has_all = true;
        for (size_t i = start; i < end; i++) has_all = has_all && FT_Get_Char_Index(font(f).face, line.chars[i]);
        if (has_all) std::fill(line.fonts.begin() + static_cast<ptrdiff_t>(start),
                               line.fonts.begin() + static_cast<ptrdiff_t>(end), f);
    }
}

std::vector<Glyph> Oracle::shape(const LineText &line, std::vector<Run> runs) {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run &a, const Run &b) { return a.first_visual < b.first_visual; });
    const size_t n = line.chars.size();
    std::vector<Glyph> glyphs;
    HbBufferPtr buffer(hb_buffer_create());
    for (const Run &run : runs) {
        hb_buffer_t *b = buffer.get();
        hb_buffer_clear_contents(b);
        hb_buffer_add_utf32(b, line.chars.data(), static_cast<int>(n), static_cast<unsigned>(run.start),
                            static_cast<int>(run.length));
        hb_buffer_set_direction(b, line.levels[run.start] & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(b, line.scripts[run.start]);
        hb_buffer_guess_segment_properties(b);
        unsigned flags = 0;
        if (run.start == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (run.start + run.length == n) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(b, static_cast<hb_buffer_flags_t>(flags));
        const int32_t f = line.fonts[run.start];
        hb_shape(font(f).hb, b, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(b, &count);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(b, nullptr);
        for (unsigned i = 0; i < count; i++)
            glyphs.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset,
                              f, run.word});
    }
    return glyphs;
}

std::vector<Word> Oracle::place(const char *text, const LayoutFacts &facts) {
    const LineText line = read(text);
    const std::vector<uint32_t> &chars = line.chars;
    const size_t n = chars.size();

    // Runs: words and spaces apart, then one font, script and level each.
    std::vector<Run> runs;
    std::vector<std::string> word_texts;
    int word = -1;
    for (size_t i = 0; i < n; i++) {
        const bool space = chars[i] == ' ';
        const bool new_segment = i == 0 || space != (chars[i - 1] == ' ');
        if (new_segment && !space) {
            word_texts.emplace_back();
            word = static_cast<int>(word_texts.size()) - 1;
        }
        if (!space) {
            char utf8[8];
            word_texts.back().append(utf8, static_cast<size_t>(g_unichar_to_utf8(chars[i], utf8)));
        }
        if (new_segment || line.fonts[i] != line.fonts[i - 1] || line.scripts[i] != line.scripts[i - 1] ||
            line.levels[i] != line.levels[i - 1])
            runs.push_back({i, 0, space ? -1 : word, line.visual[i]});
        Run &run = runs.back();
        run.length++;
        run.first_visual = std::min(run.first_visual, line.visual[i]);
    }
    const std::vector<Glyph> glyphs = shape(line, std::move(runs));

    // Blobs: runs of one font; digits and accents of the Latin font alone.
    // Each is placed as the layout's rule says: its bitmap (the ink box with
    // a margin on every side) at the pen plus its ink's left edge, both in
    // whole pixels, the ink then starting one margin in; the pen moves on by
    // the truncated advance and two margins; the line starts one margin in,
    // or as much further as no bitmap starts left of that.
    struct Blob {
        size_t first, end;
        std::vector<cairo_glyph_t> local;
        double xb, yb, advance;
    };
    std::vector<Blob> blobs;
    for (size_t g = 0; g < glyphs.size();) {
        Blob blob{g, g + 1, {}, 0, 0, 0};
        while (blob.end < glyphs.size() && glyphs[blob.end].font == glyphs[g].font &&
               !single(glyphs[blob.end]) && !single(glyphs[blob.end - 1]))
            blob.end++;
        double x = 0;
        for (size_t i = g; i < blob.end; i++) {
            blob.local.push_back({glyphs[i].index, x + glyphs[i].x_offset / 64.0, -glyphs[i].y_offset / 64.0});
            x += glyphs[i].x_advance / 64.0;
        }
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font(glyphs[g].font).scaled, blob.local.data(),
                                        static_cast<int>(blob.local.size()), &e);
        const bool inked = e.width > 0 || e.height > 0;
        blob.xb = inked ? e.x_bearing + blob.local[0].x : 0;
        blob.yb = inked ? e.y_bearing + blob.local[0].y : 0;
        blob.advance = x;
        g = blob.end;
        blobs.push_back(std::move(blob));
    }
    const double m = facts.margin;
    double pen = 0, leftmost = 0;
    for (const Blob &blob : blobs) {
        leftmost = std::min(leftmost, pen + trunc_i32(blob.xb));
        pen += trunc(blob.advance) + 2 * m;
    }
    pen = m - leftmost;

    std::vector<Word> words(word_texts.size());
    for (size_t w = 0; w < words.size(); w++) words[w].text = word_texts[w];
    for (size_t k = 0; k < blobs.size(); k++) {
        const Blob &blob = blobs[k];
        const double ox = pen + trunc_i32(blob.xb) +
                          static_cast<double>(static_cast<float>(m) - static_cast<float>(blob.xb));
        const double oy = trunc(facts.baseline + blob.yb) + m - blob.yb;
        for (size_t i = blob.first; i < blob.end; i++) {
            const int wi = glyphs[i].word;
            if (wi < 0) continue;
            Word &word_of = words[static_cast<size_t>(wi)];
            if (word_of.parts.empty()) word_of.first_glyph = i;
            if (word_of.parts.empty() || word_of.parts.back().blob != static_cast<int>(k)) {
                word_of.parts.push_back({glyphs[blob.first].font, static_cast<int>(k), {}});
                word_of.blobs++;
            }
            const cairo_glyph_t &l = blob.local[i - blob.first];
            word_of.parts.back().glyphs.push_back({l.index, ox + l.x, oy + l.y});
        }
        pen += trunc(blob.advance) + 2 * m;
    }

    std::vector<Word> ordered;
    for (Word &w : words) {
        draw(w);
        ordered.push_back(std::move(w));
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Word &a, const Word &b) { return a.first_glyph < b.first_glyph; });
    return ordered;
}

// The pen runs on along the whole line by the font's own advances, across
// runs and spaces, each glyph at the pen plus its offsets (no rounding).
// The line starts as the layout's box rule says: its ink box's left edge,
// in whole pixels, one margin in, unless the ink starts further in already.
Word Oracle::place_line(const char *text, const LayoutFacts &facts) {
    LineText line = read(text);
    join_neutral_stretches(line);
    std::vector<Run> runs;
    for (size_t i = 0; i < line.chars.size(); i++) {
        if (i == 0 || line.fonts[i] != line.fonts[i - 1] || line.scripts[i] != line.scripts[i - 1] ||
            line.levels[i] != line.levels[i - 1])
            runs.push_back({i, 0, 0, line.visual[i]});
        runs.back().length++;
        runs.back().first_visual = std::min(runs.back().first_visual, line.visual[i]);
    }
    const std::vector<Glyph> glyphs = shape(line, std::move(runs));

    // A run's bitmap stands at the baseline plus its ink's top, the ink one
    // margin into it, as in runs spacing.
    const double baseline = facts.baseline + facts.margin;
    Word out;
    out.text = text;
    double pen = 0, left = INFINITY;
    for (const Glyph &g : glyphs) {
        if (out.parts.empty() || out.parts.back().font != g.font)
            out.parts.push_back({g.font, static_cast<int>(out.parts.size()), {}});
        const cairo_glyph_t placed = {g.index, pen + g.x_offset / 64.0, baseline - g.y_offset / 64.0};
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font(g.font).scaled, &placed, 1, &e);
        if (e.width > 0 || e.height > 0) left = std::min(left, placed.x + e.x_bearing);
        out.parts.back().glyphs.push_back(placed);
        pen += g.x_advance / 64.0;
    }
    const double start = left < INFINITY ? std::max(0.0, facts.margin - floor(left)) : 0;
    for (Part &p : out.parts)
        for (cairo_glyph_t &g : p.glyphs) g.x += start;
    draw(out);
    return out;
}

// Draws a word with the library's pen, each blob as one path.
void Oracle::draw(Word &word) {
    const double half_pen = 0.03 * pixel_size_;
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (const Part &p : word.parts) {
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font(p.font).scaled, p.glyphs.data(),
                                        static_cast<int>(p.glyphs.size()), &e);
        if (e.width == 0 && e.height == 0) continue;
        x1 = std::min(x1, p.glyphs[0].x + e.x_bearing);
        y1 = std::min(y1, p.glyphs[0].y + e.y_bearing);
        x2 = std::max(x2, p.glyphs[0].x + e.x_bearing + e.width);
        y2 = std::max(y2, p.glyphs[0].y + e.y_bearing + e.height);
    }
    if (!(x1 < x2)) return;
    const int x0 = static_cast<int>(floor(x1 - half_pen)) - 2, y0 = static_cast<int>(floor(y1 - half_pen)) - 2;
    const int w = static_cast<int>(ceil(x2 + half_pen)) + 2 - x0, h = static_cast<int>(ceil(y2 + half_pen)) + 2 - y0;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    CairoPtr cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), -x0, -y0);
    cairo_set_line_width(cr.get(), 0.06 * pixel_size_);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_BEVEL);
    for (const Part &p : word.parts) {
        cairo_set_scaled_font(cr.get(), font(p.font).scaled);
        cairo_glyph_path(cr.get(), p.glyphs.data(), static_cast<int>(p.glyphs.size()));
        cairo_stroke_preserve(cr.get());
        cairo_fill(cr.get());
    }
    cairo_surface_flush(surface.get());
    word.mask = Mask(x0, y0, w, h);
    const unsigned char *data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) word.mask.ink[static_cast<size_t>(y) * w + x] = data[y * stride + x] >= kInk;
    word.box = ink_box(word.mask);
}

// ---- The library's render in line coordinates ------------------------------

struct LibraryRender {
    LayoutFacts facts;
    scrivel_extents_t extents;
    std::vector<uint32_t> pixels;
};

uint8_t alpha_at(const LibraryRender &r, int x, int y) {
    if (x < 0 || y < 0 || x >= r.extents.buffer_width || y >= r.extents.buffer_height) return 0;
    return static_cast<uint8_t>(r.pixels[static_cast<size_t>(y) * r.extents.int_width + x] >> 24);
}

// The render's ink on the unrotated line: the buffer itself, or for a
// turned overlay the buffer sampled (bilinearly) where the layout's turn
// puts each point of the line. That turn is about the centres of the text
// and of the buffer.
Mask line_ink(const LibraryRender &r, double degrees, int pad) {
    const scrivel_extents_t &e = r.extents;
    if (degrees == 0) {
        Mask mask(0, 0, e.buffer_width, e.buffer_height);
        for (int y = 0; y < e.buffer_height; y++)
            for (int x = 0; x < e.buffer_width; x++)
                mask.ink[static_cast<size_t>(y) * e.buffer_width + x] = alpha_at(r, x, y) >= kInk;
        return mask;
    }
    const double theta = degrees * PI / 180, s = sin(theta), c = cos(theta);
    Mask mask(-pad, -pad, e.width + 2 * pad, e.height + 2 * pad);
    for (int y = 0; y < mask.h; y++)
        for (int x = 0; x < mask.w; x++) {
            const double ux = x + mask.x0 + 0.5 - e.width / 2.0, uy = y + mask.y0 + 0.5 - e.height / 2.0;
            const double bx = e.buffer_width / 2.0 + ux * c - uy * s - 0.5;
            const double by = e.buffer_height / 2.0 + uy * c + ux * s - 0.5;
            const int ix = static_cast<int>(floor(bx)), iy = static_cast<int>(floor(by));
            const double fx = bx - ix, fy = by - iy;
            const double a = (1 - fy) * ((1 - fx) * alpha_at(r, ix, iy) + fx * alpha_at(r, ix + 1, iy)) +
                             fy * ((1 - fx) * alpha_at(r, ix, iy + 1) + fx * alpha_at(r, ix + 1, iy + 1));
            mask.ink[static_cast<size_t>(y) * mask.w + x] = a >= kInk;
        }
    return mask;
}

// Writes the render and a map of where the two inks differ (white: both,
// red: HarfBuzz's only, cyan: the library's only) to the test output.
void write_images(const std::string &name, const LibraryRender &r, const Mask &ink,
                  const std::vector<Word> &words) {
    g_mkdir_with_parents(SCRIVEL_TEST_OUTPUT, 0755);
    const std::string base = std::string(SCRIVEL_TEST_OUTPUT "/oracle-") + name;
    const scrivel_extents_t &e = r.extents;
    SurfacePtr render(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(r.pixels.data())), CAIRO_FORMAT_ARGB32,
        e.buffer_width, e.buffer_height, e.int_width * 4));
    cairo_surface_write_to_png(render.get(), (base + ".png").c_str());
    SurfacePtr map(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ink.w, ink.h));
    uint32_t *data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(map.get()));
    const int stride = cairo_image_surface_get_stride(map.get()) / 4;
    for (int y = 0; y < ink.h; y++)
        for (int x = 0; x < ink.w; x++) {
            bool want = false;
            for (const Word &w : words) want = want || w.mask.at(x + ink.x0, y + ink.y0);
            const bool got = ink.ink[static_cast<size_t>(y) * ink.w + x] != 0;
            data[y * stride + x] = want && got ? 0xFFFFFFFFu : want ? 0xFFFF0000u : got ? 0xFF00FFFFu : 0xFF202020u;
        }
    cairo_surface_mark_dirty(map.get());
    cairo_surface_write_to_png(map.get(), (base + "-diff.png").c_str());
}

// ---- The test ------------------------------------------------------------

struct Param {
    OracleCase c;
    uint32_t fontsize;
    int32_t degrees;
};

std::vector<Param> all_params() {
    std::vector<Param> params;
    for (const OracleCase &c : kCases)
        for (uint32_t size : kSizes)
            for (int32_t degrees : kRotations) params.push_back({c, size, degrees});
    return params;
}

// Lays out and renders text in ctx: white ink, black outline, transparent
// background.
bool render(scrivel_t *ctx, const char *text, const Param &p, LibraryRender &out, uint32_t spacing) {
    ShapePtr shape = make_shape(ctx);
    if (scrivel_shape_set_spacing(shape.get(), spacing) != SCRIVEL_OK) return false;
    scrivel_shape_set_text(shape.get(), text);
    scrivel_shape_set_fontsize(shape.get(), p.fontsize);
    scrivel_shape_set_rotation(shape.get(), p.degrees);
    scrivel_shape_set_font_color(shape.get(), 0xFFFFFFFFu);
    scrivel_shape_set_outline_color(shape.get(), 0xFF000000u);
    scrivel_shape_set_bg_color(shape.get(), 0);
    // A mark at a line's start takes the font chosen last in the thread.
    last_font_index = LATIN_FONT_INDEX;
    if (scrivel_shape_update(shape.get()) != SCRIVEL_OK) return false;
    out.extents = shape->extents;
    out.pixels.assign(static_cast<size_t>(out.extents.int_width) * out.extents.int_height, 0);
    if (scrivel_shape_render(shape.get(), out.pixels.data()) != SCRIVEL_OK) return false;
    const scrivel_line_t &line = shape->glyph_arrays->lines[0];
    out.facts = {static_cast<int32_t>(shape->fontsize), static_cast<int32_t>(shape->margin),
                 static_cast<double>(line.ascender + line.top_overflow) + shape->margin};
    return true;
}

// Renders a case's text in a context of its own, after its text drawn
// before.
bool render_case(const Param &p, uint32_t spacing, LibraryRender &out) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    if (p.c.before && !render(ctx.get(), p.c.before, p, out, spacing)) return false;
    return render(ctx.get(), p.c.text, p, out, spacing);
}

// How far the library's ink may lie from the oracle's.
struct Tolerance {
    int edges;      // pixels, on every side of the ink box
    bool by_width;  // the right edge checked as the width (its place follows the left edge's)
    int radius;     // pixels of the masks' match
};

// Compares ink of the render (lib: a word's columns, or the whole line)
// with the oracle's; false, with the differences in line, when it differs.
bool compare_ink(const Word &word, const Mask &lib, const Tolerance &tolerance, std::ostream &line) {
    const Box got = ink_box(lib), &want = word.box;
    if (got.empty()) {
        line << " no ink;";
        return false;
    }
    bool same = true;
    auto check = [&](const char *what, int g, int e) {
        if (abs(g - e) <= tolerance.edges) return;
        same = false;
        line << " " << what << " " << g << " instead of " << e << ";";
    };
    check("left", got.left, want.left);
    if (tolerance.by_width)
        check("width", got.right - got.left, want.right - want.left);
    else
        check("right", got.right, want.right);
    check("top", got.top, want.top);
    check("bottom", got.bottom, want.bottom);

    // The masks, the library's moved by the shift that matches them best:
    // pixels of either farther than r from any of the other's. A lost mark
    // or letter leaves hundreds of pixels at the largest size and dozens
    // at the smallest; a render that agrees leaves none.
    const int r = tolerance.radius;
    const Mask lib_grown = dilate(lib, r), want_grown = dilate(word.mask, r);
    const auto lib_points = ink_points(lib), want_points = ink_points(word.mask);
    long missing = LONG_MAX / 2, extra = LONG_MAX / 2;
    int sx = 0, sy = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const long m = outside(want_points, lib_grown, -dx, -dy);
            const long e = outside(lib_points, want_grown, dx, dy);
            if (m + e < missing + extra) {
                missing = m;
                extra = e;
                sx = dx;
                sy = dy;
            }
        }
    const long limit = std::max<long>(3, want.area / 200);
    if (missing > limit || extra > limit) {
        same = false;
        line << " mask: " << missing << " of " << want.area << " pixels missing, " << extra << " of "
             << got.area << " extra (moved by " << sx << "," << sy << ");";
    }
    line << " [ink " << got.left << ".." << got.right << " x " << got.top << ".." << got.bottom
         << " instead of " << want.left << ".." << want.right << " x " << want.top << ".."
         << want.bottom << ", area " << got.area << " instead of " << want.area << ", unmatched "
         << missing << " and " << extra << "]";
    return same;
}

class InkOracleTest : public ::testing::TestWithParam<Param> {};

TEST_P(InkOracleTest, WordsMatchHarfBuzzAndCairo) {
    const Param &p = GetParam();
    LibraryRender lib;
    ASSERT_TRUE(render_case(p, SCRIVEL_SPACING_RUNS, lib));
    const LayoutFacts &facts = lib.facts;

    // The fonts are chosen in a context of their own, which draws nothing.
    ContextPtr choice = make_context(SCRIVEL_FORMAT_ARGB32);
    last_font_index = LATIN_FONT_INDEX;
    Oracle oracle(choice.get(), facts.pixel_size, SCRIVEL_SPACING_RUNS);
    const std::vector<Word> words = oracle.place(p.c.text, facts);
    ASSERT_FALSE(words.empty());
    for (const Word &w : words) ASSERT_FALSE(w.box.empty()) << w.text;

    const Mask ink = line_ink(lib, p.degrees, facts.pixel_size / 4 + 2 * facts.margin);
    // The library places every blob at whole pixels as the oracle does, so
    // the extents of an unturned word must agree exactly. Turned bitmaps are
    // placed at rounded positions and blurred twice (turned and turned
    // back): two pixels either way, and masks matched within two pixels.
    const bool turned = p.degrees != 0;
    const Tolerance word_tolerance = {turned ? 2 : 0, true, turned ? 2 : 1};
    // The render's ink is cut into words halfway between the oracle's.
    std::ostringstream report;
    int failures = 0;
    for (size_t w = 0; w < words.size(); w++) {
        const int from = w == 0 ? INT32_MIN : (words[w - 1].box.right + words[w].box.left + 1) / 2;
        const int to = w + 1 == words.size() ? INT32_MAX : (words[w].box.right + words[w + 1].box.left + 1) / 2;
        report << "word " << w << " \"" << words[w].text << "\" (" << words[w].blobs << " blobs):";
        if (!compare_ink(words[w], crop(ink, from, to), word_tolerance, report)) failures++;
        report << "\n";
    }
    if (failures == 0) {
        if (getenv("SCRIVEL_ORACLE_VERBOSE")) printf("%s", report.str().c_str());
        return;
    }
    const std::string name = std::string(p.c.name) + "-" + std::to_string(p.fontsize) + "-r" +
                             std::to_string(p.degrees);
    write_images(name, lib, ink, words);
    ADD_FAILURE() << failures << " of " << words.size() << " words differ from HarfBuzz's drawing (pixel size "
                  << facts.pixel_size << ", margin " << facts.margin << "):\n"
                  << report.str() << "images: " SCRIVEL_TEST_OUTPUT "/oracle-" << name << "{,-diff}.png";
}

void PrintTo(const Param &p, std::ostream *os) {
    *os << p.c.name << " at size " << p.fontsize << ", " << p.degrees << " degrees";
}

std::string param_name(const testing::TestParamInfo<Param> &info) {
    return std::string(info.param.c.name) + "_" + std::to_string(info.param.fontsize) + "_r" +
           std::to_string(info.param.degrees);
}

INSTANTIATE_TEST_SUITE_P(Texts, InkOracleTest, ::testing::ValuesIn(all_params()), param_name);

// ---- Whole lines in font spacing -------------------------------------------

// 200 letters in one word: rounding each advance would add up along it.
#define FORTY_LETTERS "Typographicallyexactwordsmeasuredinpixel"
const char kLongWord[] = FORTY_LETTERS FORTY_LETTERS FORTY_LETTERS FORTY_LETTERS FORTY_LETTERS;
#undef FORTY_LETTERS
static_assert(sizeof kLongWord == 201, "200 letters");

// Lines of their own for font spacing, besides every text above.
const OracleCase kLineCases[] = {
    // Clocks: digits stand alone, with the font's colon between them.
    {"Clock", "15:43:08", nullptr},
    {"ClockHalf", "12:30:45", nullptr},
    // Arabic-Indic digits, runs of their own too; the colons between them
    // are the Arabic font's.
    {"ArabicIndicClock", "\u0661\u0662:\u0663\u0660:\u0664\u0665", nullptr},
    // The space between two Arabic words is the Arabic font's.
    {"ArabicSpaces", "كِتَابٌ جَدِيدٌ", nullptr},
    // Punctuation between Devanagari letters is the Devanagari font's, whose
    // colon and hyphen are wider than the Latin font's.
    {"DevanagariPunctuation", "हिन्दी: क्षत्रिय-हिन्दी", nullptr},
    // The titlo where the font centres it over its letter.
    {"Titlo", "бг҃ъ ст҃ый", nullptr},
    // Marks after digits, over their digit.
    {"MarksAfterDigits", "x1\u0301y 2\u0308", nullptr},
    {"LongWord", kLongWord, nullptr},
};

std::vector<Param> line_params() {
    std::vector<OracleCase> cases(std::begin(kCases), std::end(kCases));
    cases.insert(cases.end(), std::begin(kLineCases), std::end(kLineCases));
    std::vector<Param> params;
    for (const OracleCase &c : cases)
        for (uint32_t size : kSizes) params.push_back({c, size, 0});
    return params;
}

class FontSpacingLineTest : public ::testing::TestWithParam<Param> {};

// Every glyph stands at the whole pixel nearest to its place, so the
// line's ink lies within a pixel of the exact drawing on every side; the
// last glyph of a long line too, which an error added up along the line
// moves. The masks agree within a pixel.
TEST_P(FontSpacingLineTest, LineInkWithinOnePixelOfHarfBuzzUnhinted) {
    const Param &p = GetParam();
    LibraryRender lib;
    ASSERT_TRUE(render_case(p, SCRIVEL_SPACING_FONT, lib));

    ContextPtr choice = make_context(SCRIVEL_FORMAT_ARGB32);
    last_font_index = LATIN_FONT_INDEX;
    Oracle oracle(choice.get(), lib.facts.pixel_size, SCRIVEL_SPACING_FONT);
    const Word line = oracle.place_line(p.c.text, lib.facts);
    ASSERT_FALSE(line.box.empty());

    const Mask ink = line_ink(lib, 0, 0);
    std::ostringstream report;
    const bool same = compare_ink(line, ink, {1, false, 1}, report);
    if (same) {
        if (getenv("SCRIVEL_ORACLE_VERBOSE")) printf("%s %u:%s\n", p.c.name, p.fontsize, report.str().c_str());
        return;
    }
    const std::string name = std::string("line-") + p.c.name + "-" + std::to_string(p.fontsize);
    write_images(name, lib, ink, {line});
    ADD_FAILURE() << "the line differs from HarfBuzz's drawing (pixel size " << lib.facts.pixel_size
                  << ", margin " << lib.facts.margin << "):" << report.str()
                  << "\nimages: " SCRIVEL_TEST_OUTPUT "/oracle-" << name << "{,-diff}.png";
}

std::string line_param_name(const testing::TestParamInfo<Param> &info) {
    return std::string(info.param.c.name) + "_" + std::to_string(info.param.fontsize);
}

INSTANTIATE_TEST_SUITE_P(Lines, FontSpacingLineTest, ::testing::ValuesIn(line_params()), line_param_name);

}  // namespace
