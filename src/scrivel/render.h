// The render pass (scrivel_shape_render): the working storage it keeps in
// its context.
#ifndef SCRIVEL_RENDER_H
#define SCRIVEL_RENDER_H

#include <stdint.h>

#include <vector>

#include "base/base.h"

// One blob's cache entry during a render, in blob order over all lines.
struct RenderSlot {
    cached_glyph_blob_t *entry;  // null: released, drawn again when copied
    uint64_t evictions;          // the cache's evictions when the entry was had
    bool owned;                  // refused by the cache: the render releases it
};

// What the renders of one context work in, kept from render to render.
struct RenderWork {
    std::vector<RenderSlot> slots;
};

#endif  // SCRIVEL_RENDER_H
