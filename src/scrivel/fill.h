// The background fill of the destination buffer.
#ifndef SCRIVEL_FILL_H
#define SCRIVEL_FILL_H

#include <stdint.h>

#include "base/base.h"

// The whole buffer, or with a rotation the pixels the turned text box covers
// (TurnedCover; every other pixel transparent), with value (a premultiplied
// colour or a palette index); SCRIVEL_ERR_FORMAT for an unknown format.
SCRIVEL_HIDDEN int32_t fill_background(uint32_t *buffer, const scrivel_shape_t *shape,
                                       uint32_t value, scrivel_format_t format);

#endif  // SCRIVEL_FILL_H
