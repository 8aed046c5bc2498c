// The shape record: defaults, setters, the layout guard of the getters,
// rotation in radians and the caller-error checks.
#include <functional>
#include <string>

#include "support.h"

using namespace scrivel_test;

namespace {

// Gives a test its own ARGB32 context and a shape made in it. GoogleTest builds a new fixture
// object per test, so settings and layouts do not carry over from one test to the next.
class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the child process of a death test runs the test again from its start up to
        // the dying call, so the statements before an EXPECT_DEATH must be repeatable.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ctx_ = make_context(SCRIVEL_FORMAT_ARGB32);
        // A fatal failure in SetUp skips the test body, so the tests may use shape() without
        // checking for null.
        ASSERT_TRUE(ctx_);
        shape_ = make_shape(ctx_.get());
        ASSERT_TRUE(shape_);
    }
    // Lends the pointer; shape_ keeps the ownership, so a test must not destroy what it gets here.
    scrivel_shape_t *shape() { return shape_.get(); }

    // The order matters: members are destroyed in reverse, so the shape goes before the context
    // that its self field points to.
    ContextPtr ctx_;
    ShapePtr shape_;
};

// Pairs a getter with a name for failure messages, behind one signature, so the same loop can
// drive getters that return a value and getters that fill an out parameter.
struct Getter {
    const char *name;
    std::function<void(scrivel_shape_t *)> call;
};

// Every getter, each called for its effect only.
std::vector<Getter> all_getters() {
    return {
        {"width", [](scrivel_shape_t *s) { (void)scrivel_shape_get_width(s); }},
        {"height", [](scrivel_shape_t *s) { (void)scrivel_shape_get_height(s); }},
        {"int_width", [](scrivel_shape_t *s) { (void)scrivel_shape_get_int_width(s); }},
        {"int_height", [](scrivel_shape_t *s) { (void)scrivel_shape_get_int_height(s); }},
        {"buffer_width", [](scrivel_shape_t *s) { (void)scrivel_shape_get_buffer_width(s); }},
        {"buffer_height", [](scrivel_shape_t *s) { (void)scrivel_shape_get_buffer_height(s); }},
        {"glyph_arrays",
         [](scrivel_shape_t *s) {
             // This getter answers through a pointer, so it needs a local target; what arrives
             // there is dropped.
             scrivel_glyph_arrays_t *arrays = nullptr;
             scrivel_shape_get_glyph_arrays(&arrays, s);
         }},
        {"extents",
         [](scrivel_shape_t *s) {
             const scrivel_extents_t *extents = nullptr;
             scrivel_shape_get_extents(&extents, s);
         }},
    };
}

// EXPECT_DEATH searches the child's stderr for this as a regular expression. It spells out the
// asserted condition, so a crash for another reason, or a failed null check, does not pass as the
// layout guard.
const char kGuardDeath[] = "Assertion `!shape->needs_layout_update' failed";

// Needs a shape whose flag is raised. The getters die one at a time in child processes, so the
// parent's shape is untouched and the caller can go on using it.
void expect_getters_stop(scrivel_shape_t *shape, const std::string &when) {
    for (const Getter &g : all_getters())
        EXPECT_DEATH(g.call(shape), kGuardDeath) << g.name << " " << when;
}

// The six values as the getters report them.
std::vector<int32_t> getter_values(scrivel_shape_t *s) {
    // Callers index into this order: 0 is the width, 1 the height. The shape must be laid out, or
    // the first getter stops the process.
    return {scrivel_shape_get_width(s),        scrivel_shape_get_height(s),
            scrivel_shape_get_int_width(s),    scrivel_shape_get_int_height(s),
            scrivel_shape_get_buffer_width(s), scrivel_shape_get_buffer_height(s)};
}

}  // namespace

// Reads the record's fields directly, since the getters refuse to answer before a layout.
TEST_F(ShapeTest, NewShapeHasDefaultsAndNeedsLayout) {
    scrivel_shape_t *s = shape();
    EXPECT_EQ(s->fontsize, 48u);
    // Both sizes start equal. They part at the first layout, which puts the pixel size in fontsize
    // and leaves the requested size alone.
    EXPECT_EQ(s->requested_fontsize, 48u);
    EXPECT_EQ(s->font_color, 0xFFFFFFFFu);
    EXPECT_EQ(s->outline_color, 0xFF000000u);
    EXPECT_EQ(s->bg_color, 0u);
    EXPECT_EQ(s->rotation, 0.0);
    EXPECT_EQ(s->margin, 0u);
    ASSERT_NE(s->text, nullptr);
    EXPECT_STREQ(s->text, "");
    // Compares addresses: a new shape points at this one empty string, so text is not null even
    // before a caller sets it.
    EXPECT_EQ(s->text, scrivel_empty_text);
    EXPECT_TRUE(s->needs_layout_update);
    EXPECT_EQ(s->self, ctx_.get());
    EXPECT_EQ(s->glyph_arrays, nullptr);
    const scrivel_extents_t zero = {};
    // Compares the whole record at once, so a field added to the extents is covered too.
    EXPECT_EQ(memcmp(&s->extents, &zero, sizeof zero), 0);

    expect_getters_stop(s, "before the first layout");
}

// Starts from a laid-out shape with the flag down, because only then can a setter that raises it
// be told from one that does not.
TEST_F(ShapeTest, SettersStoreValuesAndOnlyGeometryRaisesTheFlag) {
    scrivel_shape_t *s = shape();
    const char text[] = "Hello";
    scrivel_shape_set_text(s, text);
    scrivel_shape_set_fontsize(s, 30);
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    ASSERT_FALSE(s->needs_layout_update);
    // Pointer comparison on purpose: the caller's buffer has to outlive the shape's use of it.
    EXPECT_EQ(s->text, text) << "the text is borrowed, not copied";

    scrivel_shape_set_font_color(s, 0x11223344u);
    scrivel_shape_set_outline_color(s, 0x55667788u);
    scrivel_shape_set_bg_color(s, 0x99AABBCCu);
    EXPECT_EQ(s->font_color, 0x11223344u);
    EXPECT_EQ(s->outline_color, 0x55667788u);
    EXPECT_EQ(s->bg_color, 0x99AABBCCu);
    EXPECT_FALSE(s->needs_layout_update);

    // The setter stores even the largest value as given. It also overwrites the pixel size the
    // layout left in fontsize, so both fields hold the request until the next update.
    scrivel_shape_set_fontsize(s, 0xFFFFFFFFu);
    EXPECT_EQ(s->fontsize, 0xFFFFFFFFu);
    EXPECT_EQ(s->requested_fontsize, 0xFFFFFFFFu);
    EXPECT_TRUE(s->needs_layout_update);
    // Null is stored without complaint here; it is the update that refuses it, with
    // SCRIVEL_ERR_TEXT.
    scrivel_shape_set_text(s, nullptr);
    EXPECT_EQ(s->text, nullptr);
}

TEST_F(ShapeTest, ColourChangesKeepTheLayoutAnswering) {
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, "12:30");
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    // Kept as the reference for the two comparisons below: after the colour changes, and after a
    // further update.
    const std::vector<int32_t> before = getter_values(s);
    EXPECT_GT(before[0], 0);
    EXPECT_GT(before[1], 0);
    scrivel_glyph_arrays_t *arrays = nullptr;
    scrivel_shape_get_glyph_arrays(&arrays, s);
    ASSERT_NE(arrays, nullptr);
    // The getter hands out the shape's own arrays and not a copy, so the pointer comparison
    // further down shows whether a layout replaced them.
    EXPECT_EQ(arrays, s->glyph_arrays);

    scrivel_shape_set_font_color(s, 0xFF00FF00u);
    scrivel_shape_set_outline_color(s, 0xFF0000FFu);
    scrivel_shape_set_bg_color(s, 0x80808080u);
    EXPECT_EQ(getter_values(s), before);
    // A laid-out shape is not laid out again.
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    scrivel_glyph_arrays_t *again = nullptr;
    scrivel_shape_get_glyph_arrays(&again, s);
    EXPECT_EQ(again, arrays);
    EXPECT_EQ(getter_values(s), before);
}

// The geometry setters raise the flag without comparing old and new values. Whether anything
// really changed is left to the next update.
TEST_F(ShapeTest, GeometrySettersStopTheGettersEvenWithTheSameValue) {
    // Static, so that the lambda below can name it without a capture and hand over the very same
    // address.
    static const char text[] = "Abc 123";
    const struct {
        const char *name;
        // 48 is the default request, which this test has not changed. The fontsize field holds a
        // smaller pixel size by then, so "same" refers to the requested size.
        std::function<void(scrivel_shape_t *)> set;
    } setters[] = {
        {"fontsize", [](scrivel_shape_t *s) { scrivel_shape_set_fontsize(s, 48); }},
        {"text", [](scrivel_shape_t *s) { scrivel_shape_set_text(s, text); }},
        {"rotation", [](scrivel_shape_t *s) { scrivel_shape_set_rotation(s, 30); }},
    };
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, text);
    scrivel_shape_set_rotation(s, 30);
    for (const auto &setter : setters) {
        ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK) << setter.name;
        ASSERT_FALSE(s->needs_layout_update);
        // Has to be read before the setter runs, since afterwards the getters would stop the
        // process.
        const std::vector<int32_t> laid_out = getter_values(s);
        setter.set(s);
        EXPECT_TRUE(s->needs_layout_update) << setter.name;
        expect_getters_stop(s, std::string("after setting the same ") + setter.name);
        // The same settings lay out to the same sizes again.
        ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK) << setter.name;
        EXPECT_EQ(getter_values(s), laid_out) << setter.name;
    }
}

TEST_F(ShapeTest, FailedLayoutKeepsTheGettersStopped) {
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, "ok");
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    // The shape still has the good layout of "ok" at this point. The raised flag is what keeps its
    // old sizes from being reported for a text that was refused.
    scrivel_shape_set_text(s, nullptr);
    EXPECT_EQ(scrivel_shape_update(s), SCRIVEL_ERR_TEXT);
    EXPECT_TRUE(s->needs_layout_update);
    expect_getters_stop(s, "after a failed layout");
}

TEST_F(ShapeTest, RotationIsStoredInRadians) {
    const struct {
        int32_t degrees;
        double radians;
    } cases[] = {
        {0, 0.0},
        {90, 1.5707963267948966},
        {-90, -1.5707963267948966},
        {180, 3.141592653589793},
        {-180, -3.141592653589793},
        {45, 0.7853981633974483},
        {1, 0.017453292519943295},
        // Product first, then quotient: dividing pi by 180 first rounds
        // these differently.
        {-175, -3.0543261909900763},
        {-134, -2.3387411976724013},
    };
    scrivel_shape_t *s = shape();
    for (const auto &c : cases) {
        scrivel_shape_set_rotation(s, c.degrees);
        // Exact equality, not a tolerance, because the last bit is what tells the two orders of
        // calculation apart.
        EXPECT_EQ(s->rotation, c.radians) << c.degrees << " degrees";
        EXPECT_TRUE(s->needs_layout_update);
    }
    // The setter takes angles past a half turn and stores them unreduced: 181 degrees becomes
    // slightly more than PI. The range is checked by the update.
    scrivel_shape_set_rotation(s, 181);
    EXPECT_GT(s->rotation, PI);
    scrivel_shape_set_rotation(s, -181);
    EXPECT_LT(s->rotation, -PI);
}

// The limit includes both ends: 180 degrees is stored as exactly PI and must pass, while 181 must
// fail.
TEST_F(ShapeTest, LayoutAcceptsHalfTurnsAndRejectsBeyond) {
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, "x");
    for (int32_t degrees : {180, -180}) {
        scrivel_shape_set_rotation(s, degrees);
        EXPECT_EQ(scrivel_shape_update(s), SCRIVEL_OK) << degrees;
        EXPECT_EQ(s->rotation, degrees * PI / 180.0) << "the stored value is kept as set";
    }
    // Angles are not reduced modulo a full turn, so 360 is refused and not treated as 0. The int32
    // extremes must fail in the same way and not wrap into range.
    for (int32_t degrees : {181, -181, 360, INT32_MAX, INT32_MIN}) {
        scrivel_shape_set_rotation(s, degrees);
        EXPECT_EQ(scrivel_shape_update(s), SCRIVEL_ERR_ROTATION) << degrees;
        EXPECT_TRUE(s->needs_layout_update);
    }
}

TEST_F(ShapeTest, FontsizeFieldReportsThePixelSizeOfEveryLayout) {
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, "12");
    scrivel_shape_set_fontsize(s, 50);
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    // 50 * 0.7 = 35. Had the next layout started from this field instead of requested_fontsize, it
    // would have worked from 35 * 0.7 = 24.5.
    EXPECT_EQ(s->fontsize, 35u);
    EXPECT_EQ(s->requested_fontsize, 50u);
    const std::vector<int32_t> first = getter_values(s);
    // A new text lays out at the same pixel size, not 0.7 of the last one.
    scrivel_shape_set_text(s, "21");
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    EXPECT_EQ(s->fontsize, 35u);
    // Index 1 is the height, which would drop if the size had shrunk a second time.
    EXPECT_EQ(getter_values(s)[1], first[1]);
}

// An update after which nothing the layout reads has changed (the text's
// characters, size, rotation, alignment, box, spacing, the font files)
// keeps the layout it has and does none of the work again: no call on the
// font contexts. Any change lays out again, also of the characters in the
// same buffer.
TEST_F(ShapeTest, AnUpdateWithNothingChangedKeepsItsLayout) {
    scrivel_shape_t *s = shape();
    // A writable array, because the test later changes a character in place.
    char text[] = "12:30:45";
    scrivel_shape_set_text(s, text);
    scrivel_shape_set_fontsize(s, 50);
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    // A reference to the context's own state, so clock reads the current count each time. It moves
    // with calls on the font contexts, which makes it the measure of layout work.
    const FontContexts &fonts = fonts_of(ctx_.get());
    // Call this only after a setter has raised the flag. The update must then lower it again while
    // arrays and clock stay put.
    const auto unchanged = [&](const char *what) {
        SCOPED_TRACE(what);
        const scrivel_glyph_arrays_t *arrays = s->glyph_arrays;
        const uint64_t calls = fonts.clock;
        EXPECT_TRUE(s->needs_layout_update);
        ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
        EXPECT_EQ(s->glyph_arrays, arrays);
        EXPECT_EQ(fonts.clock, calls) << "laid out again";
        EXPECT_FALSE(s->needs_layout_update);
        EXPECT_EQ(s->fontsize, 35u) << "the pixel size again, not the size asked for";
    };
    // Expects work from the next update, then sets the same text to raise the flag and checks that
    // the new state is remembered in turn. The settings accumulate from one call to the next.
    const auto changed = [&](const char *what) {
        SCOPED_TRACE(what);
        const uint64_t calls = fonts.clock;
        ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
        EXPECT_GT(fonts.clock, calls) << "not laid out again";
        scrivel_shape_set_text(s, text);  // set again, and nothing else changed
        unchanged("then the same again");
    };
    scrivel_shape_set_text(s, text);
    unchanged("same text");
    scrivel_shape_set_fontsize(s, 50);
    scrivel_shape_set_rotation(s, 0);
    scrivel_shape_set_line_alignment(s, SCRIVEL_LINE_ALIGN_LEFT);
    scrivel_shape_set_exact_box(s, false);
    ASSERT_EQ(scrivel_shape_set_spacing(s, SCRIVEL_SPACING_RUNS), SCRIVEL_OK);
    unchanged("every setting set as it was");

    // Turns "12:30:45" into "12:30:46" at the same address, so comparing text pointers would miss
    // the change. Writing to the buffer does not raise the flag; the setter call after it does.
    text[7] = '6';  // the same buffer, other characters, given again
    scrivel_shape_set_text(s, text);
    changed("the text's characters");
    // 51 * 0.7 = 35.7 still gives pixel size 35, which is why unchanged() can expect 35
    // throughout. A different request must be laid out again even so.
    scrivel_shape_set_fontsize(s, 51);
    changed("size");
    scrivel_shape_set_rotation(s, 30);
    changed("rotation");
    scrivel_shape_set_exact_box(s, true);
    changed("exact box");
    ASSERT_EQ(scrivel_shape_set_spacing(s, SCRIVEL_SPACING_FONT), SCRIVEL_OK);
    changed("spacing");
    ASSERT_EQ(scrivel_set_font_file(ctx_.get(), LATIN_FONT_INDEX, get_font_path(LATIN_FONT_INDEX)), SCRIVEL_OK);
    // Raises this shape's flag, so that the update has to look for changes whatever the font call
    // does to existing shapes.
    scrivel_shape_set_text(s, text);
    changed("font file");
}

// Only the two spacings are taken; any other value is refused and changes
// nothing.
TEST_F(ShapeTest, SpacingTakesItsTwoValues) {
    scrivel_shape_t *s = shape();
    EXPECT_EQ(s->spacing, SCRIVEL_SPACING_RUNS);
    // Moves away from the default first, so a refused value that fell back to the default would
    // show.
    EXPECT_EQ(scrivel_shape_set_spacing(s, SCRIVEL_SPACING_FONT), SCRIVEL_OK);
    EXPECT_EQ(s->spacing, SCRIVEL_SPACING_FONT);
    // Lowered by hand, without a layout, so that a refused call which raised it would be noticed.
    // The getters must not be used on this shape, as it has no layout behind the flag.
    s->needs_layout_update = false;
    for (uint32_t bad : {2u, 7u, 0xFFFFFFFFu}) {
        EXPECT_EQ(scrivel_shape_set_spacing(s, bad), SCRIVEL_ERR_NOT_SUPPORTED) << bad;
        EXPECT_EQ(s->spacing, SCRIVEL_SPACING_FONT);
        EXPECT_FALSE(s->needs_layout_update);
    }
}

TEST_F(ShapeTest, ExtentsAreTheShapesOwnRecord) {
    scrivel_shape_t *s = shape();
    scrivel_shape_set_text(s, "Ag");
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    const scrivel_extents_t *a = nullptr, *b = nullptr;
    scrivel_shape_get_extents(&a, s);
    scrivel_shape_get_extents(&b, s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The pointer leads into the shape itself, so it lasts only as long as the shape does.
    EXPECT_EQ(a, &s->extents);
    EXPECT_EQ(a->width, scrivel_shape_get_width(s));
    EXPECT_EQ(a->height, scrivel_shape_get_height(s));
    EXPECT_EQ(a->int_width, scrivel_shape_get_int_width(s));
    EXPECT_EQ(a->int_height, scrivel_shape_get_int_height(s));
    EXPECT_EQ(a->buffer_width, scrivel_shape_get_buffer_width(s));
    EXPECT_EQ(a->buffer_height, scrivel_shape_get_buffer_height(s));

    // The address stays; the values follow the next layout.
    const int32_t old_width = a->width;
    // The old width was copied to a local because a->width is overwritten by the coming layout.
    scrivel_shape_set_text(s, "Ag Ag Ag Ag");
    ASSERT_EQ(scrivel_shape_update(s), SCRIVEL_OK);
    scrivel_shape_get_extents(&b, s);
    EXPECT_EQ(b, a);
    EXPECT_GT(a->width, old_width);
}

// Uses plain create and destroy instead of ShapePtr, so that the calls under test are visible and
// happen once per shape.
TEST_F(ShapeTest, DestroyAcceptsNullAndShapesInEveryState) {
    scrivel_shape_destroy(nullptr);
    // Never laid out, laid out, and laid out then failed: each releases what
    // it holds (the sanitizer build reports leaks and double frees).
    scrivel_shape_t *fresh = nullptr;
    scrivel_shape_create(ctx_.get(), &fresh);
    scrivel_shape_destroy(fresh);

    scrivel_shape_t *laid_out = nullptr;
    scrivel_shape_create(ctx_.get(), &laid_out);
    scrivel_shape_set_text(laid_out, "one\ntwo");
    ASSERT_EQ(scrivel_shape_update(laid_out), SCRIVEL_OK);
    // Makes sure there really are arrays for the destroy call to release.
    ASSERT_NE(laid_out->glyph_arrays, nullptr);
    scrivel_shape_destroy(laid_out);

    scrivel_shape_t *failed = nullptr;
    scrivel_shape_create(ctx_.get(), &failed);
    scrivel_shape_set_text(failed, "one");
    ASSERT_EQ(scrivel_shape_update(failed), SCRIVEL_OK);
    // 270 degrees is out of range, so the update fails while the shape has been through a
    // successful layout.
    scrivel_shape_set_rotation(failed, 270);
    ASSERT_EQ(scrivel_shape_update(failed), SCRIVEL_ERR_ROTATION);
    scrivel_shape_destroy(failed);
}

TEST(ShapeDeathTest, NullContextAndNullShapeStopTheProcess) {
    // Set again here because this test does not use the fixture, whose SetUp does it for the
    // others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scrivel_shape_t *out = nullptr;
    EXPECT_DEATH(scrivel_shape_create(nullptr, &out), "Assertion `self' failed");

    const char kShapeDeath[] = "Assertion `shape' failed";
    EXPECT_DEATH(scrivel_shape_set_fontsize(nullptr, 10), kShapeDeath);
    EXPECT_DEATH(scrivel_shape_set_text(nullptr, "a"), kShapeDeath);
    EXPECT_DEATH(scrivel_shape_set_rotation(nullptr, 10), kShapeDeath);
    EXPECT_DEATH(scrivel_shape_set_font_color(nullptr, 1), kShapeDeath);
    EXPECT_DEATH(scrivel_shape_set_outline_color(nullptr, 1), kShapeDeath);
    EXPECT_DEATH(scrivel_shape_set_bg_color(nullptr, 1), kShapeDeath);
    // The message must name shape and not needs_layout_update: the null check has to come before
    // the guard, which reads a field of the shape.
    for (const Getter &g : all_getters()) EXPECT_DEATH(g.call(nullptr), kShapeDeath) << g.name;
}
