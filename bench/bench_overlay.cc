// Frame times of the overlay library, run with Google Benchmark:
//
//   steady_clock/FORMAT   a date-and-time text advanced by one second per
//                         frame: scrivel_shape_update + scrivel_shape_render
//   render_only/FORMAT    the same shape laid out once, rendered again from
//                         a warm cache
//   cold_render/FORMAT    a different laid-out text every frame with a new
//                         font colour, so that every blob misses the cache
//   multi_line/ARGB32     camera name, date, time and a frame counter; the
//                         time and counter lines change every frame
//   peer_pango/ARGB32     the steady clock drawn as Pango-based video
//                         overlays do it (built when pangocairo is found)
//   floor_memset          memset of as many 32-bit words as the steady
//                         clock's ARGB32 buffer
//
// After the runs it prints a summary (wall-clock time per frame, allocations per
// frame) and the ratios between the cases, all from this one run.
//
//   bench_overlay [--benchmark_... flags]
//   bench_overlay --profile=CASE:N   N frames of one case after its warm-up;
//                                under valgrind --tool=callgrind their
//                                counts are dumped on their own ("profiled
//                                frames"). CASE: steady (the default when
//                                only N is given: the ARGB32 steady clock),
//                                render (ARGB32 render only), cold-argb32,
//                                cold-index8
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dazurivedi.h"

#ifdef SCRIVEL_BENCH_PANGO
#include <pango/pangocairo.h>
#endif

// Under callgrind the profile mode zeroes the counts after the warm-up and
// dumps them after its frames; elsewhere these requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

extern "C" unsigned long long scrivel_bench_alloc_calls(void);

namespace {

// The library draws at trunc(0.7 x 48) = 33 pixels; the peer uses the same.
constexpr uint32_t kFontSize = 48;
constexpr int kPixelSize = 33;

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kShade = 0x80000000u;
// Both palettes hold the colours of the ARGB32 cases at these indices.
enum : uint32_t { kTransparentIndex = 0, kWhiteIndex = 1, kBlackIndex = 2, kShadeIndex = 3 };
constexpr uint32_t kFirstFreeIndex = 4;

std::vector<uint32_t> palette16() {
    return {0x00000000u, kWhite,      kBlack,      kShade,      0xFFFF0000u, 0xFF00FF00u,
            0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFF808080u, 0xFFC0C0C0u,
            0xFF404040u, 0x80FFFFFFu, 0x40000000u, 0xC0000000u};
}

// 4 fixed entries, a 6 x 6 x 6 colour cube and 36 greys: 256 entries.
std::vector<uint32_t> palette256() {
    std::vector<uint32_t> p = {0x00000000u, kWhite, kBlack, kShade};
    for (uint32_t r = 0; r < 6; r++)
        for (uint32_t g = 0; g < 6; g++)
            for (uint32_t b = 0; b < 6; b++)
                p.push_back(0xFF000000u | (r * 51) << 16 | (g * 51) << 8 | b * 51);
    for (uint32_t i = 0; p.size() < 256; i++) {
        const uint32_t v = 3 + i * 7;
        p.push_back(0xFF000000u | v << 16 | v << 8 | v);
    }
    return p;
}

const char *format_name(scrivel_format_t format) {
    switch (format) {
    case SCRIVEL_FORMAT_ARGB32: return "ARGB32";
    case SCRIVEL_FORMAT_INDEX8: return "INDEX8";
    default: return "INDEX4";
    }
}

// A wall clock that a frame advances by one second.
struct Clock {
    int year = 2026, month = 12, day = 22, hour = 15, minute = 43, second = 8;

    static int days_in(int month, int year) {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }
    void tick() {
        if (++second < 60) return;
        second = 0;
        if (++minute < 60) return;
        minute = 0;
        if (++hour < 24) return;
        hour = 0;
        if (++day <= days_in(month, year)) return;
        day = 1;
        if (++month <= 12) return;
        month = 1;
        year++;
    }
    static char *put(char *p, int value, int digits) {
        for (int i = digits - 1; i >= 0; i--, value /= 10) p[i] = static_cast<char>('0' + value % 10);
        return p + digits;
    }
    // "2026-12-22"
    char *date(char *p) const {
        p = put(p, year, 4);
        *p++ = '-';
        p = put(p, month, 2);
        *p++ = '-';
        return put(p, day, 2);
    }
    // "15:43:08"
    char *time(char *p) const {
        p = put(p, hour, 2);
        *p++ = ':';
        p = put(p, minute, 2);
        *p++ = ':';
        return put(p, second, 2);
    }
};

// Shapes borrow their text: a frame writes the next text into the other of
// two buffers, so the one in use stays unchanged until it is replaced.
struct TextRing {
    char text[2][128] = {};
    int current = 0;

    char *next() {
        current ^= 1;
        return text[current];
    }
    const char *datetime(const Clock &clock) {
        char *start = next();
        char *p = clock.date(start);
        *p++ = ' ';
        *clock.time(p) = '\0';
        return start;
    }
    const char *four_lines(const Clock &clock, unsigned counter) {
        char *start = next();
        static const char camera[] = "Camera 3 North gate\n";
        memcpy(start, camera, sizeof camera - 1);
        char *p = clock.date(start + sizeof camera - 1);
        *p++ = '\n';
        p = clock.time(p);
        memcpy(p, "\nFrame ", 7);
        *Clock::put(p + 7, static_cast<int>(counter % 1000000), 6) = '\0';
        return start;
    }
};

scrivel_t *make_context(scrivel_format_t format, const std::vector<uint32_t> &palette) {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, format) != SCRIVEL_OK) return nullptr;
    if (format != SCRIVEL_FORMAT_ARGB32 &&
        scrivel_set_palette(ctx, static_cast<uint32_t>(palette.size()), 0, palette.data()) !=
            SCRIVEL_OK) {
        scrivel_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

// One context with one shape (white text, black outline, half-transparent
// black background) and its destination buffer.
struct Overlay {
    scrivel_t *ctx = nullptr;
    scrivel_shape_t *shape = nullptr;
    std::vector<uint32_t> buffer = std::vector<uint32_t>(1);

    Overlay(scrivel_format_t format, const std::vector<uint32_t> &palette) {
        ctx = make_context(format, palette);
        if (!ctx) return;
        scrivel_shape_create(ctx, &shape);
        scrivel_shape_set_fontsize(shape, kFontSize);
        const bool argb = format == SCRIVEL_FORMAT_ARGB32;
        scrivel_shape_set_font_color(shape, argb ? kWhite : kWhiteIndex);
        scrivel_shape_set_outline_color(shape, argb ? kBlack : kBlackIndex);
        scrivel_shape_set_bg_color(shape, argb ? kShade : kShadeIndex);
    }
    ~Overlay() {
        scrivel_shape_destroy(shape);
        scrivel_destroy(ctx);
    }
    Overlay(const Overlay &) = delete;
    Overlay &operator=(const Overlay &) = delete;

    size_t words() const {
        return static_cast<size_t>(shape->extents.int_width) *
               static_cast<size_t>(shape->extents.int_height);
    }
    int32_t update(const char *text) {
        scrivel_shape_set_text(shape, text);
        return scrivel_shape_update(shape);
    }
    int32_t render() {
        if (words() > buffer.size()) buffer.resize(words());
        return scrivel_shape_render(shape, buffer.data());
    }
    int32_t frame(const char *text) {
        const int32_t rc = update(text);
        return rc != SCRIVEL_OK ? rc : render();
    }
};

// Allocation calls of this thread from construction to report().
class AllocCounter {
public:
    AllocCounter() : start_(scrivel_bench_alloc_calls()) {}
    void report(benchmark::State &state) const {
        state.counters["allocs"] = benchmark::Counter(
            static_cast<double>(scrivel_bench_alloc_calls() - start_),
            benchmark::Counter::kAvgIterations);
    }

private:
    unsigned long long start_;
};

bool fail(benchmark::State &state, const char *what, int32_t rc) {
    static thread_local std::string message;
    message = std::string(what) + ": " + scrivel_err_to_str(rc);
    state.SkipWithError(message.c_str());
    return false;
}

// Lays the clock out and renders it for a minute of seconds, so that every
// digit and separator is in the cache.
bool warm_clock(benchmark::State &state, Overlay &o, Clock &clock, TextRing &texts) {
    for (int i = 0; i < 60; i++) {
        clock.tick();
        const int32_t rc = o.frame(texts.datetime(clock));
        if (rc != SCRIVEL_OK) return fail(state, "warm-up frame", rc);
    }
    return true;
}

// The timed loop of a case: one frame per iteration, stopping at the first
// failure; the buffer is kept observable so nothing is optimised away.
template <typename Frame>
void timed_frames(benchmark::State &state, const char *what, std::vector<uint32_t> &buffer,
                  Frame frame) {
    for (auto _ : state) {
        const int32_t rc = frame();
        if (rc != SCRIVEL_OK) {
            fail(state, what, rc);
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

void bm_steady_clock(benchmark::State &state, scrivel_format_t format) {
    Overlay o(format, palette16());
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    if (!warm_clock(state, o, clock, texts)) return;
    AllocCounter allocs;
    timed_frames(state, "frame", o.buffer, [&] {
        clock.tick();
        return o.frame(texts.datetime(clock));
    });
    allocs.report(state);
    state.counters["words"] = static_cast<double>(o.words());
}

void bm_render_only(benchmark::State &state, scrivel_format_t format) {
    Overlay o(format, palette16());
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    if (!warm_clock(state, o, clock, texts)) return;
    AllocCounter allocs;
    timed_frames(state, "render", o.buffer, [&] {
        return o.render();
    });
    allocs.report(state);
    state.counters["words"] = static_cast<double>(o.words());
}

// Two-word captions without digits: each is one blob of the Latin font.
std::vector<std::string> captions() {
    static const char *const words[] = {
        "North",  "South",   "East",   "West",    "Gate",    "Parking", "Lobby",  "Garden",
        "Loading", "Dock",   "Office", "Storage", "Hallway", "Entrance", "Roof",  "Basement",
        "Kitchen", "Yard",   "Tunnel", "Platform", "Bridge", "Harbour", "Depot",  "Tower"};
    const size_t n = sizeof words / sizeof words[0];
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i++) out.push_back(std::string(words[i]) + " " + words[(i * 7 + 3) % n]);
    return out;
}

// Captions laid out once in one context. Frame i renders caption i mod n
// with a colour pair that no earlier frame of the pool used (ARGB32: 2^24
// font colours; indexed: 252 x 252 pairs of font and outline index), so
// every key is new and every blob is drawn. The palette stays as installed:
// installing one would also empty the font table.
struct ColdPool {
    const bool argb;
    scrivel_t *ctx = nullptr;
    const std::vector<std::string> texts = captions();  // borrowed by the shapes
    std::vector<scrivel_shape_t *> shapes;
    std::vector<uint32_t> buffer;
    uint64_t frame = 0;
    uint64_t blobs = 0;
    int32_t status = SCRIVEL_ERR_INTERNAL;  // of the set-up

    explicit ColdPool(scrivel_format_t format) : argb(format == SCRIVEL_FORMAT_ARGB32) {
        ctx = make_context(format, palette256());
        if (!ctx) return;
        size_t words = 1;
        for (const std::string &text : texts) {
            scrivel_shape_t *shape = nullptr;
            scrivel_shape_create(ctx, &shape);
            shapes.push_back(shape);
            scrivel_shape_set_fontsize(shape, kFontSize);
            scrivel_shape_set_bg_color(shape, argb ? kShade : kShadeIndex);
            scrivel_shape_set_text(shape, text.c_str());
            status = scrivel_shape_update(shape);
            if (status != SCRIVEL_OK) return;
            words = std::max(words, static_cast<size_t>(shape->extents.int_width) *
                                        static_cast<size_t>(shape->extents.int_height));
        }
        buffer.resize(words);
    }
    ~ColdPool() {
        for (scrivel_shape_t *shape : shapes) scrivel_shape_destroy(shape);
        scrivel_destroy(ctx);
    }
    ColdPool(const ColdPool &) = delete;
    ColdPool &operator=(const ColdPool &) = delete;

    int32_t render_next() {
        scrivel_shape_t *shape = shapes[frame % shapes.size()];
        if (argb) {
            scrivel_shape_set_font_color(
                shape, 0xFF000000u | (static_cast<uint32_t>(frame) * 2654435761u & 0xFFFFFFu));
            scrivel_shape_set_outline_color(shape, kBlack);
        } else {
            scrivel_shape_set_font_color(shape, kFirstFreeIndex + static_cast<uint32_t>(frame % 252));
            scrivel_shape_set_outline_color(
                shape, kFirstFreeIndex + static_cast<uint32_t>(frame / 252 % 252));
        }
        frame++;
        const scrivel_glyph_arrays_t *arrays = shape->glyph_arrays;
        for (uint32_t i = 0; i < arrays->num_lines; i++) blobs += arrays->lines[i].num_blobs;
        return scrivel_shape_render(shape, buffer.data());
    }

    // Renders a few frames and checks that each adds one cache entry per
    // blob, that is, that none of its blobs was found in the cache.
    const char *check_misses() {
        for (int i = 0; i < 3; i++) {
            const guint before = g_hash_table_size(ctx->blob_cache->values);
            const uint64_t blobs_before = blobs;
            if (render_next() != SCRIVEL_OK) return "warm-up render failed";
            if (g_hash_table_size(ctx->blob_cache->values) - before != blobs - blobs_before)
                return "a cold frame hit the cache";
        }
        return nullptr;
    }
};

void bm_cold_render(benchmark::State &state, scrivel_format_t format) {
    ColdPool pool(format);
    if (pool.status != SCRIVEL_OK) return (void)fail(state, "set-up", pool.status);
    if (const char *error = pool.check_misses()) return (void)state.SkipWithError(error);
    pool.blobs = 0;
    AllocCounter allocs;
    timed_frames(state, "render", pool.buffer, [&] {
        return pool.render_next();
    });
    allocs.report(state);
    state.counters["blobs"] =
        benchmark::Counter(static_cast<double>(pool.blobs), benchmark::Counter::kAvgIterations);
}

void bm_multi_line(benchmark::State &state) {
    Overlay o(SCRIVEL_FORMAT_ARGB32, {});
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    unsigned counter = 123;
    for (int i = 0; i < 60; i++) {
        clock.tick();
        const int32_t rc = o.frame(texts.four_lines(clock, counter++));
        if (rc != SCRIVEL_OK) return (void)fail(state, "warm-up frame", rc);
    }
    AllocCounter allocs;
    timed_frames(state, "frame", o.buffer, [&] {
        clock.tick();
        return o.frame(texts.four_lines(clock, counter++));
    });
    allocs.report(state);
    state.counters["words"] = static_cast<double>(o.words());
}

#ifdef SCRIVEL_BENCH_PANGO
// One frame as Pango-based overlays draw it: the text set on the layout,
// a new cleared surface of the layout's pixel size, the layout's outline
// stroked and its text filled.
size_t pango_frame(PangoLayout *layout, const char *text) {
    pango_layout_set_text(layout, text, -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_width(cr, kPixelSize * 0.06);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

void bm_peer_pango(benchmark::State &state) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t *cr = cairo_create(surface);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *desc = pango_font_description_from_string("Noto Sans");
    pango_font_description_set_absolute_size(desc, kPixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);

    // The label names the font that fontconfig gave for the description.
    if (PangoFont *font = pango_context_load_font(pango_layout_get_context(layout), desc)) {
        PangoFontDescription *used = pango_font_describe_with_absolute_size(font);
        char *name = pango_font_description_to_string(used);
        state.SetLabel(name);
        g_free(name);
        pango_font_description_free(used);
        g_object_unref(font);
    }

    Clock clock;
    TextRing texts;
    size_t words = 0;
    for (int i = 0; i < 60; i++) {
        clock.tick();
        words = pango_frame(layout, texts.datetime(clock));
    }
    AllocCounter allocs;
    for (auto _ : state) {
        clock.tick();
        words = pango_frame(layout, texts.datetime(clock));
    }
    allocs.report(state);
    state.counters["words"] = static_cast<double>(words);

    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
#endif

// Words of the steady clock's ARGB32 buffer.
size_t clock_words() {
    Overlay o(SCRIVEL_FORMAT_ARGB32, {});
    Clock clock;
    TextRing texts;
    if (!o.ctx || o.update(texts.datetime(clock)) != SCRIVEL_OK) return 0;
    return o.words();
}

void bm_floor(benchmark::State &state) {
    const size_t words = clock_words();
    if (words == 0) return (void)state.SkipWithError("clock layout failed");
    std::vector<uint32_t> buffer(words);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        memset(buffer.data(), 0x80, words * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.counters["words"] = static_cast<double>(words);
}

// ---- Summary ---------------------------------------------------------------

// Passes everything to the console and keeps, per case, the median real time
// per frame and the median allocations per frame.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Case {
        std::vector<double> seconds;
        std::vector<double> allocs;
        double median_seconds = -1;
        double median_allocs = -1;
    };

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
            Case &c = cases_[name];
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto counter = run.counters.find("allocs");
            const double allocs = counter == run.counters.end() ? -1 : counter->second.value;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median") continue;
                c.median_seconds = seconds;
                c.median_allocs = allocs;
            } else {
                c.seconds.push_back(seconds);
                c.allocs.push_back(allocs);
            }
        }
    }

    // Median time per frame in seconds, or -1 when the case did not run.
    double seconds(const std::string &name) const {
        const auto it = cases_.find(name);
        if (it == cases_.end()) return -1;
        return it->second.median_seconds >= 0 ? it->second.median_seconds : median(it->second.seconds);
    }
    double allocs(const std::string &name) const {
        const auto it = cases_.find(name);
        if (it == cases_.end()) return -1;
        return it->second.median_allocs >= 0 || it->second.allocs.empty() ? it->second.median_allocs
                                                                           : median(it->second.allocs);
    }

    void print_summary() const {
        printf("\nSummary: wall-clock time per frame, median over the repetitions of this run\n");
        printf("  %-22s %14s %14s\n", "case", "time/frame", "allocs/frame");
        for (const std::string &name : order_) {
            const double a = allocs(name);
            char allocs_text[32] = "-";
            if (a >= 0) snprintf(allocs_text, sizeof allocs_text, "%.1f", a);
            printf("  %-22s %11.2f us %14s\n", name.c_str(), seconds(name) * 1e6, allocs_text);
        }
        printf("\nRatios\n");
        ratio("steady clock vs peer", "peer_pango/ARGB32", "steady_clock/ARGB32",
              "peer time / steady clock ARGB32 time", ">=", 4.0);
        ratio("render only vs floor", "render_only/ARGB32", "floor_memset",
              "render-only ARGB32 time / memset time", "<=", 5.0);
        ratio("INDEX8 cold vs ARGB32 cold", "cold_render/INDEX8", "cold_render/ARGB32",
              "cold INDEX8 (256 colours) time / cold ARGB32 time", "<=", 1.5);
    }

private:
    static double median(std::vector<double> v) {
        if (v.empty()) return -1;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    void ratio(const char *title, const std::string &num, const std::string &den,
               const char *meaning, const char *relation, double target) const {
        const double a = seconds(num), b = seconds(den);
        if (a <= 0 || b <= 0) {
            printf("  %-28s not measured (%s or %s missing)\n", title, num.c_str(), den.c_str());
            return;
        }
        const double r = a / b;
        const bool met = relation[0] == '>' ? r >= target : r <= target;
        printf("  %-28s %6.2fx  (%s; target %s %.1fx: %s)\n", title, r, meaning, relation, target,
               met ? "met" : "not met");
    }

    std::map<std::string, Case> cases_;
    std::vector<std::string> order_;
};

// ---- Profiling -------------------------------------------------------------

struct ProfileCounts {
    unsigned long long update_allocs = 0;
    unsigned long long render_allocs = 0;
    int failures = 0;
};

// One profiled frame of some case; it adds its allocation calls to counts.
typedef int32_t (*ProfileFrame)(void *data, ProfileCounts *counts);

// The profiled frames, kept out of line so that they show in the profile.
extern "C" __attribute__((noinline)) void bench_profile_frames(ProfileFrame frame, void *data,
                                                               int frames,
                                                               ProfileCounts *counts) {
    for (int i = 0; i < frames; i++)
        if (frame(data, counts) != SCRIVEL_OK) counts->failures++;
}

struct ClockCase {
    Overlay overlay{SCRIVEL_FORMAT_ARGB32, {}};
    Clock clock;
    TextRing texts;
};

int32_t steady_frame(void *data, ProfileCounts *counts) {
    ClockCase &c = *static_cast<ClockCase *>(data);
    c.clock.tick();
    const unsigned long long a0 = scrivel_bench_alloc_calls();
    int32_t rc = c.overlay.update(c.texts.datetime(c.clock));
    const unsigned long long a1 = scrivel_bench_alloc_calls();
    if (rc == SCRIVEL_OK) rc = c.overlay.render();
    counts->update_allocs += a1 - a0;
    counts->render_allocs += scrivel_bench_alloc_calls() - a1;
    return rc;
}

int32_t render_frame(void *data, ProfileCounts *counts) {
    ClockCase &c = *static_cast<ClockCase *>(data);
    const unsigned long long a0 = scrivel_bench_alloc_calls();
    const int32_t rc = c.overlay.render();
    counts->render_allocs += scrivel_bench_alloc_calls() - a0;
    return rc;
}

int32_t cold_frame(void *data, ProfileCounts *counts) {
    const unsigned long long a0 = scrivel_bench_alloc_calls();
    const int32_t rc = static_cast<ColdPool *>(data)->render_next();
    counts->render_allocs += scrivel_bench_alloc_calls() - a0;
    return rc;
}

// Runs `frames` frames of one case after its warm-up; under callgrind only
// they are dumped (zeroed before, dumped after as "profiled frames").
int profile(const std::string &which, int frames) {
    if (frames <= 0) {
        fprintf(stderr, "the number of profiled frames must be positive\n");
        return 1;
    }
    ClockCase clock_case;
    std::unique_ptr<ColdPool> pool;
    ProfileFrame frame = nullptr;
    void *data = nullptr;
    std::string text;
    if (which == "steady" || which == "render") {
        Overlay &o = clock_case.overlay;
        if (!o.ctx) return fprintf(stderr, "context set-up failed\n"), 1;
        for (int i = 0; i < 60; i++) {
            clock_case.clock.tick();
            const int32_t rc = o.frame(clock_case.texts.datetime(clock_case.clock));
            if (rc != SCRIVEL_OK) return fprintf(stderr, "warm-up: %s\n", scrivel_err_to_str(rc)), 1;
        }
        frame = which == "steady" ? steady_frame : render_frame;
        data = &clock_case;
        text = o.shape->text;
    } else if (which == "cold-argb32" || which == "cold-index8") {
        pool.reset(new ColdPool(which == "cold-argb32" ? SCRIVEL_FORMAT_ARGB32
                                                       : SCRIVEL_FORMAT_INDEX8));
        if (pool->status != SCRIVEL_OK)
            return fprintf(stderr, "set-up: %s\n", scrivel_err_to_str(pool->status)), 1;
        if (const char *error = pool->check_misses()) return fprintf(stderr, "%s\n", error), 1;
        frame = cold_frame;
        data = pool.get();
        text = "captions such as \"" + pool->texts[0] + "\"";
    } else {
        fprintf(stderr, "unknown profile case %s (steady, render, cold-argb32, cold-index8)\n",
                which.c_str());
        return 1;
    }

    ProfileCounts counts;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    CALLGRIND_ZERO_STATS;
    bench_profile_frames(frame, data, frames, &counts);
    CALLGRIND_DUMP_STATS_AT("profiled frames");
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double seconds = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
    printf("%s: %d frames after the warm-up, text %s\n", which.c_str(), frames, text.c_str());
    printf("  allocations per frame: %.1f in scrivel_shape_update, %.1f in scrivel_shape_render\n",
           static_cast<double>(counts.update_allocs) / frames,
           static_cast<double>(counts.render_allocs) / frames);
    printf("  %.2f us per frame (wall clock; meaningless under valgrind)\n", seconds * 1e6 / frames);
    if (counts.failures) {
        fprintf(stderr, "%d frames failed\n", counts.failures);
        return 1;
    }
    return 0;
}

bool has_flag(int argc, char **argv, const char *prefix) {
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--profile=", 10) != 0) continue;
        // --profile=CASE:N, or --profile=N for the steady clock.
        const std::string arg = argv[i] + 10;
        const size_t colon = arg.find(':');
        if (colon == std::string::npos) return profile("steady", atoi(arg.c_str()));
        return profile(arg.substr(0, colon), atoi(arg.c_str() + colon + 1));
    }

    if (scrivel_bench_alloc_calls() == 0)
        fprintf(stderr, "warning: the allocation counter sees no calls; allocs are not counted\n");

    // Five repetitions and their aggregates unless the caller chose otherwise.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    if (!has_flag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
    if (!has_flag(argc, argv, "--benchmark_display_aggregates_only") &&
        !has_flag(argc, argv, "--benchmark_report_aggregates_only"))
        args.push_back(aggregates);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    const scrivel_format_t formats[] = {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8,
                                        SCRIVEL_FORMAT_INDEX4};
    std::vector<benchmark::internal::Benchmark *> all;
    for (scrivel_format_t f : formats)
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("steady_clock/") + format_name(f)).c_str(), bm_steady_clock, f));
    for (scrivel_format_t f : formats)
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("render_only/") + format_name(f)).c_str(), bm_render_only, f));
    for (scrivel_format_t f : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8})
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("cold_render/") + format_name(f)).c_str(), bm_cold_render, f));
    all.push_back(benchmark::RegisterBenchmark("multi_line/ARGB32", bm_multi_line));
#ifdef SCRIVEL_BENCH_PANGO
    all.push_back(benchmark::RegisterBenchmark("peer_pango/ARGB32", bm_peer_pango));
#endif
    all.push_back(benchmark::RegisterBenchmark("floor_memset", bm_floor));
    for (benchmark::internal::Benchmark *b : all) b->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
