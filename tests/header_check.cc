// The public header must compile on its own as C++, with C linkage.
#include "dazurivedi.h"

#include <type_traits>

static_assert(std::is_standard_layout<scrivel_shape_t>::value, "plain C record");
static_assert(std::is_same<decltype(&scrivel_init),
                           int32_t (*)(scrivel_t **, scrivel_format_t) noexcept>::value,
              "scrivel_init signature");
// No exported function lets an exception out to its C caller.
static_assert(noexcept(scrivel_shape_update(nullptr)) && noexcept(scrivel_shape_render(nullptr, nullptr)) &&
                  noexcept(lru_cache_insert(nullptr, nullptr, nullptr)),
              "exported functions are noexcept");
int header_check_cxx() { return SCRIVEL_OK; }
