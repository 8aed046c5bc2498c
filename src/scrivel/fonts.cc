// Font contexts in a table bounded by the context's budget, made from the
// font files of the context, with the memory of the files and sizes that
// failed.
#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_MODULE_H
#include <hb-ft.h>

#include "scrivel/fonts.h"

#include "base/cairo_ptr.h"
#include "scrivel/font_lock.h"
#include "scrivel/platform.h"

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
    const FontLock lock;
    const FT_Error error = FT_New_Library(&ft_memory, library);
    if (error) return error;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return 0;
}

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
FontFacePtr create_font_face(FT_Library library, FT_Face face, int load_flags = FT_LOAD_NO_BITMAP) {
    FontFacePtr font_face(cairo_ft_font_face_create_for_ft_face(face, load_flags));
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

// The vertical metrics of a face at its current size; false when they do not
// describe a line (no ascent, no height, or an ascent above the height).
bool read_metrics(FT_Face face, float *height, float *ascender, float *descender) {
    const FT_Size_Metrics &metrics = face->size->metrics;
    *height = static_cast<float>(metrics.height / 64.0);
    *ascender = static_cast<float>(metrics.ascender / 64.0);
    *descender = *ascender - *height;
    return *ascender > 0 && *height > 0 && *descender <= 0;
}

// Whether a failure of a font's path is to be logged: the first time for
// that path in the context. The caller's own message follows it.
bool first_failure(FontContexts &fonts, int32_t font_index, const char *path) {
    std::string &reported = fonts.files[font_index].reported;
    if (reported == path) return false;
    reported = path;
    fonts.failure_logged = true;
    return true;
}

// A path that failed to open in this context and is not tried again.
bool known_to_fail(const FontContexts &fonts, int32_t font_index, const char *path) {
    const auto found = fonts.files.find(font_index);
    return found != fonts.files.end() && found->second.failed == path;
}

// FreeType's code for a file that cannot be had, as its own opening of a
// path would report it: the messages name it.
FT_Error file_error_code(FontFileError error) {
    return error == FontFileError::read ? FT_Err_Invalid_Stream_Read : FT_Err_Cannot_Open_Resource;
}

// The file of a font index as this context reads it: once, when first needed
// (a caller's file when it is set); null, logged once, when it cannot be had.
FontDataPtr font_data(FontContexts &fonts, int32_t font_index, const char *path) {
    FontDataPtr &data = fonts.data[static_cast<size_t>(font_index)];
    if (data && data->path == path) return data;
    FontFileError error;
    data = load_font_file(path, &error);
    if (!data) {
        fonts.files[font_index].failed = path;
        if (first_failure(fonts, font_index, path))
            scrivel_log(LOG_ERR, "Unable to create new face for font: %s. Error code: %d", path,
                        file_error_code(error));
    }
    return data;
}

// Releases what a font context holds; the font lock is held.
void release_members(font_context_t *context) {
    delete context->glyph_boxes;
    context->glyph_boxes = nullptr;
    if (UnhintedFont *unhinted = context->unhinted) {
        if (unhinted->hb_font) hb_font_destroy(unhinted->hb_font);
        if (unhinted->scaled_font) cairo_scaled_font_destroy(unhinted->scaled_font);
        delete unhinted;
        context->unhinted = nullptr;
    }
    if (context->hb_font) hb_font_destroy(context->hb_font);
    if (context->scaled_font) cairo_scaled_font_destroy(context->scaled_font);
    if (context->cr) release_cairo_context(context->cr);
    if (context->face) FT_Done_Face(context->face);
    context->hb_font = nullptr;
    context->scaled_font = nullptr;
    context->cr = nullptr;
    context->face = nullptr;
}

// The scaled font of a face at a pixel size (glyphs drawn without
// antialiasing of their own; the library strokes and fills their paths),
// hinted, or with the font's own unhinted outlines and metrics. The font
// lock is held.
cairo_scaled_font_t *create_scaled_font(FT_Library library, FT_Face face, int32_t font_index,
                                        int32_t pixel_size, bool unhinted) {
    FontFacePtr font_face = create_font_face(
        library, face, unhinted ? FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING : FT_LOAD_NO_BITMAP);
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
    if (unhinted) {
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    }
    cairo_font_options_qova_internal_set_index(options.get(), font_index);
    cairo_matrix_t font_matrix, identity;
    cairo_matrix_init_scale(&font_matrix, pixel_size, pixel_size);
    cairo_matrix_init_identity(&identity);
    return cairo_scaled_font_create(font_face.get(), &font_matrix, &identity, options.get());
}

// What stopped a font context from being made.
enum class MakeFailure { none, face, size, metrics };

// Fills context with the face of data at pixel_size, its HarfBuzz font,
// scaled font and measuring context, all under the font lock; on failure
// releases what it made. Logs nothing (a message callback must not run
// under the lock).
MakeFailure make_font_context(FT_Library library, const FontDataPtr &data, int32_t font_index,
                              int32_t pixel_size, font_context_t *context, FT_Error *error) {
    const FontLock lock;
    *error = open_font_face(library, data, &context->face);
    if (*error) {
        context->face = nullptr;
        return MakeFailure::face;
    }
    *error = FT_Set_Char_Size(context->face, 0, static_cast<FT_F26Dot6>(pixel_size) * 64, 0, 0);
    if (*error) {
        release_members(context);
        return MakeFailure::size;
    }
    if (!read_metrics(context->face, &context->height, &context->ascender, &context->descender)) {
        release_members(context);
        return MakeFailure::metrics;
    }
    // The shaping font takes its scale from the face's size now and keeps
    // it; it holds its own reference to the face, and takes its tables
    // straight from the file's bytes.
    context->hb_font = hb_ft_font_create_referenced(context->face);
    hb_ft_font_set_load_flags(context->hb_font, FT_LOAD_NO_BITMAP);

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    context->cr = cairo_create(surface.get());
    context->scaled_font = create_scaled_font(library, context->face, font_index, pixel_size, false);
    cairo_set_scaled_font(context->cr, context->scaled_font);
    context->glyph_boxes = new GlyphBoxes;
    return MakeFailure::none;
}

GHashTable *new_table() {
    return g_hash_table_new_full(font_context_key_hash, font_context_key_equal, destroy_key,
                                 destroy_font_context);
}

}  // namespace

FontContexts::~FontContexts() {
    if (table) g_hash_table_destroy(table);
    // Faces that cairo still holds keep their own reference to the library,
    // so this frees it only once the last of them is closed (in whichever
    // thread cairo lets go of it, under the font lock there too).
    if (library) {
        const FontLock lock;
        FT_Done_Library(library);
    }
}

bool open_font_contexts(FontContexts &fonts) {
    if (new_ft_library(&fonts.library) != 0) {
        fonts.library = nullptr;
        scrivel_log(LOG_ERR, "Failed to initialize FreeType library");
        return false;
    }
    fonts.table = new_table();
    return true;
}

const char *context_font_path(const FontContexts &fonts, int32_t font_index) {
    const auto found = fonts.files.find(font_index);
    if (found != fonts.files.end() && !found->second.file.empty()) return found->second.file.c_str();
    return get_font_path(static_cast<uint32_t>(font_index));
}

void empty_font_contexts(FontContexts &fonts) {
    g_hash_table_remove_all(fonts.table);
    for (auto &entry : fonts.files) entry.second.failed.clear();
    // The table's files are read again when next needed; a caller's file
    // stays as it was read when it was set.
    for (int32_t i = 0; i < NUM_FONTS; i++) {
        const auto found = fonts.files.find(i);
        if (found == fonts.files.end() || found->second.file.empty()) fonts.data[i].reset();
    }
}

void begin_font_call(FontContexts &fonts) {
    fonts.clock++;
    const guint size = g_hash_table_size(fonts.table);
    if (size <= fonts.budget) return;
    // The oldest uses first; every context was last had in an earlier call.
    std::vector<std::pair<uint64_t, font_context_key_t>> entries;
    entries.reserve(size);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, fonts.table);
    while (g_hash_table_iter_next(&it, &key, &value))
        entries.emplace_back(static_cast<font_context_t *>(value)->last_used,
                             *static_cast<font_context_key_t *>(key));
    const size_t excess = size - fonts.budget;
    std::nth_element(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(excess), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < excess; i++) g_hash_table_remove(fonts.table, &entries[i].second);
}

int32_t check_font_file(FontContexts &fonts, const char *path, FontDataPtr *data) {
    if (path[0] == '\0') return SCRIVEL_ERR_FONT_FILE;
    FontFileError error;
    *data = load_font_file(path, &error);
    if (!*data) return SCRIVEL_ERR_FONT_FILE;
    const FontLock lock;
    FT_Face face = nullptr;
    if (open_font_face(fonts.library, *data, &face) != 0) return SCRIVEL_ERR_FONT_FACE;
    // Glyphs are drawn from outlines.
    float height, ascender, descender;
    const bool usable = FT_IS_SCALABLE(face) && FT_Set_Char_Size(face, 0, 12 * 64, 0, 0) == 0 &&
                        read_metrics(face, &height, &ascender, &descender);
    FT_Done_Face(face);
    return usable ? SCRIVEL_OK : SCRIVEL_ERR_FONT_FACE;
}

void set_context_font_file(FontContexts &fonts, uint32_t font_index, const char *path,
                           FontDataPtr data) {
    FontFileState &font = fonts.files[static_cast<int32_t>(font_index)];
    std::string file = path ? path : "";
    // Nothing below allocates: a failure above leaves everything as it was.
    font.file.swap(file);
    font.reported.clear();
    fonts.generation++;
    empty_font_contexts(fonts);
    // The file is drawn with the bytes that were checked.
    fonts.data[font_index] = std::move(data);
}

void log_no_context(FontContexts &fonts, const char *operation, int line) {
    if (!fonts.failure_logged) return;
    fonts.failure_logged = false;
    scrivel_log(LOG_ERR, "%s:%d Could not get context", operation, line);
}

guint font_context_key_hash(gconstpointer p) {
    const font_context_key_t *key = static_cast<const font_context_key_t *>(p);
    return static_cast<uint32_t>(key->font_index) + static_cast<uint32_t>(key->pixel_size) * 1009u;
}

gboolean font_context_key_equal(gconstpointer pa, gconstpointer pb) {
    const font_context_key_t *a = static_cast<const font_context_key_t *>(pa);
    const font_context_key_t *b = static_cast<const font_context_key_t *>(pb);
    if (!a || !b) {
        scrivel_log(LOG_ERR, "Comparison function received NULL key");
        return FALSE;
    }
    return a->font_index == b->font_index && a->pixel_size == b->pixel_size;
}

UnhintedFont &unhinted_font(font_context_t *context) {
    if (!context->unhinted) {
        std::unique_ptr<UnhintedFont> made(new UnhintedFont);
        const FontLock lock;
        // Shaping asks FreeType for each advance at the face's size, which
        // cairo keeps at the pixel size for the hinted font; drawing without
        // hinting, cairo sets a face's size as it needs, so it draws from a
        // face of its own.
        made->hb_font = hb_ft_font_create_referenced(context->face);
        hb_ft_font_set_load_flags(made->hb_font, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
        FT_Library library = context->face->glyph->library;
        FT_Face own = nullptr;
        if (open_font_face_again(library, context->face, &own) == 0) {
            made->scaled_font = create_scaled_font(library, own, context->font_index, context->pixel_size, true);
            FT_Done_Face(own);  // the cairo font face holds a reference of its own
        } else {
            made->scaled_font = cairo_scaled_font_reference(context->scaled_font);
        }
        context->unhinted = made.release();
    }
    return *context->unhinted;
}

void free_font_context(font_context_t *context) {
    if (!context) return;
    {
        const FontLock lock;
        release_members(context);
    }
    g_free(context);
}

font_context_t *get_font_context(FontContexts &fonts, int32_t font_index, int32_t pixel_size) {
    // Found contexts cost one lookup with a key on the stack; a key record is
    // allocated only for an insertion.
    const font_context_key_t probe = {font_index, pixel_size};
    if (auto *found = static_cast<font_context_t *>(g_hash_table_lookup(fonts.table, &probe))) {
        found->last_used = fonts.clock;
        return found->unusable ? nullptr : found;
    }

    // A failure is logged once per font file and context; a file that could
    // not be had is not tried again until the table is emptied, and a font
    // that cannot be made at a size stays in the table as unusable.
    const char *path = context_font_path(fonts, font_index);
    if (!path) {
        fonts.failure_logged = true;
        return nullptr;
    }
    if (known_to_fail(fonts, font_index, path)) return nullptr;
    const FontDataPtr data = font_data(fonts, font_index, path);
    if (!data) return nullptr;

    GPtr<font_context_key_t> key(g_try_new0(font_context_key_t, 1));
    if (!key) {
        scrivel_log(LOG_ERR, "Unable to allocate key for context");
        return nullptr;
    }
    *key = probe;
    FontContextPtr context(g_new0(font_context_t, 1));
    context->last_used = fonts.clock;
    context->font_index = font_index;
    context->pixel_size = pixel_size;
    fonts.made++;
    FT_Error error = 0;
    const MakeFailure failure =
        make_font_context(fonts.library, data, font_index, pixel_size, context.get(), &error);
    if (failure == MakeFailure::face) {
        // The file's bytes hold no face: no size of it can be made.
        fonts.files[font_index].failed = path;
        fonts.data[static_cast<size_t>(font_index)].reset();
        if (first_failure(fonts, font_index, path))
            scrivel_log(LOG_ERR, "Unable to create new face for font: %s. Error code: %d", path, error);
        return nullptr;
    }
    if (failure == MakeFailure::size && first_failure(fonts, font_index, path))
        scrivel_log(LOG_ERR, "Unable to set char size. Error code: %d", error);
    if (failure == MakeFailure::metrics && first_failure(fonts, font_index, path))
        scrivel_log(LOG_ERR, "Loaded font is not compatible with text renderer");
    context->unusable = failure != MakeFailure::none;
    font_context_t *result = context.release();
    g_hash_table_insert(fonts.table, key.release(), result);
    return result->unusable ? nullptr : result;
}
