// What a context keeps behind its public record: the state of its font
// files and logs, and the working storage of its layouts and renders.
#ifndef SCRIVEL_CONTEXT_H
#define SCRIVEL_CONTEXT_H

#include <array>
#include <map>
#include <unordered_set>

#include <glib.h>

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/render.h"

struct ContextState {
    std::map<int32_t, FontFileState> fonts;  // only the indices that need an entry
    // The file of each font index as read: every size's face opens from it.
    std::array<FontDataPtr, NUM_FONTS> font_files;
    bool failure_logged = false;  // a failure was logged that no caller has reported yet
    std::unordered_set<gunichar> without_font;  // characters logged as drawn by no font
    MessageTarget messages;  // scrivel_set_context_message_callback
    bool marks_logged = false;    // a line's combining marks have been cut (logged once)
    uint64_t font_clock = 0;      // calls that used font contexts (trim_font_contexts)
    uint32_t font_context_budget = FONT_CONTEXT_BUDGET;  // tests set a smaller one
    uint64_t font_contexts_made = 0;  // font contexts made or tried, ever
    LayoutWork layout;
    RenderWork render;
};

// scrivel_init allocates the public record as the first member of this one.
struct ContextRecord {
    scrivel_t pub;
    ContextState *state;
};

// Logging state changes under const operations too; a context is used by one
// thread at a time.
inline ContextState &state_of(const scrivel_t *self) {
    return *reinterpret_cast<const ContextRecord *>(self)->state;
}

// The messages of an exported call on a context go where the context says.
struct ContextMessages : MessageScope {
    explicit ContextMessages(const scrivel_t *self) : MessageScope(&state_of(self).messages) {}
};

#endif  // SCRIVEL_CONTEXT_H
