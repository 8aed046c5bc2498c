// The palette of the indexed formats and the conversions of colours to and
// from palette indices.
#ifndef SCRIVEL_PALETTE_H
#define SCRIVEL_PALETTE_H

#include <stdint.h>

#include "base/base.h"

// False when no palette is installed (asserting a start at most the end).
SCRIVEL_HIDDEN bool has_valid_palette(const scrivel_t *self);
// A shape colour as 0xAARRGGBB: itself in ARGB32, its palette entry in the
// indexed formats (transparent, logged, outside the installed range).
SCRIVEL_HIDDEN uint32_t resolve_color(const scrivel_t *self, uint32_t value);
// The palette index nearest to a premultiplied ARGB pixel.
SCRIVEL_HIDDEN uint32_t get_palette_value(uint32_t color, const scrivel_t *self);
// What a transparent pixel is in the context's format: 0 in ARGB32, the
// palette index nearest to 0x00000000 in the indexed formats.
SCRIVEL_HIDDEN uint32_t get_transparent_value(const scrivel_t *self);

// Maps premultiplied ARGB pixels to palette indices exactly like
// get_palette_value, remembering the answers for the pixels it has seen.
class PaletteMapper {
public:
    explicit PaletteMapper(const scrivel_t *self);
    uint32_t map(uint32_t pixel) {
        Slot &slot = slots_[slot_of(pixel)];
        if (slot.valid && slot.pixel == pixel) return slot.index;
        slot.valid = true;
        slot.pixel = pixel;
        slot.index = nearest(pixel);
        return slot.index;
    }

private:
    struct Slot {
        uint32_t pixel;
        uint32_t index;
        bool valid;
    };
    static constexpr unsigned kSlots = 1024;
    static unsigned slot_of(uint32_t pixel) {
        return (pixel * 2654435761u) >> 22;  // top 10 bits of a multiplicative hash
    }
    // get_palette_value's scan, laid out so that the distances vectorise.
    uint32_t nearest(uint32_t pixel) const;

    const scrivel_t *self_;
    uint32_t start_ = 0;
    uint32_t count_ = 0;
    alignas(32) int32_t alpha_[256];
    alignas(32) int32_t red_[256];
    alignas(32) int32_t green_[256];
    alignas(32) int32_t blue_[256];
    Slot slots_[kSlots];
};

#endif  // SCRIVEL_PALETTE_H
