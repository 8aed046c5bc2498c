// The drop-ins against GStreamer's Pango elements: their interface (pads,
// pad templates, properties with their types, flags, ranges and defaults)
// compared with the elements themselves, and the behaviours GStreamer's own
// textoverlay tests check, on pads of the test's own linked to the
// element's: passthrough and segment clipping, the overlay composition meta
// with and without an allocation answer (the test's source pads never send
// an allocation query), static text, timed text with gaps, and video
// waiting for text (and a shutdown while it waits). Every behaviour runs
// against GStreamer's textoverlay too: what the drop-in must do is what the
// reference does.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_environment.h"

namespace {

constexpr int kWidth = 240, kHeight = 120;
const char *const kVideoCaps = "video/x-raw, format=(string)I420, framerate=(fraction)1/1, width=(int)240, height=(int)120";
// I420 of 240 x 120 with the strides GStreamer's default video info gives.
constexpr gsize kFrameBytes = 240 * 120 + 2 * (120 * 60);

const ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

GstBuffer *black_frame(GstClockTime pts, GstClockTime duration) {
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, kFrameBytes, nullptr);
    gst_buffer_memset(buffer, 0, 0, kFrameBytes);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return buffer;
}

GstBuffer *text_buffer(const char *text, GstClockTime pts, GstClockTime duration) {
    const gsize n = strlen(text);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, n, nullptr);
    gst_buffer_fill(buffer, 0, text, n);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return buffer;
}

// Whether the luma plane is all 0 (the frames are black, any text is not).
bool all_black(GstBuffer *buffer) {
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    bool black = true;
    for (gsize i = 0; i < gsize(kWidth * kHeight) && black; i++) black = map.data[i] == 0;
    gst_buffer_unmap(buffer, &map);
    return black;
}

GstPad *pad_of(const char *name, GstPadDirection direction, const char *caps) {
    GstCaps *c = gst_caps_from_string(caps);
    GstPadTemplate *t = gst_pad_template_new(name, direction, GST_PAD_ALWAYS, c);
    gst_caps_unref(c);
    GstPad *pad = gst_pad_new_from_template(t, name);
    gst_object_unref(t);
    return pad;
}

// The element between the test's pads: a video source, a text source (when
// asked for) and a sink that keeps what it receives and, when asked to,
// answers the allocation query with the overlay composition meta.
class Harness {
public:
    Harness(const std::string &factory, bool text, const char *video_caps, const char *sink_caps, bool meta_answer)
        : meta_answer_(meta_answer) {
        element_ = gst_element_factory_make(factory.c_str(), nullptr);
        EXPECT_NE(element_, nullptr) << factory;
        gst_object_ref_sink(element_);
        sink_ = pad_of("sink", GST_PAD_SINK, sink_caps);
        gst_pad_set_chain_function(sink_, chain);
        gst_pad_set_query_function(sink_, query);
        gst_pad_set_element_private(sink_, this);
        link(element_, "src", sink_, false);
        video_ = pad_of("src", GST_PAD_SRC, video_caps);
        link(element_, "video_sink", video_, true);
        if (text) {
            text_ = pad_of("src", GST_PAD_SRC, "text/x-raw, format=utf8");
            link(element_, "text_sink", text_, true);
        }
        gst_pad_set_active(sink_, TRUE);
        gst_pad_set_active(video_, TRUE);
        if (text_) gst_pad_set_active(text_, TRUE);
    }
    ~Harness() {
        gst_element_set_state(element_, GST_STATE_NULL);
        for (GstPad *pad : {video_, text_, sink_}) {
            if (!pad) continue;
            gst_pad_set_active(pad, FALSE);
            gst_object_unref(pad);
        }
        clear();
        gst_object_unref(element_);
    }

    GstElement *element() const { return element_; }
    GstPad *video() const { return video_; }
    GstPad *text() const { return text_; }
    bool play() { return gst_element_set_state(element_, GST_STATE_PLAYING) == GST_STATE_CHANGE_SUCCESS; }

    // Stream start, caps and a segment (from 0, or `start`) on a pad.
    static void start_stream(GstPad *pad, const char *id, const char *caps, GstClockTime start = 0) {
        EXPECT_TRUE(gst_pad_push_event(pad, gst_event_new_stream_start(id)));
        GstCaps *c = gst_caps_from_string(caps);
        EXPECT_TRUE(gst_pad_push_event(pad, gst_event_new_caps(c)));
        gst_caps_unref(c);
        push_segment(pad, start);
    }
    static void push_segment(GstPad *pad, GstClockTime start) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = segment.base = start;
        segment.time = 0;
        EXPECT_TRUE(gst_pad_push_event(pad, gst_event_new_segment(&segment)));
    }

    std::vector<GstBuffer *> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return buffers_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (GstBuffer *b : buffers_) gst_buffer_unref(b);
        buffers_.clear();
    }
    bool src_caps_carry_meta() const {
        GstPad *src = gst_element_get_static_pad(element_, "src");
        GstCaps *caps = gst_pad_get_current_caps(src);
        gst_object_unref(src);
        EXPECT_NE(caps, nullptr);
        if (!caps) return false;
        GstCapsFeatures *f = gst_caps_get_features(caps, 0);
        const bool meta = f && gst_caps_features_contains(f, GST_CAPS_FEATURE_META_GST_VIDEO_OVERLAY_COMPOSITION);
        gst_caps_unref(caps);
        return meta;
    }

private:
    GstElement *element_ = nullptr;
    GstPad *video_ = nullptr, *text_ = nullptr, *sink_ = nullptr;
    bool meta_answer_;
    std::mutex mutex_;
    std::vector<GstBuffer *> buffers_;

    static void link(GstElement *element, const char *name, GstPad *ours, bool ours_is_source) {
        GstPad *theirs = gst_element_get_static_pad(element, name);
        ASSERT_NE(theirs, nullptr) << name;
        EXPECT_EQ(ours_is_source ? gst_pad_link(ours, theirs) : gst_pad_link(theirs, ours), GST_PAD_LINK_OK) << name;
        gst_object_unref(theirs);
    }
    static GstFlowReturn chain(GstPad *pad, GstObject *, GstBuffer *buffer) {
        Harness *h = static_cast<Harness *>(gst_pad_get_element_private(pad));
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->buffers_.push_back(buffer);
        return GST_FLOW_OK;
    }
    static gboolean query(GstPad *pad, GstObject *parent, GstQuery *q) {
        Harness *h = static_cast<Harness *>(gst_pad_get_element_private(pad));
        if (GST_QUERY_TYPE(q) == GST_QUERY_ALLOCATION && h->meta_answer_) {
            gst_query_add_allocation_meta(q, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, nullptr);
            return TRUE;
        }
        return gst_pad_query_default(pad, parent, q);
    }
};

// ---- The interface ---------------------------------------------------------------------

// A property's value as text: enums by value (the types have other names),
// boxed values by their serialization.
std::string value_text(const GValue *v) {
    if (G_VALUE_HOLDS_ENUM(v)) return std::to_string(g_value_get_enum(v));
    gchar *s = gst_value_serialize(v);
    std::string out = s ? s : "(none)";
    g_free(s);
    return out;
}

// The range of a numeric property, as text ("" for the others).
std::string range_text(GParamSpec *p) {
    char text[128] = "";
    if (G_IS_PARAM_SPEC_INT(p))
        snprintf(text, sizeof text, "%d..%d", G_PARAM_SPEC_INT(p)->minimum, G_PARAM_SPEC_INT(p)->maximum);
    else if (G_IS_PARAM_SPEC_UINT(p))
        snprintf(text, sizeof text, "%u..%u", G_PARAM_SPEC_UINT(p)->minimum, G_PARAM_SPEC_UINT(p)->maximum);
    else if (G_IS_PARAM_SPEC_DOUBLE(p))
        snprintf(text, sizeof text, "%g..%g", G_PARAM_SPEC_DOUBLE(p)->minimum, G_PARAM_SPEC_DOUBLE(p)->maximum);
    else if (GST_IS_PARAM_SPEC_FRACTION(p)) {
        GstParamSpecFraction *f = GST_PARAM_SPEC_FRACTION(p);
        snprintf(text, sizeof text, "%d/%d..%d/%d", f->min_num, f->min_den, f->max_num, f->max_den);
    } else if (G_IS_PARAM_SPEC_ENUM(p)) {
        // Every value with its name and nick.
        std::string values;
        GEnumClass *e = G_PARAM_SPEC_ENUM(p)->enum_class;
        for (guint i = 0; i < e->n_values; i++)
            values += std::to_string(e->values[i].value) + "=" + e->values[i].value_name + "/" + e->values[i].value_nick + " ";
        return values;
    }
    return text;
}

// Each element's pads and templates, and every property (but the GObject
// ones) with its value type, flags, range and the value of a new element,
// are those of its Pango counterpart.
TEST(DropInInterface, PadsTemplatesAndPropertiesAreThePangoElements) {
    for (const char *pango : {"textoverlay", "clockoverlay", "timeoverlay"}) {
        SCOPED_TRACE(pango);
        const std::string ours_name = std::string("scrivel") + pango;
        GstElement *theirs = gst_element_factory_make(pango, nullptr);
        GstElement *ours = gst_element_factory_make(ours_name.c_str(), nullptr);
        ASSERT_NE(theirs, nullptr);
        ASSERT_NE(ours, nullptr);
        for (const char *pad : {"video_sink", "text_sink", "src"}) {
            GstPadTemplate *a = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(theirs), pad);
            GstPadTemplate *b = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(ours), pad);
            ASSERT_EQ(a != nullptr, b != nullptr) << pad;
            if (!a) continue;
            EXPECT_EQ(GST_PAD_TEMPLATE_DIRECTION(a), GST_PAD_TEMPLATE_DIRECTION(b)) << pad;
            EXPECT_EQ(GST_PAD_TEMPLATE_PRESENCE(a), GST_PAD_TEMPLATE_PRESENCE(b)) << pad;
            EXPECT_TRUE(gst_caps_is_equal(GST_PAD_TEMPLATE_CAPS(a), GST_PAD_TEMPLATE_CAPS(b))) << pad;
            GstPad *pa = gst_element_get_static_pad(theirs, pad), *pb = gst_element_get_static_pad(ours, pad);
            EXPECT_EQ(pa != nullptr, pb != nullptr) << pad;
            if (pa) gst_object_unref(pa);
            if (pb) gst_object_unref(pb);
        }
        guint n = 0;
        GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(theirs), &n);
        guint m = 0;
        g_free(g_object_class_list_properties(G_OBJECT_GET_CLASS(ours), &m));
        EXPECT_EQ(n, m) << "as many properties";
        const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);
        for (guint i = 0; i < n; i++) {
            GParamSpec *a = specs[i];
            if (!g_strcmp0(a->name, "name") || !g_strcmp0(a->name, "parent")) continue;
            SCOPED_TRACE(a->name);
            GParamSpec *b = g_object_class_find_property(G_OBJECT_GET_CLASS(ours), a->name);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(G_PARAM_SPEC_TYPE(a), G_PARAM_SPEC_TYPE(b));
            EXPECT_EQ(a->flags & flags, b->flags & flags);
            EXPECT_EQ(range_text(a), range_text(b));
            if (!(a->flags & G_PARAM_READABLE)) continue;
            GValue va = G_VALUE_INIT, vb = G_VALUE_INIT;
            g_value_init(&va, a->value_type);
            g_value_init(&vb, b->value_type);
            g_object_get_property(G_OBJECT(theirs), a->name, &va);
            g_object_get_property(G_OBJECT(ours), b->name, &vb);
            EXPECT_EQ(value_text(&va), value_text(&vb));
            g_value_unset(&va);
            g_value_unset(&vb);
        }
        g_free(specs);
        gst_object_unref(theirs);
        gst_object_unref(ours);
    }
}

// ---- textoverlay's behaviours -------------------------------------------------------------

class TextOverlayPads : public ::testing::TestWithParam<const char *> {};

// Without a timestamp a buffer is dropped; inside the segment, with no text
// to draw, the very buffer goes on; outside the segment (from 1 s) it is
// dropped, with or without a duration; partly inside, it goes on as a new
// buffer stamped to the part inside.
TEST_P(TextOverlayPads, PassthroughAndSegmentClipping) {
    Harness h(GetParam(), false, "video/x-raw, format=I420", "video/x-raw, format=I420", false);
    ASSERT_TRUE(h.play());
    Harness::start_stream(h.video(), "video", kVideoCaps);
    GstBuffer *in = black_frame(GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE);

    EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
    EXPECT_TRUE(h.received().empty());
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(in), 1);

    GST_BUFFER_PTS(in) = 0;
    EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
    ASSERT_EQ(h.received().size(), 1u);
    EXPECT_EQ(h.received()[0], in);
    EXPECT_TRUE(all_black(h.received()[0]));
    h.clear();

    const struct {
        GstClockTime pts, duration;
    } outside[] = {{0, GST_CLOCK_TIME_NONE}, {0, GST_SECOND / 10}};
    for (const auto &c : outside) {
        Harness::push_segment(h.video(), GST_SECOND);
        GST_BUFFER_PTS(in) = c.pts;
        GST_BUFFER_DURATION(in) = c.duration;
        EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
        EXPECT_TRUE(h.received().empty());
        EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(in), 1);
    }

    Harness::push_segment(h.video(), GST_SECOND);
    GST_BUFFER_PTS(in) = GST_SECOND / 4;
    GST_BUFFER_DURATION(in) = GST_SECOND;
    EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
    ASSERT_EQ(h.received().size(), 1u);
    GstBuffer *out = h.received()[0];
    EXPECT_NE(out, in);
    EXPECT_EQ(GST_BUFFER_PTS(out), GST_SECOND);
    EXPECT_EQ(GST_BUFFER_DURATION(out), GST_SECOND / 4);
    EXPECT_TRUE(all_black(out));
    h.clear();
    gst_buffer_unref(in);
}

// Whether the text is attached as the composition meta, decided from
// downstream's caps and its answer to the element's own allocation query.
TEST_P(TextOverlayPads, OverlayMetaFromDownstreamsAllocationAnswer) {
    const std::string meta = GST_CAPS_FEATURE_META_GST_VIDEO_OVERLAY_COMPOSITION;
    const std::string upload = GST_CAPS_FEATURE_META_GST_VIDEO_GL_TEXTURE_UPLOAD_META;
    const struct {
        const char *name;
        std::string source, input, sink;
        bool answer, attached;
    } cases[] = {
        // Downstream takes the meta in its caps and asks for it: attached,
        // the frame left black.
        {"system memory", "video/x-raw, format=I420", kVideoCaps,
         "video/x-raw(memory:SystemMemory, " + meta + "), format=I420; video/x-raw, format=I420", true, true},
        // A memory the element cannot draw into: attached.
        {"other memory", "video/x-raw(" + upload + "), format=I420",
         "video/x-raw(" + upload + "), format=I420, framerate=1/1, width=240, height=120",
         "video/x-raw(" + upload + ", " + meta + "), format=I420; video/x-raw(" + upload + "), format=I420", true,
         true},
        // Downstream takes anything but gives no allocation answer: blended,
        // and the source caps do not carry the feature.
        {"no answer", "video/x-raw, format=I420", kVideoCaps, "ANY", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(GetParam(), false, c.source.c_str(), c.sink.c_str(), c.answer);
        g_object_set(h.element(), "text", "XLX", nullptr);
        ASSERT_TRUE(h.play());
        Harness::start_stream(h.video(), "video", c.input.c_str());
        GstBuffer *in = black_frame(0, GST_SECOND / 10);
        EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
        ASSERT_EQ(h.received().size(), 1u);
        GstBuffer *out = h.received()[0];
        EXPECT_NE(out, in) << "a writable copy of a buffer the test still holds";
        EXPECT_EQ(GST_BUFFER_PTS(out), 0u);
        EXPECT_EQ(GST_BUFFER_DURATION(out), GST_SECOND / 10);
        EXPECT_EQ(gst_buffer_get_video_overlay_composition_meta(out) != nullptr, c.attached);
        EXPECT_EQ(all_black(out), c.attached);
        EXPECT_EQ(h.src_caps_carry_meta(), c.attached);
        h.clear();
        EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(in), 1);
        gst_buffer_unref(in);
    }
}

// With the text pad unlinked the text property is drawn on a writable copy
// of the buffer, its timestamps kept.
TEST_P(TextOverlayPads, StaticText) {
    Harness h(GetParam(), false, "video/x-raw, format=I420", "video/x-raw, format=I420", false);
    g_object_set(h.element(), "text", "XLX", nullptr);
    ASSERT_TRUE(h.play());
    Harness::start_stream(h.video(), "video", kVideoCaps);
    GstBuffer *in = black_frame(0, GST_SECOND / 10);
    EXPECT_EQ(gst_pad_push(h.video(), gst_buffer_ref(in)), GST_FLOW_OK);
    ASSERT_EQ(h.received().size(), 1u);
    GstBuffer *out = h.received()[0];
    EXPECT_NE(out, in);
    EXPECT_FALSE(all_black(out));
    EXPECT_TRUE(all_black(in));
    EXPECT_EQ(GST_BUFFER_PTS(out), 0u);
    EXPECT_EQ(GST_BUFFER_DURATION(out), GST_SECOND / 10);
    h.clear();
    gst_buffer_unref(in);
}

// Video at 1 frame a second from another thread, text buffers for 2-3 s,
// 3-5 s, 7-8 s, 8-9 s, 9-10 s and 10-40 s: the text shows on exactly the
// frames its times cover, none on those of the gaps.
TEST_P(TextOverlayPads, TimedTextWithGaps) {
    Harness h(GetParam(), true, "video/x-raw, format=I420", "video/x-raw, format=I420", false);
    ASSERT_TRUE(h.play());
    std::thread video([&] {
        Harness::start_stream(h.video(), "video", kVideoCaps);
        for (int i = 0; i < 15; i++) EXPECT_EQ(gst_pad_push(h.video(), black_frame(i * GST_SECOND, GST_SECOND)), GST_FLOW_OK);
    });
    Harness::start_stream(h.text(), "text", "text/x-raw, format=utf8");
    const struct {
        int start, seconds;
    } texts[] = {{2, 1}, {3, 2}, {7, 1}, {8, 1}, {9, 1}, {10, 30}};
    for (const auto &t : texts)
        EXPECT_EQ(gst_pad_push(h.text(), text_buffer("XLX", t.start * GST_SECOND, t.seconds * GST_SECOND)),
                  GST_FLOW_OK);
    video.join();
    const std::vector<GstBuffer *> frames = h.received();
    ASSERT_EQ(frames.size(), 15u);
    for (int i = 0; i < 15; i++) EXPECT_EQ(all_black(frames[i]), i < 2 || i == 5 || i == 6) << "frame " << i;
}

// Video waits for text: a frame before the first text goes on without it,
// one inside it shows it, one after it (the text then over) waits until a
// text segment update says no text is due; a frame that waits while the
// element is set to NULL returns flushing at once, and the text buffer it
// held is released.
TEST_P(TextOverlayPads, WaitsForTextAndShutsDownWhileWaiting) {
    Harness h(GetParam(), true, "video/x-raw, format=I420", "video/x-raw, format=I420", false);
    ASSERT_TRUE(h.play());
    Harness::start_stream(h.text(), "text", "text/x-raw, format=utf8");
    GstBuffer *text = text_buffer("XLX", GST_SECOND, 5 * GST_SECOND);
    EXPECT_EQ(gst_pad_push(h.text(), gst_buffer_ref(text)), GST_FLOW_OK);
    Harness::start_stream(h.video(), "video", kVideoCaps);

    EXPECT_EQ(gst_pad_push(h.video(), black_frame(0, GST_SECOND / 2)), GST_FLOW_OK);
    ASSERT_EQ(h.received().size(), 1u);
    EXPECT_TRUE(all_black(h.received()[0]));
    EXPECT_EQ(gst_pad_push(h.video(), black_frame(GST_SECOND, GST_SECOND / 2)), GST_FLOW_OK);
    ASSERT_EQ(h.received().size(), 2u);
    EXPECT_FALSE(all_black(h.received()[1]));
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(gst_buffer_peek_memory(text, 0)), 2) << "the text is still held";

    std::thread segment([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        GstSegment s;
        gst_segment_init(&s, GST_FORMAT_TIME);
        s.base = s.start = s.time = 35 * GST_SECOND;
        gst_pad_push_event(h.text(), gst_event_new_segment(&s));
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(gst_pad_push(h.video(), black_frame(30 * GST_SECOND, GST_SECOND / 2)), GST_FLOW_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250)) << "it did not wait";
    segment.join();
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(gst_buffer_peek_memory(text, 0)), 1) << "the old text is released";
    ASSERT_EQ(h.received().size(), 3u);
    EXPECT_TRUE(all_black(h.received()[2]));

    std::thread shutdown([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gst_element_set_state(h.element(), GST_STATE_NULL);
    });
    EXPECT_EQ(gst_pad_push(h.video(), black_frame(35 * GST_SECOND, GST_SECOND)), GST_FLOW_FLUSHING);
    shutdown.join();
    EXPECT_EQ(h.received().size(), 3u);
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(text), 1);
    gst_buffer_unref(text);
}

INSTANTIATE_TEST_SUITE_P(Elements, TextOverlayPads, ::testing::Values("scriveltextoverlay", "textoverlay"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
