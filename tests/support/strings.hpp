// Conversions between the C records and std::string_view for tests.
#pragma once

#include "mesk.h"

#include <string>
#include <string_view>

namespace mesk_test {

inline mesk_string str(std::string_view s) {
    return mesk_string{s.size(), s.data()};
}

inline std::string_view view(const mesk_string &s) {
    return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
}

inline mesk_modifier modifier(char oper, std::string_view name, std::string_view value,
                              mesk_length_mode flag = MESK_LENGTH_UNDECIDED) {
    mesk_modifier m{};
    m.name = str(name);
    m.value = str(value);
    m.flag = flag;
    m.oper = oper;
    return m;
}

// Renders an assembled packet into a string of exactly its computed length.
inline std::string rendered(const mesk_packet &packet) {
    std::string out(packet.length, '\0');
    if (mesk_render(&packet, out.data(), out.size()) != MESK_RENDER_OK) return "<render failed>";
    return out;
}

} // namespace mesk_test
