/* mesk/common.hpp: byte ranges, std::string_view and mesk_string converted both ways.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_COMMON_HPP
#define MESK_COMMON_HPP

#include "mesk.h"

#include <string_view>

namespace mesk {

/* ==========================================================================================
 * Byte ranges
 * ========================================================================================== */

inline std::string_view to_view(const mesk_string &s) noexcept {
    return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
}

inline mesk_string to_mesk(std::string_view s) noexcept {
    return mesk_string{s.size(), s.data()};
}

} // namespace mesk

#endif /* MESK_COMMON_HPP */
