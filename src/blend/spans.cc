// Where a row of an overlay has ink, and the spans a blend visits for it.
#include "blend/spans.h"

#include <algorithm>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blend {

namespace {

// Bit g set when group g of the 16 groups of kInkGroup pixels from `pixels`
// holds ink.
inline uint32_t inked_groups(const uint32_t *pixels) {
    static_assert(kInkGroup == 4, "a group is one vector of SSE2");
#if defined(__SSE2__)
    uint32_t mask = 0;
    for (int quarter = 0; quarter < 4; quarter++) {
        const __m128i *v = reinterpret_cast<const __m128i *>(pixels + 16 * quarter);
        // The 16 pixels' alphas as bytes, four groups of four.
        const __m128i a01 = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(v), 24),
                                            _mm_srli_epi32(_mm_loadu_si128(v + 1), 24));
        const __m128i a23 = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(v + 2), 24),
                                            _mm_srli_epi32(_mm_loadu_si128(v + 3), 24));
        const __m128i empty = _mm_cmpeq_epi32(_mm_packus_epi16(a01, a23), _mm_setzero_si128());
        mask |= uint32_t(~_mm_movemask_ps(_mm_castsi128_ps(empty)) & 15) << (4 * quarter);
    }
    return mask;
#else
    uint32_t mask = 0;
    for (int g = 0; g < 16; g++) {
        uint32_t any = 0;
        for (int i = 0; i < kInkGroup; i++) any |= pixels[g * kInkGroup + i];
        mask |= uint32_t((any >> 24) != 0) << g;
    }
    return mask;
#endif
}

}  // namespace

void ink_runs(const uint32_t *pixels, int n, std::vector<Span> *out) {
    bool open = false;
    auto group_of = [&](int begin, int end, bool ink) {
        if (!ink) {
            open = false;
        } else if (open) {
            out->back().end = end;
        } else {
            out->push_back(Span{begin, end});
            open = true;
        }
    };
    // Blocks of 16 groups are looked at together first: most of a row's
    // blocks are ink throughout, or none.
    constexpr int kBlock = 16 * kInkGroup;
    int group = 0;
    for (; group + kBlock <= n; group += kBlock) {
        const uint32_t mask = inked_groups(pixels + group);
        if (mask == 0 || mask == 0xFFFF) {
            group_of(group, group + kBlock, mask != 0);
            continue;
        }
        for (int g = 0; g < 16; g++)
            group_of(group + g * kInkGroup, group + (g + 1) * kInkGroup, (mask >> g) & 1);
    }
    for (; group < n; group += kInkGroup) {
        const int end = std::min(group + kInkGroup, n);
        uint32_t any = 0;
        for (int i = group; i < end; i++) any |= pixels[i];
        group_of(group, end, (any >> 24) != 0);
    }
}

void join_spans(std::vector<Span> *spans, const SpanRules &rules) {
    std::vector<Span> &s = *spans;
    if (s.empty()) return;
    size_t kept = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i].begin - s[kept].end < rules.min_gap)
            s[kept].end = std::max(s[kept].end, s[i].end);
        else
            s[++kept] = s[i];
    }
    s.resize(kept + 1);
    const size_t limit = size_t(std::max(rules.max_spans, 1));
    if (s.size() <= limit) return;
    if (limit == 1) {
        s.front().end = s.back().end;
        s.resize(1);
        return;
    }
    // Keep the limit - 1 widest gaps (the leftmost among equal ones) and
    // close the others.
    std::vector<int> widths;
    widths.reserve(s.size() - 1);
    for (size_t i = 1; i < s.size(); i++) widths.push_back(s[i].begin - s[i - 1].end);
    std::vector<int> sorted = widths;
    std::nth_element(sorted.begin(), sorted.begin() + (limit - 2), sorted.end(), std::greater<int>());
    const int threshold = sorted[limit - 2];
    size_t wider = 0;
    for (int w : widths) wider += w > threshold;
    size_t equal_kept = limit - 1 - wider;
    kept = 0;
    for (size_t i = 1; i < s.size(); i++) {
        const int w = widths[i - 1];
        bool keep = w > threshold;
        if (!keep && w == threshold && equal_kept > 0) {
            keep = true;
            equal_kept--;
        }
        if (keep)
            s[++kept] = s[i];
        else
            s[kept].end = s[i].end;
    }
    s.resize(kept + 1);
}

}  // namespace blend
