// The list of implementations, the choice among them, and the general reader as one more.
#include "implementation.hpp"

#include "levels/level.hpp"

#include <atomic>
#include <utility>

namespace mesk {
namespace {

// The order here decides the choice, since choose() takes the first entry whose supported() holds:
// a more demanding level must stand before the ones its processors can also run. The portable
// level is listed in every build, so the array is never empty.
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
    // GCC asks for this call before __builtin_cpu_supports when code may run ahead of static
    // constructors, as a first call made from another initializer can.
    __builtin_cpu_init(); // the processor's description, for supported()
#endif
    for (const implementation *candidate : all)
        if (candidate->supported()) return *candidate;
    // The loop returns by its last entry, the portable level, whose supported() holds everywhere;
    // this return only gives the function a value on every path.
    return levels::portable_level;
}

bool everywhere() noexcept {
    return true;
}

// One entry for each part: with fewer initializers than part_count the remaining slots would be
// null pointers, which parse_call would call.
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

namespace {

// Until the choice is made, each entry makes it and goes on with the chosen implementation's.
// Threads that make the first calls at once each choose, and all store the same pointer.
template <std::size_t part>
mesk_parse_rc parse_first(mesk_parse_state &s, char *oper, mesk_string *name,
                          mesk_string *value) noexcept {
    return (*chosen().parse)[part](s, oper, name, value);
}

// A handler is not told its slot number, so each slot needs its own instantiation with the part
// fixed; expanding the sequence 0, 1, 2 and on keeps slot i forwarding to slot i.
template <std::size_t... part>
constexpr std::array<packet::parse_function, part_count>
parse_first_by_part(std::index_sequence<part...>) {
    return {parse_first<part>...};
}

constexpr std::array<packet::parse_function, part_count> first_parse =
    parse_first_by_part(std::make_index_sequence<part_count>{});

// It must stay out of the list above: if choose() returned it, its entries would call themselves
// without end.
const implementation first_use = {
    "unchosen",
    everywhere,
    &first_parse,
    [](mesk_parse_state &state, mesk_packet_head &head) noexcept {
        return chosen().parse_head(state, head);
    },
    [](const mesk_string &routing, const mesk_packet &packet, char *buffer,
       std::size_t length) noexcept { return chosen().render(routing, packet, buffer, length); },
    [](const mesk_header &header, char *buffer, std::size_t length) noexcept {
        return chosen().render_header(header, buffer, length);
    },
    [](const mesk_list &list, char *buffer) noexcept { return chosen().render_list(list, buffer); },
    [](const mesk_dict &dict, char *buffer) noexcept { return chosen().render_dict(dict, buffer); },
};

} // namespace

std::atomic<const implementation *> current_implementation{&first_use};

const implementation &chosen() noexcept {
    // Relaxed order is enough, because the pointer leads only to constant objects and publishes no
    // other data.
    const implementation *made = current_implementation.load(std::memory_order_relaxed);
    if (made == &first_use) {
        made = &choose();
        current_implementation.store(made, std::memory_order_relaxed);
    }
    return *made;
}

constinit const implementation general_reader =
    levels::with_portable_copy("general", everywhere, &general_parse, general_head);

} // namespace mesk
