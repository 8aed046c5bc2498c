// The components of a raw video format for a premultiplied RGBA pixel.
#include "components.h"

#include <math.h>

namespace scrivel_gst {
namespace {

int32_t fixed(double v) { return int32_t(lround(v * 65536.0)); }

}  // namespace

ComponentWeights::ComponentWeights(const GstVideoInfo &info) {
    const GstVideoFormatInfo *finfo = info.finfo;
    // R, G, B and alpha are the pixel's own; Y, U and V are computed.
    if (!GST_VIDEO_FORMAT_INFO_IS_YUV(finfo) && !GST_VIDEO_FORMAT_INFO_IS_GRAY(finfo)) return;
    shift_[0] = shift_[1] = shift_[2] = -1;
    gdouble kr = 0, kb = 0;
    if (!gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb))
        gst_video_color_matrix_get_Kr_Kb(
            GST_VIDEO_INFO_HEIGHT(&info) >= 720 ? GST_VIDEO_COLOR_MATRIX_BT709 : GST_VIDEO_COLOR_MATRIX_BT601, &kr,
            &kb);
    const double kg = 1.0 - kr - kb;
    gint offset[GST_VIDEO_MAX_COMPONENTS], scale[GST_VIDEO_MAX_COMPONENTS];
    gst_video_color_range_offsets(info.colorimetry.range, finfo, offset, scale);
    // With R, G, B in [0, 255] and premultiplied by a / 255:
    //   Y a / 255 = offset_Y a / 255 + scale_Y (kr R + kg G + kb B) / 255
    //   U a / 255 = 128 a / 255 + scale_U (B - Y') / (2 (1 - kb)) / 255, V alike with R
    const double sy = scale[0] / 255.0;
    const double su = scale[1] / (255.0 * 2.0 * (1.0 - kb)), sv = scale[2] / (255.0 * 2.0 * (1.0 - kr));
    const double y[4] = {sy * kr, sy * kg, sy * kb, offset[0] / 255.0};
    const double u[4] = {-su * kr, -su * kg, su * (1.0 - kb), offset[1] / 255.0};
    const double v[4] = {sv * (1.0 - kr), -sv * kg, -sv * kb, offset[2] / 255.0};
    const double *rows[3] = {y, u, v};
    for (int c = 0; c < 3; c++)
        weights_[c] = Weights{fixed(rows[c][0]), fixed(rows[c][1]), fixed(rows[c][2]), fixed(rows[c][3])};
}

}  // namespace scrivel_gst
