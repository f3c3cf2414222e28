// Writing bytes into a renderer's buffer, each piece once at its final place.
#pragma once

#include "mesk.h"

#include <cstddef>
#include <cstring>

namespace mesk {

// Copies n bytes. Pieces up to 32 bytes (names, most values) go as two fixed-size moves that
// overlap in the middle, which the compiler inlines, instead of a call; nothing outside the n
// bytes of either side is read or written.
inline void copy(char *out, const char *in, size_t n) noexcept {
    if (n > 32) {
        std::memcpy(out, in, n);
    } else if (n >= 16) {
        char head[16], tail[16];
        std::memcpy(head, in, 16);
        std::memcpy(tail, in + n - 16, 16);
        std::memcpy(out, head, 16);
        std::memcpy(out + n - 16, tail, 16);
    } else if (n >= 8) {
        char head[8], tail[8];
        std::memcpy(head, in, 8);
        std::memcpy(tail, in + n - 8, 8);
        std::memcpy(out, head, 8);
        std::memcpy(out + n - 8, tail, 8);
    } else if (n >= 4) {
        char head[4], tail[4];
        std::memcpy(head, in, 4);
        std::memcpy(tail, in + n - 4, 4);
        std::memcpy(out, head, 4);
        std::memcpy(out + n - 4, tail, 4);
    } else if (n != 0) {
        // 1 to 3 bytes: the first, the middle and the last, which may coincide.
        const char first = in[0], middle = in[n / 2], last = in[n - 1];
        out[0] = first;
        out[n / 2] = middle;
        out[n - 1] = last;
    }
}

inline char *put(char *out, const mesk_string &s) noexcept {
    copy(out, s.data, s.length);
    return out + s.length;
}

inline char *put(char *out, char c) noexcept {
    *out = c;
    return out + 1;
}

} // namespace mesk
