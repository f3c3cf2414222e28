// Scanning a run of bytes sixteen at a time: the end of a name, the next delimiter. A vector
// is loaded only where sixteen bytes remain before the end, so nothing past the caller's
// buffer is ever read; the tail is finished byte by byte. Without SSE2 the byte loop and
// memchr do all of it, with the same results.
#pragma once

#include "bytes.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mesk {

#if defined(__SSE2__)
namespace vector {

// Bytes 0 to 15 of v: bit i set where byte i is no name character.
[[nodiscard]] inline unsigned non_name_mask(__m128i v) noexcept {
    // c - low + 0x80 lies below 0x80 + span, as a signed byte, exactly when c is in
    // [low, low + span): one compare per range, and bytes above 127 fall outside.
    const __m128i digit =
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20)); // "A" to "Z" onto "a" to "z"
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const __m128i name = _mm_or_si128(_mm_or_si128(digit, letter), underscore);
    return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xffffu;
}

[[nodiscard]] inline __m128i load(const char *p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

} // namespace vector
#endif

// Offset of the first byte at or after `from` that is no name character, or `length` when
// every byte up to the end is one.
[[nodiscard]] inline std::uint64_t name_end(const char *data, std::uint64_t from,
                                            std::uint64_t length) noexcept {
    if (from >= length) return from;
    std::uint64_t at = from;
#if defined(__SSE2__)
    while (length - at >= 16) {
        const unsigned mask = vector::non_name_mask(vector::load(data + at));
        if (mask != 0) return at + static_cast<unsigned>(__builtin_ctz(mask));
        at += 16;
    }
#endif
    while (at < length && is_name_char(data[at]))
        ++at;
    return at;
}

// Offset of the first `delimiter` at or after `from`, or `length` when there is none. The
// first vectors are tested here, since most values are short; longer runs go to memchr.
[[nodiscard]] inline std::uint64_t find_byte(const char *data, std::uint64_t from,
                                             std::uint64_t length, char delimiter) noexcept {
    if (from >= length) return length;
    std::uint64_t at = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(delimiter);
    for (int i = 0; i < 4 && length - at >= 16; ++i) {
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(vector::load(data + at), wanted)));
        if (mask != 0) return at + static_cast<unsigned>(__builtin_ctz(mask));
        at += 16;
    }
#endif
    if (at >= length) return length;
    const void *hit = std::memchr(data + at, delimiter, static_cast<size_t>(length - at));
    return hit == nullptr ? length
                          : static_cast<std::uint64_t>(static_cast<const char *>(hit) - data);
}

// Bounded forms of the two searches for the parser's fast paths, which must not call out: only
// whole vectors inside the buffer are tested, at most four. They return the same offset as
// name_end and find_byte where that lies within reach, else `out_of_reach` (also without SSE2),
// and the caller then searches in full. `from` is at most `length`.
inline constexpr std::uint64_t out_of_reach = ~std::uint64_t{0};

[[nodiscard]] inline std::uint64_t name_end_near(const char *data, std::uint64_t from,
                                                 std::uint64_t length) noexcept {
#if defined(__SSE2__)
    for (int i = 0; i < 4 && length - from >= 16; ++i, from += 16) {
        const unsigned mask = vector::non_name_mask(vector::load(data + from));
        if (mask != 0) return from + static_cast<unsigned>(__builtin_ctz(mask));
    }
#else
    (void)data, (void)from, (void)length;
#endif
    return out_of_reach;
}

[[nodiscard]] inline std::uint64_t find_byte_near(const char *data, std::uint64_t from,
                                                  std::uint64_t length, char delimiter) noexcept {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(delimiter);
    const auto hits = [&](std::uint64_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(vector::load(data + at), wanted))));
    };
    if (length - from >= 64) {
        // All four vectors at once: one branch whatever the value's length.
        const std::uint64_t mask =
            hits(from) | hits(from + 16) << 16 | hits(from + 32) << 32 | hits(from + 48) << 48;
        return mask != 0 ? from + static_cast<unsigned>(__builtin_ctzll(mask)) : out_of_reach;
    }
    for (; length - from >= 16; from += 16) {
        const std::uint64_t mask = hits(from);
        if (mask != 0) return from + static_cast<unsigned>(__builtin_ctzll(mask));
    }
#else
    (void)data, (void)from, (void)length, (void)delimiter;
#endif
    return out_of_reach;
}

} // namespace mesk
