// What every level's source includes before fast_paths.inc, and the implementations the
// levels define.
#pragma once

#include "mesk.h"

#include "bytes.hpp"
#include "implementation.hpp"
#include "packet_head.hpp"
#include "packet_reader.hpp"
#include "packet_steps.hpp"
#include "parse_input.hpp"
#include "put.hpp"
#include "render_packet.hpp"
#include "render_values.hpp"
#include "scan_levels.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// Wider levels than the 16-byte one are built where the build asks for them (the build option
// MESK_WIDE_LEVELS).
#ifndef MESK_WIDE_LEVELS
#define MESK_WIDE_LEVELS 0
#endif

// The AVX-512 implementation exists where its parser level is built or where the renderers
// may copy with AVX-512.
#define MESK_HAVE_AVX512_IMPLEMENTATION (MESK_SCAN_X86 && (MESK_WIDE_LEVELS || MESK_WIDE_COPY))
#define MESK_HAVE_AVX2_IMPLEMENTATION   (MESK_SCAN_X86 && MESK_WIDE_LEVELS)

namespace mesk::levels {

// An implementation of a level whose renderers take the portable copy.
constexpr implementation
with_portable_copy(const char *name, bool (*supported)() noexcept,
                   const std::array<packet::parse_function, part_count> *parse,
                   packet::head_function parse_head) {
    return {name,
            supported,
            parse,
            parse_head,
            render::write_packet<narrow_copy>,
            render::write_header<narrow_copy>,
            render::write_list<narrow_copy>,
            render::write_dict<narrow_copy>};
}

[[gnu::visibility("hidden")]] extern const implementation portable_level;
#if MESK_SCAN_X86
[[gnu::visibility("hidden")]] extern const implementation sse2_level;
// The 16-byte level's parser, which the AVX-512 implementation takes where its own level is
// not built.
[[gnu::visibility("hidden")]] extern const std::array<packet::parse_function, part_count>
    sse2_parse;
[[gnu::visibility("hidden")]] std::int32_t sse2_parse_head(mesk_parse_state &state,
                                                           mesk_packet_head &head) noexcept;
#endif
#if MESK_HAVE_AVX2_IMPLEMENTATION
[[gnu::visibility("hidden")]] extern const implementation avx2_level;
#endif
#if MESK_HAVE_AVX512_IMPLEMENTATION
[[gnu::visibility("hidden")]] extern const implementation avx512_level;
#endif

} // namespace mesk::levels
