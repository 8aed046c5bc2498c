// The palette of the indexed formats and the conversions of colours to and
// from palette indices.
#ifndef SCRIVEL_PALETTE_H
#define SCRIVEL_PALETTE_H

#include <stdint.h>

#include <unordered_set>

#include "base/base.h"
#include "scrivel/format.h"

// The colours outside the palette that a context has logged: each is told
// once (until the next palette).
struct PaletteLog {
    std::unordered_set<uint32_t> told;
};

// False when no palette is installed (asserting a start at most the end).
SCRIVEL_HIDDEN bool has_valid_palette(const scrivel_t *self);
// Whether a shape colour of an indexed context is an index of its palette.
SCRIVEL_HIDDEN bool in_palette(const scrivel_t *self, uint32_t value);
// A shape colour as 0xAARRGGBB: itself in ARGB32, its palette entry in the
// indexed formats (transparent outside the installed range, logged: with a
// log, once per colour).
SCRIVEL_HIDDEN uint32_t resolve_color(const scrivel_t *self, uint32_t value,
                                      PaletteLog *log = nullptr);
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
    // From now on pixel maps to index (the background a run is drawn on
    // maps to exactly what the fill writes).
    void set(uint32_t pixel, uint32_t index) {
        Slot &slot = slots_[slot_of(pixel)];
        slot = {pixel, index, true};
        pinned_ = slot_of(pixel);
    }
    uint32_t map(uint32_t pixel) {
        const unsigned n = slot_of(pixel);
        Slot &slot = slots_[n];
        if (slot.valid && slot.pixel == pixel) return slot.index;
        if (n == pinned_) return nearest(pixel);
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
    unsigned pinned_ = kSlots;  // the slot set() holds, never replaced
    uint32_t start_ = 0;
    uint32_t count_ = 0;
    alignas(32) int32_t alpha_[256];
    alignas(32) int32_t red_[256];
    alignas(32) int32_t green_[256];
    alignas(32) int32_t blue_[256];
    Slot slots_[kSlots];
};

#endif  // SCRIVEL_PALETTE_H
