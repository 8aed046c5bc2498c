// What a context keeps behind its public record: the state of its font
// files and logs, and the working storage of its layouts and renders.
#ifndef SCRIVEL_CONTEXT_H
#define SCRIVEL_CONTEXT_H

#include <map>
#include <unordered_set>

#include <glib.h>

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/render.h"

struct ContextState {
    std::map<int32_t, FontFileState> fonts;  // only the indices that need an entry
    bool failure_logged = false;  // a failure was logged that no caller has reported yet
    std::unordered_set<gunichar> without_font;  // characters logged as drawn by no font
    MessageTarget messages;  // scrivel_set_context_message_callback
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
