// Splitting texts into owned line strings, and the white-space test.
#include <string>

#include "support.h"

using namespace scrivel_test;

namespace {

// Checks one successful split against the expected lines, then releases the
// result the way its owner does: every string, then the array.
void expect_split(const std::string &text, const std::vector<std::string> &expected) {
    SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
    char **lines = nullptr;
    int32_t count = 0;
    ASSERT_EQ(split_lines(&lines, &count, text.c_str()), SCRIVEL_OK);
    ASSERT_NE(lines, nullptr);
    // Stops here on a wrong count, because the loops below use it to index both expected and
    // lines.
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    // The range includes the text's terminating zero. An empty last line that merely pointed at
    // the end of the text, as could happen for "a\n", would therefore also be caught as not being
    // a copy.
    const char *text_begin = text.c_str(), *text_end = text_begin + text.size() + 1;
    for (int32_t i = 0; i < count; i++) {
        ASSERT_NE(lines[i], nullptr) << "line " << i;
        EXPECT_FALSE(lines[i] >= text_begin && lines[i] < text_end) << "line " << i << " is a copy";
        const size_t length = expected[i].size();
        EXPECT_EQ(strlen(lines[i]), length) << "line " << i;
        EXPECT_EQ(std::string(lines[i], length), expected[i]) << "line " << i;
        EXPECT_EQ(lines[i][length], '\0');
        // Every line needs at least its length plus two bytes, so even an empty line owns two zero
        // bytes.
        EXPECT_EQ(lines[i][length + 1], '\0') << "one further zero byte";
        // Compares addresses, not contents: the four empty lines of "\n\n\n" must be four
        // allocations, since each one is freed by itself below.
        for (int32_t j = 0; j < i; j++) EXPECT_NE(lines[i], lines[j]);
    }
    for (int32_t i = 0; i < count; i++) g_free(lines[i]);
    g_free(lines);
}

}  // namespace

// A text with n newline bytes gives n + 1 lines, so a newline at either end adds an empty line
// there. Only '\n' cuts; a '\r' before it stays at the end of its line.
TEST(SplitLines, CasesOfNewlinePlacement) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a\n", {"a", ""}},
        {"\n", {"", ""}},
        {"\na", {"", "a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n\n\n", {"", "", "", ""}},
        {"a\r\nb", {"a\r", "b"}},
        {"one\ttwo\vthree\f", {"one\ttwo\vthree\f"}},
        // Multi-byte UTF-8 never contains the newline byte.
        {"\xC3\xA9t\xC3\xA9\n\xE4\xB8\xAD\xE6\x96\x87\n\xF0\x9F\x98\x80",
         {"\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80"}},
        // Bytes that are not valid UTF-8 are split like any others.
        {"\xFF\xFE\n\x80", {"\xFF\xFE", "\x80"}},
    };
    for (const auto &c : cases) expect_split(c.text, c.lines);
}

TEST(SplitLines, AtMost512Lines) {
    // 511 newline bytes: 512 lines, the last one after the final newline.
    std::string text;
    std::vector<std::string> expected;
    // The lines read "0" to "510", all different, so a line that is lost or out of place shows up
    // as a mismatch.
    for (int i = 0; i < 511; i++) {
        const std::string line = std::to_string(i);
        text += line + "\n";
        expected.push_back(line);
    }
    text += "end";
    expected.push_back("end");
    expect_split(text, expected);
    expect_split(std::string(511, '\n'), std::vector<std::string>(512, ""));

    // One newline more, wherever it stands, is refused with the outputs untouched.
    char *sentinel_line = const_cast<char *>("untouched");
    char **sentinel = &sentinel_line;
    // The first three texts hold 512 newline bytes each, text itself having 511, and the last
    // holds 600.
    for (const std::string &too_many :
         {std::string(512, '\n'), "\n" + text, text + "\n", std::string(600, '\n') + "x"}) {
        char **lines = sentinel;
        int32_t count = 77;
        EXPECT_EQ(split_lines(&lines, &count, too_many.c_str()), SCRIVEL_ERR_TEXT);
        EXPECT_EQ(lines, sentinel);
        EXPECT_EQ(count, 77);
    }
}

// Null gets the same error code as too many lines, but here the count is written while the lines
// pointer is left alone.
TEST(SplitLines, NullTextSetsCountToMinusOne) {
    char *sentinel_line = const_cast<char *>("untouched");
    char **lines = &sentinel_line;
    int32_t count = 5;
    EXPECT_EQ(split_lines(&lines, &count, nullptr), SCRIVEL_ERR_TEXT);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(lines, &sentinel_line);
}

TEST(SplitLines, LayoutCountsLinesAndRefusesTooMany) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    ShapePtr shape = make_shape(ctx.get());
    scrivel_glyph_arrays_t *arrays = nullptr;

    // The texts are kept in named strings because the shape borrows them, so they must live until
    // the update has run.
    const std::string three = "a\n\nb";
    scrivel_shape_set_text(shape.get(), three.c_str());
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    scrivel_shape_get_glyph_arrays(&arrays, shape.get());
    EXPECT_EQ(arrays->num_lines, 3u);

    // Only white space: laid out as the empty text, one line.
    const std::string blank(600, '\n');
    // As 600 newline bytes are more than split_lines accepts, success here shows that the
    // white-space test takes precedence over the line limit.
    scrivel_shape_set_text(shape.get(), blank.c_str());
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    scrivel_shape_get_glyph_arrays(&arrays, shape.get());
    EXPECT_EQ(arrays->num_lines, 1u);
    // Compares pointers: after the update the shape refers to the shared empty text and no longer
    // to blank.
    EXPECT_EQ(shape->text, scrivel_empty_text);

    // The final "x" keeps the text from counting as blank, so the limit applies: 512 newline bytes
    // would make 513 lines. With 511, the same shape lays out again after the failed update.
    const std::string too_many = std::string(512, '\n') + "x";
    scrivel_shape_set_text(shape.get(), too_many.c_str());
    EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_ERR_TEXT);
    const std::string most = std::string(511, '\n') + "x";
    scrivel_shape_set_text(shape.get(), most.c_str());
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    scrivel_shape_get_glyph_arrays(&arrays, shape.get());
    EXPECT_EQ(arrays->num_lines, 512u);
}

// Null and "" count as empty, and a single other byte at any position makes the result 0.
TEST(IsTextEmpty, WhiteSpaceBytesOnly) {
    const struct {
        const char *text;
        int32_t empty;
    } cases[] = {
        {nullptr, 1},
        {"", 1},
        {" \t\r\n", 1},
        {"\v\f", 1},
        {" a ", 0},
        {"a", 0},
        {"      .", 0},
        {"\xC2\xA0", 0},  // the UTF-8 no-break space is not a white-space byte
        {"\xE3\x80\x80", 0},
        {"\x7F", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_text_empty(c.text), c.empty) << (c.text ? c.text : "(null)");
}
