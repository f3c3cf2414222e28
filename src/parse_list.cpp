// List parser: reads a list value one item per call.
#include "mesk.h"

#include "value_parse.hpp"

#include <cstddef>
#include <type_traits>

namespace {

using namespace mesk::value_parse;

constexpr piece_codes element_pieces{MESK_PARSE_LIST_ELEMENT, MESK_PARSE_LIST_ELEMENT_LAST,
                                     MESK_PARSE_LIST_ELEMENT_FIRST, MESK_PARSE_LIST_ELEMENT_MORE};

std::int32_t parse(scanner &s, mesk_string &type, mesk_string &value) noexcept {
    switch (s.part) {
    case MESK_LIST_PART_START:
        type = empty;
        value = empty;
        s.part = MESK_LIST_PART_TYPE;
        [[fallthrough]];

    case MESK_LIST_PART_TYPE:
        // A type that reaches the end of the buffer may go on in further input.
        if (!read_name(s, type)) return rewind(s, MESK_PARSE_LIST_END);
        s.part = MESK_LIST_PART_DELIMITER;
        if (type.length != 0) return MESK_PARSE_LIST_TYPE;
        [[fallthrough]];

    case MESK_LIST_PART_DELIMITER:
        if (s.byte() != '|') return MESK_PARSE_LIST_ERR_DELIMITER;
        type = empty;
        value = empty;
        s.forget_length();
        if (s.step_into(MESK_LIST_PART_ELEMENT_TYPE)) return MESK_PARSE_LIST_ELEMENT_AT_END;
        [[fallthrough]];

    case MESK_LIST_PART_ELEMENT_TYPE:
        value = empty;
        if (s.byte() == '=') {
            ++s.cursor;
            if (s.at_end()) return rewind(s, MESK_PARSE_LIST_NEED_MORE);
            if (!read_name(s, type)) return rewind(s, MESK_PARSE_LIST_ELEMENT_AT_END);
            if (type.length == 0) return MESK_PARSE_LIST_ERR_TYPE;
            switch (s.byte()) {
            case ':':
                if (s.step_into(MESK_LIST_PART_ELEMENT_LENGTH))
                    return MESK_PARSE_LIST_ELEMENT_AT_END;
                break;
            case ' ':
                if (s.step_into(MESK_LIST_PART_ELEMENT_VALUE))
                    return MESK_PARSE_LIST_ELEMENT_AT_END;
                break;
            case '|': s.part = MESK_LIST_PART_DELIMITER; return MESK_PARSE_LIST_ELEMENT;
            default: return MESK_PARSE_LIST_ERR_TYPE;
            }
        }
        [[fallthrough]];

    case MESK_LIST_PART_ELEMENT_LENGTH:
        // Without "=" the element's optional length comes here; a type followed by " " goes
        // straight to its value.
        if (s.part != MESK_LIST_PART_ELEMENT_VALUE) {
            value = empty;
            switch (read_length(s, value)) {
            case length::cut: return rewind(s, MESK_PARSE_LIST_NEED_MORE);
            case length::overflow: return MESK_PARSE_LIST_ERR_LENGTH;
            case length::absent:
            case length::read: break;
            }
            switch (s.byte()) {
            case ' ':
                if (s.step_into(MESK_LIST_PART_ELEMENT_VALUE))
                    return MESK_PARSE_LIST_ELEMENT_AT_END;
                break;
            case '|':
                // A length read just before stays in value_length; the value is empty.
                s.part = MESK_LIST_PART_DELIMITER;
                return MESK_PARSE_LIST_ELEMENT;
            default: return MESK_PARSE_LIST_ERR_LENGTH;
            }
        }
        [[fallthrough]];

    case MESK_LIST_PART_ELEMENT_VALUE:
        if (s.value_length_found) {
            bool complete = false;
            const std::int32_t rc = hand_out(s, value, element_pieces, complete);
            if (complete) s.part = MESK_LIST_PART_DELIMITER;
            return rc;
        }
        if (!read_until(s, '|', value)) return rewind(s, MESK_PARSE_LIST_ELEMENT_AT_END);
        s.part = MESK_LIST_PART_DELIMITER;
        s.element_start = s.cursor;
        return MESK_PARSE_LIST_ELEMENT;

    default: return MESK_PARSE_LIST_ERR_PART;
    }
}

static_assert(sizeof(mesk_list_part) == 4 && sizeof(mesk_parse_list_rc) == 4,
              "enumerations are 32-bit");
static_assert(offsetof(mesk_parse_list_state, part) == sizeof(mesk_string) + 32,
              "record layout shared by the value parsers");
static_assert(std::is_standard_layout_v<mesk_parse_list_state>);

} // namespace

extern "C" {

mesk_parse_list_rc mesk_parse_list(mesk_parse_list_state *state, mesk_string *type,
                                   mesk_string *value) {
    scanner s = load(*state);
    std::int32_t rc =
        enter(s, s.part >= MESK_LIST_PART_START && s.part <= MESK_LIST_PART_ELEMENT_VALUE,
              MESK_PARSE_LIST_END, MESK_PARSE_LIST_ERR_PART);
    if (rc == 0) rc = parse(s, *type, *value);
    store(s, *state);
    return static_cast<mesk_parse_list_rc>(rc);
}

void mesk_parse_list_state_init(mesk_parse_list_state *state) {
    state_init(*state);
}

void mesk_parse_list_buffer_set(mesk_parse_list_state *state, const char *data, size_t length) {
    buffer_set(*state, data, length);
}

mesk_string mesk_parse_list_remaining(const mesk_parse_list_state *state) {
    return remaining(*state);
}

} // extern "C"
