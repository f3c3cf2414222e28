// The 32-byte level: AVX2 with BMI2, built where MESK_WIDE_LEVELS asks for it.
#include "levels/level.hpp"

#if MESK_HAVE_AVX2_IMPLEMENTATION
namespace mesk::levels::at_avx2 {
using level_scan = mesk::scan::avx2_scan;
#define MESK_LEVEL MESK_TARGET_AVX2
#include "fast_paths.inc"
#undef MESK_LEVEL

bool supported() noexcept {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}
} // namespace mesk::levels::at_avx2

namespace mesk::levels {
constinit const implementation avx2_level =
    with_portable_copy("avx2", at_avx2::supported, &at_avx2::parse_handlers, at_avx2::parse_head);
} // namespace mesk::levels
#endif
