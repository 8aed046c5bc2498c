// Splitting a text into separately owned line strings, and the white-space
// test of whole texts.
#include <ctype.h>
#include <string.h>

#include "scrivel/lines.h"

const char scrivel_empty_text[] = "";

int32_t split_lines(char ***lines, int32_t *count, const char *text) {
    if (!text) {
        *count = -1;
        return SCRIVEL_ERR_TEXT;
    }
    // Byte positions are size_t: a text may be longer than 2^31 bytes. Each
    // line must still fit the 32-bit lengths of the shaper and of glyph
    // counts, so a longer line is refused like a text of too many lines.
    constexpr size_t kMaxLineBytes = INT32_MAX;
    size_t first[MAX_LINES];
    size_t end[MAX_LINES];  // one past the line's last byte
    int32_t i = 0;
    first[0] = 0;
    for (;;) {
        // The next newline or the terminating NUL, found a word at a time.
        const size_t k = static_cast<size_t>(strchrnul(text + first[i], '\n') - text);
        end[i] = k;
        if (k - first[i] > kMaxLineBytes) return SCRIVEL_ERR_TEXT;
        if (text[k] == '\0') break;
        if (++i == MAX_LINES) return SCRIVEL_ERR_TEXT;
        first[i] = k + 1;
    }
    const int32_t n = i + 1;

    char **result = g_new0(char *, n);
    for (int32_t j = 0; j < n; j++) {
        const size_t length = end[j] - first[j];
        result[j] = g_new0(char, length + 2);
        memcpy(result[j], text + first[j], length);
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

int32_t is_text_empty(const char *text) noexcept {
    if (!text) return 1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (!isspace(*p)) return 0;
    return 1;
}
