// List parser: reads a list value one item per call.
#include "mesk.h"

#include "value_parse.hpp"

#include <cstddef>
#include <type_traits>

namespace {

using namespace mesk::value_parse;

// Binds the shared typed-value steps to lists: the delimiter, the parts they move between and the
// codes they return.
constexpr typed_value element{
    .delimiter = '|',
    .length_part = MESK_LIST_PART_ELEMENT_LENGTH,
    .value_part = MESK_LIST_PART_ELEMENT_VALUE,
    .delimiter_part = MESK_LIST_PART_DELIMITER,
    .need_more = MESK_PARSE_LIST_NEED_MORE,
    .at_end = MESK_PARSE_LIST_ELEMENT_AT_END,
    .err_type = MESK_PARSE_LIST_ERR_TYPE,
    .err_length = MESK_PARSE_LIST_ERR_LENGTH,
    .pieces = {MESK_PARSE_LIST_ELEMENT, MESK_PARSE_LIST_ELEMENT_LAST, MESK_PARSE_LIST_ELEMENT_FIRST,
               MESK_PARSE_LIST_ELEMENT_MORE},
};

// Each case is a resume point for a later call and, by falling through, the next step of this one.
// A list that begins with "|" has an empty type, so its first call reports no type and goes on
// through the delimiter to the element.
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
        // Set before returning, so that the next call starts at the delimiter instead of reading
        // the type again.
        s.part = MESK_LIST_PART_DELIMITER;
        if (type.length != 0) return MESK_PARSE_LIST_TYPE;
        [[fallthrough]];

    case MESK_LIST_PART_DELIMITER:
        if (s.byte() != '|') return MESK_PARSE_LIST_ERR_DELIMITER;
        // On a resumed call the caller's strings may still hold the list type.
        type = empty;
        value = empty;
        s.forget_length();
        if (s.step_into(MESK_LIST_PART_ELEMENT_TYPE)) return MESK_PARSE_LIST_ELEMENT_AT_END;
        [[fallthrough]];

    case MESK_LIST_PART_ELEMENT_TYPE: return typed_value_type(s, type, value, element);
    case MESK_LIST_PART_ELEMENT_LENGTH: return typed_value_length(s, value, element);
    case MESK_LIST_PART_ELEMENT_VALUE: return typed_value_bytes(s, value, element);
    default: return MESK_PARSE_LIST_ERR_PART;
    }
}

static_assert(sizeof(mesk_list_part) == 4 && sizeof(mesk_parse_list_rc) == 4,
              "enumerations are 32-bit");
static_assert(offsetof(mesk_parse_list_state, part) == sizeof(mesk_string) + 32,
              "record layout shared by the value parsers");
// offsetof, used above, is guaranteed only for standard-layout types.
static_assert(std::is_standard_layout_v<mesk_parse_list_state>);

} // namespace

extern "C" {

mesk_parse_list_rc mesk_parse_list(mesk_parse_list_state *state, mesk_string *type,
                                   mesk_string *value) {
    scanner s = load(*state);
    // A nonzero code answers the call here: parse is skipped, and type and value keep what the
    // caller had in them.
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

// The part is kept while the cursor returns to 0, so a list can go on in a new buffer.
void mesk_parse_list_buffer_set(mesk_parse_list_state *state, const char *data, size_t length) {
    buffer_set(*state, data, length);
}

// With 10 bytes buffered and the cursor at 7, this is the last 3 bytes.
mesk_string mesk_parse_list_remaining(const mesk_parse_list_state *state) {
    return remaining(*state);
}

} // extern "C"
