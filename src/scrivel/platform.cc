// Stand-in for the platform cairo's font-option hook, built only when the
// cairo found at configure time does not provide it. It has no effect here:
// stock cairo has nothing that the index could select.
#include "scrivel/platform.h"

#ifndef HAVE_CAIRO_QOVA_SET_INDEX
extern "C" void cairo_font_options_qova_internal_set_index(
    cairo_font_options_t *options, int index) {
    (void)options;
    (void)index;
}
#endif
