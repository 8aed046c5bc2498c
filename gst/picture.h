// The picture of one overlay: a text shape of the element's own context,
// laid out and rendered only when its text, size, rotation or colours
// change, cut down to the pixels that are not fully transparent, and placed
// on the frame: as pixels for the element's own blend, or as an overlay
// composition.
#ifndef SCRIVEL_GST_PICTURE_H
#define SCRIVEL_GST_PICTURE_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "dazurivedi.h"
#include "placed.h"

namespace scrivel_gst {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Box &o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// The smallest box holding every pixel of a premultiplied ARGB32 image
// whose alpha is not 0 (empty when there is none).
Box ink_box(const uint32_t *pixels, int width, int height, int stride_words);

Box intersect(const Box &a, const Box &b);

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct Placement {
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    int xpad = 25, ypad = 25, deltax = 0, deltay = 0;
    bool operator==(const Placement &o) const {
        return halign == o.halign && valign == o.valign && xpad == o.xpad && ypad == o.ypad &&
               deltax == o.deltax && deltay == o.deltay;
    }
};

// Where the top-left corner of a box of box_width x box_height goes on a
// frame: aligned inside the pads, then moved by the deltas (clamped to int).
void place_box(const Placement &placement, int box_width, int box_height, int frame_width,
               int frame_height, int *x, int *y);

struct Look {
    uint32_t font_size = 48;
    int32_t rotation = 0;
    uint32_t color = 0xFFFFFFFFu, outline_color = 0xFF000000u, background_color = 0;
};

struct MiniObjectUnref {
    void operator()(GstBuffer *p) const { gst_buffer_unref(p); }
    void operator()(GstVideoOverlayComposition *p) const { gst_video_overlay_composition_unref(p); }
    void operator()(GstVideoOverlayRectangle *p) const { gst_video_overlay_rectangle_unref(p); }
};
using BufferPtr = std::unique_ptr<GstBuffer, MiniObjectUnref>;
using CompositionPtr = std::unique_ptr<GstVideoOverlayComposition, MiniObjectUnref>;
using RectanglePtr = std::unique_ptr<GstVideoOverlayRectangle, MiniObjectUnref>;

class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // Creates the ARGB32 context and the shape; returns scrivel_init's code.
    int32_t open();
    void close();

    struct Update {
        bool changed = false;     // a layout or render ran
        int32_t result = SCRIVEL_OK;
    };
    // Lays out and renders only what text and look change. A failing layout
    // leaves no pixels and is not tried again until text or look change.
    Update update(const std::string &text, const Look &look);

    // The visible pixels at their place on a frame (they may reach beyond
    // it), valid until the next update; empty when there are none.
    PlacedPixels place(const Placement &placement, int frame_width, int frame_height) const;

    // The composition that shows the pixels at their place on a frame, or
    // null when nothing of them is visible there.
    CompositionPtr compose(const Placement &placement, int frame_width, int frame_height) const;

    uint64_t layouts() const { return layouts_; }
    uint64_t renders() const { return renders_; }

private:
    scrivel_t *context_ = nullptr;
    scrivel_shape_t *shape_ = nullptr;
    bool have_state_ = false;
    std::string text_;  // borrowed by the shape
    Look look_;
    bool laid_out_ = false;
    int32_t result_ = SCRIVEL_OK;
    // The render (premultiplied ARGB words, canvas_words_ a row), whether
    // it has visible pixels, where they lie in the shape's box, and the
    // size of the box.
    std::vector<uint32_t> canvas_;
    int canvas_words_ = 0;
    bool drawn_ = false;
    Box ink_;
    int box_width_ = 0, box_height_ = 0;
    uint64_t layouts_ = 0, renders_ = 0;

    void render();
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_PICTURE_H
