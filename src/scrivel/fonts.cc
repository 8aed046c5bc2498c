// Font contexts (FreeType face, HarfBuzz font, cairo scaled font and a
// measuring context per font index and pixel size) in a table bounded by
// FONT_CONTEXT_BUDGET, the font files of a context, the library's font lock
// and the list of glyphs that are always drawn one per blob.
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_MODULE_H

#include "scrivel/fonts.h"

#include "base/cairo_ptr.h"
#include "scrivel/context.h"
#include "scrivel/platform.h"

namespace {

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
bool first_failure(scrivel_t *self, int32_t font_index, const char *path) {
    ContextState &state = state_of(self);
    std::string &reported = state.fonts[font_index].reported;
    if (reported == path) return false;
    reported = path;
    state.failure_logged = true;
    return true;
}

// A path that failed to open in this context and is not tried again.
bool known_to_fail(const scrivel_t *self, int32_t font_index, const char *path) {
    const auto &fonts = state_of(self).fonts;
    const auto found = fonts.find(font_index);
    return found != fonts.end() && found->second.failed == path;
}

// FreeType's code for a file that cannot be had, as its own opening of a
// path would report it: the messages name it.
FT_Error file_error_code(FontFileError error) {
    return error == FontFileError::read ? FT_Err_Invalid_Stream_Read : FT_Err_Cannot_Open_Resource;
}

// The file of a font index as this context reads it: once, when first needed
// (a caller's file when it is set); null, logged once, when it cannot be had.
FontDataPtr font_data(scrivel_t *self, int32_t font_index, const char *path) {
    ContextState &state = state_of(self);
    FontDataPtr &data = state.font_files[static_cast<size_t>(font_index)];
    if (data && data->path == path) return data;
    FontFileError error;
    data = load_font_file(path, &error);
    if (!data) {
        state.fonts[font_index].failed = path;
        if (first_failure(self, font_index, path))
            scrivel_log(LOG_ERR, "dazurivedi: Unable to create new face for font: %s. Error code: %d",
                        path, file_error_code(error));
    }
    return data;
}

// Releases what a font context holds; the font lock is held.
}  // namespace

// One glyph's ink box at the origin, as cairo measures it.
struct GlyphBox {
    double x, y, width, height;
    bool inked;
};
struct GlyphBoxes {
    std::unordered_map<uint32_t, GlyphBox> boxes;
};

namespace {

void release_members(font_context_t *context) {
    delete context->glyph_boxes;
    context->glyph_boxes = nullptr;
    if (context->hb_font) hb_font_destroy(context->hb_font);
    if (context->scaled_font) cairo_scaled_font_destroy(context->scaled_font);
    if (context->cr) release_cairo_context(context->cr);
    if (context->face) FT_Done_Face(context->face);
    context->hb_font = nullptr;
    context->scaled_font = nullptr;
    context->cr = nullptr;
    context->face = nullptr;
}

// What stopped a font context from being made.
enum class MakeFailure { none, face, size, metrics };

// Fills context with the face of data at pixel_size, its HarfBuzz font,
// scaled font and measuring context, all under the font lock; on failure
// releases what it made. Logs nothing (a message callback must not run
// under the lock).
MakeFailure make_font_context(scrivel_t *self, const FontDataPtr &data, int32_t font_index,
                              int32_t pixel_size, font_context_t *context, FT_Error *error) {
    const CairoGlyphLock lock;
    *error = open_font_face(self->ft_library, data, &context->face);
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
    return MakeFailure::none;
}

// Checks that path holds a face the library can draw with and gives its
// bytes: a result code of scrivel_set_font_file.
int32_t check_font_file(scrivel_t *self, const char *path, FontDataPtr *data) {
    if (path[0] == '\0') return SCRIVEL_ERR_FONT_FILE;
    FontFileError error;
    *data = load_font_file(path, &error);
    if (!*data) return SCRIVEL_ERR_FONT_FILE;
    const CairoGlyphLock lock;
    FT_Face face = nullptr;
    if (open_font_face(self->ft_library, *data, &face) != 0) return SCRIVEL_ERR_FONT_FACE;
    // Glyphs are drawn from outlines.
    float height, ascender, descender;
    const bool usable = FT_IS_SCALABLE(face) && FT_Set_Char_Size(face, 0, 12 * 64, 0, 0) == 0 &&
                        read_metrics(face, &height, &ascender, &descender);
    FT_Done_Face(face);
    return usable ? SCRIVEL_OK : SCRIVEL_ERR_FONT_FACE;
}

}  // namespace

const char *context_font_path(const scrivel_t *self, int32_t font_index) {
    const auto &fonts = state_of(self).fonts;
    const auto found = fonts.find(font_index);
    if (found != fonts.end() && !found->second.file.empty()) return found->second.file.c_str();
    return get_font_path(static_cast<uint32_t>(font_index));
}

void empty_fonts_and_cache(scrivel_t *self) {
    if (self->blob_cache) {
        lru_cache_destroy(self->blob_cache);
        self->blob_cache = lru_cache_new(BLOB_CACHE_CAPACITY);
    }
    if (self->font_contexts) {
        g_hash_table_destroy(self->font_contexts);
        self->font_contexts = font_context_table_new();
    }
    ContextState &state = state_of(self);
    for (auto &entry : state.fonts) entry.second.failed.clear();
    // The table's files are read again when next needed; a caller's file
    // stays as it was read when it was set.
    for (int32_t i = 0; i < NUM_FONTS; i++) {
        const auto found = state.fonts.find(i);
        if (found == state.fonts.end() || found->second.file.empty()) state.font_files[i].reset();
    }
}

void trim_font_contexts(scrivel_t *self) {
    ContextState &state = state_of(self);
    state.font_clock++;
    const guint size = g_hash_table_size(self->font_contexts);
    const uint32_t budget = state.font_context_budget;
    if (size <= budget) return;
    // The oldest uses first; every context was last had in an earlier call.
    std::vector<std::pair<uint64_t, font_context_key_t>> entries;
    entries.reserve(size);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, self->font_contexts);
    while (g_hash_table_iter_next(&it, &key, &value))
        entries.emplace_back(static_cast<font_context_t *>(value)->last_used,
                             *static_cast<font_context_key_t *>(key));
    const size_t excess = size - budget;
    std::nth_element(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(excess), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < excess; i++) g_hash_table_remove(self->font_contexts, &entries[i].second);
}

void log_no_context(const scrivel_t *self, const char *operation, int line) {
    ContextState &state = state_of(self);
    if (!state.failure_logged) return;
    state.failure_logged = false;
    scrivel_log(LOG_ERR, "dazurivedi: %s:%d Could not get context", operation, line);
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

namespace {
std::mutex cairo_glyph_mutex;
}

CairoGlyphLock::CairoGlyphLock() { cairo_glyph_mutex.lock(); }
CairoGlyphLock::~CairoGlyphLock() { cairo_glyph_mutex.unlock(); }

void free_font_context(font_context_t *context) {
    if (!context) return;
    {
        const CairoGlyphLock lock;
        release_members(context);
    }
    g_free(context);
}

font_context_t *get_font_context(scrivel_t *self, int32_t font_index, int32_t pixel_size) {
    ContextState &state = state_of(self);
    // Found contexts cost one lookup with a key on the stack; a key record is
    // allocated only for an insertion.
    const font_context_key_t probe = {font_index, pixel_size};
    if (auto *found = static_cast<font_context_t *>(g_hash_table_lookup(self->font_contexts, &probe))) {
        found->last_used = state.font_clock;
        return found->unusable ? nullptr : found;
    }

    // A failure is logged once per font file and context; a file that could
    // not be had is not tried again until the table is emptied, and a font
    // that cannot be made at a size stays in the table as unusable.
    const char *path = context_font_path(self, font_index);
    if (!path) {
        state.failure_logged = true;
        return nullptr;
    }
    if (known_to_fail(self, font_index, path)) return nullptr;
    const FontDataPtr data = font_data(self, font_index, path);
    if (!data) return nullptr;

    GPtr<font_context_key_t> key(g_try_new0(font_context_key_t, 1));
    if (!key) {
        scrivel_log(LOG_ERR, "dazurivedi: Unable to allocate key for context");
        return nullptr;
    }
    *key = probe;
    FontContextPtr context(g_new0(font_context_t, 1));
    context->last_used = state.font_clock;
    state.font_contexts_made++;
    FT_Error error = 0;
    const MakeFailure failure = make_font_context(self, data, font_index, pixel_size, context.get(), &error);
    if (failure == MakeFailure::face) {
        // The file's bytes hold no face: no size of it can be made.
        state.fonts[font_index].failed = path;
        state.font_files[static_cast<size_t>(font_index)].reset();
        if (first_failure(self, font_index, path))
            scrivel_log(LOG_ERR, "dazurivedi: Unable to create new face for font: %s. Error code: %d",
                        path, error);
        return nullptr;
    }
    if (failure == MakeFailure::size && first_failure(self, font_index, path))
        scrivel_log(LOG_ERR, "dazurivedi: Unable to set char size. Error code: %d", error);
    if (failure == MakeFailure::metrics && first_failure(self, font_index, path))
        scrivel_log(LOG_ERR, "dazurivedi: Loaded font is not compatible with text renderer");
    context->unusable = failure != MakeFailure::none;
    font_context_t *result = context.release();
    g_hash_table_insert(self->font_contexts, key.release(), result);
    return result->unusable ? nullptr : result;
}

cairo_text_extents_t glyph_ink_box(const font_context_t *font, const cairo_glyph_t *glyphs,
                                   int count) {
    GlyphBoxes *&kept = const_cast<font_context_t *>(font)->glyph_boxes;
    if (!kept) kept = new GlyphBoxes;
    bool visible = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < count; i++) {
        const uint32_t index = static_cast<uint32_t>(glyphs[i].index);
        auto found = kept->boxes.find(index);
        if (found == kept->boxes.end()) {
            cairo_glyph_t at_origin = {glyphs[i].index, 0, 0};
            cairo_text_extents_t e;
            {
                const CairoGlyphLock lock;
                cairo_scaled_font_glyph_extents(font->scaled_font, &at_origin, 1, &e);
            }
            const GlyphBox measured = {e.x_bearing, e.y_bearing, e.width, e.height,
                                       e.width != 0 && e.height != 0};
            found = kept->boxes.emplace(index, measured).first;
        }
        // Glyphs without ink (spaces) take no part, as in cairo's extents.
        const GlyphBox &g = found->second;
        if (!g.inked) continue;
        const double l = glyphs[i].x + g.x, t = glyphs[i].y + g.y;
        if (!visible) {
            left = l;
            top = t;
            right = l + g.width;
            bottom = t + g.height;
            visible = true;
            continue;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, l + g.width);
        bottom = std::max(bottom, t + g.height);
    }
    cairo_text_extents_t box = {};
    if (visible) box = {left, top, right - left, bottom - top, 0, 0};
    return box;
}

int compare_glyph_indices(const void *a, const void *b) {
    return static_cast<int32_t>(*static_cast<const uint32_t *>(a) -
                                *static_cast<const uint32_t *>(b));
}

void generate_single_blob_index_list(scrivel_t *self) {
    glyph_index_list_t *list = self->single_blob_index_list;
    g_free(list->indices);  // a list built before, for another Latin font
    list->indices = nullptr;
    list->count = 0;
    font_context_t *context = get_font_context(self, LATIN_FONT_INDEX, 12);
    if (!context) {
        LOG_NO_CONTEXT(self, "generate_single_blob_index_list");
        return;
    }
    cairo_glyph_t *raw = nullptr;
    int num_glyphs = 0;
    {
        const CairoGlyphLock lock;
        cairo_scaled_font_text_to_glyphs(context->scaled_font, 0, 0, single_blob_chars,
                                         sizeof single_blob_chars, &raw, &num_glyphs, nullptr,
                                         nullptr, nullptr);
    }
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

int32_t scrivel_set_font_file(scrivel_t *self, uint32_t font_index, const char *path) noexcept {
    SCRIVEL_ASSERT(self);
    if (font_index >= NUM_FONTS) return SCRIVEL_ERR_FONT_INDEX;
    const ContextMessages messages(self);
    return run_guarded("scrivel_set_font_file", [&] {
        FontDataPtr data;
        if (path) {
            const int32_t checked = check_font_file(self, path, &data);
            if (checked != SCRIVEL_OK) return checked;
        }
        ContextState &state = state_of(self);
        FontFileState &font = state.fonts[static_cast<int32_t>(font_index)];
        std::string file = path ? path : "";
        // Nothing below allocates: a failure above leaves everything as it was.
        font.file.swap(file);
        font.reported.clear();
        // Fonts cover other characters now: those without one are told again.
        state.without_font.clear();
        empty_fonts_and_cache(self);
        // The file is drawn with the bytes that were checked.
        state.font_files[font_index] = std::move(data);
        // The single-blob glyphs are glyph indices of the Latin font.
        if (font_index == LATIN_FONT_INDEX) generate_single_blob_index_list(self);
        return SCRIVEL_OK;
    });
}
