// Inputs that are legal but costly: long runs of combining marks, one text
// drawn at ever new sizes (a zoom), sizes at which no font can be had, and
// runs taller than a cairo image. Each case runs in a child process of its
// own, so that its peak resident memory is its own, under a time limit; the
// table gives the result codes, the time of the layout and render calls and
// the child's peak RSS. Public API only: the same source measures any
// version of the library.
//
//   bench_limits [--limit SECONDS] [CASE...]      (default: every case, 120 s)
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dazurivedi.h"

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long rss_kib() {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) value = strtol(line + 6, nullptr, 10);
    fclose(f);
    return value;
}

// Latin, Hebrew, Arabic, Thai and Han.
const char kFiveScripts[] =
    "Hi \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
    "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa \xe4\xbd\xa0\xe5\xa5\xbd";

// 'a' followed by n combining acute accents (U+0301).
std::string marks(size_t n) {
    std::string text = "a";
    text.reserve(1 + 2 * n);
    for (size_t i = 0; i < n; i++) text += "\xCC\x81";
    return text;
}

struct Timed {
    int32_t layout = 1, render = 1;  // 1: not run
    double layout_s = 0, render_s = 0;
    int32_t width = 0, height = 0;
};

// One layout and, when it succeeds and the buffer is at most 256 MiB, one render.
Timed draw(scrivel_t *ctx, const char *text, uint32_t size) {
    Timed t;
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, text);
    scrivel_shape_set_fontsize(shape, size);
    double t0 = now();
    t.layout = scrivel_shape_update(shape);
    t.layout_s = now() - t0;
    if (t.layout == SCRIVEL_OK) {
        t.width = scrivel_shape_get_buffer_width(shape);
        t.height = scrivel_shape_get_buffer_height(shape);
        const size_t words = static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                             static_cast<size_t>(scrivel_shape_get_int_height(shape));
        if (words <= (size_t(64) << 20)) {
            std::vector<uint32_t> buffer(words + 1);
            t0 = now();
            t.render = scrivel_shape_render(shape, buffer.data());
            t.render_s = now() - t0;
        }
    }
    scrivel_shape_destroy(shape);
    return t;
}

void print_timed(const char *what, const Timed &t) {
    printf("%s: layout %d in %.3f s", what, t.layout, t.layout_s);
    if (t.layout == SCRIVEL_OK) printf(" (%d x %d)", t.width, t.height);
    if (t.render != 1) printf(", render %d in %.3f s", t.render, t.render_s);
    printf("\n");
}

int marks_case(size_t n, uint32_t size) {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    const std::string text = marks(n);
    print_timed(("'a' + " + std::to_string(n) + " marks, size " + std::to_string(size)).c_str(),
                draw(ctx, text.c_str(), size));
    scrivel_destroy(ctx);
    return 0;
}

// Heap in use, in bytes (glibc's count, mmapped blocks included).
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int32_t draw_at(scrivel_shape_t *shape, uint32_t size, std::vector<uint32_t> &buffer) {
    scrivel_shape_set_fontsize(shape, size);
    int32_t rc = scrivel_shape_update(shape);
    if (rc != SCRIVEL_OK) return rc;
    buffer.resize(static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                      static_cast<size_t>(scrivel_shape_get_int_height(shape)) +
                  1);
    return scrivel_shape_render(shape, buffer.data());
}

// One shape laid out and rendered at 2000 sizes, 10 to 2009 (pixel sizes 7
// to 1406). After 100, 500, 1000, 1500 and 2000 sizes it is drawn once at
// size 48 and what the process then holds is printed: resident memory and
// the heap in use (the frames at large sizes need large buffers for
// themselves; this is what stays).
int zoom_case(const char *text) {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, text);
    std::vector<uint32_t> buffer;
    int failures = 0;
    double drawing = 0;
    printf("zoom, held after:");
    for (uint32_t i = 0; i < 2000; i++) {
        const double t0 = now();
        failures += draw_at(shape, 10 + i, buffer) != SCRIVEL_OK;
        drawing += now() - t0;
        const uint32_t n = i + 1;
        if (n == 100 || n == 500 || n == 1000 || n == 1500 || n == 2000) {
            failures += draw_at(shape, 48, buffer) != SCRIVEL_OK;
            std::vector<uint32_t>().swap(buffer);
            printf(" %u sizes %.1f MiB (heap %.1f MiB);", n, rss_kib() / 1024.0,
                   heap_in_use() / 1048576.0);
        }
        fflush(stdout);
    }
    printf(" %.2f ms per size, %d failures\n", drawing * 1e3 / 2000, failures);
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    return 0;
}

int text_case(const char *what, const std::string &text, uint32_t size) {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    print_timed(what, draw(ctx, text.c_str(), size));
    scrivel_destroy(ctx);
    return 0;
}

// Resident memory and heap of a process with n contexts, each of which has
// drawn a clock and a line of five scripts at size 48: what reading the font
// files into memory costs (a file mapped counts only its pages in use, a file
// read counts whole, once per process) against what the mapped faces cost.
int memory_case(int n) {
    const long before = rss_kib();
    const size_t heap_before = heap_in_use();
    std::vector<scrivel_t *> contexts(static_cast<size_t>(n));
    std::vector<uint32_t> buffer;
    for (scrivel_t *&ctx : contexts) {
        if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
        scrivel_shape_t *shape = nullptr;
        scrivel_shape_create(ctx, &shape);
        for (const char *text : {"2026-12-22 15:43:08", kFiveScripts}) {
            scrivel_shape_set_text(shape, text);
            if (draw_at(shape, 48, buffer) != SCRIVEL_OK) return 1;
        }
        scrivel_shape_destroy(shape);
    }
    std::vector<uint32_t>().swap(buffer);
    printf("%d contexts: VmRSS %.1f MiB more, heap %.1f MiB more\n", n, (rss_kib() - before) / 1024.0,
           (heap_in_use() - heap_before) / 1048576.0);
    for (scrivel_t *ctx : contexts) scrivel_destroy(ctx);
    return 0;
}

// A 20 MB line of a camera name, far wider than any line may be: refused,
// and then what the context still holds on its heap against before.
int wide_line_case() {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    std::vector<uint32_t> buffer;
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, "Kamera 3");
    draw_at(shape, 48, buffer);
    std::string text;
    while (text.size() < 20000000) text += "Kamera 3 ";
    const size_t before = heap_in_use();
    print_timed("20 MB line at size 48", draw(ctx, text.c_str(), 48));
    printf("%-16s context heap %+.1f MiB after the refusal\n", "",
           (static_cast<double>(heap_in_use()) - static_cast<double>(before)) / 1048576);
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    return 0;
}

struct Case {
    const char *name;
    int (*run)();
};

const Case kCases[] = {
    {"marks-10k", [] { return marks_case(10000, 48); }},
    {"marks-100k", [] { return marks_case(100000, 48); }},
    {"marks-100k-size2", [] { return marks_case(100000, 2); }},
    {"marks-1m", [] { return marks_case(1000000, 48); }},
    {"marks-1m-size2", [] { return marks_case(1000000, 2); }},
    {"tall-run", [] { return marks_case(10300, 48); }},
    {"tall-glyphs",
     [] { return text_case("\"\xC3\x85j\" at size 45000", "\xC3\x85j", 45000); }},
    {"zoom-hi", [] { return zoom_case("Hi"); }},
    {"zoom-scripts", [] { return zoom_case(kFiveScripts); }},
    {"memory-1", [] { return memory_case(1); }},
    {"memory-16", [] { return memory_case(16); }},
    {"size-100000",
     [] { return text_case("100k characters at size 100000", std::string(100000, 'a'), 100000); }},
    {"size-2", [] { return text_case("1000 characters at size 2", std::string(1000, 'a'), 2); }},
    {"line-20mb", [] { return wide_line_case(); }},
};

// Runs one case in a child process with a time limit; prints its output
// followed by its peak RSS and wall time.
void run_child(const Case &c, int limit) {
    fflush(stdout);
    const double t0 = now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(static_cast<unsigned>(limit));
        printf("%-16s ", c.name);
        fflush(stdout);
        const int rc = c.run();
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    const double wall = now() - t0;
    if (WIFSIGNALED(status))
        printf(" killed by signal %d (%s) after %.1f s;", WTERMSIG(status),
               WTERMSIG(status) == SIGALRM ? "time limit" : strsignal(WTERMSIG(status)), wall);
    printf("%-16s peak RSS %.1f MiB, %.2f s in all\n", "", usage.ru_maxrss / 1024.0, wall);
}

}  // namespace

int main(int argc, char **argv) {
    int limit = 120;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--limit") == 0 && i + 1 < argc)
            limit = atoi(argv[++i]);
        else
            wanted.push_back(argv[i]);
    }
    for (const Case &c : kCases) {
        bool run = wanted.empty();
        for (const std::string &w : wanted) run = run || w == c.name;
        if (run) run_child(c, limit);
    }
    return 0;
}
