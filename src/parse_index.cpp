// Index parser: reads an index path one element per call.
#include "mesk.h"

#include "value_parse.hpp"

#include <cstddef>

namespace {

using namespace mesk::value_parse;

constexpr piece_codes key_pieces{MESK_PARSE_INDEX_DICT, MESK_PARSE_INDEX_DICT_LAST,
                                 MESK_PARSE_INDEX_DICT_FIRST, MESK_PARSE_INDEX_DICT_MORE};

// A key with a length that ended exactly at the end of the buffer: its closing byte has not
// been seen yet. An empty key is never left so: it is handed out only with a byte behind it.
[[nodiscard]] bool closing_due(const scanner &s) noexcept {
    return s.part == MESK_INDEX_PART_DICT_KEY && s.value_length_found && s.value_length != 0 &&
           s.value_parsed == s.value_length;
}

// Steps over the byte after a complete key with a length, taken as its "}" without being
// examined; when the buffer ends first, that byte stays due for the next call.
void close_key(scanner &s) noexcept {
    if (s.at_end()) return;
    ++s.cursor;
    s.element_start = s.cursor;
    s.part = MESK_INDEX_PART_ELEMENT;
}

// The digits of a list position, after "#".
[[nodiscard]] std::int32_t list_position(scanner &s, mesk_string &value) noexcept {
    value.length = 0;
    if (!mesk::is_digit(s.byte())) return MESK_PARSE_INDEX_ERR_LIST;
    std::uint64_t position = 0;
    const decimal_read read = s.read_decimal(position);
    if (read == decimal_read::overflow) return MESK_PARSE_INDEX_ERR_LIST;
    if constexpr (SIZE_MAX < UINT64_MAX) {
        // The position is handed out in a size_t.
        if (position > SIZE_MAX) return MESK_PARSE_INDEX_ERR_LIST;
    }
    value.length = static_cast<size_t>(position);
    if (read == decimal_read::partial) return rewind(s, MESK_PARSE_INDEX_LIST_AT_END);
    s.part = MESK_INDEX_PART_ELEMENT;
    return MESK_PARSE_INDEX_LIST;
}

// A member name, after ".".
[[nodiscard]] std::int32_t member(scanner &s, mesk_string &value) noexcept {
    if (!read_name(s, value)) return rewind(s, MESK_PARSE_INDEX_STRUCT_AT_END);
    if (value.length == 0) return MESK_PARSE_INDEX_ERR_STRUCT;
    s.part = MESK_INDEX_PART_ELEMENT;
    return MESK_PARSE_INDEX_STRUCT;
}

// A dictionary key's bytes: by its length, or up to its "}".
[[nodiscard]] std::int32_t key(scanner &s, mesk_string &value) noexcept {
    if (s.value_length_found) {
        bool complete = false;
        const std::int32_t rc = hand_out(s, value, key_pieces, complete);
        if (complete) close_key(s);
        return rc;
    }
    // A key without a length is never handed out before its "}" is seen.
    if (!read_until(s, '}', value)) return rewind(s, MESK_PARSE_INDEX_NEED_MORE);
    drop_key_space(value);
    ++s.cursor;
    s.element_start = s.cursor;
    s.part = MESK_INDEX_PART_ELEMENT;
    return MESK_PARSE_INDEX_DICT;
}

// The optional key length and its " ", after "{".
[[nodiscard]] std::int32_t key_length(scanner &s, mesk_string &value) noexcept {
    switch (read_length(s, value)) {
    case length::cut: return rewind(s, MESK_PARSE_INDEX_NEED_MORE);
    case length::overflow: return MESK_PARSE_INDEX_ERR_KEY_LENGTH;
    case length::absent: s.part = MESK_INDEX_PART_DICT_KEY; break;
    case length::read:
        if (s.byte() != ' ') return MESK_PARSE_INDEX_ERR_KEY_LENGTH;
        if (s.step_into(MESK_INDEX_PART_DICT_KEY)) return MESK_PARSE_INDEX_NEED_MORE;
        break;
    }
    return key(s, value);
}

// The byte that begins an element, and the element behind it.
[[nodiscard]] std::int32_t element(scanner &s, mesk_string &value) noexcept {
    value = empty;
    switch (s.byte()) {
    case '#':
        if (s.step_into(MESK_INDEX_PART_LIST)) return MESK_PARSE_INDEX_NEED_MORE;
        return list_position(s, value);
    case '.':
        if (s.step_into(MESK_INDEX_PART_STRUCT)) return MESK_PARSE_INDEX_NEED_MORE;
        return member(s, value);
    case '{':
        s.forget_length();
        if (s.step_into(MESK_INDEX_PART_DICT_LENGTH)) return MESK_PARSE_INDEX_NEED_MORE;
        return key_length(s, value);
    default: return MESK_PARSE_INDEX_ERR_ELEMENT;
    }
}

std::int32_t parse(scanner &s, mesk_string &value) noexcept {
    if (closing_due(s)) {
        close_key(s);
        if (s.at_end()) return MESK_PARSE_INDEX_END;
    }
    switch (s.part) {
    case MESK_INDEX_PART_START:
    case MESK_INDEX_PART_ELEMENT: return element(s, value);
    case MESK_INDEX_PART_LIST: return list_position(s, value);
    case MESK_INDEX_PART_STRUCT: return member(s, value);
    case MESK_INDEX_PART_DICT_LENGTH: return key_length(s, value);
    case MESK_INDEX_PART_DICT_KEY: return key(s, value);
    default: return MESK_PARSE_INDEX_ERR_PART;
    }
}

static_assert(sizeof(mesk_index_part) == 4 && sizeof(mesk_parse_index_rc) == 4,
              "enumerations are 32-bit");
static_assert(offsetof(mesk_parse_index_state, part) == offsetof(mesk_parse_list_state, part) &&
                  sizeof(mesk_parse_index_state) == sizeof(mesk_parse_list_state),
              "record layout shared by the value parsers");

} // namespace

extern "C" {

mesk_parse_index_rc mesk_parse_index(mesk_parse_index_state *state, mesk_string *value) {
    scanner s = load(*state);
    std::int32_t rc =
        enter(s, s.part >= MESK_INDEX_PART_START && s.part <= MESK_INDEX_PART_DICT_KEY,
              MESK_PARSE_INDEX_END, MESK_PARSE_INDEX_ERR_PART);
    if (rc == 0) rc = parse(s, *value);
    store(s, *state);
    return static_cast<mesk_parse_index_rc>(rc);
}

void mesk_parse_index_state_init(mesk_parse_index_state *state) {
    state_init(*state);
}

void mesk_parse_index_buffer_set(mesk_parse_index_state *state, const char *data, size_t length) {
    buffer_set(*state, data, length);
}

mesk_string mesk_parse_index_remaining(const mesk_parse_index_state *state) {
    return remaining(*state);
}

} // extern "C"
