// Shared fixtures for the tests: captured log messages, contexts that are
// released on every path, and font paths pointed elsewhere.
#ifndef SCRIVEL_TEST_SUPPORT_H
#define SCRIVEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scrivel/internal.h"

namespace scrivel_test {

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

// FreeType's own answer for opening a path, from a library of the test's.
inline FT_Error open_error(const char *path) {
    FT_Library library = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    FT_Error error = FT_New_Face(library, path, 0, &face);
    if (!error) FT_Done_Face(face);
    FT_Done_FreeType(library);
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

// A 16-entry palette with the transparent entry at index 0.
inline std::vector<uint32_t> palette16() {
    return {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
            0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFC0C0C0, 0xFF800000,
            0xFF008000, 0xFF000080, 0xFF808000, 0x80000000};
}

}  // namespace scrivel_test

#endif  // SCRIVEL_TEST_SUPPORT_H
