// The platform cairo build's hook for tagging font options with a font
// index. Debian's cairo lacks it; a no-op of ours stands in (platform.cc).
#ifndef SCRIVEL_PLATFORM_H
#define SCRIVEL_PLATFORM_H

#include <cairo.h>

extern "C" void cairo_font_options_qova_internal_set_index(cairo_font_options_t *options,
                                                           int index);

#endif  // SCRIVEL_PLATFORM_H
