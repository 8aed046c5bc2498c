/* Creates a context in each pixel format and reports which fonts exist. */
#include <stdio.h>
#include <unistd.h>

#include "dazurivedi.h"

int main(void) {
    static const char *const formats[] = {"ARGB32", "INDEX8", "INDEX4"};
    for (scrivel_format_t f = 0; f < 3; f++) {
        scrivel_t *ctx = NULL;
        int32_t rc = scrivel_init(&ctx, f);
        printf("context %-6s: %s\n", formats[f], scrivel_err_to_str(rc));
        scrivel_destroy(ctx);
    }
    return 0;
}
