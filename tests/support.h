// Shared fixtures for the tests: captured log messages, contexts that are
// released on every path, and font paths pointed elsewhere.
#ifndef SCRIVEL_TEST_SUPPORT_H
#define SCRIVEL_TEST_SUPPORT_H

#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Every stage's internal declarations: tests reach hidden functions.
#include "base/base.h"
#include "base/cairo_ptr.h"
#include "lru/lru.h"
#include "scrivel/cache_entry.h"
#include "scrivel/context.h"
#include "scrivel/fill.h"
#include "scrivel/font_lock.h"
#include "scrivel/fontfile.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/fonttable.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/glyph_boxes.h"
#include "scrivel/layout.h"
#include "scrivel/lines.h"
#include "scrivel/marks.h"
#include "scrivel/palette.h"
#include "scrivel/raster.h"
#include "scrivel/render.h"
#include "scrivel/shaper.h"

namespace scrivel_test {

// The parts of a context's state that the stages' functions take.
inline FontContexts &fonts_of(const scrivel_t *ctx) { return state_of(ctx).fonts; }
inline FontChoice &choice_of(const scrivel_t *ctx) { return state_of(ctx).choice; }
inline Shaping shaping_of(const scrivel_t *ctx) { return state_of(ctx).shaping(); }

// Lines shaped as a layout shapes them (margin 0: only lines of more than
// twice MAX_WIDTH pixels are cut short).
inline scrivel_glyph_arrays_t *shape_lines(const scrivel_t *ctx, int32_t pixel_size, char **lines,
                                           int32_t count, uint32_t spacing = SCRIVEL_SPACING_RUNS) {
    bool too_wide = false;
    return get_glyph_arrays(shaping_of(ctx), pixel_size, spacing, 0, lines, count, &too_wide);
}
inline void shape_line(const scrivel_t *ctx, int32_t pixel_size, const char *line, scrivel_line_t *out,
                       uint8_t *rtl = nullptr, uint32_t spacing = SCRIVEL_SPACING_RUNS) {
    text_to_glyphs(shaping_of(ctx), pixel_size, spacing, 0, line, out, rtl);
}

// A blob's cache entry as a render of the shape has it: its font at the
// shape's size and the shape's colours.
inline cached_glyph_blob_t *cached_blob(scrivel_t *ctx, const scrivel_shape_t *shape,
                                        const scrivel_blob_t *blob) {
    const font_context_t *font =
        get_font_context(fonts_of(ctx), blob->font_index, static_cast<int32_t>(shape->fontsize));
    if (!font) LOG_NO_CONTEXT(fonts_of(ctx), "get_cached_glyph_blob");
    return get_cached_glyph_blob(ctx, shape, blob, font, shape_run_colours(ctx, shape, state_of(ctx).palette));
}

struct LogEntry {
    int priority;
    std::string message;
};

// Collects every message the library logs while it is alive.
class LogCapture {
public:
    LogCapture() {
        entries().clear();
        scrivel_set_log_sink(&LogCapture::sink);
    }
    ~LogCapture() { scrivel_set_log_sink(nullptr); }
    const std::vector<LogEntry> &all() const { return entries(); }
    void clear() { entries().clear(); }
    bool contains(const std::string &message) const {
        for (const LogEntry &e : entries())
            if (e.message == message) return true;
        return false;
    }
    size_t count(const std::string &message) const {
        size_t n = 0;
        for (const LogEntry &e : entries()) n += e.message == message;
        return n;
    }
    // Messages that start with prefix (for those that carry a line number).
    size_t count_prefix(const std::string &prefix) const {
        size_t n = 0;
        for (const LogEntry &e : entries()) n += e.message.rfind(prefix, 0) == 0;
        return n;
    }

private:
    static std::vector<LogEntry> &entries() {
        static std::vector<LogEntry> list;
        return list;
    }
    static void sink(int priority, const char *message) { entries().push_back({priority, message}); }
};

// Points one font-table entry at another path for the fixture's lifetime.
class FontPathOverride {
public:
    FontPathOverride(uint32_t index, const char *path) : index_(index) {
        scrivel_set_font_path(index, path);
    }
    ~FontPathOverride() { scrivel_set_font_path(index_, nullptr); }

private:
    uint32_t index_;
};

constexpr const char *kMissingFont = "/nonexistent/scrivel-test/missing-font.ttf";

// FreeType's own answer for a face of the file's bytes, from a library of
// the test's; a file that cannot be read gives FreeType's error for a path
// it cannot open.
inline FT_Error open_error(const char *path) {
    gchar *data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &data, &length, nullptr)) return FT_Err_Cannot_Open_Resource;
    FT_Library library = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(data),
                                        static_cast<FT_Long>(length), 0, &face);
    if (!error) FT_Done_Face(face);
    FT_Done_FreeType(library);
    g_free(data);
    return error;
}

struct ContextDeleter {
    void operator()(scrivel_t *p) const { scrivel_destroy(p); }
};
using ContextPtr = std::unique_ptr<scrivel_t, ContextDeleter>;

struct ShapeDeleter {
    void operator()(scrivel_shape_t *p) const { scrivel_shape_destroy(p); }
};
using ShapePtr = std::unique_ptr<scrivel_shape_t, ShapeDeleter>;

inline ContextPtr make_context(scrivel_format_t format) {
    scrivel_t *ctx = nullptr;
    EXPECT_EQ(scrivel_init(&ctx, format), SCRIVEL_OK);
    return ContextPtr(ctx);
}

inline ShapePtr make_shape(scrivel_t *ctx) {
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    return ShapePtr(shape);
}

// A text laid out and rendered at a font size in a context.
struct Rendered {
    int32_t layout = SCRIVEL_ERR_INTERNAL;
    int32_t render = SCRIVEL_ERR_INTERNAL;
    scrivel_extents_t extents = {};
    std::vector<uint32_t> pixels;
};

inline Rendered render_text(scrivel_t *ctx, const char *text, uint32_t fontsize = 48) {
    Rendered r;
    ShapePtr shape = make_shape(ctx);
    scrivel_shape_set_text(shape.get(), text);
    scrivel_shape_set_fontsize(shape.get(), fontsize);
    scrivel_shape_set_bg_color(shape.get(), 0xFF203050u);
    r.layout = scrivel_shape_update(shape.get());
    if (r.layout != SCRIVEL_OK) return r;
    r.extents = shape->extents;
    r.pixels.assign(static_cast<size_t>(r.extents.int_width) * r.extents.int_height + 1, 0xDEADBEEFu);
    r.render = scrivel_shape_render(shape.get(), r.pixels.data());
    return r;
}

// A copy of a font file with its vertical metrics rewritten.
class PatchedFont {
public:
    PatchedFont(const char *source, int16_t ascender, int16_t descender, int16_t line_gap) {
        gchar *data = nullptr;
        gsize length = 0;
        EXPECT_TRUE(g_file_get_contents(source, &data, &length, nullptr));
        std::vector<uint8_t> font(data, data + length);
        g_free(data);
        // hhea: ascender, descender, lineGap; OS/2: the typographic ones too,
        // in case the face prefers them.
        patch(font, "hhea", 4, ascender);
        patch(font, "hhea", 6, descender);
        patch(font, "hhea", 8, line_gap);
        patch(font, "OS/2", 68, ascender);
        patch(font, "OS/2", 70, descender);
        patch(font, "OS/2", 72, line_gap);
        GError *error = nullptr;
        char *path = nullptr;
        const int fd = g_file_open_tmp("scrivel-patched-XXXXXX.ttf", &path, &error);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, font.data(), font.size()), static_cast<ssize_t>(font.size()));
        close(fd);
        path_ = path;
        g_free(path);
    }
    ~PatchedFont() { remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    static uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    }
    static void patch(std::vector<uint8_t> &font, const char *tag, size_t offset, int16_t value) {
        const uint32_t tables = static_cast<uint32_t>(font[4] << 8 | font[5]);
        for (uint32_t i = 0; i < tables; i++) {
            const size_t record = 12 + 16 * i;
            if (memcmp(&font[record], tag, 4) != 0) continue;
            const size_t at = be32(font, record + 8) + offset;
            font[at] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
            font[at + 1] = static_cast<uint8_t>(value & 0xFF);
            return;
        }
        ADD_FAILURE() << "no table " << tag;
    }
    std::string path_;
};

// A 16-entry palette with the transparent entry at index 0.
inline std::vector<uint32_t> palette16() {
    return {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
            0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFC0C0C0, 0xFF800000,
            0xFF008000, 0xFF000080, 0xFF808000, 0x80000000};
}

}  // namespace scrivel_test

#endif  // SCRIVEL_TEST_SUPPORT_H
