// Decimal lengths: exact digit counts and writing digits in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mesk {

// Number of decimal digits of n (1 for 0 to 9), exact for every 64-bit value.
[[nodiscard]] constexpr std::size_t digit_count(std::uint64_t n) noexcept {
    std::size_t digits = 1;
    for (std::uint64_t bound = 10; n >= bound; bound *= 10) {
        ++digits;
        if (digits == 20) break; // 10^19 is the largest power of ten below 2^64
    }
    return digits;
}

// Writes the digit_count(n) digits of n at out, most significant first; returns the end.
constexpr char *write_decimal(char *out, std::uint64_t n) noexcept {
    char *end = out + digit_count(n);
    char *p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

// Appends digit to the decimal in value; false when the result would pass 2^64 - 1.
[[nodiscard]] constexpr bool decimal_push(std::uint64_t &value, unsigned char digit) noexcept {
    constexpr std::uint64_t limit = UINT64_MAX / 10;
    const unsigned d = static_cast<unsigned>(digit - '0');
    if (value > limit || (value == limit && d > UINT64_MAX % 10)) return false;
    value = value * 10 + d;
    return true;
}

} // namespace mesk
