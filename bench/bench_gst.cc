// Overlay cost per frame in live pipelines, and the element's blend against
// the memory floor.
//
// 1. Pipelines: a date-and-time clock and a two-script camera name, drawn
//    by two scriveloverlay elements and by clockoverlay + textoverlay
//    (Pango, at the same glyph size), measured in the same run, per format
//    and frame size:
//
//      videotestsrc is-live=true num-buffers=N ! video/x-raw,format=F,WxH,30/1
//        ! <clock overlay> ! <camera-name overlay> ! fakesink
//
//    A buffer probe on the first overlay's sink pad and one on the second
//    overlay's source pad time every frame (one streaming thread runs both
//    elements). A frame is a text-change frame when the wall-clock second at
//    its first probe differs from the previous frame's (both clocks read the
//    wall clock); the first frame (fonts opened, everything drawn) is left
//    out. Each round gives the median of its steady frames and of its change
//    frames; the figures are the medians of the rounds. A one-frame run per
//    overlay with an allocation answer that asks for the overlay composition
//    meta shows the rectangles each pipeline blends.
//
// 2. Blend: the same two overlays, drawn by the element's picture and
//    converted by its blend for each format it handles (1920x1080), then
//    blended into one frame again and again (warm caches) and after the
//    caches were flushed by writing 64 MiB (cold, as in a live pipeline).
//    The floor is the bytes the blend moves (the frame bytes of its spans
//    read and written, and the converted overlay read) over memcpy's
//    bandwidth measured in the same run: in cache (a 256 KiB copy) for the
//    warm figure, from memory (256 MiB) for the cold one. GStreamer's blend of the same composition (warm) and the
//    conversion after a change are shown next to it.
//
//    The same two elements with nothing to draw, and silent, show what the
//    elements' own per-buffer work and the pipeline's cost (1080p).
//
// 3. CPU (--cpu=0 leaves it out): the same two pairs at 1080p, and two
//    identity elements in their place (the floor), after a black source:
//    the whole process's CPU time (user + system, every thread) per frame
//    of non-live pipelines, --cpu-frames=N frames a run (18000 unless
//    given), the three alternating in this process; and, in live 30 fps
//    pipelines of --live-frames=N frames (1800; 0 leaves either part out),
//    each a process of its own and all of a round at once, the streaming
//    thread's CPU time from the first overlay's sink pad to the last one's
//    source pad (the caches are cold there, as in a live pipeline), per
//    frame and per steady frame, with the two elements with nothing to
//    draw and silent, and with --compare=PATH another build's pair in the
//    same rounds. The floor is subtracted from both.
//
// 4. The drop-ins (--dropins=1, the default; --dropin-formats=I420,NV12):
//    scriveltextoverlay, scrivelclockoverlay and scriveltimeoverlay each
//    alone at 1080p, next to scriveloverlay drawing the same text at the
//    same glyph size and to their Pango counterpart on the same line, and
//    subtitles through subparse (a new one every half second): the
//    drop-in's and textoverlay's time per change frame.
//
// 5. A large clock (--large=1): font-size 600 in a live 1080p I420
//    pipeline, 1.1 million pixels, more than the element draws in the
//    streaming thread: the streaming thread's time per steady and per
//    change frame (median of the round medians, and the longest change
//    frame of all rounds). --plugin=PATH runs every pipeline with another
//    build of the plugin (an earlier one, to compare in the same run).
//
//   bench_gst [--rounds=N] [--seconds=N] [--sizes=720,1080,2160]
//             [--formats=I420,NV12,BGRA] [--pipelines=0] [--blend=0]
//             [--cpu=0] [--cpu-frames=N] [--live-frames=N] [--compare=PATH]
//             [--dropins=0] [--dropin-formats=I420,NV12] [--large=1] [--plugin=PATH]
#include <glib/gstdio.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blend.h"
#include "fontdesc.h"
#include "picture.h"

namespace {

const char *const kTimeFormat = "%Y-%m-%d %H:%M:%S";
const char *const kCamera = "Kamera 3 · الكاميرا ٣";

// The two overlays of each pipeline, named first and last. The library
// draws font-size 48 at 33-pixel glyphs; Pango's "Sans 28" without
// auto-resize (which would scale the font with the frame width) draws the
// same texts within 1 % of that width at every frame size, both with a
// black outline and no shadow.
struct Overlays {
    std::string clock, camera;
    std::string both() const { return clock + " ! " + camera; }
};

Overlays scrivel_overlays() {
    return {std::string("scriveloverlay name=first time-mode=wall-clock time-format=\"") + kTimeFormat +
                "\" font-size=48",
            std::string("scriveloverlay name=last text=\"") + kCamera +
                "\" font-size=48 halignment=right valignment=bottom"};
}

// The same elements with nothing to draw (every colour transparent): what
// is left is the elements' own per-buffer work (settings, the clock's
// second, nothing mapped) and the pipeline's; silent elements return at
// once, leaving the pipeline's alone.
Overlays scrivel_transparent() {
    const Overlays o = scrivel_overlays();
    const std::string none = " color=0 outline-color=0 background-color=0";
    return {o.clock + none, o.camera + none};
}

Overlays scrivel_silent() {
    const Overlays o = scrivel_overlays();
    return {o.clock + " silent=true", o.camera + " silent=true"};
}

Overlays pango_overlays() {
    return {std::string("clockoverlay name=first time-format=\"") + kTimeFormat +
                "\" font-desc=\"Sans 28\" auto-resize=false draw-shadow=false",
            std::string("textoverlay name=last text=\"") + kCamera +
                "\" font-desc=\"Sans 28\" auto-resize=false draw-shadow=false halignment=right valignment=bottom"};
}

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Size {
    int width, height;
    std::string name() const { return std::to_string(height) + "p"; }
};

Size size_of(int height) { return Size{height * 16 / 9, height}; }

// ---- Pipelines -------------------------------------------------------------------

struct Timing {
    int64_t started = 0;
    int64_t second = -1;
    bool change = false;
    std::vector<double> steady_us, change_us;
    int frames = 0;
};

GstPadProbeReturn before_overlays(GstPad *, GstPadProbeInfo *, gpointer data) {
    Timing *t = static_cast<Timing *>(data);
    const int64_t second = g_get_real_time() / G_USEC_PER_SEC;
    t->change = second != t->second;
    t->second = second;
    t->started = now_ns();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn after_overlays(GstPad *, GstPadProbeInfo *, gpointer data) {
    Timing *t = static_cast<Timing *>(data);
    const double us = double(now_ns() - t->started) / 1000.0;
    if (t->frames++ > 0) (t->change ? t->change_us : t->steady_us).push_back(us);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn ask_for_compositions(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    gst_query_add_allocation_meta(query, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
    return GST_PAD_PROBE_HANDLED;
}

GstPadProbeReturn read_rectangles(GstPad *, GstPadProbeInfo *info, gpointer data) {
    std::string *out = static_cast<std::string *>(data);
    GstVideoOverlayCompositionMeta *meta =
        gst_buffer_get_video_overlay_composition_meta(GST_PAD_PROBE_INFO_BUFFER(info));
    if (!meta || !out->empty()) return GST_PAD_PROBE_OK;
    for (guint i = 0; i < gst_video_overlay_composition_n_rectangles(meta->overlay); i++) {
        gint x, y;
        guint w, h;
        gst_video_overlay_rectangle_get_render_rectangle(
            gst_video_overlay_composition_get_rectangle(meta->overlay, i), &x, &y, &w, &h);
        *out += (i ? " + " : "") + std::to_string(w) + "x" + std::to_string(h);
    }
    return GST_PAD_PROBE_OK;
}

GstElement *named(GstElement *pipeline, const char *name) {
    GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!e) {
        fprintf(stderr, "no element %s\n", name);
        exit(1);
    }
    gst_object_unref(e);
    return e;
}

// A probe on the element's video sink pad ("sink", or "video_sink" for the
// Pango overlays) or source pad.
void add_probe(GstElement *element, GstPadDirection direction, GstPadProbeType type, GstPadProbeCallback probe,
               gpointer data) {
    GstPad *pad = direction == GST_PAD_SRC ? gst_element_get_static_pad(element, "src")
                                           : gst_element_get_static_pad(element, "sink");
    if (!pad) pad = gst_element_get_static_pad(element, "video_sink");
    gst_pad_add_probe(pad, type, probe, data, nullptr);
    gst_object_unref(pad);
}

// Runs the pipeline to its end; exits on an error or after the timeout.
void play(GstElement *pipeline, int timeout_seconds) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, timeout_seconds * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!m || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        if (m) gst_message_parse_error(m, &error, nullptr);
        fprintf(stderr, "pipeline failed: %s\n", error ? error->message : "timeout");
        exit(1);
    }
    gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

GstElement *make_pipeline(const std::string &format, const Size &size, int frames, bool live,
                          const std::string &overlays, const std::string &source = "") {
    const std::string description = "videotestsrc " + source + "is-live=" + std::string(live ? "true" : "false") +
                                    " num-buffers=" + std::to_string(frames) + " ! video/x-raw,format=" + format +
                                    ",width=" + std::to_string(size.width) + ",height=" +
                                    std::to_string(size.height) + ",framerate=30/1 ! " + overlays +
                                    " ! fakesink";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        fprintf(stderr, "%s: %s\n", description.c_str(), error->message);
        exit(1);
    }
    return pipeline;
}

struct Figures {
    std::vector<double> steady, change;  // one median per round
    size_t steady_frames = 0, change_frames = 0;
    double longest_change = 0;
};

// Times the frames from the video sink pad of element "first" to the source
// pad of element `last`.
void measure_round(const std::string &format, const Size &size, int frames, const Overlays &overlays,
                   Figures *f, const char *last = "last") {
    GstElement *pipeline = make_pipeline(format, size, frames, true, overlays.both());
    Timing t;
    add_probe(named(pipeline, "first"), GST_PAD_SINK, GST_PAD_PROBE_TYPE_BUFFER, before_overlays, &t);
    add_probe(named(pipeline, last), GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, after_overlays, &t);
    play(pipeline, frames / 30 + 60);
    gst_object_unref(pipeline);
    f->steady.push_back(median(t.steady_us));
    f->change.push_back(median(t.change_us));
    f->steady_frames += t.steady_us.size();
    f->change_frames += t.change_us.size();
    for (const double us : t.change_us) f->longest_change = std::max(f->longest_change, us);
}

// The rectangles that one overlay alone (element `name`) attaches to a frame.
std::string rectangles(const std::string &format, const Size &size, const std::string &overlay, const char *name) {
    GstElement *pipeline = make_pipeline(format, size, 1, false, overlay);
    std::string out;
    GstElement *element = named(pipeline, name);
    add_probe(element, GST_PAD_SRC, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, ask_for_compositions, nullptr);
    add_probe(element, GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, read_rectangles, &out);
    play(pipeline, 60);
    gst_object_unref(pipeline);
    return out.empty() ? "(none attached)" : out;
}

void run_pipelines(const std::vector<std::string> &formats, const std::vector<int> &heights, int rounds,
                   int seconds) {
    const int frames = seconds * 30;
    printf("== GStreamer overlays: %d live frames at 30/s per round, %d rounds, median of round medians\n", frames,
           rounds);
    printf("%-5s %-6s %12s %12s %8s %12s %12s %8s %8s\n", "", "", "steady", "", "", "change", "", "", "frames");
    printf("%-5s %-6s %12s %12s %8s %12s %12s %8s %8s\n", "", "", "scrivel [us]", "pango [us]", "ratio",
           "scrivel [us]", "pango [us]", "ratio", "changes");
    for (const int height : heights) {
        const Size size = size_of(height);
        for (const std::string &format : formats) {
            Figures scrivel, pango;
            for (int r = 0; r < rounds; r++) {
                // Alternating, so that neither always runs on a warmer machine.
                measure_round(format, size, frames, scrivel_overlays(), &scrivel);
                measure_round(format, size, frames, pango_overlays(), &pango);
            }
            printf("%-5s %-6s %12.1f %12.1f %7.3fx %12.1f %12.1f %7.3fx %8zu\n", format.c_str(),
                   size.name().c_str(), median(scrivel.steady), median(pango.steady),
                   median(scrivel.steady) / median(pango.steady), median(scrivel.change), median(pango.change),
                   median(scrivel.change) / median(pango.change), scrivel.change_frames);
            fflush(stdout);
        }
    }
    const Size size = size_of(heights.front());
    for (const auto &[name, overlays] : {std::pair{"scrivel", scrivel_overlays()}, {"pango", pango_overlays()}})
        printf("rectangles (%s, %s): clock %s, camera %s\n", name, size.name().c_str(),
               rectangles(formats.front(), size, overlays.clock, "first").c_str(),
               rectangles(formats.front(), size, overlays.camera, "last").c_str());
}

// The steady frames of the two elements with nothing to draw and silent, at
// one size, next to drawing.
void run_per_buffer(const std::vector<std::string> &formats, int height, int rounds, int seconds) {
    const Size size = size_of(height);
    printf("\n== scriveloverlay x 2 per steady frame, %s, %d rounds: drawing, nothing to draw, silent [us]\n",
           size.name().c_str(), rounds);
    for (const std::string &format : formats) {
        Figures drawing, transparent, silent;
        for (int r = 0; r < rounds; r++) {
            measure_round(format, size, seconds * 30, scrivel_overlays(), &drawing);
            measure_round(format, size, seconds * 30, scrivel_transparent(), &transparent);
            measure_round(format, size, seconds * 30, scrivel_silent(), &silent);
        }
        printf("%-5s %8.1f %8.1f %8.1f\n", format.c_str(), median(drawing.steady), median(transparent.steady),
               median(silent.steady));
        fflush(stdout);
    }
}

// A clock too large to draw between two frames, alone (identity marks the
// end of the timed part).
void run_large(int rounds, int seconds) {
    const Size size = size_of(1080);
    const Overlays large{std::string("scriveloverlay name=first time-mode=wall-clock time-format=\"") + "%H:%M:%S" +
                             "\" font-size=600",
                         "identity name=last"};
    Figures f;
    for (int r = 0; r < rounds; r++) measure_round("I420", size, seconds * 30, large, &f);
    printf("\n== A clock at font-size 600, I420 1080p, %d rounds [us]: steady %.1f, change %.1f, longest change %.1f "
           "(%zu change frames)\n",
           rounds, median(f.steady), median(f.change), f.longest_change, f.change_frames);
}

// ---- CPU ---------------------------------------------------------------------------

double process_cpu_seconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_us() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The pipeline of one kind: the two scriveloverlay elements, the Pango
// pair, or two identity elements in their place (the floor).
std::string cpu_overlays(const std::string &kind) {
    if (kind == "scrivel") return scrivel_overlays().both();
    if (kind == "pango") return pango_overlays().both();
    if (kind == "nothing") return scrivel_transparent().both();
    if (kind == "silent") return scrivel_silent().both();
    return "identity name=first ! identity name=last";
}

GstElement *cpu_pipeline(const std::string &format, int frames, bool live, const std::string &kind) {
    return make_pipeline(format, size_of(1080), frames, live, cpu_overlays(kind), "pattern=black ");
}

// The streaming thread's CPU time between the first overlay's sink pad and
// the last one's source pad, summed over the frames after the first, and
// that of each steady frame: one whose wall-clock second is the previous
// frame's (the clock's text changes with the second).
struct ThreadCpu {
    double started = 0, total = 0;
    int frames = 0;
    int64_t second = -1;
    bool change = false;
    std::vector<double> steady;
};

GstPadProbeReturn cpu_before(GstPad *, GstPadProbeInfo *, gpointer data) {
    ThreadCpu *t = static_cast<ThreadCpu *>(data);
    const int64_t second = g_get_real_time() / G_USEC_PER_SEC;
    t->change = second != t->second;
    t->second = second;
    t->started = thread_cpu_us();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn cpu_after(GstPad *, GstPadProbeInfo *, gpointer data) {
    ThreadCpu *t = static_cast<ThreadCpu *>(data);
    const double us = thread_cpu_us() - t->started;
    if (t->frames++ == 0) return GST_PAD_PROBE_OK;
    t->total += us;
    if (!t->change) t->steady.push_back(us);
    return GST_PAD_PROBE_OK;
}

// In a child process of its own: a live 30 fps pipeline of `frames` frames
// (after a short non-live run of the same pipeline that opened its fonts);
// prints the streaming thread's CPU inside the overlays (the mean of all
// frames, and the median of the steady frames) and the whole process's CPU
// while it ran, per frame, in us.
int cpu_child(const std::string &format, const std::string &kind, int frames) {
    play(cpu_pipeline(format, 30, false, kind), 60);
    GstElement *pipeline = cpu_pipeline(format, frames, true, kind);
    ThreadCpu inside;
    add_probe(named(pipeline, "first"), GST_PAD_SINK, GST_PAD_PROBE_TYPE_BUFFER, cpu_before, &inside);
    add_probe(named(pipeline, "last"), GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, cpu_after, &inside);
    const double start = process_cpu_seconds();
    play(pipeline, frames / 30 + 60);
    const double whole = (process_cpu_seconds() - start) / frames * 1e6;
    gst_object_unref(pipeline);
    printf("%.3f %.3f %.3f\n", inside.total / std::max(1, inside.frames - 1), median(inside.steady), whole);
    return 0;
}

// The sixth, with --compare=PATH: the scriveloverlay pair of another build
// of the plugin, in the same rounds.
const char *const kCpuKinds[] = {"floor", "scrivel", "pango", "nothing", "silent", "scrivel"};
constexpr int kKinds = 6;

std::string ratios_text(const std::vector<double> &scrivel, const std::vector<double> &pango) {
    std::string text;
    for (size_t r = 0; r < scrivel.size(); r++) {
        char ratio[32];
        snprintf(ratio, sizeof ratio, "%s%.3f", r ? ", " : "", scrivel[r] / pango[r]);
        text += ratio;
    }
    return text;
}

// Whole-process CPU (user + system, every thread) per frame of non-live
// pipelines run back to back in this process, the three kinds alternating
// for the rounds, the floor subtracted.
void run_cpu_whole(const std::vector<std::string> &formats, int rounds, int frames) {
    printf("\n== Whole-process CPU per frame, 1080p, non-live, black source, %d frames a run, %d rounds alternating, "
           "the floor (two identity elements) subtracted: median of rounds [us]\n",
           frames, rounds);
    printf("%-5s %10s %14s %14s %8s   %s\n", "", "floor", "scrivel x 2", "pango pair", "ratio", "ratio per round");
    for (const char *kind : kCpuKinds) play(cpu_pipeline(formats.front(), 30, false, kind), 60);
    for (const std::string &format : formats) {
        std::vector<double> floor, scrivel, pango;
        for (int r = 0; r < rounds; r++) {
            double us[3];
            for (int k = 0; k < 3; k++) {
                GstElement *pipeline = cpu_pipeline(format, frames, false, kCpuKinds[k]);
                const double start = process_cpu_seconds();
                play(pipeline, 600);
                us[k] = (process_cpu_seconds() - start) / frames * 1e6;
                gst_object_unref(pipeline);
            }
            floor.push_back(us[0]);
            scrivel.push_back(us[1] - us[0]);
            pango.push_back(us[2] - us[0]);
        }
        printf("%-5s %10.1f %14.2f %14.1f %7.3fx   %s\n", format.c_str(), median(floor), median(scrivel),
               median(pango), median(scrivel) / median(pango), ratios_text(scrivel, pango).c_str());
        fflush(stdout);
    }
}

// The streaming thread's CPU inside the overlays of live pipelines, each a
// process of its own, every format and kind of a round at once (a live
// pipeline leaves the machine mostly idle); the floor subtracted.
void run_cpu_live(const std::vector<std::string> &formats, int rounds, int frames, const char *plugin,
                  const char *compare) {
    const int kinds = compare ? kKinds : kKinds - 1;
    printf("\n== Streaming thread's CPU inside the overlays per frame, 1080p, live 30 fps, black source, %d frames a "
           "run, %d rounds, the floor (two identity elements) subtracted: median of rounds [us]\n",
           frames, rounds);
    printf("%-5s %10s %14s %14s %8s   %s\n", "", "floor", "scrivel x 2", "pango pair", "ratio", "ratio per round");
    std::vector<std::vector<std::vector<double>>> us(formats.size(), std::vector<std::vector<double>>(kKinds)),
        whole = us, steady = us;
    for (int r = 0; r < rounds; r++) {
        std::vector<FILE *> children;
        for (const std::string &format : formats)
            for (int k = 0; k < kinds; k++) {
                const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --plugin=" +
                                            (k == kKinds - 1 ? compare : plugin) + " --cpu-child=" + format + ":" +
                                            kCpuKinds[k] + ":" + std::to_string(frames);
                children.push_back(popen(command.c_str(), "r"));
            }
        size_t c = 0;
        for (size_t f = 0; f < formats.size(); f++)
            for (int k = 0; k < kinds; k++, c++) {
                double value = 0, steady_value = 0, process = 0;
                if (!children[c] || fscanf(children[c], "%lf %lf %lf", &value, &steady_value, &process) != 3 ||
                    pclose(children[c]) != 0) {
                    fprintf(stderr, "a CPU child failed (%s, %s)\n", formats[f].c_str(), kCpuKinds[k]);
                    exit(1);
                }
                us[f][k].push_back(value);
                steady[f][k].push_back(steady_value);
                whole[f][k].push_back(process);
            }
    }
    for (size_t f = 0; f < formats.size(); f++) {
        std::vector<double> scrivel, pango;
        for (int r = 0; r < rounds; r++) {
            scrivel.push_back(us[f][1][r] - us[f][0][r]);
            pango.push_back(us[f][2][r] - us[f][0][r]);
        }
        printf("%-5s %10.1f %14.2f %14.1f %7.3fx   %s\n", formats[f].c_str(), median(us[f][0]), median(scrivel),
               median(pango), median(scrivel) / median(pango), ratios_text(scrivel, pango).c_str());
        fflush(stdout);
    }
    printf("Steady frames only, and the two scriveloverlay elements with nothing to draw and silent, the floor "
           "subtracted (median of rounds of each run's median) [us]:\n");
    printf("%-5s %14s %14s %14s %14s %14s\n", "", "scrivel x 2", "pango pair", "nothing", "silent",
           compare ? "compared" : "");
    for (size_t f = 0; f < formats.size(); f++) {
        double d[kKinds] = {};
        for (int k = 1; k < kinds; k++) {
            std::vector<double> v;
            for (int r = 0; r < rounds; r++) v.push_back(steady[f][k][r] - steady[f][0][r]);
            d[k] = median(v);
        }
        printf("%-5s %14.2f %14.1f %14.2f %14.2f", formats[f].c_str(), d[1], d[2], d[3], d[4]);
        if (compare) printf(" %14.2f", d[5]);
        printf("\n");
    }
    if (compare) {
        printf("The pair of %s, all frames, the floor subtracted [us]:\n", compare);
        for (size_t f = 0; f < formats.size(); f++) {
            std::vector<double> other;
            for (int r = 0; r < rounds; r++) other.push_back(us[f][5][r] - us[f][0][r]);
            printf("%-5s %14.2f\n", formats[f].c_str(), median(other));
        }
    }
    printf("The same processes' whole CPU per frame while the live pipeline ran, the floor's subtracted [us]:\n");
    for (size_t f = 0; f < formats.size(); f++) {
        std::vector<double> scrivel, pango;
        for (int r = 0; r < rounds; r++) {
            scrivel.push_back(whole[f][1][r] - whole[f][0][r]);
            pango.push_back(whole[f][2][r] - whole[f][0][r]);
        }
        printf("%-5s %10.1f %14.2f %14.1f %7.3fx   %s\n", formats[f].c_str(), median(whole[f][0]), median(scrivel),
               median(pango), median(scrivel) / median(pango), ratios_text(scrivel, pango).c_str());
    }
}

// ---- The drop-ins ------------------------------------------------------------------------

// One overlay drawn three ways: by scriveloverlay, by the drop-in and by
// its Pango counterpart, the last two on the same line but for the name.
// Twice: with the Pango elements' defaults (auto-resize: at 1920 pixels
// wide textoverlay's "serif 12" draws 48-pixel glyphs, clockoverlay's and
// timeoverlay's "Monospace 18" 72-pixel ones, with outline and shadow) and
// scriveloverlay set to the same font file, glyph size, outline and
// shadow; and small ("Sans 28" without auto-resize: 37-pixel glyphs, no
// shadow; scriveloverlay at font-size 53).
struct DropIn {
    std::string name;
    std::string scrivel, dropin, pango;
};

std::vector<DropIn> dropins() {
    using scrivel_gst::default_clock_font;
    using scrivel_gst::default_text_font;
    const std::string serif = scrivel_gst::find_font_file(default_text_font()).path;
    const std::string mono = scrivel_gst::find_font_file(default_clock_font()).path;
    const std::string text = std::string(" text=\"") + kCamera + "\"";
    const std::string corner = " halignment=right valignment=bottom";
    const std::string clock = std::string(" time-format=\"") + kTimeFormat + "\"";
    const std::string small = " font-desc=\"Sans 28\" auto-resize=false draw-shadow=false";
    // The shadow of the defaults: a 13th of 12 points, scaled by 3.
    const std::string shadow = " draw-shadow=true shadow-offset-x=3 shadow-offset-y=3";
    const std::string milliseconds = " time-mode=buffer-time time-format=\"%H:%M:%S.%L\"";
    return {
        {"text", "scriveloverlay name=first font-size=69 font-file=" + serif + shadow + text +
                     " halignment=center valignment=bottom",
         "scriveltextoverlay name=first" + text, "textoverlay name=first" + text},
        {"clock", "scriveloverlay name=first font-size=103 time-mode=wall-clock font-file=" + mono + shadow + clock,
         "scrivelclockoverlay name=first" + clock, "clockoverlay name=first" + clock},
        // A new text on every frame: the buffer time with milliseconds.
        {"time", "scriveloverlay name=first font-size=103 font-file=" + mono + shadow + milliseconds,
         "scriveltimeoverlay name=first", "timeoverlay name=first"},
        {"text small", "scriveloverlay name=first font-size=53" + text + corner,
         "scriveltextoverlay name=first" + text + corner + small, "textoverlay name=first" + text + corner + small},
        {"clock small", "scriveloverlay name=first font-size=53 time-mode=wall-clock" + clock,
         "scrivelclockoverlay name=first" + clock + small, "clockoverlay name=first" + clock + small},
        {"time small", "scriveloverlay name=first font-size=53" + milliseconds, "scriveltimeoverlay name=first" + small,
         "timeoverlay name=first" + small},
    };
}

// A video frame is a subtitle's change frame when it is the first whose
// time reaches past the start of a subtitle (one every half second, shown
// for 0.4 s): the first the subtitle shows on.
struct SubtitleTiming {
    Timing t;
    GstClockTime next_start = 0;
};

GstPadProbeReturn before_subtitle_frame(GstPad *, GstPadProbeInfo *info, gpointer data) {
    SubtitleTiming *s = static_cast<SubtitleTiming *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
    s->t.change = end > s->next_start;
    while (end > s->next_start) s->next_start += GST_SECOND / 2;
    s->t.started = now_ns();
    return GST_PAD_PROBE_OK;
}

// Subtitles from a file through subparse, over live 1080p video: the
// overlay's time per frame that shows a new subtitle and per other frame.
void measure_subtitles(const std::string &path, const char *element, const std::string &format, int seconds,
                       Figures *f) {
    const Size size = size_of(1080);
    const std::string description = "filesrc location=" + path + " ! subparse ! first.text_sink videotestsrc is-live=true num-buffers=" +
                                    std::to_string(seconds * 30) + " ! video/x-raw,format=" + format +
                                    ",width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height) +
                                    ",framerate=30/1 ! " + element + " name=first ! fakesink";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        fprintf(stderr, "%s: %s\n", description.c_str(), error->message);
        exit(1);
    }
    SubtitleTiming s;
    add_probe(named(pipeline, "first"), GST_PAD_SINK, GST_PAD_PROBE_TYPE_BUFFER, before_subtitle_frame, &s);
    add_probe(named(pipeline, "first"), GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, after_overlays, &s.t);
    play(pipeline, seconds + 60);
    gst_object_unref(pipeline);
    f->steady.push_back(median(s.t.steady_us));
    f->change.push_back(median(s.t.change_us));
    f->change_frames += s.t.change_us.size();
    for (const double us : s.t.change_us) f->longest_change = std::max(f->longest_change, us);
}

// A subtitle file of two-line subtitles, a new one every half second.
std::string write_subtitles(int seconds) {
    gchar *name = nullptr;
    const int fd = g_file_open_tmp("bench-XXXXXX.srt", &name, nullptr);
    std::string srt;
    for (int i = 0; i < seconds * 2; i++) {
        const int ms = i * 500;
        char times[96];
        snprintf(times, sizeof times, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\n", i + 1, ms / 1000, ms % 1000,
                 (ms + 400) / 1000, (ms + 400) % 1000);
        srt += times;
        srt += "Subtitle " + std::to_string(i) + ": a line that the frame's width breaks\ninto lines, and <i>another</i>\n\n";
    }
    if (fd < 0 || write(fd, srt.data(), srt.size()) != ssize_t(srt.size())) {
        fprintf(stderr, "cannot write the subtitle file\n");
        exit(1);
    }
    close(fd);
    const std::string path = name;
    g_free(name);
    return path;
}

void run_dropins(const std::vector<std::string> &formats, int rounds, int seconds) {
    const Size size = size_of(1080);
    printf("\n== The drop-ins at %s, live, %d rounds, median of round medians per frame [us]; ratios to "
           "scriveloverlay and to the Pango element\n",
           size.name().c_str(), rounds);
    printf("%-11s %-5s %14s %14s %14s %10s %10s\n", "", "", "scriveloverlay", "drop-in", "pango", "/scrivel",
           "/pango");
    // Each element alone, from its video sink pad to its source pad.
    for (const DropIn &d : dropins()) {
        for (const std::string &format : formats) {
            Figures scrivel, dropin, pango;
            for (int r = 0; r < rounds; r++) {
                measure_round(format, size, seconds * 30, Overlays{d.scrivel, "identity"}, &scrivel, "first");
                measure_round(format, size, seconds * 30, Overlays{d.dropin, "identity"}, &dropin, "first");
                measure_round(format, size, seconds * 30, Overlays{d.pango, "identity"}, &pango, "first");
            }
            const double a = median(scrivel.steady), b = median(dropin.steady), c = median(pango.steady);
            printf("%-11s %-5s %14.1f %14.1f %14.1f %9.3fx %9.3fx\n", d.name.c_str(), format.c_str(), a, b, c, b / a,
                   b / c);
            fflush(stdout);
        }
    }
    const std::string path = write_subtitles(seconds);
    printf("\n== Subtitles through subparse, %s, a new two-line subtitle every 0.5 s [us]: steady and "
           "change frames (median of round medians), longest change frame\n",
           size.name().c_str());
    for (const std::string &format : formats) {
        Figures ours, theirs;
        for (int r = 0; r < rounds; r++) {
            measure_subtitles(path, "scriveltextoverlay", format, seconds, &ours);
            measure_subtitles(path, "textoverlay", format, seconds, &theirs);
        }
        printf("%-5s scriveltextoverlay steady %8.1f change %8.1f longest %8.1f | textoverlay steady %8.1f change "
               "%8.1f longest %8.1f | change ratio %.3fx\n",
               format.c_str(), median(ours.steady), median(ours.change), ours.longest_change, median(theirs.steady),
               median(theirs.change), theirs.longest_change, median(ours.change) / median(theirs.change));
        fflush(stdout);
    }
    g_unlink(path.c_str());
}

// ---- The blend against the memory floor -------------------------------------------

// Bytes read plus bytes written per second by memcpy of `bytes` into
// another buffer of that size, the best of several runs. Both buffers are
// page-aligned: copies between buffers of different alignment run at a
// fraction of the speed on some machines.
double copy_bandwidth(size_t bytes, int runs, int repeats) {
    uint8_t *a = static_cast<uint8_t *>(aligned_alloc(4096, bytes));
    uint8_t *b = static_cast<uint8_t *>(aligned_alloc(4096, bytes));
    memset(a, 1, bytes);
    memset(b, 2, bytes);
    double best = 0;
    for (int run = 0; run < runs; run++) {
        const int64_t start = now_ns();
        for (int i = 0; i < repeats; i++) {
            memcpy(i % 2 ? a : b, i % 2 ? b : a, bytes);
            asm volatile("" ::: "memory");
        }
        const double seconds = double(now_ns() - start) / 1e9;
        best = std::max(best, 2.0 * double(bytes) * repeats / seconds);
    }
    free(a);
    free(b);
    return best;
}

// Writes 64 MiB, so that neither the frame nor the converted overlay is in a cache.
void flush_caches(std::vector<uint8_t> &scratch) {
    for (size_t i = 0; i < scratch.size(); i += 64) scratch[i]++;
    asm volatile("" ::: "memory");
}

// The two overlays at their places on a frame, as the pipeline's elements
// make them: as pixels for the element's blend, and in one composition for
// GStreamer's.
struct BothOverlays {
    scrivel_gst::Picture clock, camera;
    scrivel_gst::Output drawn[2];
    scrivel_gst::PlacedPixels placed[2];
    scrivel_gst::CompositionPtr composition;

    static void draw(scrivel_gst::Picture &picture, const char *text, scrivel_gst::Output *out) {
        picture.open();
        scrivel_gst::Request request;
        request.text = text;
        scrivel_gst::Outcome outcome;
        if (picture.prepare(request, &outcome) == scrivel_gst::Picture::Step::Draw) picture.draw(out, &outcome);
    }

    explicit BothOverlays(const Size &size) {
        draw(clock, "2026-12-23 15:43:08", &drawn[0]);
        draw(camera, kCamera, &drawn[1]);
        scrivel_gst::Placement top_left, bottom_right;
        bottom_right.halign = scrivel_gst::HAlign::Right;
        bottom_right.valign = scrivel_gst::VAlign::Bottom;
        placed[0] = scrivel_gst::place(drawn[0], top_left, size.width, size.height).pixels;
        placed[1] = scrivel_gst::place(drawn[1], bottom_right, size.width, size.height).pixels;
        composition = scrivel_gst::compose(placed[0], size.width, size.height);
        scrivel_gst::CompositionPtr other = scrivel_gst::compose(placed[1], size.width, size.height);
        gst_video_overlay_composition_add_rectangle(composition.get(),
                                                    gst_video_overlay_composition_get_rectangle(other.get(), 0));
    }
};

void run_blend(const std::vector<int> &heights) {
    printf("\n== The element's blend (the library's) of both overlays: median of 200 warm and 100 cold frames; the "
           "floors from memcpy's bandwidth (read + written) measured before each row\n");
    printf("%-5s %-6s %10s %10s %10s %8s %10s %10s %8s %12s %12s %10s\n", "", "", "span bytes", "warm [us]",
           "floor [us]", "ratio", "cold [us]", "floor [us]", "ratio", "gst warm", "convert [us]", "GB/s");
    std::vector<uint8_t> scratch(size_t(64) << 20);
    for (const int height : heights) {
        const Size size = size_of(height);
        const BothOverlays overlays(size);
        guint n = 0;
        const GstVideoFormat *all = gst_video_formats_raw(&n);
        for (guint f = 0; f < n; f++) {
            if (!scrivel_gst::Blend::handles(all[f])) continue;
            GstVideoInfo info;
            gst_video_info_set_format(&info, all[f], size.width, size.height);
            // Grey video, opaque where the format has alpha.
            scrivel_gst::BufferPtr buffer(gst_buffer_new_allocate(nullptr, info.size, nullptr));
            gst_buffer_memset(buffer.get(), 0, 0x60, info.size);
            GstVideoFrame frame;
            gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READWRITE);
            if (GST_VIDEO_INFO_HAS_ALPHA(&info)) {
                uint8_t *data = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
                for (int y = 0; y < size.height; y++)
                    for (int x = 0; x < size.width; x++)
                        data[y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + 4 * x + GST_VIDEO_FRAME_COMP_POFFSET(&frame, 3)] =
                            255;
            }

            // In cache: 256 KiB; from memory: 256 MiB.
            const double cache_bandwidth = copy_bandwidth(128 * 1024, 15, 200);
            const double memory_bandwidth = copy_bandwidth(size_t(128) << 20, 3, 2);
            scrivel_gst::Blend blend;
            std::vector<double> convert, warm, cold, gst;
            for (int i = 0; i < 50; i++) {
                const int64_t start = now_ns();
                blend.prepare(overlays.placed, 2, info);
                convert.push_back(double(now_ns() - start) / 1e3);
            }
            for (int i = 0; i < 200; i++) {
                const int64_t start = now_ns();
                blend.apply(&frame);
                warm.push_back(double(now_ns() - start) / 1e3);
            }
            for (int i = 0; i < 100; i++) {
                flush_caches(scratch);
                const int64_t start = now_ns();
                blend.apply(&frame);
                cold.push_back(double(now_ns() - start) / 1e3);
            }
            for (int i = 0; i < 20; i++) {
                const int64_t start = now_ns();
                gst_video_overlay_composition_blend(overlays.composition.get(), &frame);
                gst.push_back(double(now_ns() - start) / 1e3);
            }
            gst_video_frame_unmap(&frame);
            const double moved = 2.0 * double(blend.span_bytes()) + double(blend.data_bytes());
            const double warm_floor = moved / cache_bandwidth * 1e6, cold_floor = moved / memory_bandwidth * 1e6;
            printf("%-5s %-6s %10zu %10.2f %10.2f %7.2fx %10.2f %10.2f %7.2fx %12.1f %12.1f %4.0f/%4.1f\n",
                   gst_video_format_to_string(all[f]), size.name().c_str(), blend.span_bytes(), median(warm),
                   warm_floor, median(warm) / warm_floor, median(cold), cold_floor, median(cold) / cold_floor,
                   median(gst), median(convert), cache_bandwidth / 1e9, memory_bandwidth / 1e9);
            fflush(stdout);
        }
    }
}

// The value of the last --name=value argument, or fallback.
const char *string_option(int argc, char **argv, const char *name, const char *fallback) {
    const size_t n = strlen(name);
    const char *value = fallback;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') value = argv[i] + n + 1;
    return value;
}

int int_option(int argc, char **argv, const char *name, int fallback) {
    const char *value = string_option(argc, argv, name, nullptr);
    return value ? atoi(value) : fallback;
}

std::vector<std::string> list_option(int argc, char **argv, const char *name, const char *fallback) {
    const std::string value = string_option(argc, argv, name, fallback);
    std::vector<std::string> out;
    for (size_t start = 0; start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) out.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    GError *error = nullptr;
    const char *plugin_path = string_option(argc, argv, "--plugin", SCRIVEL_GST_PLUGIN);
    GstPlugin *plugin = gst_plugin_load_file(plugin_path, &error);
    if (!plugin) {
        fprintf(stderr, "cannot load %s: %s\n", plugin_path, error ? error->message : "?");
        return 1;
    }
    const std::vector<std::string> child = list_option(argc, argv, "--cpu-child", "");
    if (!child.empty()) {
        // FORMAT:KIND:FRAMES, as the parent run writes it.
        const std::string &job = child.front();
        const size_t a = job.find(':'), b = job.rfind(':');
        return cpu_child(job.substr(0, a), job.substr(a + 1, b - a - 1), atoi(job.c_str() + b + 1));
    }
    if (!gst_element_factory_find("clockoverlay") || !gst_element_factory_find("textoverlay")) {
        fprintf(stderr, "clockoverlay and textoverlay are missing (Debian package gstreamer1.0-x)\n");
        return 1;
    }
    const int rounds = std::max(1, int_option(argc, argv, "--rounds", 3));
    const int seconds = std::max(2, int_option(argc, argv, "--seconds", 5));
    std::vector<int> heights;
    for (const std::string &h : list_option(argc, argv, "--sizes", "720,1080,2160")) heights.push_back(atoi(h.c_str()));
    const std::vector<std::string> formats = list_option(argc, argv, "--formats", "I420,NV12,BGRA");
    if (heights.empty() || formats.empty()) {
        fprintf(stderr, "no sizes or no formats\n");
        return 1;
    }

    if (int_option(argc, argv, "--pipelines", 1)) {
        run_pipelines(formats, heights, rounds, seconds);
        run_per_buffer(formats, 1080, rounds, seconds);
    }
    if (int_option(argc, argv, "--cpu", 1)) {
        const int whole = int_option(argc, argv, "--cpu-frames", 18000);
        const int live = int_option(argc, argv, "--live-frames", 1800);
        if (whole > 0) run_cpu_whole(formats, rounds, std::max(300, whole));
        if (live > 0)
            run_cpu_live(formats, rounds, std::max(300, live), plugin_path,
                         string_option(argc, argv, "--compare", nullptr));
    }
    if (int_option(argc, argv, "--dropins", 1))
        run_dropins(list_option(argc, argv, "--dropin-formats", "I420,NV12"), rounds, seconds);
    if (int_option(argc, argv, "--blend", 1)) run_blend({1080});
    if (int_option(argc, argv, "--large", 0)) run_large(rounds, seconds);
    gst_object_unref(plugin);
    return 0;
}
