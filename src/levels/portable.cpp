// The level without vectors, for any processor: the lines the other levels read from masks go
// to the general reader here.
#include "levels/level.hpp"

namespace mesk::levels::at_portable {
using level_scan = mesk::scan::portable_scan;
#define MESK_LEVEL
#include "fast_paths.inc"
#undef MESK_LEVEL

bool supported() noexcept {
    return true;
}
} // namespace mesk::levels::at_portable

namespace mesk::levels {
constinit const implementation portable_level = with_portable_copy(
    "portable", at_portable::supported, &at_portable::parse_handlers, at_portable::parse_head);
} // namespace mesk::levels
