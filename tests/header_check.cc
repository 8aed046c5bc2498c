// The public header must compile on its own as C++, with C linkage.
#include "dazurivedi.h"

#include <type_traits>

static_assert(std::is_standard_layout<scrivel_shape_t>::value, "plain C record");
static_assert(std::is_same<decltype(&scrivel_init), int32_t (*)(scrivel_t **, scrivel_format_t)>::value,
              "scrivel_init signature");
int header_check_cxx() { return SCRIVEL_OK; }
