// Update parser: reads a sequence of updates one item per call, each path through the index
// parser on the same record.
#include "mesk.h"

#include "value_parse.hpp"

namespace {

using namespace mesk::value_parse;

constexpr piece_codes value_pieces{MESK_PARSE_UPDATE_VALUE, MESK_PARSE_UPDATE_VALUE_LAST,
                                   MESK_PARSE_UPDATE_VALUE_FIRST, MESK_PARSE_UPDATE_VALUE_MORE};

[[nodiscard]] bool known_part(std::int32_t part) noexcept {
    return (part >= MESK_INDEX_PART_START && part <= MESK_INDEX_PART_DICT_KEY) ||
           (part >= MESK_UPDATE_PART_OPERATOR && part <= MESK_UPDATE_PART_VALUE);
}

// A value with a length that ended exactly at the end of the buffer: the separator after it
// has not been seen yet. Values of length 0 are handed out at once, so none is left pending.
[[nodiscard]] bool separator_due(const scanner &s) noexcept {
    return s.part == MESK_UPDATE_PART_VALUE && s.value_length_found &&
           s.value_parsed == s.value_length;
}

// Steps over the byte after a complete value with a length, which separates it from the next
// update, without examining it; when the buffer ends first, the separator stays due.
void separate(scanner &s) noexcept {
    if (s.at_end()) return;
    ++s.cursor;
    s.element_start = s.cursor;
    s.part = MESK_INDEX_PART_ELEMENT;
}

std::int32_t parse(scanner &s, mesk_parse_update_state &state, char &oper,
                   mesk_string &value) noexcept {
    if (separator_due(s)) {
        separate(s);
        if (s.at_end()) return MESK_PARSE_UPDATE_END;
    }
    switch (s.part) {
    case MESK_INDEX_PART_START: value = empty; [[fallthrough]];
    case MESK_INDEX_PART_ELEMENT:
    case MESK_INDEX_PART_LIST:
    case MESK_INDEX_PART_STRUCT:
    case MESK_INDEX_PART_DICT_LENGTH:
    case MESK_INDEX_PART_DICT_KEY: {
        store(s, state);
        const mesk_parse_index_rc rc = mesk_parse_index(&state, &value);
        s = load(state);
        switch (rc) {
        case MESK_PARSE_INDEX_NEED_MORE:
        case MESK_PARSE_INDEX_LIST_AT_END:
        case MESK_PARSE_INDEX_STRUCT_AT_END:
        case MESK_PARSE_INDEX_END:
            // A path element that reaches the end of the buffer may go on in further input.
            return MESK_PARSE_UPDATE_NEED_MORE;
        case MESK_PARSE_INDEX_ERR_ELEMENT: break; // the path is over
        default: return rc;
        }
        if (s.byte() != ' ') return MESK_PARSE_UPDATE_ERR_PATH;
        value = empty;
        s.forget_length();
        if (s.step_into(MESK_UPDATE_PART_OPERATOR)) return MESK_PARSE_UPDATE_NEED_MORE;
    }
        [[fallthrough]];

    case MESK_UPDATE_PART_OPERATOR:
        if (!mesk::is_glyph(s.byte())) return MESK_PARSE_UPDATE_ERR_OPERATOR;
        oper = s.byte();
        ++s.cursor;
        if (s.at_end()) return rewind(s, MESK_PARSE_UPDATE_END);
        if (!read_name(s, value)) return rewind(s, MESK_PARSE_UPDATE_OPERATOR_AT_END);
        switch (s.byte()) {
        case ' ': s.part = MESK_UPDATE_PART_VALUE; break;
        case ':': s.part = MESK_UPDATE_PART_VALUE_LENGTH; break;
        default: return MESK_PARSE_UPDATE_ERR_TYPE;
        }
        ++s.cursor;
        s.element_start = s.cursor;
        return MESK_PARSE_UPDATE_OPERATOR;

    case MESK_UPDATE_PART_VALUE_LENGTH: {
        mesk_string ignored = empty;
        switch (read_length(s, ignored)) {
        case length::cut: return rewind(s, MESK_PARSE_UPDATE_NEED_MORE);
        case length::absent:
        case length::overflow: return MESK_PARSE_UPDATE_ERR_LENGTH;
        case length::read: break;
        }
        if (s.byte() != ' ') return MESK_PARSE_UPDATE_ERR_LENGTH;
        // A value of length 0 is complete at once, even at the end of the buffer.
        if (s.step_into(MESK_UPDATE_PART_VALUE) && s.value_length != 0)
            return MESK_PARSE_UPDATE_NEED_MORE;
    }
        [[fallthrough]];

    case MESK_UPDATE_PART_VALUE:
        if (s.value_length_found) {
            bool complete = false;
            const std::int32_t rc = hand_out(s, value, value_pieces, complete);
            if (complete) separate(s);
            return rc;
        }
        // Without a length the value is the rest of the buffer.
        value = {static_cast<size_t>(s.unparsed()), s.here()};
        s.cursor = s.length;
        s.element_start = s.cursor;
        s.part = MESK_INDEX_PART_ELEMENT;
        return MESK_PARSE_UPDATE_VALUE;

    default: return MESK_PARSE_UPDATE_ERR_PART;
    }
}

static_assert(sizeof(mesk_update_part) == 4 && sizeof(mesk_parse_update_rc) == 4,
              "enumerations are 32-bit");

} // namespace

extern "C" {

int32_t mesk_parse_update(mesk_parse_update_state *state, char *oper, mesk_string *value) {
    scanner s = load(*state);
    std::int32_t rc =
        enter(s, known_part(s.part), MESK_PARSE_UPDATE_END, MESK_PARSE_UPDATE_ERR_PART);
    if (rc == 0) rc = parse(s, *state, *oper, *value);
    store(s, *state);
    return rc;
}

} // extern "C"
