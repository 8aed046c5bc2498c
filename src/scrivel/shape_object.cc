// The shape object: creation, destruction, setters and the guarded getters.
#include <new>

#include "scrivel/shape_object.h"

#include "scrivel/geometry.h"
#include "scrivel/glyph_arrays.h"
#include "scrivel/lines.h"

namespace {

// scrivel_shape_create allocates the public record as the first member of
// this one.
struct ShapeRecord {
    // Must stay the first member: layout_inputs_of and scrivel_shape_destroy cast a
    // scrivel_shape_t pointer straight back to the record, which works only while both share one
    // address.
    scrivel_shape_t pub;
    LayoutInputs *last;
};

}  // namespace

// The shape must come from scrivel_shape_create, and the reference dies with the shape.
LayoutInputs &layout_inputs_of(scrivel_shape_t *shape) { return *reinterpret_cast<ShapeRecord *>(shape)->last; }

void scrivel_shape_create(scrivel_t *self, scrivel_shape_t **storage) noexcept {
    SCRIVEL_ASSERT(self);
    // GLib's allocator, as for the context: exhaustion stops the process.
    ShapeRecord *record = g_new0(ShapeRecord, 1);
    // g_malloc runs no constructor, so the object is built in place; scrivel_shape_destroy undoes
    // the two steps separately.
    record->last = new (g_malloc(sizeof(LayoutInputs))) LayoutInputs;
    scrivel_shape_t *shape = &record->pub;
    // Fields not assigned below keep the zeros of g_new0, so rotation and spacing start at 0 and
    // glyph_arrays at null.
    shape->self = self;
    shape->fontsize = 48;
    shape->requested_fontsize = 48;
    shape->font_color = 0xFFFFFFFFu;
    shape->outline_color = 0xFF000000u;
    shape->text = scrivel_empty_text;
    // Makes the getters assert until a layout has cleared the flag.
    shape->needs_layout_update = true;
    *storage = shape;
}

void scrivel_shape_destroy(scrivel_shape_t *shape) noexcept {
    if (!shape) return;
    if (shape->glyph_arrays) free_glyph_arrays(shape->glyph_arrays);
    ShapeRecord *record = reinterpret_cast<ShapeRecord *>(shape);
    // g_free returns memory without running destructors, so this call has to come first.
    record->last->~LayoutInputs();
    g_free(record->last);
    g_free(record);
}

void scrivel_shape_set_fontsize(scrivel_shape_t *shape, uint32_t size) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->fontsize = size;
    shape->requested_fontsize = size;
    shape->needs_layout_update = true;
}

void scrivel_shape_set_text(scrivel_shape_t *shape, const char *text) noexcept {
    SCRIVEL_ASSERT(shape);
    // Only the pointer is stored: the string must outlive its use through the shape, and editing
    // it in place does not mark the layout as outdated.
    shape->text = text;
    shape->needs_layout_update = true;
}

void scrivel_shape_set_rotation(scrivel_shape_t *shape, int32_t degrees) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->needs_layout_update = true;
    // Radians, not reduced to one turn: 90 gives about 1.571, 450 about 7.854.
    shape->rotation = (static_cast<double>(degrees) * PI) / 180.0;
}

void scrivel_shape_set_line_alignment(scrivel_shape_t *shape, uint32_t alignment) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->line_alignment = alignment;
    shape->needs_layout_update = true;
}

void scrivel_shape_set_exact_box(scrivel_shape_t *shape, bool exact) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->exact_box = exact;
    shape->needs_layout_update = true;
}

int32_t scrivel_shape_set_spacing(scrivel_shape_t *shape, uint32_t spacing) noexcept {
    SCRIVEL_ASSERT(shape);
    // Checked before any write, so a refused value leaves both the old spacing and the current
    // layout valid.
    if (spacing > SCRIVEL_SPACING_FONT) return SCRIVEL_ERR_NOT_SUPPORTED;
    shape->spacing = spacing;
    shape->needs_layout_update = true;
    return SCRIVEL_OK;
}

void scrivel_shape_set_font_color(scrivel_shape_t *shape, uint32_t color) noexcept {
    SCRIVEL_ASSERT(shape);
    // The colour setters leave needs_layout_update alone, so extents and glyph arrays stay
    // readable after a colour change.
    shape->font_color = color;
}

void scrivel_shape_set_outline_color(scrivel_shape_t *shape, uint32_t color) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->outline_color = color;
}

void scrivel_shape_set_bg_color(scrivel_shape_t *shape, uint32_t color) noexcept {
    SCRIVEL_ASSERT(shape);
    shape->bg_color = color;
}

// The argument names both the function and the extents member: SHAPE_GETTER(width) defines
// scrivel_shape_get_width, returning extents.width.
#define SHAPE_GETTER(field)                                              \
    int32_t scrivel_shape_get_##field(scrivel_shape_t *shape) noexcept { \
        SCRIVEL_ASSERT(shape);                                           \
        SCRIVEL_ASSERT(!shape->needs_layout_update);                     \
        return shape->extents.field;                                     \
    }

SHAPE_GETTER(width)
SHAPE_GETTER(height)
SHAPE_GETTER(int_width)
SHAPE_GETTER(int_height)
SHAPE_GETTER(buffer_width)
SHAPE_GETTER(buffer_height)

void scrivel_shape_get_glyph_arrays(scrivel_glyph_arrays_t **storage, scrivel_shape_t *shape) noexcept {
    SCRIVEL_ASSERT(shape);
    // The arrays remain the shape's own and are freed in scrivel_shape_destroy, so the caller must
    // not free them.
    SCRIVEL_ASSERT(!shape->needs_layout_update);
    *storage = shape->glyph_arrays;
}

void scrivel_shape_get_extents(const scrivel_extents_t **storage, scrivel_shape_t *shape) noexcept {
    SCRIVEL_ASSERT(shape);
    // The caller gets a pointer into the shape record, not a snapshot.
    SCRIVEL_ASSERT(!shape->needs_layout_update);
    *storage = &shape->extents;
}
