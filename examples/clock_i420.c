/*
 * A clock drawn onto an I420 video frame with the library's blend: the
 * shape is rendered into premultiplied ARGB32 pixels, the blend converts
 * them once into the frame's planes (BT.709, limited range), and each frame
 * then costs one pass over the rows with ink. The program checks what it
 * drew: under opaque white pixels the luma is 235 and under opaque black 16
 * (limited range), chroma stays neutral under them, and no byte off the
 * overlay changed. With an argument, it also writes the frame there (raw
 * I420, 640 x 360: `ffplay -f rawvideo -pixel_format yuv420p -video_size
 * 640x360 FILE`).
 *
 *   cc clock_i420.c $(pkg-config --cflags --libs dazurivedi)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dazurivedi.h>

enum { WIDTH = 640, HEIGHT = 360, X = 21, Y = 17 };

int main(int argc, char **argv) {
    scrivel_t *ctx = NULL;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    scrivel_shape_t *clock = NULL;
    scrivel_shape_create(ctx, &clock);
    scrivel_shape_set_text(clock, "2026-12-22 15:43:08");
    scrivel_shape_set_fontsize(clock, 48);
    scrivel_shape_set_font_color(clock, 0xFFFFFFFF);
    scrivel_shape_set_outline_color(clock, 0xFF000000);
    int32_t rc = scrivel_shape_update(clock);
    if (rc != SCRIVEL_OK) {
        fprintf(stderr, "layout: %s\n", scrivel_err_to_str(rc));
        return 1;
    }
    const int w = scrivel_shape_get_buffer_width(clock), h = scrivel_shape_get_buffer_height(clock);
    const size_t words_per_row = (size_t)scrivel_shape_get_int_width(clock);
    uint32_t *pixels = malloc(words_per_row * (size_t)scrivel_shape_get_int_height(clock) * 4 + 4);
    rc = scrivel_shape_render(clock, pixels);
    if (rc != SCRIVEL_OK) {
        fprintf(stderr, "render: %s\n", scrivel_err_to_str(rc));
        return 1;
    }

    /* A dark grey frame: Y, then U and V of half the size each way. */
    const int cw = WIDTH / 2, ch = HEIGHT / 2;
    const size_t frame_size = (size_t)WIDTH * HEIGHT + 2 * (size_t)cw * ch;
    uint8_t *frame = malloc(frame_size), *before = malloc(frame_size);
    memset(frame, 60, (size_t)WIDTH * HEIGHT);
    memset(frame + (size_t)WIDTH * HEIGHT, 128, 2 * (size_t)cw * ch);
    memcpy(before, frame, frame_size);
    uint8_t *planes[3] = {frame, frame + (size_t)WIDTH * HEIGHT, frame + (size_t)WIDTH * HEIGHT + (size_t)cw * ch};
    const ptrdiff_t strides[3] = {WIDTH, cw, cw};

    scrivel_blend_t *blend = NULL;
    const scrivel_overlay_t overlay = {pixels, words_per_row * 4, X, Y, w, h};
    const scrivel_frame_t description = {SCRIVEL_FRAME_I420, WIDTH, HEIGHT, SCRIVEL_MATRIX_BT709,
                                         SCRIVEL_RANGE_LIMITED, 0};
    if (scrivel_blend_create(&blend) != SCRIVEL_OK) return 1;
    rc = scrivel_blend_prepare(blend, &overlay, 1, &description);
    if (rc != SCRIVEL_OK) {
        fprintf(stderr, "prepare: %s\n", scrivel_err_to_str(rc));
        return 1;
    }
    scrivel_blend_apply(blend, planes, strides); /* once per frame */

    /* What the frame shows. */
    long white = 0, black = 0, wrong = 0;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            const int on = x >= X && x < X + w && y >= Y && y < Y + h;
            const uint32_t p = on ? pixels[(size_t)(y - Y) * words_per_row + (size_t)(x - X)] : 0;
            const uint8_t luma = planes[0][y * strides[0] + x];
            /* Chroma of a 2 x 2 block comes from its top-left pixel. */
            const int corner = x % 2 == 0 && y % 2 == 0;
            const uint8_t u = planes[1][(y / 2) * strides[1] + x / 2], v = planes[2][(y / 2) * strides[2] + x / 2];
            if (p == 0xFFFFFFFFu) {
                white++;
                wrong += luma != 235 || (corner && (u != 128 || v != 128));
            } else if (p == 0xFF000000u) {
                black++;
                wrong += luma != 16 || (corner && (u != 128 || v != 128));
            } else if (p >> 24 == 0) {
                wrong += luma != 60; /* transparent or off the overlay: as before */
            }
        }
    }
    for (size_t i = (size_t)WIDTH * HEIGHT; i < frame_size; i++) {
        const size_t c = (i - (size_t)WIDTH * HEIGHT) % ((size_t)cw * ch);
        const int x = (int)(c % cw) * 2, y = (int)(c / cw) * 2;
        if (x < X || x >= X + w || y < Y || y >= Y + h) wrong += frame[i] != before[i];
    }
    printf("clock %d x %d at (%d, %d): %ld white and %ld black pixels, %ld wrong\n", w, h, X, Y, white, black, wrong);
    if (argc > 1) {
        FILE *out = fopen(argv[1], "wb");
        if (!out || fwrite(frame, 1, frame_size, out) != frame_size || fclose(out) != 0) return 1;
    }

    scrivel_blend_destroy(blend);
    free(frame);
    free(before);
    free(pixels);
    scrivel_shape_destroy(clock);
    scrivel_destroy(ctx);
    return white > 100 && black > 20 && wrong == 0 ? 0 : 1;
}
