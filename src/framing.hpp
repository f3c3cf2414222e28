// How a reader without a length finds the end of a body or of raw content: at the first
// terminator line "\n|\n", or at once when the bytes begin with "|\n". Shared by the length
// decision of assembly and by the packet check, so both judge framing alike.
#pragma once

#include "mesk.h"

#include <cstddef>

namespace mesk {

[[nodiscard]] inline bool begins_with_terminator_line(const mesk_string &s) noexcept {
    return s.length >= 2 && s.data[0] == '|' && s.data[1] == '\n';
}

// Offset of the first "\n|\n" in `s`, or s.length when there is none.
[[nodiscard]] inline size_t find_terminator_line(const mesk_string &s) noexcept {
    const char *found = mesk_memmem(s.data, s.length, "\n|\n", 3);
    return found == nullptr ? s.length : static_cast<size_t>(found - s.data);
}

} // namespace mesk
