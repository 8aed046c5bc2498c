// Where a row of an overlay has ink, and the few spans of frame bytes that a
// blend visits for it.
#ifndef SCRIVEL_BLEND_SPANS_H
#define SCRIVEL_BLEND_SPANS_H

#include <stdint.h>

#include <vector>

namespace blend {

struct Span {
    int begin = 0, end = 0;  // [begin, end)
    bool operator==(const Span &o) const { return begin == o.begin && end == o.end; }
};

// The runs of pixels (premultiplied ARGB words) that hold every pixel whose
// alpha is not 0, as indices into the row, in whole groups of
// kInkGroup pixels (the last group may be shorter); appended to `out`.
constexpr int kInkGroup = 4;
void ink_runs(const uint32_t *pixels, int n, std::vector<Span> *out);

struct SpanRules {
    int min_gap = 32;    // gaps narrower than this stay inside a span
    int max_spans = 16;  // beyond this the narrowest gaps are closed too
};

// Joins sorted spans (they may touch or overlap) across the gaps the rules
// close.
void join_spans(std::vector<Span> *spans, const SpanRules &rules);

}  // namespace blend

#endif  // SCRIVEL_BLEND_SPANS_H
