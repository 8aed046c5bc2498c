// Contexts used side by side: eight threads, each with a context of its own,
// render the same frames as each of them renders alone, pixel for pixel.
// Lines that start with a combining mark take the font chosen last in their
// thread, so any sharing of that choice between threads changes pixels.
// Then threads that must never stall in cairo's glyph cache, and sixteen
// threads with random texts, sizes, rotations and formats, changing font
// files and palettes and making new contexts as they go.
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

// Each line after the first starts with a combining mark, after a line of
// another script: the mark's font is that of the line before it.
const char *const kTexts[] = {
    "Kamera 1 \u00fcber\n\u0308A 12:30",
    "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\n\u0301ok",
    "\u05e9\u05dc\u05d5\u05dd\n\u05b8\u05e9 Tor 3",
    "\u0645\u0631\u062d\u0628\u0627\n\u064e\u0628\u0627",
    "\u4f60\u597d\n\u0308x \u4e16\u754c",
    "\u0928\u092e\u0938\u094d\u0924\u0947\n\u093f\u0915",
    "\u0391\u03b8\u03ae\u03bd\u03b1\n\u0301\u03b1 (2026)",
    "\u10e1\u10d0\u10e5\n\u0303y \u0e01",
};
constexpr size_t kNumTexts = sizeof kTexts / sizeof kTexts[0];
constexpr int kThreads = 8;
constexpr int kFrames = 300;

struct Job {
    scrivel_format_t format;
    int32_t rotation;
    uint32_t fontsize;
    size_t first_text;
};

Job job_of(int j) {
    const int32_t rotations[kThreads] = {0, 30, -90, 180, 0, -45, 90, 15};
    return {static_cast<scrivel_format_t>(j % 3), rotations[j], 24u + 6u * static_cast<uint32_t>(j % 4),
            static_cast<size_t>(j)};
}

// The text of one frame: the job's texts in turn, and every fourth frame a
// clock that advances by a second.
std::string frame_text(const Job &job, int frame) {
    if (frame % 4 == 3) {
        char clock[32];
        snprintf(clock, sizeof clock, "2026-12-23 16:%02d:%02d", (frame / 60) % 60, frame % 60);
        return clock;
    }
    return kTexts[(job.first_text + static_cast<size_t>(frame)) % kNumTexts];
}

uint64_t fnv1a(const std::vector<uint32_t> &words, int32_t width, int32_t height) {
    uint64_t h = 0xcbf29ce484222325u;
    const auto mix = [&h](uint32_t v) {
        for (int k = 0; k < 4; k++) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 0x100000001b3u;
        }
    };
    mix(static_cast<uint32_t>(width));
    mix(static_cast<uint32_t>(height));
    for (uint32_t w : words) mix(w);
    return h;
}

struct Outcome {
    std::vector<uint64_t> hashes;  // one per frame
    std::string failure;           // empty when every call succeeded
};

// Runs one job in the calling thread: a context of its own, every frame laid
// out and rendered, and the result texts read back as a caller would.
void run_job(const Job &job, Outcome &out) {
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, job.format) != SCRIVEL_OK) {
        out.failure = "scrivel_init failed";
        return;
    }
    const std::vector<uint32_t> palette = palette16();
    if (job.format != SCRIVEL_FORMAT_ARGB32)
        scrivel_set_palette(ctx, static_cast<uint32_t>(palette.size()), 0, palette.data());
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_fontsize(shape, job.fontsize);
    scrivel_shape_set_rotation(shape, job.rotation);
    if (job.format == SCRIVEL_FORMAT_ARGB32) {
        scrivel_shape_set_bg_color(shape, 0x80204060);
    } else {
        scrivel_shape_set_font_color(shape, 2);
        scrivel_shape_set_outline_color(shape, 1);
        scrivel_shape_set_bg_color(shape, 9);
    }
    std::vector<uint32_t> buffer;
    for (int f = 0; f < kFrames && out.failure.empty(); f++) {
        const std::string text = frame_text(job, f);
        scrivel_shape_set_text(shape, text.c_str());
        int32_t rc = scrivel_shape_update(shape);
        if (rc == SCRIVEL_OK) {
            buffer.assign(static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                              static_cast<size_t>(scrivel_shape_get_int_height(shape)),
                          0);
            rc = scrivel_shape_render(shape, buffer.data());
        }
        if (rc != SCRIVEL_OK) {
            out.failure = "frame " + std::to_string(f) + ": " + scrivel_err_to_str(rc);
            break;
        }
        out.hashes.push_back(fnv1a(buffer, scrivel_shape_get_buffer_width(shape),
                                   scrivel_shape_get_buffer_height(shape)));
        const char *rotation_text = scrivel_err_to_str(SCRIVEL_ERR_ROTATION);
        const char *width_text = scrivel_err_to_str(SCRIVEL_ERR_WIDTH);
        if (strcmp(rotation_text, "Only rotations inside the interval [-180, 180] are supported") != 0 ||
            strcmp(width_text, "Text width is greater than the allowed MAX_WIDTH 32752") != 0)
            out.failure = "frame " + std::to_string(f) + ": result texts read \"" + rotation_text +
                          "\" and \"" + width_text + "\"";
    }
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
}

// Ends the process when a progress count stops moving for `seconds`: the
// threads that would not finish cannot be joined, so a test would hang.
class Watchdog {
public:
    Watchdog(const std::atomic<int> &progress, int total, int seconds)
        : thread_([this, &progress, total, seconds] {
              int last = -1;
              for (int waited = 0; !finished_; waited++) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  const int now = progress;
                  if (now != last) {
                      last = now;
                      waited = 0;
                  } else if (waited >= 10 * seconds) {
                      fprintf(stderr, "stalled after %d of %d steps: a deadlock\n", now, total);
                      _exit(1);
                  }
              }
          }) {}
    ~Watchdog() {
        finished_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace

TEST(Threads, ContextsSideBySideRenderWhatEachRendersAlone) {
    // Each job alone first, each in a fresh thread (whose last-used font
    // starts where any new thread's does).
    std::vector<Outcome> alone(kThreads);
    for (int j = 0; j < kThreads; j++) {
        std::thread t(run_job, job_of(j), std::ref(alone[j]));
        t.join();
        ASSERT_EQ(alone[j].failure, "") << "job " << j << " alone";
        ASSERT_EQ(alone[j].hashes.size(), static_cast<size_t>(kFrames));
    }
    // Frames that differ between jobs: the texts really differ per job.
    EXPECT_NE(alone[0].hashes[0], alone[4].hashes[0]);

    std::vector<Outcome> together(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < kThreads; j++)
        threads.emplace_back([&, j] {
            ready++;
            while (ready.load() < kThreads) std::this_thread::yield();
            run_job(job_of(j), together[j]);
        });
    for (std::thread &t : threads) t.join();

    for (int j = 0; j < kThreads; j++) {
        SCOPED_TRACE("job " + std::to_string(j));
        ASSERT_EQ(together[j].failure, "");
        ASSERT_EQ(together[j].hashes.size(), static_cast<size_t>(kFrames));
        for (int f = 0; f < kFrames; f++)
            if (together[j].hashes[f] != alone[j].hashes[f]) {
                ADD_FAILURE() << "frame " << f << " differs from the render alone; text \""
                              << frame_text(job_of(j), f) << "\"";
                break;
            }
    }
}

// cairo keeps one glyph cache for the whole process; once it is full, a
// glyph looked up for one thread's font evicts glyphs of another thread's
// font. Without the library's lock around glyph lookups two threads
// deadlock within a few hundred layouts of ever new characters. A stall of
// the layouts fails the test (the threads cannot be joined then).
TEST(Threads, LayoutsOfEverNewGlyphsInManyThreadsNeverStall) {
    constexpr int kLayouts = 200;
    std::atomic<int> done{0};
    const Watchdog watchdog(done, kThreads * kLayouts, 10);
    std::vector<std::thread> threads;
    for (int j = 0; j < kThreads; j++)
        threads.emplace_back([&, j] {
            ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
            ShapePtr shape = make_shape(ctx.get());
            scrivel_shape_set_fontsize(shape.get(), 20u + static_cast<uint32_t>(j));
            uint32_t seed = 1234u + static_cast<uint32_t>(j);
            for (int n = 0; n < kLayouts; n++) {
                std::string text;
                for (int k = 0; k < 64; k++) {
                    seed = seed * 1103515245u + 12345u;
                    char utf8[6];
                    text.append(utf8, g_unichar_to_utf8(0x4E00 + (seed >> 8) % 20000, utf8));
                }
                scrivel_shape_set_text(shape.get(), text.c_str());
                EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
                done++;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(done, kThreads * kLayouts);
}

// The raster draws each run with a scaled font cairo makes for its path
// (the image surface's font options differ from the font context's), which
// goes when the drawing context goes; cairo may then finalize a scaled font
// it held over, clearing that font's glyphs from the process-wide cache.
// Done beside another thread's glyph lookup (which takes the same locks of
// cairo's the other way round), the two deadlock. Sixteen threads on two
// processors (so that threads are preempted inside cairo's locks) draw ever
// new Han glyphs at ever new sizes: without the font lock around that
// release they stalled in 3 of 6 runs.
TEST(Threads, RunsDrawnAtNewSizesBesideGlyphLookupsNeverStall) {
    constexpr int kStorm = 16;
#if defined(__SANITIZE_THREAD__)
    constexpr int kSteps = 40;  // ThreadSanitizer: the races, not the odds of a stall
#else
    constexpr int kSteps = 200;
#endif
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; cpu++)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            n++;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

    std::atomic<int> steps{0};
    std::vector<std::string> failures(kStorm);
    {
        const Watchdog watchdog(steps, kStorm * kSteps, 30);
        std::vector<std::thread> threads;
        for (int t = 0; t < kStorm; t++)
            threads.emplace_back([&, t] {
                std::mt19937 rng(77u + static_cast<uint32_t>(t));
                ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
                std::vector<uint32_t> buffer;
                for (int step = 0; step < kSteps && failures[t].empty(); step++, steps++) {
                    std::string text;
                    for (int k = 0; k < 6; k++) {
                        char utf8[6];
                        text.append(utf8, g_unichar_to_utf8(0x4E00 + rng() % 20000, utf8));
                    }
                    ShapePtr shape = make_shape(ctx.get());
                    scrivel_shape_set_text(shape.get(), text.c_str());
                    scrivel_shape_set_fontsize(shape.get(), 8 + rng() % 200);
                    int32_t code = scrivel_shape_update(shape.get());
                    if (code == SCRIVEL_OK) {
                        buffer.assign(static_cast<size_t>(shape->extents.int_width) *
                                          static_cast<size_t>(shape->extents.int_height) + 1,
                                      0);
                        code = scrivel_shape_render(shape.get(), buffer.data());
                    }
                    if (code != SCRIVEL_OK) failures[t] = "step " + std::to_string(step) + ": " + std::to_string(code);
                }
            });
        for (std::thread &t : threads) t.join();
    }
    sched_setaffinity(0, sizeof all, &all);
    for (int t = 0; t < kStorm; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(steps, kStorm * kSteps);
}

namespace {

// Words of many scripts, and of combining marks, for random texts.
const char *const kWords[] = {
    "Kamera", "12:30:45", "\u05e9\u05dc\u05d5\u05dd", "\u0645\u0631\u062d\u0628\u0627",
    "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", "\u4f60\u597d", "\u0928\u092e\u0938\u094d\u0924\u0947",
    "\u0391\u03b8\u03ae\u03bd\u03b1", "\u10e1\u10d0\u10e5", "\u0b9a\u0bc6\u0ba9\u0bcd\u0ba9\u0bc8",
    "\u1781\u17d2\u1798\u17c2\u179a", "\u0570\u0561\u0575", "(2026)", "\u0301\u0308\u0303",
};
constexpr size_t kNumWords = sizeof kWords / sizeof kWords[0];

// Font files a thread points indices at (null: back to the table's file).
const struct {
    uint32_t index;
    const char *path;
} kFontFiles[] = {
    {LATIN_FONT_INDEX, "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf"},
    {LATIN_FONT_INDEX, nullptr},
    {0, "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"},
    {0, nullptr},
    {5, "/usr/share/fonts/truetype/noto/NotoRashiHebrew-Regular.ttf"},
    {5, nullptr},
    {16, "/usr/share/fonts/truetype/noto/NotoLoopedThai-Regular.ttf"},
    {16, nullptr},
};

// One thread's context: its format and, in the indexed formats, a palette.
struct RandomContext {
    scrivel_t *ctx = nullptr;
    scrivel_format_t format = SCRIVEL_FORMAT_ARGB32;

    void make(std::mt19937 &rng) {
        if (ctx) scrivel_destroy(ctx);
        format = static_cast<scrivel_format_t>(rng() % 3);
        ASSERT_EQ(scrivel_init(&ctx, format), SCRIVEL_OK);
        if (format != SCRIVEL_FORMAT_ARGB32) set_palette(rng);
    }
    void set_palette(std::mt19937 &rng) {
        std::vector<uint32_t> colors(1 + rng() % 16);
        for (uint32_t &c : colors) c = static_cast<uint32_t>(rng()) | 0xFF000000u;
        colors[rng() % colors.size()] = 0;
        ASSERT_EQ(scrivel_set_palette(ctx, static_cast<uint32_t>(colors.size()), 0, colors.data()),
                  SCRIVEL_OK);
    }
    ~RandomContext() { scrivel_destroy(ctx); }
};

// The probe every thread renders at its end in a fresh context: the pixels
// must be those the main thread rendered before the threads started.
const char kProbe[] = "Probe 12:30 \u05e9\u05dc\u05d5\u05dd \u4f60\u597d";

}  // namespace

// Sixteen threads, each with contexts of its own: random texts of many
// scripts at random sizes, rotations and formats, with font files and
// palettes changed and contexts made anew in between. Every call succeeds,
// no thread stalls (a watchdog ends the process), and afterwards every
// thread draws the probe text exactly as it is drawn alone.
TEST(Threads, SixteenThreadsChangingFontsPalettesAndContexts) {
    constexpr int kStorm = 16;
    constexpr int kSteps = 120;
    ContextPtr reference = make_context(SCRIVEL_FORMAT_ARGB32);
    const Rendered probe = render_text(reference.get(), kProbe, 40);
    ASSERT_EQ(probe.render, SCRIVEL_OK);

    std::atomic<int> steps{0};
    const Watchdog watchdog(steps, kStorm * kSteps, 30);
    std::vector<std::string> failures(kStorm);
    std::vector<std::thread> threads;
    for (int t = 0; t < kStorm; t++)
        threads.emplace_back([&, t] {
            std::mt19937 rng(1000u + static_cast<uint32_t>(t));
            RandomContext rc;
            rc.make(rng);
            std::string text;
            std::vector<uint32_t> buffer;
            const auto fail = [&](int step, const std::string &what, int32_t code) {
                failures[t] = "step " + std::to_string(step) + ": " + what + " = " +
                              std::to_string(code) + ", text \"" + text + "\"";
            };
            for (int step = 0; step < kSteps && failures[t].empty(); step++, steps++) {
                const uint32_t action = rng() % 20;
                if (action == 0) {
                    rc.make(rng);
                } else if (action == 1) {
                    rc.set_palette(rng);
                } else if (action == 2) {
                    const auto &file = kFontFiles[rng() % (sizeof kFontFiles / sizeof kFontFiles[0])];
                    const int32_t code = scrivel_set_font_file(rc.ctx, file.index, file.path);
                    if (code != SCRIVEL_OK) fail(step, "scrivel_set_font_file", code);
                } else {
                    text.clear();
                    for (uint32_t w = 0, n = 1 + rng() % 3; w < n; w++)
                        text += std::string(w ? " " : "") + kWords[rng() % kNumWords];
                    if (rng() % 4 == 0) text += "\n" + std::string(kWords[rng() % kNumWords]);
                    ShapePtr shape = make_shape(rc.ctx);
                    scrivel_shape_set_text(shape.get(), text.c_str());
                    scrivel_shape_set_fontsize(shape.get(), 10 + rng() % 150);
                    scrivel_shape_set_rotation(shape.get(), static_cast<int32_t>(rng() % 361) - 180);
                    scrivel_shape_set_font_color(shape.get(), rng() % 2 ? 0xFFFFFFFFu : 1);
                    scrivel_shape_set_bg_color(shape.get(), rng() % 2 ? 0x80000000u : 0);
                    int32_t code = scrivel_shape_update(shape.get());
                    if (code != SCRIVEL_OK) {
                        fail(step, "scrivel_shape_update", code);
                        break;
                    }
                    buffer.assign(static_cast<size_t>(shape->extents.int_width) *
                                      static_cast<size_t>(shape->extents.int_height) + 1,
                                  0);
                    code = scrivel_shape_render(shape.get(), buffer.data());
                    if (code != SCRIVEL_OK) fail(step, "scrivel_shape_render", code);
                }
            }
            ContextPtr fresh = make_context(SCRIVEL_FORMAT_ARGB32);
            const Rendered again = render_text(fresh.get(), kProbe, 40);
            if (failures[t].empty() && !(again.render == SCRIVEL_OK && again.pixels == probe.pixels))
                failures[t] = "the probe text draws differently";
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kStorm; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(steps, kStorm * kSteps);
}
