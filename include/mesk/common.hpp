/* mesk/common.hpp: byte ranges, std::string_view and mesk_string converted both ways.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_COMMON_HPP
#define MESK_COMMON_HPP

#include "mesk.h"

#include <string_view>

// Around the definition of a record with a [[deprecated]] member kept for old code, and around
// the places that set it: the member's own uses inside the library (its initialiser, the
// implicit copy and move of the record, the setting of the alias) raise no warning, while code
// outside that reads it still gets one.
#if defined(__GNUC__) || defined(__clang__)
#define MESK_DEPRECATED_ALIAS_BEGIN                                                                \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define MESK_DEPRECATED_ALIAS_END _Pragma("GCC diagnostic pop")
#else
#define MESK_DEPRECATED_ALIAS_BEGIN
#define MESK_DEPRECATED_ALIAS_END
#endif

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
