// Exact written sizes of list elements and dictionary keys, inline for the renderers as well
// as the exported size functions.
#pragma once

#include "mesk.h"

#include "digits.hpp"

#include <cstddef>

namespace mesk {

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
