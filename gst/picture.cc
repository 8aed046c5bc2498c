// The picture of one overlay: shape, render, trim and placement.
#include "picture.h"

#include <string.h>

#include <algorithm>

namespace scrivel_gst {
namespace {

int clamp_to_int(int64_t v) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, G_MININT), G_MAXINT));
}

// A buffer of box's pixels with the video meta an overlay rectangle needs.
BufferPtr copy_pixels(const uint32_t *pixels, int stride_words, const Box &box) {
    const size_t row_bytes = size_t(box.width) * 4;
    BufferPtr buffer(gst_buffer_new_allocate(nullptr, row_bytes * box.height, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    for (int r = 0; r < box.height; r++)
        memcpy(map.data + r * row_bytes, pixels + size_t(box.y + r) * stride_words + box.x, row_bytes);
    gst_buffer_unmap(buffer.get(), &map);
    gst_buffer_add_video_meta(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE,
                              GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB, box.width, box.height);
    return buffer;
}

}  // namespace

Box ink_box(const uint32_t *pixels, int width, int height, int stride_words) {
    int top = -1, bottom = -1, left = width, right = -1;
    for (int r = 0; r < height; r++) {
        const uint32_t *row = pixels + size_t(r) * stride_words;
        int first = 0;
        while (first < width && (row[first] >> 24) == 0) first++;
        if (first == width) continue;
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

Box intersect(const Box &a, const Box &b) {
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0) return Box();
    return Box{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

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

Picture::Picture() = default;

Picture::~Picture() { close(); }

int32_t Picture::open() {
    close();
    int32_t rc = scrivel_init(&context_, SCRIVEL_FORMAT_ARGB32);
    if (rc != SCRIVEL_OK) {
        context_ = nullptr;
        return rc;
    }
    scrivel_shape_create(context_, &shape_);
    return SCRIVEL_OK;
}

void Picture::close() {
    scrivel_shape_destroy(shape_);
    shape_ = nullptr;
    scrivel_destroy(context_);
    context_ = nullptr;
    have_state_ = false;
    laid_out_ = false;
    result_ = SCRIVEL_OK;
    drawn_ = false;
    text_.clear();
    canvas_ = std::vector<uint32_t>();
}

Picture::Update Picture::update(const std::string &text, const Look &look) {
    Update u;
    if (!shape_) return u;
    const bool geometry = !have_state_ || text != text_ || look.font_size != look_.font_size ||
                          look.rotation != look_.rotation;
    const bool colours = !have_state_ || look.color != look_.color ||
                         look.outline_color != look_.outline_color ||
                         look.background_color != look_.background_color;
    if (!geometry && !colours) {
        u.result = result_;
        return u;
    }
    have_state_ = true;
    look_ = look;
    scrivel_shape_set_font_color(shape_, look.color);
    scrivel_shape_set_outline_color(shape_, look.outline_color);
    scrivel_shape_set_bg_color(shape_, look.background_color);
    if (geometry) {
        text_ = text;
        scrivel_shape_set_text(shape_, text_.c_str());
        scrivel_shape_set_fontsize(shape_, look.font_size);
        scrivel_shape_set_rotation(shape_, look.rotation);
        laid_out_ = false;
        result_ = SCRIVEL_OK;
        drawn_ = false;
        u.changed = true;
        if (!is_text_empty(text_.c_str())) {
            layouts_++;
            result_ = scrivel_shape_update(shape_);
            laid_out_ = result_ == SCRIVEL_OK;
        }
    }
    // New colours of a text that could not be laid out change nothing.
    if (laid_out_) {
        drawn_ = false;
        render();
        u.changed = true;
    }
    u.result = result_;
    return u;
}

void Picture::render() {
    const scrivel_extents_t *extents = nullptr;
    scrivel_shape_get_extents(&extents, shape_);
    const int words = extents->int_width, rows = extents->int_height;
    canvas_.resize(std::max<size_t>(size_t(words) * rows, 1));
    renders_++;
    result_ = scrivel_shape_render(shape_, canvas_.data());
    if (result_ != SCRIVEL_OK) return;
    box_width_ = extents->buffer_width;
    box_height_ = extents->buffer_height;
    canvas_words_ = words;
    ink_ = ink_box(canvas_.data(), box_width_, box_height_, words);
    drawn_ = !ink_.empty();
}

PlacedPixels Picture::place(const Placement &placement, int frame_width, int frame_height) const {
    if (!drawn_) return PlacedPixels();
    int x = 0, y = 0;
    place_box(placement, box_width_, box_height_, frame_width, frame_height, &x, &y);
    PlacedPixels placed;
    placed.pixels = canvas_.data() + size_t(ink_.y) * canvas_words_ + ink_.x;
    placed.stride = size_t(canvas_words_) * 4;
    placed.x = clamp_to_int(int64_t(x) + ink_.x);
    placed.y = clamp_to_int(int64_t(y) + ink_.y);
    placed.width = ink_.width;
    placed.height = ink_.height;
    return placed;
}

CompositionPtr Picture::compose(const Placement &placement, int frame_width, int frame_height) const {
    const PlacedPixels placed = place(placement, frame_width, frame_height);
    if (placed.empty()) return nullptr;
    const Box ink{placed.x, placed.y, placed.width, placed.height};
    const Box shown = intersect(ink, Box{0, 0, frame_width, frame_height});
    if (shown.empty()) return nullptr;
    // Only the part on the frame, so that no consumer has to clip.
    const Box part{ink_.x + shown.x - ink.x, ink_.y + shown.y - ink.y, shown.width, shown.height};
    BufferPtr pixels = copy_pixels(canvas_.data(), canvas_words_, part);
    RectanglePtr rectangle(gst_video_overlay_rectangle_new_raw(
        pixels.get(), shown.x, shown.y, shown.width, shown.height,
        GST_VIDEO_OVERLAY_FORMAT_FLAG_PREMULTIPLIED_ALPHA));
    return CompositionPtr(gst_video_overlay_composition_new(rectangle.get()));
}

}  // namespace scrivel_gst
