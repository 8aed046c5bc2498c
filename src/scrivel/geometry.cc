// The working angle of a shape and the size of a turned rectangle.
#include "scrivel/geometry.h"

#include <math.h>

double working_angle(const scrivel_shape_t *shape) {
    return shape->rotation < 0 ? shape->rotation + TWO_PI : shape->rotation;
}

void rotated_size(int32_t width, int32_t height, int32_t *rotated_width, int32_t *rotated_height,
                  double angle) {
    double s, c;
    sincos(angle, &s, &c);
    s = fabs(s);
    c = fabs(c);
    const double w = static_cast<double>(static_cast<float>(width));
    const double h = static_cast<double>(static_cast<float>(height));
    *rotated_width = trunc_i32(w * c + h * s);
    *rotated_height = trunc_i32(w * s + h * c);
}
