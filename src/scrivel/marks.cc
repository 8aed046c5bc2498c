// The Stream-Safe Text Process on a decoded line. HarfBuzz positions every
// mark of a cluster by searching back over all the marks before it, so a
// base with n marks costs n^2, and cairo fills n overlapping outlines in
// n^2 too. No text needs more than 30 marks on one base; a joiner after
// every 30, starting a run of its own in the shaper and a blob of its own
// (drawn once and then had from the cache), bounds both costs per mark.
#include <glib.h>

#include "scrivel/marks.h"

namespace {

// The non-starters at either end of a character's compatibility
// decomposition, and whether it is made of nothing else.
struct NonStarters {
    uint32_t leading;
    uint32_t trailing;
    bool only;
};

NonStarters non_starters(uint32_t c) {
    // No character below U+00A0 decomposes or combines.
    if (c < 0xA0) return {0, 0, false};
    gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    const gsize n = g_unichar_fully_decompose(c, TRUE, parts, G_N_ELEMENTS(parts));
    uint32_t leading = 0;
    while (leading < n && g_unichar_combining_class(parts[leading]) != 0) leading++;
    if (leading == n) return {leading, leading, true};
    uint32_t trailing = 0;
    while (g_unichar_combining_class(parts[n - 1 - trailing]) != 0) trailing++;
    return {leading, trailing, false};
}

// Non-starters in a row after the character with counts ns, given count before it.
uint32_t count_after(uint32_t count, const NonStarters &ns) {
    return ns.only ? count + ns.leading : ns.trailing;
}

}  // namespace

bool cut_mark_runs(std::vector<uint32_t> &chars, std::vector<uint32_t> &pieces) {
    pieces.clear();
    // A first pass finds out whether anything is put in, without allocating.
    uint32_t count = 0;
    size_t first = chars.size();
    for (size_t i = 0; i < chars.size(); i++) {
        if (chars[i] < 0xA0) {
            count = 0;
            continue;
        }
        const NonStarters ns = non_starters(chars[i]);
        if (count + ns.leading > MAX_NON_STARTERS) {
            first = i;
            break;
        }
        count = count_after(count, ns);
    }
    if (first == chars.size()) return false;

    std::vector<uint32_t> cut(chars.begin(), chars.begin() + static_cast<ptrdiff_t>(first));
    cut.reserve(chars.size() + chars.size() / MAX_NON_STARTERS + 1);
    pieces.assign(first, 0);
    uint32_t piece = 0;
    for (size_t i = first; i < chars.size(); i++) {
        const NonStarters ns = non_starters(chars[i]);
        if (i == first || count + ns.leading > MAX_NON_STARTERS) {
            cut.push_back(COMBINING_GRAPHEME_JOINER);
            pieces.push_back(++piece);
            count = 0;  // the joiner is a starter
        }
        cut.push_back(chars[i]);
        pieces.push_back(piece);
        count = count_after(count, ns);
    }
    chars.swap(cut);
    return true;
}

void cut_line_mark_runs(MarkCut &cut, std::vector<uint32_t> &chars, std::vector<uint32_t> &pieces) {
    if (!cut_mark_runs(chars, pieces)) return;
    if (cut.logged) return;
    cut.logged = true;
    scrivel_log(LOG_WARNING,
                "More than %d combining marks in a row: a U+034F COMBINING GRAPHEME "
                "JOINER is put after every %d",
                MAX_NON_STARTERS, MAX_NON_STARTERS);
}
