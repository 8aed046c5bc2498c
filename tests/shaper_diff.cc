// Differential test of the shaper against libraqm 0.7, the shaper the
// library called before it had its own. A generated corpus of lines (clock
// strings; phrases in every script of the font table; mixed bidi with
// digits, brackets, punctuation and bidi controls; combining marks, also at
// a line's start; unbalanced brackets; random soup from those alphabets) is
// shaped at 12, 33 and 70 pixels by both, with the font of every character
// chosen as the layout chooses it and libraqm called as the layout called
// it, and every glyph field is compared: index, advances, offsets, cluster
// and face. The glyphs are then measured with cairo, as the layout measures
// them, so that the faces see cairo's glyph loads between shapings.
//
//   shaper_diff              7000 lines, 21000 layouts (the test command)
//   shaper_diff --long       100000 lines, 300000 layouts
//   shaper_diff --lines N    N lines, 3 N layouts
//   shaper_diff --seed S     another corpus (default 1)
//
// The corpus depends only on the seed and the number of lines. On a
// difference it prints the line (escaped), the size and the first glyph
// that differs as both shapers give it, for the first few differing
// layouts, and exits with 1 after counting them all.
#include <raqm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/cairo_ptr.h"
#include "lru/lru.h"
#include "scrivel/cache_entry.h"
#include "scrivel/context.h"
#include "scrivel/fill.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/fonttable.h"
#include "scrivel/context.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/layout.h"
#include "scrivel/lines.h"
#include "scrivel/palette.h"
#include "scrivel/raster.h"
#include "scrivel/render.h"
#include "scrivel/shaper.h"

namespace {

constexpr int32_t kSizes[] = {12, 33, 70};
constexpr int kShownDifferences = 5;

// splitmix64: the corpus is the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T &pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    uint64_t state_;
};

void put(std::u32string &s, const char *utf8) {
    for (const char *p = utf8; *p; p = g_utf8_next_char(p)) s.push_back(g_utf8_get_char(p));
}

// Letters and signs of each script, as code point ranges.
struct Range {
    char32_t first, last;
};
struct Alphabet {
    Range letters;
    Range marks;  // combining signs of the script ({0, 0}: none)
};
const Alphabet kAlphabets[] = {
    {{'a', 'z'}, {0x0300, 0x036F}},       // Latin, combining diacritics
    {{0x00C0, 0x00FF}, {0x0300, 0x0315}}, // Latin-1 letters
    {{0x0391, 0x03C9}, {0x0300, 0x0301}}, // Greek
    {{0x0410, 0x044F}, {0x0300, 0x0308}}, // Cyrillic
    {{0x0905, 0x0939}, {0x093C, 0x094D}}, // Devanagari
    {{0x0621, 0x064A}, {0x064B, 0x0652}}, // Arabic
    {{0x05D0, 0x05EA}, {0x05B0, 0x05BC}}, // Hebrew
    {{0x0985, 0x09B9}, {0x09BE, 0x09CD}}, // Bengali
    {{0x10D0, 0x10FA}, {0, 0}},           // Georgian
    {{0x0A85, 0x0AB9}, {0x0ABE, 0x0ACD}}, // Gujarati
    {{0x0A05, 0x0A39}, {0x0A3E, 0x0A4D}}, // Gurmukhi
    {{0xA984, 0xA9B2}, {0xA9B3, 0xA9C0}}, // Javanese
    {{0x0C85, 0x0CB9}, {0x0CBE, 0x0CCD}}, // Kannada
    {{0x0E81, 0x0EAE}, {0x0EB1, 0x0EBC}}, // Lao
    {{0x0D05, 0x0D39}, {0x0D3E, 0x0D4D}}, // Malayalam
    {{0x1000, 0x102A}, {0x102B, 0x103E}}, // Myanmar
    {{0x0B05, 0x0B39}, {0x0B3E, 0x0B4D}}, // Oriya
    {{0x1B83, 0x1BA0}, {0x1BA1, 0x1BAD}}, // Sundanese
    {{0x0B85, 0x0BB9}, {0x0BBE, 0x0BCD}}, // Tamil
    {{0x0C05, 0x0C39}, {0x0C3E, 0x0C4D}}, // Telugu
    {{0x0E01, 0x0E2E}, {0x0E31, 0x0E3A}}, // Thai
    {{0x4E00, 0x4FFF}, {0, 0}},           // Han
    {{0x3041, 0x3096}, {0x3099, 0x309A}}, // Hiragana (the catch-all font)
    {{0xAC00, 0xAC80}, {0, 0}},           // Hangul syllables
    // Scripts of the extra fonts, right-to-left ones among them.
    {{0x0531, 0x0556}, {0, 0}},             // Armenian
    {{0x1200, 0x1248}, {0, 0}},             // Ethiopic
    {{0x1780, 0x17B3}, {0x17B6, 0x17D3}},   // Khmer
    {{0x0D85, 0x0DC6}, {0x0DCF, 0x0DDF}},   // Sinhala
    {{0x0F40, 0x0F6C}, {0x0F71, 0x0F84}},   // Tibetan
    {{0x0710, 0x072F}, {0x0730, 0x074A}},   // Syriac
    {{0x0780, 0x07A5}, {0x07A6, 0x07B0}},   // Thaana
    {{0x07CA, 0x07EA}, {0x07EB, 0x07F3}},   // NKo
    {{0x1820, 0x1877}, {0x180B, 0x180D}},   // Mongolian
    {{0x13A0, 0x13F4}, {0, 0}},             // Cherokee
    {{0x1B05, 0x1B33}, {0x1B34, 0x1B44}},   // Balinese
    {{0x1A20, 0x1A54}, {0x1A55, 0x1A7C}},   // Tai Tham
    {{0x1E900, 0x1E943}, {0x1E944, 0x1E94A}}, // Adlam
    {{0x13000, 0x13080}, {0, 0}},           // Egyptian hieroglyphs
    {{0x2600, 0x26FF}, {0, 0}},             // symbols
    {{0x1D400, 0x1D4FF}, {0, 0}},           // mathematical letters
};

// Phrases in every script of the first 18 fonts, in scripts drawn from the
// catch-all font and in some of the extra fonts.
const char *const kPhrases[] = {
    "Camera 3 · Entrance", "Ünïcødé ŀ ﬁ office", "Привет, мир", "Γειά σου Κόσμε",
    "नमस्ते दुनिया", "क्षत्रिय", "مرحبا بالعالم", "كتاب جديد",
    "لا إله", "بِسْمِ ٱللَّٰهِ", "שָׁלוֹם עוֹלָם", "שלום עולם",
    "বাংলা লিপি", "ক্ষমা", "ქართული ენა", "ગુજરાતી લિપિ",
    "ਗੁਰਮੁਖੀ ਲਿਪੀ", "ꦲꦏ꧀ꦱꦫꦗꦮ", "ಕನ್ನಡ ಲಿಪಿ", "ພາສາລາວ",
    "മലയാളം ലിപി", "မြန်မာဘာသာ", "ଓଡ଼ିଆ ଲିପି", "ᮃᮊ᮪ᮞᮛ ᮞᮥᮔ᮪ᮓ",
    "தமிழ் எழுத்து", "తెలుగు లిపి", "ภาษาไทย สวัสดี", "你好，世界 漢字",
    "「東京」『大阪』", "こんにちは", "한국어", "office ffi fl", "AVAWAY Ta To",
    "Բարեւ աշխարհ", "ሰላም ዓለም", "សួស្តី​ពិភពលោក", "ආයුබෝවන්", "བཀྲ་ཤིས་བདེ་ལེགས",
    "ܫܠܡܐ ܥܠܡܐ", "ދިވެހި", "ߒߞߏ", "ᠮᠣᠩᠭᠣᠯ", "ᏣᎳᎩ",
};

// Brackets of the pairs that carry a script, and a few that do not.
const char *const kBrackets[] = {"(", ")", "[", "]", "{", "}", "<", ">", "«", "»", "‘", "’",
                                 "“", "”", "‹", "›", "〈", "〉", "《", "》", "「", "」", "『", "』",
                                 "【", "】", "〔", "〕", "〖", "〗", "〘", "〙", "〚", "〛", "⁅", "⁆"};
const char *const kPunctuation[] = {",", ".", ":", ";", "!", "?", "-", "/", "%", "+", "#", "€",
                                    "$", "…", "—", "·", "،", "؛", "؟", "׳", "\"", "'", "&", "*"};
const char *const kSpaces[] = {" ", " ", " ", "  ", "\t", "\u00A0", "\u2009", "\u3000"};
// LRM, RLM, ALM, LRE, RLE, PDF, LRO, RLO, LRI, RLI, FSI, PDI, ZWJ, ZWNJ,
// soft hyphen, word joiner.
const char *const kControls[] = {"\u200E", "\u200F", "\u061C", "\u202A", "\u202B", "\u202C",
                                 "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
                                 "\u200D", "\u200C", "\u00AD", "\u2060"};

char32_t in(Random &r, Range range) {
    return range.first + r.below(static_cast<uint32_t>(range.last - range.first + 1));
}

void put_number(Random &r, std::u32string &s) {
    // European, Arabic-Indic or extended Arabic-Indic digits.
    const char32_t zero = r.chance(70) ? U'0' : r.chance(50) ? 0x0660 : 0x06F0;
    const uint32_t digits = 1 + r.below(5);
    for (uint32_t i = 0; i < digits; i++) s.push_back(zero + r.below(10));
    if (r.chance(20)) {
        s.push_back(r.chance(50) ? U'.' : U',');
        s.push_back(zero + r.below(10));
    }
}

void put_word(Random &r, std::u32string &s) {
    const Alphabet &a = r.pick(kAlphabets);
    const uint32_t n = 1 + r.below(6);
    for (uint32_t i = 0; i < n; i++) {
        s.push_back(in(r, a.letters));
        if (a.marks.first && r.chance(25)) s.push_back(in(r, a.marks));
    }
}

// "2026-12-22 15:43:08" and other ways of writing a date and a time.
std::u32string clock_line(Random &r) {
    char text[96];
    const unsigned y = 1990 + r.below(80), mo = 1 + r.below(12), d = 1 + r.below(31);
    const unsigned h = r.below(24), mi = r.below(60), s = r.below(60), ms = r.below(1000);
    switch (r.below(8)) {
    case 0:
        snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
        break;
    case 1: snprintf(text, sizeof text, "%02u:%02u:%02u", h, mi, s); break;
    case 2: snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", d, mo, y, h, mi); break;
    case 3:
        snprintf(text, sizeof text, "%02u/%02u/%04u %u:%02u:%02u %s", mo, d, y, h % 12 + 1, mi, s,
                 h < 12 ? "AM" : "PM");
        break;
    case 4: snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", h, mi, s, ms); break;
    case 5:
        snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", y, mo, d, h, mi, s);
        break;
    case 6: snprintf(text, sizeof text, "Frame %06u  %02u:%02u", r.below(1000000), mi, s); break;
    default: snprintf(text, sizeof text, "%u:%02u", h, mi); break;
    }
    std::u32string line;
    put(line, text);
    if (r.chance(20)) {
        // A label in front, or the digits in Arabic-Indic form.
        std::u32string labelled;
        put(labelled, r.chance(50) ? "الساعة " : "שעה ");
        if (r.chance(50)) {
            for (char32_t &c : line)
                if (c >= U'0' && c <= U'9') c = c - U'0' + 0x0660;
        }
        line = labelled + line;
    }
    return line;
}

std::u32string phrase_line(Random &r) {
    std::u32string line;
    put(line, r.pick(kPhrases));
    if (r.chance(40)) {
        put(line, r.pick(kSpaces));
        if (r.chance(50))
            put_number(r, line);
        else
            put(line, r.pick(kPhrases));
    }
    return line;
}

// Words of any script, numbers, brackets, punctuation and bidi controls.
std::u32string mixed_line(Random &r) {
    std::u32string line;
    if (r.chance(5)) {
        put(line, "مرحبا بالعالم Hello, world (2026) كتاب جديد");
        return line;
    }
    const uint32_t pieces = 2 + r.below(9);
    for (uint32_t i = 0; i < pieces; i++) {
        switch (r.below(9)) {
        case 0:
        case 1: put_word(r, line); break;
        case 2: put(line, r.pick(kPhrases)); break;
        case 3: put_number(r, line); break;
        case 4: put(line, r.pick(kBrackets)); break;
        case 5: put(line, r.pick(kPunctuation)); break;
        case 6: put(line, r.pick(kControls)); break;
        default: put(line, r.pick(kSpaces)); break;
        }
    }
    return line;
}

// Bases with combining marks, and marks before any base.
std::u32string marks_line(Random &r) {
    std::u32string line;
    const uint32_t clusters = 1 + r.below(5);
    for (uint32_t i = 0; i < clusters; i++) {
        const Alphabet &a = r.pick(kAlphabets);
        const Range marks = a.marks.first ? a.marks : Range{0x0300, 0x036F};
        if (i > 0 || r.chance(60)) line.push_back(in(r, a.letters));
        const uint32_t n = 1 + r.below(4);
        for (uint32_t k = 0; k < n; k++)
            line.push_back(in(r, r.chance(80) ? marks : Range{0x0300, 0x036F}));
        if (r.chance(30)) put(line, r.pick(kSpaces));
    }
    return line;
}

// Openers and closers that do not match, around words of several scripts.
std::u32string brackets_line(Random &r) {
    std::u32string line;
    const uint32_t pieces = 3 + r.below(10);
    for (uint32_t i = 0; i < pieces; i++) {
        if (r.chance(45))
            put(line, r.pick(kBrackets));
        else if (r.chance(80))
            put_word(r, line);
        else
            put(line, r.pick(kSpaces));
    }
    return line;
}

// A pair opened after a word of one script and closed after another, then
// closed again (unmatched) after Latin letters that kern with the closer:
// the second closer takes the script the opener had, not the Latin of the
// letters before it.
std::u32string reused_pair_line(Random &r) {
    static const char *const kPairs[][2] = {{"“", "”"}, {"‘", "’"}, {"(", ")"}, {"[", "]"},
                                            {"«", "»"}, {"‹", "›"}, {"{", "}"}, {"「", "」"}};
    static const char *const kOpenerWords[] = {"Αθήνα", "Москва", "שלום", "مرحبا", "東京",
                                               "ไทย", "Paris", "ΩΣ", "Ђ"};
    static const char *const kKerning[] = {"f", "T", "V", "W", "Y", "P", "F", "r", "y", "v",
                                           "L", "A", "of", "Tef", "ff", "Vy", "7", "1"};
    std::u32string line;
    const auto &pair = r.pick(kPairs);
    put(line, r.pick(kOpenerWords));
    if (r.chance(50)) put(line, " ");
    put(line, pair[0]);
    if (r.chance(70))
        put(line, r.pick(kOpenerWords));
    else
        put_word(r, line);
    put(line, pair[1]);
    const uint32_t closers = 1 + r.below(3);
    for (uint32_t i = 0; i < closers; i++) {
        if (r.chance(60)) put(line, " ");
        put(line, r.pick(kKerning));
        put(line, r.chance(80) ? pair[1] : r.pick(kBrackets));
    }
    if (r.chance(30)) put(line, r.pick(kPhrases));
    return line;
}

// Latin kerning pairs and ligatures with bidi controls between and around
// them: embeddings, overrides and isolates change levels, and with them
// where runs end, even in a line without right-to-left text.
std::u32string controlled_latin_line(Random &r) {
    static const char *const kPairs[] = {"AV", "To", "Ty", "ff", "fi", "LT", "P.", "Yo", "Wa",
                                         "r,", "f”", "T’", "VA", "ffi", "12", "(f)", "Ta"};
    std::u32string line;
    const uint32_t pieces = 1 + r.below(4);
    for (uint32_t i = 0; i < pieces; i++) {
        std::u32string pair;
        put(pair, r.pick(kPairs));
        const size_t at = r.below(static_cast<uint32_t>(pair.size() + 1));
        std::u32string control;
        put(control, r.pick(kControls));
        pair.insert(at, control);
        if (r.chance(40)) put(pair, r.pick(kControls));
        line += pair;
        if (r.chance(50)) put(line, r.pick(kSpaces));
    }
    return line;
}

// Characters drawn from all of the above, one by one.
std::u32string soup_line(Random &r) {
    std::u32string line;
    const uint32_t n = 1 + r.below(40);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t kind = r.below(100);
        const Alphabet &a = r.pick(kAlphabets);
        if (kind < 55) {
            line.push_back(in(r, a.letters));
        } else if (kind < 67) {
            if (a.marks.first) line.push_back(in(r, a.marks));
        } else if (kind < 75) {
            line.push_back(U'0' + r.below(10));
        } else if (kind < 82) {
            put(line, r.pick(kBrackets));
        } else if (kind < 88) {
            put(line, r.pick(kPunctuation));
        } else if (kind < 94) {
            put(line, r.pick(kSpaces));
        } else {
            put(line, r.pick(kControls));
        }
    }
    return line;
}

struct Category {
    const char *name;
    std::u32string (*make)(Random &);
    uint32_t weight;
    uint64_t layouts = 0;
};

std::string escaped(const std::vector<uint32_t> &chars) {
    std::string out = "\"";
    for (uint32_t c : chars) {
        char piece[16];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            snprintf(piece, sizeof piece, "%c", static_cast<char>(c));
        else
            snprintf(piece, sizeof piece, "\\u{%04X}", c);
        out += piece;
    }
    return out + "\"";
}

template <typename Glyph>
void print_glyph(const char *who, const Glyph *g) {
    if (!g) {
        printf("    %-8s (no glyph)\n", who);
        return;
    }
    printf("    %-8s index %u  advance (%d, %d)  offset (%d, %d)  cluster %u  face %s\n", who,
           g->index, g->x_advance, g->y_advance, g->x_offset, g->y_offset, g->cluster,
           g->ftface && g->ftface->family_name ? g->ftface->family_name : "?");
}

// libraqm's glyphs for the line, with the calls the layout made to it.
std::vector<raqm_glyph_t> raqm_glyphs(FT_Face fallback, const std::vector<uint32_t> &chars,
                                      const std::vector<hb_font_t *> &fonts, bool *ok) {
    raqm_t *rq = raqm_create();
    raqm_set_text(rq, chars.data(), chars.size());
    raqm_set_par_direction(rq, RAQM_DIRECTION_DEFAULT);
    raqm_set_freetype_load_flags(rq, FT_LOAD_NO_BITMAP);
    raqm_set_freetype_face(rq, fallback);
    for (size_t i = 0; i < chars.size(); i++)
        raqm_set_freetype_face_range(rq, hb_ft_font_get_face(fonts[i]), i, 1);
    std::vector<raqm_glyph_t> glyphs;
    *ok = raqm_layout(rq);
    if (*ok) {
        size_t count = 0;
        raqm_glyph_t *raw = raqm_get_glyphs(rq, &count);
        glyphs.assign(raw, raw + count);
    }
    raqm_destroy(rq);
    return glyphs;
}

// Measures the glyphs with cairo as the layout does after shaping, so that
// cairo loads them from the same faces (with its own load flags and size)
// between one shaping and the next. Also checks that the font each glyph
// gets (the font of its cluster, which shaped it) is the font of the face's
// family in the table: with the table's files the two ways agree, so the
// layouts are what they were when glyphs found their font by family name.
// Returns the number of glyphs where they do not.
uint64_t measure_with_cairo(scrivel_t *ctx, int32_t size, const LayoutWork &work,
                            const std::vector<shaped_glyph_t> &glyphs) {
    uint64_t other_font = 0;
    for (const shaped_glyph_t &g : glyphs) {
        const int32_t font = work.char_fonts[g.cluster];
        const int32_t by_family = table_family_font_index(g.ftface->family_name);
        other_font += font != (by_family < 0 ? FALLBACK_FONT_INDEX : by_family);
        cairo_glyph_t glyph = {g.index, 0, 0};
        cairo_text_extents_t extents;
        cairo_glyph_extents(get_font_context(state_of(ctx).fonts, font, size)->cr, &glyph, 1, &extents);
    }
    return other_font;
}

bool same(const shaped_glyph_t &a, const raqm_glyph_t &b) {
    return a.index == b.index && a.x_advance == b.x_advance && a.y_advance == b.y_advance &&
           a.x_offset == b.x_offset && a.y_offset == b.y_offset && a.cluster == b.cluster &&
           a.ftface == b.ftface;
}

int usage(const char *program) {
    fprintf(stderr, "usage: %s [--long] [--lines N] [--seed S]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t lines = 7000, seed = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--long") == 0) {
            lines = 100000;
        } else if (strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
            lines = strtoull(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 10);
        } else {
            return usage(argv[0]);
        }
    }

    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) {
        fprintf(stderr, "scrivel_init failed\n");
        return 1;
    }
    Category categories[] = {
        {"clock strings", clock_line, 15},  {"phrases", phrase_line, 20},
        {"mixed bidi", mixed_line, 25},     {"combining marks", marks_line, 10},
        {"unbalanced brackets", brackets_line, 10}, {"reused pairs", reused_pair_line, 5},
        {"controls in Latin", controlled_latin_line, 5}, {"random soup", soup_line, 20},
    };
    uint32_t total_weight = 0;
    for (const Category &c : categories) total_weight += c.weight;

    Random random(seed);
    // The context's own shaper, kept from line to line as the layout keeps it.
    LayoutWork &work = state_of(ctx).layout;
    Shaper &shaper = work.shaper;
    std::vector<uint32_t> &chars = work.chars;
    std::vector<hb_font_t *> &fonts = work.fonts;
    std::vector<shaped_glyph_t> ours;
    uint64_t layouts = 0, glyphs = 0, differing = 0, refused = 0, other_font = 0;
    for (uint64_t n = 0; n < lines; n++) {
        uint32_t w = random.below(total_weight);
        Category *category = categories;
        while (w >= category->weight) w -= (category++)->weight;
        const std::u32string line = category->make(random);
        chars.assign(line.begin(), line.end());

        for (int32_t size : kSizes) {
            if (!choose_line_fonts(state_of(ctx).shaping(), size)) {
                fprintf(stderr, "no fonts for the line at %d pixels\n", size);
                return 1;
            }
            bool raqm_ok = false;
            const std::vector<raqm_glyph_t> theirs = raqm_glyphs(
                get_font_context(state_of(ctx).fonts, FALLBACK_FONT_INDEX, size)->face, chars, fonts, &raqm_ok);
            const bool ours_ok = shaper.shape(chars.data(), chars.size(), fonts.data(), ours);
            layouts++;
            category->layouts++;
            glyphs += ours.size();
            if (!raqm_ok && !ours_ok) {
                refused++;
                continue;
            }
            size_t first = 0;
            const size_t longest = std::max(ours.size(), theirs.size());
            while (first < longest && first < ours.size() && first < theirs.size() &&
                   same(ours[first], theirs[first]))
                first++;
            other_font += measure_with_cairo(ctx, size, work, ours);
            if (raqm_ok == ours_ok && first == longest) continue;
            if (differing++ < kShownDifferences) {
                printf("DIFFERENCE (%s) at %d px: %s\n", category->name, size,
                       escaped(chars).c_str());
                if (raqm_ok != ours_ok)
                    printf("    layout %s by libraqm, %s by the shaper\n",
                           raqm_ok ? "done" : "refused", ours_ok ? "done" : "refused");
                printf("  glyph %zu of %zu (shaper) / %zu (libraqm):\n", first, ours.size(),
                       theirs.size());
                print_glyph("shaper", first < ours.size() ? &ours[first] : nullptr);
                print_glyph("libraqm", first < theirs.size() ? &theirs[first] : nullptr);
            }
        }
    }
    scrivel_destroy(ctx);

    printf("shaper_diff: %llu lines at %zu sizes, %llu layouts, %llu glyphs (seed %llu)\n",
           static_cast<unsigned long long>(lines), std::size(kSizes),
           static_cast<unsigned long long>(layouts), static_cast<unsigned long long>(glyphs),
           static_cast<unsigned long long>(seed));
    for (const Category &c : categories)
        printf("  %-20s %8llu layouts\n", c.name, static_cast<unsigned long long>(c.layouts));
    if (refused) printf("  refused by both: %llu\n", static_cast<unsigned long long>(refused));
    if (other_font) {
        printf("FAILED: %llu glyphs got another font than their face's family gives\n",
               static_cast<unsigned long long>(other_font));
        return 1;
    }
    if (differing) {
        printf("FAILED: %llu of %llu layouts differ\n", static_cast<unsigned long long>(differing),
               static_cast<unsigned long long>(layouts));
        return 1;
    }
    printf("every glyph field identical\n");
    return 0;
}
