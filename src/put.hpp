// Writing bytes into a renderer's buffer, each piece once at its final place.
#pragma once

#include "mesk.h"

#include <cstring>

namespace mesk {

inline char *put(char *out, const mesk_string &s) noexcept {
    if (s.length != 0) std::memcpy(out, s.data, s.length);
    return out + s.length;
}

inline char *put(char *out, char c) noexcept {
    *out = c;
    return out + 1;
}

} // namespace mesk
