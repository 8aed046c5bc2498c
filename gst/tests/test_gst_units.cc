// Parts of the plugin on their own: escapes, clock texts, the ink box,
// placement (scriveloverlay's and textoverlay's), font lists and font
// descriptions, markup, wrapping, shading, caps with memory features, and
// library messages routed into the debug log.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "caps.h"
#include "dazurivedi.h"
#include "fontdesc.h"
#include "fontlist.h"
#include "markup.h"
#include "messages.h"
#include "picture.h"
#include "shading.h"
#include "textplace.h"
#include "timetext.h"
#include "wrap.h"

namespace {

using namespace scrivel_gst;

// Two characters are escapes here: a backslash before n becomes a line break, and a doubled
// backslash becomes one, so that a user can still show a literal \n. A backslash before another
// letter (C:\temp) or at the very end stays as it is, and a null pointer counts as the empty
// string.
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

// Nanoseconds in 64 bits: the longest duration below, 400 hours, is 1.44e15 and would not fit an
// int, so products are made with this constant.
constexpr int64_t kSecond = 1000000000;

TEST(GstTimeText, DurationFormats) {
    // The rates the %f cases need. A default Rate has no frames to count, and %f then gives "--".
    // Half a second at 30000/1001 is 14.985 frames and gives 14: the number of the frame that is
    // running, cut and not rounded. At 1000 frames a second the field grows to three digits.
    const Rate none, thirty{30, 1}, ntsc{30000, 1001}, fast{1000, 1};
    const struct {
        const char *format;
        int64_t nanoseconds;
        Rate rate;
        const char *out;
    } cases[] = {
        {"%H:%M:%S", 3661 * kSecond, none, "01:01:01"},
        {"%H:%M:%S", 0, none, "00:00:00"},
        {"%Y-%m-%d", 86400 * kSecond, none, "1970-01-02"},
        {"", 5 * kSecond, none, ""},
        {"%%", 5 * kSecond, none, "%"},
        {"%H%n%M", 3660 * kSecond, none, "01\n01"},
        // Hours count on past a day.
        {"%H:%M:%S", 90061 * kSecond, none, "25:01:01"},
        {"%T / %R", 90061 * kSecond, none, "25:01:01 / 25:01"},
        {"%H:%M", 400 * 3600 * kSecond, none, "400:00"},
        {"%s", 90061 * kSecond, none, "90061"},
        // Sub-second fields.
        {"%S.%L", 61 * kSecond + 234567890, none, "01.234"},
        {"%L", 999999999, none, "999"},
        {"%S:%f", kSecond + kSecond / 2, thirty, "01:15"},
        {"%f", kSecond + kSecond / 2, ntsc, "14"},
        {"%f", kSecond / 2, fast, "500"},
        {"%f", kSecond / 2, none, "--"},
        {"%%L %%f %%H", 90061 * kSecond, thirty, "%L %f %H"},
    };
    // The false says that the nanoseconds are a running time and not a wall clock. So 90061 s,
    // which is 25 x 3600 + 61, reads 25:01:01 and does not start again at 01, while date fields
    // count from 1970-01-01, which makes 86400 s the second of January.
    for (const auto &c : cases)
        EXPECT_EQ(format_time(c.format, c.nanoseconds, false, c.rate).text, c.out) << c.format;
    // Longer than any first guess of the buffer size.
    const std::string long_format(2000, 'x');
    // The seconds after the 2000 letters show that the end of a long text is not cut off.
    EXPECT_EQ(format_time(long_format + "%S", 7 * kSecond, false).text, long_format + "07");
    // The wall clock's milliseconds, whatever the zone.
    EXPECT_EQ(format_time("%L", 1234567890 * kSecond + 123456789, true).text, "123");
}

// The clock's text is made again once per second, millisecond or frame,
// whichever is the finest the format shows.
TEST(GstTimeText, StepsOfTheFinestField) {
    // Frames count as finer than milliseconds when a format has both. Without a rate %f never
    // changes from "--", so seconds are enough, and a doubled percent sign makes the letter after
    // it plain text instead of a field.
    const Rate none, thirty{30, 1};
    EXPECT_EQ(resolution_of("%H:%M:%S", thirty), Resolution::Seconds);
    EXPECT_EQ(resolution_of("%S.%L", thirty), Resolution::Milliseconds);
    EXPECT_EQ(resolution_of("%L %f", thirty), Resolution::Frames);
    EXPECT_EQ(resolution_of("%f", none), Resolution::Seconds);
    EXPECT_EQ(resolution_of("%%L %%f", thirty), Resolution::Seconds);
    // 90061.5 s as a count of whole steps since 0: 90061 seconds, 90061500 milliseconds, or
    // 2701845 frames at 30 a second. Two times with the same count show the same text, which is
    // what lets a caller keep the text it has.
    const int64_t t = 90061 * kSecond + kSecond / 2;
    EXPECT_EQ(time_step(t, Resolution::Seconds, thirty), 90061);
    EXPECT_EQ(time_step(t, Resolution::Milliseconds, thirty), 90061500);
    EXPECT_EQ(time_step(t, Resolution::Frames, thirty), 90061 * 30 + 15);
}

// Bounded: a field width asking for gigabytes gives TooLong at once, a
// format without output Empty.
TEST(GstTimeText, FormatsThatGiveNothingOrTooMuch) {
    // The width here is the largest int. The next three lines find the limit from both sides:
    // 32752 characters come back whole, one more is refused by status. A change of the buffer
    // limit in format_time has to move these numbers too.
    EXPECT_EQ(format_time("%2147483647Y", 0, false).status, TimeText::Status::TooLong);
    EXPECT_EQ(format_time("%32752Y", 0, false).status, TimeText::Status::Ok);
    EXPECT_EQ(format_time("%32752Y", 0, false).text.size(), 32752u);
    EXPECT_EQ(format_time("%32753Y", 0, false).status, TimeText::Status::TooLong);
    EXPECT_EQ(format_time("", 0, false).status, TimeText::Status::Empty);
    // The hours are not padded to two digits, but the milliseconds have three, so 5 ms reads .005.
    EXPECT_EQ(format_duration(0), "0:00:00.000");
    EXPECT_EQ(format_duration(90061 * kSecond + 5000000), "25:01:01.005");
    // format_date counts whole seconds from the date it is given, not nanoseconds: 86400 + 3661 is
    // one day, one hour, one minute and one second after the start of 1900. The date stays the
    // test's own, which is why it is released below.
    GDateTime *epoch = g_date_time_new_utc(1900, 1, 1, 0, 0, 0);
    EXPECT_EQ(format_date(epoch, 86400 + 3661, "%F %T").text, "1900-01-02 01:01:01");
    EXPECT_EQ(format_date(epoch, 0, "").status, TimeText::Status::Empty);
    g_date_time_unref(epoch);
}

// A space goes between caption and time unless the caption is empty or ends in a line break; there
// a space would indent the time.
TEST(GstTimeText, Captions) {
    EXPECT_EQ(join_caption("", "12:00"), "12:00");
    EXPECT_EQ(join_caption("Kamera 3", "12:00"), "Kamera 3 12:00");
    EXPECT_EQ(join_caption("Kamera 3\n", "12:00"), "Kamera 3\n12:00");
}

// 6 x 4 images; alpha alone decides what is ink.
TEST(GstInkBox, SmallestBoxOfPixelsWithAlpha) {
    // The top byte is alpha. The second colour has full colour bytes and alpha 0, so a search that
    // compared whole words with 0 would wrongly take it for ink.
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
    // The last argument is the row length in words, here equal to the width. A box is x, y, width
    // and height with both end pixels counted: ink at (1, 1) and (4, 3) gives 4 - 1 + 1 = 4 by 3 -
    // 1 + 1 = 3.
    for (const auto &t : cases) EXPECT_EQ(ink_box(t.pixels.data(), 6, 4, 6), t.box) << t.name;
    // Words beyond the width of a row are not looked at.
    std::vector<uint32_t> strided(4 * 8, 0);
    // Row 1, column 7, in the padding of a row that is 6 wide and 8 long. Counted as ink, it would
    // stretch the box to {2, 1, 6, 2}.
    strided[1 * 8 + 7] = c;
    strided[2 * 8 + 2] = c;
    EXPECT_EQ(ink_box(strided.data(), 6, 4, 8), (Box{2, 2, 1, 1}));
}

// The pads hold the box off the edge it is aligned to and do not count when it is centred; the
// deltas are added last in every case. The odd width of 101 shows how a centre is rounded: 219 / 2
// is cut to 109, and x becomes 112.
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
    // The x sum lies beyond what an int holds. Wrapped around, it could come out as a small number
    // and put the box back into the picture.
    p.xpad = G_MAXINT, p.deltax = G_MAXINT, p.ypad = 0, p.deltay = G_MININT;
    int x = 0, y = 0;
    place_box(p, 101, 40, 320, 240, &x, &y);
    EXPECT_EQ(x, G_MAXINT);
    EXPECT_EQ(y, G_MININT);
    // The right edge of this box, G_MAXINT + 101, does not fit an int either, so the intersection
    // has to find it outside the frame without wrapping.
    EXPECT_TRUE(intersect(Box{x, y, 101, 40}, Box{0, 0, 320, 240}).empty());
}

// textoverlay's placement of an image on a 640 x 360 frame: a layout
// whose logical box is 100 x 20 with the ink 90 x 14 at (3, 4) in it, a
// room of 1 pixel for the shadow and 1 for the outline (the ink is 1
// pixel in from the image's corner).
TEST(GstTextPlacement, AsTextoverlayPlacesItsImage) {
    // The numbers behind the table: the rooms of 1 + 1 make the logical box 102 x 22 and the image
    // 92 x 16. Centred, the box starts at (640 - 102) / 2 = 269, and the ink's offset of 3 is
    // added to that. With the default pad of 25 its top at the foot of the frame is 360 - 22 - 25
    // = 313, plus the ink's 4. Centred vertically it is (360 - 22) / 2 = 169, without the ink's
    // offset.
    TextMetrics m;
    m.logical_width = 100, m.logical_height = 20;
    m.ink_x = 3, m.ink_y = 4, m.ink_width = 90, m.ink_height = 14;
    TextRoom room;
    room.shadow = 1, room.outline = 1;
    const struct {
        TextHAlign h;
        TextVAlign v;
        double xpos, ypos;
        Box image;
    } cases[] = {
        // The logical box (102 x 22) centred, its foot at the pad.
        {TextHAlign::Center, TextVAlign::Baseline, 0.5, 0.5, Box{3 + 269, 4 + 313, 92, 16}},
        {TextHAlign::Left, TextVAlign::Top, 0.5, 0.5, Box{3 + 25, 4 + 25, 92, 16}},
        {TextHAlign::Right, TextVAlign::Bottom, 0.5, 0.5, Box{3 + 513, 4 + 313, 92, 16}},
        {TextHAlign::Center, TextVAlign::Center, 0.5, 0.5, Box{3 + 269, 169, 92, 16}},
        // Positions clamp the image to the frame; absolute ones do not.
        {TextHAlign::Position, TextVAlign::Position, 0.0, 1.0, Box{0, 344, 92, 16}},
        {TextHAlign::Absolute, TextVAlign::Absolute, 1.5, -0.5, Box{822, -172, 92, 16}},
    };
    for (const auto &c : cases) {
        TextPlacement p;
        // Relative positions scale the space the image leaves free and use neither pads nor ink
        // offsets: 640 - 92 = 548 and 360 - 16 = 344, so 1.5 gives 822 and -0.5 gives -172.
        p.halign = c.h, p.valign = c.v, p.xpos = c.xpos, p.ypos = c.ypos;
        const TextImage image = place_text(m, p, room, 640, 360);
        EXPECT_EQ(image.image, c.image) << int(c.h) << ", " << int(c.v);
        EXPECT_EQ(image.ink_x, c.image.x + 1.0);
        EXPECT_EQ(image.ink_y, c.image.y + 1.0);
    }
    // Alignment is left at its defaults, which place the image as the first case does, at (272,
    // 317); the deltas then move it from there.
    TextPlacement p;
    p.deltax = -7, p.deltay = 9;
    EXPECT_EQ(place_text(m, p, room, 640, 360).image, (Box{272 - 7, 317 + 9, 92, 16}));
    // The shaded box reaches 6 pixels past the text on every side, so x and y lose 6 while width
    // and height gain 12.
    EXPECT_EQ(shaded_box(Box{10, 20, 30, 40}), (Box{4, 14, 42, 52}));
}

// The shaded box takes `value` levels off the luma of YUV formats and
// every colour byte of RGB ones (the padding of BGRx too, not BGRA's
// alpha), clipped to the frame, down to 0.
TEST(GstShading, DarkensTheBoxOnly) {
    // GStreamer has to be initialised before the video and buffer calls below. A repeated call
    // returns at once, so this test can run alone or after others.
    gst_init(nullptr, nullptr);
    const struct {
        GstVideoFormat format;
        int expected[4];  // the bytes of the first pixel of the box
    } cases[] = {{GST_VIDEO_FORMAT_I420, {100 - 60, 0, 0, 0}},
                 {GST_VIDEO_FORMAT_BGRA, {40, 40, 0, 100}},
                 {GST_VIDEO_FORMAT_BGRx, {40, 40, 0, 40}}};
    for (const auto &c : cases) {
        GstVideoInfo info;
        gst_video_info_set_format(&info, c.format, 16, 8);
        std::vector<guint8> bytes(GST_VIDEO_INFO_SIZE(&info), 100);
        // The buffer borrows the vector's memory: there is no release function, so the vector must
        // outlive the buffer. Flags of 0 leave the memory writable, which the mapping for reading
        // and writing needs.
        GstBuffer *buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes.data(), bytes.size(), 0, bytes.size(),
                                                        nullptr, nullptr);
        GstVideoFrame frame;
        ASSERT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE));
        // Only the red byte of the RGB formats below 60: saturated at 0.
        if (c.format != GST_VIDEO_FORMAT_I420)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 16; x++)
                    static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0))[y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + 4 * x + 2] = 20;
        // The box covers x from -3 to 6 and y from 2 to 101, of which columns 0 to 6 and rows 2 to
        // 7 lie in the 16 x 8 frame. That is why the checks look at pixel 0 of row 2, at pixel 7,
        // and at row 1.
        shade(&frame, Shading{Box{-3, 2, 10, 100}, 60});
        const guint8 *row2 = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) + 2 * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
        // The pixel stride is 1 for I420's luma and 4 for the RGB formats, so this reads as many
        // of the four expected bytes as the format has. Blue and green fall from 100 to 40, red
        // from 20 to 0.
        for (int b = 0; b < pstride; b++) EXPECT_EQ(row2[b], c.expected[b]) << gst_video_format_to_string(c.format) << " byte " << b;
        // Beyond the box's right edge (x 7) and above it (row 1) untouched.
        EXPECT_EQ(row2[7 * pstride], 100);
        EXPECT_EQ(static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0))[GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)], 100);
        if (c.format == GST_VIDEO_FORMAT_I420) {
            EXPECT_EQ(static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1))[0], 100) << "chroma untouched";
        }
        // After the last check, since the plane pointers hold only while the frame is mapped.
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
    }
}

// A measure of 10 pixels a character: lines of at most 6 characters.
double ten_a_character(const std::string &line) { return 10.0 * double(g_utf8_strlen(line.c_str(), -1)); }

// With 60 pixels to a line, "ab cd" (50) fits and "ab cd ef" (80) does not. WordChar breaks inside
// a word that is too long for a line but moves "kl" down whole, while Char fills "ghij k" to the
// sixth character. The stray byte becomes U+FFFD before measuring, so that "ab", the mark and "
// cd" fill a line exactly. The accented cluster measures 70 and still stays in one piece.
TEST(GstWrap, AtLineBreakOpportunitiesToTheWidth) {
    const struct {
        const char *text;
        WrapMode mode;
        const char *out;
    } cases[] = {
        {"ab cd ef gh", WrapMode::Word, "ab cd\nef gh"},
        {"ab   cd", WrapMode::Word, "ab\ncd"},  // the spaces at the break go
        {"abcdefghij kl", WrapMode::Word, "abcdefghij\nkl"},  // a long word stands alone
        {"abcdefghij kl", WrapMode::WordChar, "abcdef\nghij\nkl"},
        {"abcdefghij kl", WrapMode::Char, "abcdef\nghij k\nl"},
        {"ab cdefgh", WrapMode::Char, "ab cde\nfgh"},
        {"ab cd\nef gh ij", WrapMode::Word, "ab cd\nef gh\nij"},  // each line on its own
        {"well-known", WrapMode::Word, "well-\nknown"},
        {"日本語のテキストです", WrapMode::Word, "日本語のテキ\nストです"},  // no spaces: between ideographs
        {"ab cd ef gh", WrapMode::None, "ab cd ef gh"},
        {"ab\xff cd ef", WrapMode::Word, "ab\uFFFD cd\nef"},
        // A character and its marks are one cluster: never broken apart.
        {"a\u0301\u0301\u0301\u0301\u0301\u0301b", WrapMode::Char, "a\u0301\u0301\u0301\u0301\u0301\u0301\nb"},
    };
    for (const auto &c : cases) EXPECT_EQ(wrap_text(c.text, c.mode, 60, ten_a_character), c.out) << c.text;
    // A width of 0 turns wrapping off; taken as a limit, it would put every word on its own line.
    EXPECT_EQ(wrap_text("ab cd", WrapMode::Word, 0, ten_a_character), "ab cd");
}

// A colour is kept when it covers the whole text. Attributes that cannot be kept are named in
// `dropped`, in alphabetical and not in markup order: <b> comes first, yet "style" is listed
// before "weight". Markup that does not parse is not lost: the input itself becomes the text, with
// `valid` false.
TEST(GstMarkup, PangosParserTheTextAndTheWholeTextsColour) {
    const struct {
        const char *markup, *text;
        bool valid, has_color;
        uint32_t color;
        const char *dropped;
    } cases[] = {
        {"Kamera 3", "Kamera 3", true, false, 0, ""},
        {"Tom &amp; Jerry &lt;3", "Tom & Jerry <3", true, false, 0, ""},
        {"<span foreground='#FF8000'>Kamera</span>", "Kamera", true, true, 0xFF8000, ""},
        {"<span foreground='red'>Kam</span>era", "Kamera", true, false, 0, "foreground"},
        {"<b>Kamera</b> <i>3</i>", "Kamera 3", true, false, 0, "style, weight"},
        {"a\tb\rc", "a b c", true, false, 0, ""},
        {"Tom & Jerry", "Tom & Jerry", false, false, 0, ""},
        {"<b>open", "<b>open", false, false, 0, ""},
    };
    for (const auto &c : cases) {
        const Markup m = parse_markup(c.markup);
        EXPECT_EQ(m.text, c.text) << c.markup;
        EXPECT_EQ(m.valid, c.valid) << c.markup;
        EXPECT_EQ(m.has_color, c.has_color) << c.markup;
        if (c.has_color) {
            // The colour replaces the lower three bytes and leaves the alpha of the colour it goes
            // over: FF8000 over 80FFFFFF gives 80FF8000.
            EXPECT_EQ(m.color_over(0x80FFFFFFu), 0x80000000u | c.color) << c.markup;
        }
        EXPECT_EQ(m.dropped, c.dropped) << c.markup;
    }
    // Alpha works the other way round: the span sets no colour, so the colour bytes stay and FF is
    // halved to 7F.
    EXPECT_EQ(parse_markup("<span alpha='50%'>K</span>").color_over(0xFFFFFFFFu), 0x7FFFFFFFu);
    // plain_text does not look for markup, so tags and entities are shown as typed.
    EXPECT_EQ(plain_text("<b>&amp;</b>").text, "<b>&amp;</b>");
}

// Pango's parser over the element's default; fontconfig's file; the size
// rule: the smallest library size whose pixel size is the em rounded.
TEST(GstFontDescription, ParsedMatchedAndSized) {
    // What the description leaves out comes from the default font in the second argument. 700 and
    // 2 are Pango's numbers for bold and italic.
    const FontDescription d = parse_font_description("Sans Bold Italic 28", default_text_font());
    EXPECT_EQ(d.family, "Sans");
    EXPECT_EQ(d.weight, 700);
    EXPECT_EQ(d.style, 2);
    EXPECT_EQ(d.size, 28);
    EXPECT_EQ(d.offsets_size, 28);
    EXPECT_EQ(d.text, "Sans Bold Italic 28");
    const FontDescription sized = parse_font_description("18", default_clock_font());
    EXPECT_EQ(sized.family, "Monospace");
    EXPECT_EQ(sized.size, 18);
    const FontDescription unsized = parse_font_description("Serif", default_clock_font());
    EXPECT_EQ(unsized.size, 18) << "drawn at the default's size";
    EXPECT_EQ(unsized.offsets_size, 0) << "textoverlay's offsets from the description's own size";
    EXPECT_EQ(default_clock_font().offsets_size, 12);
    // A size in px is absolute and is just multiplied by the scale, 40 x 2 = 80. A size in points
    // is taken at 96 pixels to the inch: 28 x 96 / 72 = 37.333.
    const FontDescription pixels = parse_font_description("Sans 40px", default_text_font());
    EXPECT_TRUE(pixels.absolute);
    EXPECT_DOUBLE_EQ(em_pixels(pixels.size, true, 2), 80);
    EXPECT_NEAR(em_pixels(28, false, 1), 37.333, 0.001);

    // These lookups ask the fontconfig of the machine, so the test needs a readable sans font with
    // its bold in a separate file. A generic name such as Sans does not count as substituted; a
    // family that is not installed does, although a file is still found for it.
    const FontFile sans = find_font_file(parse_font_description("Sans", default_text_font()));
    EXPECT_EQ(access(sans.path.c_str(), R_OK), 0) << sans.path;
    EXPECT_FALSE(sans.substituted);
    const FontFile bold = find_font_file(parse_font_description("Sans Bold", default_text_font()));
    EXPECT_NE(bold.path, sans.path);
    EXPECT_TRUE(find_font_file(parse_font_description("Nonexistent Family", default_text_font())).substituted);

    // Steps of 0.25 are exact in binary, so the halves, where rounding turns, are met exactly: 0.5
    // has to give 1 pixel.
    for (double em = 0; em < 300; em += 0.25) {
        const uint32_t size = library_font_size(em);
        EXPECT_EQ(library_pixel_size(size), uint32_t(std::lround(em))) << em;
        // The size is unsigned: at 0 the subtraction would wrap to the largest value instead of
        // giving a smaller size.
        if (size > 0) {
            EXPECT_LT(library_pixel_size(size - 1), uint32_t(std::lround(em))) << em;
        }
    }
    // 37.333 rounds to 37 pixels, and 53 is the first library size that gives 37; the library's
    // size is thus not a pixel size.
    EXPECT_EQ(library_font_size(37.333), 53u);
}


// ---- Fonts ----------------------------------------------------------------------

TEST(GstFontList, IndexEqualsPathEntries) {
    // Empty entries between semicolons are skipped, the last entry for an index wins, and an entry
    // is split at its first equals sign, so that a path may contain more of them.
    const struct {
        const char *text;
        FontFiles fonts;
    } good[] = {
        {"", {}},
        {";;", {}},
        {"12=/a.ttf", {{12, "/a.ttf"}}},
        {"0=/a.ttf;17=/b c.ttc;", {{0, "/a.ttf"}, {17, "/b c.ttc"}}},
        {"12=/a.ttf;12=/b=c.ttf", {{12, "/b=c.ttf"}}},
    };
    for (const auto &c : good) {
        // Filled beforehand to show that a successful parse replaces the list and does not add to
        // it, even when the text is empty.
        FontFiles fonts{{1, "before"}};
        std::string error;
        EXPECT_TRUE(parse_font_files(c.text, &fonts, &error)) << c.text << ": " << error;
        EXPECT_EQ(fonts, c.fonts) << c.text;
    }
    // An index must be digits alone and fit 32 bits; 4294967296 is one too many. The last text
    // starts with a good entry, which must not reach the list either: a parse succeeds as a whole
    // or changes nothing.
    for (const char *bad : {"12", "=/a.ttf", "12=", "x=/a.ttf", "1 2=/a.ttf", "4294967296=/a.ttf", "0=/a;7"}) {
        FontFiles fonts{{1, "before"}};
        std::string error;
        EXPECT_FALSE(parse_font_files(bad, &fonts, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(fonts, (FontFiles{{1, "before"}})) << bad << ": unchanged";
    }
    // The single path takes the place of entry 12 and leaves entry 0 alone; an empty path changes
    // nothing.
    EXPECT_EQ(combine_fonts({{12, "/a"}, {0, "/b"}}, "/c"), (FontFiles{{12, "/c"}, {0, "/b"}}));
    EXPECT_EQ(combine_fonts({{12, "/a"}}, ""), (FontFiles{{12, "/a"}}));
}

// ---- Caps -------------------------------------------------------------------------

struct CapsCase {
    // The pad that `from` is on. transform_caps answers for the opposite pad: for SINK what the
    // element can put out, for SRC what it can take in.
    GstPadDirection direction;
    const char *from;
    // The first must be contained in the answer completely; the second must not even overlap with
    // it.
    std::vector<const char *> gives, not_gives;
};

TEST(GstCaps, MemoryFeaturesOnlyWithTheCompositionMeta) {
    gst_init(nullptr, nullptr);
    const char *const plain = "video/x-raw,format=I420";
    const char *const meta = "video/x-raw(meta:GstVideoOverlayComposition),format=I420";
    const char *const system_meta = "video/x-raw(memory:SystemMemory, meta:GstVideoOverlayComposition),format=I420";
    const char *const gl = "video/x-raw(memory:GLMemory),format=I420";
    const char *const gl_meta = "video/x-raw(memory:GLMemory, meta:GstVideoOverlayComposition),format=I420";
    // The rules in the table: plain frames can be drawn on or get the meta, so they give both. GL
    // memory cannot be drawn on, so it leaves with the meta or not at all, and a source pad held
    // to GL memory without the meta has no possible input. Frames that arrive with the meta keep
    // it. Seen from the source pad, caps with the meta also allow input without it, since the
    // element can add it.
    const CapsCase cases[] = {
        {GST_PAD_SINK, plain, {plain, meta, system_meta}, {gl, gl_meta}},
        {GST_PAD_SINK, gl, {gl_meta}, {gl, plain, meta}},
        {GST_PAD_SINK, meta, {meta, system_meta}, {plain}},
        {GST_PAD_SRC, plain, {plain}, {meta, gl}},
        {GST_PAD_SRC, meta, {plain, meta}, {gl}},
        {GST_PAD_SRC, gl_meta, {gl, gl_meta}, {plain}},
        {GST_PAD_SRC, gl, {}, {gl, plain, gl_meta}},
        {GST_PAD_SRC, "video/x-raw(ANY)", {plain, gl}, {}},
    };
    for (const CapsCase &c : cases) {
        GstCaps *from = gst_caps_from_string(c.from);
        GstCaps *to = scrivel_gst::transform_caps(c.direction, from, nullptr);
        const std::string name = std::string(c.direction == GST_PAD_SINK ? "sink " : "src ") + c.from;
        for (const char *g : c.gives) {
            GstCaps *want = gst_caps_from_string(g);
            EXPECT_TRUE(gst_caps_is_subset(want, to)) << name << " should give " << g;
            gst_caps_unref(want);
        }
        for (const char *n : c.not_gives) {
            GstCaps *refused = gst_caps_from_string(n);
            EXPECT_FALSE(gst_caps_can_intersect(refused, to)) << name << " should not give " << n;
            gst_caps_unref(refused);
        }
        gst_caps_unref(to);
        gst_caps_unref(from);
    }
    // A filter keeps its own order.
    GstCaps *from = gst_caps_from_string(plain);
    GstCaps *filter = gst_caps_from_string(meta);
    GstCaps *to = scrivel_gst::transform_caps(GST_PAD_SINK, from, filter);
    // Plain input alone would allow more than the filter asks for; with the filter the answer is
    // cut down to exactly the filter's caps.
    EXPECT_TRUE(gst_caps_is_equal(to, filter));
    // The answer is a reference of the caller's own, and the two inputs are still the caller's as
    // well, so three are released.
    for (GstCaps *c : {from, filter, to}) gst_caps_unref(c);

    // The meta decides, not the memory: GL caps are listed with and without it.
    for (const auto &[caps, carries] : {std::pair{plain, false}, {meta, true}, {gl_meta, true}, {gl, false}}) {
        GstCaps *c = gst_caps_from_string(caps);
        EXPECT_EQ(scrivel_gst::carries_compositions(c), carries) << caps;
        gst_caps_unref(c);
    }
}

// ---- Messages -----------------------------------------------------------------

struct Logged {
    GstDebugLevel level;
    // Kept without a reference, to be compared with the fixture's object while that is alive.
    GObject *object;
    std::string text;
};
// Global because the log function is installed without user data. There is no lock, so a thread
// that may log has to be joined before the list is read or written elsewhere.
std::vector<Logged> logged;

void record(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
            GObject *object, GstDebugMessage *message, gpointer) {
    // GStreamer hands a log function the messages of other categories as well; without this test
    // they would upset the counts. The message's text is copied, as it belongs to the message.
    if (category == scrivel_gst_debug) logged.push_back({level, object, gst_debug_message_get(message)});
}

void record_application(int, const char *text, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(text);
}

class GstMessageRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        // The category must exist before the first message, because record compares against it.
        init_debug_category();
        gst_debug_add_log_function(record, nullptr, nullptr);
        // Log functions are called only while debugging is active and a message passes its
        // category's threshold. INFO lets the warnings the test waits for through, whatever
        // GST_DEBUG says.
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name("scriveloverlay", GST_LEVEL_INFO);
    }
    void SetUp() override {
        logged.clear();
        // A bin serves as a simple object that can be created without the plugin. The new object's
        // reference is floating; sinking it gives the fixture one of its own, which TearDown
        // drops.
        object_ = GST_OBJECT(gst_object_ref_sink(g_object_new(GST_TYPE_BIN, "name", "one", nullptr)));
        scrivel_set_message_callback(record_application, &application_);
    }
    void TearDown() override {
        // The callback is process-wide and points into this fixture, which is gone after the test,
        // so it has to be removed here.
        scrivel_set_message_callback(nullptr, nullptr);
        gst_object_unref(object_);
    }
    GstObject *object_ = nullptr;
    std::vector<std::string> application_;
};

// Lays a text out in a context (a character no font has is logged once per
// context and character).
void lay_out(scrivel_t *ctx, const char *text) {
    scrivel_shape_t *shape = nullptr;
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, text);
    EXPECT_EQ(scrivel_shape_update(shape), SCRIVEL_OK);
    scrivel_shape_destroy(shape);
}

// The messages of a routed context go to the object's debug log, from any
// thread; those of another context and of scrivel_init stay with the
// application's process-wide callback, which routing leaves installed.
TEST_F(GstMessageRouting, ContextMessagesGoToTheObjectAndTheApplicationKeepsItsOwn) {
    scrivel_t *routed = nullptr, *other = nullptr;
    ASSERT_EQ(scrivel_init(&routed, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    ASSERT_EQ(scrivel_init(&other, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    // Before the first layout, or the warning would reach the application instead. The object is
    // released in TearDown, after the routed context is destroyed.
    route_messages(routed, object_);
    lay_out(routed, "\U00016A70");  // Tangsa: no installed font has it
    // Another character than before, since this context has already reported the first one.
    // Joining at once fixes the order of the two messages and finishes the writing to `logged`
    // before it is read.
    std::thread([routed] { lay_out(routed, "\U00016A71"); }).join();
    // The same character as the first, which this context has not reported yet; its message must
    // not follow the route of the other context.
    lay_out(other, "\U00016A70");
    scrivel_t *refused = nullptr;
    // A format index that is refused: the message comes while no context exists that could be
    // routed, so it belongs to the application.
    EXPECT_EQ(scrivel_init(&refused, 5), SCRIVEL_ERR_FORMAT);
    scrivel_destroy(routed);
    scrivel_destroy(other);

    // Counted after both contexts are destroyed, so an additional message from creating or
    // destroying them would show up here or in the application's count.
    ASSERT_EQ(logged.size(), 2u);
    const char *const expected[] = {"dazurivedi: No font has the character U+16A70",
                                    "dazurivedi: No font has the character U+16A71"};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(logged[i].level, GST_LEVEL_WARNING);
        EXPECT_EQ(logged[i].object, G_OBJECT(object_));
        EXPECT_EQ(logged[i].text, expected[i]);  // without the library's newline, if any
    }
    ASSERT_EQ(application_.size(), 2u);
    EXPECT_NE(application_[0].find("U+16A70"), std::string::npos) << application_[0];
    EXPECT_NE(application_[1].find("index 5 not supported"), std::string::npos) << application_[1];
}

}  // namespace
