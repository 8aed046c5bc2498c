// The layout pass (scrivel_shape_update) and the line metrics it computes.
#ifndef SCRIVEL_LAYOUT_H
#define SCRIVEL_LAYOUT_H

#include <stdint.h>

#include "base/base.h"

// Gives every line its height, ascender and overflows and returns the text's
// height: the margins, each line's tallest blob over its font's line, the
// extra rows below; saturated at INT32_MAX.
SCRIVEL_HIDDEN int32_t find_max_blob_height(scrivel_t *self, scrivel_glyph_arrays_t *arrays,
                                            int32_t pixel_size, uint32_t margin, uint32_t extra);

#endif  // SCRIVEL_LAYOUT_H
