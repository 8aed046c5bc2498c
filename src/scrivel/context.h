// What a context keeps behind its public record: the state of every stage,
// composed. Only the context's own functions (context.cc) and the tests see
// it; each stage is handed its own part.
#ifndef SCRIVEL_CONTEXT_H
#define SCRIVEL_CONTEXT_H

#include "base/base.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/marks.h"
#include "scrivel/palette.h"
#include "scrivel/render.h"

struct ContextState {
    FontContexts fonts;
    FontChoice choice;
    MarkCut marks;
    PaletteLog palette;
    LayoutWork layout;
    RenderWork render;
    MessageTarget messages;  // scrivel_set_context_message_callback

    Shaping shaping() { return {fonts, choice, marks, layout}; }
    RenderParts rendering() { return {fonts, palette, render}; }
};

// The state behind a context's public record.
SCRIVEL_HIDDEN ContextState &state_of(const scrivel_t *self);

#endif  // SCRIVEL_CONTEXT_H
