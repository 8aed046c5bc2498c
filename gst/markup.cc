// Pango markup into the text and colour drawn.
#include "markup.h"

#include <pango/pango.h>

#include <algorithm>
#include <memory>
#include <set>

#include "gobjects.h"

namespace scrivel_gst {
namespace {

// Lets a unique_ptr drop the reference that pango_parse_markup hands over with the list.
struct AttrListUnref {
    void operator()(PangoAttrList *p) const { pango_attr_list_unref(p); }
};

// textoverlay turns tabs and carriage returns into spaces before laying out.
std::string spaced(std::string text) {
    // Each replacement is one byte for one byte, so the byte offsets in Pango's attributes still
    // fit the text afterwards.
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// The markup attribute (as <span> names it) of an attribute type.
std::string attribute_name(PangoAttrType type) {
    switch (type) {
        case PANGO_ATTR_LANGUAGE: return "lang";
        case PANGO_ATTR_FAMILY: return "font_family";
        case PANGO_ATTR_STYLE: return "style";
        case PANGO_ATTR_WEIGHT: return "weight";
        case PANGO_ATTR_VARIANT: return "variant";
        case PANGO_ATTR_STRETCH: return "stretch";
        // Both size types share one name, so a text using both reports "size" once.
        case PANGO_ATTR_SIZE:
        case PANGO_ATTR_ABSOLUTE_SIZE: return "size";
        case PANGO_ATTR_FONT_DESC: return "font";
        case PANGO_ATTR_FOREGROUND: return "foreground";
        case PANGO_ATTR_BACKGROUND: return "background";
        case PANGO_ATTR_UNDERLINE: return "underline";
        case PANGO_ATTR_STRIKETHROUGH: return "strikethrough";
        case PANGO_ATTR_RISE: return "rise";
        case PANGO_ATTR_SCALE: return "scale";
        case PANGO_ATTR_LETTER_SPACING: return "letter_spacing";
        case PANGO_ATTR_UNDERLINE_COLOR: return "underline_color";
        case PANGO_ATTR_STRIKETHROUGH_COLOR: return "strikethrough_color";
        case PANGO_ATTR_FONT_FEATURES: return "font_features";
        case PANGO_ATTR_FOREGROUND_ALPHA: return "alpha";
        case PANGO_ATTR_BACKGROUND_ALPHA: return "bgalpha";
        default: break;
    }
    // Pango has names here only for types registered at run time and gives null for its built-in
    // ones, which then show as their number, such as "attribute 27".
    const char *name = pango_attr_type_get_name(type);
    return name ? name : "attribute " + std::to_string(int(type));
}

}  // namespace

uint32_t Markup::color_over(uint32_t base) const {
    // Replaces only the colour bytes, then the alpha byte, each only if set: base 0xFF112233 with
    // color 0xFF0000 and alpha 0x80 gives 0x80FF0000.
    if (has_color) base = (base & 0xFF000000u) | color;
    if (has_alpha) base = (base & 0x00FFFFFFu) | (alpha << 24);
    return base;
}

Markup plain_text(const std::string &text) {
    Markup m;
    m.text = spaced(text);
    return m;
}

Markup parse_markup(const std::string &markup) {
    // Without tags or entities the markup is its own text.
    if (markup.find_first_of("<&") == std::string::npos) return plain_text(markup);
    Markup m;
    PangoAttrList *list = nullptr;
    char *text = nullptr;
    GError *error = nullptr;
    // The 0 means no accelerator marker, so underscores stay ordinary text.
    if (!pango_parse_markup(markup.c_str(), int(markup.size()), 0, &list, &text, nullptr, &error)) {
        // This assignment replaces the whole of m, so valid and error must be set after it.
        m = plain_text(markup);
        m.valid = false;
        m.error = error ? error->message : "";
        if (error) g_error_free(error);
        return m;
    }
    std::unique_ptr<PangoAttrList, AttrListUnref> attrs(list);
    GPtr<char> plain(text);
    m.text = spaced(plain.get());
    // Counted in bytes, as Pango's attribute indices are.
    const guint length = guint(m.text.size());
    std::set<std::string> dropped;
    // The list holds copies of the attributes, which are destroyed along with it after the loop.
    GSList *all = pango_attr_list_get_attributes(attrs.get());
    for (GSList *l = all; l; l = l->next) {
        const PangoAttribute *a = static_cast<const PangoAttribute *>(l->data);
        // An end past the text also counts as whole, since Pango may use the largest guint for "to
        // the end". In "abc", a colour over bytes 0 to 2 is partial and goes to dropped.
        const bool whole = a->start_index == 0 && a->end_index >= length;
        if (whole && a->klass->type == PANGO_ATTR_FOREGROUND) {
            const PangoColor &c = reinterpret_cast<const PangoAttrColor *>(a)->color;
            m.has_color = true;
            // Pango's channels have 16 bits and the high byte is kept: 0xFFFF, 0x8080, 0 becomes
            // 0xFF8000. If several colours cover the whole text, the last in the list wins.
            m.color = (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
        } else if (whole && a->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
            m.has_alpha = true;
            m.alpha = uint32_t(reinterpret_cast<const PangoAttrInt *>(a)->value) >> 8;
        } else {
            dropped.insert(attribute_name(a->klass->type));
        }
    }
    g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    // The set has sorted the names and removed repeats, so two bold spans and an italic one give
    // "style, weight".
    for (const std::string &name : dropped) m.dropped += (m.dropped.empty() ? "" : ", ") + name;
    return m;
}

}  // namespace scrivel_gst
