// The list of implementations, the choice among them, and the general reader as one more.
#include "implementation.hpp"

#include "levels/level.hpp"

#include <atomic>

namespace mesk {
namespace {

constexpr const implementation *all[] = {
#if MESK_HAVE_AVX512_IMPLEMENTATION
    &levels::avx512_level,
#endif
#if MESK_HAVE_AVX2_IMPLEMENTATION
    &levels::avx2_level,
#endif
#if MESK_SCAN_X86
    &levels::sse2_level,
#endif
    &levels::portable_level,
};

const implementation &choose() noexcept {
#if MESK_SCAN_X86
    __builtin_cpu_init(); // the processor's description, for supported()
#endif
    for (const implementation *candidate : all)
        if (candidate->supported()) return *candidate;
    return levels::portable_level;
}

bool everywhere() noexcept {
    return true;
}

constexpr std::array<packet::parse_function, part_count> general_parse = {
    packet::read_general, packet::read_general, packet::read_general, packet::read_general,
    packet::read_general, packet::read_general, packet::read_general};

std::int32_t general_head(mesk_parse_state &state, mesk_packet_head &head) noexcept {
    return packet::read_head<packet::read_general_head>(state, head);
}

} // namespace

implementation_list implementations() noexcept {
    return {all, sizeof all / sizeof *all};
}

// The choice, made at the first call that needs it and never changed. Threads that make that
// first call at once each choose, and all store the same pointer; a plain static would need
// the C++ runtime's guard, which C programs that link the static library do not have.
const implementation &chosen() noexcept {
    static std::atomic<const implementation *> choice{nullptr};
    const implementation *made = choice.load(std::memory_order_relaxed);
    if (made == nullptr) [[unlikely]] {
        made = &choose();
        choice.store(made, std::memory_order_relaxed);
    }
    return *made;
}

const implementation general_reader = {"general",
                                       everywhere,
                                       &general_parse,
                                       general_head,
                                       render::write_packet<narrow_copy>,
                                       render::write_header<narrow_copy>,
                                       render::write_list<narrow_copy>,
                                       render::write_dict<narrow_copy>};

} // namespace mesk
