// The drop-ins against GStreamer's Pango elements on the same pipeline
// lines, only the element's name changed: where the text lands and how
// large it is (the box of the pixels it changes on a grey frame, outline,
// shadow and shading included), property by property.
//
// Tolerances: each edge of the box within 3 pixels, or 4 % of the box's
// side where that is more (the glyphs are the same fonts at the same pixel
// size; the library's outline is 0.06 of the size wide where Pango's is a
// fifteenth of the points, and its line height is its own rounding of the
// font's). The drop-ins space glyphs by the font's advances, as Pango does,
// so texts with digits are held to every edge as well.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin_environment.h"

namespace {

const ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

std::ostream &operator<<(std::ostream &os, const Box &b) {
    return os << "(" << b.x << ", " << b.y << ") " << b.width << "x" << b.height;
}

struct Frame {
    std::vector<guint8> luma;
    int width = 0, height = 0;
};

// The first frame of a pipeline ending in appsink "out", its luma plane.
Frame first_frame(const std::string &description, GstElement **overlay_out = nullptr,
                  void (*setup)(GstElement *) = nullptr) {
    Frame f;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    if (!pipeline) return f;
    GstElement *overlay = gst_bin_get_by_name(GST_BIN(pipeline), "o");
    if (overlay && setup) setup(overlay);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    EXPECT_NE(sample, nullptr) << description;
    if (sample) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            f.width = GST_VIDEO_FRAME_WIDTH(&frame);
            f.height = GST_VIDEO_FRAME_HEIGHT(&frame);
            f.luma.resize(size_t(f.width) * f.height);
            for (int y = 0; y < f.height; y++)
                memcpy(f.luma.data() + size_t(y) * f.width,
                       static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                           y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                       f.width);
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (overlay_out) *overlay_out = overlay;
    else if (overlay) gst_object_unref(overlay);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return f;
}

// The box of the pixels that differ from the plain frame by more than 8
// levels (anti-aliasing at the edges aside).
Box changed(const Frame &plain, const Frame &drawn) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < drawn.height; y++)
        for (int x = 0; x < drawn.width; x++) {
            const size_t i = size_t(y) * drawn.width + x;
            if (std::abs(int(plain.luma[i]) - int(drawn.luma[i])) <= 8) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return Box();
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string source(int width, int height) {
    return "videotestsrc num-buffers=1 pattern=solid-color foreground-color=0xFF808080 ! video/x-raw,format=I420,width=" +
           std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=10/1 ! ";
}

struct Case {
    const char *name;
    const char *element;  // GStreamer's; ours is "scrivel" + it
    std::string properties;
    int width = 640, height = 360;
    void (*setup)(GstElement *) = nullptr;  // properties a description cannot give
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

void two_lines(GstElement *o) { g_object_set(o, "text", "Kamera drei\nNord", nullptr); }

class GstPangoComparison : public ::testing::TestWithParam<Case> {};

TEST_P(GstPangoComparison, SamePlaceAndSize) {
    const Case &c = GetParam();
    const std::string src = source(c.width, c.height);
    const std::string tail = " ! appsink name=out sync=false";
    const Frame plain = first_frame(src + "identity" + tail);
    GstElement *theirs_element = nullptr, *ours_element = nullptr;
    const Frame theirs = first_frame(src + c.element + " name=o " + c.properties + tail, &theirs_element, c.setup);
    const Frame ours =
        first_frame(src + "scrivel" + std::string(c.element) + " name=o " + c.properties + tail, &ours_element, c.setup);
    ASSERT_FALSE(plain.luma.empty());
    ASSERT_FALSE(theirs.luma.empty());
    ASSERT_FALSE(ours.luma.empty());
    const Box a = changed(plain, theirs), b = changed(plain, ours);
    ASSERT_GT(a.width, 0) << "Pango drew nothing";
    ASSERT_GT(b.width, 0) << "nothing drawn";
    auto near = [](int x, int y, int side) { return std::abs(x - y) <= std::max(3, int(std::ceil(side * 0.04))); };
    EXPECT_TRUE(near(a.x, b.x, a.width)) << "theirs " << a << ", ours " << b;
    EXPECT_TRUE(near(a.y, b.y, a.height)) << "theirs " << a << ", ours " << b;
    EXPECT_TRUE(near(a.y + a.height, b.y + b.height, a.height)) << "theirs " << a << ", ours " << b;
    EXPECT_TRUE(near(a.x + a.width, b.x + b.width, a.width)) << "theirs " << a << ", ours " << b;
    // The reported text image agrees with what is drawn alike.
    gint tx[2] = {0, 0}, ty[2] = {0, 0};
    guint tw[2] = {0, 0}, th[2] = {0, 0};
    g_object_get(theirs_element, "text-x", &tx[0], "text-y", &ty[0], "text-width", &tw[0], "text-height", &th[0],
                 nullptr);
    g_object_get(ours_element, "text-x", &tx[1], "text-y", &ty[1], "text-width", &tw[1], "text-height", &th[1],
                 nullptr);
    EXPECT_TRUE(near(tx[0], tx[1], int(tw[0])) && near(ty[0], ty[1], int(th[0])))
        << "text-x/y theirs " << tx[0] << ", " << ty[0] << ", ours " << tx[1] << ", " << ty[1];
    EXPECT_TRUE(near(int(th[0]), int(th[1]), int(th[0]))) << "text-height theirs " << th[0] << ", ours " << th[1];
    gst_object_unref(theirs_element);
    gst_object_unref(ours_element);
}

Case sized(Case c, int width, int height) {
    c.width = width;
    c.height = height;
    return c;
}

const char *const kText = "text=\"Kamera Nord\" ";
const char *const kLong = "text=\"A subtitle long enough to need two lines at this frame width, or three\" ";

INSTANTIATE_TEST_SUITE_P(
    Properties, GstPangoComparison,
    ::testing::Values(
        Case{"defaults", "textoverlay", kText},
        sized(Case{"auto_resize_720p", "textoverlay", kText}, 1280, 720),
        Case{"sans_28_no_resize", "textoverlay", std::string(kText) + "font-desc=\"Sans 28\" auto-resize=false"},
        Case{"sans_bold_24", "textoverlay", std::string(kText) + "font-desc=\"Sans Bold 24\""},
        Case{"serif_italic_20", "textoverlay", std::string(kText) + "font-desc=\"Serif Italic 20\""},
        Case{"absolute_pixels", "textoverlay", std::string(kText) + "font-desc=\"Sans 40px\""},
        Case{"unknown_family", "textoverlay", std::string(kText) + "font-desc=\"Nonexistent Family 22\""},
        Case{"no_outline_no_shadow", "textoverlay", std::string(kText) + "draw-outline=false draw-shadow=false font-desc=\"Sans 26\""},
        Case{"left_top", "textoverlay", std::string(kText) + "halignment=left valignment=top font-desc=\"Sans 20\""},
        Case{"right_bottom_pads", "textoverlay", std::string(kText) + "halignment=right valignment=bottom xpad=40 ypad=10 font-desc=\"Sans 20\""},
        Case{"center_center_deltas", "textoverlay", std::string(kText) + "valignment=center deltax=-30 deltay=20"},
        Case{"position", "textoverlay", std::string(kText) + "halignment=position valignment=position xpos=0.2 ypos=0.3"},
        Case{"absolute", "textoverlay", std::string(kText) + "halignment=absolute valignment=absolute x-absolute=0.9 y-absolute=0.1"},
        Case{"shaded", "textoverlay", std::string(kText) + "shaded-background=true shading-value=120"},
        Case{"two_lines_left", "textoverlay", "line-alignment=left", 640, 360, two_lines},
        Case{"two_lines_right", "textoverlay", "line-alignment=right font-desc=\"Sans 18\"", 640, 360, two_lines},
        Case{"wrap_wordchar", "textoverlay", std::string(kLong) + "font-desc=\"Sans 22\""},
        Case{"wrap_word_left", "textoverlay", std::string(kLong) + "font-desc=\"Sans 22\" wrap-mode=word halignment=left"},
        Case{"wrap_char", "textoverlay", std::string(kLong) + "font-desc=\"Sans 22\" wrap-mode=char"},
        Case{"markup_colour", "textoverlay", "text=\"<span foreground='#FF0000'>Kamera Nord</span>\""},
        Case{"clock_literal", "clockoverlay", "time-format=\"Kamera Nord\""},
        Case{"clock_caption_right", "clockoverlay", "text=Kamera time-format=Nord halignment=right valignment=bottom"},
        Case{"clock_digits", "clockoverlay", "time-format=\"2027-01-02 12:34:56\""},
        Case{"time_buffer_time", "timeoverlay", ""},
        Case{"time_caption_center", "timeoverlay", "text=Kamera halignment=center valignment=center font-desc=\"Sans 24\""}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
