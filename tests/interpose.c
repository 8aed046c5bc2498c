/* A program that defines functions of the same names as the library's own
 * cache functions. The library's internal calls must stay inside the
 * library: a render never calls these. */
#include <stdio.h>
#include <stdlib.h>

#include "dazurivedi.h"

static int calls;

/* Refuses every value, so that the library would go on working (owning its
 * entries) even if it did call here. */
void lru_cache_insert(lru_cache_t *cache, blob_key_t *key, cached_glyph_blob_t *value) {
    (void)cache;
    (void)key;
    value->rejected = 1;
    calls++;
}

cached_glyph_blob_t *lru_cache_lookup(lru_cache_t *cache, blob_key_t *key) {
    (void)cache;
    (void)key;
    calls++;
    return NULL;
}

int main(void) {
    scrivel_t *ctx = NULL;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 2;
    scrivel_shape_t *shape = NULL;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, "12:30 Kamera");
    int rc = scrivel_shape_update(shape);
    uint32_t *buffer = NULL;
    if (rc == SCRIVEL_OK) {
        buffer = malloc((size_t)scrivel_shape_get_int_width(shape) *
                        (size_t)scrivel_shape_get_int_height(shape) * sizeof *buffer + 4);
        rc = scrivel_shape_render(shape, buffer);
    }
    free(buffer);
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    if (rc != SCRIVEL_OK) return 2;
    if (calls != 0) {
        fprintf(stderr, "the library called the program's cache functions %d times\n", calls);
        return 1;
    }
    return 0;
}
