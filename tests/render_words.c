/*
 * render_words: lays out and renders one text through the public API and
 * writes the destination buffer as it is, for the Python package's tests to
 * compare with. Output: a line "buffer_width buffer_height int_width
 * int_height", then int_width x int_height native 32-bit words.
 *   render_words [-f 0|1|2] [-p C,C,...] [-F INDEX=FILE]... [-S 0|1] SIZE ROTATION COLOR OUTLINE BG TEXT
 * -S is the spacing (0 runs, the library's default; 1 font).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dazurivedi.h"

/* Base 0 lets strtoul read decimal, 0x-prefixed hex and leading-zero octal, so "0x10" gives 16 and
   "010" gives 8. Parsing stops at the first character that does not fit. */
static uint32_t number(const char *s) { return (uint32_t)strtoul(s, NULL, 0); }

/* Returns 1 so that main can return the call directly; bad usage exits with 2 instead. */
static int fail(const char *what, int32_t rc) {
    fprintf(stderr, "render_words: %s: %s\n", what, scrivel_err_to_str(rc));
    return 1;
}

int main(int argc, char **argv) {
    scrivel_format_t format = SCRIVEL_FORMAT_ARGB32;
    uint32_t palette[512];
    uint32_t palette_size = 0;
    const char *fonts[16];
    int font_count = 0;
    uint32_t spacing = SCRIVEL_SPACING_RUNS;
    int opt;
    while ((opt = getopt(argc, argv, "f:p:F:S:")) != -1) {
        if (opt == 'f') {
            format = number(optarg);
        } else if (opt == 'p') {
            for (char *c = strtok(optarg, ","); c && palette_size < 512; c = strtok(NULL, ","))
                palette[palette_size++] = number(c);
        } else if (opt == 'S') {
            spacing = number(optarg);
        } else if (opt == 'F' && font_count < 16 && strchr(optarg, '=')) {
            fonts[font_count++] = optarg;
        } else {
            return 2;
        }
    }
    if (argc - optind != 6) {
        fprintf(stderr, "usage: render_words [-f FORMAT] [-p PALETTE] [-F I=FILE] [-S SPACING] SIZE ROTATION COLOR OUTLINE BG TEXT\n");
        return 2;
    }
    char **arg = argv + optind;
    scrivel_t *ctx = NULL;
    int32_t rc = scrivel_init(&ctx, format);
    if (rc != SCRIVEL_OK) return fail("init", rc);
    for (int i = 0; i < font_count; i++) {
        char *equals = strchr(fonts[i], '=');
        rc = scrivel_set_font_file(ctx, number(fonts[i]), equals + 1);
        if (rc != SCRIVEL_OK) return fail("font file", rc);
    }
    if (format != SCRIVEL_FORMAT_ARGB32) {
        rc = scrivel_set_palette(ctx, palette_size, 0, palette);
        if (rc != SCRIVEL_OK) return fail("palette", rc);
    }
    scrivel_shape_t *shape = NULL;
    scrivel_shape_create(ctx, &shape);
    rc = scrivel_shape_set_spacing(shape, spacing);
    if (rc != SCRIVEL_OK) return fail("spacing", rc);
    scrivel_shape_set_fontsize(shape, number(arg[0]));
    scrivel_shape_set_rotation(shape, (int32_t)strtol(arg[1], NULL, 10));
    scrivel_shape_set_font_color(shape, number(arg[2]));
    scrivel_shape_set_outline_color(shape, number(arg[3]));
    scrivel_shape_set_bg_color(shape, number(arg[4]));
    scrivel_shape_set_text(shape, arg[5]);
    rc = scrivel_shape_update(shape);
    if (rc != SCRIVEL_OK) return fail("layout", rc);
    const size_t words = (size_t)scrivel_shape_get_int_width(shape) * (size_t)scrivel_shape_get_int_height(shape);
    uint32_t *buffer = malloc((words + 1) * sizeof *buffer);
    if (!buffer) return 1;
    rc = scrivel_shape_render(shape, buffer);
    if (rc != SCRIVEL_OK) return fail("render", rc);
    printf("%d %d %d %d\n", scrivel_shape_get_buffer_width(shape), scrivel_shape_get_buffer_height(shape),
           scrivel_shape_get_int_width(shape), scrivel_shape_get_int_height(shape));
    fwrite(buffer, sizeof *buffer, words, stdout);
    free(buffer);
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    return 0;
}
