// Long runs of combining marks cut as the Stream-Safe Text Format does
// (Unicode's normalization annex): after 30 non-starters in a row a U+034F
// COMBINING GRAPHEME JOINER is put in. Each piece between joiners is shaped
// as a run of its own and drawn as blobs of its own, so that shaping and
// drawing a line cost time in proportion to its length.
#ifndef SCRIVEL_MARKS_H
#define SCRIVEL_MARKS_H

#include <stdint.h>

#include <vector>

#include "base/base.h"

constexpr uint32_t COMBINING_GRAPHEME_JOINER = 0x034F;
// Non-starters (characters of canonical combining class other than 0, in
// the compatibility decomposition) allowed in a row.
constexpr int MAX_NON_STARTERS = 30;

// Puts a U+034F before every character that would make more than 30
// non-starters in a row, counted in the compatibility decomposition of each
// character. pieces becomes empty when nothing was put in, else holds for
// each character of the new line the number of its piece: how many joiners
// were put in up to it. Returns whether any was.
SCRIVEL_HIDDEN bool cut_mark_runs(std::vector<uint32_t> &chars, std::vector<uint32_t> &pieces);

// What a context keeps of its cuts: whether one has been logged.
struct MarkCut {
    bool logged = false;
};

// cut_mark_runs on a decoded line of a context's layout; the first cut line
// of a context is logged.
SCRIVEL_HIDDEN void cut_line_mark_runs(MarkCut &cut, std::vector<uint32_t> &chars,
                                       std::vector<uint32_t> &pieces);

#endif  // SCRIVEL_MARKS_H
