// The picture of one overlay: a text shape of the element's own context,
// laid out with the exact box and rendered only when what it shows changes,
// drawn over its background and above its shadow, cut down to the pixels
// that are not fully transparent, and placed on the frame: as pixels for
// the element's own blend, or as an overlay composition.
#ifndef SCRIVEL_GST_PICTURE_H
#define SCRIVEL_GST_PICTURE_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dazurivedi.h"
#include "fontlist.h"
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

// How an overlay is drawn (sizes in the frame's pixels).
struct Look {
    uint32_t font_size = 48;
    int32_t rotation = 0;
    uint32_t color = 0xFFFFFFFFu, outline_color = 0xFF000000u, background_color = 0;
    uint32_t line_alignment = SCRIVEL_LINE_ALIGN_LEFT;
    bool shadow = false;
    uint32_t shadow_color = 0x80000000u;
    int shadow_x = 2, shadow_y = 2;
    bool operator==(const Look &o) const;
};

// Everything a picture is drawn from.
struct Request {
    std::string text;
    Look look;
    FontFiles fonts;
    // Overlays of more pixels (the text box with its shadow) are refused.
    uint64_t max_pixels = UINT64_MAX;
};

// A drawn overlay: premultiplied ARGB words, `width` a row, holding the
// text box with its background and the shadow; `ink` is the part with
// pixels that are not fully transparent (empty when there is none).
struct Output {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    Box ink;
    void clear();
};

// What a request or a draw brought: whether the output changed, and what
// failed.
struct Outcome {
    bool changed = false;
    int32_t result = SCRIVEL_OK;  // a layout or render that failed
    bool too_large = false;       // refused by max_pixels: the overlay's size
    uint64_t refused_width = 0, refused_height = 0;
    bool out_of_memory = false;
    struct FontError {
        uint32_t index;
        std::string path;
        int32_t result;
    };
    std::vector<FontError> font_errors;
    // The later of two outcomes, with the font errors of both.
    void follow(Outcome later);
};

// The overlay's box and its visible pixels at their place on a frame.
struct Placed {
    Box box;  // the whole overlay, which may reach beyond the frame
    PlacedPixels pixels;
};
Placed place(const Output &output, const Placement &placement, int frame_width, int frame_height);

struct MiniObjectUnref {
    void operator()(GstBuffer *p) const { gst_buffer_unref(p); }
    void operator()(GstVideoOverlayComposition *p) const { gst_video_overlay_composition_unref(p); }
    void operator()(GstVideoOverlayRectangle *p) const { gst_video_overlay_rectangle_unref(p); }
};
using BufferPtr = std::unique_ptr<GstBuffer, MiniObjectUnref>;
using CompositionPtr = std::unique_ptr<GstVideoOverlayComposition, MiniObjectUnref>;
using RectanglePtr = std::unique_ptr<GstVideoOverlayRectangle, MiniObjectUnref>;

// The composition that shows the placed pixels on a frame (only their part
// on it), or null when none of them is on it.
CompositionPtr compose(const PlacedPixels &placed, int frame_width, int frame_height);

// The shape and its context; used by one thread at a time.
class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // Creates the ARGB32 context and the shape, whose library messages go
    // to the owner's debug log (when given); returns scrivel_init's code.
    int32_t open(GstObject *owner = nullptr);
    void close();

    // Takes a request: sets the fonts it names, lays the text out when what
    // it shows changed, and tells what is to be done. Font errors and
    // failures go to the outcome.
    enum class Step {
        Nothing,  // the output stays as it is
        Clear,    // nothing is to be shown (failed, refused or no text)
        Draw,     // draw() makes the new output
    };
    Step prepare(const Request &request, Outcome *outcome);
    // The pixels the prepared draw makes.
    uint64_t pixels() const { return pixels_; }
    // Renders and draws the prepared picture into out.
    void draw(Output *out, Outcome *outcome);

    uint64_t layouts() const { return layouts_; }

private:
    scrivel_t *context_ = nullptr;
    scrivel_shape_t *shape_ = nullptr;
    bool have_state_ = false;
    std::string text_;  // borrowed by the shape
    Look look_;
    uint64_t max_pixels_ = UINT64_MAX;
    FontFiles fonts_wanted_, fonts_set_;
    bool laid_out_ = false;
    int32_t result_ = SCRIVEL_OK;
    bool too_large_ = false;
    uint64_t pixels_ = 0, width_ = 0, height_ = 0;  // of the output
    std::vector<uint32_t> text_pixels_;  // the render, when drawn over a background or a shadow
    std::vector<uint32_t> background_pixels_;  // the library's background of the shape
    std::atomic<uint64_t> layouts_{0};

    bool set_fonts(const FontFiles &fonts, Outcome *outcome);
    bool decorate(const scrivel_extents_t &extents, Output *out);
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_PICTURE_H
