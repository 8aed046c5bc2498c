// FreeType libraries and faces are not thread-safe objects: their reference
// counts and face lists may be changed by one thread at a time. cairo keeps
// released scaled fonts of every context in one process-wide list and
// finalises the oldest in whatever thread releases another, so a context's
// faces and library references are dropped in other threads. This program
// counts, by interposing FreeType's lifetime functions (it exports its own
// definitions, which every library of the process then calls), how often a
// call on one FreeType library overlaps a call on the same library in
// another thread: never, while contexts in many threads empty their font
// tables and lay out at ever new sizes.
#include <dlfcn.h>
#include <sched.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include <gtest/gtest.h>

#include "dazurivedi.h"

namespace {

struct Use {
    std::thread::id thread;  // one of the threads inside a call on the library
    int calls = 0;           // calls on the library under way, in any thread
};

std::mutex tracker;
std::unordered_map<const void *, Use> in_use;          // by library
std::unordered_map<const void *, std::thread::id> made_by;  // library -> creating thread
std::atomic<uint64_t> overlaps{0};      // calls that began while another thread was inside
std::atomic<uint64_t> foreign_drops{0}; // faces or libraries released by another thread

// Marks a lifetime call on a library as under way in this thread. The call
// itself waits a little after it is marked, so that an overlap with another
// thread's call, a window of a few instructions in FreeType, is seen.
class Inside {
public:
    Inside(const void *library, bool drop) : library_(library) {
        const std::thread::id self = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(tracker);
            Use &use = in_use[library];
            if (use.calls > 0 && use.thread != self) overlaps++;
            use.thread = self;
            use.calls++;
            const auto maker = made_by.find(library);
            if (drop && maker != made_by.end() && maker->second != self) foreign_drops++;
        }
        const timespec pause = {0, 20000};
        nanosleep(&pause, nullptr);
    }
    ~Inside() {
        const std::lock_guard<std::mutex> lock(tracker);
        Use &use = in_use[library_];
        if (--use.calls == 0) in_use.erase(library_);
    }

private:
    const void *library_;
};

template <typename Fn>
Fn real(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

FT_Library library_of(FT_Face face) { return face && face->glyph ? face->glyph->library : nullptr; }

}  // namespace

extern "C" {

FT_Error FT_New_Library(FT_Memory memory, FT_Library *library) {
    static const auto fn = real<FT_Error (*)(FT_Memory, FT_Library *)>("FT_New_Library");
    const FT_Error error = fn(memory, library);
    if (!error) {
        const std::lock_guard<std::mutex> lock(tracker);
        made_by[*library] = std::this_thread::get_id();
    }
    return error;
}

FT_Error FT_Reference_Library(FT_Library library) {
    static const auto fn = real<FT_Error (*)(FT_Library)>("FT_Reference_Library");
    const Inside inside(library, false);
    return fn(library);
}

FT_Error FT_Done_Library(FT_Library library) {
    static const auto fn = real<FT_Error (*)(FT_Library)>("FT_Done_Library");
    const Inside inside(library, true);
    return fn(library);
}

FT_Error FT_Open_Face(FT_Library library, const FT_Open_Args *args, FT_Long index, FT_Face *face) {
    static const auto fn =
        real<FT_Error (*)(FT_Library, const FT_Open_Args *, FT_Long, FT_Face *)>("FT_Open_Face");
    const Inside inside(library, false);
    return fn(library, args, index, face);
}

FT_Error FT_New_Face(FT_Library library, const char *path, FT_Long index, FT_Face *face) {
    static const auto fn = real<FT_Error (*)(FT_Library, const char *, FT_Long, FT_Face *)>("FT_New_Face");
    const Inside inside(library, false);
    return fn(library, path, index, face);
}

FT_Error FT_Reference_Face(FT_Face face) {
    static const auto fn = real<FT_Error (*)(FT_Face)>("FT_Reference_Face");
    const Inside inside(library_of(face), false);
    return fn(face);
}

FT_Error FT_Done_Face(FT_Face face) {
    static const auto fn = real<FT_Error (*)(FT_Face)>("FT_Done_Face");
    const Inside inside(library_of(face), true);
    return fn(face);
}

}  // extern "C"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 30;
constexpr int kSizesPerRound = 6;

const uint32_t kPalette[] = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFF808080};

// Each round empties the context's font table (a palette, as a caller
// changing colours does), so that its scaled fonts join cairo's list of
// released ones, and lays out a line at new sizes, so that new faces of its
// library are made while other threads' releases finalise the old ones.
void churn(int thread) {
    scrivel_t *ctx = nullptr;
    ASSERT_EQ(scrivel_init(&ctx, SCRIVEL_FORMAT_INDEX8), SCRIVEL_OK);
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, "Kamera 2 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12:30");
    for (int round = 0; round < kRounds; round++) {
        ASSERT_EQ(scrivel_set_palette(ctx, 4, 0, kPalette), SCRIVEL_OK);
        for (int k = 0; k < kSizesPerRound; k++) {
            scrivel_shape_set_fontsize(shape, static_cast<uint32_t>(20 + thread + 11 * (round * kSizesPerRound + k)));
            ASSERT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
        }
        if (round % 10 == 9) {
            // A new context, and with it a new library.
            scrivel_shape_destroy(shape);
            scrivel_destroy(ctx);
            ASSERT_EQ(scrivel_init(&ctx, SCRIVEL_FORMAT_INDEX8), SCRIVEL_OK);
            scrivel_shape_create(ctx, &shape);
            scrivel_shape_set_text(shape, "Kamera 2 12:30");
        }
    }
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
}

}  // namespace

TEST(FreeTypeLifetimes, NoTwoThreadsEverWorkOnOneLibraryAtOnce) {
    overlaps = 0;
    foreign_drops = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back(churn, t);
    for (std::thread &t : threads) t.join();
    printf("faces and libraries released by another thread: %llu; overlapping calls: %llu\n",
           static_cast<unsigned long long>(foreign_drops.load()),
           static_cast<unsigned long long>(overlaps.load()));
    // The workload does make cairo release contexts' fonts in other threads.
    EXPECT_GT(foreign_drops.load(), 0u);
    EXPECT_EQ(overlaps.load(), 0u);
}
