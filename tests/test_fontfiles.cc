// Font files that cannot be opened and font files a caller chooses: a
// missing file affects only the characters that need it and is told once;
// a text of which no glyph can be made fails; scrivel_set_font_file points
// one index elsewhere, refuses what cannot serve, and restores the default.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

using namespace scrivel_test;

namespace {

const char *const kSerif = "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf";

std::string face_message(const char *path) {
    return std::string("dazurivedi: Unable to create new face for font: ") + path +
           ". Error code: " + std::to_string(open_error(path));
}

// Points every index of the table at a missing file while alive.
class AllFontsMissing {
public:
    AllFontsMissing() {
        for (uint32_t i = 0; i < NUM_FONTS; i++) scrivel_set_font_path(i, kMissingFont);
    }
    ~AllFontsMissing() {
        for (uint32_t i = 0; i < NUM_FONTS; i++) scrivel_set_font_path(i, nullptr);
    }
};

// A file in a directory of its own, removed with it.
class TempFile {
public:
    TempFile(const std::string &name, const std::string &contents) {
        char pattern[] = "/tmp/scrivel-fonts-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = dir_ + "/" + name;
        EXPECT_TRUE(g_file_set_contents(path_.c_str(), contents.data(),
                                        static_cast<gssize>(contents.size()), nullptr));
    }
    ~TempFile() {
        remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const char *path() const { return path_.c_str(); }
    const char *dir() const { return dir_.c_str(); }

private:
    std::string dir_, path_;
};

std::string file_contents(const char *path) {
    gchar *data = nullptr;
    gsize length = 0;
    EXPECT_TRUE(g_file_get_contents(path, &data, &length, nullptr)) << path;
    std::string contents(data ? data : "", length);
    g_free(data);
    return contents;
}

}  // namespace

// ---- Missing font files -----------------------------------------------------

// Without the catch-all, clocks of the scripts that have their own font are
// drawn exactly as with it, frame after frame, and the missing file is told
// once per context.
TEST(MissingFont, CatchAllMissingLeavesOtherScriptsAsTheyWere) {
    const char *clocks[] = {"12:30:45 Camera 2", "\u0627\u0644\u0633\u0627\u0639\u0629 12:30",
                            "\u0e40\u0e27\u0e25\u0e32 12:30 \u0e51\u0e52"};
    ContextPtr with = make_context(SCRIVEL_FORMAT_ARGB32);
    std::vector<Rendered> wanted;
    for (const char *clock : clocks) wanted.push_back(render_text(with.get(), clock));
    LogCapture log;
    FontPathOverride missing(FALLBACK_FONT_INDEX, kMissingFont);
    ContextPtr without = make_context(SCRIVEL_FORMAT_ARGB32);
    for (int frame = 0; frame < 3; frame++) {
        for (size_t i = 0; i < 3; i++) {
            SCOPED_TRACE(clocks[i]);
            const Rendered &want = wanted[i];
            ASSERT_EQ(want.render, SCRIVEL_OK);
            const Rendered got = render_text(without.get(), clocks[i]);
            ASSERT_EQ(got.layout, SCRIVEL_OK);
            ASSERT_EQ(got.render, SCRIVEL_OK);
            EXPECT_EQ(got.extents.int_width, want.extents.int_width);
            EXPECT_EQ(got.extents.int_height, want.extents.int_height);
            EXPECT_TRUE(got.pixels == want.pixels);
        }
    }
    EXPECT_EQ(log.count(face_message(kMissingFont)), 1u);
    EXPECT_EQ(log.all().size(), 1u);
}

// A text of which no glyph can be made, because no font can be opened,
// fails the layout instead of giving an empty overlay; the empty text still
// lays out. Each missing file is told once per context.
TEST(MissingFont, NoFontAtAllFailsTheLayout) {
    LogCapture log;
    AllFontsMissing missing;
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    const size_t at_init = log.all().size();
    EXPECT_GT(at_init, 0u);  // the Latin font, for the single-blob list
    for (const char *text : {"Hello", "12:30\n\u4e2d", "\u0928\u092e\u0938\u094d\u0924\u0947"}) {
        SCOPED_TRACE(text);
        ShapePtr shape = make_shape(ctx.get());
        scrivel_shape_set_text(shape.get(), text);
        size_t told = 0;
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_ERR_INTERNAL);
            EXPECT_TRUE(shape->needs_layout_update);
            EXPECT_EQ(shape->glyph_arrays, nullptr);
            if (round == 1) {
                EXPECT_EQ(log.all().size(), told) << "told again";
            }
            told = log.all().size();
        }
    }
    const size_t told = log.all().size();
    EXPECT_EQ(render_text(ctx.get(), "Hello").layout, SCRIVEL_ERR_INTERNAL);
    EXPECT_EQ(log.all().size(), told) << "told again";

    ShapePtr empty = make_shape(ctx.get());
    scrivel_shape_set_text(empty.get(), " \n ");
    EXPECT_EQ(scrivel_shape_update(empty.get()), SCRIVEL_OK);
}

// ---- Font files a caller chooses ----------------------------------------------

class FontFileTest : public ::testing::Test {
protected:
    ContextPtr ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
    scrivel_t *ctx() { return ctx_.get(); }
    FT_Face face_of(int32_t font_index, int32_t size = 33) {
        font_context_t *fc = get_font_context(fonts_of(ctx()), font_index, size);
        EXPECT_NE(fc, nullptr);
        return fc ? fc->face : nullptr;
    }
};

// Each refusal has its own code, and nothing changes: the font table, the
// cache and what the next layout draws stay as they were.
TEST_F(FontFileTest, RefusedFilesChangeNothing) {
    TempFile text("not-a-font.ttf", "not a font at all\n");
    PatchedFont flat(get_font_path(LATIN_FONT_INDEX), 0, -300, 0);  // ascender 0
    const struct {
        uint32_t index;
        const char *path;
        int32_t code;
    } cases[] = {
        {NUM_FONTS, kSerif, SCRIVEL_ERR_FONT_INDEX},
        {0xFFFFFFFFu, nullptr, SCRIVEL_ERR_FONT_INDEX},
        {LATIN_FONT_INDEX, kMissingFont, SCRIVEL_ERR_FONT_FILE},
        {LATIN_FONT_INDEX, "", SCRIVEL_ERR_FONT_FILE},
        {LATIN_FONT_INDEX, text.dir(), SCRIVEL_ERR_FONT_FILE},
        {LATIN_FONT_INDEX, text.path(), SCRIVEL_ERR_FONT_FACE},
        {FALLBACK_FONT_INDEX, flat.path(), SCRIVEL_ERR_FONT_FACE},
    };
    const Rendered before = render_text(ctx(), "Abc 12:30");
    ASSERT_EQ(before.render, SCRIVEL_OK);
    const guint fonts = g_hash_table_size(ctx()->font_contexts);
    const guint cached = g_hash_table_size(ctx()->blob_cache->values);
    font_context_t *latin = get_font_context(fonts_of(ctx()), LATIN_FONT_INDEX, 33);
    LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << (c.path ? c.path : "(null)"));
        EXPECT_EQ(scrivel_set_font_file(ctx(), c.index, c.path), c.code);
        EXPECT_EQ(g_hash_table_size(ctx()->font_contexts), fonts);
        EXPECT_EQ(g_hash_table_size(ctx()->blob_cache->values), cached);
        EXPECT_EQ(get_font_context(fonts_of(ctx()), LATIN_FONT_INDEX, 33), latin);
        EXPECT_STREQ(context_font_path(fonts_of(ctx()), LATIN_FONT_INDEX), get_font_path(LATIN_FONT_INDEX));
        EXPECT_STREQ(context_font_path(fonts_of(ctx()), FALLBACK_FONT_INDEX), get_font_path(FALLBACK_FONT_INDEX));
    }
    EXPECT_TRUE(log.all().empty());
    const Rendered after = render_text(ctx(), "Abc 12:30");
    EXPECT_TRUE(after.pixels == before.pixels);
}

// The Latin font pointed at the serif face: letters and digits come from
// it (digits still one per blob, from its own glyphs), they map back to the
// Latin font, the picture changes, and restoring the default gives back the
// very same pixels.
TEST_F(FontFileTest, LatinFontFromAnotherFileAndBack) {
    const Rendered sans = render_text(ctx(), "Abc 12:30");
    ASSERT_EQ(sans.render, SCRIVEL_OK);
    ASSERT_EQ(scrivel_set_font_file(ctx(), LATIN_FONT_INDEX, kSerif), SCRIVEL_OK);
    EXPECT_EQ(g_hash_table_size(ctx()->blob_cache->values), 0u);
    EXPECT_STREQ(context_font_path(fonts_of(ctx()), LATIN_FONT_INDEX), kSerif);
    FT_Face serif = face_of(LATIN_FONT_INDEX);
    ASSERT_STREQ(serif->family_name, "Noto Serif");

    const glyph_index_list_t *list = ctx()->single_blob_index_list;
    ASSERT_EQ(list->count, 24u);
    for (gunichar digit = '0'; digit <= '9'; digit++) {
        const uint32_t glyph = FT_Get_Char_Index(serif, digit);
        EXPECT_TRUE(std::binary_search(list->indices, list->indices + list->count, glyph)) << digit;
    }

    ShapePtr shape = make_shape(ctx());
    scrivel_shape_set_text(shape.get(), "Abc 12:30");
    ASSERT_EQ(scrivel_shape_update(shape.get()), SCRIVEL_OK);
    const scrivel_line_t &line = shape->glyph_arrays->lines[0];
    ASSERT_EQ(line.num_blobs, 6u);  // "Abc ", then 1, 2, :, 3, 0 one by one
    for (uint32_t b = 0; b < line.num_blobs; b++) EXPECT_EQ(line.blobs[b].font_index, LATIN_FONT_INDEX);
    EXPECT_EQ(line.blobs[0].glyphs[0].index, FT_Get_Char_Index(serif, 'A'));
    EXPECT_EQ(line.blobs[1].glyphs[0].index, FT_Get_Char_Index(serif, '1'));
    const Rendered with_serif = render_text(ctx(), "Abc 12:30");
    ASSERT_EQ(with_serif.render, SCRIVEL_OK);
    EXPECT_FALSE(with_serif.pixels == sans.pixels);

    ASSERT_EQ(scrivel_set_font_file(ctx(), LATIN_FONT_INDEX, nullptr), SCRIVEL_OK);
    EXPECT_STREQ(context_font_path(fonts_of(ctx()), LATIN_FONT_INDEX), get_font_path(LATIN_FONT_INDEX));
    EXPECT_TRUE(render_text(ctx(), "Abc 12:30").pixels == sans.pixels);
    // Other contexts never saw the change.
    ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
    EXPECT_STREQ(context_font_path(fonts_of(other.get()), LATIN_FONT_INDEX), get_font_path(LATIN_FONT_INDEX));
}

// A system without Debian's paths: none of the table's files exist, and the
// caller points the fonts a text needs at files of its own. The overlay is
// the one the Debian paths give.
TEST_F(FontFileTest, FontsFromElsewhereDrawAsTheTableDoes) {
    const char *text = "Hello 12:30 \u0928\u092e\u0938\u094d\u0924\u0947";
    const Rendered debian = render_text(ctx(), text);
    ASSERT_EQ(debian.render, SCRIVEL_OK);
    TempFile latin("Latin.ttf", file_contents(get_font_path(LATIN_FONT_INDEX)));
    TempFile devanagari("Devanagari.ttf", file_contents(get_font_path(DEVANAGARI_FONT_INDEX)));

    LogCapture log;
    AllFontsMissing missing;
    ContextPtr elsewhere = make_context(SCRIVEL_FORMAT_ARGB32);
    ASSERT_EQ(scrivel_set_font_file(elsewhere.get(), LATIN_FONT_INDEX, latin.path()), SCRIVEL_OK);
    ASSERT_EQ(scrivel_set_font_file(elsewhere.get(), DEVANAGARI_FONT_INDEX, devanagari.path()),
              SCRIVEL_OK);
    ASSERT_EQ(elsewhere->single_blob_index_list->count, 24u);
    const Rendered moved = render_text(elsewhere.get(), text);
    ASSERT_EQ(moved.render, SCRIVEL_OK);
    EXPECT_EQ(moved.extents.int_width, debian.extents.int_width);
    EXPECT_TRUE(moved.pixels == debian.pixels);
}

// A glyph is drawn from the font it was shaped with. A caller's file whose
// family name is another index's (Noto Sans Bold reports "Noto Sans", as
// the Latin font does; the Hebrew file put at the Gujarati index) changes
// nothing that index does not shape: every text draws as in a fresh context.
TEST_F(FontFileTest, CallerFontsNeverDrawAnotherIndexsGlyphs) {
    const char *bold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
    const struct {
        uint32_t index;
        const char *file;
        const char *text;
    } cases[] = {
        {0, bold, "\u03a9\u0436\u00df\u20ac\u0105 12:30"},
        {0, bold, "Kamera \u05e9\u05dc\u05d5\u05dd \u0e2a\u0e27\u0e31\u0e2a"},
        {3, get_font_path(5), "\u05e9\u05b8\u05dc\u05d5\u05dd 42"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << ": " << c.text);
        ContextPtr fresh = make_context(SCRIVEL_FORMAT_ARGB32);
        const Rendered want = render_text(fresh.get(), c.text);
        ASSERT_EQ(want.render, SCRIVEL_OK);
        ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
        ASSERT_EQ(scrivel_set_font_file(other.get(), c.index, c.file), SCRIVEL_OK);
        const Rendered got = render_text(other.get(), c.text);
        ASSERT_EQ(got.render, SCRIVEL_OK);
        EXPECT_EQ(got.extents.int_width, want.extents.int_width);
        EXPECT_EQ(got.extents.int_height, want.extents.int_height);
        EXPECT_TRUE(got.pixels == want.pixels);
    }
}

// ---- Font files pulled away while in use ----------------------------------------

namespace {

// What happens to a font file after it was first used.
enum class PullAway { fifo, rewrite, truncate, replace };

const char *name_of(PullAway how) {
    switch (how) {
    case PullAway::fifo: return "swapped for a FIFO";
    case PullAway::rewrite: return "rewritten in place";
    case PullAway::truncate: return "truncated";
    default: return "replaced by another font";
    }
}

void pull_away(PullAway how, const char *path) {
    switch (how) {
    case PullAway::fifo:
        ASSERT_EQ(remove(path), 0);
        ASSERT_EQ(mkfifo(path, 0600), 0);
        break;
    case PullAway::rewrite: {
        // The same inode and size, other bytes: what a mapped face would see.
        FILE *f = fopen(path, "r+b");
        ASSERT_NE(f, nullptr);
        const std::string junk(4096, '\x5a');
        for (int i = 0; i < 64; i++) fwrite(junk.data(), 1, junk.size(), f);
        fclose(f);
        break;
    }
    case PullAway::truncate:
        ASSERT_EQ(truncate(path, 100), 0);
        break;
    case PullAway::replace: {
        const std::string next = std::string(path) + ".next";
        const std::string serif = file_contents(kSerif);
        ASSERT_TRUE(g_file_set_contents(next.c_str(), serif.data(), static_cast<gssize>(serif.size()),
                                        nullptr));
        ASSERT_EQ(rename(next.c_str(), path), 0);
        break;
    }
    }
}

}  // namespace

// The Latin font is a copy of its file, first as the caller's file of a
// context, then as the table's own file. Once a layout has used it, the file
// is pulled away; layouts at sizes never used before, and of characters
// never drawn before at the size used, still draw exactly what the original
// file draws (each file is read once; nothing maps it or opens it again),
// and nothing blocks (the alarm ends the test program otherwise). Emptying
// the font table reads the table's file again: a FIFO or a broken file is
// then told once and its characters come from the catch-all, a replaced
// file draws as the new font.
TEST(PulledAwayFont, NewSizesDrawAsTheFileWasRead) {
    alarm(120);
    const char *text = "Hello 123";
    const struct {
        const char *text;
        uint32_t size;
    } frames[] = {{text, 44}, {text, 45}, {text, 71}, {"Quartz jinx 789", 48}};
    ContextPtr plain = make_context(SCRIVEL_FORMAT_ARGB32);
    std::vector<Rendered> wanted;
    for (const auto &frame : frames) wanted.push_back(render_text(plain.get(), frame.text, frame.size));
    const std::vector<uint32_t> palette = palette16();
    for (PullAway how : {PullAway::fifo, PullAway::rewrite, PullAway::truncate, PullAway::replace}) {
        for (bool callers : {true, false}) {
            SCOPED_TRACE(std::string(name_of(how)) + (callers ? ", caller's file" : ", table's file"));
            TempFile copy("Latin.ttf", file_contents(get_font_path(LATIN_FONT_INDEX)));
            LogCapture log;
            FontPathOverride table(LATIN_FONT_INDEX, callers ? get_font_path(LATIN_FONT_INDEX) : copy.path());
            ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
            if (callers) {
                ASSERT_EQ(scrivel_set_font_file(ctx.get(), LATIN_FONT_INDEX, copy.path()), SCRIVEL_OK);
            }
            ASSERT_EQ(render_text(ctx.get(), text, 48).render, SCRIVEL_OK);
            pull_away(how, copy.path());
            for (size_t i = 0; i < 4; i++) {
                const Rendered got = render_text(ctx.get(), frames[i].text, frames[i].size);
                ASSERT_EQ(got.render, SCRIVEL_OK) << frames[i].text << " at " << frames[i].size;
                EXPECT_TRUE(got.pixels == wanted[i].pixels) << frames[i].text << " at " << frames[i].size;
            }
            EXPECT_TRUE(log.all().empty());

            ASSERT_EQ(scrivel_set_palette(ctx.get(), 16, 0, palette.data()), SCRIVEL_OK);
            const Rendered after = render_text(ctx.get(), text, frames[0].size);
            ASSERT_EQ(after.render, SCRIVEL_OK);
            if (callers) {
                // A caller's file stays as it was read when it was set.
                EXPECT_TRUE(after.pixels == wanted[0].pixels);
                EXPECT_TRUE(log.all().empty());
            } else if (how == PullAway::replace) {
                EXPECT_FALSE(after.pixels == wanted[0].pixels);
                EXPECT_TRUE(log.all().empty());
            } else {
                EXPECT_FALSE(after.pixels == wanted[0].pixels);
                EXPECT_EQ(log.count_prefix(std::string("dazurivedi: Unable to create new face for font: ") +
                                           copy.path()),
                          1u);
            }
            remove(copy.path());
        }
    }
    alarm(0);
}

// A FIFO, a directory or a device is refused at once by
// scrivel_set_font_file, and, as the table's file, only fails the fonts that
// need it: nothing opens it for reading (which would block on a FIFO).
TEST(PulledAwayFont, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
    alarm(60);
    TempFile dir("x", "");
    const std::string fifo = std::string(dir.dir()) + "/font.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ContextPtr ctx = make_context(SCRIVEL_FORMAT_ARGB32);
    for (const char *path : {fifo.c_str(), dir.dir(), "/dev/zero"}) {
        EXPECT_EQ(scrivel_set_font_file(ctx.get(), LATIN_FONT_INDEX, path), SCRIVEL_ERR_FONT_FILE) << path;
    }
    {
        LogCapture log;
        FontPathOverride table(FALLBACK_FONT_INDEX, fifo.c_str());
        ContextPtr other = make_context(SCRIVEL_FORMAT_ARGB32);
        EXPECT_EQ(render_text(other.get(), "Hello \u4e2d", 40).render, SCRIVEL_OK);
        EXPECT_EQ(log.count_prefix(std::string("dazurivedi: Unable to create new face for font: ") + fifo),
                  1u);
    }
    remove(fifo.c_str());
    alarm(0);
}

// Contexts that read the same unchanged file share one copy of it; a file
// changed since is read anew.
TEST(PulledAwayFont, ContextsShareOneCopyOfAFile) {
    TempFile copy("Shared.ttf", file_contents(get_font_path(LATIN_FONT_INDEX)));
    ContextPtr a = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr b = make_context(SCRIVEL_FORMAT_ARGB32);
    ContextPtr c = make_context(SCRIVEL_FORMAT_ARGB32);
    const size_t before = font_store_files();  // the table's files the contexts read
    ASSERT_EQ(scrivel_set_font_file(a.get(), LATIN_FONT_INDEX, copy.path()), SCRIVEL_OK);
    ASSERT_EQ(scrivel_set_font_file(b.get(), LATIN_FONT_INDEX, copy.path()), SCRIVEL_OK);
    EXPECT_EQ(fonts_of(a.get()).data[LATIN_FONT_INDEX],
              fonts_of(b.get()).data[LATIN_FONT_INDEX]);
    EXPECT_EQ(font_store_files(), before + 1);
    // Touched: another version of the file.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.path(), later, 0), 0);
    ASSERT_EQ(scrivel_set_font_file(c.get(), LATIN_FONT_INDEX, copy.path()), SCRIVEL_OK);
    EXPECT_NE(fonts_of(c.get()).data[LATIN_FONT_INDEX],
              fonts_of(a.get()).data[LATIN_FONT_INDEX]);
    EXPECT_EQ(font_store_files(), before + 2);
}
