// Splitting a text into separately owned line strings.
#ifndef SCRIVEL_LINES_H
#define SCRIVEL_LINES_H

#include <stdint.h>

#include "base/base.h"

// At most MAX_LINES lines, each shorter than 2^31 bytes; else SCRIVEL_ERR_TEXT
// and nothing stored (a null text stores a count of -1).
SCRIVEL_HIDDEN int32_t split_lines(char ***lines, int32_t *count, const char *text);
SCRIVEL_HIDDEN void free_lines(char **lines, int32_t count);

// The library's own empty text: a new shape's text, and what the layout puts
// in place of a text that is only white space.
extern const char scrivel_empty_text[];

struct LinesHolder {
    char **lines = nullptr;
    int32_t count = 0;
    ~LinesHolder() { free_lines(lines, count); }
};

#endif  // SCRIVEL_LINES_H
