// The 64-byte level: AVX-512BW with BMI2. Its renderers copy with AVX-512 (where the build lets
// them, MESK_WIDE_COPY); its parser is the 64-byte level where MESK_WIDE_LEVELS builds it, else
// the 16-byte level's.
#include "levels/level.hpp"

#if MESK_HAVE_AVX512_IMPLEMENTATION
#if MESK_WIDE_LEVELS
namespace mesk::levels::at_avx512 {
using level_scan = mesk::scan::avx512_scan;
// The macro is defined just round the include, which stands inside this level's own namespace so
// that its names stay apart from the other levels' copies of the same code.
#define MESK_LEVEL MESK_TARGET_AVX512
#include "fast_paths.inc"
#undef MESK_LEVEL
} // namespace mesk::levels::at_avx512
#endif

namespace mesk::levels {
namespace {

// Each feature is tested by itself because none of the tests stands in for the rest: AVX-512BW,
// for one, does not imply AVX-512VL. A processor that lacks any of the four falls through to the
// next entry of the list.
bool supported() noexcept {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

#if MESK_WIDE_COPY
// Each renderer flattened into one function built for the wide copy's instructions.
MESK_WIDE_TARGET __attribute__((flatten)) mesk_render_rc render_packet(const mesk_string &routing,
                                                                       const mesk_packet &p,
                                                                       char *buffer,
                                                                       size_t length) noexcept {
    // Reached only through avx512_level, so after supported() has held; on another processor these
    // instructions would fault.
    return render::write_packet<wide_copy>(routing, p, buffer, length);
}

MESK_WIDE_TARGET __attribute__((flatten)) mesk_render_rc
render_header(const mesk_header &header, char *buffer, size_t length) noexcept {
    return render::write_header<wide_copy>(header, buffer, length);
}

MESK_WIDE_TARGET __attribute__((flatten)) bool render_list(const mesk_list &list,
                                                           char *buffer) noexcept {
    return render::write_list<wide_copy>(list, buffer);
}

MESK_WIDE_TARGET __attribute__((flatten)) bool render_dict(const mesk_dict &dict,
                                                           char *buffer) noexcept {
    return render::write_dict<wide_copy>(dict, buffer);
}
#else
// The same four names stand for the portable-copy renderers here, so the tables below read alike
// in both builds. This branch implies MESK_WIDE_LEVELS, since the file's outer guard needs one of
// the two options.
constexpr auto render_packet = render::write_packet<narrow_copy>;
constexpr auto render_header = render::write_header<narrow_copy>;
constexpr auto render_list = render::write_list<narrow_copy>;
constexpr auto render_dict = render::write_dict<narrow_copy>;
#endif

} // namespace

#if MESK_WIDE_LEVELS
// Spelled out in full because with_portable_copy would put in the narrow-copy renderers whatever
// the build allows.
constinit const implementation avx512_level = {"avx512",
                                               supported,
                                               &at_avx512::parse_handlers,
                                               at_avx512::parse_head,
                                               render_packet,
                                               render_header,
                                               render_list,
                                               render_dict};
#else
// Built only when MESK_WIDE_COPY is set, so this pairs 16-byte parsing with wide-copy rendering.
constinit const implementation avx512_level = {"avx512",        supported,     &sse2_parse,
                                               sse2_parse_head, render_packet, render_header,
                                               render_list,     render_dict};
#endif

} // namespace mesk::levels
#endif
