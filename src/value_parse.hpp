// Mechanics shared by the list, dictionary, index and update parsers: the call's entry, the
// two ways of returning at the end of the buffer, reading a length, handing out a value by its
// announced length, reading a value up to its delimiter, and the typed value that ends list
// elements and dictionary entries.
#pragma once

#include "mesk.h"

#include "bytes.hpp"
#include "digits.hpp"
#include "parse_input.hpp"

#include <cstdint>

namespace mesk::value_parse {

using mesk::buffer_set;
using mesk::decimal_read;
using mesk::remaining;

inline constexpr mesk_string empty{0, nullptr};

// The fields of a parser record, held in locals for the length of one call. `part` is a plain
// integer: a caller may store any value there, and the update parser keeps its own parts in
// the index parser's field.
struct scanner : input {
    std::uint64_t element_start;
    std::uint64_t value_length;
    std::uint64_t value_parsed;
    std::int32_t part;
    std::uint8_t value_length_found;

    // Moves to `next`, steps over the byte at the cursor and begins a new field behind it.
    // True when the buffer ends there.
    [[nodiscard]] bool step_into(std::int32_t next) noexcept {
        part = next;
        ++cursor;
        element_start = cursor;
        return at_end();
    }

    // Begins a new element: no announced length yet, nothing of a value handed out.
    void forget_length() noexcept {
        value_length_found = 0;
        value_parsed = 0;
    }
};

template <class State> [[nodiscard]] scanner load(const State &state) noexcept {
    return {{state.buffer.data, state.buffer.length, state.cursor},
            state.element_start,
            state.value_length,
            state.value_parsed,
            state.part,
            state.value_length_found};
}

template <class State> void store(const scanner &s, State &state) noexcept {
    state.cursor = s.cursor;
    state.element_start = s.element_start;
    state.value_length = s.value_length;
    state.value_parsed = s.value_parsed;
    state.part = s.part;
    state.value_length_found = s.value_length_found;
}

// Entry of every call: the end code when nothing is left (nothing changes), the part error for
// a part the parser does not know, 0 to go on.
[[nodiscard]] inline std::int32_t enter(scanner &s, bool known_part, std::int32_t end_code,
                                        std::int32_t part_error) noexcept {
    if (s.at_end()) return end_code;
    s.element_start = s.cursor;
    return known_part ? 0 : part_error;
}

// Need more with rewind: the field that was cut short is read again from its start.
[[nodiscard]] inline std::int32_t rewind(scanner &s, std::int32_t code) noexcept {
    s.cursor = s.element_start;
    return code;
}

enum class length {
    absent,
    read,
    cut,
    overflow
};

// Reads an optional length at the cursor (there is at least one byte). After its last digit
// the value it announces begins: nothing of it has been handed out.
[[nodiscard]] inline length read_length(scanner &s, mesk_string &value) noexcept {
    s.value_length = 0;
    if (!is_digit(s.byte())) return length::absent;
    switch (s.read_decimal(s.value_length)) {
    case decimal_read::partial: return length::cut;
    case decimal_read::overflow: return length::overflow;
    case decimal_read::done: break;
    }
    s.value_length_found = 1;
    s.value_parsed = 0;
    value = empty;
    return length::read;
}

// The codes of one parser for the four ways a value with an announced length is handed out.
struct piece_codes {
    std::int32_t whole, last, first, more;
};

// Hands out the next piece of a value with an announced length, at the cursor. Sets `complete`
// when the value's last byte went with it; the value's bytes are never examined.
[[nodiscard]] inline std::int32_t hand_out(scanner &s, mesk_string &value, const piece_codes &codes,
                                           bool &complete) noexcept {
    const std::uint64_t rest = s.value_length - s.value_parsed;
    value = s.take(rest);
    complete = value.length == rest;
    s.value_parsed += value.length;
    s.element_start = s.cursor;
    const bool alone = s.value_parsed == value.length;
    if (complete) return alone ? codes.whole : codes.last;
    return alone ? codes.first : codes.more;
}

// Reads a value without a length up to `delimiter`, which is not part of it. True with the
// cursor on the delimiter; false when the buffer ends first (`value` then holds the rest).
[[nodiscard]] inline bool read_until(scanner &s, char delimiter, mesk_string &value) noexcept {
    const std::uint64_t end = s.find(delimiter, s.cursor);
    value = s.span(s.cursor, end);
    if (end == s.length) return false;
    s.cursor = end;
    return true;
}

// Reads name characters at the cursor into `name`. True with the cursor on the byte after
// them; false when the buffer ends among them.
[[nodiscard]] inline bool read_name(scanner &s, mesk_string &name) noexcept {
    const std::uint64_t start = s.cursor;
    const bool followed = s.skip_name();
    name = s.span(start, s.cursor);
    return followed;
}

// The typed value that ends a list element and a dictionary entry: an optional "=" type, then
// an optional length (after the type's ":", or at once without a type), then " " and the value,
// up to the delimiter that begins the next element or entry. The parts and codes are each
// parser's own.
struct typed_value {
    char delimiter;
    std::int32_t length_part, value_part, delimiter_part;
    std::int32_t need_more, at_end, err_type, err_length;
    piece_codes pieces; // `whole` also serves a value read up to the delimiter
};

// The value's bytes: by its announced length, or up to the delimiter.
[[nodiscard]] inline std::int32_t typed_value_bytes(scanner &s, mesk_string &value,
                                                    const typed_value &t) noexcept {
    if (s.value_length_found) {
        bool complete = false;
        const std::int32_t rc = hand_out(s, value, t.pieces, complete);
        if (complete) s.part = t.delimiter_part;
        return rc;
    }
    if (!read_until(s, t.delimiter, value)) return rewind(s, t.at_end);
    s.part = t.delimiter_part;
    s.element_start = s.cursor;
    return t.pieces.whole;
}

// The optional length and the byte after it. Without a type the part is still the type's, so
// that a rewind or an error leaves it there.
[[nodiscard]] inline std::int32_t typed_value_length(scanner &s, mesk_string &value,
                                                     const typed_value &t) noexcept {
    value = empty;
    switch (read_length(s, value)) {
    case length::cut: return rewind(s, t.need_more);
    case length::overflow: return t.err_length;
    case length::absent:
    case length::read: break;
    }
    if (s.byte() == t.delimiter) {
        // A length read just before stays in value_length; the value is empty.
        s.part = t.delimiter_part;
        return t.pieces.whole;
    }
    if (s.byte() != ' ') return t.err_length;
    if (s.step_into(t.value_part)) return t.at_end;
    return typed_value_bytes(s, value, t);
}

// The first byte after the delimiter or the key: an "=" type, or else the optional length.
[[nodiscard]] inline std::int32_t
typed_value_type(scanner &s, mesk_string &type, mesk_string &value, const typed_value &t) noexcept {
    value = empty;
    if (s.byte() != '=') return typed_value_length(s, value, t);
    ++s.cursor;
    if (s.at_end()) return rewind(s, t.need_more);
    if (!read_name(s, type)) return rewind(s, t.at_end);
    if (type.length == 0) return t.err_type;
    switch (s.byte()) {
    case ':':
        if (s.step_into(t.length_part)) return t.at_end;
        return typed_value_length(s, value, t);
    case ' ':
        if (s.step_into(t.value_part)) return t.at_end;
        return typed_value_bytes(s, value, t);
    default:
        if (s.byte() != t.delimiter) return t.err_type;
        s.part = t.delimiter_part;
        return t.pieces.whole;
    }
}

// A key written without its length carries the writer's one " " before it.
inline void drop_key_space(mesk_string &key) noexcept {
    if (key.length != 0 && key.data[0] == ' ') {
        ++key.data;
        --key.length;
    }
}

template <class State> void state_init(State &state) noexcept {
    state = State{};
}

} // namespace mesk::value_parse
