// Long run: a clock laid out and rendered frame after frame, then thousands
// of distinct texts at changing sizes and rotations in all three formats,
// then one text zoomed through thousands of sizes, while the resident memory
// of the process is watched.
//
//   soak [--frames N] [--texts N] [--zoom N] [--rss-bound-mib N]
//
// Defaults: 100000 clock frames, 5000 texts, 2000 zoom sizes, and the bound
// explained at kDefaultBoundMiB. --rss-bound-mib 0 turns the memory checks off (under
// valgrind, whose own memory is what VmRSS would measure). Every layout and
// render must succeed; the program prints what it saw and exits 1 on any
// failure.
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dazurivedi.h"
#include "peak_memory.h"

namespace {

// The bound on VmRSS during the whole run. The library keeps, per context,
// at most BLOB_CACHE_CAPACITY = 20 MiB of cached bitmaps (counted as 4 bytes
// per pixel word and glyph index plus 112 bytes per entry), and at most
// SCRIVEL_FONT_CONTEXT_BUDGET = 128 font contexts between calls; every font
// file it draws from is read into memory once per process. With three
// contexts (one per format):
//   the process with three fresh contexts (libraries, FreeType, cairo,
//   HarfBuzz and GLib state; about 8 MiB measured)                   16 MiB
//   3 x 20 MiB of cached bitmaps, plus a quarter for what the budget
//   does not count (hash slots, list nodes, malloc headers and freed
//   bitmaps the allocator has not handed back)                        75 MiB
//   the font files these texts read (24, 9 MiB; the catch-all alone
//   5 MiB) and their font contexts: the texts use 8 sizes and make
//   about 80 (checked against kMaxFontContexts), each a FreeType face,
//   a HarfBuzz font and a cairo scaled font with its glyph cache, some
//   0.1 MiB                                                           24 MiB
//   this program's caller buffers (the largest about 2.5 MiB)          5 MiB
// In all 120 MiB. The texts draw over ten times the 20 MiB budget in the
// ARGB32 context, so entries that outlived their eviction, a font context
// per layout or a leak per frame would all cross it. The zoom makes a font
// context for every size (2 or 3 per size, over ten budgets' worth): a
// table that kept them would cross the bound within a few hundred sizes.
constexpr long kDefaultBoundMiB = 120;
constexpr unsigned kMaxFontContexts = 96;

// After the first kClockWarmup frames the clock draws only from the cache;
// across the rest of the frames resident memory must not grow by more than
// this (a leak of even 64 bytes per frame would add 6 MiB).
constexpr long kClockWarmup = 1000;
constexpr long kClockGrowthKiB = 2048;

long rss_kib() { return status_kib("VmRSS"); }
long peak_rss_kib() { return status_kib("VmHWM"); }

int g_failures = 0;
#define EXPECT(cond, ...)                                       \
    do {                                                        \
        if (!(cond)) {                                          \
            fprintf(stderr, "soak: FAILED %s: ", #cond);        \
            fprintf(stderr, __VA_ARGS__);                       \
            fputc('\n', stderr);                                \
            if (++g_failures > 20) exit(1);                     \
        }                                                       \
    } while (0)

const uint32_t kPalette16[16] = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080,
                                 0xFFC0C0C0, 0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000,
                                 0x80000000};

// Lays the shape out and renders it into buffer; false (and a message) on
// any failure. Returns the number of words that differ from the first one,
// a coarse sign that something was drawn.
bool draw(scrivel_shape_t *shape, std::vector<uint32_t> &buffer, const char *what, long n,
          size_t *drawn) {
    int32_t rc = scrivel_shape_update(shape);
    EXPECT(rc == SCRIVEL_OK, "%s %ld: layout = %d (%s)", what, n, rc, scrivel_err_to_str(rc));
    if (rc != SCRIVEL_OK) return false;
    const size_t words = static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                         static_cast<size_t>(scrivel_shape_get_int_height(shape));
    buffer.assign(words + 1, 0);
    rc = scrivel_shape_render(shape, buffer.data());
    EXPECT(rc == SCRIVEL_OK, "%s %ld: render = %d (%s)", what, n, rc, scrivel_err_to_str(rc));
    if (rc != SCRIVEL_OK) return false;
    if (drawn) {
        *drawn = 0;
        for (size_t i = 0; i < words; i++) *drawn += buffer[i] != buffer[0];
    }
    return true;
}

struct Options {
    long frames = 100000;
    long texts = 5000;
    long zoom = 2000;
    long bound_mib = kDefaultBoundMiB;
};

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        long *target = arg == "--frames" ? &o.frames
                       : arg == "--texts" ? &o.texts
                       : arg == "--zoom" ? &o.zoom
                       : arg == "--rss-bound-mib" ? &o.bound_mib
                                                  : nullptr;
        if (!target || i + 1 >= argc) {
            fprintf(stderr, "usage: %s [--frames N] [--texts N] [--zoom N] [--rss-bound-mib N]\n",
                    argv[0]);
            exit(2);
        }
        *target = strtol(argv[++i], nullptr, 10);
    }
    return o;
}

// The clock: one shape whose text changes every frame, like an overlay that
// shows the time; every frame is laid out and rendered.
void run_clock(scrivel_t *ctx, const Options &o, long *peak_sampled) {
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_fontsize(shape, 48);
    scrivel_shape_set_bg_color(shape, 0x80000000);
    std::vector<uint32_t> buffer;
    char text[64];
    long rss_after_warmup = -1, max_after_warmup = 0;
    int32_t first_width = -1;
    for (long frame = 0; frame < o.frames; frame++) {
        // One second per frame from 2026-12-22 15:43:08 on.
        const long t = 15 * 3600 + 43 * 60 + 8 + frame;
        snprintf(text, sizeof text, "2026-12-%02ld %02ld:%02ld:%02ld", 22 + (t / 86400) % 9,
                 (t / 3600) % 24, (t / 60) % 60, t % 60);
        scrivel_shape_set_text(shape, text);
        size_t drawn = 0;
        if (!draw(shape, buffer, "clock frame", frame, frame % 10000 == 0 ? &drawn : nullptr))
            break;
        if (frame % 10000 == 0) EXPECT(drawn > buffer.size() / 10, "frame %ld: %zu words drawn", frame, drawn);
        // Digits have equal advances: the clock keeps its size.
        if (first_width < 0) first_width = scrivel_shape_get_width(shape);
        EXPECT(scrivel_shape_get_width(shape) == first_width, "frame %ld: width %d, first %d",
               frame, scrivel_shape_get_width(shape), first_width);
        if (frame % 100 == 0 || frame == o.frames - 1) {
            const long rss = rss_kib();
            *peak_sampled = std::max(*peak_sampled, rss);
            if (frame == kClockWarmup) rss_after_warmup = rss;
            if (frame > kClockWarmup) max_after_warmup = std::max(max_after_warmup, rss);
        }
    }
    scrivel_shape_destroy(shape);
    if (rss_after_warmup > 0) {
        const long growth = max_after_warmup - rss_after_warmup;
        printf("clock: %ld frames; VmRSS %ld KiB after %ld frames, at most %ld KiB after (growth %ld KiB)\n",
               o.frames, rss_after_warmup, kClockWarmup, max_after_warmup, growth);
        if (o.bound_mib > 0)
            EXPECT(growth <= kClockGrowthKiB, "clock grew by %ld KiB after warm-up (limit %ld KiB)",
                   growth, kClockGrowthKiB);
    } else {
        printf("clock: %ld frames\n", o.frames);
    }
}

// Distinct texts: words of many scripts with a running number, at changing
// sizes, rotations and colours, so that nearly every glyph run is new and the
// caches are filled and evicted over and over.
void run_texts(scrivel_t *const ctx[3], const Options &o, long *peak_sampled) {
    static const char *const words[] = {
        "Camera", "Entrance", "Parking level", "שלום עולם", "مرحبا بالعالم", "สวัสดีชาวโลก",
        "你好，世界", "தமிழ்", "नमस्ते दुनिया", "Γειά σου", "Привет", "ქართული",
        "ಕನ್ನಡ", "ພາສາລາວ", "മലയാളം", "ગુજરાતી", "ਗੁਰਮੁਖੀ", "বাংলা", "ଓଡ଼ିଆ", "తెలుగు",
        "မြန်မာ", "ꦗꦮ", "ᮞᮥᮔ᮪ᮓ", "Zoë · naïve"};
    static const uint32_t sizes[] = {16, 24, 32, 48, 64, 96, 128, 160};
    static const int32_t rotations[] = {0, 15, -30, 45, 90, -120, 180, -180, 7, 0};
    const size_t num_words = sizeof words / sizeof words[0];
    scrivel_shape_t *shapes[3];
    for (int f = 0; f < 3; f++) scrivel_shape_create(ctx[f], &shapes[f]);
    std::vector<uint32_t> buffer;
    std::string text;
    long peak_first_half = 0, peak_second_half = 0;
    for (long i = 0; i < o.texts; i++) {
        const int f = static_cast<int>(i % 3);
        scrivel_shape_t *shape = shapes[f];
        text = words[i % num_words];
        text += ' ';
        text += std::to_string(i);
        if (i % 5 == 0) {
            text += '\n';
            text += words[(i / 5) % num_words];
        }
        scrivel_shape_set_text(shape, text.c_str());
        scrivel_shape_set_fontsize(shape, sizes[(i / 3) % 8]);
        scrivel_shape_set_rotation(shape, rotations[(i / 7) % 10]);
        if (f == 0) {
            scrivel_shape_set_font_color(shape, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u));
            scrivel_shape_set_outline_color(shape, 0xFF000000);
            scrivel_shape_set_bg_color(shape, (i % 2) ? 0x80102030u : 0);
        } else {
            scrivel_shape_set_font_color(shape, 1 + static_cast<uint32_t>(i % 15));
            scrivel_shape_set_outline_color(shape, 1);
            scrivel_shape_set_bg_color(shape, (i % 2) ? 0 : 12);
        }
        if (!draw(shape, buffer, "text", i, nullptr)) break;
        if (i % 10 == 0 || i == o.texts - 1) {
            const long rss = rss_kib();
            *peak_sampled = std::max(*peak_sampled, rss);
            long &half = i < o.texts / 2 ? peak_first_half : peak_second_half;
            half = std::max(half, rss);
        }
    }
    for (int f = 0; f < 3; f++) scrivel_shape_destroy(shapes[f]);
    printf("texts: %ld; VmRSS peak %ld KiB in the first half, %ld KiB in the second\n", o.texts,
           peak_first_half, peak_second_half);
    unsigned font_contexts = 0;
    for (int f = 0; f < 3; f++) {
        font_contexts += g_hash_table_size(ctx[f]->font_contexts);
        printf("  context %d: %u font contexts, cache %u entries, %u of %u bytes\n", f,
               g_hash_table_size(ctx[f]->font_contexts), g_hash_table_size(ctx[f]->blob_cache->values),
               ctx[f]->blob_cache->used, ctx[f]->blob_cache->capacity);
    }
    if (o.bound_mib > 0)
        EXPECT(font_contexts <= kMaxFontContexts, "%u font contexts, the bound allows for %u",
               font_contexts, kMaxFontContexts);
}

// One shape zoomed through o.zoom sizes, 10 and up (pixel sizes 7 and up),
// laid out at every size, which makes 3 font contexts a size (the Latin and
// Hebrew fonts and the catch-all), and rendered at every tenth size up to
// 400 (the larger frames would only measure their own buffers). Every 50
// sizes a clock is drawn at size 48 and resident memory sampled: once the
// first 500 sizes have filled the font table, it stays where it was.
void run_zoom(scrivel_t *ctx, const Options &o, long *peak_sampled) {
    constexpr long kZoomWarmup = 500;
    constexpr long kZoomGrowthKiB = 4096;
    scrivel_shape_t *shape = nullptr, *clock = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_create(ctx, &clock);
    scrivel_shape_set_text(shape, "Hi \u05e9\u05dc\u05d5\u05dd 12");
    scrivel_shape_set_text(clock, "15:43:08");
    std::vector<uint32_t> buffer;
    long rss_after_warmup = -1, max_after_warmup = 0;
    unsigned most_contexts = 0;
    for (long i = 0; i < o.zoom; i++) {
        const long size = 10 + i;
        scrivel_shape_set_fontsize(shape, static_cast<uint32_t>(size));
        if (size <= 400 && i % 10 == 0) {
            if (!draw(shape, buffer, "zoom size", size, nullptr)) break;
        } else {
            const int32_t rc = scrivel_shape_update(shape);
            EXPECT(rc == SCRIVEL_OK, "zoom size %ld: layout = %d (%s)", size, rc, scrivel_err_to_str(rc));
        }
        most_contexts = std::max(most_contexts, g_hash_table_size(ctx->font_contexts));
        if (i % 50 == 0 || i == o.zoom - 1) {
            scrivel_shape_set_text(clock, i % 100 ? "15:43:08" : "15:43:09");
            if (!draw(clock, buffer, "zoom clock", i, nullptr)) break;
            const long rss = rss_kib();
            *peak_sampled = std::max(*peak_sampled, rss);
            if (i == kZoomWarmup) rss_after_warmup = rss;
            if (i > kZoomWarmup) max_after_warmup = std::max(max_after_warmup, rss);
        }
    }
    scrivel_shape_destroy(shape);
    scrivel_shape_destroy(clock);
    printf("zoom: %ld sizes; at most %u font contexts after a call", o.zoom, most_contexts);
    if (rss_after_warmup > 0) {
        const long growth = max_after_warmup - rss_after_warmup;
        printf("; VmRSS %ld KiB after %ld sizes, at most %ld KiB after (growth %ld KiB)\n",
               rss_after_warmup, kZoomWarmup, max_after_warmup, growth);
        if (o.bound_mib > 0)
            EXPECT(growth <= kZoomGrowthKiB, "the zoom grew by %ld KiB after %ld sizes (limit %ld KiB)",
                   growth, kZoomWarmup, kZoomGrowthKiB);
    } else {
        printf("\n");
    }
    // A layout makes what it needs and the next call trims: one layout's
    // worth above the budget at most.
    EXPECT(most_contexts <= SCRIVEL_FONT_CONTEXT_BUDGET + 3, "%u font contexts, the budget is %u",
           most_contexts, SCRIVEL_FONT_CONTEXT_BUDGET);
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    const long start_kib = rss_kib();
    scrivel_t *ctx[3] = {};
    for (int f = 0; f < 3; f++) {
        const int32_t rc = scrivel_init(&ctx[f], static_cast<scrivel_format_t>(f));
        if (rc != SCRIVEL_OK) {
            fprintf(stderr, "soak: scrivel_init(%d) = %d (%s)\n", f, rc, scrivel_err_to_str(rc));
            return 1;
        }
        if (f != 0 && scrivel_set_palette(ctx[f], 16, 0, kPalette16) != SCRIVEL_OK) {
            fprintf(stderr, "soak: scrivel_set_palette failed\n");
            return 1;
        }
    }
    printf("start: VmRSS %ld KiB; three contexts: %ld KiB\n", start_kib, rss_kib());

    long peak_sampled = 0;
    const auto t0 = std::chrono::steady_clock::now();
    run_clock(ctx[0], o, &peak_sampled);
    const auto t1 = std::chrono::steady_clock::now();
    run_texts(ctx, o, &peak_sampled);
    const auto t2 = std::chrono::steady_clock::now();
    run_zoom(ctx[0], o, &peak_sampled);
    const auto t3 = std::chrono::steady_clock::now();
    printf("time: clock %.1f s, texts %.1f s, zoom %.1f s\n",
           std::chrono::duration<double>(t1 - t0).count(),
           std::chrono::duration<double>(t2 - t1).count(),
           std::chrono::duration<double>(t3 - t2).count());
    for (int f = 0; f < 3; f++) scrivel_destroy(ctx[f]);

    // VmHWM is the kernel's high-water mark; a sample can run slightly ahead
    // of it, since the kernel folds its counters in lazily.
    const long peak = std::max(peak_rss_kib(), peak_sampled);
    printf("peak VmRSS %ld KiB = %.1f MiB", peak, peak / 1024.0);
    if (o.bound_mib > 0) {
        printf(", bound %ld MiB\n", o.bound_mib);
        EXPECT(peak <= o.bound_mib * 1024, "peak VmRSS %ld KiB above the bound of %ld MiB", peak,
               o.bound_mib);
    } else {
        printf(" (memory checks off)\n");
    }
    if (g_failures) {
        fprintf(stderr, "soak: %d failure(s)\n", g_failures);
        return 1;
    }
    printf("soak: OK\n");
    return 0;
}
