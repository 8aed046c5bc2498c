// The palette of the indexed formats and the conversions of colours to and
// from palette indices.
#include <string.h>

#include <algorithm>

#include "scrivel/palette.h"

#include "scrivel/format.h"

// palette_size is the end index of the installed range, not a count: start 16 and size 20 give the
// indices 16 to 19, start 16 and size 16 give none.
bool has_valid_palette(const scrivel_t *self) {
    SCRIVEL_ASSERT(self->palette_start <= self->palette_size);
    return self->palette_size != self->palette_start;
}

bool in_palette(const scrivel_t *self, uint32_t value) {
    return self->palette_start <= value && value < self->palette_size;
}

// Without a palette each call logs an error, whether or not a log is passed; only the out-of-range
// warning below is held back for repeats.
uint32_t resolve_color(const scrivel_t *self, uint32_t value, PaletteLog *log) {
    if (!pixel_format(self->format).indexed) return value;
    if (!has_valid_palette(self)) {
        scrivel_log(LOG_ERR, "No palette given for scrivel format %d.",
                    static_cast<int>(self->format));
        return 0;
    }
    if (in_palette(self, value)) return self->palette[value];
    // insert().second is true only for a value not yet in the set, so the test records the colour
    // and decides on the warning in one step. Without a log every call warns.
    if (!log || log->told.insert(value).second)
        scrivel_log(LOG_WARNING, "Palette color out of range(%u-%u): 0x%08X", self->palette_start,
                    self->palette_size, value);
    return 0;
}

uint32_t get_palette_value(uint32_t color, const scrivel_t *self) {
    SCRIVEL_ASSERT(self->palette_size > 0);
    if (self->palette_size <= self->palette_start) return 0xFFFFFFFFu;
    const int a = (color >> 24) & 0xFF, r = (color >> 16) & 0xFF;
    const int g = (color >> 8) & 0xFF, b = color & 0xFF;
    // The largest possible distance is 4 * 255 * 255 = 260100, so the first entry always replaces
    // this start value.
    uint32_t best_distance = 0xFFFFFFFFu;
    uint32_t best_index = 0xFFFFFFFFu;
    for (uint32_t i = self->palette_start; i < self->palette_size; i++) {
        const uint32_t p = self->palette[i];
        const int da = a - static_cast<int>((p >> 24) & 0xFF);
        const int dr = r - static_cast<int>((p >> 16) & 0xFF);
        const int dg = g - static_cast<int>((p >> 8) & 0xFF);
        const int db = b - static_cast<int>(p & 0xFF);
        const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
        // Strictly less, so that the lowest index wins a tie, as in PaletteMapper::nearest; the
        // two must agree.
        if (d < best_distance) {
            best_distance = d;
            best_index = i;
        }
    }
    return best_index;
}

// Alpha weighs no more than a colour channel: between 0xFF000000 (distance 65025) and 0x00FFFFFF
// (distance 195075) opaque black is chosen.
uint32_t get_transparent_value(const scrivel_t *self) {
    return pixel_format(self->format).indexed ? get_palette_value(0x00000000u, self) : 0;
}

// Copies the palette's channels, so a mapper with entries does not see later palette changes. The
// arrays count from 0, and nearest adds start_ back.
PaletteMapper::PaletteMapper(const scrivel_t *self) : self_(self) {
    memset(slots_, 0, sizeof slots_);
    if (self->palette_size > self->palette_start) {
        start_ = self->palette_start;
        count_ = self->palette_size - self->palette_start;
    }
    for (uint32_t i = 0; i < count_; i++) {
        const uint32_t p = self->palette[start_ + i];
        alpha_[i] = static_cast<int32_t>((p >> 24) & 0xFF);
        red_[i] = static_cast<int32_t>((p >> 16) & 0xFF);
        green_[i] = static_cast<int32_t>((p >> 8) & 0xFF);
        blue_[i] = static_cast<int32_t>(p & 0xFF);
    }
}

uint32_t PaletteMapper::nearest(uint32_t pixel) const {
    // With no entries best would stay UINT32_MAX and the search below would read distances never
    // written.
    if (count_ == 0) return get_palette_value(pixel, self_);
    const int32_t a = (pixel >> 24) & 0xFF, r = (pixel >> 16) & 0xFF;
    const int32_t g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    alignas(32) uint32_t distance[256];
    for (uint32_t i = 0; i < count_; i++) {
        const int32_t da = a - alpha_[i], dr = r - red_[i], dg = g - green_[i], db = b - blue_[i];
        distance[i] = static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
    }
    // The minimum is taken first and its index looked up after; that unbounded search ends because
    // best is one of the distances.
    uint32_t best = UINT32_MAX;
    for (uint32_t i = 0; i < count_; i++) best = std::min(best, distance[i]);
    // The first entry at the smallest distance: ties go to the lowest index.
    uint32_t i = 0;
    while (distance[i] != best) i++;
    return start_ + i;
}
