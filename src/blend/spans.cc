// Where a row of an overlay has ink, and the spans a blend visits for it.
#include "blend/spans.h"

#include <algorithm>
#include <functional>

namespace blend {

void ink_runs(const uint32_t *pixels, int n, std::vector<Span> *out) {
    bool open = false;
    for (int group = 0; group < n; group += kInkGroup) {
        const int end = std::min(group + kInkGroup, n);
        uint32_t any = 0;
        if (end - group == kInkGroup) {
            for (int i = 0; i < kInkGroup; i++) any |= pixels[group + i];
        } else {
            for (int i = group; i < end; i++) any |= pixels[i];
        }
        if ((any >> 24) == 0) {
            open = false;
        } else if (open) {
            out->back().end = end;
        } else {
            out->push_back(Span{group, end});
            open = true;
        }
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
