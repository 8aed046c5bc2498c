// The exported calls of the blend (scrivel_blend_*).
#include <new>

#include "base/base.h"
#include "blend/engine.h"

// Puts a heap-allocated blend object behind C calls: create passes ownership to the caller,
// prepare works from the overlays and frame, apply takes the prepared object as const, and destroy
// deletes it.
int32_t scrivel_blend_create(scrivel_blend_t **blend) noexcept {
    SCRIVEL_ASSERT(blend != nullptr);
    scrivel_blend_t *made = new (std::nothrow) scrivel_blend_t();
    // On failure *blend is left unwritten.
    if (!made) return SCRIVEL_ERR_INTERNAL;
    *blend = made;
    return SCRIVEL_OK;
}

void scrivel_blend_destroy(scrivel_blend_t *blend) noexcept { delete blend; }

int32_t scrivel_blend_prepare(scrivel_blend_t *blend, const scrivel_overlay_t *overlays, uint32_t count,
                              const scrivel_frame_t *frame) noexcept {
    SCRIVEL_ASSERT(blend != nullptr && frame != nullptr);
    // Null overlays are accepted only with a count of 0.
    SCRIVEL_ASSERT(count == 0 || overlays != nullptr);
    return run_guarded("scrivel_blend_prepare", [&] {
        try {
            return blend->prepare(overlays, count, *frame);
        } catch (...) {
            // Clears here because run_guarded, which turns the rethrown exception into
            // SCRIVEL_ERR_INTERNAL, knows nothing of the blend.
            blend->clear();
            throw;
        }
    });
}

void scrivel_blend_apply(const scrivel_blend_t *blend, uint8_t *const *planes, const ptrdiff_t *strides) noexcept {
    SCRIVEL_ASSERT(blend != nullptr && planes != nullptr && strides != nullptr);
    blend->apply(planes, strides);
}

void scrivel_blend_get_sizes(const scrivel_blend_t *blend, size_t *frame_bytes, size_t *data_bytes) noexcept {
    SCRIVEL_ASSERT(blend != nullptr);
    // Either output may be null when the caller doesn't want that size.
    if (frame_bytes) *frame_bytes = blend->span_bytes();
    if (data_bytes) *data_bytes = blend->data_bytes();
}
