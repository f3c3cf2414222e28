/* mesk/errors.hpp: failures as values: the result code, its family, its name and where it
 * was found.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_ERRORS_HPP
#define MESK_ERRORS_HPP

#include "common.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mesk {

/* ==========================================================================================
 * Errors
 * ========================================================================================== */

// The family of result codes an error's code belongs to.
enum class error_source : std::uint8_t {
    none = 0,         // no error
    render = 1,       // mesk_render_rc
    parse = 2,        // mesk_parse_rc
    parse_list = 3,   // mesk_parse_list_rc
    parse_dict = 4,   // mesk_parse_dict_rc
    parse_index = 5,  // mesk_parse_index_rc
    parse_update = 6, // mesk_parse_update_rc and the index codes it passes on
    uniform = 7,      // mesk_uniform_rc
    layer = 8,        // mesk::errc: found by this C++ layer
    check = 9         // mesk_packet_check_rc: a packet that would not read back as given
};

// Faults found by this layer rather than by the C API.
enum class errc : std::int32_t {
    value_limit = -1,     // a value longer than the reader's maximum value size
    buffer_limit = -2,    // an unfinished element holds more than the maximum buffered size
    truncated = -3,       // the input ends inside a packet, an element or an announced value
    unframed_value = -4,  // a modifier value holds "\n" but no length is written for it (the
                          // packet builder now reports MESK_PACKET_CHECK_ERR_UNFRAMED instead)
    bad_type = -5,        // a list, dictionary or element type keyword that is not a name
    unframed_element = -6, // a list or dictionary value or key written without its length holds
                           // the byte that would end it ("|", "{" or "}")
    name_limit = -7,       // a modifier name or method longer than the reader's maximum name size
    digits_limit = -8      // a value length or content length of more digits than the maximum
};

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

    // The code's name, such as "MESK_PARSE_ERR_TAB" or "mesk::errc::value_limit"; a static text.
    const char *name() const noexcept { return texts().name; }

    // A one-line reason for the code, such as "a modifier name or its length is not followed
    // by a tab"; a static text.
    const char *reason() const noexcept { return texts().reason; }

    // Where a packet check found the fault, in words: "routing modifier 0, name, byte 3",
    // "method, byte 5", "body"; empty for other errors.
    std::string where() const {
        if (source != error_source::check) return {};
        static const char *const places[] = {
            "", "routing modifier", "entity modifier", "state", "method", "body", "content"};
        static const char *const fields[] = {"", "glyph", "name", "value", "length flag"};
        // Indexed by mesk_packet_place and mesk_packet_field; bounds taken from the tables.
        const bool known_place =
            place > 0 && static_cast<std::size_t>(place) < sizeof places / sizeof *places;
        const bool known_field =
            field > 0 && static_cast<std::size_t>(field) < sizeof fields / sizeof *fields;
        std::string out = known_place ? places[place] : "packet";
        if (place == MESK_PACKET_PLACE_ROUTING || place == MESK_PACKET_PLACE_ENTITY)
            out += " " + std::to_string(index);
        if (known_field) out += std::string(", ") + fields[field];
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

    // The C API's texts for its families; this layer's own codes listed once here.
    code_texts texts() const noexcept {
        switch (source) {
        case error_source::none: return {"(none)", "no error"};
        case error_source::render: return {mesk_render_rc_name(code), mesk_render_rc_reason(code)};
        case error_source::parse: return {mesk_parse_rc_name(code), mesk_parse_rc_reason(code)};
        case error_source::parse_list:
            return {mesk_parse_list_rc_name(code), mesk_parse_list_rc_reason(code)};
        case error_source::parse_dict:
            return {mesk_parse_dict_rc_name(code), mesk_parse_dict_rc_reason(code)};
        case error_source::parse_index:
            return {mesk_parse_index_rc_name(code), mesk_parse_index_rc_reason(code)};
        case error_source::parse_update:
            return {mesk_parse_update_rc_name(code), mesk_parse_update_rc_reason(code)};
        case error_source::uniform:
            return {mesk_uniform_rc_name(code), mesk_uniform_rc_reason(code)};
        case error_source::check:
            return {mesk_packet_check_rc_name(code), mesk_packet_check_rc_reason(code)};
        case error_source::layer:
            switch (static_cast<errc>(code)) {
            case errc::value_limit:
                return {"mesk::errc::value_limit",
                        "a value is longer than the reader's maximum value size"};
            case errc::buffer_limit:
                return {"mesk::errc::buffer_limit",
                        "an unfinished element holds more than the maximum buffered size"};
            case errc::truncated:
                return {"mesk::errc::truncated",
                        "the input ends inside a packet, an element or an announced value"};
            case errc::unframed_value:
                return {"mesk::errc::unframed_value",
                        "a modifier value holds a newline but no length is written for it"};
            case errc::bad_type:
                return {"mesk::errc::bad_type",
                        "a list, dictionary or element type keyword that is not a name"};
            case errc::unframed_element:
                return {"mesk::errc::unframed_element",
                        "a value or key written without its length holds the byte that would end it"};
            case errc::name_limit:
                return {"mesk::errc::name_limit",
                        "a modifier name or method is longer than the reader's maximum name size"};
            case errc::digits_limit:
                return {"mesk::errc::digits_limit",
                        "a length is written with more digits than the reader's maximum"};
            }
            break;
        }
        return {"(unknown)", "unknown result code"};
    }
};

inline error layer_error(errc code, std::uint64_t offset = 0) noexcept {
    return error{error_source::layer, static_cast<std::int32_t>(code), offset};
}

} // namespace mesk

#endif /* MESK_ERRORS_HPP */
