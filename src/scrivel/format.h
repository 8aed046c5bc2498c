// The pixel formats as small descriptors: how pixels sit in a 32-bit word,
// used by the layout (words per row), the fill, the rasterization and the
// render pass alike.
#ifndef SCRIVEL_FORMAT_H
#define SCRIVEL_FORMAT_H

#include <stdint.h>

#include "base/base.h"

struct PixelFormat {
    uint32_t bits_per_pixel;   // 32, 8 or 4
    uint32_t pixels_per_word;  // 1, 4 or 8; the leftmost pixel in the lowest bits
    uint32_t mask;             // the bits of one pixel's value
    uint32_t repeat_factor;    // times a value gives it in every pixel of a word
    bool indexed;              // pixels are palette indices, not ARGB colours

    // A value in every pixel of a word: the value times the factor, so that
    // a value wider than a pixel spills into its neighbours the same way
    // wherever a whole word is written.
    uint32_t repeat(uint32_t value) const { return value * repeat_factor; }
    // The word of pixel x of a row (x may lie left of the row: rounded down),
    // and where its bits start in that word.
    int64_t word_of(int64_t x) const {
        const int64_t n = pixels_per_word;
        return x >= 0 ? x / n : -((-x + n - 1) / n);
    }
    uint32_t shift_of(int64_t x) const {
        return static_cast<uint32_t>(x - word_of(x) * pixels_per_word) * bits_per_pixel;
    }
};

inline constexpr PixelFormat kPixelFormats[] = {
    {32, 1, 0xFFFFFFFFu, 1u, false},         // SCRIVEL_FORMAT_ARGB32
    {8, 4, 0xFFu, 0x01010101u, true},        // SCRIVEL_FORMAT_INDEX8
    {4, 8, 0x0Fu, 0x11111111u, true},        // SCRIVEL_FORMAT_INDEX4
};

// The descriptor of a valid format; any other value is a fault of the
// library (contexts never hold one).
inline const PixelFormat &pixel_format(scrivel_format_t format) {
    if (format > SCRIVEL_FORMAT_INDEX4) SCRIVEL_UNREACHABLE();
    return kPixelFormats[format];
}

#endif  // SCRIVEL_FORMAT_H
