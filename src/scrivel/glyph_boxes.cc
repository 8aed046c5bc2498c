// Glyph ink boxes measured once per scaled font and united per run.
#include "scrivel/glyph_boxes.h"

#include <algorithm>

#include "scrivel/font_lock.h"

// Each glyph's box comes from boxes_, measured and stored on a miss, then shifted to the glyph's
// position to widen the running edges. The map is used outside FontLock, so two threads must not
// call this on one object at once.
cairo_text_extents_t GlyphBoxes::ink_box(cairo_scaled_font_t *font, const cairo_glyph_t *glyphs,
                                         int count) {
    bool visible = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < count; i++) {
        const uint32_t index = static_cast<uint32_t>(glyphs[i].index);
        auto found = boxes_.find(index);
        if (found == boxes_.end()) {
            // Measured at 0, 0 so that the stored box fits wherever the glyph appears next.
            cairo_glyph_t at_origin = {glyphs[i].index, 0, 0};
            cairo_text_extents_t e;
            {
                const FontLock lock;
                cairo_scaled_font_glyph_extents(font, &at_origin, 1, &e);
            }
            // A box 5 wide but 0 high counts as uninked; it is stored too, so a space is not
            // measured again.
            const Box measured = {e.x_bearing, e.y_bearing, e.width, e.height,
                                  e.width != 0 && e.height != 0};
            found = boxes_.emplace(index, measured).first;
        }
        const Box &g = found->second;
        if (!g.inked) continue;
        const double l = glyphs[i].x + g.x, t = glyphs[i].y + g.y;
        // The first inked glyph sets the edges: united with the initial zeros, a lone box from 3
        // to 8 would span 0 to 8.
        if (!visible) {
            left = l;
            top = t;
            right = l + g.width;
            bottom = t + g.height;
            visible = true;
            continue;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, l + g.width);
        bottom = std::max(bottom, t + g.height);
    }
    cairo_text_extents_t box = {};
    if (visible) box = {left, top, right - left, bottom - top, 0, 0};
    return box;
}
