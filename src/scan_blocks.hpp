// Scanning for reading a run of lines in one pass: the "\n" of whole 64-byte blocks, so that a
// packet's head is searched for line ends block after block, each byte once, instead of from
// every line start; and the end of a name, from its start. One type per scanning level
// (scan_levels.hpp), each with the same answers; byte loops finish the last bytes of a buffer
// for all of them, so nothing outside the buffer is read. Their reader is
// packet_head_fast.hpp's `level_index`, built once per level.
#pragma once

#include "bytes.hpp"
#include "scan_levels.hpp"

#include <cstdint>

namespace mesk::scan {

// Bit i set where byte i of the `n` bytes at `p` (n at most 64) is a "\n".
[[nodiscard]] inline std::uint64_t newline_bits(const char *p, unsigned n) noexcept {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < n; ++i)
        if (p[i] == '\n') bits |= std::uint64_t{1} << i;
    return bits;
}

// Per level: `newlines`, the "\n" of the 64 bytes at a position, and `non_names`, whether
// each of the `name_reach` bytes at a position is no name character (bit set), for a name's
// end, which is near; `long_non_names` the same for `long_name_reach` bytes, at least 32, for
// methods, which are longer. The caller makes sure that many bytes lie inside the buffer.

// Every byte by the loop: the level without vectors.
struct portable_blocks {
    static constexpr unsigned name_reach = 16, long_name_reach = 32;
    [[nodiscard]] static std::uint64_t newlines(const char *p) noexcept {
        return newline_bits(p, 64);
    }
    [[nodiscard]] static std::uint64_t non_names(const char *p, unsigned n = name_reach) noexcept {
        std::uint64_t bits = 0;
        for (unsigned i = 0; i < n; ++i)
            if (!is_name_char(p[i])) bits |= std::uint64_t{1} << i;
        return bits;
    }
    [[nodiscard]] static std::uint64_t long_non_names(const char *p) noexcept {
        return non_names(p, long_name_reach);
    }
};

#if MESK_SCAN_X86

struct sse2_blocks {
    static constexpr unsigned name_reach = 16, long_name_reach = 32;
    [[nodiscard, gnu::always_inline]] static std::uint64_t newlines(const char *p) noexcept {
        const __m128i newline = _mm_set1_epi8('\n');
        const auto at = [&](unsigned i) {
            return std::uint64_t{static_cast<unsigned>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(vector::load(p + 16 * i), newline)))}
                   << 16 * i;
        };
        return at(0) | at(1) | at(2) | at(3);
    }
    [[nodiscard, gnu::always_inline]] static std::uint64_t non_names(const char *p) noexcept {
        return vector::non_name_mask(vector::load(p));
    }
    [[nodiscard, gnu::always_inline]] static std::uint64_t long_non_names(const char *p) noexcept {
        return non_names(p) | non_names(p + 16) << 16;
    }
};

struct avx2_blocks {
    static constexpr unsigned name_reach = 32, long_name_reach = 32;
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    newlines(const char *p) noexcept {
        return avx2_scan::newlines(avx2_scan::load(p)) |
               avx2_scan::newlines(avx2_scan::load(p + 32)) << 32;
    }
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    non_names(const char *p) noexcept {
        return avx2_scan::non_name(avx2_scan::load(p));
    }
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    long_non_names(const char *p) noexcept {
        return non_names(p);
    }
};

struct avx512_blocks {
    static constexpr unsigned name_reach = 64, long_name_reach = 64;
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    newlines(const char *p) noexcept {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\n'));
    }
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    non_names(const char *p) noexcept {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask64 digit =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
        const __mmask64 letter = _mm512_cmplt_epu8_mask(
            _mm512_sub_epi8(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
            _mm512_set1_epi8(26));
        const __mmask64 underscore = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('_'));
        return ~(digit | letter | underscore);
    }
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    long_non_names(const char *p) noexcept {
        return non_names(p);
    }
};

#endif // MESK_SCAN_X86

} // namespace mesk::scan
