// Building list and dictionary records for tests, and rendering them into strings.
#pragma once

#include "mesk.h"

#include "strings.hpp"

#include <string>
#include <string_view>

namespace mesk_test {

inline mesk_elem elem(std::string_view type, std::string_view value,
                      mesk_length_mode flag = MESK_LENGTH_UNDECIDED) {
    mesk_elem e{};
    e.type = str(type);
    e.value = str(value);
    e.flag = flag;
    return e;
}

inline mesk_dict_entry entry(std::string_view key, std::string_view type, std::string_view value,
                             mesk_length_mode key_flag = MESK_LENGTH_UNDECIDED,
                             mesk_length_mode value_flag = MESK_LENGTH_UNDECIDED) {
    mesk_dict_entry e{};
    e.key.value = str(key);
    e.key.flag = key_flag;
    e.value = elem(type, value, value_flag);
    return e;
}

// Renders an assembled list or dictionary into a string of exactly its computed length.
inline std::string rendered(const mesk_list &list) {
    std::string out(list.length, '\0');
    if (mesk_render_list(&list, out.data(), out.size()) != MESK_RENDER_OK) return "<failed>";
    return out;
}

inline std::string rendered(const mesk_dict &dict) {
    std::string out(dict.length, '\0');
    if (mesk_render_dict(&dict, out.data(), out.size()) != MESK_RENDER_OK) return "<failed>";
    return out;
}

} // namespace mesk_test
