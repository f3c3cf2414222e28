// Decimal lengths: exact digit counts and writing digits in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mesk {

inline constexpr std::uint64_t powers_of_ten[20] = {1u,
                                                    10u,
                                                    100u,
                                                    1000u,
                                                    10000u,
                                                    100000u,
                                                    1000000u,
                                                    10000000u,
                                                    100000000u,
                                                    1000000000u,
                                                    10000000000u,
                                                    100000000000u,
                                                    1000000000000u,
                                                    10000000000000u,
                                                    100000000000000u,
                                                    1000000000000000u,
                                                    10000000000000000u,
                                                    100000000000000000u,
                                                    1000000000000000000u,
                                                    10000000000000000000u};

// Number of decimal digits of n (1 for 0 to 9), exact for every 64-bit value. From the bit
// length b, t = floor(b * 1233 / 4096) is the count or one less (1233 / 4096 lies just above
// log10(2)); one comparison with 10^t decides. n | 1 counts 0 as one digit and changes no
// other comparison, since every power of ten above 1 is even.
[[nodiscard]] constexpr std::size_t digit_count(std::uint64_t n) noexcept {
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(n | 1));
    const unsigned t = (bits * 1233) >> 12; // at most 19
    return t + ((n | 1) >= powers_of_ten[t] ? 1 : 0);
}

// "00" to "99", two bytes each.
inline constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the digit_count(n) digits of n at out, most significant first, two at a time from
// the end; returns the end.
constexpr char *write_decimal(char *out, std::uint64_t n) noexcept {
    // Most lengths on the wire have one or two digits.
    if (n < 10) {
        out[0] = static_cast<char>('0' + n);
        return out + 1;
    }
    if (n < 100) {
        out[0] = digit_pairs[2 * n];
        out[1] = digit_pairs[2 * n + 1];
        return out + 2;
    }
    char *const end = out + digit_count(n);
    char *p = end;
    while (n >= 100) {
        const auto pair = static_cast<unsigned>(n % 100) * 2;
        n /= 100;
        p -= 2;
        p[0] = digit_pairs[pair];
        p[1] = digit_pairs[pair + 1];
    }
    if (n >= 10) {
        const auto pair = static_cast<unsigned>(n) * 2;
        p[-2] = digit_pairs[pair];
        p[-1] = digit_pairs[pair + 1];
    } else {
        p[-1] = static_cast<char>('0' + n);
    }
    return end;
}

// Appends digit to the decimal in value; false when the result would pass 2^64 - 1.
[[nodiscard]] constexpr bool decimal_push(std::uint64_t &value, unsigned char digit) noexcept {
    constexpr std::uint64_t limit = UINT64_MAX / 10;
    const unsigned d = static_cast<unsigned>(digit - '0');
    // One comparison for the values that cannot overflow, which are all but the longest.
    if (value >= limit) [[unlikely]] {
        if (value > limit || d > UINT64_MAX % 10) return false;
    }
    value = value * 10 + d;
    return true;
}

} // namespace mesk
