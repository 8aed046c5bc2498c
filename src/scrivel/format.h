// The pixel formats as small descriptors: how pixels sit in a 32-bit word,
// used by the layout (words per row), the fill, the rasterization and the
// render pass alike, and by the tools and tests that read rendered buffers.
#ifndef SCRIVEL_FORMAT_H
#define SCRIVEL_FORMAT_H

#include <stdint.h>

#include "base/base.h"

struct PixelFormat {
    uint32_t bits_per_pixel;   // 32, 8 or 4
    uint32_t pixels_per_word;  // 1, 4 or 8; the leftmost pixel in the lowest bits
    uint32_t mask;             // the bits of one pixel's value
    uint32_t repeat_factor;    // times a value gives it in every pixel of a word
    uint32_t blob_step;        // a blob's surface is a whole number of these pixels wide (0: any)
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
    // Pixel x of a row of words, and pixel x set to value (its low bits)
    // with the word's other pixels kept.
    uint32_t get(const uint32_t *row, int64_t x) const { return (row[word_of(x)] >> shift_of(x)) & mask; }
    void put(uint32_t *row, int64_t x, uint32_t value) const {
        uint32_t &word = row[word_of(x)];
        const uint32_t shift = shift_of(x);
        word = (word & ~(mask << shift)) | ((value & mask) << shift);
    }
    // The width of the surface a blob of `width` pixels is drawn on: in the
    // indexed formats the next multiple of blob_step strictly above (whole
    // words, and one step more), else the width itself.
    uint32_t blob_width(uint32_t width) const {
        return blob_step ? (width & ~(blob_step - 1)) + blob_step : width;
    }
};

inline constexpr PixelFormat kPixelFormats[] = {
    {32, 1, 0xFFFFFFFFu, 1u, 0, false},     // SCRIVEL_FORMAT_ARGB32
    {8, 4, 0xFFu, 0x01010101u, 8, true},    // SCRIVEL_FORMAT_INDEX8
    {4, 8, 0x0Fu, 0x11111111u, 8, true},    // SCRIVEL_FORMAT_INDEX4
};

// The ARGB32 pixel of a 0xAARRGGBB colour: each channel times alpha / 255
// in single precision, truncated. The background fill writes it, and every
// background pixel a run is drawn on holds it.
inline uint32_t premultiply(uint32_t color) {
    const uint32_t a = (color >> 24) & 0xFF;
    const float alpha = static_cast<float>(a) / 255.0f;
    const uint32_t r = static_cast<uint32_t>(static_cast<float>((color >> 16) & 0xFF) * alpha);
    const uint32_t g = static_cast<uint32_t>(static_cast<float>((color >> 8) & 0xFF) * alpha);
    const uint32_t b = static_cast<uint32_t>(static_cast<float>(color & 0xFF) * alpha);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Whether a format value names one of the formats.
inline bool pixel_format_valid(scrivel_format_t format) { return format <= SCRIVEL_FORMAT_INDEX4; }

// The descriptor of a valid format; any other value is a fault of the
// library (contexts never hold one).
inline const PixelFormat &pixel_format(scrivel_format_t format) {
    if (!pixel_format_valid(format)) SCRIVEL_UNREACHABLE();
    return kPixelFormats[format];
}

#endif  // SCRIVEL_FORMAT_H
