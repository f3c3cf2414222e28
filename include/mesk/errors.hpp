/* mesk/errors.hpp: failures as values: the result code, its family, its name and where it
 * was found.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_ERRORS_HPP
#define MESK_ERRORS_HPP

#include "common.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mesk {

/* ==========================================================================================
 * Errors
 * ========================================================================================== */

// The family of result codes an error's code belongs to; the values are mesk_error_source's.
enum class error_source : std::uint8_t {
    none = MESK_ERROR_SOURCE_NONE,                 // no error
    render = MESK_ERROR_SOURCE_RENDER,             // mesk_render_rc
    parse = MESK_ERROR_SOURCE_PARSE,               // mesk_parse_rc
    parse_list = MESK_ERROR_SOURCE_PARSE_LIST,     // mesk_parse_list_rc
    parse_dict = MESK_ERROR_SOURCE_PARSE_DICT,     // mesk_parse_dict_rc
    parse_index = MESK_ERROR_SOURCE_PARSE_INDEX,   // mesk_parse_index_rc
    parse_update = MESK_ERROR_SOURCE_PARSE_UPDATE, // mesk_parse_update_rc, index codes passed on
    uniform = MESK_ERROR_SOURCE_UNIFORM,           // mesk_uniform_rc
    layer = MESK_ERROR_SOURCE_LAYER,               // mesk::errc: found by this C++ layer
    check = MESK_ERROR_SOURCE_CHECK,               // mesk_packet_check_rc: would not read back
};

// Faults found by this layer rather than by the C API, one XX(value, name, reason) row each,
// as the C header lists its families. unframed_value: the packet builder now reports
// MESK_PACKET_CHECK_ERR_UNFRAMED instead. unframed_element: the byte that would end the value
// or key is "|", "{" or "}".
#define MESK_ERRC_MAP(XX)                                                                          \
    XX(-1, value_limit, "a value is longer than the reader's maximum value size")                  \
    XX(-2, buffer_limit, "an unfinished element holds more than the maximum buffered size")        \
    XX(-3, truncated, "the input ends inside a packet, an element or an announced value")          \
    XX(-4, unframed_value, "a modifier value holds a newline but no length is written for it")     \
    XX(-5, bad_type, "a list, dictionary or element type keyword that is not a name")              \
    XX(-6, unframed_element,                                                                       \
       "a value or key written without its length holds the byte that would end it")               \
    XX(-7, name_limit, "a modifier name or method is longer than the reader's maximum name size")  \
    XX(-8, digits_limit, "a length is written with more digits than the reader's maximum")         \
    XX(-9, output_limit, "a filled template would be longer than its maximum output size")

enum class errc : std::int32_t {
    MESK_ERRC_MAP(MESK_ENUMERATOR)
};

namespace detail {

// The name of one of this layer's codes as the C library spells its own: "MESK_ERRC_" and the
// enumerator's name in capitals ("MESK_ERRC_TRUNCATED" for errc::truncated), so that every
// name a person reads has one spelling.
template <std::size_t N> struct layer_code_name {
    char text[N + 10] = {};
    constexpr explicit layer_code_name(const char (&name)[N]) {
        constexpr char prefix[] = "MESK_ERRC_";
        for (std::size_t i = 0; i < 10; ++i)
            text[i] = prefix[i];
        for (std::size_t i = 0; i < N; ++i)
            text[10 + i] =
                name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    }
};

} // namespace detail

// A failure as a value: which family, which code, and the byte offset of the fault in the
// stream or text read (0 for uniforms, whose C call reports no position). Builders say where
// in what they were given: for a packet, `place` (a mesk_packet_place), `index` (the modifier)
// and `field` (a mesk_packet_field), with `offset` inside that field; for a list or dictionary,
// `index` is the element or entry. It tests true when it holds an error.
struct [[nodiscard]] error {
    error_source source = error_source::none;
    std::int32_t code = 0;
    std::uint64_t offset = 0;
    std::int32_t place = MESK_PACKET_PLACE_NONE;
    std::int32_t field = MESK_PACKET_FIELD_NONE;
    std::size_t index = 0;

    explicit operator bool() const noexcept { return source != error_source::none; }

    // The code's name, such as "MESK_PARSE_ERR_TAB" or "MESK_ERRC_VALUE_LIMIT"; a static text.
    const char *name() const noexcept { return texts().name; }

    // A one-line reason for the code, such as "a modifier name or its length is not followed
    // by a tab"; a static text.
    const char *reason() const noexcept { return texts().reason; }

    // Where a packet check found the fault, in words: "routing modifier 0, name, byte 3",
    // "method, byte 5", "body"; empty for other errors.
    std::string where() const {
        if (source != error_source::check) return {};
        // A place or field the C API has no name for is left out, as is none.
        const bool known_place = place != MESK_PACKET_PLACE_NONE &&
                                 std::strcmp(mesk_packet_place_name(place), "(unknown)") != 0;
        const bool known_field = field != MESK_PACKET_FIELD_NONE &&
                                 std::strcmp(mesk_packet_field_name(field), "(unknown)") != 0;
        std::string out = known_place ? mesk_packet_place_description(place) : "packet";
        if (place == MESK_PACKET_PLACE_ROUTING || place == MESK_PACKET_PLACE_ENTITY)
            out += " " + std::to_string(index);
        if (known_field) out += std::string(", ") + mesk_packet_field_description(field);
        const bool at_byte = field != MESK_PACKET_FIELD_OPER && field != MESK_PACKET_FIELD_FLAG &&
                             place != MESK_PACKET_PLACE_STATE &&
                             code != MESK_PACKET_CHECK_ERR_NO_METHOD;
        if (at_byte && (offset != 0 || code != MESK_PACKET_CHECK_ERR_NAME))
            out += ", byte " + std::to_string(offset);
        return out;
    }

    friend bool operator==(const error &a, const error &b) noexcept {
        return a.source == b.source && a.code == b.code && a.offset == b.offset;
    }
    friend bool operator!=(const error &a, const error &b) noexcept { return !(a == b); }

  private:
    struct code_texts {
        const char *name;
        const char *reason;
    };

    // The C API's texts for its families; this layer's own codes from their list.
    code_texts texts() const noexcept {
        if (source != error_source::layer) {
            const auto family = static_cast<std::int32_t>(source);
            return {mesk_error_name(family, code), mesk_error_reason(family, code)};
        }
        switch (static_cast<errc>(code)) {
#define MESK_ERRC_TEXTS(value, name, reason)                                                       \
    case errc::name: {                                                                             \
        static constexpr detail::layer_code_name<sizeof #name> text(#name);                        \
        return {text.text, reason};                                                                \
    }
            MESK_ERRC_MAP(MESK_ERRC_TEXTS)
#undef MESK_ERRC_TEXTS
        }
        return {"(unknown)", "unknown result code"};
    }
};

inline error layer_error(errc code, std::uint64_t offset = 0) noexcept {
    return error{error_source::layer, static_cast<std::int32_t>(code), offset};
}

} // namespace mesk

#endif /* MESK_ERRORS_HPP */
