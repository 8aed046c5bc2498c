// The rendering context: creation in each format, refused formats, the
// environment it sets, its initial members, the single-blob glyph list it
// builds, and the texts of the result codes.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

// The string lives as long as the program, which lets EnvRestore keep just the pointer to it.
constexpr const char *kHoldovers = "QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS";

// The 24 characters whose glyphs always form blobs of one glyph.
const gunichar kSingleBlobChars[] = {'0',    '1',    '2',    '3',    '4',    '5',
                                     '6',    '7',    '8',    '9',    0x00B4, 0x0060,
                                     0x02C6, 0x02C7, 0x02DD, 0x02DC, 0x02D9, 0x00A8,
                                     0x02D8, 0x02DA, 0x0483, 0x02D0, 0x00B8, 0x02DB};


// Restores an environment variable to what it was when constructed.
class EnvRestore {
public:
    // The value is copied because a later setenv or unsetenv may invalidate the string getenv
    // returned. had_ is kept apart from value_ so that a variable set to "" comes back as "" and
    // is not removed.
    explicit EnvRestore(const char *name) : name_(name) {
        const char *value = getenv(name);
        had_ = value != nullptr;
        if (had_) value_ = value;
    }
    ~EnvRestore() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Not a copy: the string passed in must outlive this object.
    const char *name_;
    bool had_ = false;
    std::string value_;
};

// ---- Result texts -----------------------------------------------------------

struct TextCase {
    int32_t code;
    const char *text;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the text for a case
// instead of its raw bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.text; }

class ErrToStr : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrToStr, GivesTheTextOfTheCode) {
    EXPECT_STREQ(scrivel_err_to_str(GetParam().code), GetParam().text);
}

// The named codes fill the range from 0 down to -13. The last four cases lie outside it: 1 and -14
// are its nearest neighbours, INT32_MIN and INT32_MAX the extremes.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrToStr,
    ::testing::Values(
        TextCase{SCRIVEL_OK, "Success"}, TextCase{SCRIVEL_ERR_INTERNAL, "Internal failure"},
        TextCase{SCRIVEL_ERR_ROTATION, "Only rotations inside the interval [-180, 180] are supported"},
        TextCase{SCRIVEL_ERR_TEXT, "Input text must not be empty and must not exceed 512 lines"},
        TextCase{SCRIVEL_ERR_FORMAT, "Format provided is invalid"},
        TextCase{SCRIVEL_ERR_WIDTH, "Text width is greater than the allowed MAX_WIDTH 32752"},
        TextCase{SCRIVEL_ERR_NOT_SUPPORTED,
                 "This feature is not supported by this text rendering backend"},
        TextCase{SCRIVEL_ERR_NO_PALETTE, "A palette has not been set when it was required"},
        TextCase{SCRIVEL_ERR_PALETTE_SIZE, "Too many palette entries"},
        TextCase{SCRIVEL_ERR_PALETTE_TRANSPARENT,
                 "User-defined palette is missing a transparent entry (#00000000)"},
        TextCase{SCRIVEL_ERR_FONT_INDEX, "Font index outside the font table"},
        TextCase{SCRIVEL_ERR_FONT_FILE, "Font file cannot be read"},
        TextCase{SCRIVEL_ERR_FONT_FACE, "Font file holds no face the renderer can use"},
        TextCase{SCRIVEL_ERR_RUN_SIZE,
                 "A glyph run is larger than the renderer can draw (32767 pixels a side)"},
        TextCase{1, "Unknown error"}, TextCase{-14, "Unknown error"},
        TextCase{INT32_MIN, "Unknown error"}, TextCase{INT32_MAX, "Unknown error"}));

TEST(ErrToStrTexts, AreConstantsThatLaterCallsAndOtherThreadsLeaveAlone) {
    // The order matters to the pairwise loop at the end of this test: the positive code 1 must
    // come after the codes 0 to -13, because the inner loop stops at the first positive entry.
    const int32_t codes[] = {0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, 1, -14};
    std::vector<const char *> texts;
    std::vector<std::string> copies;
    for (int32_t code : codes) {
        // Both the pointer and a copy of the characters are kept: the pointer shows whether a
        // later call returns another address, the copy whether the characters at the same address
        // were overwritten.
        texts.push_back(scrivel_err_to_str(code));
        copies.emplace_back(texts.back());
    }
    // Two calls in one printf show two texts.
    char both[256];
    // Both calls are evaluated before snprintf formats anything, so a function that reused one
    // buffer would print the same text twice.
    snprintf(both, sizeof both, "%s / %s", scrivel_err_to_str(SCRIVEL_OK),
             scrivel_err_to_str(SCRIVEL_ERR_INTERNAL));
    EXPECT_STREQ(both, "Success / Internal failure");

    // Calls from another thread, for every code, change none of the texts.
    std::thread other([&] {
        // EXPECT_EQ on two const char pointers compares addresses, not characters, so each call
        // has to return the very pointer recorded before.
        for (int round = 0; round < 100; round++)
            for (size_t i = 0; i < texts.size(); i++) EXPECT_EQ(scrivel_err_to_str(codes[i]), texts[i]);
    });
    // The thread uses texts and codes by reference, so it must end before they go out of scope.
    // Joining here also means that the checks below see whatever its calls did.
    other.join();
    for (size_t i = 0; i < texts.size(); i++) {
        EXPECT_EQ(scrivel_err_to_str(codes[i]), texts[i]) << codes[i];
        // Here one side is a std::string, so the characters are compared.
        EXPECT_EQ(copies[i], texts[i]) << codes[i];
        // Codes that are not positive must have different texts. For -14 at index 15, j runs over
        // 0 to -13 and stops at code 1, which shares "Unknown error" with it. For code 1 itself
        // the loop does not run.
        for (size_t j = 0; j < i && codes[i] <= 0 && codes[j] <= 0; j++)
            EXPECT_NE(texts[i], texts[j]) << codes[i] << " and " << codes[j];
    }
}

// ---- Initialisation ----------------------------------------------------------

class InvalidFormat : public ::testing::TestWithParam<scrivel_format_t> {};

TEST_P(InvalidFormat, IsRefusedAndLeavesStorageUntouched) {
    LogCapture log;
    scrivel_t sentinel;
    // Starting from the address of a real object rather than null reveals any write on failure,
    // even one that stores null. The sentinel's contents are never read.
    scrivel_t *ctx = &sentinel;
    EXPECT_EQ(scrivel_init(&ctx, GetParam()), SCRIVEL_ERR_FORMAT);
    EXPECT_EQ(ctx, &sentinel);
    // The message shows the format as a signed number: 0xFFFFFFFF appears as -1 and 0x80000000 as
    // -2147483648.
    char *expected = g_strdup_printf(
        "dazurivedi: Pixel format with index %d not supported in scrivel_init\n",
        static_cast<int>(GetParam()));
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].message, expected);
    EXPECT_EQ(log.all()[0].priority, LOG_ERR);
    g_free(expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, InvalidFormat,
                         ::testing::Values(3u, 4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu));

// The variable is written once per process, by its first scrivel_init; each
// case therefore runs in a fresh child process.
TEST(Init, SetsHoldoversToOneOncePerProcessUnlessAlreadySet) {
    // In this style the child starts the test program anew and runs this test again up to its own
    // EXPECT_EXIT. A plain fork would inherit the parent's memory, where an earlier test may
    // already have used up the one write per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the parent restores the variable: the children leave through _exit, which runs no
    // destructors.
    EnvRestore restore(kHoldovers);
    // Exit status 2 means that no context could be made, which keeps that failure distinct from
    // status 1, a wrong value of the variable.
    const auto init_and_destroy = [] {
        scrivel_t *ctx = nullptr;
        if (scrivel_init(&ctx, SCRIVEL_FORMAT_ARGB32) != SCRIVEL_OK) _exit(2);
        scrivel_destroy(ctx);
    };
    const auto exit_if = [](bool ok) { _exit(ok ? 0 : 1); };

    ASSERT_EQ(setenv(kHoldovers, "64", 1), 0);
    EXPECT_EXIT((init_and_destroy(), exit_if(strcmp(getenv(kHoldovers), "64") == 0)),
                ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(setenv(kHoldovers, "", 1), 0);  // set, though empty
    EXPECT_EXIT((init_and_destroy(), exit_if(strcmp(getenv(kHoldovers), "") == 0)),
                ::testing::ExitedWithCode(0), "");

    // Unset: the first context sets "1"; later contexts never write it again.
    ASSERT_EQ(unsetenv(kHoldovers), 0);
    // Removing the variable between the two contexts tells "written once per process" from
    // "written whenever unset": under the second rule the last getenv would find "1" again.
    EXPECT_EXIT(
        {
            init_and_destroy();
            const char *value = getenv(kHoldovers);
            if (!value || strcmp(value, "1") != 0) _exit(1);
            unsetenv(kHoldovers);
            init_and_destroy();
            exit_if(getenv(kHoldovers) == nullptr);
        },
        ::testing::ExitedWithCode(0), "");
}

class NewContext : public ::testing::TestWithParam<scrivel_format_t> {};

TEST_P(NewContext, StartsWithFormatCachesAndNoPalette) {
    LogCapture log;
    scrivel_t *raw = nullptr;
    ASSERT_EQ(scrivel_init(&raw, GetParam()), SCRIVEL_OK);
    ContextPtr ctx(raw);
    EXPECT_TRUE(log.all().empty());

    // A value that is none of the tested formats, so a getter that wrote nothing would fail the
    // comparison.
    scrivel_format_t format = 0xDEADu;
    scrivel_get_format(&format, ctx.get());
    EXPECT_EQ(format, GetParam());
    EXPECT_EQ(ctx->palette_start, 0u);
    EXPECT_EQ(ctx->palette_size, 0u);

    ASSERT_NE(ctx->blob_cache, nullptr);
    // 20971520 is 20 * 1024 * 1024.
    EXPECT_EQ(ctx->blob_cache->capacity, 20971520u);
    EXPECT_EQ(ctx->blob_cache->used, 0u);
    EXPECT_EQ(ctx->blob_cache->newest, nullptr);
    EXPECT_EQ(g_hash_table_size(ctx->blob_cache->values), 0u);
    EXPECT_NE(ctx->ft_library, nullptr);

    // Exactly the font context that the single-blob list was built from.
    ASSERT_NE(ctx->font_contexts, nullptr);
    EXPECT_EQ(g_hash_table_size(ctx->font_contexts), 1u);
    // The key is a local object, so the lookup succeeds only if the table hashes and compares keys
    // by content, not by address.
    const font_context_key_t key = {12, 12};
    EXPECT_NE(g_hash_table_lookup(ctx->font_contexts, &key), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, NewContext,
                         ::testing::Values(SCRIVEL_FORMAT_ARGB32, SCRIVEL_FORMAT_INDEX8,
                                           SCRIVEL_FORMAT_INDEX4));

TEST(Init, DestroyAcceptsNull) {
    scrivel_destroy(nullptr);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);  // still usable afterwards
    EXPECT_NE(ctx, nullptr);
}

// ---- Single-blob glyph list --------------------------------------------------

// Sorted glyph indices of the 24 characters in face 0 of path, from FreeType
// directly.
std::vector<uint32_t> expected_list(const char *path) {
    FT_Library library = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, path, 0, &face), 0) << path;
    std::vector<uint32_t> indices;
    if (face) {
        for (gunichar c : kSingleBlobChars) indices.push_back(FT_Get_Char_Index(face, c));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    std::sort(indices.begin(), indices.end());
    return indices;
}

// Copies the entries, so the result stays valid when the context changes or is destroyed. A null
// array with count 0 gives an empty vector.
std::vector<uint32_t> list_of(const scrivel_t *ctx) {
    const glyph_index_list_t *list = ctx->single_blob_index_list;
    return std::vector<uint32_t>(list->indices, list->indices + list->count);
}

TEST(SingleBlobList, HoldsTheSortedGlyphsOfDigitsAndMarks) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    const std::vector<uint32_t> list = list_of(ctx.get());
    ASSERT_EQ(list.size(), 24u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(list, expected_list(get_font_path(12)));

    // The digits through the font context's own face: each is present.
    const font_context_key_t key = {12, 12};
    auto *context = static_cast<font_context_t *>(g_hash_table_lookup(ctx->font_contexts, &key));
    ASSERT_NE(context, nullptr);
    // ASCII digits have the same values in Unicode, so the char can serve directly as the
    // character code.
    for (char digit = '0'; digit <= '9'; digit++) {
        const uint32_t index = FT_Get_Char_Index(context->face, digit);
        EXPECT_NE(index, 0u) << digit;
        // The binary search depends on the ascending order checked above.
        EXPECT_TRUE(std::binary_search(list.begin(), list.end(), index)) << digit;
    }
}

// A font lacking most of the marks: their glyph 0 leads the list.
TEST(SingleBlobList, MissingCharactersGiveGlyphZeroFirst) {
    const char *hebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
    const std::vector<uint32_t> expected = expected_list(hebrew);
    // These two assertions check the font and not the renderer: a missing file gives an empty
    // list, and a font that covers all 24 characters has no leading 0. In either case the test
    // would prove nothing.
    ASSERT_EQ(expected.size(), 24u);
    ASSERT_EQ(expected.front(), 0u) << "the font was expected to lack some of the characters";
    // The override must be in place before the context is made, because scrivel_init builds the
    // list.
    FontPathOverride font(12, hebrew);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    EXPECT_EQ(list_of(ctx.get()), expected);
}

TEST(SingleBlobList, MissingLatinFontLeavesTheListEmpty) {
    LogCapture log;
    FontPathOverride font(12, kMissingFont);
    scrivel_t *raw = nullptr;
    // A font that cannot be opened does not make scrivel_init fail; the problem shows only in the
    // log and in the empty list.
    ASSERT_EQ(scrivel_init(&raw, SCRIVEL_FORMAT_ARGB32), SCRIVEL_OK);
    ContextPtr ctx(raw);
    EXPECT_EQ(ctx->single_blob_index_list->indices, nullptr);
    EXPECT_EQ(ctx->single_blob_index_list->count, 0u);
    EXPECT_EQ(g_hash_table_size(ctx->font_contexts), 0u);

    const std::string face_message = std::string("dazurivedi: Unable to create new face for font: ") +
                                     kMissingFont + ". Error code: " +
                                     std::to_string(open_error(kMissingFont));
    // One failure is logged twice, in this order: first where the face is opened, then where the
    // list builder gets no font context.
    ASSERT_EQ(log.all().size(), 2u);
    EXPECT_EQ(log.all()[0].message, face_message);
    // regex_match must cover the whole message, so nothing may follow the text. The source line is
    // matched as any number, which lets the code move without breaking the test.
    EXPECT_TRUE(std::regex_match(
        log.all()[1].message,
        std::regex("dazurivedi: generate_single_blob_index_list:[0-9]+ Could not get context")))
        << log.all()[1].message;
    for (const LogEntry &e : log.all()) EXPECT_EQ(e.priority, LOG_ERR);
}

TEST(SingleBlobList, SurvivesAPaletteChange) {
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_INDEX8);
    const glyph_index_list_t *list = ctx->single_blob_index_list;
    const std::vector<uint32_t> before = list_of(ctx.get());
    // Three things must survive: the list object, its array and the values. Comparing values alone
    // would accept a list freed and rebuilt with equal contents.
    const uint32_t *indices = list->indices;
    std::vector<uint32_t> palette = palette16();
    ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
    EXPECT_EQ(ctx->single_blob_index_list, list);
    EXPECT_EQ(list->indices, indices);
    EXPECT_EQ(list_of(ctx.get()), before);
}

// ---- Caller errors -------------------------------------------------------------

TEST(ContextDeath, GetFormatOfNullContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scrivel_format_t format = 0;
    // The pattern is the text that assert prints, so this test needs a library built without
    // NDEBUG.
    EXPECT_DEATH(scrivel_get_format(&format, nullptr),
                 "src/scrivel/context.cc:[0-9]+: scrivel_get_format: Assertion `self' failed");
}

}  // namespace
