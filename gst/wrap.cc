// Lines broken to a width at Unicode's line-break opportunities.
#include "wrap.h"

#include <pango/pango.h>

#include <memory>
#include <vector>

#include "gobjects.h"

namespace scrivel_gst {
namespace {


// One line of the text (no '\n' in it) and where it may be broken.
class Paragraph {
public:
    explicit Paragraph(const std::string &text) : text_(text) {
        const glong n = g_utf8_strlen(text_.c_str(), glong(text_.size()));
        chars_ = int(n);
        offsets_.reserve(size_t(n) + 1);
        for (const char *p = text_.c_str(); *p; p = g_utf8_next_char(p)) offsets_.push_back(size_t(p - text_.c_str()));
        offsets_.push_back(text_.size());
        attrs_.resize(size_t(n) + 1);
        pango_get_log_attrs(text_.c_str(), int(text_.size()), -1, pango_language_get_default(), attrs_.data(),
                            int(attrs_.size()));
    }

    int chars() const { return chars_; }
    bool white(int i) const { return attrs_[size_t(i)].is_white; }
    bool word_break(int i) const { return attrs_[size_t(i)].is_line_break; }
    bool char_break(int i) const { return attrs_[size_t(i)].is_char_break; }

    // Characters [begin, end) without the white space they end with.
    std::string line(int begin, int end) const {
        while (end > begin && white(end - 1)) end--;
        return text_.substr(offsets_[size_t(begin)], offsets_[size_t(end)] - offsets_[size_t(begin)]);
    }

private:
    const std::string &text_;
    int chars_ = 0;
    std::vector<size_t> offsets_;
    std::vector<PangoLogAttr> attrs_;
};

void wrap_paragraph(const std::string &text, WrapMode mode, double width, const MeasureLine &measure,
                    std::string *out) {
    const Paragraph p(text);
    const int n = p.chars();
    auto fits = [&](int begin, int end) { return measure(p.line(begin, end)) <= width; };
    // The last of the sorted ends whose line fits, or -1: widths grow with
    // the end, so a binary search finds it.
    auto last_fitting = [&](int begin, const std::vector<int> &ends) {
        int lo = 0, hi = int(ends.size()) - 1, found = -1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            if (fits(begin, ends[size_t(mid)])) {
                found = ends[size_t(mid)];
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return found;
    };

    int start = 0;
    bool first = true;
    std::vector<int> words, chars;
    for (;;) {
        // A wrapped line does not start with the white space of the break.
        if (!first)
            while (start < n && p.white(start)) start++;
        if (start >= n) break;
        if (!first) *out += '\n';
        first = false;
        if (fits(start, n)) {
            *out += p.line(start, n);
            break;
        }
        words.clear();
        chars.clear();
        for (int i = start + 1; i < n; i++) {
            if (p.word_break(i)) words.push_back(i);
            if (p.char_break(i)) chars.push_back(i);
        }
        int end = mode == WrapMode::Char ? -1 : last_fitting(start, words);
        if (end < 0 && mode == WrapMode::Word) end = words.empty() ? n : words.front();
        if (end < 0) {
            // Inside the first word (WordChar) or anywhere (Char), at least
            // one character to a line.
            if (mode == WrapMode::WordChar && !words.empty()) {
                const int word_end = words.front();
                while (!chars.empty() && chars.back() > word_end) chars.pop_back();
            }
            end = last_fitting(start, chars);
            if (end < 0) end = chars.empty() ? n : chars.front();
        }
        *out += p.line(start, end);
        start = end;
    }
}

}  // namespace

std::string wrap_text(const std::string &text, WrapMode mode, double width, const MeasureLine &measure) {
    if (mode == WrapMode::None || width <= 0) return text;
    GPtr<gchar> valid(g_utf8_make_valid(text.c_str(), gssize(text.size())));
    const std::string source(valid.get());
    std::string out;
    out.reserve(source.size() + 8);
    size_t begin = 0;
    for (;;) {
        const size_t end = source.find('\n', begin);
        wrap_paragraph(source.substr(begin, end == std::string::npos ? std::string::npos : end - begin), mode,
                       width, measure, &out);
        if (end == std::string::npos) break;
        out += '\n';
        begin = end + 1;
    }
    return out;
}

}  // namespace scrivel_gst
