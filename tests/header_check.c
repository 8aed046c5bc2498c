/* The public header must compile on its own as C. */
#include "dazurivedi.h"

int header_check_c(void) {
    scrivel_shape_t shape = {0};
    return (int)sizeof shape + SCRIVEL_OK;
}
