// The bytes of one plane of a frame format made from an overlay's pixels.
#include "blend/components.h"

#include "blend/vectors.h"

#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace blend {
namespace {

// Each loop below writes, for every sample, the component kept within the
// pixel's alpha and the inverse alpha, without a branch (a transparent
// pixel gives colour 0 and inverse alpha 255), and vectorises where the
// layout is known at compile time.

// Planes of one component, a byte a sample; colour[0] is sample s0.
template <int WSub>
void convert_planar(const uint32_t *__restrict source, int x, int s0, int s1, uint8_t *__restrict colour,
                    uint8_t *__restrict inverse, PlaneComponents::Weights value) {
    for (int s = s0; s < s1; s++) {
        const uint32_t pixel = source[(s << WSub) - x];
        const int alpha = int(pixel >> 24);
        colour[s - s0] = uint8_t(std::min(value(pixel), alpha));
        inverse[s - s0] = uint8_t(255 - alpha);
    }
}

// Two chroma components of one sample side by side; colour[0] is the first
// byte of sample s0.
void convert_interleaved(const uint32_t *__restrict source, int x, int s0, int s1, uint8_t *__restrict colour,
                         uint8_t *__restrict inverse, PlaneComponents::Weights first,
                         PlaneComponents::Weights second) {
    for (int s = s0; s < s1; s++) {
        const uint32_t pixel = source[(s << 1) - x];
        const int alpha = int(pixel >> 24);
        colour[2 * (s - s0)] = uint8_t(std::min(first(pixel), alpha));
        colour[2 * (s - s0) + 1] = uint8_t(std::min(second(pixel), alpha));
        inverse[2 * (s - s0)] = inverse[2 * (s - s0) + 1] = uint8_t(255 - alpha);
    }
}

// The pixels of 4 and 3 bytes are converted 4 pixels at a time with SSSE3's
// byte shuffles where the machine has them (nearly every x86-64 machine
// does): each pixel's channels kept within its alpha by one byte minimum,
// rearranged into the frame's order or packed into 3 bytes by a shuffle.
// Each returns the pixels it converted; the loops below do the rest.
#if defined(__x86_64__)
bool has_byte_shuffles() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// Every byte of the 4 pixels' words with its pixel's alpha byte.
__attribute__((target("ssse3"))) inline __m128i alpha_of_each_byte(__m128i words) {
    return _mm_shuffle_epi8(words, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
}

__attribute__((target("ssse3"))) int words_by_shuffles(const uint32_t *source, int n, uint8_t *colour,
                                                       const int8_t order[16]) {
    const __m128i arrange = _mm_loadu_si128(reinterpret_cast<const __m128i *>(order));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        const __m128i kept = _mm_min_epu8(words, alpha_of_each_byte(words));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(colour + 4 * i), _mm_shuffle_epi8(kept, arrange));
    }
    return i;
}

// Stores 16 bytes for the 12 of 4 pixels: it stops while the next 16 fit.
__attribute__((target("ssse3"))) int triples_by_shuffles(const uint32_t *source, int n, uint8_t *colour,
                                                         uint8_t *inverse, const int8_t pack[16]) {
    const __m128i packing = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pack));
    int i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        const __m128i alpha = alpha_of_each_byte(words);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(colour + 3 * i),
                         _mm_shuffle_epi8(_mm_min_epu8(words, alpha), packing));
        // 255 - alpha is every bit of the alpha flipped.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(inverse + 3 * i),
                         _mm_shuffle_epi8(_mm_xor_si128(alpha, _mm_set1_epi8(-1)), packing));
    }
    return i;
}
#endif

// Pixels of 4 bytes holding R, G, B and alpha or padding (which is given
// the alpha: the blend takes each pixel's inverse alpha from there, and
// padding of 255 stays 255); colour[0] is the first byte of pixel p0. The
// pixel's channels are kept within its alpha, then rearranged into the
// frame's order: `order` as a word of this machine, `shuffle` as the bytes
// of 4 pixels on a little-endian one.
template <class Order>
void convert_words(const uint32_t *__restrict source, int x, int p0, int p1, uint8_t *__restrict colour,
                   Order order, const int8_t shuffle[16]) {
    const int n = p1 - p0;
    int i = 0;
#if defined(__x86_64__)
    if (has_byte_shuffles()) i = words_by_shuffles(source + p0 - x, n, colour, shuffle);
#else
    (void)shuffle;
#endif
    for (; i < n; i++) {
        const uint32_t pixel = source[p0 + i - x];
        const uint32_t alpha = pixel >> 24;
        const uint32_t kept = alpha << 24 | std::min((pixel >> 16) & 255u, alpha) << 16 |
                              std::min((pixel >> 8) & 255u, alpha) << 8 | std::min(pixel & 255u, alpha);
        const uint32_t c = order(kept);
        memcpy(colour + 4 * i, &c, 4);
    }
}

// Pixels of 3 bytes, R, G and B at these offsets; colour[0] is the first
// byte of pixel p0.
template <int R, int G, int B>
void convert_triples(const uint32_t *__restrict source, int x, int p0, int p1, uint8_t *__restrict colour,
                     uint8_t *__restrict inverse) {
    int p = p0;
#if defined(__x86_64__)
    if (has_byte_shuffles()) {
        // Byte 3 j + R of the 12 is byte 4 j + 2 of the words (R's), and so on.
        int8_t pack[16];
        memset(pack, -1, sizeof pack);
        for (int j = 0; j < 4; j++) {
            pack[3 * j + R] = int8_t(4 * j + 2);
            pack[3 * j + G] = int8_t(4 * j + 1);
            pack[3 * j + B] = int8_t(4 * j);
        }
        p += triples_by_shuffles(source + p0 - x, p1 - p0, colour, inverse, pack);
    }
#endif
    for (; p < p1; p++) {
        const uint32_t pixel = source[p - x];
        const uint32_t alpha = pixel >> 24;
        uint8_t *c = colour + 3 * (p - p0), *i = inverse + 3 * (p - p0);
        c[R] = uint8_t(std::min((pixel >> 16) & 255u, alpha));
        c[G] = uint8_t(std::min((pixel >> 8) & 255u, alpha));
        c[B] = uint8_t(std::min(pixel & 255u, alpha));
        i[R] = i[G] = i[B] = uint8_t(255 - alpha);
    }
}

// Packed 4:2:2 (YUY2, UYVY): units of 4 bytes, the luma of two pixels and
// the chroma of the first; colour[0] is the first byte of unit u0. The
// pixels are those of the overlay, [x0, x1) in frame columns: a unit at
// either end whose pixel is not on it leaves that pixel's bytes as they were.
template <int Y0, int U, int Y1, int V>
struct Packed422 {
    const PlaneComponents::Weights &y, &u, &v;

    void first(const uint32_t *source, int x, int unit, uint8_t *c, uint8_t *i) const {
        const uint32_t pixel = source[2 * unit - x];
        const int alpha = int(pixel >> 24);
        c[Y0] = uint8_t(std::min(y(pixel), alpha));
        c[U] = uint8_t(std::min(u(pixel), alpha));
        c[V] = uint8_t(std::min(v(pixel), alpha));
        i[Y0] = i[U] = i[V] = uint8_t(255 - alpha);
    }
    void second(const uint32_t *source, int x, int unit, uint8_t *c, uint8_t *i) const {
        const uint32_t pixel = source[2 * unit + 1 - x];
        const int alpha = int(pixel >> 24);
        c[Y1] = uint8_t(std::min(y(pixel), alpha));
        i[Y1] = uint8_t(255 - alpha);
    }
    void convert(const uint32_t *source, int x, int x0, int x1, int u0, int u1, uint8_t *colour,
                 uint8_t *inverse) const {
        // Units with both pixels on the overlay, and those at the ends.
        const int inner0 = std::min(std::max(u0, (x0 + 1) >> 1), u1);
        const int inner1 = std::min(std::max(inner0, x1 >> 1), u1);
        auto edge = [&](int unit) {
            uint8_t *c = colour + 4 * (unit - u0), *i = inverse + 4 * (unit - u0);
            if (2 * unit >= x0) first(source, x, unit, c, i);
            if (2 * unit + 1 < x1) second(source, x, unit, c, i);
        };
        for (int unit = u0; unit < inner0; unit++) edge(unit);
        for (int unit = inner0; unit < inner1; unit++) {
            first(source, x, unit, colour + 4 * (unit - u0), inverse + 4 * (unit - u0));
            second(source, x, unit, colour + 4 * (unit - u0), inverse + 4 * (unit - u0));
        }
        for (int unit = inner1; unit < u1; unit++) edge(unit);
    }
};

// The samples of a component whose pixel lies in [x0, x1).
int first_sample(int x0, int w_sub) { return (x0 + (1 << w_sub) - 1) >> w_sub; }
int end_sample(int x1, int w_sub) { return ((x1 - 1) >> w_sub) + 1; }

// The loops above for the machine's widest vectors (see vectors.h).
SCRIVEL_BLEND_VECTOR_CLONES
void convert_luma_or_full(const uint32_t *source, int x, int s0, int s1, uint8_t *colour, uint8_t *inverse,
                          PlaneComponents::Weights value) {
    convert_planar<0>(source, x, s0, s1, colour, inverse, value);
}

SCRIVEL_BLEND_VECTOR_CLONES
void convert_subsampled(const uint32_t *source, int x, int s0, int s1, uint8_t *colour, uint8_t *inverse,
                        PlaneComponents::Weights value) {
    convert_planar<1>(source, x, s0, s1, colour, inverse, value);
}

SCRIVEL_BLEND_VECTOR_CLONES
void convert_chroma_pairs(const uint32_t *source, int x, int s0, int s1, uint8_t *colour, uint8_t *inverse,
                          PlaneComponents::Weights first, PlaneComponents::Weights second) {
    convert_interleaved(source, x, s0, s1, colour, inverse, first, second);
}

}  // namespace

PlaneComponents::PlaneComponents(const scrivel_frame_t &frame, const FrameFormat &format, int plane) {
    const bool yuv = format.yuv;
    Weights computed[3];
    if (yuv) {
        double kr = 0, kb = 0;
        int offset[3], scale[3];
        if (!matrix_kr_kb(frame.matrix, &kr, &kb) || !range_offsets(frame.range, offset, scale)) return;
        const double kg = 1.0 - kr - kb;
        // With R, G, B in [0, 255] and premultiplied by a / 255:
        //   Y a / 255 = offset_Y a / 255 + scale_Y (kr R + kg G + kb B) / 255
        //   U a / 255 = 128 a / 255 + scale_U (B - Y') / (2 (1 - kb)) / 255, V alike with R
        const double sy = scale[0] / 255.0;
        const double su = scale[1] / (255.0 * 2.0 * (1.0 - kb)), sv = scale[2] / (255.0 * 2.0 * (1.0 - kr));
        computed[0] = Weights{float(sy * kr), float(sy * kg), float(sy * kb), float(offset[0] / 255.0)};
        computed[1] = Weights{float(-su * kr), float(-su * kg), float(su * (1.0 - kb)), float(offset[1] / 255.0)};
        computed[2] = Weights{float(sv * (1.0 - kr)), float(-sv * kg), float(-sv * kb), float(offset[2] / 255.0)};
    }
    const bool premultiplied_frame = frame.flags & SCRIVEL_FRAME_PREMULTIPLIED;
    static const int kChannelShift[4] = {16, 8, 0, 24};  // R, G, B, A in the word
    for (int c = 0; c < format.n_components; c++) {
        const ComponentLayout &layout = format.component[c];
        if (layout.plane != plane) continue;
        Component &k = components_[n_components_++];
        k.w_sub = layout.w_sub;
        k.pstride = layout.pstride;
        k.poffset = layout.poffset;
        if (yuv && c < 3)
            k.weights = computed[c];
        else
            k.shift = kChannelShift[c];
        unit_ = std::max(unit_, k.pstride);
        h_sub_ = layout.h_sub;
        if (c == 3 && !premultiplied_frame) alpha_offset_ = k.poffset;
    }
    if (n_components_ == 0) return;
    // In these formats the components of a plane share the vertical
    // subsampling, and a unit covers the same 1 or 2 pixels for each.
    const Component &first = components_[0];
    const int unit_pixels = (unit_ / first.pstride) << first.w_sub;
    if (unit_pixels != 1 && unit_pixels != 2) return;
    if (alpha_offset_ >= 0 && unit_ != 4) return;
    unit_shift_ = unit_pixels == 2 ? 1 : 0;
    row_bytes_ = (((frame.width - 1) >> unit_shift_) + 1) * unit_;

    if (yuv && n_components_ == 1 && first.pstride == 1 && first.w_sub <= 1) {
        layout_ = Layout::Planar;
    } else if (yuv && n_components_ == 2 && unit_ == 2 && first.pstride == 2 && components_[1].pstride == 2 &&
               first.w_sub == 1 && components_[1].w_sub == 1) {
        layout_ = Layout::Interleaved;
        if (first.poffset == 1) std::swap(components_[0], components_[1]);
    } else if (yuv && n_components_ == 3 && unit_ == 4 && first.pstride == 2 && first.w_sub == 0 &&
               components_[1].pstride == 4 && components_[1].w_sub == 1 && components_[2].pstride == 4 &&
               components_[2].w_sub == 1 &&
               ((first.poffset == 0 && components_[1].poffset == 1 && components_[2].poffset == 3) ||
                (first.poffset == 1 && components_[1].poffset == 0 && components_[2].poffset == 2))) {
        layout_ = Layout::Packed422;
    } else if (!yuv && n_components_ == 3 && unit_ == 3 && components_[1].poffset == 1 &&
               ((first.poffset == 0 && components_[2].poffset == 2) ||
                (first.poffset == 2 && components_[2].poffset == 0))) {
        layout_ = Layout::Triples;
    } else if (!yuv && unit_ == 4) {
        // Where the pixel's R, G, B and A go among the four bytes (an absent
        // alpha is padding), as a rearrangement of its word.
        int at[4] = {-1, -1, -1, -1};
        bool words = true;
        for (int i = 0; i < n_components_; i++) {
            words &= components_[i].pstride == 4 && components_[i].w_sub == 0;
            const int byte = kLittleEndian ? components_[i].poffset : 3 - components_[i].poffset;
            at[(24 - components_[i].shift) / 8] = byte;  // A, R, G, B
        }
        // Without alpha it would sit where padding is.
        if (at[0] < 0) at[0] = 6 - at[1] - at[2] - at[3];
        const struct {
            int a, r, g, b;
            Order order;
        } orders[] = {{3, 2, 1, 0, Order::Same},
                      {3, 0, 1, 2, Order::SwapRedBlue},
                      {0, 1, 2, 3, Order::Reversed},
                      {0, 3, 2, 1, Order::AlphaLast}};
        for (const auto &o : orders)
            if (words && at[0] == o.a && at[1] == o.r && at[2] == o.g && at[3] == o.b) {
                layout_ = Layout::Words;
                order_ = o.order;
                alpha_byte_ = kLittleEndian ? at[0] : 3 - at[0];
            }
    }
}

void PlaneComponents::convert(const uint32_t *source, int x, int x0, int x1, int begin, int end, uint8_t *colour,
                              uint8_t *inverse) const {
    const int px0 = std::max((begin / unit_) << unit_shift_, x0);
    const int px1 = std::min((end / unit_) << unit_shift_, x1);
    if (px0 >= px1) return;
    const Component &first = components_[0];
    switch (layout_) {
        case Layout::Planar: {
            const int s0 = first_sample(px0, first.w_sub), s1 = end_sample(px1, first.w_sub);
            uint8_t *c = colour + (s0 - begin), *i = inverse + (s0 - begin);
            if (first.w_sub == 0)
                convert_luma_or_full(source, x, s0, s1, c, i, first.weights);
            else
                convert_subsampled(source, x, s0, s1, c, i, first.weights);
            return;
        }
        case Layout::Interleaved: {
            const int s0 = first_sample(px0, 1), s1 = end_sample(px1, 1);
            convert_chroma_pairs(source, x, s0, s1, colour + (2 * s0 - begin), inverse + (2 * s0 - begin),
                                first.weights, components_[1].weights);
            return;
        }
        case Layout::Words: {
            uint8_t *c = colour + (4 * px0 - begin);
            // The frame's bytes in memory as a word of this machine, from
            // the pixel's word 0xAARRGGBB.
            // The shuffles: byte k of each pixel from byte order[k] of its word.
            static const int8_t kSame[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            static const int8_t kSwapRedBlue[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
            static const int8_t kReversed[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
            static const int8_t kAlphaLast[16] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
            switch (order_) {
                case Order::Same: convert_words(source, x, px0, px1, c, [](uint32_t p) { return p; }, kSame); break;
                case Order::SwapRedBlue:
                    convert_words(
                        source, x, px0, px1, c,
                        [](uint32_t p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); },
                        kSwapRedBlue);
                    break;
                case Order::Reversed:
                    convert_words(
                        source, x, px0, px1, c,
                        [](uint32_t p) {
                            return (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
                        },
                        kReversed);
                    break;
                case Order::AlphaLast:
                    convert_words(source, x, px0, px1, c, [](uint32_t p) { return (p << 8) | (p >> 24); },
                                  kAlphaLast);
                    break;
            }
            return;
        }
        case Layout::Packed422: {
            const int u0 = px0 >> 1, u1 = ((px1 - 1) >> 1) + 1;
            uint8_t *c = colour + (4 * u0 - begin), *i = inverse + (4 * u0 - begin);
            const Component &y = components_[0], &u = components_[1], &v = components_[2];
            if (y.poffset == 0)
                Packed422<0, 1, 2, 3>{y.weights, u.weights, v.weights}.convert(source, x, px0, px1, u0, u1, c, i);
            else
                Packed422<1, 0, 3, 2>{y.weights, u.weights, v.weights}.convert(source, x, px0, px1, u0, u1, c, i);
            return;
        }
        case Layout::Triples: {
            uint8_t *c = colour + (3 * px0 - begin), *i = inverse + (3 * px0 - begin);
            if (components_[0].poffset == 0)
                convert_triples<0, 1, 2>(source, x, px0, px1, c, i);
            else
                convert_triples<2, 1, 0>(source, x, px0, px1, c, i);
            return;
        }
        case Layout::None: return;
    }
}

}  // namespace blend
