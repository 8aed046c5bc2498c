// Messages, fatal errors and the numeric conversions every subsystem shares.
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "internal.h"

namespace {
scrivel_log_sink_t log_sink = nullptr;
}

void scrivel_set_log_sink(scrivel_log_sink_t sink) { log_sink = sink; }

void scrivel_log(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (log_sink) {
        char *message = g_strdup_vprintf(format, args);
        log_sink(priority, message);
        g_free(message);
    } else {
        vsyslog(priority, format, args);
    }
    va_end(args);
}

void scrivel_assert_fail(const char *expr, const char *file, int line, const char *function) {
    fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file,
            line, function, expr);
    fflush(stderr);
    abort();
}

void scrivel_unreachable(const char *file, int line) {
    fprintf(stderr, "Fatal error, unreachable code at %s:%d\n", file, line);
    abort();
}

int32_t trunc_i32(double v) {
    if (isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t trunc_u32(double v) {
    if (isnan(v) || v <= 0.0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

double working_angle(const scrivel_shape_t *shape) {
    return shape->rotation < 0 ? shape->rotation + TWO_PI : shape->rotation;
}
