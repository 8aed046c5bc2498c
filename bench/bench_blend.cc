// The library's blend on its own, every frame format at 1920x1080, against
// the memory floor: a copy of exactly the spans it visits.
//
// The overlays are those of bench_gst's pipelines, drawn by the library: a
// clock ("2026-12-23 15:43:08") at the top left and a camera name ("Kamera
// 3 · الكاميرا ٣") at the bottom right, size 48, white with a black outline,
// each 25 pixels from the frame's edges. Per format:
//
//   prepare   the conversion of both overlays (warm, median of 50)
//   warm      an apply to a frame in the caches (median of 200)
//   cold      an apply after 64 MiB were written (median of 100): neither
//             the frame nor the converted overlay is in a cache, as in a
//             live pipeline
//   copy      the floor: a copy of the spans' bytes from the frame into
//             another frame at the same places, cold as above (median of 100)
//   band      the floor the bench_gst figures use: the bytes the blend moves
//             (its spans read and written, the converted overlay read) over
//             memcpy's bandwidth from memory (256 MiB, best of 3)
//
// and for the formats of one plane the time per pixel of the spans. Last,
// the RGB formats of 4 bytes a pixel against GRAY8 (I420's luma plane
// alone), per pixel and per byte of the spans.
//
//   bench_blend [--width=1920] [--height=1080]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blend/engine.h"
#include "blend/frame_format.h"
#include "dazurivedi.h"

namespace {

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Writes 64 MiB, so that neither the frame nor the converted overlay is in a cache.
void flush_caches(std::vector<uint8_t> &scratch) {
    for (size_t i = 0; i < scratch.size(); i += 64) scratch[i]++;
    asm volatile("" ::: "memory");
}

double memory_bandwidth() {
    const size_t bytes = size_t(128) << 20;
    uint8_t *a = static_cast<uint8_t *>(aligned_alloc(4096, bytes));
    uint8_t *b = static_cast<uint8_t *>(aligned_alloc(4096, bytes));
    memset(a, 1, bytes);
    memset(b, 2, bytes);
    double best = 0;
    for (int run = 0; run < 3; run++) {
        const int64_t start = now_ns();
        memcpy(run % 2 ? a : b, run % 2 ? b : a, bytes);
        asm volatile("" ::: "memory");
        best = std::max(best, 2.0 * double(bytes) / (double(now_ns() - start) / 1e9));
    }
    free(a);
    free(b);
    return best;
}

struct Drawn {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0, words_per_row = 0;
};

Drawn draw(scrivel_t *ctx, const char *text) {
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, text);
    scrivel_shape_set_exact_box(shape, true);
    Drawn d;
    if (scrivel_shape_update(shape) != SCRIVEL_OK) {
        fprintf(stderr, "cannot lay out %s\n", text);
        exit(1);
    }
    d.width = scrivel_shape_get_buffer_width(shape);
    d.height = scrivel_shape_get_buffer_height(shape);
    d.words_per_row = scrivel_shape_get_int_width(shape);
    d.pixels.resize(size_t(d.words_per_row) * scrivel_shape_get_int_height(shape) + 1);
    scrivel_shape_render(shape, d.pixels.data());
    scrivel_shape_destroy(shape);
    return d;
}

const struct {
    const char *name;
    uint32_t format;
} kFormats[] = {
    {"I420", SCRIVEL_FRAME_I420}, {"YV12", SCRIVEL_FRAME_YV12}, {"NV12", SCRIVEL_FRAME_NV12},
    {"NV21", SCRIVEL_FRAME_NV21}, {"Y42B", SCRIVEL_FRAME_Y42B}, {"Y444", SCRIVEL_FRAME_Y444},
    {"YUY2", SCRIVEL_FRAME_YUY2}, {"UYVY", SCRIVEL_FRAME_UYVY}, {"GRAY8", SCRIVEL_FRAME_GRAY8},
    {"BGRA", SCRIVEL_FRAME_BGRA}, {"RGBA", SCRIVEL_FRAME_RGBA}, {"ARGB", SCRIVEL_FRAME_ARGB},
    {"ABGR", SCRIVEL_FRAME_ABGR}, {"BGRx", SCRIVEL_FRAME_BGRx}, {"RGBx", SCRIVEL_FRAME_RGBx},
    {"xRGB", SCRIVEL_FRAME_xRGB}, {"xBGR", SCRIVEL_FRAME_xBGR}, {"RGB", SCRIVEL_FRAME_RGB},
    {"BGR", SCRIVEL_FRAME_BGR},
};

int int_option(int argc, char **argv, const char *name, int fallback) {
    const size_t n = strlen(name);
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atoi(argv[i] + n + 1);
    return fallback;
}

struct PerPixel {
    double warm = 0, cold = 0, bytes_per_pixel = 0;
};

}  // namespace

int main(int argc, char **argv) {
    const int width = int_option(argc, argv, "--width", 1920), height = int_option(argc, argv, "--height", 1080);
    scrivel_t *ctx = nullptr;
    if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) return 1;
    const Drawn clock = draw(ctx, "2026-12-23 15:43:08"), camera = draw(ctx, "Kamera 3 · الكاميرا ٣");
    const scrivel_overlay_t overlays[2] = {
        {clock.pixels.data(), size_t(clock.words_per_row) * 4, 25, 25, clock.width, clock.height},
        {camera.pixels.data(), size_t(camera.words_per_row) * 4, width - 25 - camera.width,
         height - 25 - camera.height, camera.width, camera.height},
    };
    std::vector<uint8_t> scratch(size_t(64) << 20);
    const double bandwidth = memory_bandwidth();
    printf("== The library's blend of two overlays (%d x %d and %d x %d) onto %d x %d frames; cold: after writing "
           "64 MiB; copy: the spans' bytes copied, cold; band: the blend's bytes over memcpy's bandwidth (%.1f GB/s)\n",
           clock.width, clock.height, camera.width, camera.height, width, height, bandwidth / 1e9);
    printf("%-6s %10s %10s %12s %10s %10s %10s %8s %10s %8s %16s\n", "", "span bytes", "data bytes", "prepare [us]",
           "warm [us]", "cold [us]", "copy [us]", "ratio", "band [us]", "ratio", "ns/px warm/cold");
    PerPixel gray, words[4];
    int n_words = 0;
    for (const auto &fc : kFormats) {
        const blend::FrameFormat &f = *blend::find_frame_format(fc.format);
        // Planes one after the other, rows of whole units rounded up to 4 bytes.
        size_t offsets[3] = {}, size = 0;
        ptrdiff_t strides[3] = {};
        for (int p = 0; p < f.n_planes; p++) {
            int row_bytes = 0, rows = 0;
            for (int c = 0; c < f.n_components; c++) {
                const blend::ComponentLayout &l = f.component[c];
                if (l.plane != p) continue;
                row_bytes = std::max(row_bytes, ((width + (1 << l.w_sub) - 1) >> l.w_sub) * l.pstride);
                rows = (height + (1 << l.h_sub) - 1) >> l.h_sub;
            }
            strides[p] = (row_bytes + 3) & ~3;
            offsets[p] = size;
            size += size_t(strides[p]) * rows;
        }
        std::vector<uint8_t> frame(size, 0x60), other(size, 0x60);
        if (f.n_components == 4)
            for (size_t i = size_t(f.component[3].poffset); i < size; i += 4) frame[i] = 255;
        uint8_t *planes[3] = {};
        for (int p = 0; p < f.n_planes; p++) planes[p] = frame.data() + offsets[p];

        const scrivel_frame_t description{fc.format, width, height, SCRIVEL_MATRIX_BT709, SCRIVEL_RANGE_LIMITED, 0};
        scrivel_blend_t *blend = nullptr;
        scrivel_blend_create(&blend);
        std::vector<double> prepare, warm, cold, copy;
        for (int i = 0; i < 50; i++) {
            const int64_t start = now_ns();
            scrivel_blend_prepare(blend, overlays, 2, &description);
            prepare.push_back(double(now_ns() - start) / 1e3);
        }
        for (int i = 0; i < 200; i++) {
            const int64_t start = now_ns();
            scrivel_blend_apply(blend, planes, strides);
            warm.push_back(double(now_ns() - start) / 1e3);
        }
        for (int i = 0; i < 100; i++) {
            flush_caches(scratch);
            const int64_t start = now_ns();
            scrivel_blend_apply(blend, planes, strides);
            cold.push_back(double(now_ns() - start) / 1e3);
        }
        struct Span {
            size_t at, length;
        };
        std::vector<Span> spans;
        blend->for_each_span([&](int plane, int row, uint32_t offset, uint32_t length) {
            spans.push_back({offsets[plane] + size_t(row) * size_t(strides[plane]) + offset, length});
        });
        for (int i = 0; i < 100; i++) {
            flush_caches(scratch);
            const int64_t start = now_ns();
            for (const Span &s : spans) memcpy(other.data() + s.at, frame.data() + s.at, s.length);
            asm volatile("" ::: "memory");
            copy.push_back(double(now_ns() - start) / 1e3);
        }
        size_t span_bytes = 0, data_bytes = 0;
        scrivel_blend_get_sizes(blend, &span_bytes, &data_bytes);
        scrivel_blend_destroy(blend);
        const double band = (2.0 * double(span_bytes) + double(data_bytes)) / bandwidth * 1e6;
        std::string per_pixel = "-";
        if (f.n_planes == 1) {
            const double bytes_per_pixel = f.component[0].pstride, pixels = double(span_bytes) / bytes_per_pixel;
            char text[40];
            snprintf(text, sizeof text, "%.3f/%.3f", median(warm) * 1e3 / pixels, median(cold) * 1e3 / pixels);
            per_pixel = text;
            const PerPixel p{median(warm) * 1e3 / pixels, median(cold) * 1e3 / pixels, bytes_per_pixel};
            if (fc.format == SCRIVEL_FRAME_GRAY8) gray = p;
            if (bytes_per_pixel == 4 && f.n_components == 4 && n_words < 4) words[n_words++] = p;
        }
        printf("%-6s %10zu %10zu %12.1f %10.2f %10.2f %10.2f %7.2fx %10.2f %7.2fx %16s\n", fc.name, span_bytes,
               data_bytes, median(prepare), median(warm), median(cold), median(copy), median(cold) / median(copy),
               band, median(cold) / band, per_pixel.c_str());
        fflush(stdout);
    }
    printf("BGRA, RGBA, ARGB, ABGR against GRAY8 (I420's luma plane alone), per pixel of the spans (warm, cold) "
           "and per byte:\n");
    for (int i = 0; i < n_words; i++)
        printf("  %s: per pixel %.2fx, %.2fx; per byte %.2fx, %.2fx\n", kFormats[9 + i].name,
               words[i].warm / gray.warm, words[i].cold / gray.cold, words[i].warm / gray.warm / 4,
               words[i].cold / gray.cold / 4);
    scrivel_destroy(ctx);
    return 0;
}
