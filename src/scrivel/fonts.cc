// The font table, font contexts (FreeType face, cairo scaled font and a
// measuring context per font index and pixel size) and the list of glyphs
// that are always drawn one per blob.
#include <stdlib.h>

#include "internal.h"
#include "platform.h"

namespace {

const char *const font_paths[NUM_FONTS] = {
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansGeorgian-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansGujarati-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansGurmukhi-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansJavanese-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansKannada-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansLao-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMalayalam-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansOriya-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSundanese-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansTelugu-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};

const char *font_path_overrides[NUM_FONTS];

// Digits and accent marks, 24 characters in 37 bytes of UTF-8.
const char single_blob_chars[] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    '\xC2', '\xB4', '`', '\xCB', '\x86', '\xCB', '\x87', '\xCB', '\x9D', '\xCB', '\x9C',
    '\xCB', '\x99', '\xC2', '\xA8', '\xCB', '\x98', '\xCB', '\x9A', '\xD2', '\x83',
    '\xCB', '\x90', '\xC2', '\xB8', '\xCB', '\x9B',
};
constexpr int kSingleBlobChars = 24;
static_assert(sizeof single_blob_chars == 37, "37 bytes of UTF-8");

// cairo may keep a font face (and the scaled fonts made from it) alive after
// our font context is gone. The face it wraps therefore holds its own
// FreeType references, to the face and to the library, dropped only when
// cairo finalizes the font face.
struct FaceHold {
    FT_Face face;
    FT_Library library;
};
const cairo_user_data_key_t face_hold_key = {};

void release_face_hold(void *data) {
    FaceHold *hold = static_cast<FaceHold *>(data);
    FT_Done_Face(hold->face);
    FT_Done_Library(hold->library);
    g_free(hold);
}

// Wraps face in a cairo font face that keeps face and library alive.
FontFacePtr create_font_face(FT_Library library, FT_Face face) {
    FontFacePtr font_face(cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_BITMAP));
    FaceHold *hold = g_new0(FaceHold, 1);
    hold->face = face;
    hold->library = library;
    FT_Reference_Face(face);
    FT_Reference_Library(library);
    if (cairo_font_face_set_user_data(font_face.get(), &face_hold_key, hold, release_face_hold) !=
        CAIRO_STATUS_SUCCESS)
        release_face_hold(hold);  // error font face: cairo never uses the face
    return font_face;
}

void destroy_key(gpointer key) { g_free(key); }
void destroy_font_context(gpointer value) { free_font_context(static_cast<font_context_t *>(value)); }

}  // namespace

const char *get_font_path(uint32_t font_index) {
    if (font_index >= NUM_FONTS) {
        scrivel_log(LOG_ERR, "dazurivedi: Font path not found for index %d",
                    static_cast<int32_t>(font_index));
        return nullptr;
    }
    return font_path_overrides[font_index] ? font_path_overrides[font_index]
                                           : font_paths[font_index];
}

void scrivel_set_font_path(uint32_t font_index, const char *path) {
    if (font_index < NUM_FONTS) font_path_overrides[font_index] = path;
}

guint font_context_key_hash(gconstpointer p) {
    const font_context_key_t *key = static_cast<const font_context_key_t *>(p);
    return static_cast<uint32_t>(key->font_index) + static_cast<uint32_t>(key->pixel_size) * 1009u;
}

gboolean font_context_key_equal(gconstpointer pa, gconstpointer pb) {
    const font_context_key_t *a = static_cast<const font_context_key_t *>(pa);
    const font_context_key_t *b = static_cast<const font_context_key_t *>(pb);
    if (!a || !b) {
        scrivel_log(LOG_ERR, "dazurivedi: Comparison function received NULL key");
        return FALSE;
    }
    return a->font_index == b->font_index && a->pixel_size == b->pixel_size;
}

GHashTable *font_context_table_new(void) {
    return g_hash_table_new_full(font_context_key_hash, font_context_key_equal, destroy_key,
                                 destroy_font_context);
}

void free_font_context(font_context_t *context) {
    if (!context) return;
    if (context->scaled_font) cairo_scaled_font_destroy(context->scaled_font);
    if (context->cr) cairo_destroy(context->cr);
    if (context->face) FT_Done_Face(context->face);
    g_free(context);
}

font_context_t *get_font_context(scrivel_t *self, int32_t font_index, int32_t pixel_size) {
    // Found contexts cost one lookup with a key on the stack; a key record is
    // allocated only for an insertion.
    const font_context_key_t probe = {font_index, pixel_size};
    if (auto *found = static_cast<font_context_t *>(g_hash_table_lookup(self->font_contexts, &probe)))
        return found;

    GPtr<font_context_key_t> key(g_try_new0(font_context_key_t, 1));
    if (!key) {
        scrivel_log(LOG_ERR, "dazurivedi: Unable to allocate key for context");
        return nullptr;
    }
    *key = probe;

    FontContextPtr context(g_new0(font_context_t, 1));
    const char *path = get_font_path(static_cast<uint32_t>(font_index));
    if (!path) return nullptr;
    FT_Error error = FT_New_Face(self->ft_library, path, 0, &context->face);
    if (error) {
        context->face = nullptr;
        scrivel_log(LOG_ERR, "dazurivedi: Unable to create new face for font: %s. Error code: %d",
                    path, error);
        return nullptr;
    }
    error = FT_Set_Char_Size(context->face, 0, static_cast<FT_F26Dot6>(pixel_size) * 64, 0, 0);
    if (error) {
        scrivel_log(LOG_ERR, "dazurivedi: Unable to set char size. Error code: %d", error);
        return nullptr;
    }

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    context->cr = cairo_create(surface.get());
    FontFacePtr font_face = create_font_face(self->ft_library, context->face);
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
    cairo_font_options_qova_internal_set_index(options.get(), font_index);

    cairo_matrix_t font_matrix, identity;
    cairo_matrix_init_scale(&font_matrix, pixel_size, pixel_size);
    cairo_matrix_init_identity(&identity);
    context->scaled_font =
        cairo_scaled_font_create(font_face.get(), &font_matrix, &identity, options.get());
    cairo_set_scaled_font(context->cr, context->scaled_font);

    const FT_Size_Metrics &metrics = context->face->size->metrics;
    context->height = static_cast<float>(metrics.height / 64.0);
    context->ascender = static_cast<float>(metrics.ascender / 64.0);
    context->descender = context->ascender - context->height;

    if (!(context->ascender > 0 && context->height > 0 && context->descender <= 0)) {
        scrivel_log(LOG_ERR, "dazurivedi: Loaded font is not compatible with text renderer");
        return nullptr;
    }
    font_context_t *result = context.release();
    g_hash_table_insert(self->font_contexts, key.release(), result);
    return result;
}

int compare_glyph_indices(const void *a, const void *b) {
    return static_cast<int32_t>(*static_cast<const uint32_t *>(a) -
                                *static_cast<const uint32_t *>(b));
}

void generate_single_blob_index_list(scrivel_t *self) {
    font_context_t *context = get_font_context(self, LATIN_FONT_INDEX, 12);
    if (!context) {
        LOG_NO_CONTEXT("generate_single_blob_index_list");
        return;
    }
    glyph_index_list_t *list = self->single_blob_index_list;
    cairo_glyph_t *raw = nullptr;
    int num_glyphs = 0;
    cairo_scaled_font_text_to_glyphs(context->scaled_font, 0, 0, single_blob_chars,
                                     sizeof single_blob_chars, &raw, &num_glyphs, nullptr, nullptr,
                                     nullptr);
    CairoGlyphsPtr glyphs(raw);
    if (!glyphs) {
        // A scaled font in an error state converts nothing: no glyph then
        // stands alone, as when the font cannot be opened at all.
        scrivel_log(LOG_ERR, "dazurivedi: Could not convert the single-blob characters to glyphs");
        return;
    }
    // One glyph per character is expected; copy no more than came back.
    const int count = num_glyphs < kSingleBlobChars ? (num_glyphs > 0 ? num_glyphs : 0)
                                                     : kSingleBlobChars;
    list->indices = g_new0(uint32_t, kSingleBlobChars);
    list->count = static_cast<uint32_t>(count);
    for (int j = 0; j < count; j++) list->indices[j] = static_cast<uint32_t>(glyphs.get()[j].index);
    qsort(list->indices, list->count, sizeof(uint32_t), compare_glyph_indices);
}
