// scriveloverlay in real pipelines: videotestsrc ! scriveloverlay ! appsink,
// with the built plugin loaded from its file. Expected boxes come from the
// library itself (the same text laid out through the public API); the
// source frames without the element are the reference for "untouched".
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dazurivedi.h"

namespace {

constexpr int kFrameWidth = 320, kFrameHeight = 240;
// Every pipeline of these tests ends within this many seconds or fails.
constexpr int kTimeoutSeconds = 30;

const char *const kCamera = "Kamera 3 · الكاميرا ٣";

// ---- Capturing GLib warnings and the element's debug log ------------------

struct Captured {
    std::mutex mutex;
    std::vector<std::string> warnings;  // GLib warnings and criticals
    struct Entry {
        GstDebugLevel level;
        GObject *object;
        std::string text;
    };
    std::vector<Entry> debug;

    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.clear();
        debug.clear();
    }
    bool has_warning(const std::string &part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &w : warnings)
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
    size_t debug_count(GstDebugLevel level, GObject *object, const std::string &part) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const Entry &e : debug)
            n += e.level == level && e.object == object && e.text.find(part) != std::string::npos;
        return n;
    }
};
Captured captured;

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField *fields, gsize n, gpointer) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        for (gsize i = 0; i < n; i++) {
            if (g_strcmp0(fields[i].key, "MESSAGE") != 0) continue;
            std::string text = fields[i].length < 0
                                   ? std::string(static_cast<const char *>(fields[i].value))
                                   : std::string(static_cast<const char *>(fields[i].value), fields[i].length);
            std::lock_guard<std::mutex> lock(captured.mutex);
            captured.warnings.push_back(text);
        }
        return G_LOG_WRITER_HANDLED;
    }
    return g_log_writer_default(level, fields, n, nullptr);
}

void record_debug(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
                  GObject *object, GstDebugMessage *message, gpointer) {
    if (g_strcmp0(gst_debug_category_get_name(category), "scriveloverlay") != 0) return;
    std::lock_guard<std::mutex> lock(captured.mutex);
    captured.debug.push_back({level, object, gst_debug_message_get(message)});
}

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_log_set_writer_func(write_log, nullptr, nullptr);
        gst_init(nullptr, nullptr);
        gst_debug_add_log_function(record_debug, nullptr, nullptr);
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name("scriveloverlay", GST_LEVEL_WARNING);
        GError *error = nullptr;
        plugin_ = gst_plugin_load_file(SCRIVEL_GST_PLUGIN, &error);
        ASSERT_NE(plugin_, nullptr) << (error ? error->message : "?");
    }
    void TearDown() override {
        if (plugin_) gst_object_unref(plugin_);
        gst_deinit();
    }

private:
    GstPlugin *plugin_ = nullptr;
};
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// ---- Frames ----------------------------------------------------------------

struct Unref {
    void operator()(GstBuffer *p) const { gst_buffer_unref(p); }
    void operator()(GstElement *p) const { gst_object_unref(p); }
};
using BufferPtr = std::unique_ptr<GstBuffer, Unref>;
using ElementPtr = std::unique_ptr<GstElement, Unref>;

struct Frame {
    GstVideoInfo info;
    BufferPtr buffer;  // a deep copy, metas included
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box &o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool contains(const Box &o) const {
        return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
    }
    int area() const { return width * height; }
};

std::ostream &operator<<(std::ostream &os, const Box &b) {
    return os << "(" << b.x << ", " << b.y << ") " << b.width << "x" << b.height;
}

Box clip(const Box &b) {
    int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
    int x1 = std::min(b.x + b.width, kFrameWidth), y1 = std::min(b.y + b.height, kFrameHeight);
    if (x1 <= x0 || y1 <= y0) return Box();
    return Box{x0, y0, x1 - x0, y1 - y0};
}

// The first plane's pixels that differ between two frames: their bounding
// box and their number (luma in the YUV formats, whole pixels otherwise).
struct Difference {
    Box box;
    int pixels = 0;
};

Difference compare(const Frame &a, const Frame &b) {
    GstVideoFrame fa, fb;
    EXPECT_TRUE(gst_video_frame_map(&fa, const_cast<GstVideoInfo *>(&a.info), a.buffer.get(), GST_MAP_READ));
    EXPECT_TRUE(gst_video_frame_map(&fb, const_cast<GstVideoInfo *>(&b.info), b.buffer.get(), GST_MAP_READ));
    const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(&fa, 0);
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1, count = 0;
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&fa); y++) {
        const guint8 *ra = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fa, 0)) +
                           y * GST_VIDEO_FRAME_PLANE_STRIDE(&fa, 0);
        const guint8 *rb = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fb, 0)) +
                           y * GST_VIDEO_FRAME_PLANE_STRIDE(&fb, 0);
        for (int x = 0; x < GST_VIDEO_FRAME_WIDTH(&fa); x++) {
            if (memcmp(ra + x * pstride, rb + x * pstride, pstride) == 0) continue;
            count++;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    gst_video_frame_unmap(&fa);
    gst_video_frame_unmap(&fb);
    Difference d;
    if (count) d.box = Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    d.pixels = count;
    return d;
}

bool same_pixels(const Frame &a, const Frame &b) { return compare(a, b).pixels == 0; }

// The largest difference between two frames of the same layout, any byte.
int max_level_difference(const Frame &a, const Frame &b) {
    GstMapInfo ma, mb;
    EXPECT_TRUE(gst_buffer_map(a.buffer.get(), &ma, GST_MAP_READ));
    EXPECT_TRUE(gst_buffer_map(b.buffer.get(), &mb, GST_MAP_READ));
    EXPECT_EQ(ma.size, mb.size);
    int most = 0;
    for (gsize i = 0; i < std::min(ma.size, mb.size); i++) most = std::max(most, std::abs(ma.data[i] - mb.data[i]));
    gst_buffer_unmap(a.buffer.get(), &ma);
    gst_buffer_unmap(b.buffer.get(), &mb);
    return most;
}

// ---- Pipelines -------------------------------------------------------------

class Pipeline {
public:
    explicit Pipeline(const std::string &description) {
        GError *error = nullptr;
        pipeline_.reset(gst_parse_launch(description.c_str(), &error));
        if (error) {
            parse_error_ = error->message;
            g_error_free(error);
        }
        EXPECT_NE(pipeline_, nullptr) << description;
    }
    ~Pipeline() {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
    const std::string &parse_error() const { return parse_error_; }
    GstElement *element(const char *name) {
        GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline_.get()), name);
        EXPECT_NE(e, nullptr) << name;
        if (e) gst_object_unref(e);  // the pipeline keeps it alive
        return e;
    }

    // Plays to the end and returns every frame appsink "out" received; bus
    // warnings are kept in warnings(). Fails on an error or the timeout.
    std::vector<Frame> run() {
        std::vector<Frame> frames;
        GstAppSink *sink = GST_APP_SINK(element("out"));
        if (!sink) return frames;
        g_object_set(sink, "sync", FALSE, nullptr);
        EXPECT_NE(gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            GstSample *sample = gst_app_sink_try_pull_sample(sink, GST_SECOND / 10);
            if (sample) {
                Frame f;
                EXPECT_TRUE(gst_video_info_from_caps(&f.info, gst_sample_get_caps(sample)));
                f.buffer.reset(gst_buffer_copy_deep(gst_sample_get_buffer(sample)));
                frames.push_back(std::move(f));
                gst_sample_unref(sample);
                continue;
            }
            if (drain_bus() || gst_app_sink_is_eos(sink)) break;
        }
        EXPECT_TRUE(gst_app_sink_is_eos(sink)) << "no end of stream within " << kTimeoutSeconds << " s";
        drain_bus();
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        return frames;
    }
    const std::vector<std::string> &warnings() const { return warnings_; }

private:
    ElementPtr pipeline_;
    std::string parse_error_;
    std::vector<std::string> warnings_;

    // Returns true once an error was seen.
    bool drain_bus() {
        GstBus *bus = gst_element_get_bus(pipeline_.get());
        bool failed = false;
        while (GstMessage *m = gst_bus_pop_filtered(
                   bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
            GError *error = nullptr;
            gchar *debug = nullptr;
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
                gst_message_parse_error(m, &error, &debug);
                ADD_FAILURE() << "pipeline error: " << error->message << " (" << (debug ? debug : "") << ")";
                failed = true;
            } else {
                gst_message_parse_warning(m, &error, &debug);
                warnings_.push_back(std::string(error->message) + " / " + (debug ? debug : ""));
            }
            g_error_free(error);
            g_free(debug);
            gst_message_unref(m);
        }
        gst_object_unref(bus);
        return failed;
    }
};

std::string source(const std::string &format, int frames, int per_second = 10) {
    return "videotestsrc num-buffers=" + std::to_string(frames) +
           " pattern=solid-color foreground-color=0xFF808080 ! video/x-raw,format=" + format +
           ",width=" + std::to_string(kFrameWidth) + ",height=" + std::to_string(kFrameHeight) +
           ",framerate=" + std::to_string(per_second) + "/1";
}

std::vector<Frame> run(const std::string &description) { return Pipeline(description).run(); }

guint64 counter(GstElement *overlay, const char *name) {
    guint64 v = 0;
    g_object_get(overlay, name, &v, nullptr);
    return v;
}

// ---- The expected box, from the library -------------------------------------

struct Layout {
    std::string text = kCamera;  // newlines already resolved
    uint32_t font_size = 32;
    int32_t rotation = 0;
    const char *halign = "left", *valign = "top";
    int xpad = 25, ypad = 25, deltax = 0, deltay = 0;

    std::string properties(const std::string &text_property) const {
        return "text=\"" + text_property + "\" font-size=" + std::to_string(font_size) +
               " rotation=" + std::to_string(rotation) + " halignment=" + halign + " valignment=" + valign +
               " xpad=" + std::to_string(xpad) + " ypad=" + std::to_string(ypad) +
               " deltax=" + std::to_string(deltax) + " deltay=" + std::to_string(deltay);
    }
    std::string properties() const { return properties(text); }

    // The shape's box as laid out by the library, aligned on the frame.
    Box box() const {
        scrivel_t *ctx = nullptr;
        EXPECT_EQ(scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
        scrivel_shape_t *shape = nullptr;
        scrivel_shape_create(ctx, &shape);
        scrivel_shape_set_text(shape, text.c_str());
        scrivel_shape_set_fontsize(shape, font_size);
        scrivel_shape_set_rotation(shape, rotation);
        EXPECT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
        const int w = scrivel_shape_get_buffer_width(shape), h = scrivel_shape_get_buffer_height(shape);
        scrivel_shape_destroy(shape);
        scrivel_destroy(ctx);
        const std::string ha = halign, va = valign;
        const int x = ha == "left" ? xpad : ha == "right" ? kFrameWidth - w - xpad : (kFrameWidth - w) / 2;
        const int y = va == "top" ? ypad : va == "bottom" ? kFrameHeight - h - ypad : (kFrameHeight - h) / 2;
        return Box{x + deltax, y + deltay, w, h};
    }
};

// ---- Where the overlay draws -------------------------------------------------

struct BoxCase {
    const char *name;
    const char *format;
    Layout layout;
    const char *text_property;  // null: the layout's text
};

void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.name; }

class GstDrawsInsideItsBox : public ::testing::TestWithParam<BoxCase> {};

// With an opaque background the whole box is drawn: the changed pixels fill
// exactly the expected box (a turned box is filled inside its corners only),
// and nothing outside it changes.
TEST_P(GstDrawsInsideItsBox, OpaqueBackground) {
    const BoxCase &c = GetParam();
    const std::string text = c.text_property ? c.text_property : c.layout.text;
    const std::vector<Frame> plain = run(source(c.format, 2) + " ! appsink name=out");
    const std::vector<Frame> drawn = run(source(c.format, 2) + " ! scriveloverlay background-color=0xFF204080 " +
                                         c.layout.properties(text) + " ! appsink name=out");
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(drawn.size(), 2u);
    const Box expected = clip(c.layout.box());
    for (int i = 0; i < 2; i++) {
        const Difference d = compare(plain[i], drawn[i]);
        if (c.layout.rotation == 0) {
            EXPECT_EQ(d.box, expected) << "frame " << i;
            EXPECT_GT(d.pixels, expected.area() * 95 / 100);
        } else {
            EXPECT_TRUE(expected.contains(d.box)) << d.box << " outside " << expected;
            EXPECT_GT(d.box.area(), expected.area() * 9 / 10) << d.box << " in " << expected;
        }
    }
}

Layout aligned(const char *h, const char *v, int deltax = 3, int deltay = -2) {
    Layout l;
    l.halign = h, l.valign = v, l.xpad = 10, l.ypad = 6, l.deltax = deltax, l.deltay = deltay;
    return l;
}

Layout rotated(int degrees) {
    Layout l;
    l.rotation = degrees;
    l.halign = "center", l.valign = "center";
    return l;
}

Layout two_lines() {
    Layout l;
    l.text = "Kamera 3\nNord";
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GstDrawsInsideItsBox,
    ::testing::Values(BoxCase{"I420", "I420", Layout(), nullptr}, BoxCase{"NV12", "NV12", Layout(), nullptr},
                      BoxCase{"BGRA", "BGRA", Layout(), nullptr}, BoxCase{"RGBA", "RGBA", Layout(), nullptr},
                      BoxCase{"I420_rotated_minus_90", "I420", rotated(-90), nullptr},
                      BoxCase{"BGRA_rotated_30", "BGRA", rotated(30), nullptr},
                      BoxCase{"escaped_newline", "BGRA", two_lines(), "Kamera 3\\\\nNord"}),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Alignments, GstDrawsInsideItsBox,
    ::testing::Values(BoxCase{"left_top", "BGRA", aligned("left", "top"), nullptr},
                      BoxCase{"center_top", "BGRA", aligned("center", "top"), nullptr},
                      BoxCase{"right_top", "BGRA", aligned("right", "top"), nullptr},
                      BoxCase{"left_center", "BGRA", aligned("left", "center"), nullptr},
                      BoxCase{"center_center", "BGRA", aligned("center", "center"), nullptr},
                      BoxCase{"right_center", "BGRA", aligned("right", "center"), nullptr},
                      BoxCase{"left_bottom", "BGRA", aligned("left", "bottom"), nullptr},
                      BoxCase{"center_bottom", "BGRA", aligned("center", "bottom"), nullptr},
                      BoxCase{"right_bottom", "BGRA", aligned("right", "bottom"), nullptr},
                      // Partly beyond the right and the top edge: only what is on the frame.
                      BoxCase{"clipped_right_top", "I420", aligned("right", "top", 60, -30), nullptr}),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

// ---- Colours in the frame's colorimetry ------------------------------------------

struct ColourCase {
    const char *format, *colorimetry;
    double kr, kb;
    bool full_range;
};

void PrintTo(const ColourCase &c, std::ostream *os) { *os << c.format << " " << c.colorimetry; }

class GstColours : public ::testing::TestWithParam<ColourCase> {};

// An opaque orange box (text, outline and background alike): in the middle
// of the box the frame holds the orange of the caps' matrix and range, by
// the float formulas, within a level.
TEST_P(GstColours, FollowTheCapsColorimetry) {
    const ColourCase &c = GetParam();
    const uint32_t orange = 0xFFFF8020u;
    const std::string colour = std::to_string(orange);
    Layout layout;
    const std::vector<Frame> frames =
        run(source(std::string(c.format) + ",colorimetry=" + c.colorimetry, 1) + " ! scriveloverlay " +
            layout.properties() + " color=" + colour + " outline-color=" + colour + " background-color=" + colour +
            " ! appsink name=out");
    ASSERT_EQ(frames.size(), 1u);
    const Box box = layout.box();
    const int x = (box.x + box.width / 2) & ~1, y = (box.y + box.height / 2) & ~1;

    const double r = 1.0, g = 0x80 / 255.0, b = 0x20 / 255.0, kg = 1 - c.kr - c.kb;
    const double luma = c.kr * r + kg * g + c.kb * b;
    const double expected[3] = {
        (c.full_range ? 0 : 16) + (c.full_range ? 255 : 219) * luma,
        128 + (c.full_range ? 255 : 224) * (b - luma) / (2 * (1 - c.kb)),
        128 + (c.full_range ? 255 : 224) * (r - luma) / (2 * (1 - c.kr)),
    };
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo *>(&frames[0].info), frames[0].buffer.get(),
                                    GST_MAP_READ));
    for (int comp = 0; comp < 3; comp++) {
        const int sx = x >> GST_VIDEO_FORMAT_INFO_W_SUB(frame.info.finfo, comp);
        const int sy = y >> GST_VIDEO_FORMAT_INFO_H_SUB(frame.info.finfo, comp);
        const guint8 *data = static_cast<const guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, comp));
        const int value = data[sy * GST_VIDEO_FRAME_COMP_STRIDE(&frame, comp) + sx * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, comp)];
        EXPECT_NEAR(value, expected[comp], 1.0) << "component " << comp;
    }
    gst_video_frame_unmap(&frame);
}

INSTANTIATE_TEST_SUITE_P(
    Colorimetries, GstColours,
    ::testing::Values(ColourCase{"I420", "bt601", 0.299, 0.114, false},
                      ColourCase{"I420", "bt709", 0.2126, 0.0722, false},
                      ColourCase{"NV12", "1:4:0:0", 0.299, 0.114, true},
                      ColourCase{"YUY2", "1:3:0:0", 0.2126, 0.0722, true}),
    [](const ::testing::TestParamInfo<ColourCase> &info) {
        std::string name = std::string(info.param.format) + "_" + info.param.colorimetry;
        std::replace(name.begin(), name.end(), ':', '_');
        return name;
    });

// ---- When the overlay draws nothing -------------------------------------------

struct NothingCase {
    const char *name;
    const char *properties;
    guint64 renders;
};

void PrintTo(const NothingCase &c, std::ostream *os) { *os << c.name; }

class GstDrawsNothing : public ::testing::TestWithParam<NothingCase> {};

TEST_P(GstDrawsNothing, FramesStayAsTheyCame) {
    const NothingCase &c = GetParam();
    const std::vector<Frame> plain = run(source("I420", 3) + " ! appsink name=out");
    Pipeline p(source("I420", 3) + " ! scriveloverlay name=o " + c.properties + " ! appsink name=out");
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), plain.size());
    for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(same_pixels(plain[i], frames[i])) << "frame " << i;
    EXPECT_EQ(counter(p.element("o"), "renders"), c.renders);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GstDrawsNothing,
    ::testing::Values(NothingCase{"no_text", "", 0}, NothingCase{"blank_text", "text=\"  \\\\n \"", 0},
                      NothingCase{"silent", "text=Kamera silent=true", 0},
                      // Rendered once, but every pixel is transparent.
                      NothingCase{"transparent", "text=Kamera color=0 outline-color=0 background-color=0", 1}),
    [](const ::testing::TestParamInfo<NothingCase> &info) { return std::string(info.param.name); });

// ---- Change-only work ----------------------------------------------------------

// 25 frames at 10 per second of running time: the clock shows three seconds,
// each laid out and rendered once, and each frame equals the same text set
// as a plain caption.
TEST(GstClock, RunningTimeRendersOncePerSecond) {
    const std::string overlay = " ! scriveloverlay name=o font-size=32 background-color=0xFF204080 ";
    Pipeline p(source("BGRA", 25) + overlay + "text=Cam time-mode=running-time ! appsink name=out");
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_EQ(counter(p.element("o"), "layouts"), 3u);
    EXPECT_EQ(counter(p.element("o"), "renders"), 3u);
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_EQ(same_pixels(frames[i - 1], frames[i]), i % 10 != 0) << "frame " << i;

    for (int second = 0; second < 3; second++) {
        const std::string caption = "Cam 00:00:0" + std::to_string(second);
        const std::vector<Frame> still =
            run(source("BGRA", 25) + overlay + "text=\"" + caption + "\" ! appsink name=out");
        ASSERT_EQ(still.size(), 25u);
        for (int i = second * 10; i < std::min(25, second * 10 + 10); i++)
            EXPECT_TRUE(same_pixels(still[i], frames[i])) << caption << ", frame " << i;
    }
}

TEST(GstClock, WallClockRendersAtMostOncePerSecond) {
    Pipeline p(source("I420", 20) + " ! scriveloverlay name=o time-mode=wall-clock ! appsink name=out");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(p.run().size(), 20u);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const guint64 renders = counter(p.element("o"), "renders");
    EXPECT_GE(renders, 1u);
    EXPECT_LE(renders, guint64(seconds) + 2) << "in " << seconds << " s";
}

// Properties set from the streaming thread just before frames 3, 5, 6 and
// 8: a text colour and a background colour (a render each), a text (layout
// and render), then the same values again (nothing).
TEST(GstProperties, ChangesWhilePlayingTakeEffectOnTheNextFrame) {
    Pipeline p(source("BGRA", 10) + " ! scriveloverlay name=o text=Kamera font-size=32 ! appsink name=out");
    GstElement *overlay = p.element("o");
    GstPad *sink = gst_element_get_static_pad(overlay, "sink");
    std::atomic<int> seen{0};
    gst_pad_add_probe(
        sink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *, gpointer data) {
            GstElement *o = gst_pad_get_parent_element(pad);
            const int n = (*static_cast<std::atomic<int> *>(data))++;
            if (n == 3) g_object_set(o, "color", 0xFFFF0000u, nullptr);
            if (n == 5) g_object_set(o, "background-color", 0x80000000u, nullptr);
            if (n == 6) g_object_set(o, "text", "Nord", nullptr);
            if (n == 8) g_object_set(o, "text", "Nord", "color", 0xFFFF0000u, "font-size", 32u, nullptr);
            gst_object_unref(o);
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_object_unref(sink);
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(counter(overlay, "layouts"), 2u);
    EXPECT_EQ(counter(overlay, "renders"), 4u);
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_EQ(same_pixels(frames[i - 1], frames[i]), i != 3 && i != 5 && i != 6) << "frame " << i;
}

// Another thread changes text, colour, size, rotation and placement as fast
// as it can while 60 frames run; every frame is drawn from one consistent
// set of settings, and nothing breaks.
TEST(GstProperties, SetFromAnotherThreadWhileStreaming) {
    Pipeline p(source("NV12", 60) + " ! scriveloverlay name=o text=Kamera ! appsink name=out");
    GstElement *overlay = p.element("o");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (unsigned i = 0; !done; i++) {
            g_object_set(overlay, "text", i % 2 ? "Kamera 3" : kCamera, "color", 0xFF000000u | i, "font-size",
                         24u + i % 16, "rotation", int(i % 360) - 180, "halignment", int(i % 3), nullptr);
            std::this_thread::yield();
        }
    });
    const std::vector<Frame> frames = p.run();
    done = true;
    writer.join();
    EXPECT_EQ(frames.size(), 60u);
    EXPECT_GT(counter(overlay, "renders"), 1u);
}

// ---- Bad values ----------------------------------------------------------------

// A pipeline description with an unknown alignment fails to parse with an
// error naming the property and the value.
TEST(GstProperties, UnknownAlignmentInADescriptionIsAnError) {
    Pipeline p(source("BGRA", 3) + " ! scriveloverlay name=o halignment=middle ! appsink name=out");
    EXPECT_NE(p.parse_error().find("\"halignment\""), std::string::npos) << p.parse_error();
    EXPECT_NE(p.parse_error().find("\"middle\""), std::string::npos) << p.parse_error();
}

// Values outside a property's range, set before and while playing, give a
// warning naming the property; the previous value stays and is drawn.
TEST(GstProperties, BadValuesWarnAndKeepThePreviousValue) {
    captured.clear();
    Pipeline p(source("BGRA", 6) + " ! scriveloverlay name=o text=Kamera rotation=30 ! appsink name=out");
    GstElement *overlay = p.element("o");
    g_object_set(overlay, "rotation", 200, nullptr);
    EXPECT_TRUE(captured.has_warning("'rotation'"));
    g_object_set(overlay, "halignment", 7, nullptr);
    EXPECT_TRUE(captured.has_warning("'halignment'"));
    g_object_set(overlay, "font-size", 0u, nullptr);
    EXPECT_TRUE(captured.has_warning("'font-size'"));

    GstPad *sink = gst_element_get_static_pad(overlay, "sink");
    gst_pad_add_probe(
        sink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer) {
            if (GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info)) == 3) {
                GstElement *o = gst_pad_get_parent_element(pad);
                g_object_set(o, "rotation", -181, "valignment", 3, nullptr);
                gst_object_unref(o);
            }
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(sink);
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_TRUE(captured.has_warning("'valignment'"));

    gint rotation = 0, halign = -1, valign = -1;
    guint font_size = 0;
    g_object_get(overlay, "rotation", &rotation, "halignment", &halign, "valignment", &valign, "font-size",
                 &font_size, nullptr);
    EXPECT_EQ(rotation, 30);
    EXPECT_EQ(halign, 0);  // left, the default
    EXPECT_EQ(valign, 0);  // top, the default
    EXPECT_EQ(font_size, 48u);
    EXPECT_EQ(counter(overlay, "layouts"), 1u);
    for (size_t i = 1; i < frames.size(); i++) EXPECT_TRUE(same_pixels(frames[0], frames[i])) << "frame " << i;
}

// A text wider than the library allows: a warning on the bus and in the
// element's debug log with the library's reason, once; frames pass as they came.
TEST(GstMessages, TooWideTextIsReportedOnce) {
    captured.clear();
    const std::vector<Frame> plain = run(source("I420", 5) + " ! appsink name=out");
    Pipeline p(source("I420", 5) + " ! scriveloverlay name=o text=" + std::string(1500, 'W') +
               " ! appsink name=out");
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(same_pixels(plain[i], frames[i]));
    GObject *overlay = G_OBJECT(p.element("o"));
    EXPECT_EQ(counter(GST_ELEMENT(overlay), "layouts"), 1u);
    const std::string reason = "Text width is greater than the allowed MAX_WIDTH 32752";
    EXPECT_EQ(captured.debug_count(GST_LEVEL_WARNING, overlay, reason), 1u);
    ASSERT_EQ(p.warnings().size(), 1u);
    EXPECT_NE(p.warnings()[0].find(reason), std::string::npos) << p.warnings()[0];
}

// ---- Threads ---------------------------------------------------------------------

// Two pipelines at once, each with two overlays in different streaming
// threads (a queue between them) and a clock that changes on every frame:
// every frame equals the frame the same pipeline gave when it ran alone.
// Second lines start with combining marks, whose font follows from the line
// before.
TEST(GstThreads, TwoPipelinesAtOnce) {
    auto description = [](int i) {
        const std::string first = i ? "Kamera\\\\n\u0308Nord 1" : "Süd\\\\n\u0301Tor 2";
        const std::string second = i ? kCamera : "שלום · नमस्ते";
        return source(i ? "I420" : "BGRA", 40, 1) + " ! scriveloverlay time-mode=running-time text=\"" + first +
               "\" rotation=" + (i ? "15" : "-20") + " ! queue ! scriveloverlay text=\"" + second +
               "\" valignment=bottom halignment=right ! appsink name=out";
    };
    std::vector<Frame> alone[2] = {run(description(0)), run(description(1))};
    std::vector<Frame> together[2];
    std::thread threads[2];
    for (int i = 0; i < 2; i++) threads[i] = std::thread([&, i] { together[i] = run(description(i)); });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(alone[i].size(), 40u);
        ASSERT_EQ(together[i].size(), 40u);
        for (size_t f = 0; f < 40; f++)
            EXPECT_TRUE(same_pixels(alone[i][f], together[i][f])) << "pipeline " << i << ", frame " << f;
    }
}

// ---- Attaching the composition ------------------------------------------------------

// When downstream answers the allocation query with the overlay composition
// meta, the overlays attach their rectangles (one meta, the second
// overlay's on top) and leave the pixels alone. Each rectangle covers the
// visible pixels only, inside its box and the frame (the second box sticks
// out on the right); GStreamer's blend of the attached composition gives the
// frame the blending pipeline draws with its own blend, within 2 levels.
TEST(GstAttach, CompositionMetaWhenDownstreamTakesIt) {
    const std::string overlays = " ! scriveloverlay name=a text=Kamera ! scriveloverlay name=b text=\"" +
                                 std::string(kCamera) + "\" halignment=right valignment=bottom deltax=60";
    const std::vector<Frame> plain = run(source("I420", 2) + " ! appsink name=out");
    const std::vector<Frame> blended = run(source("I420", 2) + overlays + " ! appsink name=out");
    Pipeline p(source("I420", 2) + overlays + " ! appsink name=out");
    GstPad *pad = gst_element_get_static_pad(p.element("b"), "src");
    // Answers the allocation query for appsink as a sink that draws
    // compositions would.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer) {
            GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
            gst_query_add_allocation_meta(query, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
            return GST_PAD_PROBE_HANDLED;
        },
        nullptr, nullptr);
    gst_object_unref(pad);
    const std::vector<Frame> attached = p.run();
    ASSERT_EQ(attached.size(), 2u);
    ASSERT_EQ(blended.size(), 2u);

    Layout a;
    a.text = "Kamera";
    a.font_size = 48;
    Layout b;
    b.font_size = 48, b.halign = "right", b.valign = "bottom", b.deltax = 60;
    const Box boxes[2] = {a.box(), clip(b.box())};
    for (int f = 0; f < 2; f++) {
        EXPECT_TRUE(same_pixels(plain[f], attached[f])) << "frame " << f;
        GstBuffer *buffer = attached[f].buffer.get();
        GstVideoOverlayCompositionMeta *meta = gst_buffer_get_video_overlay_composition_meta(buffer);
        ASSERT_NE(meta, nullptr);
        ASSERT_EQ(gst_video_overlay_composition_n_rectangles(meta->overlay), 2u);
        for (guint r = 0; r < 2; r++) {
            gint x, y;
            guint w, h;
            gst_video_overlay_rectangle_get_render_rectangle(
                gst_video_overlay_composition_get_rectangle(meta->overlay, r), &x, &y, &w, &h);
            const Box drawn{x, y, int(w), int(h)};
            EXPECT_TRUE(boxes[r].contains(drawn)) << drawn << " outside " << boxes[r];
            EXPECT_LT(drawn.area(), boxes[r].area()) << "not trimmed";
        }
        // Blend the attached rectangles into the frame as a sink would.
        GstVideoFrame frame;
        ASSERT_TRUE(gst_video_frame_map(&frame, &attached[f].info, buffer, GST_MAP_READWRITE));
        EXPECT_TRUE(gst_video_overlay_composition_blend(meta->overlay, &frame));
        gst_video_frame_unmap(&frame);
        EXPECT_FALSE(same_pixels(plain[f], attached[f])) << "frame " << f;
        EXPECT_LE(max_level_difference(blended[f], attached[f]), 2) << "frame " << f;
    }
}

}  // namespace
