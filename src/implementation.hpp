// The library's implementations, one per set of instructions it can use: each gives the
// packet parser's and the renderers' entry points built for its instructions. They are listed
// once (implementations.cpp), and the first one this processor runs is chosen once per
// process, at the first call that needs it; nothing changes after that choice.
#pragma once

#include "mesk.h"

#include "packet_reader.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mesk {

inline constexpr std::size_t part_count = MESK_PART_TERMINATOR - MESK_PART_NEW_PACKET + 1;

struct implementation {
    const char *name;
    bool (*supported)() noexcept; // whether this processor and its system run it
    // An event call by the record's part, from MESK_PART_NEW_PACKET on, once the entry checks
    // (packet::answered_on_entry) have not answered it.
    const std::array<packet::parse_function, part_count> *parse;
    packet::head_function parse_head;
    mesk_render_rc (*render)(const mesk_string &routing, const mesk_packet &packet, char *buffer,
                             std::size_t length) noexcept;
    mesk_render_rc (*render_header)(const mesk_header &header, char *buffer,
                                    std::size_t length) noexcept;
    // True when the pieces fill the value's length exactly, false when the record is stale.
    bool (*render_list)(const mesk_list &list, char *buffer) noexcept;
    bool (*render_dict)(const mesk_dict &dict, char *buffer) noexcept;
};

struct implementation_list {
    const implementation *const *items;
    std::size_t count;
};

// Every implementation of this build, the most demanding first; the last one runs everywhere.
[[gnu::visibility("hidden")]] implementation_list implementations() noexcept;

// The first of implementations() that this processor supports.
[[gnu::visibility("hidden")]] const implementation &chosen() noexcept;

// The implementation the library's calls take, loaded once per call: until the first of them
// has chosen, one whose every entry makes the choice and goes on with it, so that no call tests
// whether the choice is made.
[[gnu::visibility("hidden")]] extern std::atomic<const implementation *> current_implementation;

[[gnu::always_inline]] inline const implementation &current() noexcept {
    return *current_implementation.load(std::memory_order_relaxed);
}

// The general reader alone, with the portable renderers: never chosen, it is what the tests
// and fuzz targets hold every implementation's fast paths against.
[[gnu::visibility("hidden")]] extern const implementation general_reader;

// An event call through `impl`: the entry checks, then the part's handler (a part that is none
// goes to the general reader, which refuses it).
[[gnu::always_inline]] inline mesk_parse_rc parse_call(const implementation &impl,
                                                       mesk_parse_state &s, char *oper,
                                                       mesk_string *name,
                                                       mesk_string *value) noexcept {
    mesk_parse_rc rc;
    if (packet::answered_on_entry(s, rc)) return rc;
    const std::uint32_t index =
        static_cast<std::uint32_t>(s.part) - static_cast<std::uint32_t>(MESK_PART_NEW_PACKET);
    if (index < part_count) return (*impl.parse)[index](s, oper, name, value);
    return packet::read_general(s, oper, name, value);
}

} // namespace mesk
