// What holds at the C boundary: C++ allocation failures inside a layout or a
// render become a result code with the shape left as it was, the render never
// reads the caller's text, and lines beyond 32-bit lengths are refused.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

#if defined(__GNUC__) && !defined(__clang__)
// The replaced operator new below is malloc-based, its deletes free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every operator new of this program (the library's included) can be made
// to fail: the armed countdown throws std::bad_alloc when it reaches zero.
namespace {
std::atomic<long> allocations_left{-1};  // -1: never fail
std::atomic<bool> failed{false};
}  // namespace

void *operator new(size_t size) {
    long left = allocations_left.load();
    while (left >= 0 && !allocations_left.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

// Fails the n-th C++ allocation of what runs while it lives (counted from 0).
class FailingAllocation {
public:
    explicit FailingAllocation(long n) {
        failed = false;
        allocations_left = n;
    }
    ~FailingAllocation() { allocations_left = -1; }
    static bool happened() { return failed; }
};

constexpr const char *kText = "Kamera 2 \u00fcber\n\u0301mixed \u05e9\u05dc\u05d5\u05dd 12:30:45";

std::vector<uint32_t> render(scrivel_shape_t *shape) {
    std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape)) *
                                     static_cast<size_t>(scrivel_shape_get_int_height(shape)) +
                                 1);
    EXPECT_EQ(scrivel_shape_render(shape, buffer.data()), SCRIVEL_OK);
    return buffer;
}

}  // namespace

TEST(AllocationFailure, InLayoutGivesInternalAndKeepsThePreviousLayout) {
    ContextPtr reference_ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr reference = make_shape(reference_ctx.get());
    scrivel_shape_set_text(reference.get(), kText);
    ASSERT_EQ(scrivel_shape_update(reference.get()), SCRIVEL_OK);
    const std::vector<uint32_t> expected = render(reference.get());

    LogCapture log;
    long injected = 0;
    for (long n = 0;; n++) {
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), "first");
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        scrivel_glyph_arrays_t *before = shape->glyph_arrays;
        scrivel_shape_set_text(shape.get(), kText);
        int32_t rc;
        {
            FailingAllocation fail(n);
            rc = scrivel_shape_update(shape.get());
            if (!FailingAllocation::happened()) {
                ASSERT_EQ(rc, SCRIVEL_OK);
                break;
            }
        }
        injected++;
        EXPECT_EQ(rc, SCRIVEL_ERR_INTERNAL) << "allocation " << n;
        EXPECT_TRUE(shape->needs_layout_update) << "allocation " << n;
        EXPECT_EQ(shape->glyph_arrays, before) << "allocation " << n;
        // The next layout succeeds and draws what an undisturbed one draws.
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        EXPECT_EQ(render(shape.get()), expected) << "allocation " << n;
    }
    EXPECT_GT(injected, 0) << "the layout made no C++ allocation to fail";
    EXPECT_EQ(log.count("dazurivedi: scrivel_shape_update: out of memory"),
              static_cast<size_t>(injected));
}

TEST(AllocationFailure, InRenderGivesInternalAndTheNextRenderIsWhole) {
    LogCapture log;
    long injected = 0;
    std::vector<uint32_t> expected;
    for (long n = 0;; n++) {
        // A fresh context each time: every run is drawn, not found.
        ContextPtr ctx = make_context(SCRIVEL_FORMAT_INDEX8);
        const std::vector<uint32_t> palette = palette16();
        ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), kText);
        scrivel_shape_set_rotation(shape.get(), 30);
        scrivel_shape_set_font_color(shape.get(), 2);
        scrivel_shape_set_outline_color(shape.get(), 1);
        scrivel_shape_set_bg_color(shape.get(), 9);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        std::vector<uint32_t> buffer(static_cast<size_t>(scrivel_shape_get_int_width(shape.get())) *
                                     static_cast<size_t>(scrivel_shape_get_int_height(shape.get())));
        int32_t rc;
        {
            FailingAllocation fail(n);
            rc = scrivel_shape_render(shape.get(), buffer.data());
            if (!FailingAllocation::happened()) {
                ASSERT_EQ(rc, SCRIVEL_OK);
                break;
            }
        }
        injected++;
        EXPECT_EQ(rc, SCRIVEL_ERR_INTERNAL) << "allocation " << n;
        const std::vector<uint32_t> again = render(shape.get());
        if (expected.empty()) expected = again;
        EXPECT_EQ(again, expected) << "allocation " << n;
    }
    EXPECT_GT(injected, 0) << "the render made no C++ allocation to fail";
    EXPECT_EQ(log.count("dazurivedi: scrivel_shape_render: out of memory"),
              static_cast<size_t>(injected));
}

// Under AddressSanitizer a read of the freed text stops the test.
TEST(TextLifetime, RenderDoesNotReadTheTextAfterTheLayout) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    for (const char *text : {"12:30 Kamera", "   ", ""}) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        ShapePtr kept = make_shape(ctx.get());
        scrivel_shape_set_text(kept.get(), text);
        scrivel_shape_set_bg_color(kept.get(), 0x80204060);
        ASSERT_EQ(scrivel_shape_update(kept.get()), SCRIVEL_OK);

        ShapePtr shape = make_shape(ctx.get());
        char *copy = g_strdup(text);
        scrivel_shape_set_text(shape.get(), copy);
        scrivel_shape_set_bg_color(shape.get(), 0x80204060);
        ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
        g_free(copy);
        EXPECT_EQ(render(shape.get()), render(kept.get()));
    }
}

// A text of more than 2^31 bytes costs only 64 MiB here: one block of 'a'
// mapped again and again in a row, then a page that ends the text.
class HugeText {
public:
    HugeText(size_t blocks, const char *tail) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = blocks * kBlock + page;
        void *base = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char *>(base);
        const int fd = memfd_create("scrivel-huge-text", 0);
        if (fd < 0 || ftruncate(fd, kBlock) != 0) return;
        void *first = mmap(base_, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
        if (first == MAP_FAILED) return;
        memset(first, 'a', kBlock);
        for (size_t b = 1; b < blocks; b++)
            if (mmap(base_ + b * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
                return;
        close(fd);
        char *end = static_cast<char *>(mmap(base_ + blocks * kBlock, page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
        if (end == MAP_FAILED) return;
        strncpy(end, tail, page - 1);
        ok_ = true;
    }
    ~HugeText() {
        if (base_) munmap(base_, size_);
    }
    bool ok() const { return ok_; }
    const char *text() const { return base_; }

    static constexpr size_t kBlock = size_t(64) << 20;

private:
    char *base_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

TEST(LongText, LinesOfMoreThan2GiBAreRefused) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer checks each of the 2 GiB read, for a minute; no threads here";
#endif
    // 2^31 + 64 MiB bytes of 'a', then the tail.
    for (const char *tail : {"", "\nshort"}) {
        HugeText huge(33, tail);
        ASSERT_TRUE(huge.ok());
        char **lines = nullptr;
        int32_t count = 7;
        EXPECT_EQ(split_lines(&lines, &count, huge.text()), SCRIVEL_ERR_TEXT);
        EXPECT_EQ(count, 7) << "outputs untouched";
        EXPECT_EQ(lines, nullptr);

        ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), huge.text());
        EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_ERR_TEXT);
        EXPECT_TRUE(shape->needs_layout_update);
    }
}
