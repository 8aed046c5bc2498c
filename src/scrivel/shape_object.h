// The shape object: its public record, and what the library keeps behind it.
#ifndef SCRIVEL_SHAPE_OBJECT_H
#define SCRIVEL_SHAPE_OBJECT_H

#include "base/base.h"
#include "scrivel/layout.h"

// The inputs of the shape's last successful layout.
SCRIVEL_HIDDEN LayoutInputs &layout_inputs_of(scrivel_shape_t *shape);

#endif  // SCRIVEL_SHAPE_OBJECT_H
