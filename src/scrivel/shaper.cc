// Shaping one line the way libraqm 0.7 does, over fonts the caller keeps:
// bidi levels (FriBidi), runs of one level reordered visually, the script
// of every character (with the bracket-pair rule), runs cut where the font
// or the script changes, and each run shaped by HarfBuzz with the whole line
// as its context.
#include "scrivel/shaper.h"

#include "base/base.h"

#include <limits.h>

#include <algorithm>

namespace {

// The pairs whose closing character takes the script of its opening one,
// sorted by code point: an even position opens, the next one closes.
const uint32_t kPairedChars[] = {
    0x0028, 0x0029, 0x003C, 0x003E, 0x005B, 0x005D, 0x007B, 0x007D, 0x00AB, 0x00BB, 0x2018, 0x2019,
    0x201C, 0x201D, 0x2039, 0x203A, 0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F,
    0x3010, 0x3011, 0x3014, 0x3015, 0x3016, 0x3017, 0x3018, 0x3019, 0x301A, 0x301B,
};

// Position of c in kPairedChars, or -1.
int pair_index(uint32_t c) {
    const uint32_t *end = kPairedChars + sizeof kPairedChars / sizeof kPairedChars[0];
    const uint32_t *found = std::lower_bound(kPairedChars, end, c);
    return found != end && *found == c ? static_cast<int>(found - kPairedChars) : -1;
}

// Bidi types that can give a character a level other than 0 in a
// paragraph whose direction comes from its text: right-to-left letters,
// Arabic numbers, and the explicit embedding, override and isolate marks.
constexpr FriBidiCharType kLevelTypes =
    FRIBIDI_MASK_RTL | FRIBIDI_MASK_ARABIC | FRIBIDI_MASK_EXPLICIT | FRIBIDI_MASK_ISOLATE;

}  // namespace

Shaper::Shaper() : buffer_(hb_buffer_create()) {}

void Shaper::trim(size_t keep) {
    if (types_.capacity() <= keep) return;
    release_storage(types_);
    release_storage(brackets_);
    release_storage(levels_);
    release_storage(scripts_);
    release_storage(open_);
    release_storage(runs_);
    // The buffer's arrays are released with it.
    buffer_.reset(hb_buffer_create());
}

// Embedding levels of the line as one paragraph of default direction,
// followed by the reset of trailing white space and controls to the
// paragraph level.
bool Shaper::find_levels(const uint32_t *text, size_t length) {
    const FriBidiStrIndex n = static_cast<FriBidiStrIndex>(length);
    types_.resize(length);
    brackets_.resize(length);
    levels_.resize(length);
    fribidi_get_bidi_types(text, n, types_.data());
    fribidi_get_bracket_types(text, n, types_.data(), brackets_.data());

    // A line without right-to-left letters, Arabic numbers, explicit marks
    // and brackets has level 0 throughout. FriBidi would say so too, but
    // would allocate a run record for every change of bidi type to find it.
    bool plain = true;
    for (size_t i = 0; i < length && plain; i++)
        plain = !(types_[i] & kLevelTypes) && brackets_[i] == FRIBIDI_NO_BRACKET;
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (plain) {
        std::fill(levels_.begin(), levels_.end(), FriBidiLevel(0));
    } else if (fribidi_get_par_embedding_levels_ex(types_.data(), brackets_.data(), n, &direction,
                                                   levels_.data()) == 0) {
        return false;
    }
    const FriBidiLevel base = FRIBIDI_DIR_TO_LEVEL(direction);
    rtl_ = base & 1;
    for (size_t i = length; i-- > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types_[i]);)
        levels_[i] = base;
    return true;
}

// The script of every character. Common and inherited characters take the
// script in force before them; an opening bracket of a pair is remembered
// with that script, and its closing bracket takes it back (the opener stays
// remembered, so a later unmatched closer of the pair finds it again).
// Characters still common or inherited at the start of the line then take
// the script of the character after them.
void Shaper::resolve_scripts(const uint32_t *text, size_t length) {
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    scripts_.resize(length);
    for (size_t i = 0; i < length; i++) scripts_[i] = hb_unicode_script(unicode, text[i]);

    open_.clear();
    hb_script_t in_force = scripts_[0];
    for (size_t i = 1; i < length; i++) {
        hb_script_t &script = scripts_[i];
        if (script == HB_SCRIPT_COMMON) {
            const int pair = pair_index(text[i]);
            if (pair < 0) {
                script = in_force;
            } else if (pair % 2 == 0) {
                script = in_force;
                open_.push_back({pair, script});
            } else {
                while (!open_.empty() && open_.back().pair != pair - 1) open_.pop_back();
                if (!open_.empty()) in_force = open_.back().script;
                script = in_force;
            }
        } else if (script == HB_SCRIPT_INHERITED) {
            script = in_force;
        } else {
            in_force = script;
        }
    }
    for (size_t i = length - 1; i-- > 0;) {
        if (scripts_[i] == HB_SCRIPT_COMMON || scripts_[i] == HB_SCRIPT_INHERITED)
            scripts_[i] = scripts_[i + 1];
    }
}

// Cuts the line into maximal runs of one level and puts the runs into
// visual order: from the highest level down to 1, every maximal sequence of
// runs at that level or above is reversed.
void Shaper::order_level_runs(size_t length) {
    runs_.clear();
    FriBidiLevel max_level = 0;
    for (size_t start = 0; start < length;) {
        size_t end = start + 1;
        while (end < length && levels_[end] == levels_[start]) end++;
        runs_.push_back({start, end - start, levels_[start]});
        max_level = std::max(max_level, levels_[start]);
        start = end;
    }
    for (FriBidiLevel level = max_level; level > 0; level--) {
        for (size_t i = runs_.size(); i > 0;) {
            if (runs_[i - 1].level < level) {
                i--;
                continue;
            }
            const size_t last = i;
            while (i > 0 && runs_[i - 1].level >= level) i--;
            std::reverse(runs_.begin() + static_cast<ptrdiff_t>(i),
                         runs_.begin() + static_cast<ptrdiff_t>(last));
        }
    }
}

// Shapes count characters from start; the rest of the line is the context.
void Shaper::shape_run(const uint32_t *text, size_t length, size_t start, size_t count,
                       hb_direction_t direction, hb_script_t script, hb_font_t *font,
                       std::vector<shaped_glyph_t> &glyphs) {
    hb_buffer_t *buffer = buffer_.get();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, text, static_cast<int>(length), static_cast<unsigned>(start),
                        static_cast<int>(count));
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_buffer_set_direction(buffer, direction);
    hb_buffer_set_flags(buffer,
                        static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_shape_full(font, buffer, nullptr, 0, nullptr);

    unsigned n = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t *position = hb_buffer_get_glyph_positions(buffer, nullptr);
    FT_Face face = hb_ft_font_get_face(font);
    for (unsigned i = 0; i < n; i++) {
        glyphs.push_back({info[i].codepoint, position[i].x_advance, position[i].y_advance,
                          position[i].x_offset, position[i].y_offset, info[i].cluster, face});
    }
}

bool Shaper::shape(const uint32_t *text, size_t length, hb_font_t *const *fonts,
                   std::vector<shaped_glyph_t> &glyphs, const uint32_t *pieces) {
    glyphs.clear();
    rtl_ = false;
    if (length == 0) return true;
    if (length > static_cast<size_t>(INT_MAX)) return false;
    if (!find_levels(text, length)) return false;
    resolve_scripts(text, length);
    order_level_runs(length);

    // Inside a level run, a new run starts wherever the font or the script
    // or the piece differs. A right-to-left level run
    // is cut from its logical end, so that its runs come out left to right.
    const auto same = [&](size_t i, size_t j) {
        return fonts[i] == fonts[j] && scripts_[i] == scripts_[j] && (!pieces || pieces[i] == pieces[j]);
    };
    for (const LevelRun &level_run : runs_) {
        const bool rtl = level_run.level & 1;
        const hb_direction_t direction = rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
        const size_t first = level_run.start, end = level_run.start + level_run.length;
        if (rtl) {
            size_t run_end = end;
            while (run_end > first) {
                const size_t key = run_end - 1;
                size_t run_start = key;
                while (run_start > first && same(key, run_start - 1)) run_start--;
                shape_run(text, length, run_start, run_end - run_start, direction, scripts_[key],
                          fonts[key], glyphs);
                run_end = run_start;
            }
        } else {
            size_t run_start = first;
            while (run_start < end) {
                size_t run_end = run_start + 1;
                while (run_end < end && same(run_start, run_end)) run_end++;
                shape_run(text, length, run_start, run_end - run_start, direction,
                          scripts_[run_start], fonts[run_start], glyphs);
                run_start = run_end;
            }
        }
    }
    return true;
}
