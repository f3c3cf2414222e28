// Byte classes of the wire grammar, as constant 256-entry tables.
#pragma once

#include <array>
#include <cstdint>

namespace mesk {

// Classifies bytes with a table built at compile time, so that each test is one load and one mask.
// Every class is a single bit and a byte may be in several: "5" holds 2 + 4 + 8 + 16 = 30 and ":"
// holds 1 + 16 = 17. The is_ functions each pick out one bit.
enum byte_class : std::uint8_t {
    class_glyph = 1,     // "!", "+", "-", ":", "=", "?", "@"
    class_name = 2,      // ASCII letter, digit or "_"
    class_digit = 4,     // "0" to "9"
    class_host = 8,      // ASCII letter, digit, "." or "-": uniform hosts and schemes
    class_resource = 16, // uniform resource and channel bytes
};

inline constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : {'!', '+', '-', ':', '=', '?', '@'})
        table[c] |= class_glyph;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] |= class_name;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] |= class_name;
    for (int c = '0'; c <= '9'; ++c)
        table[c] |= class_name | class_digit;
    table['_'] |= class_name;
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || (c >= '0' && c <= '9') || c == '.' || c == '-') table[c] |= class_host;
        // "$" to ";" takes in the digits, "." and "-"
        if (letter || (c >= '$' && c <= ';')) table[c] |= class_resource;
    }
    // These lie outside the range from "$" to ";" and so are added singly.
    for (unsigned char c : {'_', '!', '?', '=', '@', '~'})
        table[c] |= class_resource;
    return table;
}();

[[nodiscard]] constexpr bool is_glyph(char c) noexcept {
    // The cast matters where char is signed: byte 0x80 would otherwise index at -128. Bytes from
    // 0x80 up have no class.
    return byte_classes[static_cast<unsigned char>(c)] & class_glyph;
}
[[nodiscard]] constexpr bool is_name_char(char c) noexcept {
    return byte_classes[static_cast<unsigned char>(c)] & class_name;
}
[[nodiscard]] constexpr bool is_digit(char c) noexcept {
    return byte_classes[static_cast<unsigned char>(c)] & class_digit;
}
[[nodiscard]] constexpr bool is_host_byte(char c) noexcept {
    return byte_classes[static_cast<unsigned char>(c)] & class_host;
}
[[nodiscard]] constexpr bool is_resource_byte(char c) noexcept {
    return byte_classes[static_cast<unsigned char>(c)] & class_resource;
}

} // namespace mesk
