// Scanning of header lines at each vector width the processor may offer: 16 bytes (SSE2, the
// x86-64 baseline), 32 (AVX2) and 64 (AVX-512BW), and none at all elsewhere. Each level gives
// masks of the 64 bytes at a line start, with one bit per byte for "no name character" and for
// "\n", and a bounded search for a "\n" behind them. Every level gives
// the same answers where it gives one: a level only reaches less far, and the caller then
// takes the general reader. A level's functions carry its target, so they are inlined only
// into code built for the same level (levels/fast_paths.inc, once per level); the baseline needs no
// attribute.
//
// Nothing is read outside [data, data + length): the masks are taken only where 64 bytes
// remain, the search behind them loads whole vectors that end inside the buffer at the 16- and
// 32-byte levels, and at the 64-byte level with a mask that leaves out every byte past the end
// (such lanes are never accessed, so they cannot fault).
#pragma once

#include "scan.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define MESK_SCAN_X86 1
#else
#define MESK_SCAN_X86 0
#endif

namespace mesk::scan {

// Every level gives three masks of the bytes from a line start when 64 bytes remain
// behind it (`wide`), computed without a branch: name_stops(p), bit i set where byte i is no
// name character, for the first 16 bytes at least; name_stops32(p), the same for the first 32
// at least; newlines(p), bit i set where byte i is "\n", for all 64. Bits past what a level
// examined are clear, so a clear mask only says that nothing was found within its reach.
inline constexpr std::uint64_t wide = 64;

struct portable_scan {
    [[nodiscard]] static std::uint64_t find_newline_near(const char *, std::uint64_t,
                                                         std::uint64_t) noexcept {
        return out_of_reach;
    }
    [[nodiscard]] static std::uint64_t name_stops(const char *) noexcept { return 0; }
    [[nodiscard]] static std::uint64_t name_stops32(const char *) noexcept { return 0; }
    [[nodiscard]] static std::uint64_t newlines(const char *) noexcept { return 0; }
};

#if MESK_SCAN_X86

#define MESK_TARGET_AVX2   [[gnu::target("avx2,bmi,bmi2,popcnt")]]
#define MESK_TARGET_AVX512 [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")]]

struct sse2_scan {
    [[nodiscard]] static std::uint64_t find_newline_near(const char *data, std::uint64_t from,
                                                         std::uint64_t length) noexcept {
        return find_byte_near(data, from, length, '\n');
    }

    // The wide masks: one vector of name classes, two, and four of newlines.
    [[nodiscard, gnu::always_inline]] static std::uint64_t name_stops(const char *p) noexcept {
        return vector::non_name_mask(vector::load(p));
    }
    [[nodiscard, gnu::always_inline]] static std::uint64_t name_stops32(const char *p) noexcept {
        return name_stops(p) | name_stops(p + 16) << 16;
    }
    [[nodiscard, gnu::always_inline]] static std::uint64_t newlines(const char *p) noexcept {
        const __m128i newline = _mm_set1_epi8('\n');
        const auto hits = [&](const char *q) {
            return std::uint64_t{
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector::load(q), newline)))};
        };
        return hits(p) | hits(p + 16) << 16 | hits(p + 32) << 32 | hits(p + 48) << 48;
    }
};

// The wide levels' constants, each a byte repeated over 64 bytes and loaded from memory: built
// in registers, as compilers do for a repeated byte, each takes three instructions on every
// call. The empty asm hides the table's contents from the optimiser, which would otherwise
// fold the loads back into such builds.
struct alignas(64) byte_row {
    unsigned char b[64];
};
enum constant_row : int {
    signed_digit_bias,   // 0x80 - "0": the signed-compare form of the digit range
    signed_digit_limit,  // 0x80 + 10
    signed_letter_bias,  // 0x80 - "a"
    signed_letter_limit, // 0x80 + 26
    case_fold,           // 0x20: "A" to "Z" onto "a" to "z"
    underscore_byte,     // "_"
    newline_byte,        // "\n"
    digit_low,           // "0"
    letter_low,          // "a"
    letter_span,         // 26
    constant_rows
};
inline constexpr std::array<byte_row, constant_rows> constant_table = [] {
    constexpr unsigned char values[constant_rows] = {
        0x80 - '0', 0x80 + 10, 0x80 - 'a', 0x80 + 26, 0x20, '_', '\n', '0', 'a', 26};
    std::array<byte_row, constant_rows> rows{};
    for (int r = 0; r < constant_rows; ++r)
        for (unsigned char &b : rows[static_cast<std::size_t>(r)].b)
            b = values[r];
    return rows;
}();
// The asm takes the table's start, the same for every row, so that the compiler merges it
// into one register per function and addresses each row from there.
[[nodiscard]] inline const unsigned char *constant(constant_row r) noexcept {
    const unsigned char *p = constant_table[0].b;
    __asm__("" : "+r"(p));
    return p + sizeof(byte_row) * static_cast<std::size_t>(r);
}

struct avx2_scan {
    MESK_TARGET_AVX2 [[nodiscard]] static __m256i splat(constant_row r) noexcept {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(constant(r)));
    }

    MESK_TARGET_AVX2 [[nodiscard]] static std::uint64_t non_name(__m256i v) noexcept {
        // As vector::non_name_mask, 32 bytes at a time.
        const __m256i digit = _mm256_cmpgt_epi8(splat(signed_digit_limit),
                                                _mm256_add_epi8(v, splat(signed_digit_bias)));
        const __m256i folded = _mm256_or_si256(v, splat(case_fold));
        const __m256i letter = _mm256_cmpgt_epi8(
            splat(signed_letter_limit), _mm256_add_epi8(folded, splat(signed_letter_bias)));
        const __m256i underscore = _mm256_cmpeq_epi8(v, splat(underscore_byte));
        const __m256i name = _mm256_or_si256(_mm256_or_si256(digit, letter), underscore);
        return ~std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(name))} & 0xffffffffu;
    }

    MESK_TARGET_AVX2 [[nodiscard]] static std::uint64_t newlines(__m256i v) noexcept {
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, splat(newline_byte))));
    }

    MESK_TARGET_AVX2 [[nodiscard]] static __m256i load(const char *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }

    MESK_TARGET_AVX2 [[nodiscard]] static std::uint64_t
    find_newline_near(const char *data, std::uint64_t from, std::uint64_t length) noexcept {
        if (length - from < 64) return find_byte_near(data, from, length, '\n');
        const std::uint64_t mask = newlines(load(data + from)) | newlines(load(data + from + 32))
                                                                     << 32;
        return mask != 0 ? from + static_cast<unsigned>(__builtin_ctzll(mask)) : out_of_reach;
    }

    // The wide masks, 32 bytes at a time.
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    name_stops(const char *p) noexcept {
        return non_name(load(p));
    }
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    name_stops32(const char *p) noexcept {
        return name_stops(p);
    }
    MESK_TARGET_AVX2 [[nodiscard, gnu::always_inline]] static std::uint64_t
    newlines(const char *p) noexcept {
        return newlines(load(p)) | newlines(load(p + 32)) << 32;
    }
};

struct avx512_scan {
    // 10 is also "\n": the digit range's limit shares its row.
    MESK_TARGET_AVX512 [[nodiscard]] static __m512i splat(constant_row r) noexcept {
        return _mm512_load_si512(constant(r));
    }

    // The bytes from `at` to the end of the buffer, at most 64; nearer the end than 64 bytes
    // the others read as zero bytes, which are no name characters and no delimiters, and are
    // masked off besides.
    MESK_TARGET_AVX512 [[nodiscard]] static __m512i
    load(const char *data, std::uint64_t at, std::uint64_t length, __mmask64 &valid) noexcept {
        const std::uint64_t n = length - at;
        if (n >= 64) [[likely]] {
            valid = ~__mmask64{0};
            return _mm512_loadu_si512(data + at);
        }
        valid = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n));
        return _mm512_maskz_loadu_epi8(valid, data + at);
    }

    MESK_TARGET_AVX512 [[nodiscard]] static std::uint64_t
    find_newline_near(const char *data, std::uint64_t from, std::uint64_t length) noexcept {
        __mmask64 valid;
        const __m512i v = load(data, from, length, valid);
        const std::uint64_t mask = _mm512_cmpeq_epi8_mask(v, splat(newline_byte)) & valid;
        return mask != 0 ? from + static_cast<unsigned>(__builtin_ctzll(mask)) : out_of_reach;
    }

    // The wide masks, all 64 bytes at once with a plain load.
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    non_name(__m512i v) noexcept {
        const __mmask64 digit =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, splat(digit_low)), splat(newline_byte));
        const __m512i folded = _mm512_or_si512(v, splat(case_fold));
        const __mmask64 letter =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(folded, splat(letter_low)), splat(letter_span));
        const __mmask64 underscore = _mm512_cmpeq_epi8_mask(v, splat(underscore_byte));
        return ~(digit | letter | underscore);
    }
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    name_stops(const char *p) noexcept {
        return non_name(_mm512_loadu_si512(p));
    }
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    name_stops32(const char *p) noexcept {
        return name_stops(p);
    }
    MESK_TARGET_AVX512 [[nodiscard, gnu::always_inline]] static std::uint64_t
    newlines(const char *p) noexcept {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), splat(newline_byte));
    }
};

#endif // MESK_SCAN_X86

} // namespace mesk::scan
