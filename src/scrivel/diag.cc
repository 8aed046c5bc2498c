// Messages, fatal errors and the numeric conversions every subsystem shares.
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "internal.h"

namespace {
// One sink serves the whole process; while it is null, messages go to syslog.
scrivel_log_sink_t log_sink = nullptr;
}

void scrivel_set_log_sink(scrivel_log_sink_t sink) { log_sink = sink; }

void scrivel_log(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (log_sink) {
        // The sink gets the finished text, which is freed as soon as it returns, so a sink that
        // keeps messages must copy them.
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
    // abort() need not flush stdio streams.
    fflush(stderr);
    abort();
}

void scrivel_unreachable(const char *file, int line) {
    fprintf(stderr, "Fatal error, unreachable code at %s:%d\n", file, line);
    abort();
}

// Adds one turn to a negative angle, so -pi/2 becomes 3pi/2. Zero stays exactly zero, which
// fill_background tests for.
double working_angle(const scrivel_shape_t *shape) {
    return shape->rotation < 0 ? shape->rotation + TWO_PI : shape->rotation;
}
