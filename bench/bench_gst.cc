// Overlay cost per frame in a live 720p pipeline: a date-and-time clock and
// a two-script camera name, drawn by two scriveloverlay elements and by
// clockoverlay + textoverlay (Pango), measured in the same run.
//
//   videotestsrc is-live=true num-buffers=N ! video/x-raw,format=F,1280x720,30/1
//     ! <clock overlay> ! <camera-name overlay> ! fakesink
//
// A buffer probe on the first overlay's sink pad and one on the second
// overlay's source pad time every frame (one streaming thread runs both
// elements). A frame is a text-change frame when the wall-clock second at
// its first probe differs from the previous frame's (both clocks read the
// wall clock); the first frame (fonts opened, everything drawn) is left out.
// Each round gives the median of its steady frames and of its change frames;
// the figures are the medians of the rounds.
//
// A one-frame run per pipeline with an allocation answer that asks for the
// overlay composition meta shows the rectangles each pipeline blends.
//
//   bench_gst [--rounds=N] [--frames=N]
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char *const kTimeFormat = "%Y-%m-%d %H:%M:%S";
const char *const kCamera = "Kamera 3 · الكاميرا ٣";

// The two overlays of each pipeline, named first and last. The library
// draws font-size 48 at 33-pixel glyphs; Pango's "Sans 14" in these elements
// (which scale the font with the frame) draws the same texts about 3 % wider
// at 720p, both with a black outline and no shadow.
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

Overlays pango_overlays() {
    return {std::string("clockoverlay name=first time-format=\"") + kTimeFormat +
                "\" font-desc=\"Sans 14\" draw-shadow=false",
            std::string("textoverlay name=last text=\"") + kCamera +
                "\" font-desc=\"Sans 14\" draw-shadow=false halignment=right valignment=bottom"};
}

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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
    long area = 0;
    for (guint i = 0; i < gst_video_overlay_composition_n_rectangles(meta->overlay); i++) {
        gint x, y;
        guint w, h;
        gst_video_overlay_rectangle_get_render_rectangle(
            gst_video_overlay_composition_get_rectangle(meta->overlay, i), &x, &y, &w, &h);
        *out += (i ? " + " : "") + std::to_string(w) + "x" + std::to_string(h);
        area += long(w) * h;
    }
    if (gst_video_overlay_composition_n_rectangles(meta->overlay) > 1)
        *out += " = " + std::to_string(area) + " pixels";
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

GstElement *make_pipeline(const std::string &format, int frames, bool live, const std::string &overlays) {
    const std::string description = "videotestsrc is-live=" + std::string(live ? "true" : "false") +
                                    " num-buffers=" + std::to_string(frames) + " ! video/x-raw,format=" + format +
                                    ",width=1280,height=720,framerate=30/1 ! " + overlays + " ! fakesink";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        fprintf(stderr, "%s: %s\n", description.c_str(), error->message);
        exit(1);
    }
    return pipeline;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    std::vector<double> steady, change;  // one median per round
    size_t steady_frames = 0, change_frames = 0;
};

void measure_round(const std::string &format, int frames, const Overlays &overlays, Figures *f) {
    GstElement *pipeline = make_pipeline(format, frames, true, overlays.both());
    Timing t;
    add_probe(named(pipeline, "first"), GST_PAD_SINK, GST_PAD_PROBE_TYPE_BUFFER, before_overlays, &t);
    add_probe(named(pipeline, "last"), GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, after_overlays, &t);
    play(pipeline, frames / 30 + 60);
    gst_object_unref(pipeline);
    f->steady.push_back(median(t.steady_us));
    f->change.push_back(median(t.change_us));
    f->steady_frames += t.steady_us.size();
    f->change_frames += t.change_us.size();
}

// The rectangles that one overlay alone (element `name`) attaches to a frame.
std::string rectangles(const std::string &format, const std::string &overlay, const char *name) {
    GstElement *pipeline = make_pipeline(format, 1, false, overlay);
    std::string out;
    GstElement *element = named(pipeline, name);
    add_probe(element, GST_PAD_SRC, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, ask_for_compositions, nullptr);
    add_probe(element, GST_PAD_SRC, GST_PAD_PROBE_TYPE_BUFFER, read_rectangles, &out);
    play(pipeline, 60);
    gst_object_unref(pipeline);
    return out.empty() ? "(none attached)" : out;
}

int int_option(int argc, char **argv, const char *name, int fallback) {
    const size_t n = strlen(name);
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atoi(argv[i] + n + 1);
    return fallback;
}

}  // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    GError *error = nullptr;
    GstPlugin *plugin = gst_plugin_load_file(SCRIVEL_GST_PLUGIN, &error);
    if (!plugin) {
        fprintf(stderr, "cannot load %s: %s\n", SCRIVEL_GST_PLUGIN, error ? error->message : "?");
        return 1;
    }
    if (!gst_element_factory_find("clockoverlay") || !gst_element_factory_find("textoverlay")) {
        fprintf(stderr, "clockoverlay and textoverlay are missing (Debian package gstreamer1.0-x)\n");
        return 1;
    }
    const int rounds = std::max(1, int_option(argc, argv, "--rounds", 3));
    const int frames = std::max(2, int_option(argc, argv, "--frames", 300));

    printf("== GStreamer overlays: 1280x720, %d live frames at 30/s, %d rounds, median of round medians\n",
           frames, rounds);
    printf("%-5s %-10s %14s %14s %16s %16s\n", "", "", "steady [us]", "change [us]", "steady frames",
           "change frames");
    for (const char *format : {"I420", "BGRA"}) {
        Figures scrivel, pango;
        for (int r = 0; r < rounds; r++) {
            // Alternating, so that neither always runs on a warmer machine.
            measure_round(format, frames, scrivel_overlays(), &scrivel);
            measure_round(format, frames, pango_overlays(), &pango);
        }
        const struct {
            const char *name;
            const Figures &f;
        } rows[] = {{"scrivel", scrivel}, {"pango", pango}};
        for (const auto &row : rows)
            printf("%-5s %-10s %14.1f %14.1f %16zu %16zu\n", format, row.name, median(row.f.steady),
                   median(row.f.change), row.f.steady_frames, row.f.change_frames);
        printf("%-5s ratios: steady scrivel/pango %.2fx, change pango/scrivel %.2fx\n", format,
               median(scrivel.steady) / median(pango.steady), median(pango.change) / median(scrivel.change));
        for (const auto &[name, overlays] : {std::pair{"scrivel", scrivel_overlays()}, {"pango", pango_overlays()}})
            printf("%-5s %-8s rectangles: clock %s, camera %s\n", format, name,
                   rectangles(format, overlays.clock, "first").c_str(),
                   rectangles(format, overlays.camera, "last").c_str());
    }
    gst_object_unref(plugin);
    return 0;
}
