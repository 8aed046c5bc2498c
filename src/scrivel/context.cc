// The rendering context: creation, destruction, format and result texts.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include <ft2build.h>
#include FT_MODULE_H

#include "scrivel/context.h"

#include "scrivel/fonts.h"

namespace {

void *ft_alloc(FT_Memory, long size) { return malloc(static_cast<size_t>(size)); }
void ft_free(FT_Memory, void *block) { free(block); }
void *ft_realloc(FT_Memory, long, long new_size, void *block) {
    return realloc(block, static_cast<size_t>(new_size));
}

// The allocator record of every FreeType library we create. A library is
// reference-counted (faces that cairo still holds keep it alive after
// scrivel_destroy), and the last FT_Done_Library frees it but never its
// memory record, so the record is static instead of one per library.
FT_MemoryRec_ ft_memory = {nullptr, ft_alloc, ft_free, ft_realloc};

// FT_Init_FreeType on the shared memory record, under the font lock like
// every creation and release of a FreeType library.
FT_Error new_ft_library(FT_Library *library) {
    const CairoGlyphLock lock;
    const FT_Error error = FT_New_Library(&ft_memory, library);
    if (error) return error;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return 0;
}

// Read by the platform's cairo; an existing value is left alone. Set once
// per process, by the first scrivel_init, so that contexts created later in
// other threads never write the environment while it may be read.
void set_cairo_environment() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (setenv("QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS", "1", 0) != 0)
            scrivel_log(LOG_ERR,
                        "dazurivedi: Failed to set QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS: \"%s\"",
                        strerror(errno));
    });
}
}  // namespace

int32_t scrivel_init(scrivel_t **storage, scrivel_format_t format) noexcept {
    set_cairo_environment();

    // GLib's allocator, like every record of the context: exhaustion stops
    // the process, and no C++ allocation can fail here.
    ContextRecord *record = g_new0(ContextRecord, 1);
    record->state = new (g_malloc(sizeof(ContextState))) ContextState;
    scrivel_t *self = &record->pub;
    if (new_ft_library(&self->ft_library) != 0) {
        self->ft_library = nullptr;
        scrivel_log(LOG_ERR, "dazurivedi: Failed to initialize FreeType library");
        scrivel_destroy(self);
        return SCRIVEL_ERR_INTERNAL;
    }
    self->single_blob_index_list = g_new0(glyph_index_list_t, 1);
    if (format > SCRIVEL_FORMAT_INDEX4) {
        scrivel_log(LOG_ERR, "dazurivedi: Pixel format with index %d not supported in scrivel_init\n",
                    static_cast<int>(format));
        scrivel_destroy(self);
        return SCRIVEL_ERR_FORMAT;
    }
    self->format = format;
    self->palette_start = 0;
    self->palette_size = 0;
    self->blob_cache = lru_cache_new(BLOB_CACHE_CAPACITY);
    self->font_contexts = font_context_table_new();
    if (!self->blob_cache || !self->font_contexts) {
        scrivel_log(LOG_ERR, "dazurivedi: Faild to initialize the caches");
        scrivel_destroy(self);
        return SCRIVEL_ERR_INTERNAL;
    }
    generate_single_blob_index_list(self);
    *storage = self;
    return SCRIVEL_OK;
}

void scrivel_destroy(scrivel_t *self) noexcept {
    if (!self) return;
    if (self->font_contexts) g_hash_table_destroy(self->font_contexts);
    lru_cache_destroy(self->blob_cache);
    // Faces that cairo still holds keep their own reference to the library,
    // so this frees it only once the last of them is closed (in whichever
    // thread cairo lets go of it, under the font lock there too).
    if (self->ft_library) {
        const CairoGlyphLock lock;
        FT_Done_Library(self->ft_library);
    }
    if (self->single_blob_index_list) {
        g_free(self->single_blob_index_list->indices);
        g_free(self->single_blob_index_list);
    }
    ContextRecord *record = reinterpret_cast<ContextRecord *>(self);
    record->state->~ContextState();
    g_free(record->state);
    g_free(record);
}

void scrivel_set_context_message_callback(scrivel_t *self, scrivel_message_func_t func,
                                          void *user_data) noexcept {
    SCRIVEL_ASSERT(self);
    MessageTarget &target = state_of(self).messages;
    target.func = func;
    target.data = func ? user_data : nullptr;
}

void scrivel_get_format(scrivel_format_t *storage, scrivel_t *self) noexcept {
    SCRIVEL_ASSERT(self);
    *storage = self->format;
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
