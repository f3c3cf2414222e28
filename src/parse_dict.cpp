// Dictionary parser: reads a dictionary value one item per call.
#include "mesk.h"

#include "value_parse.hpp"

#include <cstddef>

namespace {

using namespace mesk::value_parse;

// Only keys with a length use these codes; parse returns a key without one whole, as
// MESK_PARSE_DICT_KEY.
constexpr piece_codes key_pieces{MESK_PARSE_DICT_KEY, MESK_PARSE_DICT_KEY_LAST,
                                 MESK_PARSE_DICT_KEY_FIRST, MESK_PARSE_DICT_KEY_MORE};
// A value ends at the "{" that opens the next entry, so the part after it is the delimiter again,
// which closes the loop over the entries.
constexpr typed_value entry_value{
    .delimiter = '{',
    .length_part = MESK_DICT_PART_VALUE_LENGTH,
    .value_part = MESK_DICT_PART_VALUE,
    .delimiter_part = MESK_DICT_PART_DELIMITER,
    .need_more = MESK_PARSE_DICT_NEED_MORE,
    .at_end = MESK_PARSE_DICT_VALUE_AT_END,
    .err_type = MESK_PARSE_DICT_ERR_VALUE_TYPE,
    .err_length = MESK_PARSE_DICT_ERR_VALUE_LENGTH,
    .pieces = {MESK_PARSE_DICT_VALUE, MESK_PARSE_DICT_VALUE_LAST, MESK_PARSE_DICT_VALUE_FIRST,
               MESK_PARSE_DICT_VALUE_MORE},
};

// Resumes at `s.part` and falls through the cases until there is an item or a code to return.
std::int32_t parse(scanner &s, mesk_string &type, mesk_string &value) noexcept {
    switch (s.part) {
    case MESK_DICT_PART_START:
        type = empty;
        value = empty;
        s.part = MESK_DICT_PART_TYPE;
        [[fallthrough]];

    case MESK_DICT_PART_TYPE:
        // A type that reaches the end of the buffer may go on in further input.
        if (!read_name(s, type)) return rewind(s, MESK_PARSE_DICT_END);
        s.part = MESK_DICT_PART_DELIMITER;
        // An empty type is not reported: for "{k}v" the first call goes straight on to the key.
        if (type.length != 0) return MESK_PARSE_DICT_TYPE;
        [[fallthrough]];

    case MESK_DICT_PART_DELIMITER:
        if (s.byte() != '{') return MESK_PARSE_DICT_ERR_DELIMITER;
        type = empty;
        value = empty;
        // The length of the value before must not be taken for this key's, since the key case
        // branches on value_length_found.
        s.forget_length();
        if (s.step_into(MESK_DICT_PART_KEY_LENGTH)) return MESK_PARSE_DICT_NEED_MORE;
        [[fallthrough]];

    case MESK_DICT_PART_KEY_LENGTH:
        // Digits after "{" count as a length and need a " " behind them: "{3 a}b}" holds the key
        // "a}b", while "{12}" is an error. Digits cut by the buffer's end may go on in further
        // input, so they are read again.
        switch (read_length(s, value)) {
        case length::cut: return rewind(s, MESK_PARSE_DICT_NEED_MORE);
        case length::overflow: return MESK_PARSE_DICT_ERR_KEY_LENGTH;
        case length::absent: s.part = MESK_DICT_PART_KEY; break;
        case length::read:
            if (s.byte() != ' ') return MESK_PARSE_DICT_ERR_KEY_LENGTH;
            if (s.step_into(MESK_DICT_PART_KEY)) return MESK_PARSE_DICT_NEED_MORE;
            break;
        }
        [[fallthrough]];

    case MESK_DICT_PART_KEY:
        if (s.value_length_found) {
            bool complete = false;
            const std::int32_t rc = hand_out(s, value, key_pieces, complete);
            // Until the key is complete the part stays, and the next call hands out further bytes
            // of it.
            if (complete) s.part = MESK_DICT_PART_KEY_END;
            return rc;
        }
        // A key without a length is never handed out before its "}" is seen.
        if (!read_until(s, '}', value)) return rewind(s, MESK_PARSE_DICT_NEED_MORE);
        drop_key_space(value);
        s.part = MESK_DICT_PART_KEY_END;
        // The cursor still stands on the "}", which MESK_DICT_PART_KEY_END steps over for both
        // kinds of key.
        s.element_start = s.cursor;
        return MESK_PARSE_DICT_KEY;

    case MESK_DICT_PART_KEY_END:
        // The byte after a key with a length is taken as its "}" without being examined.
        type = empty;
        value = empty;
        s.forget_length();
        // A buffer that ends right after the "}" may be a whole dictionary whose last value is
        // empty, hence a code of its own instead of MESK_PARSE_DICT_NEED_MORE.
        if (s.step_into(MESK_DICT_PART_VALUE_TYPE)) return MESK_PARSE_DICT_VALUE_AT_END;
        [[fallthrough]];

    case MESK_DICT_PART_VALUE_TYPE: return typed_value_type(s, type, value, entry_value);
    case MESK_DICT_PART_VALUE_LENGTH: return typed_value_length(s, value, entry_value);
    case MESK_DICT_PART_VALUE: return typed_value_bytes(s, value, entry_value);
    default: return MESK_PARSE_DICT_ERR_PART;
    }
}

// Result codes travel as int32_t through the shared functions and become the enumeration only in
// mesk_parse_dict.
static_assert(sizeof(mesk_dict_part) == 4 && sizeof(mesk_parse_dict_rc) == 4,
              "enumerations are 32-bit");
static_assert(offsetof(mesk_parse_dict_state, part) == offsetof(mesk_parse_list_state, part) &&
                  sizeof(mesk_parse_dict_state) == sizeof(mesk_parse_list_state),
              "record layout shared by the value parsers");

} // namespace

extern "C" {

mesk_parse_dict_rc mesk_parse_dict(mesk_parse_dict_state *state, mesk_string *type,
                                   mesk_string *value) {
    scanner s = load(*state);
    // A part outside the valid range is refused here; on a nonzero result parse does not run, and
    // `type` and `value` keep what the caller had in them.
    std::int32_t rc = enter(s, s.part >= MESK_DICT_PART_START && s.part <= MESK_DICT_PART_VALUE,
                            MESK_PARSE_DICT_END, MESK_PARSE_DICT_ERR_PART);
    if (rc == 0) rc = parse(s, *type, *value);
    // The scanner is a local copy, so it is written back on errors too; otherwise the record would
    // not show where parsing stopped.
    store(s, *state);
    return static_cast<mesk_parse_dict_rc>(rc);
}

void mesk_parse_dict_state_init(mesk_parse_dict_state *state) {
    state_init(*state);
}

void mesk_parse_dict_buffer_set(mesk_parse_dict_state *state, const char *data, size_t length) {
    buffer_set(*state, data, length);
}

mesk_string mesk_parse_dict_remaining(const mesk_parse_dict_state *state) {
    return remaining(*state);
}

} // extern "C"
