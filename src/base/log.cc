// Messages (to syslog, a caller's callbacks or the test sink) and fatal errors.
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/base.h"

namespace {
constexpr char kMessagePrefix[] = "dazurivedi: ";
scrivel_log_sink_t log_sink = nullptr;

// The caller's message callback; the lock keeps function and data together
// (a plain pthread mutex: it cannot throw, and ThreadSanitizer sees it).
pthread_mutex_t message_callback = PTHREAD_MUTEX_INITIALIZER;
scrivel_message_func_t message_func = nullptr;
void *message_data = nullptr;
// Through vsyslog, which a program may take over (the tests do).
void to_syslog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
void to_syslog(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}
}  // namespace

// The target of the exported call running in this thread, if any.
static __thread const MessageTarget *current_target = nullptr;

void scrivel_set_log_sink(scrivel_log_sink_t sink) { log_sink = sink; }

MessageScope::MessageScope(const MessageTarget *target) : previous_(current_target) {
    current_target = target;
}

MessageScope::~MessageScope() { current_target = previous_; }

void scrivel_set_message_callback(scrivel_message_func_t func, void *user_data) noexcept {
    pthread_mutex_lock(&message_callback);
    message_func = func;
    message_data = user_data;
    pthread_mutex_unlock(&message_callback);
}

void scrivel_log(int priority, const char *format, ...) {
    scrivel_message_func_t func;
    void *data;
    const MessageTarget *target = current_target;
    if (target && target->func) {
        func = target->func;
        data = target->data;
    } else {
        pthread_mutex_lock(&message_callback);
        func = message_func;
        data = message_data;
        pthread_mutex_unlock(&message_callback);
    }

    // Every message, wherever it goes, starts with the library's name.
    va_list args;
    va_start(args, format);
    char *text = g_strdup_vprintf(format, args);
    va_end(args);
    if (log_sink || func) {
        char *message = g_strconcat(kMessagePrefix, text, nullptr);
        if (log_sink)
            log_sink(priority, message);
        else
            func(priority, message, data);
        g_free(message);
    } else {
        to_syslog(priority, "%s%s", kMessagePrefix, text);
    }
    g_free(text);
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
