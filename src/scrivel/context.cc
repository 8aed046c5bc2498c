// The context and its API: creation and destruction, its settings (palette,
// font files, messages), result texts, and the layout and render passes run
// on its state. The one place that composes every stage's state and hands
// each stage its part.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "scrivel/context.h"

#include "lru/lru.h"
#include "scrivel/format.h"
#include "scrivel/layout.h"
#include "scrivel/shape_object.h"

namespace {

// scrivel_init allocates the public record as the first member of this one.
struct ContextRecord {
    scrivel_t pub;
    ContextState *state;
};

// Read by the platform's cairo; an existing value is left alone. Set once
// per process, by the first scrivel_init, so that contexts created later in
// other threads never write the environment while it may be read.
void set_cairo_environment() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (setenv("QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS", "1", 0) != 0)
            scrivel_log(LOG_ERR, "Failed to set QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS: \"%s\"",
                        strerror(errno));
    });
}

// Empties the font contexts and the glyph cache, whose contents depend on
// the palette and the font files.
void empty_fonts_and_cache(scrivel_t *self) {
    lru_cache_clear(self->blob_cache);
    empty_font_contexts(state_of(self).fonts);
}

// The messages of an exported call on a context go where the context says.
struct ContextMessages : MessageScope {
    explicit ContextMessages(const scrivel_t *self) : MessageScope(&state_of(self).messages) {}
};

}  // namespace

ContextState &state_of(const scrivel_t *self) {
    return *reinterpret_cast<const ContextRecord *>(self)->state;
}

int32_t scrivel_init(scrivel_t **storage, scrivel_format_t format) noexcept {
    set_cairo_environment();

    // GLib's allocator, like every record of the context: exhaustion stops
    // the process, and no C++ allocation can fail here.
    ContextRecord *record = g_new0(ContextRecord, 1);
    record->state = new (g_malloc(sizeof(ContextState))) ContextState;
    scrivel_t *self = &record->pub;
    ContextState &state = *record->state;
    if (!open_font_contexts(state.fonts)) {
        scrivel_destroy(self);
        return SCRIVEL_ERR_INTERNAL;
    }
    // The public record names the state's objects.
    self->font_contexts = state.fonts.table;
    self->ft_library = state.fonts.library;
    self->single_blob_index_list = &state.choice.single_blobs;
    if (!pixel_format_valid(format)) {
        scrivel_log(LOG_ERR, "Pixel format with index %d not supported in scrivel_init\n",
                    static_cast<int>(format));
        scrivel_destroy(self);
        return SCRIVEL_ERR_FORMAT;
    }
    self->format = format;
    self->palette_start = 0;
    self->palette_size = 0;
    self->blob_cache = lru_cache_new(BLOB_CACHE_CAPACITY);
    if (!self->blob_cache) {
        scrivel_log(LOG_ERR, "Faild to initialize the caches");
        scrivel_destroy(self);
        return SCRIVEL_ERR_INTERNAL;
    }
    generate_single_blob_index_list(state.fonts, state.choice.single_blobs);
    *storage = self;
    return SCRIVEL_OK;
}

void scrivel_destroy(scrivel_t *self) noexcept {
    if (!self) return;
    lru_cache_destroy(self->blob_cache);
    ContextRecord *record = reinterpret_cast<ContextRecord *>(self);
    record->state->~ContextState();
    g_free(record->state);
    g_free(record);
}

void scrivel_get_format(scrivel_format_t *storage, scrivel_t *self) noexcept {
    SCRIVEL_ASSERT(self);
    *storage = self->format;
}

int32_t scrivel_set_palette(scrivel_t *self, uint32_t palette_size, uint32_t palette_start,
                            const uint32_t *colors) noexcept {
    SCRIVEL_ASSERT(self);
    SCRIVEL_ASSERT(palette_start <= palette_size);
    if (palette_start > 255 || palette_size > 256) return SCRIVEL_ERR_PALETTE_SIZE;
    bool has_transparent = false;
    for (uint32_t i = palette_start; i < palette_size; i++) {
        if (colors[i] == 0x00000000u) {
            has_transparent = true;
            break;
        }
    }
    if (!has_transparent) return SCRIVEL_ERR_PALETTE_TRANSPARENT;

    self->palette_size = palette_size;
    self->palette_start = palette_start;
    memcpy(&self->palette[palette_start], &colors[palette_start],
           (palette_size - palette_start) * sizeof(uint32_t));

    // Cached bitmaps were converted through the old palette, and colours
    // outside it may lie inside this one.
    empty_fonts_and_cache(self);
    state_of(self).palette.told.clear();
    return SCRIVEL_OK;
}

int32_t scrivel_set_font_file(scrivel_t *self, uint32_t font_index, const char *path) noexcept {
    SCRIVEL_ASSERT(self);
    if (font_index >= NUM_FONTS) return SCRIVEL_ERR_FONT_INDEX;
    const ContextMessages messages(self);
    return run_guarded("scrivel_set_font_file", [&] {
        ContextState &state = state_of(self);
        FontDataPtr data;
        if (path) {
            const int32_t checked = check_font_file(state.fonts, path, &data);
            if (checked != SCRIVEL_OK) return checked;
        }
        set_context_font_file(state.fonts, font_index, path, std::move(data));
        lru_cache_clear(self->blob_cache);
        // Fonts cover other characters now: those without one are told again.
        state.choice.without_font.clear();
        // The single-blob glyphs are glyph indices of the Latin font.
        if (font_index == LATIN_FONT_INDEX)
            generate_single_blob_index_list(state.fonts, state.choice.single_blobs);
        return SCRIVEL_OK;
    });
}

void scrivel_set_context_message_callback(scrivel_t *self, scrivel_message_func_t func,
                                          void *user_data) noexcept {
    SCRIVEL_ASSERT(self);
    MessageTarget &target = state_of(self).messages;
    target.func = func;
    target.data = func ? user_data : nullptr;
}

int32_t scrivel_shape_update(scrivel_shape_t *shape) noexcept {
    SCRIVEL_ASSERT(shape);
    if (!shape->needs_layout_update) return SCRIVEL_OK;
    const ContextMessages messages(shape->self);
    return run_guarded("scrivel_shape_update", [shape] {
        return lay_out(shape, state_of(shape->self).shaping(), layout_inputs_of(shape));
    });
}

int32_t scrivel_shape_render(scrivel_shape_t *shape, uint32_t *buffer) noexcept {
    SCRIVEL_ASSERT(buffer && shape && shape->self);
    SCRIVEL_ASSERT(!shape->needs_layout_update);
    const ContextMessages messages(shape->self);
    return run_guarded("scrivel_shape_render", [=] {
        return render_shape(shape, buffer, state_of(shape->self).rendering());
    });
}

int32_t scrivel_shape_render_background(scrivel_shape_t *shape, uint32_t *buffer, uint32_t color) noexcept {
    SCRIVEL_ASSERT(buffer && shape && shape->self);
    SCRIVEL_ASSERT(!shape->needs_layout_update);
    const ContextMessages messages(shape->self);
    return run_guarded("scrivel_shape_render_background", [=] {
        return render_background(shape, buffer, color, state_of(shape->self).palette);
    });
}

const char *scrivel_err_to_str(int32_t code) noexcept {
    // Constant texts: valid for the life of the process, the same from every
    // thread, and two calls never share storage.
    switch (code) {
    case SCRIVEL_OK: return "Success";
    case SCRIVEL_ERR_INTERNAL: return "Internal failure";
    case SCRIVEL_ERR_ROTATION: return "Only rotations inside the interval [-180, 180] are supported";
    case SCRIVEL_ERR_TEXT: return "Input text must not be empty and must not exceed 512 lines";
    case SCRIVEL_ERR_FORMAT: return "Format provided is invalid";
    case SCRIVEL_ERR_WIDTH: return "Text width is greater than the allowed MAX_WIDTH 32752";
    case SCRIVEL_ERR_NOT_SUPPORTED:
        return "This feature is not supported by this text rendering backend";
    case SCRIVEL_ERR_NO_PALETTE: return "A palette has not been set when it was required";
    case SCRIVEL_ERR_PALETTE_SIZE: return "Too many palette entries";
    case SCRIVEL_ERR_PALETTE_TRANSPARENT:
        return "User-defined palette is missing a transparent entry (#00000000)";
    case SCRIVEL_ERR_FONT_INDEX:
        return "Font index outside the font table";
    case SCRIVEL_ERR_FONT_FILE:
        return "Font file cannot be read";
    case SCRIVEL_ERR_FONT_FACE:
        return "Font file holds no face the renderer can use";
    case SCRIVEL_ERR_RUN_SIZE:
        return "A glyph run is larger than the renderer can draw (32767 pixels a side)";
    default: return "Unknown error";
    }
}
// The texts above spell out these limits.
static_assert(MAX_LINES == 512 && MAX_WIDTH == 32752, "update the result texts");
