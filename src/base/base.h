// Helpers every part of the library may use: symbol visibility, the limits,
// the always-on assertion, messages, the guard of exported operations, the
// saturating number conversions and GLib memory holders. Nothing here knows fonts, shaping or
// drawing.
#ifndef SCRIVEL_BASE_H
#define SCRIVEL_BASE_H

#include <stdint.h>
#include <syslog.h>

#include <memory>
#include <new>

#include <glib.h>

#include "dazurivedi.h"

#define SCRIVEL_HIDDEN __attribute__((visibility("hidden")))

// The limits of the public header under their internal names.
constexpr int MAX_LINES = SCRIVEL_MAX_LINES;
constexpr int32_t MAX_WIDTH = SCRIVEL_MAX_WIDTH;
constexpr uint32_t BLOB_CACHE_CAPACITY = SCRIVEL_BLOB_CACHE_CAPACITY;

// ---- Fatal errors (log.cc) -------------------------------------------------

// Assertion that stays on in release builds (NDEBUG) and reports like
// assert(): program, source file, line, function and the failed expression.
#define SCRIVEL_ASSERT(expr) \
    ((expr) ? (void)0 : scrivel_assert_fail(#expr, __FILE__, __LINE__, __func__))
[[noreturn]] SCRIVEL_HIDDEN void scrivel_assert_fail(const char *expr, const char *file, int line,
                                                     const char *function);

#define SCRIVEL_UNREACHABLE() scrivel_unreachable(__FILE__, __LINE__)
[[noreturn]] SCRIVEL_HIDDEN void scrivel_unreachable(const char *file, int line);

// ---- Messages (log.cc) -----------------------------------------------------

// To syslog, or to the caller's callback (scrivel_set_message_callback),
// with "dazurivedi: " put before the formatted text.
SCRIVEL_HIDDEN void scrivel_log(int priority, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Where a context's messages go (scrivel_set_context_message_callback);
// func null: the process-wide way.
struct MessageTarget {
    scrivel_message_func_t func = nullptr;
    void *data = nullptr;
};

// While alive, the messages of the calling thread go to target when it has
// a function (the exported calls of a context hold one with the context's).
class MessageScope {
public:
    explicit MessageScope(const MessageTarget *target);
    ~MessageScope();
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    const MessageTarget *previous_;
};

// Test seam: while set, messages go to the sink instead of syslog or the
// callbacks.
typedef void (*scrivel_log_sink_t)(int priority, const char *message);
SCRIVEL_HIDDEN void scrivel_set_log_sink(scrivel_log_sink_t sink);

// ---- Exported operations ---------------------------------------------------

// Runs the body of an exported operation that returns a result code. A C++
// allocation failure inside (std::vector, std::unordered_map) becomes
// SCRIVEL_ERR_INTERNAL, logged, instead of an exception crossing the C
// boundary; the body's RAII holders release what it had acquired.
template <typename Body>
int32_t run_guarded(const char *operation, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        scrivel_log(LOG_ERR, "%s: out of memory", operation);
    } catch (...) {
        scrivel_log(LOG_ERR, "%s: unexpected internal failure", operation);
    }
    return SCRIVEL_ERR_INTERNAL;
}

// ---- Numbers ---------------------------------------------------------------

// double -> int32 truncating toward zero, saturating (NaN gives 0).
inline int32_t trunc_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// double -> uint32 truncating toward zero, saturating (NaN and negatives give 0).
inline uint32_t trunc_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// ---- Working storage ---------------------------------------------------------

// Gives a vector's storage back (`v = {}` keeps it: that assigns an empty
// list and keeps the capacity).
template <typename Vector>
void release_storage(Vector &v) {
    Vector().swap(v);
}

// ---- GLib memory -------------------------------------------------------------

struct GFreeDeleter {
    void operator()(void *p) const { g_free(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFreeDeleter>;

#endif  // SCRIVEL_BASE_H
