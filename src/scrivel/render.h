// The render pass (scrivel_shape_render): placing and copying every blob
// of a laid-out shape, and the working storage it keeps.
#ifndef SCRIVEL_RENDER_H
#define SCRIVEL_RENDER_H

#include <stdint.h>

#include <vector>

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/palette.h"

// One blob's cache entry during a render, in blob order over all lines.
struct RenderSlot {
    cached_glyph_blob_t *entry;  // null: drawn when copied, then released
    bool owned;                  // refused by the cache: the render releases it
};

// What the renders of one context work in, kept from render to render.
struct RenderWork {
    std::vector<RenderSlot> slots;
    uint64_t runs_drawn = 0;  // glyph runs drawn by the renders, ever
};

// What a render works with besides the shape and its context's public
// record (format, palette, cache).
struct RenderParts {
    FontContexts &fonts;
    PaletteLog &palette;
    RenderWork &work;
};

// Renders a laid-out shape into buffer: SCRIVEL_OK, SCRIVEL_ERR_NO_PALETTE
// or SCRIVEL_ERR_INTERNAL.
SCRIVEL_HIDDEN int32_t render_shape(scrivel_shape_t *shape, uint32_t *buffer, RenderParts parts);
// Writes only the background a render of the shape with this background
// colour fills: SCRIVEL_OK or SCRIVEL_ERR_NO_PALETTE.
SCRIVEL_HIDDEN int32_t render_background(const scrivel_shape_t *shape, uint32_t *buffer, uint32_t color,
                                         PaletteLog &log);

#endif  // SCRIVEL_RENDER_H
