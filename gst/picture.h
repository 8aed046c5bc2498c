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
#include "wrap.h"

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

// The library's pixel size of a font size (the header's rule: 0.7 x the
// size, truncated), and the least at which its fonts draw a glyph: at 1
// pixel the Latin font is refused and what is drawn is a fallback's box.
uint32_t library_pixel_size(uint32_t font_size);
constexpr uint32_t kMinPixelSize = 2;

// How an overlay is drawn (sizes in the frame's pixels).
struct Look {
    uint32_t font_size = 48;
    int32_t rotation = 0;
    uint32_t color = 0xFFFFFFFFu, outline_color = 0xFF000000u, background_color = 0;
    uint32_t line_alignment = SCRIVEL_LINE_ALIGN_LEFT;
    // The font's own advances along each line, as Pango spaces glyphs.
    uint32_t spacing = SCRIVEL_SPACING_FONT;
    bool shadow = false;
    uint32_t shadow_color = 0x80000000u;
    int shadow_x = 2, shadow_y = 2;
    // The shadow of the fill alone (Pango's), not of fill and outline.
    bool shadow_of_fill = false;
    bool operator==(const Look &o) const;
};

// Lines broken to the frame: when the text's ink with `extra` pixels (its
// shadow and outline) is wider than `limit`, its lines are broken to
// `limit - extra` pixels (textoverlay's rule).
struct Wrap {
    WrapMode mode = WrapMode::None;
    int limit = 0;
    double extra = 0;
    bool operator==(const Wrap &o) const { return mode == o.mode && limit == o.limit && extra == o.extra; }
};

// Everything a picture is drawn from.
struct Request {
    std::string text;
    Look look;
    FontFiles fonts;
    Wrap wrap;
    // Overlays of more pixels (the text box with its shadow) are refused.
    uint64_t max_pixels = UINT64_MAX;
};

// Where a laid-out text stands in the boxes a Pango layout has: the
// logical box (the widest line's advance by the lines' heights, each line
// aligned in it by the line alignment) and, relative to its top-left
// corner, the box of the glyphs' ink (without the outline).
struct TextMetrics {
    double logical_width = 0, logical_height = 0;
    double ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
};

// A drawn overlay: premultiplied ARGB words, `width` a row, holding the
// text box with its background and the shadow; `ink` is the part with
// pixels that are not fully transparent (empty when there is none).
struct Output {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    Box ink;
    Box text_ink;         // the text's own pixels (no background, no shadow)
    TextMetrics metrics;  // of the text drawn
    void clear();
};

// What a request or a draw brought: whether the output changed, and what
// failed.
struct Outcome {
    bool changed = false;
    int32_t result = SCRIVEL_OK;  // a layout or render that failed
    bool too_large = false;       // refused by max_pixels: the overlay's size
    bool too_small = false;       // refused: the font size draws no glyph
    uint32_t small_size = 0;      // that font size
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
// The output with its top-left corner at (x, y) on the frame.
Placed place_at(const Output &output, int x, int y);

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
    scrivel_shape_t *measure_ = nullptr;  // lays out the candidate lines of a wrap
    bool have_state_ = false;
    std::string text_;         // as requested
    std::string shown_text_;   // as laid out (wrapped), borrowed by the shape
    std::string measured_;     // borrowed by the measuring shape
    Look look_;
    Wrap wrap_;
    uint64_t max_pixels_ = UINT64_MAX;
    FontFiles fonts_wanted_, fonts_set_;
    bool laid_out_ = false;
    int32_t result_ = SCRIVEL_OK;
    bool too_large_ = false, too_small_ = false;
    TextMetrics metrics_;
    uint64_t pixels_ = 0, width_ = 0, height_ = 0;  // of the output
    std::vector<uint32_t> text_pixels_;  // the render, when drawn over a background or a shadow
    std::vector<uint32_t> background_pixels_;  // the library's background of the shape
    std::vector<uint32_t> fill_pixels_;  // the fill alone, for a shadow of the fill
    std::atomic<uint64_t> layouts_{0};

    bool set_fonts(const FontFiles &fonts, Outcome *outcome);
    int32_t lay_out(const Look &look);
    double line_advance(const std::string &line);
    void measure_text();
    bool decorate(const scrivel_extents_t &extents, Output *out);
};

}  // namespace scrivel_gst

#endif  // SCRIVEL_GST_PICTURE_H
