// The palette of the indexed formats and the conversions of colours to and
// from palette indices.
#include <string.h>

#include <algorithm>

#include "scrivel/palette.h"

#include "scrivel/fonts.h"
#include "scrivel/format.h"

// Every check comes before the first write, so a refused palette leaves the installed one as it
// was. An empty range is refused too: with start equal to size the scan finds no transparent
// entry.
int32_t scrivel_set_palette(scrivel_t *self, uint32_t palette_size, uint32_t palette_start,
                            const uint32_t *colors) noexcept {
    SCRIVEL_ASSERT(self);
    SCRIVEL_ASSERT(palette_start <= palette_size);
    // The size is an end index, one past the last entry, so start 255 with size 256 installs the
    // single entry 255.
    if (palette_start > 255 || palette_size > 256) return SCRIVEL_ERR_PALETTE_SIZE;
    bool has_transparent = false;
    for (uint32_t i = palette_start; i < palette_size; i++) {
        // All four channels must be zero: 0x00FFFFFF does not count.
        if (colors[i] == 0x00000000u) {
            has_transparent = true;
            break;
        }
    }
    if (!has_transparent) return SCRIVEL_ERR_PALETTE_TRANSPARENT;

    self->palette_size = palette_size;
    self->palette_start = palette_start;
    // Both arrays are indexed by absolute palette index, so colors must reach up to palette_size
    // even when the start is above 0. Entries outside the range keep old values, which the lookups
    // here never read.
    memcpy(&self->palette[palette_start], &colors[palette_start],
           (palette_size - palette_start) * sizeof(uint32_t));

    // Cached bitmaps were converted through the old palette.
    empty_fonts_and_cache(self);
    return SCRIVEL_OK;
}

bool has_valid_palette(const scrivel_t *self) {
    SCRIVEL_ASSERT(self->palette_start <= self->palette_size);
    return self->palette_size != self->palette_start;
}

uint32_t resolve_color(const scrivel_t *self, uint32_t value) {
    if (self->format == SCRIVEL_FORMAT_ARGB32) return value;
    if (!has_valid_palette(self)) {
        scrivel_log(LOG_ERR, "dazurivedi: No palette given for scrivel format %d.",
                    static_cast<int>(self->format));
        return 0;
    }
    // The value is an absolute index, not an offset from the start: with a range of 16 to 32,
    // value 5 is out of range.
    if (self->palette_start <= value && value < self->palette_size) return self->palette[value];
    scrivel_log(LOG_WARNING, "dazurivedi: Palette color out of range(%u-%u): %d",
                self->palette_start, self->palette_size, static_cast<int32_t>(value));
    return 0;
}

uint32_t get_palette_value(uint32_t color, const scrivel_t *self) {
    SCRIVEL_ASSERT(self->palette_size > 0);
    if (self->palette_size <= self->palette_start) return 0xFFFFFFFFu;
    const int a = (color >> 24) & 0xFF, r = (color >> 16) & 0xFF;
    const int g = (color >> 8) & 0xFF, b = color & 0xFF;
    uint32_t best_distance = 0xFFFFFFFFu;
    uint32_t best_index = 0xFFFFFFFFu;
    for (uint32_t i = self->palette_start; i < self->palette_size; i++) {
        const uint32_t p = self->palette[i];
        const int da = a - static_cast<int>((p >> 24) & 0xFF);
        const int dr = r - static_cast<int>((p >> 16) & 0xFF);
        const int dg = g - static_cast<int>((p >> 8) & 0xFF);
        const int db = b - static_cast<int>(p & 0xFF);
        // At most 4 * 255 * 255 = 260100, so the sum fits an int and the first entry always beats
        // the initial distance.
        const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
        // Strictly less keeps the lowest index on a tie, which PaletteMapper::nearest must match.
        if (d < best_distance) {
            best_distance = d;
            best_index = i;
        }
    }
    return best_index;
}

uint32_t get_transparent_value(const scrivel_t *self) {
    return pixel_format(self->format).indexed ? get_palette_value(0x00000000u, self) : 0;
}

PaletteMapper::PaletteMapper(const scrivel_t *self) : self_(self) {
    // Clears the valid flags, which map reads before it has written a slot.
    memset(slots_, 0, sizeof slots_);
    if (self->palette_size > self->palette_start) {
        start_ = self->palette_start;
        count_ = self->palette_size - self->palette_start;
    }
    for (uint32_t i = 0; i < count_; i++) {
        // The channels are copied, so a mapper does not see a palette installed after it was
        // built.
        const uint32_t p = self->palette[start_ + i];
        alpha_[i] = static_cast<int32_t>((p >> 24) & 0xFF);
        red_[i] = static_cast<int32_t>((p >> 16) & 0xFF);
        green_[i] = static_cast<int32_t>((p >> 8) & 0xFF);
        blue_[i] = static_cast<int32_t>(p & 0xFF);
    }
}

uint32_t PaletteMapper::nearest(uint32_t pixel) const {
    if (count_ == 0) return get_palette_value(pixel, self_);
    const int32_t a = (pixel >> 24) & 0xFF, r = (pixel >> 16) & 0xFF;
    const int32_t g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    alignas(32) uint32_t distance[256];
    for (uint32_t i = 0; i < count_; i++) {
        const int32_t da = a - alpha_[i], dr = r - red_[i], dg = g - green_[i], db = b - blue_[i];
        distance[i] = static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
    }
    uint32_t best = UINT32_MAX;
    // The minimum is one of these distances, so the search after it ends, given that count_ is not
    // 0.
    for (uint32_t i = 0; i < count_; i++) best = std::min(best, distance[i]);
    // The first entry at the smallest distance: ties go to the lowest index.
    uint32_t i = 0;
    while (distance[i] != best) i++;
    // Back to an absolute index: start 16 and i 3 give 19.
    return start_ + i;
}
