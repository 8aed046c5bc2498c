// scriveloverlay in real pipelines: videotestsrc ! scriveloverlay ! appsink,
// with the built plugin loaded from its file. Expected boxes come from the
// library itself (the same text laid out through the public API); the
// source frames without the element are the reference for "untouched".
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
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

#include <glib/gstdio.h>
#include <unistd.h>

#include "dazurivedi.h"
#include "peak_memory.h"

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

// The library messages the process-wide callback receives: the test
// program installs it before the plugin is loaded, as an application would.
std::mutex application_mutex;
std::vector<std::string> application_messages;

void record_application_message(int, const char *text, void *) {
    std::lock_guard<std::mutex> lock(application_mutex);
    application_messages.push_back(text);
}

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        scrivel_set_message_callback(record_application_message, nullptr);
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
        scrivel_set_message_callback(nullptr, nullptr);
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

// Calls action(overlay, n) in the streaming thread before the overlay
// element takes buffer n (counted from 0).
void before_each_buffer(GstElement *overlay, std::function<void(GstElement *, guint64)> action) {
    GstPad *pad = gst_element_get_static_pad(overlay, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer data) {
            GstElement *o = gst_pad_get_parent_element(pad);
            (*static_cast<std::function<void(GstElement *, guint64)> *>(data))(
                o, GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info)));
            gst_object_unref(o);
            return GST_PAD_PROBE_OK;
        },
        new std::function<void(GstElement *, guint64)>(std::move(action)),
        [](gpointer data) { delete static_cast<std::function<void(GstElement *, guint64)> *>(data); });
    gst_object_unref(pad);
}

// ---- The expected box, from the library -------------------------------------

struct Layout {
    std::string text = kCamera;  // newlines already resolved
    uint32_t font_size = 32;
    int32_t rotation = 0;
    const char *halign = "left", *valign = "top";
    int xpad = 25, ypad = 25, deltax = 0, deltay = 0;
    bool shadow = false;
    int shadow_x = 2, shadow_y = 2;
    const char *spacing = "font";

    std::string properties(const std::string &text_property) const {
        std::string p = "text=\"" + text_property + "\" font-size=" + std::to_string(font_size) +
                        " rotation=" + std::to_string(rotation) + " halignment=" + halign + " valignment=" + valign +
                        " xpad=" + std::to_string(xpad) + " ypad=" + std::to_string(ypad) +
                        " deltax=" + std::to_string(deltax) + " deltay=" + std::to_string(deltay) +
                        " spacing=" + spacing;
        if (shadow)
            p += " draw-shadow=true shadow-offset-x=" + std::to_string(shadow_x) +
                 " shadow-offset-y=" + std::to_string(shadow_y);
        return p;
    }
    std::string properties() const { return properties(text); }

    // The overlay's box: the text box as the library lays it out (exactly,
    // without rounding), with the shadow's offsets, aligned on the frame.
    Box box() const {
        scrivel_t *ctx = nullptr;
        EXPECT_EQ(scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
        scrivel_shape_t *shape = nullptr;
        scrivel_shape_create(ctx, &shape);
        scrivel_shape_set_exact_box(shape, true);
        scrivel_shape_set_spacing(shape, std::string(spacing) == "font" ? SCRIVEL_SPACING_FONT : SCRIVEL_SPACING_RUNS);
        scrivel_shape_set_text(shape, text.c_str());
        scrivel_shape_set_fontsize(shape, font_size);
        scrivel_shape_set_rotation(shape, rotation);
        EXPECT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
        int w = scrivel_shape_get_buffer_width(shape), h = scrivel_shape_get_buffer_height(shape);
        scrivel_shape_destroy(shape);
        scrivel_destroy(ctx);
        if (shadow) w += std::abs(shadow_x), h += std::abs(shadow_y);
        const std::string ha = halign, va = valign;
        const int x = ha == "left" ? xpad : ha == "right" ? kFrameWidth - w - xpad : (kFrameWidth - w) / 2;
        const int y = va == "top" ? ypad : va == "bottom" ? kFrameHeight - h - ypad : (kFrameHeight - h) / 2;
        return Box{x + deltax, y + deltay, w, h};
    }
};

// The overlay's box as the element reports it.
Box reported_box(GstElement *overlay) {
    gint x = 0, y = 0;
    guint w = 0, h = 0;
    g_object_get(overlay, "text-x", &x, "text-y", &y, "text-width", &w, "text-height", &h, nullptr);
    return Box{x, y, int(w), int(h)};
}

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
    Pipeline p(source(c.format, 2) + " ! scriveloverlay name=o background-color=0xFF204080 " +
               c.layout.properties(text) + " ! appsink name=out");
    const std::vector<Frame> drawn = p.run();
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(reported_box(p.element("o")), c.layout.box());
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

Layout run_spacing(Layout l) {
    l.spacing = "runs";
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GstDrawsInsideItsBox,
    ::testing::Values(BoxCase{"I420", "I420", Layout(), nullptr}, BoxCase{"NV12", "NV12", Layout(), nullptr},
                      BoxCase{"BGRA", "BGRA", Layout(), nullptr}, BoxCase{"RGBA", "RGBA", Layout(), nullptr},
                      BoxCase{"I420_rotated_minus_90", "I420", rotated(-90), nullptr},
                      BoxCase{"BGRA_rotated_30", "BGRA", rotated(30), nullptr},
                      BoxCase{"escaped_newline", "BGRA", two_lines(), "Kamera 3\\\\nNord"},
                      BoxCase{"run_spacing", "I420", run_spacing(two_lines()), nullptr},
                      BoxCase{"run_spacing_rotated_30", "BGRA", run_spacing(rotated(30)), nullptr}),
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
    before_each_buffer(overlay, [](GstElement *o, guint64 n) {
        if (n == 3) g_object_set(o, "color", 0xFFFF0000u, nullptr);
        if (n == 5) g_object_set(o, "background-color", 0x80000000u, nullptr);
        if (n == 6) g_object_set(o, "text", "Nord", nullptr);
        if (n == 8) g_object_set(o, "text", "Nord", "color", 0xFFFF0000u, "font-size", 32u, nullptr);
    });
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

    before_each_buffer(overlay, [](GstElement *o, guint64 n) {
        if (n == 3) g_object_set(o, "rotation", -181, "valignment", 3, nullptr);
    });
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

// A text wider than the library allows, alone and before a clock that
// changes every second: a warning on the bus and in the element's debug log
// with the library's reason, once, although the clock's text is laid out
// (and fails) every second; frames pass as they came.
TEST(GstMessages, TooWideTextIsReportedOnce) {
    const struct {
        const char *name, *properties;
        guint64 layouts;
    } cases[] = {{"text", "", 1}, {"clock", " time-mode=running-time", 3}};
    const std::vector<Frame> plain = run(source("I420", 25) + " ! appsink name=out");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        captured.clear();
        Pipeline p(source("I420", 25) + " ! scriveloverlay name=o text=" + std::string(1500, 'W') + c.properties +
                   " ! appsink name=out");
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 25u);
        for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(same_pixels(plain[i], frames[i]));
        GObject *overlay = G_OBJECT(p.element("o"));
        EXPECT_EQ(counter(GST_ELEMENT(overlay), "layouts"), c.layouts);
        const std::string reason = "Text width is greater than the allowed MAX_WIDTH 32752";
        EXPECT_EQ(captured.debug_count(GST_LEVEL_WARNING, overlay, reason), 1u);
        ASSERT_EQ(p.warnings().size(), 1u);
        EXPECT_NE(p.warnings()[0].find(reason), std::string::npos) << p.warnings()[0];
    }
}

// The library's messages of the element's calls go to its debug log, not
// to the process-wide callback the program installed before loading the
// plugin, which stays installed for the program's own calls.
TEST(GstMessages, LibraryMessagesGoToTheElementAndLeaveTheProgramsCallback) {
    captured.clear();
    {
        std::lock_guard<std::mutex> lock(application_mutex);
        application_messages.clear();
    }
    for (const char *element : {"scriveloverlay", "scriveltextoverlay"}) {
        SCOPED_TRACE(element);
        Pipeline p(source("I420", 2) + " ! " + element + " name=o text=\"Kamera \U00016A70\" ! appsink name=out");
        ASSERT_EQ(p.run().size(), 2u);
        const std::string message = "dazurivedi: No font has the character U+16A70";
        EXPECT_EQ(captured.debug_count(GST_LEVEL_WARNING, G_OBJECT(p.element("o")), message), 1u);
    }
    scrivel_t *refused = nullptr;
    EXPECT_EQ(scrivel_init(&refused, 5), SCRIVEL_ERR_FORMAT);
    std::lock_guard<std::mutex> lock(application_mutex);
    ASSERT_EQ(application_messages.size(), 1u);
    EXPECT_NE(application_messages[0].find("index 5 not supported"), std::string::npos) << application_messages[0];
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

// Answers the allocation queries that leave an element's source pad for
// appsink as a sink that draws compositions would.
void answer_allocation_with_meta(GstElement *element) {
    GstPad *pad = gst_element_get_static_pad(element, "src");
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
}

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
    answer_allocation_with_meta(p.element("b"));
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

// A file of raw frames, removed with the object.
class RawFile {
public:
    explicit RawFile(const std::vector<Frame> &frames) {
        gchar *name = nullptr;
        const int fd = g_file_open_tmp("scrivel-raw-XXXXXX", &name, nullptr);
        EXPECT_GE(fd, 0);
        path_ = name ? name : "";
        g_free(name);
        for (const Frame &f : frames) {
            GstMapInfo map;
            EXPECT_TRUE(gst_buffer_map(f.buffer.get(), &map, GST_MAP_READ));
            EXPECT_EQ(write(fd, map.data, map.size), ssize_t(map.size));
            gst_buffer_unmap(f.buffer.get(), &map);
        }
        close(fd);
    }
    ~RawFile() { g_unlink(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// rawvideoparse sends no allocation query upstream of the overlays, so the
// decision is taken from the elements' own query downstream: every frame
// carries the meta and keeps its pixels, for each of the four elements
// (scriveloverlay blended into every frame before).
TEST(GstAttach, DecidedWithoutAnAllocationQueryFromUpstream) {
    const std::vector<Frame> plain = run(source("I420", 2) + " ! appsink name=out");
    ASSERT_EQ(plain.size(), 2u);
    const RawFile file(plain);
    const std::string parse = "filesrc location=" + file.path() +
                              " ! rawvideoparse format=i420 width=320 height=240 framerate=10/1 ! ";
    for (const char *element : {"scriveloverlay text=Kamera", "scriveltextoverlay text=Kamera",
                                "scrivelclockoverlay", "scriveltimeoverlay"}) {
        SCOPED_TRACE(element);
        Pipeline p(parse + element + " name=o ! appsink name=out");
        answer_allocation_with_meta(p.element("o"));
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 2u);
        for (int f = 0; f < 2; f++) {
            EXPECT_NE(gst_buffer_get_video_overlay_composition_meta(frames[f].buffer.get()), nullptr) << "frame " << f;
            EXPECT_TRUE(same_pixels(plain[f], frames[f])) << "frame " << f;
        }
    }
}

// ---- Settings that draw nothing ----------------------------------------------------------

// A size at which no glyph can be drawn and a clock format that gives no
// text or more than the widest line can hold: one warning on the bus, for
// each element, frames as they came, no library message (the font-size 2
// layout logged the library's own before), and a format asking for a field
// of 2147483647 characters costs no buffer of that size (it grew to 64 MiB
// in strftime retries before, 18 MiB a frame).
TEST(GstRefused, SettingsThatDrawNothingWarnOnce) {
    const struct {
        const char *element, *message;
    } cases[] = {
        {"scriveloverlay text=Kamera font-size=1", "The text is too small to draw"},
        {"scriveloverlay text=Kamera font-size=2", "The text is too small to draw"},
        {"scriveloverlay time-mode=running-time time-format=%2147483647Y", "The time format gives too long a text"},
        {"scriveloverlay text=Cam time-mode=running-time time-format=\"\"", "The time format gives no text"},
        {"scriveltextoverlay text=Kamera font-desc=\"Sans 1\"", "The text is too small to draw"},
        {"scrivelclockoverlay time-format=%2147483647Y", "The time format gives too long a text"},
        {"scriveltimeoverlay show-times-as-dates=true datetime-format=\"\"", "The time format gives no text"},
    };
    const std::vector<Frame> plain = run(source("I420", 5) + " ! appsink name=out");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        captured.clear();
#if !defined(__SANITIZE_ADDRESS__)
        const bool measured = reset_peak_rss();
        const long before = status_kib("VmRSS");
#endif
        Pipeline p(source("I420", 5) + " ! " + c.element + " name=o ! appsink name=out");
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 5u);
        const bool caption_drawn = std::string(c.element).find("text=Cam") != std::string::npos;
        for (size_t i = 0; i < frames.size(); i++)
            EXPECT_EQ(same_pixels(plain[i], frames[i]), !caption_drawn) << "frame " << i;
        ASSERT_EQ(p.warnings().size(), 1u);
        EXPECT_EQ(p.warnings()[0].find(c.message), 0u) << p.warnings()[0];
        EXPECT_EQ(captured.debug_count(GST_LEVEL_ERROR, G_OBJECT(p.element("o")), "dazurivedi:"), 0u);
        EXPECT_EQ(captured.debug_count(GST_LEVEL_WARNING, G_OBJECT(p.element("o")), "dazurivedi:"), 0u);
#if !defined(__SANITIZE_ADDRESS__)
        if (measured) {
            EXPECT_LT(status_kib("VmHWM") - before, 16 * 1024) << "KiB";
        }
#endif
    }
}

// ---- The drop-ins in pipelines ---------------------------------------------------------

// A subtitle file through subparse: each subtitle shows on the frames its
// times cover and on no other, a line too long for the frame is broken
// into lines within it, markup's text is drawn (italics as upright
// letters). textoverlay on the same line changes the same frames, in boxes
// within a few pixels of ours.
TEST(GstSubtitles, SrtThroughSubparse) {
    gchar *name = nullptr;
    const int fd = g_file_open_tmp("scrivel-XXXXXX.srt", &name, nullptr);
    ASSERT_GE(fd, 0);
    const std::string path = name;
    g_free(name);
    const std::string srt =
        "1\n00:00:00,500 --> 00:00:01,000\nKamera <i>Nord</i>\n\n"
        "2\n00:00:01,500 --> 00:00:02,500\nA subtitle far too long for a frame only 320 wide\n\n"
        "3\n00:00:03,000 --> 00:00:03,500\nRot &amp; fertig\n";
    ASSERT_EQ(write(fd, srt.data(), srt.size()), ssize_t(srt.size()));
    close(fd);
    const std::string video = source("I420", 40);
    const std::vector<Frame> plain = run(video + " ! appsink name=out");
    auto line = [&](const char *element) {
        return "filesrc location=" + path + " ! subparse ! o.text_sink " + video + " ! " + element +
               " name=o font-desc=\"Sans 30\" ! appsink name=out";
    };
    const std::vector<Frame> frames = run(line("scriveltextoverlay"));
    const std::vector<Frame> reference = run(line("textoverlay"));
    g_unlink(path.c_str());
    ASSERT_EQ(frames.size(), 40u);
    ASSERT_EQ(reference.size(), 40u);
    for (size_t i = 0; i < frames.size(); i++) {
        const bool shown = (i >= 5 && i < 10) || (i >= 15 && i < 25) || (i >= 30 && i < 35);
        const Difference d = compare(plain[i], frames[i]), r = compare(plain[i], reference[i]);
        EXPECT_EQ(d.pixels > 0, shown) << "frame " << i;
        EXPECT_EQ(r.pixels > 0, shown) << "textoverlay, frame " << i;
        if (!shown) continue;
        EXPECT_LE(std::abs(d.box.x - r.box.x), 8) << "frame " << i << ": " << d.box << " / " << r.box;
        EXPECT_LE(std::abs(d.box.y - r.box.y), 4) << "frame " << i << ": " << d.box << " / " << r.box;
        EXPECT_LE(std::abs(d.box.height - r.box.height), 4) << "frame " << i << ": " << d.box << " / " << r.box;
    }
    const Difference one = compare(plain[7], frames[7]), long_line = compare(plain[20], frames[20]);
    EXPECT_LE(long_line.box.width, kFrameWidth);
    EXPECT_GE(long_line.box.height, 2 * one.box.height - 4) << "broken into lines";
}

// Properties the drop-ins cannot honour are accepted, and each warns once
// (the text is still drawn); a family fontconfig does not have and markup
// that is not drawn (bold) each give one debug message.
TEST(GstDropIn, WhatIsNotHonouredSaysSo) {
    captured.clear();
    gst_debug_set_threshold_for_name("scriveloverlay", GST_LEVEL_DEBUG);
    Pipeline p(source("I420", 5) + " ! scriveltextoverlay name=o text=\"<b>Kamera</b> Nord\" vertical-render=true "
                                   "scale-mode=par font-desc=\"Nonexistent Family 20\" ! appsink name=out");
    const std::vector<Frame> frames = p.run();
    gst_debug_set_threshold_for_name("scriveloverlay", GST_LEVEL_WARNING);
    const std::vector<Frame> plain = run(source("I420", 5) + " ! appsink name=out");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_FALSE(same_pixels(plain[4], frames[4]));
    ASSERT_EQ(p.warnings().size(), 2u);
    EXPECT_EQ(p.warnings()[0].find("vertical-render is not supported"), 0u) << p.warnings()[0];
    EXPECT_EQ(p.warnings()[1].find("scale-mode is not supported"), 0u) << p.warnings()[1];
    GObject *o = G_OBJECT(p.element("o"));
    EXPECT_EQ(captured.debug_count(GST_LEVEL_DEBUG, o, "no font of the family \"Nonexistent Family\""), 1u);
    EXPECT_EQ(captured.debug_count(GST_LEVEL_DEBUG, o, "markup attributes not drawn: weight"), 1u);
}

// Markup's colour for the whole text is the text's colour (V well above
// neutral inside the text's box), an entity is its character.
TEST(GstDropIn, MarkupColourForTheWholeText) {
    const std::vector<Frame> plain = run(source("I420", 1) + " ! appsink name=out");
    const std::vector<Frame> red =
        run(source("I420", 1) + " ! scriveltextoverlay text=\"<span foreground='#FF0000'>Rot &amp; fertig</span>\" "
                                "font-desc=\"Sans 30\" ! appsink name=out");
    const std::vector<Frame> same = run(source("I420", 1) + " ! scriveltextoverlay text=\"Rot &amp; fertig\" "
                                                         "font-desc=\"Sans 30\" color=0xFFFF0000 ! appsink name=out");
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_TRUE(same_pixels(red[0], same[0]));
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo *>(&red[0].info), red[0].buffer.get(), GST_MAP_READ));
    const Box box = compare(plain[0], red[0]).box;
    int reddest = 0;
    for (int y = box.y / 2; y < (box.y + box.height) / 2; y++)
        for (int x = box.x / 2; x < (box.x + box.width) / 2; x++)
            reddest = std::max(reddest, int(static_cast<const guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2))
                                                [y * GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2) + x]));
    gst_video_frame_unmap(&frame);
    EXPECT_GT(reddest, 200);
}

// ---- The box and the new settings ---------------------------------------------------

// The pixels of a BGRA frame inside a box: the box of those whose green is
// above a level (the white text on a blue background).
Box bright_box(const Frame &f, const Box &inside) {
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo *>(&f.info), f.buffer.get(), GST_MAP_READ));
    const guint8 *data = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = inside.y; y < inside.y + inside.height; y++)
        for (int x = inside.x; x < inside.x + inside.width; x++)
            if (data[y * stride + 4 * x + 1] > 64) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    gst_video_frame_unmap(&frame);
    return x1 < 0 ? Box() : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The background is the text box with the outline margin: in the frame the
// text has as much room on its left as on its right (turned by 90 degrees:
// above as below), within the glyphs' own side bearings, at every rotation.
// The library's rounded box gave "ABC" 1 pixel on the left and 15 on the
// right. In run spacing the runs' boxes leave room around the outline; in
// font spacing the box is the ink with its outline, which may touch it.
TEST(GstBox, TheTextIsPaddedEvenly) {
    const std::vector<Frame> plain = run(source("BGRA", 1) + " ! appsink name=out");
    for (const char *spacing : {"runs", "font"})
        for (const int rotation : {0, 90, 180, -90}) {
            SCOPED_TRACE(std::string(spacing) + " spacing, " + std::to_string(rotation) + " degrees");
            const std::vector<Frame> frames =
                run(source("BGRA", 1) + " ! scriveloverlay text=ABC font-size=48 outline-color=0xFFFFFFFF "
                                        "background-color=0xFF0000FF halignment=center valignment=center spacing=" +
                    spacing + " rotation=" + std::to_string(rotation) + " ! appsink name=out");
            ASSERT_EQ(frames.size(), 1u);
            const Box background = compare(plain[0], frames[0]).box;
            const Box text = bright_box(frames[0], background);
            ASSERT_GT(text.area(), 0);
            const int left = text.x - background.x, right = background.x + background.width - text.x - text.width;
            const int top = text.y - background.y, bottom = background.y + background.height - text.y - text.height;
            const int room = std::string(spacing) == "runs" ? 1 : 0;
            EXPECT_GE(std::min(left, right), room);
            EXPECT_GE(std::min(top, bottom), room);
            if (rotation % 180 == 0)
                EXPECT_LE(std::abs(left - right), 2) << "left " << left << ", right " << right;
            else
                EXPECT_LE(std::abs(top - bottom), 2) << "top " << top << ", bottom " << bottom;
        }
}

// Counts the pixels of a BGRA frame that are exactly one colour.
int count_colour(const Frame &f, uint32_t bgra) {
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(f.buffer.get(), &map, GST_MAP_READ));
    int n = 0;
    for (gsize i = 0; i + 4 <= map.size; i += 4) {
        uint32_t v;
        memcpy(&v, map.data + i, 4);
        n += v == bgra;
    }
    gst_buffer_unmap(f.buffer.get(), &map);
    return n;
}

// The shadow is the text's copy under it, moved by the offsets: the changed
// pixels reach that much further, every pixel of the white fill stays
// white, and black (the opaque shadow's colour; the outline is green)
// appears. The overlay's box grows by the offsets.
TEST(GstShadow, AnOffsetCopyUnderTheText) {
    const std::string look = " text=Kamera font-size=48 outline-color=0xFF00FF00 shadow-color=0xFF000000 ";
    Pipeline plain_pipeline(source("BGRA", 1) + " ! scriveloverlay name=o" + look + " ! appsink name=out");
    const std::vector<Frame> background = run(source("BGRA", 1) + " ! appsink name=out");
    const std::vector<Frame> plain = plain_pipeline.run();
    ASSERT_EQ(plain.size(), 1u);
    const Box ink = compare(background[0], plain[0]).box;
    const Box box = reported_box(plain_pipeline.element("o"));
    const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    EXPECT_EQ(count_colour(plain[0], black), 0);
    for (const auto &[dx, dy] : {std::pair{6, 4}, {-5, -3}, {0, 7}}) {
        SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
        Pipeline p(source("BGRA", 1) + " ! scriveloverlay name=o" + look + "draw-shadow=true shadow-offset-x=" +
                   std::to_string(dx) + " shadow-offset-y=" + std::to_string(dy) + " ! appsink name=out");
        const std::vector<Frame> shadowed = p.run();
        ASSERT_EQ(shadowed.size(), 1u);
        EXPECT_EQ(compare(background[0], shadowed[0]).box,
                  (Box{ink.x, ink.y, ink.width + std::abs(dx), ink.height + std::abs(dy)}));
        EXPECT_EQ(reported_box(p.element("o")),
                  (Box{box.x, box.y, box.width + std::abs(dx), box.height + std::abs(dy)}));
        EXPECT_EQ(count_colour(shadowed[0], white), count_colour(plain[0], white));
        EXPECT_GT(count_colour(shadowed[0], black), 100);
    }
}

// With auto-resize the font size and the shadow offsets are meant for 720
// rows: at 240 rows font-size 96 draws what 32 draws without it, and at 720
// rows the same as without it. The box is a third of the unscaled one.
TEST(GstAutoResize, SizesScaleWithTheFrameHeight) {
    const std::string look = " ! scriveloverlay name=o text=Kamera draw-shadow=true ";
    Pipeline scaled(source("BGRA", 1) + look + "auto-resize=true font-size=96 shadow-offset-x=6 shadow-offset-y=3"
                                              " ! appsink name=out");
    const std::vector<Frame> a = scaled.run();
    const std::vector<Frame> b =
        run(source("BGRA", 1) + look + "font-size=32 shadow-offset-x=2 shadow-offset-y=1 ! appsink name=out");
    Pipeline unscaled(source("BGRA", 1) + look + "font-size=96 shadow-offset-x=6 shadow-offset-y=3 ! appsink name=out");
    unscaled.run();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(same_pixels(a[0], b[0]));
    const Box small = reported_box(scaled.element("o")), large = reported_box(unscaled.element("o"));
    EXPECT_NEAR(small.width * 3, large.width, 9) << small << " against " << large;
    EXPECT_NEAR(small.height * 3, large.height, 9) << small << " against " << large;

    const std::string hd = "videotestsrc num-buffers=1 pattern=solid-color foreground-color=0xFF808080 ! "
                           "video/x-raw,format=I420,width=1280,height=720 ! scriveloverlay text=Kamera ";
    const std::vector<Frame> c = run(hd + "auto-resize=true ! appsink name=out");
    const std::vector<Frame> d = run(hd + "! appsink name=out");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(same_pixels(c[0], d[0]));
}

// The columns with ink in a band of rows of the changed pixels.
std::pair<int, int> ink_columns(const Frame &plain, const Frame &drawn, int first_row, int end_row) {
    GstVideoFrame fa, fb;
    EXPECT_TRUE(gst_video_frame_map(&fa, const_cast<GstVideoInfo *>(&plain.info), plain.buffer.get(), GST_MAP_READ));
    EXPECT_TRUE(gst_video_frame_map(&fb, const_cast<GstVideoInfo *>(&drawn.info), drawn.buffer.get(), GST_MAP_READ));
    int left = INT32_MAX, right = -1;
    for (int y = first_row; y < end_row; y++) {
        const guint8 *ra = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fa, 0)) +
                           y * GST_VIDEO_FRAME_PLANE_STRIDE(&fa, 0);
        const guint8 *rb = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fb, 0)) +
                           y * GST_VIDEO_FRAME_PLANE_STRIDE(&fb, 0);
        for (int x = 0; x < kFrameWidth; x++)
            if (memcmp(ra + 4 * x, rb + 4 * x, 4) != 0) left = std::min(left, x), right = std::max(right, x);
    }
    gst_video_frame_unmap(&fa);
    gst_video_frame_unmap(&fb);
    return {left, right};
}

// The lines of a two-line text across the text box, which stays where it
// is: from the left, centred, to the right, or each by its direction (the
// Hebrew line to the right, the Latin one to the left).
TEST(GstLineAlignment, LinesStandInTheBoxAsAsked) {
    const std::vector<Frame> plain = run(source("BGRA", 1) + " ! appsink name=out");
    enum Side { Left, Centre, Right };
    const struct {
        const char *alignment, *second;
        Side expect;
    } cases[] = {{"left", "Nord", Left},        {"center", "Nord", Centre},       {"right", "Nord", Right},
                 {"start", "Nord", Left},       {"start", "שלום", Right},     {"left", "שלום", Left}};
    Box first_box;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.alignment) + ", " + c.second);
        Pipeline p(source("BGRA", 1) + " ! scriveloverlay name=o font-size=40 text=\"Kamera 3\\\\n" + c.second +
                   "\" line-alignment=" + c.alignment + " ! appsink name=out");
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 1u);
        const Box box = reported_box(p.element("o"));
        if (first_box.area() == 0 || std::string(c.second) != "Nord") first_box = box;
        EXPECT_EQ(box, first_box) << "the box stays";
        const auto top = ink_columns(plain[0], frames[0], box.y, box.y + box.height / 2 - 2);
        const auto bottom = ink_columns(plain[0], frames[0], box.y + box.height / 2 + 2, box.y + box.height);
        ASSERT_GE(top.second, 0);
        ASSERT_GE(bottom.second, 0);
        EXPECT_LT(bottom.second - bottom.first, top.second - top.first) << "the second line is the shorter";
        if (c.expect == Left) {
            EXPECT_NEAR(bottom.first, top.first, 3);
        } else if (c.expect == Right) {
            EXPECT_NEAR(bottom.second, top.second, 3);
        } else {
            EXPECT_NEAR(bottom.first + bottom.second, top.first + top.second, 4);
        }
    }
}

const char *const kSerif = "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf";
const char *const kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

// The text box of a text laid out with font index `index` drawn from `path`.
Box box_with_font(const char *text, uint32_t index, const char *path) {
    scrivel_t *ctx = nullptr;
    EXPECT_EQ(scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    EXPECT_EQ(scrivel_set_font_file(ctx, index, path), SCRIVEL_OK);
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_exact_box(shape, true);
    scrivel_shape_set_spacing(shape, SCRIVEL_SPACING_FONT);
    scrivel_shape_set_text(shape, text);
    scrivel_shape_set_fontsize(shape, 48);
    EXPECT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
    const Box box{25, 25, scrivel_shape_get_buffer_width(shape), scrivel_shape_get_buffer_height(shape)};
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    return box;
}

// font-file draws the Latin font from another file, font-files any index:
// the box is the one the library lays out with that file, and the same
// file given either way draws the same frames.
TEST(GstFonts, FilesForTheLatinFontAndForAnyIndex) {
    const std::string latin = " ! scriveloverlay name=o text=Kamera ";
    const std::vector<Frame> builtin = run(source("BGRA", 1) + latin + "! appsink name=out");
    Pipeline file(source("BGRA", 1) + latin + "font-file=" + kSerif + " ! appsink name=out");
    const std::vector<Frame> serif = file.run();
    const std::vector<Frame> listed =
        run(source("BGRA", 1) + latin + "font-files=\"0=" + kNaskh + ";12=" + kSerif + "\" ! appsink name=out");
    ASSERT_EQ(serif.size(), 1u);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(same_pixels(builtin[0], serif[0]));
    EXPECT_TRUE(same_pixels(serif[0], listed[0]));
    EXPECT_EQ(reported_box(file.element("o")), box_with_font("Kamera", 12, kSerif));
    EXPECT_FALSE(reported_box(file.element("o")) == box_with_font("Kamera", 12, nullptr));

    const char *const arabic = "الكاميرا";
    const std::string named = std::string(" ! scriveloverlay name=o text=") + arabic + " ";
    const std::vector<Frame> sans = run(source("BGRA", 1) + named + "! appsink name=out");
    Pipeline naskh(source("BGRA", 1) + named + "font-files=0=" + kNaskh + " ! appsink name=out");
    const std::vector<Frame> drawn = naskh.run();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(same_pixels(sans[0], drawn[0]));
    EXPECT_EQ(reported_box(naskh.element("o")), box_with_font(arabic, 0, kNaskh));
}

// A font file that cannot be used is a warning naming it, and the font
// drawn before stays: the built-in one when it is the first, the file set
// before when it replaces one while playing.
TEST(GstFonts, AFileThatCannotBeUsedKeepsTheFontBefore) {
    const std::string latin = " ! scriveloverlay name=o text=Kamera ";
    const std::vector<Frame> builtin = run(source("BGRA", 1) + latin + "! appsink name=out");
    Pipeline missing(source("BGRA", 1) + latin + "font-file=/nonexistent/font.ttf ! appsink name=out");
    const std::vector<Frame> a = missing.run();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(same_pixels(builtin[0], a[0]));
    ASSERT_EQ(missing.warnings().size(), 1u);
    EXPECT_NE(missing.warnings()[0].find("/nonexistent/font.ttf"), std::string::npos) << missing.warnings()[0];

    const std::vector<Frame> serif = run(source("BGRA", 1) + latin + "font-file=" + kSerif + " ! appsink name=out");
    Pipeline p(source("BGRA", 4) + latin + "font-file=" + kSerif + " ! appsink name=out");
    before_each_buffer(p.element("o"), [](GstElement *o, guint64 n) {
        if (n == 1) g_object_set(o, "font-file", "/nonexistent/font.ttf", nullptr);
        if (n == 2) g_object_set(o, "font-files", "12=/usr/share/fonts", nullptr);  // a folder
    });
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 4u);
    for (const Frame &f : frames) EXPECT_TRUE(same_pixels(serif[0], f));
    EXPECT_EQ(p.warnings().size(), 1u) << "font-file, which wins, is the one warned about";
}

// A GstController drives controllable properties from the buffers' stream
// time: deltax from 0 to 90 over 0.9 s moves the box 10 pixels a frame.
TEST(GstController, MovesTheBoxFrameByFrame) {
    Pipeline p(source("I420", 10) + " ! scriveloverlay name=o text=Kamera background-color=0xFF204080 ! "
                                    "appsink name=out");
    GstElement *overlay = p.element("o");
    for (const char *name : {"text", "font-size", "rotation", "color", "outline-color", "background-color",
                             "shadow-color", "shadow-offset-x", "shadow-offset-y", "xpad", "ypad", "deltax",
                             "deltay", "silent"})
        EXPECT_TRUE(g_object_class_find_property(G_OBJECT_GET_CLASS(overlay), name)->flags & GST_PARAM_CONTROLLABLE)
            << name;
    GstControlSource *source_values = gst_interpolation_control_source_new();
    g_object_set(source_values, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source_values), 0, 0.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source_values), 9 * GST_SECOND / 10, 90.0);
    gst_object_add_control_binding(GST_OBJECT(overlay),
                                   gst_direct_control_binding_new_absolute(GST_OBJECT(overlay), "deltax",
                                                                           source_values));
    gst_object_unref(source_values);
    const std::vector<Frame> plain = run(source("I420", 10) + " ! appsink name=out");
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 10u);
    const Box first = compare(plain[0], frames[0]).box;
    for (int i = 0; i < 10; i++) {
        const Box moved{first.x + 10 * i, first.y, first.width, first.height};
        EXPECT_EQ(compare(plain[i], frames[i]).box, clip(moved)) << "frame " << i;
    }
}

// ---- Clock times -------------------------------------------------------------------

// Buffers stamped from 1 h, in a segment that starts at 1 h with stream time
// 5 h and running time 30 h: each time mode shows its own time, hours count
// on past 24, and the milliseconds and frames of each buffer show.
TEST(GstClock, TimeModesAndFieldsBelowTheSecond) {
    const struct {
        const char *mode, *format;
        int frame;
        const char *shown;
    } cases[] = {
        {"buffer-time", "%H:%M:%S", 0, "01:00:00"},
        {"stream-time", "%H:%M:%S", 0, "05:00:00"},
        {"running-time", "%H:%M:%S", 0, "30:00:00"},
        {"running-time", "%T.%L / %f", 3, "30:00:00.300 / 03"},
        {"buffer-time", "%H:%M:%S:%f", 2, "01:00:00:02"},
    };
    const std::string timed = "videotestsrc num-buffers=4 timestamp-offset=3600000000000 pattern=solid-color "
                              "foreground-color=0xFF808080 ! video/x-raw,format=BGRA,width=320,height=240,"
                              "framerate=10/1 ! scriveloverlay name=o font-size=32 ";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.format);
        Pipeline p(timed + "time-mode=" + c.mode + " time-format=\"" + c.format + "\" ! appsink name=out");
        GstPad *pad = gst_element_get_static_pad(p.element("o"), "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad *, GstPadProbeInfo *info, gpointer) {
                GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
                if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
                GstSegment segment;
                gst_segment_init(&segment, GST_FORMAT_TIME);
                segment.start = 3600 * GST_SECOND;
                segment.time = 5 * 3600 * GST_SECOND;
                segment.base = 30 * 3600 * GST_SECOND;
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&segment);
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(pad);
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 4u);
        const std::vector<Frame> caption =
            run(timed + "text=\"" + c.shown + "\" ! appsink name=out");
        ASSERT_EQ(caption.size(), 4u);
        EXPECT_TRUE(same_pixels(frames[c.frame], caption[c.frame]));
    }
}

// ---- Memory features -----------------------------------------------------------------

// The composition's rectangles of a frame, and that they lie in a box.
void expect_attached_inside(const Frame &f, const Box &box) {
    GstVideoOverlayCompositionMeta *meta = gst_buffer_get_video_overlay_composition_meta(f.buffer.get());
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(gst_video_overlay_composition_n_rectangles(meta->overlay), 1u);
    gint x, y;
    guint w, h;
    gst_video_overlay_rectangle_get_render_rectangle(gst_video_overlay_composition_get_rectangle(meta->overlay, 0),
                                                     &x, &y, &w, &h);
    const Box drawn{x, y, int(w), int(h)};
    EXPECT_TRUE(box.contains(drawn)) << drawn << " outside " << box;
}

// Downstream caps with the meta:GstVideoOverlayComposition feature: the
// overlay is attached and the frame left alone, in system memory and in any
// other memory (which the element never maps); GStreamer's blend of the
// attached rectangle draws what the element draws.
TEST(GstMemoryFeatures, AttachedWhenTheCapsCarryTheFeature) {
    Layout layout;
    layout.text = "Kamera";
    const std::string overlay = " ! scriveloverlay " + layout.properties() + " ! ";
    const std::vector<Frame> plain = run(source("I420", 2) + " ! appsink name=out");
    const std::vector<Frame> blended = run(source("I420", 2) + overlay + "appsink name=out");
    std::vector<Frame> attached = run(source("I420", 2) + overlay +
                                      "appsink name=out caps=\"video/x-raw(meta:GstVideoOverlayComposition)\"");
    ASSERT_EQ(attached.size(), 2u);
    for (int f = 0; f < 2; f++) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(same_pixels(plain[f], attached[f]));
        expect_attached_inside(attached[f], layout.box());
        GstVideoOverlayCompositionMeta *meta = gst_buffer_get_video_overlay_composition_meta(attached[f].buffer.get());
        GstVideoFrame frame;
        ASSERT_TRUE(gst_video_frame_map(&frame, &attached[f].info, attached[f].buffer.get(), GST_MAP_READWRITE));
        EXPECT_TRUE(gst_video_overlay_composition_blend(meta->overlay, &frame));
        gst_video_frame_unmap(&frame);
        EXPECT_LE(max_level_difference(blended[f], attached[f]), 2);
    }

    // Buffers in a memory the element knows nothing of.
    const std::string caps = "video/x-raw(memory:ScrivelTestMemory),format=I420,width=" + std::to_string(kFrameWidth) +
                             ",height=" + std::to_string(kFrameHeight) + ",framerate=10/1";
    Pipeline p("appsrc name=in format=time caps=\"" + caps + "\"" + overlay +
               "appsink name=out caps=\"video/x-raw(memory:ScrivelTestMemory, meta:GstVideoOverlayComposition)\"");
    GstAppSrc *in = GST_APP_SRC(p.element("in"));
    for (int f = 0; f < 2; f++) {
        GstBuffer *buffer = gst_buffer_copy_deep(plain[f].buffer.get());
        GST_BUFFER_PTS(buffer) = f * GST_SECOND / 10;
        ASSERT_EQ(gst_app_src_push_buffer(in, buffer), GST_FLOW_OK);
    }
    gst_app_src_end_of_stream(in);
    const std::vector<Frame> other = p.run();
    ASSERT_EQ(other.size(), 2u);
    for (int f = 0; f < 2; f++) {
        EXPECT_EQ(max_level_difference(plain[f], other[f]), 0) << "frame " << f;
        expect_attached_inside(other[f], layout.box());
    }
}

// ---- Never abort, never stall --------------------------------------------------------

// Overlays far larger than the frame (the first two of many gigabytes) are
// refused with one warning, also when the same setting is given again while
// playing; frames pass as they came, and memory stays bounded.
TEST(GstHuge, RefusedWithOneWarningAndFramesFlow) {
    std::string lines = "x";
    for (int i = 1; i < 500; i++) lines += "\\\\nx";
    const struct {
        const char *name;
        std::string properties;
    } cases[] = {
        {"500 lines at 10000", "font-size=10000 text=\"" + lines + "\""},
        {"WWWW at 10000 turned 45", "font-size=10000 rotation=45 text=WWWW"},
        {"Kamera 3 at 3000", "font-size=3000 text=\"Kamera 3\""},
    };
    const std::vector<Frame> plain = run(source("I420", 5) + " ! appsink name=out");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
#if !defined(__SANITIZE_ADDRESS__)
        const bool measured = reset_peak_rss();
        const long before = status_kib("VmRSS");
#endif
        Pipeline p(source("I420", 5) + " ! scriveloverlay name=o " + c.properties + " ! appsink name=out");
        before_each_buffer(p.element("o"), [](GstElement *o, guint64 n) {
            if (n != 2) return;
            guint size = 0;
            g_object_get(o, "font-size", &size, nullptr);
            g_object_set(o, "font-size", size, nullptr);  // the same setting again
        });
        const std::vector<Frame> frames = p.run();
        ASSERT_EQ(frames.size(), 5u);
        for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(same_pixels(plain[i], frames[i])) << "frame " << i;
        ASSERT_EQ(p.warnings().size(), 1u);
        EXPECT_NE(p.warnings()[0].find("more than 4 times the 320 x 240 frame"), std::string::npos) << p.warnings()[0];
        EXPECT_EQ(counter(p.element("o"), "renders"), 0u);
#if !defined(__SANITIZE_ADDRESS__)
        if (measured) {
            EXPECT_LT(status_kib("VmHWM") - before, 64 * 1024) << "KiB";
        }
#endif
    }
}

// An overlay too large to draw between two frames but within the bound
// (2.6 of the 720p frame's 0.9 million pixels) is drawn off the streaming
// thread: the first frame passes without it, frames keep their order, and
// each frame shows an overlay drawn by then. A text set while the first is
// drawn is drawn next.
TEST(GstOffThread, LargeOverlaysDoNotHoldFramesBack) {
    const std::string hd = "videotestsrc num-buffers=5 pattern=solid-color foreground-color=0xFF808080 ! "
                           "video/x-raw,format=BGRA,width=1280,height=720,framerate=10/1";
    const std::vector<Frame> plain = run(hd + " ! appsink name=out");
    Pipeline p(hd + " ! scriveloverlay name=o text=Kamera font-size=1000 background-color=0xFF204080 ! appsink name=out");
    before_each_buffer(p.element("o"), [](GstElement *o, guint64 n) {
        if (n == 1) g_object_set(o, "text", "Nord", nullptr);
        // Frames 2 and 3 wait (in the streaming thread) until the first and
        // the second overlay are drawn.
        const guint64 wanted = n == 2 ? 1 : n == 3 ? 2 : 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        while (counter(o, "renders") < wanted && std::chrono::steady_clock::now() < deadline) g_usleep(1000);
    });
    const std::vector<Frame> frames = p.run();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(same_pixels(plain[0], frames[0])) << "the first frame waited for the overlay";
    auto expected = [](const char *text) {
        Layout l;
        l.text = text;
        l.font_size = 1000;
        const Box b = l.box();
        return Box{b.x, b.y, std::min(b.width, 1280 - b.x), std::min(b.height, 720 - b.y)};
    };
    // Frame 2 comes once the first overlay is drawn; the second may be
    // finished by then too (a busy machine can hold the streaming thread
    // back for longer than a draw), and the newest is shown.
    const Box second = compare(plain[2], frames[2]).box;
    EXPECT_TRUE(second == expected("Kamera") || second == expected("Nord"));
    for (int f = 3; f < 5; f++) EXPECT_EQ(compare(plain[f], frames[f]).box, expected("Nord")) << "frame " << f;
    EXPECT_EQ(counter(p.element("o"), "layouts"), 2u);
    EXPECT_EQ(counter(p.element("o"), "renders"), 2u);
}

}  // namespace
