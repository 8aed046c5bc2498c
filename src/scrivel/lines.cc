// Splitting a text into separately owned line strings, and the white-space
// test of whole texts.
#include <ctype.h>
#include <string.h>

#include "internal.h"

int32_t split_lines(char ***lines, int32_t *count, const char *text) {
    if (!text) {
        *count = -1;
        return SCRIVEL_ERR_TEXT;
    }
    int32_t first[MAX_LINES];
    int32_t last[MAX_LINES];
    int32_t i = 0;
    first[0] = 0;
    int32_t k = 0;
    for (; text[k] != '\0'; k++) {
        if (text[k] != '\n') continue;
        last[i] = k - 1;
        if (++i == MAX_LINES) return SCRIVEL_ERR_TEXT;
        first[i] = k + 1;
    }
    last[i] = k - 1;
    const int32_t n = i + 1;

    char **result = g_new0(char *, n);
    for (int32_t j = 0; j < n; j++) {
        const int32_t length = last[j] - first[j] + 1;
        result[j] = g_new0(char, length + 2);
        memcpy(result[j], text + first[j], static_cast<size_t>(length));
    }
    *lines = result;
    *count = n;
    return SCRIVEL_OK;
}

void free_lines(char **lines, int32_t count) {
    if (!lines) return;
    for (int32_t i = 0; i < count; i++) g_free(lines[i]);
    g_free(lines);
}

int32_t is_text_empty(const char *text) {
    if (!text) return 1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (!isspace(*p)) return 0;
    return 1;
}
