// The 16-byte level: SSE2, which every x86-64 processor has.
#include "levels/level.hpp"

#if MESK_SCAN_X86
namespace mesk::levels::at_sse2 {
using level_scan = mesk::scan::sse2_scan;
#define MESK_LEVEL
#include "fast_paths.inc"
#undef MESK_LEVEL

// SSE2 belongs to the x86-64 baseline, so there is nothing to test, and in these builds the search
// ends here before it reaches the portable level.
bool supported() noexcept {
    return true;
}
} // namespace mesk::levels::at_sse2

namespace mesk::levels {
constinit const std::array<packet::parse_function, part_count> sse2_parse = at_sse2::parse_handlers;

// Gives the head parser a name that avx512.cpp can put in its table.
std::int32_t sse2_parse_head(mesk_parse_state &state, mesk_packet_head &head) noexcept {
    return at_sse2::parse_head(state, head);
}

constinit const implementation sse2_level =
    with_portable_copy("sse2", at_sse2::supported, &at_sse2::parse_handlers, at_sse2::parse_head);
} // namespace mesk::levels
#endif
