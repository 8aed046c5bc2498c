// The picture of one overlay: shape, render, background and shadow, trim
// and placement.
#include "picture.h"

#include <cairo.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "messages.h"

namespace scrivel_gst {
namespace {

// Positions are summed in 64 bits and brought into int range here, so extreme pads or deltas stop
// at the limits instead of wrapping.
int clamp_to_int(int64_t v) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, G_MININT), G_MAXINT));
}

// A buffer of a box of pixels (the first at `first`, rows `stride` bytes
// apart) with the video meta an overlay rectangle needs.
BufferPtr copy_pixels(const uint32_t *first, size_t stride, int width, int height) {
    // The copy's rows are packed at width * 4 bytes, while the source rows are a whole overlay
    // apart, so it is copied row by row.
    const size_t row_bytes = size_t(width) * 4;
    BufferPtr buffer(gst_buffer_new_allocate(nullptr, row_bytes * height, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    const uint8_t *source = reinterpret_cast<const uint8_t *>(first);
    for (int r = 0; r < height; r++) memcpy(map.data + r * row_bytes, source + r * stride, row_bytes);
    gst_buffer_unmap(buffer.get(), &map);
    gst_buffer_add_video_meta(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE,
                              GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB, width, height);
    return buffer;
}

// Room for n words; storage far larger than needed (left by a larger
// overlay) is given back.
void fit(std::vector<uint32_t> &v, size_t n) {
    // For 100000 words, a capacity of up to 265536 is kept. Swapping first frees the old storage
    // before the new is allocated. Storage that is kept still holds old pixels.
    if (v.capacity() > 2 * n + 65536) std::vector<uint32_t>().swap(v);
    v.resize(n);
}

struct SurfaceUnref {
    void operator()(cairo_surface_t *p) const { cairo_surface_destroy(p); }
};
struct ContextUnref {
    void operator()(cairo_t *p) const { cairo_destroy(p); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceUnref>;
using CairoPtr = std::unique_ptr<cairo_t, ContextUnref>;

// The surface borrows the pixels, which must stay in place until it is destroyed. Rows are packed,
// without padding.
SurfacePtr wrap(uint32_t *pixels, int width, int height) {
    return SurfacePtr(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels),
                                                          CAIRO_FORMAT_ARGB32, width, height, width * 4));
}

// A 0xAARRGGBB colour (not premultiplied) as cairo's source.
void set_source(cairo_t *cr, uint32_t color) {
    // Cairo multiplies by alpha itself, so the channels go in as they are: 0x80000000 becomes
    // black at 128/255, about half opaque.
    cairo_set_source_rgba(cr, ((color >> 16) & 255) / 255.0, ((color >> 8) & 255) / 255.0, (color & 255) / 255.0,
                          (color >> 24) / 255.0);
}

}  // namespace

uint32_t library_pixel_size(uint32_t font_size) { return uint32_t(trunc(double(font_size) * 0.7)); }

bool Look::operator==(const Look &o) const {
    return font_size == o.font_size && rotation == o.rotation && color == o.color &&
           outline_color == o.outline_color && background_color == o.background_color &&
           line_alignment == o.line_alignment && spacing == o.spacing && shadow == o.shadow && shadow_color == o.shadow_color &&
           shadow_x == o.shadow_x && shadow_y == o.shadow_y && shadow_of_fill == o.shadow_of_fill;
}

void Output::clear() {
    width = height = 0;
    ink = text_ink = Box();
    metrics = TextMetrics();
}

// Font errors are joined, earlier ones first, and a change in either outcome counts. The other
// fields come from the later one, so a success after a failed layout reports success.
void Outcome::follow(Outcome later) {
    std::vector<FontError> errors = std::move(font_errors);
    errors.insert(errors.end(), later.font_errors.begin(), later.font_errors.end());
    const bool any_change = changed || later.changed;
    *this = std::move(later);
    font_errors = std::move(errors);
    changed = any_change;
}

// Visible pixels in columns 3 to 7 of rows 2 to 4 give the box {3, 2, 5, 3}.
Box ink_box(const uint32_t *pixels, int width, int height, int stride_words) {
    int top = -1, bottom = -1, left = width, right = -1;
    for (int r = 0; r < height; r++) {
        const uint32_t *row = pixels + size_t(r) * stride_words;
        int first = 0;
        while (first < width && (row[first] >> 24) == 0) first++;
        if (first == width) continue;
        // The row has a visible pixel, so this scan from the right stops before leaving it.
        int last = width - 1;
        while ((row[last] >> 24) == 0) last--;
        if (top < 0) top = r;
        bottom = r;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return Box();
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// Far edges are summed in 64 bits, since x + width may exceed int. Boxes that merely touch, or an
// empty one, give an empty box.
Box intersect(const Box &a, const Box &b) {
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0) return Box();
    return Box{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Pads count from the aligned edge and are ignored when centred; deltas always count. On a frame
// 1920 wide, a box of 300 with xpad 25 goes to x = 25, 810 or 1595. A box larger than the frame
// may get a negative position.
void place_box(const Placement &p, int box_width, int box_height, int frame_width, int frame_height,
               int *x, int *y) {
    int64_t px = 0, py = 0;
    switch (p.halign) {
        case HAlign::Left: px = p.xpad; break;
        case HAlign::Center: px = (int64_t(frame_width) - box_width) / 2; break;
        case HAlign::Right: px = int64_t(frame_width) - box_width - p.xpad; break;
    }
    switch (p.valign) {
        case VAlign::Top: py = p.ypad; break;
        case VAlign::Center: py = (int64_t(frame_height) - box_height) / 2; break;
        case VAlign::Bottom: py = int64_t(frame_height) - box_height - p.ypad; break;
    }
    *x = clamp_to_int(px + p.deltax);
    *y = clamp_to_int(py + p.deltay);
}

Placed place(const Output &output, const Placement &placement, int frame_width, int frame_height) {
    int x = 0, y = 0;
    place_box(placement, output.width, output.height, frame_width, frame_height, &x, &y);
    return place_at(output, x, y);
}

Placed place_at(const Output &output, int x, int y) {
    Placed placed;
    if (output.width <= 0 || output.height <= 0) return placed;
    placed.box = Box{x, y, output.width, output.height};
    if (output.ink.empty()) return placed;
    PlacedPixels &p = placed.pixels;
    p.pixels = output.pixels.data() + size_t(output.ink.y) * output.width + output.ink.x;
    p.stride = size_t(output.width) * 4;
    p.x = clamp_to_int(int64_t(x) + output.ink.x);
    p.y = clamp_to_int(int64_t(y) + output.ink.y);
    p.width = output.ink.width;
    p.height = output.ink.height;
    return placed;
}

// Ink 50 wide at x = -10 gives a rectangle 40 wide at x = 0, whose copy starts 10 pixels into each
// row. As the pixels are copied, the composition does not depend on the output afterwards.
CompositionPtr compose(const PlacedPixels &placed, int frame_width, int frame_height) {
    if (placed.empty()) return nullptr;
    const Box ink{placed.x, placed.y, placed.width, placed.height};
    const Box shown = intersect(ink, Box{0, 0, frame_width, frame_height});
    if (shown.empty()) return nullptr;
    // Only the part on the frame, so that no consumer has to clip.
    const uint32_t *first = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(placed.pixels) +
                                                               size_t(shown.y - ink.y) * placed.stride) +
                            (shown.x - ink.x);
    BufferPtr pixels = copy_pixels(first, placed.stride, shown.width, shown.height);
    // The rectangle and the composition take their own references, so the local pointers release
    // just ours.
    RectanglePtr rectangle(gst_video_overlay_rectangle_new_raw(
        pixels.get(), shown.x, shown.y, shown.width, shown.height,
        GST_VIDEO_OVERLAY_FORMAT_FLAG_PREMULTIPLIED_ALPHA));
    return CompositionPtr(gst_video_overlay_composition_new(rectangle.get()));
}

Picture::Picture() = default;

Picture::~Picture() { close(); }

int32_t Picture::open(GstObject *owner) {
    close();
    int32_t rc = scrivel_init(&context_, SCRIVEL_FORMAT_ARGB32);
    if (rc != SCRIVEL_OK) {
        context_ = nullptr;
        return rc;
    }
    if (owner) route_messages(context_, owner);
    scrivel_shape_create(context_, &shape_);
    scrivel_shape_set_exact_box(shape_, true);
    scrivel_shape_set_bg_color(shape_, 0);  // the picture draws the background itself
    scrivel_shape_create(context_, &measure_);
    scrivel_shape_set_exact_box(measure_, true);
    return SCRIVEL_OK;
}

void Picture::close() {
    scrivel_shape_destroy(shape_);
    shape_ = nullptr;
    scrivel_shape_destroy(measure_);
    measure_ = nullptr;
    scrivel_destroy(context_);
    context_ = nullptr;
    have_state_ = false;
    laid_out_ = false;
    result_ = SCRIVEL_OK;
    too_large_ = too_small_ = false;
    fonts_wanted_.clear();
    fonts_set_.clear();
    text_.clear();
    shown_text_.clear();
    measured_.clear();
    wrap_ = Wrap();
    metrics_ = TextMetrics();
    std::vector<uint32_t>().swap(text_pixels_);
    std::vector<uint32_t>().swap(background_pixels_);
    std::vector<uint32_t>().swap(fill_pixels_);
}

// Points the context's font indices at the files asked for, those no longer
// asked for back at the built-in ones. A file that cannot be set is an
// error of the outcome and leaves the index as it was. True when a font
// changed (the shape needs a new layout).
bool Picture::set_fonts(const FontFiles &fonts, Outcome *outcome) {
    // Compared with the fonts asked for, not those set, so a file that failed is not tried and
    // reported again on every request, but when the map next differs.
    if (fonts == fonts_wanted_) return false;
    fonts_wanted_ = fonts;
    bool changed = false;
    for (auto it = fonts_set_.begin(); it != fonts_set_.end();) {
        // An index that cannot be put back stays in fonts_set_ and is tried again at the next
        // change of fonts.
        if (fonts.count(it->first) == 0 && scrivel_set_font_file(context_, it->first, nullptr) == SCRIVEL_OK) {
            it = fonts_set_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const auto &[index, path] : fonts) {
        const auto set = fonts_set_.find(index);
        if (set != fonts_set_.end() && set->second == path) continue;
        const int32_t rc = scrivel_set_font_file(context_, index, path.c_str());
        if (rc == SCRIVEL_OK) {
            fonts_set_[index] = path;
            changed = true;
        } else {
            outcome->font_errors.push_back({index, path, rc});
        }
    }
    return changed;
}

// The width one line takes laid out alone at the shape's size: its text
// box without the outline margins (the library's spacing included), what a
// wrap measures its candidate lines with.
double Picture::line_advance(const std::string &line) {
    measured_ = line;
    scrivel_shape_set_text(measure_, measured_.c_str());
    scrivel_shape_set_fontsize(measure_, look_.font_size);
    scrivel_shape_set_spacing(measure_, look_.spacing);
    if (scrivel_shape_update(measure_) != SCRIVEL_OK) return HUGE_VAL;
    return double(scrivel_shape_get_width(measure_)) - 2.0 * measure_->margin;
}

// The boxes of a Pango layout of the laid-out text, from its glyph arrays:
// each line as tall as its font's height, its baseline its ascender below
// its top, stood in the widest line's advance by the line alignment. Where
// the library spaces its glyph runs wider than their advances, the widest
// line as laid out (the text box without its outline margins) widens the
// logical box and the ink alike.
void Picture::measure_text() {
    scrivel_glyph_arrays_t *arrays = nullptr;
    scrivel_shape_get_glyph_arrays(&arrays, shape_);
    std::vector<double> advances(arrays->num_lines, 0.0);
    TextMetrics m;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        for (uint32_t b = 0; b < arrays->lines[i].num_blobs; b++)
            advances[i] += arrays->lines[i].blobs[b].extents.x_advance;
        m.logical_width = std::max(m.logical_width, advances[i]);
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    double top = 0;
    for (uint32_t i = 0; i < arrays->num_lines; i++) {
        const scrivel_line_t &line = arrays->lines[i];
        const double room = m.logical_width - advances[i];
        uint32_t alignment = look_.line_alignment;
        if (alignment == SCRIVEL_LINE_ALIGN_START)
            alignment = arrays->line_rtl && arrays->line_rtl[i] ? SCRIVEL_LINE_ALIGN_RIGHT : SCRIVEL_LINE_ALIGN_LEFT;
        double pen = alignment == SCRIVEL_LINE_ALIGN_CENTER ? room / 2 : alignment == SCRIVEL_LINE_ALIGN_RIGHT ? room : 0;
        const double baseline = top + line.ascender;
        for (uint32_t b = 0; b < line.num_blobs; b++) {
            const cairo_text_extents_t &e = line.blobs[b].extents;
            if (e.width > 0 && e.height > 0) {
                x0 = std::min(x0, pen + e.x_bearing);
                y0 = std::min(y0, baseline + e.y_bearing);
                x1 = std::max(x1, pen + e.x_bearing + e.width);
                y1 = std::max(y1, baseline + e.y_bearing + e.height);
            }
            pen += e.x_advance;
        }
        top += line.line_height;
    }
    m.logical_height = top;
    if (x1 > x0 && y1 > y0) {
        m.ink_x = x0;
        m.ink_y = y0;
        m.ink_width = x1 - x0;
        m.ink_height = y1 - y0;
    }
    const double laid_out = double(scrivel_shape_get_width(shape_)) - 2.0 * shape_->margin;
    if (laid_out > m.logical_width) {
        if (m.ink_width > 0) m.ink_width += laid_out - m.logical_width;
        m.logical_width = laid_out;
    }
    metrics_ = m;
}

// Lays the requested text out, and again broken into lines when the wrap
// asks for it.
int32_t Picture::lay_out(const Look &look) {
    shown_text_ = text_;
    scrivel_shape_set_text(shape_, shown_text_.c_str());
    scrivel_shape_set_fontsize(shape_, look.font_size);
    scrivel_shape_set_rotation(shape_, look.rotation);
    scrivel_shape_set_line_alignment(shape_, look.line_alignment);
    scrivel_shape_set_spacing(shape_, look.spacing);
    layouts_++;
    int32_t rc = scrivel_shape_update(shape_);
    if (rc != SCRIVEL_OK) return rc;
    measure_text();
    if (wrap_.mode == WrapMode::None || ceil(metrics_.ink_width + wrap_.extra) <= wrap_.limit) return rc;
    std::string wrapped = wrap_text(text_, wrap_.mode, wrap_.limit - wrap_.extra,
                                    [this](const std::string &line) { return line_advance(line); });
    if (wrapped == shown_text_) return rc;
    shown_text_ = std::move(wrapped);
    scrivel_shape_set_text(shape_, shown_text_.c_str());
    rc = scrivel_shape_update(shape_);
    if (rc == SCRIVEL_OK) measure_text();
    return rc;
}

Picture::Step Picture::prepare(const Request &request, Outcome *outcome) {
    if (!shape_) return Step::Nothing;
    const bool fonts_changed = set_fonts(request.fonts, outcome);
    const Look &look = request.look;
    const bool geometry = fonts_changed || !have_state_ || request.text != text_ ||
                          look.font_size != look_.font_size || look.rotation != look_.rotation ||
                          look.line_alignment != look_.line_alignment || look.spacing != look_.spacing ||
                          !(request.wrap == wrap_);
    const bool size = geometry || look.shadow != look_.shadow ||
                      (look.shadow && (look.shadow_x != look_.shadow_x || look.shadow_y != look_.shadow_y)) ||
                      request.max_pixels != max_pixels_;
    if (!geometry && !size && look == look_) return Step::Nothing;
    have_state_ = true;
    look_ = look;
    max_pixels_ = request.max_pixels;
    if (geometry) {
        text_ = request.text;
        wrap_ = request.wrap;
        laid_out_ = false;
        result_ = SCRIVEL_OK;
        too_small_ = false;
        if (!is_text_empty(text_.c_str())) {
            // A size that draws no glyph is refused before any layout.
            too_small_ = library_pixel_size(look.font_size) < kMinPixelSize;
            if (!too_small_) {
                result_ = lay_out(look);
                laid_out_ = result_ == SCRIVEL_OK;
            }
        }
    }
    outcome->result = result_;
    outcome->too_small = too_small_;
    outcome->small_size = look.font_size;
    // A text that could not be laid out shows nothing until what it shows changes.
    if (!laid_out_) return geometry ? Step::Clear : Step::Nothing;
    if (size) {
        const scrivel_extents_t *extents = nullptr;
        scrivel_shape_get_extents(&extents, shape_);
        const int64_t sx = look.shadow ? std::abs(int64_t(look.shadow_x)) : 0;
        const int64_t sy = look.shadow ? std::abs(int64_t(look.shadow_y)) : 0;
        const uint64_t width = uint64_t(extents->buffer_width + sx), height = uint64_t(extents->buffer_height + sy);
        pixels_ = width * height;
        width_ = width;
        height_ = height;
        too_large_ = pixels_ > max_pixels_ || width > G_MAXINT || height > G_MAXINT;
    }
    if (too_large_) {
        outcome->too_large = true;
        outcome->refused_width = width_;
        outcome->refused_height = height_;
        return size ? Step::Clear : Step::Nothing;
    }
    scrivel_shape_set_font_color(shape_, look.color);
    scrivel_shape_set_outline_color(shape_, look.outline_color);
    return Step::Draw;
}

void Picture::draw(Output *out, Outcome *outcome) {
    outcome->changed = true;
    const scrivel_extents_t *extents = nullptr;
    scrivel_shape_get_extents(&extents, shape_);
    const size_t words = std::max<size_t>(size_t(extents->int_width) * size_t(extents->int_height), 1);
    // Without background and shadow the render is the output itself.
    const bool plain = !look_.shadow && (look_.background_color >> 24) == 0;
    std::vector<uint32_t> &target = plain ? out->pixels : text_pixels_;
    fit(target, words);
    result_ = scrivel_shape_render(shape_, target.data());
    if (result_ == SCRIVEL_OK && look_.shadow && look_.shadow_of_fill) {
        // The fill alone, opaque, gives the shadow its alpha.
        fit(fill_pixels_, words);
        scrivel_shape_set_font_color(shape_, 0xFFFFFFFFu);
        scrivel_shape_set_outline_color(shape_, 0);
        result_ = scrivel_shape_render(shape_, fill_pixels_.data());
        scrivel_shape_set_font_color(shape_, look_.color);
        scrivel_shape_set_outline_color(shape_, look_.outline_color);
    }
    outcome->result = result_;
    if (result_ != SCRIVEL_OK) {
        out->clear();
        return;
    }
    if (plain) {
        out->width = extents->buffer_width;
        out->height = extents->buffer_height;
    } else if (!decorate(*extents, out)) {
        out->clear();
        outcome->out_of_memory = true;
        return;
    }
    out->ink = ink_box(out->pixels.data(), out->width, out->height, out->width);
    if (plain) out->text_ink = out->ink;
    out->metrics = metrics_;
}

// The output from the render in text_pixels_: the text box's background
// (the library's own, turned with the text as its renders turn it), the
// shadow (the render's alpha, or the fill's, in the shadow's colour, moved
// by the offsets) and the render on top. False when the background cannot be
// had or cairo cannot draw it (out of memory, or a side beyond its image
// limit).
bool Picture::decorate(const scrivel_extents_t &extents, Output *out) {
    const int sx = look_.shadow ? look_.shadow_x : 0, sy = look_.shadow ? look_.shadow_y : 0;
    const int width = extents.buffer_width, height = extents.buffer_height;
    const int left = std::max(0, -sx), top = std::max(0, -sy);
    out->width = width + std::abs(sx);
    out->height = height + std::abs(sy);
    out->ink = out->text_ink = Box();
    if (width <= 0 || height <= 0) {
        out->clear();
        return true;
    }
    fit(out->pixels, size_t(out->width) * size_t(out->height));
    std::fill(out->pixels.begin(), out->pixels.end(), 0u);
    SurfacePtr canvas = wrap(out->pixels.data(), out->width, out->height);
    SurfacePtr text = wrap(text_pixels_.data(), width, height);
    CairoPtr cr(cairo_create(canvas.get()));
    if ((look_.background_color >> 24) != 0) {
        fit(background_pixels_, text_pixels_.size());
        if (scrivel_shape_render_background(shape_, background_pixels_.data(), look_.background_color) !=
            SCRIVEL_OK)
            return false;
        SurfacePtr background = wrap(background_pixels_.data(), width, height);
        cairo_set_source_surface(cr.get(), background.get(), left, top);
        cairo_paint(cr.get());
    }
    if (look_.shadow) {
        SurfacePtr fill = look_.shadow_of_fill ? wrap(fill_pixels_.data(), width, height) : nullptr;
        set_source(cr.get(), look_.shadow_color);
        cairo_mask_surface(cr.get(), fill ? fill.get() : text.get(), left + sx, top + sy);
    }
    cairo_set_source_surface(cr.get(), text.get(), left, top);
    cairo_paint(cr.get());
    cairo_surface_flush(canvas.get());
    Box text_ink = ink_box(text_pixels_.data(), width, height, width);
    if (!text_ink.empty()) text_ink.x += left, text_ink.y += top;
    out->text_ink = text_ink;
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace scrivel_gst
