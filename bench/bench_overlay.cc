// Frame times of the overlay library, run with Google Benchmark:
//
//   steady_clock/FORMAT   a date-and-time text advanced by one second per
//                         frame: scrivel_shape_update + scrivel_shape_render
//   steady_clock_threads/ARGB32  the same in 1, 4 and 8 threads at once, a
//                         context each (wall clock over all threads, per frame)
//   render_only/FORMAT    the same shape laid out once, rendered again from
//                         a warm cache
//   cold_render/FORMAT    a different laid-out text every frame with a new
//                         font colour, so that every blob misses the cache
//   multi_line/ARGB32     camera name, date, time and a frame counter; the
//                         time and counter lines change every frame
//   four_lines/ARGB32     camera name, a place in Arabic and Latin, date and
//                         time; only the time line changes from frame to frame
//   update_mixed/ARGB32   one scrivel_shape_update of a line of Arabic and
//                         Latin with digits and brackets (kMixedLine)
//   raqm_layout/clock     libraqm's layout of the steady clock's line, and of
//   raqm_layout/mixed     kMixedLine, as the library made it before it had its
//                         own shaper (raqm_create to raqm_destroy)
//   peer_pango/ARGB32     the steady clock drawn as Pango-based video
//                         overlays do it (built when pangocairo is found)
//   floor_memset          memset of as many 32-bit words as the steady
//                         clock's ARGB32 buffer
//
// After the runs it prints a summary (wall-clock time per frame, allocations per
// frame) and the ratios between the cases, all from this one run, then the
// heap that each font's kept HarfBuzz font holds.
//
//   bench_overlay [--benchmark_... flags]
//   bench_overlay --profile=CASE:N   N frames of one case after its warm-up;
//                                under valgrind --tool=callgrind their
//                                counts are dumped on their own ("profiled
//                                frames"). CASE: steady (the default when
//                                only N is given: the ARGB32 steady clock),
//                                steady-font (the same in font spacing),
//                                arabic-indic (that in Arabic-Indic digits),
//                                render (ARGB32 render only), cold-argb32,
//                                cold-index8
#include <benchmark/benchmark.h>
#include <glib.h>
#include <hb-ft.h>
#include <malloc.h>
#include <raqm.h>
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

// The line of the update case: "مرحبا بالعالم Hello, world (2026) كتاب جديد".
const char kMixedLine[] =
    "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 Hello, world "
    "(2026) \u0643\u062a\u0627\u0628 \u062c\u062f\u064a\u062f";

// The font files the library draws the benchmark lines from.
const char kNotoDir[] = "/usr/share/fonts/truetype/noto/";
const char kLatinFont[] = "NotoSans-Regular.ttf";
const char kArabicFont[] = "NotoSansArabic-Regular.ttf";
const char kCatchAllFont[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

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
    // The clock in Arabic-Indic digits (U+0660 to U+0669, two bytes each).
    const char *arabic_indic(const Clock &clock) {
        char ascii[32];
        char *end = clock.date(ascii);
        *end++ = ' ';
        *clock.time(end) = '\0';
        char *start = next(), *p = start;
        for (const char *c = ascii; *c; c++) {
            if (*c >= '0' && *c <= '9') {
                const unsigned code = 0x0660u + static_cast<unsigned>(*c - '0');
                *p++ = static_cast<char>(0xC0 | (code >> 6));
                *p++ = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                *p++ = *c;
            }
        }
        *p = '\0';
        return start;
    }
    const char *camera(const Clock &clock) {
        char *start = next();
        static const char place[] = "Camera 3 North gate\n\u0645\u062f\u062e\u0644 "
                                    "\u0627\u0644\u0634\u0645\u0627\u0644 \u00b7 Entrance\n";
        memcpy(start, place, sizeof place - 1);
        char *p = clock.date(start + sizeof place - 1);
        *p++ = '\n';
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

    Overlay(scrivel_format_t format, const std::vector<uint32_t> &palette,
            uint32_t spacing = SCRIVEL_SPACING_RUNS) {
        ctx = make_context(format, palette);
        if (!ctx) return;
        scrivel_shape_create(ctx, &shape);
        scrivel_shape_set_spacing(shape, spacing);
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

// libraqm over faces of its own, called as the library called it before it
// had its own shaper: the line as UTF-32, the catch-all face for the whole
// line, then a face per character. For the benchmark lines the library's
// font choice gives Arabic letters the Arabic font and every other
// character the Latin one; agrees_with_library checks that the glyphs match.
class RaqmPeer {
public:
    RaqmPeer() {
        if (FT_Init_FreeType(&library_) != 0) return;
        const std::string dir = kNotoDir;
        ok_ = open(dir + kLatinFont, &latin_) && open(dir + kArabicFont, &arabic_) &&
              open(kCatchAllFont, &catch_all_);
    }
    ~RaqmPeer() {
        for (FT_Face face : {latin_, arabic_, catch_all_})
            if (face) FT_Done_Face(face);
        if (library_) FT_Done_FreeType(library_);
    }
    RaqmPeer(const RaqmPeer &) = delete;
    RaqmPeer &operator=(const RaqmPeer &) = delete;

    bool ok() const { return ok_; }

    void set_line(const char *utf8) {
        chars_.clear();
        faces_.clear();
        for (const char *p = utf8; *p; p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            chars_.push_back(c);
            faces_.push_back(g_unichar_get_script(c) == G_UNICODE_SCRIPT_ARABIC ? arabic_ : latin_);
        }
    }

    // Lays the line out; the glyph indices go to indices when given.
    size_t layout(std::vector<uint32_t> *indices) {
        raqm_t *rq = raqm_create();
        raqm_set_text(rq, chars_.data(), chars_.size());
        raqm_set_par_direction(rq, RAQM_DIRECTION_DEFAULT);
        raqm_set_freetype_load_flags(rq, FT_LOAD_NO_BITMAP);
        raqm_set_freetype_face(rq, catch_all_);
        for (size_t i = 0; i < chars_.size(); i++) raqm_set_freetype_face_range(rq, faces_[i], i, 1);
        size_t count = 0;
        if (raqm_layout(rq)) {
            const raqm_glyph_t *glyphs = raqm_get_glyphs(rq, &count);
            for (size_t i = 0; indices && i < count; i++) indices->push_back(glyphs[i].index);
        }
        raqm_destroy(rq);
        return count;
    }

    // Whether the library lays the line out with the glyphs libraqm gives.
    bool agrees_with_library(const char *line) {
        set_line(line);
        std::vector<uint32_t> theirs, ours;
        layout(&theirs);
        Overlay o(SCRIVEL_FORMAT_ARGB32, {});
        if (!o.ctx || o.update(line) != SCRIVEL_OK) return false;
        scrivel_glyph_arrays_t *arrays = nullptr;
        scrivel_shape_get_glyph_arrays(&arrays, o.shape);
        for (uint32_t b = 0; b < arrays->lines[0].num_blobs; b++) {
            const scrivel_blob_t &blob = arrays->lines[0].blobs[b];
            for (int32_t g = 0; g < blob.num_glyphs; g++)
                ours.push_back(static_cast<uint32_t>(blob.glyphs[g].index));
        }
        return !theirs.empty() && theirs == ours;
    }

private:
    bool open(const std::string &path, FT_Face *face) {
        return FT_New_Face(library_, path.c_str(), 0, face) == 0 &&
               FT_Set_Char_Size(*face, 0, kPixelSize * 64, 0, 0) == 0;
    }

    FT_Library library_ = nullptr;
    FT_Face latin_ = nullptr, arabic_ = nullptr, catch_all_ = nullptr;
    bool ok_ = false;
    std::vector<uint32_t> chars_;
    std::vector<FT_Face> faces_;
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

// Frames of an overlay whose text text(texts, clock) gives, the clock
// advanced by a second per frame, after a minute of frames to warm up.
template <typename Text>
void clock_frames(benchmark::State &state, scrivel_format_t format, Text text,
                  uint32_t spacing = SCRIVEL_SPACING_RUNS) {
    Overlay o(format, palette16(), spacing);
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    for (int i = 0; i < 60; i++) {
        clock.tick();
        const int32_t rc = o.frame(text(texts, clock));
        if (rc != SCRIVEL_OK) return (void)fail(state, "warm-up frame", rc);
    }
    AllocCounter allocs;
    timed_frames(state, "frame", o.buffer, [&] {
        clock.tick();
        return o.frame(text(texts, clock));
    });
    allocs.report(state);
    state.counters["words"] = static_cast<double>(o.words());
}

void bm_steady_clock(benchmark::State &state, scrivel_format_t format) {
    clock_frames(state, format,
                 [](TextRing &texts, const Clock &clock) { return texts.datetime(clock); });
}

// The steady clock in font spacing, in ASCII and in Arabic-Indic digits.
void bm_steady_clock_font(benchmark::State &state, bool arabic_indic) {
    clock_frames(
        state, SCRIVEL_FORMAT_ARGB32,
        [arabic_indic](TextRing &texts, const Clock &clock) {
            return arabic_indic ? texts.arabic_indic(clock) : texts.datetime(clock);
        },
        SCRIVEL_SPACING_FONT);
}

// An update of a laid-out clock: given the same text again (nothing the
// layout reads changed), or a new text each time (the next second).
void bm_update(benchmark::State &state, bool same_text) {
    Overlay o(SCRIVEL_FORMAT_ARGB32, palette16());
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    if (!warm_clock(state, o, clock, texts)) return;
    const char *text = texts.datetime(clock);
    timed_frames(state, "update", o.buffer, [&] {
        if (!same_text) {
            clock.tick();
            text = texts.datetime(clock);
        }
        return o.update(text);
    });
}

// Every frame renders N lines of 36 characters at size 48 again (laid out
// once; 250 lines a shape), past the cache's budget from about 280 lines:
// the cost per frame against N.
void bm_rerender_lines(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    const int per_shape = 250;
    std::vector<std::unique_ptr<Overlay>> shapes;
    std::vector<std::string> texts;
    unsigned seed = 5;
    for (int first = 0; first < lines; first += per_shape) {
        std::string text;
        for (int line = first; line < std::min(lines, first + per_shape); line++) {
            if (line > first) text += '\n';
            for (int c = 0; c < 36; c++) {
                seed = seed * 1103515245u + 12345u;
                text += c % 7 == 6 ? ' ' : static_cast<char>('a' + (seed >> 16) % 26);
            }
        }
        texts.push_back(text);
    }
    Overlay first(SCRIVEL_FORMAT_ARGB32, {});
    if (!first.ctx) return (void)state.SkipWithError("context set-up failed");
    std::vector<scrivel_shape_t *> all;
    for (size_t i = 0; i < texts.size(); i++) {
        scrivel_shape_t *shape = first.shape;
        if (i > 0) scrivel_shape_create(first.ctx, &shape);
        scrivel_shape_set_fontsize(shape, kFontSize);
        scrivel_shape_set_text(shape, texts[i].c_str());
        if (scrivel_shape_update(shape) != SCRIVEL_OK) return (void)state.SkipWithError("layout failed");
        all.push_back(shape);
    }
    std::vector<uint32_t> buffer;
    const auto frame = [&] {
        for (scrivel_shape_t *shape : all) {
            buffer.resize(static_cast<size_t>(shape->extents.int_width) * shape->extents.int_height);
            const int32_t rc = scrivel_shape_render(shape, buffer.data());
            if (rc != SCRIVEL_OK) return rc;
        }
        return SCRIVEL_OK;
    };
    if (frame() != SCRIVEL_OK) return (void)state.SkipWithError("first frame failed");
    timed_frames(state, "frame", buffer, frame);
    for (size_t i = 1; i < all.size(); i++) scrivel_shape_destroy(all[i]);
    state.counters["lines"] = lines;
}

// The steady clock in as many threads as the case runs, a context each: the
// time is the wall clock over all frames of all threads, per frame.
void bm_steady_clock_threads(benchmark::State &state) {
    Overlay o(SCRIVEL_FORMAT_ARGB32, palette16());
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    Clock clock;
    TextRing texts;
    if (!warm_clock(state, o, clock, texts)) return;
    timed_frames(state, "frame", o.buffer, [&] {
        clock.tick();
        return o.frame(texts.datetime(clock));
    });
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

// A camera name over four lines, of which only the time changes per frame
// (the date once a day).
void bm_four_lines(benchmark::State &state) {
    clock_frames(state, SCRIVEL_FORMAT_ARGB32,
                 [](TextRing &texts, const Clock &clock) { return texts.camera(clock); });
}

void bm_update_mixed(benchmark::State &state) {
    Overlay o(SCRIVEL_FORMAT_ARGB32, {});
    if (!o.ctx) return (void)state.SkipWithError("context set-up failed");
    for (int i = 0; i < 10; i++) {
        const int32_t rc = o.update(kMixedLine);
        if (rc != SCRIVEL_OK) return (void)fail(state, "warm-up update", rc);
    }
    AllocCounter allocs;
    for (auto _ : state) {
        const int32_t rc = o.update(kMixedLine);
        if (rc != SCRIVEL_OK) {
            fail(state, "update", rc);
            break;
        }
        benchmark::DoNotOptimize(o.shape->glyph_arrays);
    }
    allocs.report(state);
}

// libraqm's layout of the line, timed from raqm_create to raqm_destroy. The
// set-up checks that libraqm gives the glyphs the library lays out.
void bm_raqm_layout(benchmark::State &state, bool clock_line) {
    RaqmPeer peer;
    if (!peer.ok()) return (void)state.SkipWithError("font set-up failed");
    Clock clock;
    TextRing texts;
    const char *line = clock_line ? texts.datetime(clock) : kMixedLine;
    if (!peer.agrees_with_library(line))
        return (void)state.SkipWithError("libraqm's glyphs differ from the library's");
    AllocCounter allocs;
    for (auto _ : state) {
        if (clock_line) {
            clock.tick();
            peer.set_line(texts.datetime(clock));
        }
        benchmark::DoNotOptimize(peer.layout(nullptr));
    }
    allocs.report(state);
}

void bm_multi_line(benchmark::State &state) {
    unsigned counter = 123;
    clock_frames(state, SCRIVEL_FORMAT_ARGB32, [&](TextRing &texts, const Clock &clock) {
        return texts.four_lines(clock, counter++);
    });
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

// ---- Kept fonts ------------------------------------------------------------

// Heap in use, in bytes (glibc's count, mmapped blocks included).
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What each font context's HarfBuzz font holds once it has shaped a phrase
// of its script at 33 pixels: the font and its face, lookup accelerators,
// shape plans, advance cache. The face is opened from the file's bytes, as
// the library opens it, so HarfBuzz reads the layout tables from them.
void print_kept_fonts() {
    static const struct {
        const char *file, *sample;
    } kFonts[] = {
        {"NotoSansArabic-Regular.ttf", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
        {"NotoSansBengali-Regular.ttf", "\u09ac\u09be\u0982\u09b2\u09be \u09b2\u09bf\u09aa\u09bf"},
        {"NotoSansGeorgian-Regular.ttf", "\u10e5\u10d0\u10e0\u10d7\u10e3\u10da\u10d8"},
        {"NotoSansGujarati-Regular.ttf", "\u0a97\u0ac1\u0a9c\u0ab0\u0abe\u0aa4\u0ac0"},
        {"NotoSansGurmukhi-Regular.ttf", "\u0a17\u0a41\u0a30\u0a2e\u0a41\u0a16\u0a40"},
        {"NotoSansHebrew-Regular.ttf", "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd"},
        {"NotoSansJavanese-Regular.ttf", "\ua9b2\ua98f\ua9c0\ua9b1\ua9ab\ua997\ua9ae"},
        {"NotoSansKannada-Regular.ttf", "\u0c95\u0ca8\u0ccd\u0ca8\u0ca1"},
        {"NotoSansLao-Regular.ttf", "\u0e9e\u0eb2\u0eaa\u0eb2\u0ea5\u0eb2\u0ea7"},
        {"NotoSansMalayalam-Regular.ttf", "\u0d2e\u0d32\u0d2f\u0d3e\u0d33\u0d02"},
        {"NotoSansMyanmar-Regular.ttf", "\u1019\u103c\u1014\u103a\u1019\u102c"},
        {"NotoSansOriya-Regular.ttf", "\u0b13\u0b21\u0b3c\u0b3f\u0b06"},
        {"NotoSans-Regular.ttf", "Camera 3 North gate 2026-12-22 15:43:08"},
        {"NotoSansSundanese-Regular.ttf", "\u1b83\u1b8a\u1baa\u1b9e\u1b9b"},
        {"NotoSansTamil-Regular.ttf", "\u0ba4\u0bae\u0bbf\u0bb4\u0bcd"},
        {"NotoSansTelugu-Regular.ttf", "\u0c24\u0c46\u0c32\u0c41\u0c17\u0c41"},
        {"NotoSansThai-Regular.ttf", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"},
        {kCatchAllFont, "\u4f60\u597d\uff0c\u4e16\u754c \u6f22\u5b57"},
    };
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    hb_buffer_t *buffer = hb_buffer_create();
    printf("\nHeap of each kept HarfBuzz font after shaping a phrase at %d px\n", kPixelSize);
    size_t total = 0;
    for (const auto &font : kFonts) {
        const std::string path =
            font.file[0] == '/' ? std::string(font.file) : std::string(kNotoDir) + font.file;
        gchar *bytes = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) continue;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes),
                               static_cast<FT_Long>(length), 0, &face) != 0) {
            g_free(bytes);
            continue;
        }
        FT_Set_Char_Size(face, 0, kPixelSize * 64, 0, 0);
        const size_t before = heap_in_use();
        hb_font_t *hb_font = hb_ft_font_create_referenced(face);
        hb_ft_font_set_load_flags(hb_font, FT_LOAD_NO_BITMAP);
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, font.sample, -1, 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hb_font, buffer, nullptr, 0);
        const size_t held = heap_in_use() - before;
        total += held;
        printf("  %-36s %8.1f KiB\n", path.substr(path.rfind('/') + 1).c_str(), held / 1024.0);
        hb_font_destroy(hb_font);
        FT_Done_Face(face);
        g_free(bytes);
    }
    printf("  %-36s %8.1f KiB\n", "all fonts", total / 1024.0);
    hb_buffer_destroy(buffer);
    FT_Done_FreeType(library);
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
            std::string name = run.run_name.function_name;
            if (!run.run_name.threads.empty()) name += "/" + run.run_name.threads;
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
              "peer time / steady clock ARGB32 time", ">=", 20.0);
        ratio("mixed update vs libraqm", "raqm_layout/mixed", "update_mixed/ARGB32",
              "libraqm layout of the line / update of the line", ">=", 30.0);
        ratio("render only vs floor", "render_only/ARGB32", "floor_memset",
              "render-only ARGB32 time / memset time", "<=", 5.0);
        ratio("INDEX8 cold vs ARGB32 cold", "cold_render/INDEX8", "cold_render/ARGB32",
              "cold INDEX8 (256 colours) time / cold ARGB32 time", "<=", 1.5);
        ratio("font spacing clock", "steady_clock_font/ARGB32", "steady_clock/ARGB32",
              "font spacing clock / runs spacing clock", "<=", 1.1);
        ratio("Arabic-Indic clock", "steady_clock_font/arabic_indic", "steady_clock_font/ARGB32",
              "Arabic-Indic digits / ASCII digits, font spacing", "<=", 1.2);
        ratio("update, nothing changed", "update/new_text", "update/same_text",
              "layout of a new text / update with nothing changed", ">=", 10.0);
        // Re-rendering N lines: the time per line at each N against 100 lines.
        const double per_line_100 = seconds("rerender_lines/100") / 100;
        if (per_line_100 > 0) {
            printf("  %-28s", "re-render, time per line");
            for (int n : {100, 200, 270, 290, 400, 600, 800, 1000}) {
                const double t = seconds("rerender_lines/" + std::to_string(n));
                if (t > 0) printf(" %d: %.2fx", n, t / n / per_line_100);
            }
            printf("  (against 100 lines; linear is 1.0x throughout)\n");
        }
        // Frames per second of all threads together, 8 threads against 1.
        const double one = seconds("steady_clock_threads/ARGB32/threads:1");
        const double eight = seconds("steady_clock_threads/ARGB32/threads:8");
        if (one > 0 && eight > 0)
            printf("  %-28s %6.2fx  (steady clocks per second, 8 contexts in 8 threads / 1)\n",
                   "threads, 8 vs 1", one / eight);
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
    bool arabic_indic = false;
    const char *text() { return arabic_indic ? texts.arabic_indic(clock) : texts.datetime(clock); }
};

int32_t steady_frame(void *data, ProfileCounts *counts) {
    ClockCase &c = *static_cast<ClockCase *>(data);
    c.clock.tick();
    const unsigned long long a0 = scrivel_bench_alloc_calls();
    int32_t rc = c.overlay.update(c.text());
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
    if (which == "steady" || which == "render" || which == "steady-font" || which == "arabic-indic") {
        Overlay &o = clock_case.overlay;
        if (!o.ctx) return fprintf(stderr, "context set-up failed\n"), 1;
        if (which != "steady" && which != "render") scrivel_shape_set_spacing(o.shape, SCRIVEL_SPACING_FONT);
        clock_case.arabic_indic = which == "arabic-indic";
        for (int i = 0; i < 60; i++) {
            clock_case.clock.tick();
            const int32_t rc = o.frame(clock_case.text());
            if (rc != SCRIVEL_OK) return fprintf(stderr, "warm-up: %s\n", scrivel_err_to_str(rc)), 1;
        }
        frame = which == "render" ? render_frame : steady_frame;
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
        fprintf(stderr, "unknown profile case %s (steady, steady-font, arabic-indic, render, cold-argb32, cold-index8)\n",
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
    all.push_back(benchmark::RegisterBenchmark("steady_clock_threads/ARGB32", bm_steady_clock_threads)
                      ->Threads(1)
                      ->Threads(4)
                      ->Threads(8)
                      ->UseRealTime());
    for (scrivel_format_t f : formats)
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("render_only/") + format_name(f)).c_str(), bm_render_only, f));
    for (scrivel_format_t f : {SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8})
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("cold_render/") + format_name(f)).c_str(), bm_cold_render, f));
    all.push_back(benchmark::RegisterBenchmark("steady_clock_font/ARGB32", bm_steady_clock_font, false));
    all.push_back(benchmark::RegisterBenchmark("steady_clock_font/arabic_indic", bm_steady_clock_font, true));
    all.push_back(benchmark::RegisterBenchmark("update/same_text", bm_update, true));
    all.push_back(benchmark::RegisterBenchmark("update/new_text", bm_update, false));
    all.push_back(benchmark::RegisterBenchmark("rerender_lines", bm_rerender_lines)
                      ->Arg(100)->Arg(200)->Arg(270)->Arg(290)->Arg(400)->Arg(600)->Arg(800)->Arg(1000));
    all.push_back(benchmark::RegisterBenchmark("multi_line/ARGB32", bm_multi_line));
    all.push_back(benchmark::RegisterBenchmark("four_lines/ARGB32", bm_four_lines));
    all.push_back(benchmark::RegisterBenchmark("update_mixed/ARGB32", bm_update_mixed));
    all.push_back(benchmark::RegisterBenchmark("raqm_layout/clock", bm_raqm_layout, true));
    all.push_back(benchmark::RegisterBenchmark("raqm_layout/mixed", bm_raqm_layout, false));
#ifdef SCRIVEL_BENCH_PANGO
    all.push_back(benchmark::RegisterBenchmark("peer_pango/ARGB32", bm_peer_pango));
#endif
    all.push_back(benchmark::RegisterBenchmark("floor_memset", bm_floor));
    for (benchmark::internal::Benchmark *b : all) b->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    print_kept_fonts();
    benchmark::Shutdown();
    return 0;
}
