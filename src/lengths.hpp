// Exact written sizes of modifier lines, list elements and dictionary keys, inline for the
// assembly functions and the renderers as well as the exported size functions.
#pragma once

#include "mesk.h"

#include "digits.hpp"

#include <cstddef>

namespace mesk {

[[nodiscard]] constexpr bool writes_value_length(const mesk_modifier &m) noexcept {
    return m.value.length != 0 && m.flag != MESK_LENGTH_OMITTED;
}

// A line without a name is counted as its glyph and newline, plus the value length it would
// carry. Whether the value length is written varies from line to line (about half the lines
// of a typical packet carry one), so the count is added without a branch.
[[nodiscard]] inline size_t modifier_length(const mesk_modifier &m) noexcept {
    const size_t name = m.name.length, value = m.value.length;
    const size_t length = name == 0 ? 2 : name + value + 3;
    const size_t with_length = writes_value_length(m) ? ~size_t{0} : 0;
    return length + ((digit_count(value) + 1) & with_length);
}

[[nodiscard]] inline size_t header_length(const mesk_header &header) noexcept {
    const mesk_modifier *const modifiers = header.modifiers;
    const size_t count = header.count;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += modifier_length(modifiers[i]);
    return total;
}

[[nodiscard]] inline size_t elem_length(const mesk_elem &e) noexcept {
    size_t length = e.type.length == 0 ? 0 : e.type.length + 1;
    if (e.value.length != 0) {
        length += e.value.length + 1;
        if (e.flag != MESK_LENGTH_OMITTED)
            length += digit_count(e.value.length) + (e.type.length != 0 ? 1 : 0);
    }
    return length;
}

[[nodiscard]] inline size_t dict_key_length(const mesk_dict_key &key) noexcept {
    if (key.value.length == 0) return 0;
    size_t length = key.value.length + 1;
    if (key.flag != MESK_LENGTH_OMITTED) length += digit_count(key.value.length);
    return length;
}

} // namespace mesk
