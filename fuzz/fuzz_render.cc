// libFuzzer target: one shape driven through the whole public API by the
// input, laid out and rendered frame after frame, with every result checked
// against what the library promises.
//
// Input (little-endian; bytes past the end of the input read as 0):
//   0       pixel format, value % 3
//   1       flags: bit 0  install a palette from the fields below
//                  bit 1  small glyph cache for this input (byte 7 × 256 bytes)
//                  bit 2  after the frames, change the colours and render again
//                  bits 3-4  line alignment (scrivel_shape_set_line_alignment)
//                  bit 5  the exact box (scrivel_shape_set_exact_box)
//                  bit 6  font spacing (scrivel_shape_set_spacing)
//   2-3     palette end, value % 300        (palette_size of scrivel_set_palette)
//   4-5     palette start, value % 300      (swapped with the end when above it)
//   6       n, number of palette entries that follow the header
//   7       glyph cache capacity / 256 (with flag bit 1)
//   8-11    font size, any 32-bit value
//   12-15   rotation in degrees, any signed 32-bit value
//   16-19   font colour   20-23 outline colour   24-27 background colour
//   28...   n palette entries of 4 bytes, for indices start, start + 1, ...
//   rest    the text, raw bytes (invalid UTF-8 welcome). NUL bytes separate up
//           to kMaxFrames frames; each frame's text is set on the same shape,
//           laid out and rendered, like the ticks of a clock.
//
// fuzz/make_corpus.py writes seeds in this format.
//
// Each input runs in a known state: the glyph cache starts empty (each input
// empties it when it ends), the process-wide font memory of combining marks
// is reset, and a palette comes only from the input itself (a context that
// ever had a palette is never used for an input without one). Font contexts
// are kept between inputs, since they never change once made; the table is
// rebuilt when it grows large. A crash thus reproduces from its input alone,
// except where it depends on what cairo keeps process-wide (released scaled
// fonts held over for reuse, font faces waiting for their last reference):
// that state cannot be reset, and a lifetime fault there may take a sequence
// of inputs to show.
#include <math.h>
#include <sanitizer/allocator_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/cairo_ptr.h"
#include "lru/lru.h"
#include "scrivel/cache_entry.h"
#include "scrivel/context.h"
#include "scrivel/fill.h"
#include "scrivel/fonts.h"
#include "scrivel/fontselect.h"
#include "scrivel/fonttable.h"
#include "scrivel/format.h"
#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/layout.h"
#include "scrivel/lines.h"
#include "scrivel/palette.h"
#include "scrivel/raster.h"
#include "scrivel/render.h"
#include "scrivel/lines.h"
#include "scrivel/shaper.h"
#include "check.h"

namespace {

// The largest caller buffer the fuzzer renders into: 2^21 pixels (8 MiB in
// ARGB32; two buffers are live during the repeat check). Larger layouts are
// still laid out and checked, only not rendered: a caller buffer of
// 32752 x 742000 words is legal but says nothing a smaller one would not, and
// the per-pixel work of a render would only slow the search down. What the
// library allocates by itself during a render is counted and must stay in
// proportion to the buffer (kRenderMemoryFactor); everything else, layouts
// and font contexts included, stays under libFuzzer's -malloc_limit_mb and
// -rss_limit_mb (set by scripts/fuzz.sh).
constexpr size_t kMaxRenderPixels = size_t(1) << 21;
constexpr size_t kGuardWords = 16;
constexpr uint32_t kGuard = 0xDEADBEEFu;
constexpr uint32_t kFillA = 0xA5A5A5A5u;
constexpr uint32_t kFillB = 0x5A5A5A5Au;
constexpr int kMaxFrames = 4;
constexpr size_t kHeader = 28;
constexpr unsigned kFontTableLimit = 64;


class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t u8(size_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); }
    uint32_t u32(size_t at) const {
        return static_cast<uint32_t>(u8(at)) | static_cast<uint32_t>(u8(at + 1)) << 8 |
               static_cast<uint32_t>(u8(at + 2)) << 16 | static_cast<uint32_t>(u8(at + 3)) << 24;
    }

private:
    const uint8_t *data_;
    size_t size_;
};

// What a render may allocate beyond the caller's buffer: each glyph run is
// drawn into ARGB32 surfaces and converted into a bitmap, and the runs tile
// the text box, so a render needs a few times the buffer's pixels at 4 bytes
// each, plus what the glyph cache keeps (its 20 MiB budget) and fixed costs.
// More than kRenderMemoryFactor x 4 bytes per buffer pixel + kRenderMemorySlack
// is memory out of proportion to what is drawn (bitmaps of turned runs kept
// all at once, for instance) and is reported.
constexpr int64_t kRenderMemoryFactor = 8;
constexpr int64_t kRenderMemorySlack = int64_t(2) * BLOB_CACHE_CAPACITY + (int64_t(16) << 20);

// Bytes allocated and not yet freed while a render runs, and their peak,
// counted by the sanitizer allocator's hooks.
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_live{0}, g_peak{0};

void on_malloc(const volatile void *, size_t size) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    const int64_t live = g_live += static_cast<int64_t>(size);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void on_free(const volatile void *ptr) {
    if (!ptr || !g_counting.load(std::memory_order_relaxed)) return;
    g_live -= static_cast<int64_t>(__sanitizer_get_allocated_size(ptr));
}

// Renders with the allocation peak counted; returns the result code and
// stores the peak (bytes above the level at the start of the render).
int32_t counted_render(scrivel_shape_t *shape, uint32_t *buffer, int64_t *peak) {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    const int32_t rc = scrivel_shape_render(shape, buffer);
    g_counting = false;
    *peak = g_peak;
    return rc;
}

// FUZZ_RENDER_VERBOSE=1 prints what each frame did (for reading reproducers).
bool g_verbose = false;

void on_log(int, const char *message) {
    if (g_verbose) fprintf(stderr, "  log: %s\n", message);
    CHECK(strncmp(message, "dazurivedi: ", 12) == 0, "message without prefix: \"%s\"", message);
}

// Contexts that never get a palette, and contexts that get the input's
// palette; one of each per format.
scrivel_t *g_plain[3];
scrivel_t *g_paletted[3];

// The palette last installed in each paletted context.
struct Installed {
    const scrivel_t *ctx = nullptr;
    uint32_t start = 0, end = 0;
    uint32_t colors[256] = {};
} g_installed[3];

scrivel_t *context_for(scrivel_t **slot, scrivel_format_t format) {
    if (*slot && g_hash_table_size((*slot)->font_contexts) > kFontTableLimit) {
        for (Installed &installed : g_installed)
            if (installed.ctx == *slot) installed.ctx = nullptr;
        scrivel_destroy(*slot);
        *slot = nullptr;
    }
    if (!*slot) {
        const int32_t rc = scrivel_init(slot, format);
        CHECK(rc == SCRIVEL_OK, "scrivel_init(%u) = %d", format, rc);
        scrivel_format_t got = 99;
        scrivel_get_format(&got, *slot);
        CHECK(got == format, "format %u reported as %u", format, got);
    }
    return *slot;
}

// An empty cache of the given budget, so that no input sees another's entries.
void reset_cache(scrivel_t *ctx, uint32_t capacity) {
    lru_cache_destroy(ctx->blob_cache);
    ctx->blob_cache = lru_cache_new(capacity);
}

uint32_t pixels_per_word(scrivel_format_t format) { return pixel_format(format).pixels_per_word; }

struct Frame {
    std::unique_ptr<char[]> text;  // the shape borrows it until the end of the input
    size_t newlines = 0;
};

struct Settings {
    scrivel_format_t format;
    bool has_palette;
    uint32_t requested_size;
    int32_t degrees;
    bool exact;
};

// Checks a successful layout: the pixel size and margin rule, the six sizes
// against each other, and the shape of the glyph arrays.
void check_layout(scrivel_shape_t *shape, const Settings &s, const Frame &frame) {
    const double pd = trunc(static_cast<double>(s.requested_size) * 0.7);
    const uint32_t P = static_cast<uint32_t>(pd);
    const uint32_t m = static_cast<uint32_t>(ceil(pd * 0.03));
    CHECK(shape->fontsize == P, "fontsize %u after a layout of size %u, expected %u", shape->fontsize,
          s.requested_size, P);
    CHECK(shape->margin == m, "margin %u for pixel size %u, expected %u", shape->margin, P, m);

    const scrivel_extents_t *ext = nullptr;
    scrivel_shape_get_extents(&ext, shape);
    CHECK(ext == &shape->extents, "extents handed out by copy");
    const int32_t width = scrivel_shape_get_width(shape);
    const int32_t height = scrivel_shape_get_height(shape);
    const int32_t iw = scrivel_shape_get_int_width(shape);
    const int32_t ih = scrivel_shape_get_int_height(shape);
    const int32_t bw = scrivel_shape_get_buffer_width(shape);
    const int32_t bh = scrivel_shape_get_buffer_height(shape);
    CHECK(width == ext->width && height == ext->height && iw == ext->int_width &&
              ih == ext->int_height && bw == ext->buffer_width && bh == ext->buffer_height,
          "getters disagree with the extents record");
    const int32_t ppw = static_cast<int32_t>(pixels_per_word(s.format));
    CHECK(width >= 0 && height >= 0 && iw >= 0 && ih >= 0 && bw >= 0 && bh >= 0,
          "negative size: %d %d %d %d %d %d", width, height, iw, ih, bw, bh);
    // Rounded up to 16 pixels and even rows, or with the exact box only to
    // whole words (the turned INDEX4 box keeps its even rows).
    const int32_t unit = s.exact ? ppw : 16;
    const bool even = !s.exact || (s.format == SCRIVEL_FORMAT_INDEX4 && working_angle(shape) != 0);
    CHECK(width % unit == 0 && width <= SCRIVEL_MAX_WIDTH, "width %d", width);
    CHECK(!even || height % 2 == 0, "height %d is odd", height);
    CHECK(bw % unit == 0 && (s.exact || bh % 2 == 0), "buffer %d x %d not aligned", bw, bh);
    CHECK(static_cast<int64_t>(iw) * ppw == bw, "int_width %d x %d != buffer_width %d", iw, ppw, bw);
    CHECK(ih == bh, "int_height %d != buffer_height %d", ih, bh);
    if (P == 0)
        CHECK(width == 0 && height == 0 && bw == 0 && bh == 0, "pixel size 0 gives %d x %d, %d x %d",
              width, height, bw, bh);
    else
        CHECK(width >= static_cast<int32_t>(2 * m), "width %d below two margins %u", width, m);

    const double theta = working_angle(shape);
    if (theta == 0) {
        CHECK(bw == width && bh == height, "unrotated buffer %d x %d for %d x %d", bw, bh, width,
              height);
    } else {
        // The buffer is the turned box, rounded up to 16 columns and 2 rows.
        const double sn = fabs(sin(theta)), cs = fabs(cos(theta));
        const double rw = width * cs + height * sn, rh = width * sn + height * cs;
        CHECK(bw >= rw - 1 && bw <= rw + 17 && bh >= rh - 1 && bh <= rh + 3,
              "buffer %d x %d for %d x %d turned by %.17g (%.1f x %.1f)", bw, bh, width, height,
              theta, rw, rh);
    }

    scrivel_glyph_arrays_t *arrays = nullptr;
    scrivel_shape_get_glyph_arrays(&arrays, shape);
    CHECK(arrays && arrays == shape->glyph_arrays, "glyph arrays");
    const size_t lines = is_text_empty(frame.text.get()) ? 1 : frame.newlines + 1;
    CHECK(arrays->num_lines == lines, "%u lines for %zu newlines", arrays->num_lines,
          frame.newlines);
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        CHECK((line.num_blobs == 0) == (line.blobs == nullptr), "line %u: %u blobs at %p", i,
              line.num_blobs, static_cast<const void *>(line.blobs));
        CHECK(line.top_overflow >= 0 && line.bottom_overflow >= 0, "line %u overflows %d %d", i,
              line.top_overflow, line.bottom_overflow);
        if (P == 0) CHECK(line.num_blobs == 0, "blobs at pixel size 0");
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const scrivel_blob_t &blob = line.blobs[b];
            CHECK(blob.num_glyphs >= 1 && blob.glyphs, "line %u blob %u: %d glyphs", i, b,
                  blob.num_glyphs);
            CHECK(blob.font_index >= 0 && blob.font_index < NUM_FONTS, "font index %d", blob.font_index);
            const cairo_text_extents_t &e = blob.extents;
            CHECK(isfinite(e.x_bearing) && isfinite(e.y_bearing) && isfinite(e.width) &&
                      isfinite(e.height) && isfinite(e.x_advance) && isfinite(e.y_advance),
                  "line %u blob %u: extents not finite", i, b);
        }
    }
}

// The loops below run over every word of a buffer; they are kept out of the
// coverage instrumentation (and not inlined into code that has it), which
// would only slow them down.
#define NO_COVERAGE __attribute__((noinline, no_sanitize("coverage")))

// A caller buffer of size words with kGuardWords guard words on either side.
struct Buffer {
    std::unique_ptr<uint32_t[]> words;
    size_t size;
    NO_COVERAGE Buffer(size_t n, uint32_t fill) : words(new uint32_t[n + 2 * kGuardWords]), size(n) {
        for (size_t i = 0; i < n + 2 * kGuardWords; i++)
            words[i] = (i < kGuardWords || i >= kGuardWords + n) ? kGuard : fill;
    }
    uint32_t *data() { return words.get() + kGuardWords; }
    uint32_t at(size_t i) const { return words[kGuardWords + i]; }
    // The first word that differs from other's, or size.
    NO_COVERAGE size_t mismatch(const Buffer &other) const {
        for (size_t i = 0; i < size; i++)
            if (words[kGuardWords + i] != other.words[kGuardWords + i]) return i;
        return size;
    }
    NO_COVERAGE bool all(uint32_t value) const {
        for (size_t i = 0; i < size; i++)
            if (words[kGuardWords + i] != value) return false;
        return true;
    }
    // The first word of a premultiplied ARGB32 buffer whose colour exceeds
    // its alpha, or size.
    NO_COVERAGE size_t not_premultiplied() const {
        for (size_t i = 0; i < size; i++) {
            const uint32_t p = words[kGuardWords + i];
            const uint32_t a = p >> 24;
            if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) return i;
        }
        return size;
    }
    void check_guards(const char *when) const {
        for (size_t i = 0; i < kGuardWords; i++) {
            CHECK(words[i] == kGuard, "%s: guard word %zu before the buffer is 0x%08x", when,
                  kGuardWords - i, words[i]);
            CHECK(words[kGuardWords + size + i] == kGuard,
                  "%s: guard word %zu after the buffer of %zu words is 0x%08x", when, i, size,
                  words[kGuardWords + size + i]);
        }
    }
};

// A render that fails must leave the buffer alone; -7 is for an indexed
// context without palette and nothing else. Every other render of a shape
// that was laid out succeeds: runs cairo cannot draw are refused at layout.
void check_render_result(int32_t rc, const Settings &s, const scrivel_shape_t *shape,
                         const Buffer &buffer, uint32_t fill) {
    const bool indexed = s.format != SCRIVEL_FORMAT_ARGB32;
    if (indexed && !s.has_palette) {
        CHECK(rc == SCRIVEL_ERR_NO_PALETTE, "indexed render without palette = %d", rc);
    } else {
        CHECK(rc == SCRIVEL_OK, "render = %d for a %d x %d shape", rc, shape->extents.buffer_width,
              shape->extents.buffer_height);
    }
    if (rc != SCRIVEL_OK) CHECK(buffer.all(fill), "failed render (%d) wrote into the buffer", rc);
}

// Renders twice into buffers of different prior contents (the second time
// mostly from the cache): both must succeed alike and give the same words,
// which also shows that every word of the buffer was written.
void render_and_check(scrivel_shape_t *shape, const Settings &s) {
    const size_t words = static_cast<size_t>(shape->extents.int_width) *
                         static_cast<size_t>(shape->extents.int_height);
    const bool too_large = words * pixels_per_word(s.format) > kMaxRenderPixels;
    if (g_verbose)
        fprintf(stderr, "  buffer %d x %d pixels, %zu words%s\n", shape->extents.buffer_width,
                shape->extents.buffer_height, words,
                too_large ? ": above the cap, not rendered" : "");
    if (too_large) return;
    Buffer first(words, kFillA);
    int64_t peak = 0;
    const int32_t rc = counted_render(shape, first.data(), &peak);
    const int64_t pixels = static_cast<int64_t>(shape->extents.buffer_width) *
                           static_cast<int64_t>(shape->extents.buffer_height);
    const int64_t allowed = kRenderMemoryFactor * 4 * pixels + kRenderMemorySlack;
    if (g_verbose)
        fprintf(stderr, "  render = %d, allocating at most %.1f MiB (%.1f x 4 bytes per pixel)\n",
                rc, peak / 1048576.0, pixels ? peak / (4.0 * pixels) : 0.0);
    CHECK(peak <= allowed,
          "a render into %d x %d pixels (%.1f MiB as ARGB32) allocated %.1f MiB, more than %.1f MiB",
          shape->extents.buffer_width, shape->extents.buffer_height, 4.0 * pixels / 1048576.0,
          peak / 1048576.0, allowed / 1048576.0);
    first.check_guards("first render");
    check_render_result(rc, s, shape, first, kFillA);
    if (rc != SCRIVEL_OK) return;
    if (s.format == SCRIVEL_FORMAT_ARGB32) {
        const size_t bad = first.not_premultiplied();
        CHECK(bad == words, "word %zu = 0x%08x is not premultiplied", bad, first.at(bad));
    }

    Buffer second(words, kFillB);
    const int32_t rc2 = scrivel_shape_render(shape, second.data());
    second.check_guards("second render");
    CHECK(rc2 == SCRIVEL_OK, "second render = %d after a first one succeeded", rc2);
    const size_t i = first.mismatch(second);
    CHECK(i == words, "renders differ at word %zu of %zu (row %zu): 0x%08x then 0x%08x", i, words,
          i / static_cast<size_t>(shape->extents.int_width), first.at(i), second.at(i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    scrivel_set_log_sink(on_log);
    g_verbose = getenv("FUZZ_RENDER_VERBOSE") != nullptr;
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Reader in(data, size);
    Settings s;
    s.format = in.u8(0) % 3;
    const uint8_t flags = in.u8(1);
    bool want_palette = flags & 1;
    uint32_t pal_end = in.u16(2) % 300, pal_start = in.u16(4) % 300;
    if (pal_start > pal_end) std::swap(pal_start, pal_end);
    const size_t entries = in.u8(6);
    s.requested_size = in.u32(8);
    s.degrees = static_cast<int32_t>(in.u32(12));
    const uint32_t font_color = in.u32(16), outline_color = in.u32(20), bg_color = in.u32(24);
    const size_t text_at = kHeader + 4 * entries;

    last_font_index = FALLBACK_FONT_INDEX;
    scrivel_t *ctx = nullptr;
    s.has_palette = false;
    if (want_palette) {
        ctx = context_for(&g_paletted[s.format], s.format);
        std::vector<uint32_t> colors(300, 0);
        for (size_t i = 0; i < entries && pal_start + i < colors.size(); i++)
            colors[pal_start + i] = in.u32(kHeader + 4 * i);
        const uint32_t before_start = ctx->palette_start, before_size = ctx->palette_size;
        Installed &installed = g_installed[s.format];
        const bool same = installed.ctx == ctx && installed.start == pal_start &&
                          installed.end == pal_end &&
                          std::equal(colors.begin() + pal_start, colors.begin() + pal_end,
                                     installed.colors + pal_start);
        // Installing the palette already in place would only empty the font
        // table (the cache is empty already): skip it, as font contexts are
        // slow to make and only fill the leak check with noise.
        const int32_t rc =
            same ? SCRIVEL_OK : scrivel_set_palette(ctx, pal_end, pal_start, colors.data());
        bool transparent = false;
        for (uint32_t i = pal_start; i < pal_end && i < 256; i++) transparent |= colors[i] == 0;
        const int32_t expected = (pal_start > 255 || pal_end > 256) ? SCRIVEL_ERR_PALETTE_SIZE
                                 : !transparent ? SCRIVEL_ERR_PALETTE_TRANSPARENT
                                                : SCRIVEL_OK;
        CHECK(rc == expected, "scrivel_set_palette(%u, %u) = %d, expected %d", pal_end, pal_start,
              rc, expected);
        if (rc == SCRIVEL_OK) {
            CHECK(ctx->palette_start == pal_start && ctx->palette_size == pal_end, "palette range");
            CHECK(std::equal(colors.begin() + pal_start, colors.begin() + pal_end,
                             ctx->palette + pal_start),
                  "palette entries not installed");
            installed.ctx = ctx;
            installed.start = pal_start;
            installed.end = pal_end;
            std::copy(colors.begin() + pal_start, colors.begin() + pal_end,
                      installed.colors + pal_start);
            s.has_palette = true;
        } else {
            // Refused: the earlier palette stays, so use a context without any.
            CHECK(ctx->palette_start == before_start && ctx->palette_size == before_size,
                  "a refused palette changed the range");
            want_palette = false;
        }
    }
    if (!want_palette) ctx = context_for(&g_plain[s.format], s.format);
    // Every input ends with an empty cache of the usual budget (below), so
    // only a small budget needs setting up here.
    if (flags & 2) reset_cache(ctx, static_cast<uint32_t>(in.u8(7)) * 256u);

    // Frames: the text bytes cut at NUL, each copied to its own exact
    // allocation so that reading past its terminator is caught.
    std::vector<Frame> frames;
    size_t at = text_at < size ? text_at : size;
    while (frames.size() < kMaxFrames) {
        const uint8_t *start = data + at;
        const void *nul = at < size ? memchr(start, 0, size - at) : nullptr;
        const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - start)
                               : size - at;
        Frame frame;
        frame.text.reset(new char[len + 1]);
        if (len) memcpy(frame.text.get(), start, len);
        frame.text[len] = '\0';
        for (size_t i = 0; i < len; i++) frame.newlines += start[i] == '\n';
        frames.push_back(std::move(frame));
        if (!nul) break;
        at += len + 1;
    }

    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    CHECK(shape && shape->needs_layout_update, "new shape");
    scrivel_shape_set_fontsize(shape, s.requested_size);
    scrivel_shape_set_rotation(shape, s.degrees);
    scrivel_shape_set_line_alignment(shape, (flags >> 3) & 3u);
    s.exact = (flags & 32) != 0;
    scrivel_shape_set_exact_box(shape, s.exact);
    CHECK(scrivel_shape_set_spacing(shape, (flags >> 6) & 1u) == SCRIVEL_OK, "spacing");
    scrivel_shape_set_font_color(shape, font_color);
    scrivel_shape_set_outline_color(shape, outline_color);
    scrivel_shape_set_bg_color(shape, bg_color);

    const bool rotation_ok = s.degrees >= -180 && s.degrees <= 180;
    const double pd = trunc(static_cast<double>(s.requested_size) * 0.7);
    const bool margins_fit = 2 * ceil(pd * 0.03) <= SCRIVEL_MAX_WIDTH;
    bool laid_out = false;
    for (const Frame &frame : frames) {
        scrivel_shape_set_text(shape, frame.text.get());
        const int32_t rc = scrivel_shape_update(shape);
        if (g_verbose)
            fprintf(stderr, "frame: format %u, size %u, %d degrees, palette %d, %zu bytes: layout = %d\n",
                    s.format, s.requested_size, s.degrees, s.has_palette,
                    strlen(frame.text.get()), rc);
        const char *text = scrivel_err_to_str(rc);
        CHECK(text && text[0], "no text for result %d", rc);
        const bool too_many_lines =
            frame.newlines >= SCRIVEL_MAX_LINES && !is_text_empty(frame.text.get());
        if (!rotation_ok)
            CHECK(rc == SCRIVEL_ERR_ROTATION, "rotation %d degrees: layout = %d", s.degrees, rc);
        else if (too_many_lines)
            CHECK(rc == SCRIVEL_ERR_TEXT, "%zu newlines: layout = %d", frame.newlines, rc);
        else if (!margins_fit)
            CHECK(rc == SCRIVEL_ERR_WIDTH, "size %u: layout = %d", s.requested_size, rc);
        else if (pd >= 65536)  // FreeType refuses the size: no glyph can be made
            CHECK(rc == SCRIVEL_OK || rc == SCRIVEL_ERR_WIDTH || rc == SCRIVEL_ERR_INTERNAL,
                  "size %u: layout = %d", s.requested_size, rc);
        else
            CHECK(rc == SCRIVEL_OK || rc == SCRIVEL_ERR_WIDTH || rc == SCRIVEL_ERR_RUN_SIZE,
                  "layout = %d", rc);
        CHECK(shape->needs_layout_update == (rc != SCRIVEL_OK), "needs_layout_update after %d", rc);
        laid_out = rc == SCRIVEL_OK;
        if (!laid_out) continue;
        CHECK(scrivel_shape_update(shape) == SCRIVEL_OK, "repeated layout");
        check_layout(shape, s, frame);
        render_and_check(shape, s);
    }

    if (laid_out && (flags & 4)) {
        // Colours need no new layout; the next render uses them.
        scrivel_shape_set_font_color(shape, outline_color);
        scrivel_shape_set_outline_color(shape, bg_color);
        scrivel_shape_set_bg_color(shape, font_color);
        CHECK(!shape->needs_layout_update, "a colour change asked for a layout");
        render_and_check(shape, s);
    }
    scrivel_shape_destroy(shape);
    // Release this input's entries now: what an input allocates it frees, so
    // libFuzzer's per-input leak check stays meaningful.
    reset_cache(ctx, BLOB_CACHE_CAPACITY);
    return 0;
}
