// Parts of the plugin on their own: escapes, clock texts, the ink box,
// placement, the blend's spans, and library messages routed into the debug
// log.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dazurivedi.h"
#include "messages.h"
#include "picture.h"
#include "spans.h"
#include "timetext.h"

namespace scrivel_gst {
void PrintTo(const Span &s, std::ostream *os) { *os << "[" << s.begin << ", " << s.end << ")"; }
}  // namespace scrivel_gst

namespace {

using namespace scrivel_gst;

TEST(GstTimeText, Escapes) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Kamera 3", "Kamera 3"},   {"a\\nb", "a\nb"},     {"a\\\\nb", "a\\nb"},
        {"C:\\temp", "C:\\temp"},   {"end\\", "end\\"},    {"\\n\\n", "\n\n"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(resolve_escapes(c.in), c.out) << c.in;
    EXPECT_EQ(resolve_escapes(nullptr), "");
}

TEST(GstTimeText, RunningTimeFormats) {
    const struct {
        const char *format;
        int64_t seconds;
        const char *out;
    } cases[] = {
        {"%H:%M:%S", 3661, "01:01:01"},
        {"%H:%M:%S", 0, "00:00:00"},
        {"%Y-%m-%d", 86400, "1970-01-02"},
        {"", 5, ""},
        {"%%", 5, "%"},
        {"%H%n%M", 3660, "01\n01"},
    };
    for (const auto &c : cases) EXPECT_EQ(format_time(c.format, c.seconds, false), c.out) << c.format;
    // Longer than any first guess of the buffer size.
    const std::string long_format(2000, 'x');
    EXPECT_EQ(format_time(long_format + "%S", 7, false), long_format + "07");
}

TEST(GstTimeText, Captions) {
    EXPECT_EQ(join_caption("", "12:00"), "12:00");
    EXPECT_EQ(join_caption("Kamera 3", "12:00"), "Kamera 3 12:00");
    EXPECT_EQ(join_caption("Kamera 3\n", "12:00"), "Kamera 3\n12:00");
}

// 6 x 4 images; alpha alone decides what is ink.
TEST(GstInkBox, SmallestBoxOfPixelsWithAlpha) {
    const uint32_t c = 0x80402010u, clear_colour = 0x00FFFFFFu;
    const struct {
        const char *name;
        std::vector<uint32_t> pixels;
        Box box;
    } cases[] = {
        {"empty", std::vector<uint32_t>(24, 0), Box()},
        {"colour without alpha", std::vector<uint32_t>(24, clear_colour), Box()},
        {"full", std::vector<uint32_t>(24, c), Box{0, 0, 6, 4}},
        {"one pixel",
         {0, 0, 0, 0, 0, 0,  //
          0, 0, 0, 0, 0, 0,  //
          0, 0, 0, c, 0, 0,  //
          0, 0, 0, 0, 0, 0},
         Box{3, 2, 1, 1}},
        {"corners of a diagonal",
         {0, 0, 0, 0, 0, 0,  //
          0, c, 0, 0, 0, 0,  //
          0, 0, 0, 0, 0, 0,  //
          0, 0, 0, 0, c, 0},
         Box{1, 1, 4, 3}},
        {"edges",
         {0, 0, c, 0, 0, 0,  //
          c, 0, 0, 0, 0, 0,  //
          0, 0, 0, 0, 0, c,  //
          0, 0, 0, 0, 0, 0},
         Box{0, 0, 6, 3}},
    };
    for (const auto &t : cases) EXPECT_EQ(ink_box(t.pixels.data(), 6, 4, 6), t.box) << t.name;
    // Words beyond the width of a row are not looked at.
    std::vector<uint32_t> strided(4 * 8, 0);
    strided[1 * 8 + 7] = c;
    strided[2 * 8 + 2] = c;
    EXPECT_EQ(ink_box(strided.data(), 6, 4, 8), (Box{2, 2, 1, 1}));
}

TEST(GstPlacement, AlignedInsideThePadsThenMoved) {
    const struct {
        HAlign h;
        VAlign v;
        int x, y;
    } cases[] = {
        {HAlign::Left, VAlign::Top, 10 + 3, 6 - 2},
        {HAlign::Center, VAlign::Center, (320 - 101) / 2 + 3, (240 - 40) / 2 - 2},
        {HAlign::Right, VAlign::Bottom, 320 - 101 - 10 + 3, 240 - 40 - 6 - 2},
    };
    for (const auto &c : cases) {
        Placement p;
        p.halign = c.h, p.valign = c.v, p.xpad = 10, p.ypad = 6, p.deltax = 3, p.deltay = -2;
        int x = 0, y = 0;
        place_box(p, 101, 40, 320, 240, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // Extreme pads and deltas saturate instead of wrapping.
    Placement p;
    p.xpad = G_MAXINT, p.deltax = G_MAXINT, p.ypad = 0, p.deltay = G_MININT;
    int x = 0, y = 0;
    place_box(p, 101, 40, 320, 240, &x, &y);
    EXPECT_EQ(x, G_MAXINT);
    EXPECT_EQ(y, G_MININT);
    EXPECT_TRUE(intersect(Box{x, y, 101, 40}, Box{0, 0, 320, 240}).empty());
}

// Runs are made of whole groups of kInkGroup (4) pixels.
TEST(GstSpans, InkRunsHoldEveryPixelWithAlpha) {
    const uint32_t c = 0x80402010u, clear_colour = 0x00FFFFFFu;
    const uint32_t _ = 0;
    const struct {
        const char *name;
        std::vector<uint32_t> pixels;
        std::vector<Span> runs;
    } cases[] = {
        {"none", {_, clear_colour, _, _, _, _}, {}},
        {"all", {c, c, c, c, c, c}, {{0, 6}}},
        {"one pixel", {_, _, _, _, _, c, _, _}, {{4, 8}}},
        {"groups apart", {c, _, _, _, _, _, _, _, _, _, _, c}, {{0, 4}, {8, 12}}},
        {"groups side by side", {_, _, _, c, c, _, _, _}, {{0, 8}}},
        {"a short last group", {_, _, _, _, _, c}, {{4, 6}}},
    };
    for (const auto &t : cases) {
        std::vector<Span> runs{{70, 90}};  // appended to
        ink_runs(t.pixels.data(), int(t.pixels.size()), &runs);
        std::vector<Span> expected{{70, 90}};
        expected.insert(expected.end(), t.runs.begin(), t.runs.end());
        EXPECT_EQ(runs, expected) << t.name;
    }
}

TEST(GstSpans, JoinedAcrossNarrowGapsAndAtMostSoMany) {
    const struct {
        const char *name;
        std::vector<Span> spans;
        int min_gap, max_spans;
        std::vector<Span> joined;
    } cases[] = {
        {"none", {}, 4, 16, {}},
        {"gap narrower than min_gap closed", {{0, 2}, {5, 7}}, 4, 16, {{0, 7}}},
        {"gap of min_gap kept", {{0, 2}, {6, 8}}, 4, 16, {{0, 2}, {6, 8}}},
        {"touching and overlapping", {{0, 4}, {4, 8}, {6, 7}, {7, 12}}, 1, 16, {{0, 12}}},
        // Gaps 3, 6, 4, 5: with at most 3 spans the two widest (6 and 5) stay.
        {"widest gaps kept", {{0, 1}, {4, 5}, {11, 12}, {16, 17}, {22, 23}}, 1, 3, {{0, 5}, {11, 17}, {22, 23}}},
        {"leftmost of equal gaps kept", {{0, 1}, {3, 4}, {6, 7}, {9, 10}}, 1, 2, {{0, 1}, {3, 10}}},
        {"one span at most", {{0, 1}, {3, 4}, {6, 7}}, 1, 1, {{0, 7}}},
    };
    for (const auto &t : cases) {
        std::vector<Span> spans = t.spans;
        SpanRules rules;
        rules.min_gap = t.min_gap, rules.max_spans = t.max_spans;
        join_spans(&spans, rules);
        EXPECT_EQ(spans, t.joined) << t.name;
    }
}

// ---- Messages -----------------------------------------------------------------

struct Logged {
    GstDebugLevel level;
    GObject *object;
    std::string text;
};
std::vector<Logged> logged;

void record(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
            GObject *object, GstDebugMessage *message, gpointer) {
    if (category == scrivel_gst_debug) logged.push_back({level, object, gst_debug_message_get(message)});
}

class GstMessageRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        install_message_routing();
        gst_debug_add_log_function(record, nullptr, nullptr);
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name("scriveloverlay", GST_LEVEL_INFO);
    }
    static void TearDownTestSuite() { scrivel_set_message_callback(nullptr, nullptr); }
    void SetUp() override {
        logged.clear();
        object_ = GST_OBJECT(gst_object_ref_sink(g_object_new(GST_TYPE_BIN, "name", "one", nullptr)));
        other_ = GST_OBJECT(gst_object_ref_sink(g_object_new(GST_TYPE_BIN, "name", "two", nullptr)));
    }
    void TearDown() override {
        gst_object_unref(object_);
        gst_object_unref(other_);
    }
    GstObject *object_ = nullptr, *other_ = nullptr;
};

// A message the library logs at LOG_ERR in every build.
void provoke_message() {
    scrivel_t *ctx = nullptr;
    EXPECT_EQ(scrivel_init(&ctx, 5), SCRIVEL_ERR_FORMAT);
}

const char *const kMessage = "dazurivedi: Pixel format with index 5 not supported in scrivel_init";

TEST_F(GstMessageRouting, LibraryMessagesGoToTheObjectInScope) {
    {
        MessageScope scope(object_);
        provoke_message();
        {
            MessageScope inner(other_);
            provoke_message();
        }
        provoke_message();
    }
    ASSERT_EQ(logged.size(), 3u);
    const GObject *expected[] = {G_OBJECT(object_), G_OBJECT(other_), G_OBJECT(object_)};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(logged[i].level, GST_LEVEL_ERROR);
        EXPECT_EQ(logged[i].object, expected[i]);
        EXPECT_EQ(logged[i].text, kMessage);  // without the library's newline
    }
}

// Outside every scope, and in another thread than the scope's, a message is
// not the object's: it goes to syslog.
TEST_F(GstMessageRouting, OnlyTheScopesThreadIsRouted) {
    provoke_message();
    MessageScope scope(object_);
    std::thread([] { provoke_message(); }).join();
    EXPECT_TRUE(logged.empty());
}

}  // namespace
