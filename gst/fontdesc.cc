// Font descriptions: Pango's parser, fontconfig's match, the size rule.
#include "fontdesc.h"

#include <fontconfig/fontconfig.h>
#include <math.h>
#include <pango/pango.h>

#include <algorithm>
#include <memory>

#include "gobjects.h"
#include "picture.h"

namespace scrivel_gst {
namespace {

// The deleters let the unique_ptr aliases below release Pango and fontconfig objects on each
// return path, including the early returns in find_font_file.
struct DescriptionFree {
    void operator()(PangoFontDescription *p) const { pango_font_description_free(p); }
};
struct PatternFree {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using DescriptionPtr = std::unique_ptr<PangoFontDescription, DescriptionFree>;
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

// Both sizes start out equal; a caller whose offsets follow another size overwrites offsets_size
// afterwards, as default_clock_font does.
FontDescription named(const char *family, double size) {
    FontDescription d;
    d.family = family;
    d.size = d.offsets_size = size;
    return d;
}

// fontconfig's width of a Pango stretch (ultra-condensed to ultra-expanded).
int fc_width(int stretch) {
    // Indexed by the PangoStretch value, so the entries must stay in that enum's order, with
    // normal at index 4.
    static const int widths[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
                                 FC_WIDTH_SEMICONDENSED,  FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
                                 FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,  FC_WIDTH_ULTRAEXPANDED};
    // Clamping keeps a stretch outside 0 to 8 from reading past the table.
    return widths[std::min(std::max(stretch, 0), 8)];
}

// Names fontconfig's configuration maps to a family of its choice.
bool generic(const std::string &family) {
    for (const char *name : {"sans", "sans-serif", "serif", "monospace", "mono", "system-ui", "cursive", "fantasy"})
        if (g_ascii_strcasecmp(family.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

FontDescription default_text_font() { return named("serif", 12); }

// The base class took its offsets from the context's description before
// clockoverlay and timeoverlay gave it theirs: those of 12 points.
FontDescription default_clock_font() {
    FontDescription d = named("Monospace", 18);
    d.offsets_size = 12;
    return d;
}

// Fields the text leaves unset keep their value from defaults, except offsets_size, which is
// overwritten whether or not the text gives a size.
FontDescription parse_font_description(const std::string &text, const FontDescription &defaults) {
    FontDescription d = defaults;
    DescriptionPtr parsed(pango_font_description_from_string(text.c_str()));
    const PangoFontMask set = pango_font_description_get_set_fields(parsed.get());
    if (set & PANGO_FONT_MASK_FAMILY) d.family = pango_font_description_get_family(parsed.get());
    if (set & PANGO_FONT_MASK_WEIGHT) d.weight = pango_font_description_get_weight(parsed.get());
    if (set & PANGO_FONT_MASK_STYLE) d.style = pango_font_description_get_style(parsed.get());
    if (set & PANGO_FONT_MASK_STRETCH) d.stretch = pango_font_description_get_stretch(parsed.get());
    // textoverlay takes its offsets from whole points of the description's
    // own size.
    d.offsets_size = double(pango_font_description_get_size(parsed.get()) / PANGO_SCALE);
    // The size keeps the fraction that offsets_size drops: 12.5 points is 12800 Pango units,
    // giving 12.5 here and 12 above. With no size in the text, the default size stays but
    // offsets_size is 0.
    if (set & PANGO_FONT_MASK_SIZE) {
        d.size = double(pango_font_description_get_size(parsed.get())) / PANGO_SCALE;
        d.absolute = pango_font_description_get_size_is_absolute(parsed.get());
    }
    // d.text holds the description as Pango writes it back, which may differ from the caller's
    // spelling.
    GPtr<char> normal(pango_font_description_to_string(parsed.get()));
    d.text = normal.get();
    return d;
}

// A failure at any step returns with path still unset, so the caller can tell that no file was
// found.
FontFile find_font_file(const FontDescription &d) {
    FontFile out;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return out;
    // A family list ("Sans,Serif") asks for each in turn.
    gchar **families = g_strsplit(d.family.c_str(), ",", -1);
    // Only the first non-blank family is remembered, for the substitution test at the end.
    std::string first;
    for (gchar **f = families; *f; f++) {
        // Blank entries are skipped, so "Sans, ,Serif" adds two families, in order of preference.
        g_strstrip(*f);
        if (!**f) continue;
        if (first.empty()) first = *f;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(*f));
    }
    g_strfreev(families);
    // Pango weights follow the OpenType scale and fontconfig has its own: 400 becomes 80 and 700
    // becomes 200.
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(d.weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT,
                        d.style == PANGO_STYLE_ITALIC    ? FC_SLANT_ITALIC
                        : d.style == PANGO_STYLE_OBLIQUE ? FC_SLANT_OBLIQUE
                                                         : FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern.get(), FC_WIDTH, fc_width(d.stretch));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Fontconfig needs both substitutions, configuration rules first and then defaults, before
    // FcFontMatch; nullptr selects the current configuration.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return out;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8 *file = nullptr, *family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return out;
    // The string belongs to match, so it is copied before match is destroyed on return.
    out.path = reinterpret_cast<const char *>(file);
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch)
        out.family = reinterpret_cast<const char *>(family);
    // Asking for "Arial" and getting another family counts as substituted; asking for "sans" does
    // not, since any family is a valid answer to a generic name.
    out.substituted = !first.empty() && !generic(first) && g_ascii_strcasecmp(first.c_str(), out.family.c_str()) != 0;
    return out;
}

// Points convert at 96 pixels per inch, so 12 points is 16 pixels before scaling; an absolute size
// is already in pixels.
double em_pixels(double size, bool absolute, double scale) { return (absolute ? size : size * 96.0 / 72.0) * scale; }

// Finds the smallest size whose library_pixel_size reaches the rounded em, provided that function
// never decreases as size grows. Negative and NaN input become 0.
uint32_t library_font_size(double em) {
    // Beyond what any frame may hold: the overlay's bound refuses it.
    const double wanted = std::min(std::max(0.0, round(em)), 1e6);
    const uint32_t pixels = uint32_t(wanted);
    // Dividing by 0.7 is only a first estimate, 23 for an em of 16. The loops then step down while
    // a smaller size still suffices, and up if the estimate fell short; the size > 0 test stops
    // the unsigned value from wrapping.
    uint32_t size = uint32_t(ceil(wanted / 0.7));
    while (size > 0 && library_pixel_size(size - 1) >= pixels) size--;
    while (library_pixel_size(size) < pixels) size++;
    return size;
}

}  // namespace scrivel_gst
