// The packet parser's changes to its record, one function per element read. The general
// reader and the fast paths both call these, so an element read either way leaves the same
// counters and markers; only where the cursor, element start and part live during a call
// (locals in the general reader, the record in a fast path) differs between them.
#pragma once

#include "mesk.h"

#include <cstdint>

namespace mesk::packet {

// No value with an announced length is being handed out.
inline void clear_value(mesk_parse_state &s) noexcept {
    s.value_length = 0;
    s.value_parsed = 0;
    s.value_length_found = 0;
}

// Part -1: the fields of the previous packet are cleared.
inline void begin_packet(mesk_parse_state &s) noexcept {
    clear_value(s);
    s.routing_length = 0;
    s.content_parsed = 0;
    s.content_length = 0;
    s.content_length_found = 0;
}

// A routing modifier line of `bytes`, with the "\n" of the line before it, if any.
inline void routing_modifier(mesk_parse_state &s, std::uint64_t bytes) noexcept {
    s.routing_length += bytes;
}

// A content-length line holding digits.
inline void content_length_line(mesk_parse_state &s, std::uint64_t length) noexcept {
    s.content_length = length;
    s.content_length_found = 1;
}

// The first line of the content is a state operation: one glyph.
inline void state_operation(mesk_parse_state &s) noexcept {
    s.content_parsed = 1;
}

// An entity modifier announces the length of its value.
inline void announce_value(mesk_parse_state &s, std::uint64_t length) noexcept {
    s.value_length = length;
    s.value_length_found = 1;
}

// `bytes` of an announced value were handed out.
inline void value_piece(mesk_parse_state &s, std::uint64_t bytes) noexcept {
    s.value_parsed += bytes;
}

// A further piece of an entity value, after the line that began it was counted.
inline void entity_piece(mesk_parse_state &s, std::uint64_t bytes) noexcept {
    value_piece(s, bytes);
    s.content_parsed += bytes;
}

// Content bytes read: a line of the entity header with the "\n" before it (and the first
// piece of its value), the "\n" that ends the header, or the method line with its "\n".
inline void content_read(mesk_parse_state &s, std::uint64_t bytes) noexcept {
    s.content_parsed += bytes;
}

// The length of a body under a content length that begins after `parsed` content bytes:
// what the content length leaves, less the "\n" that ends an assembled body. False when the
// content length is below what was read: the length would wrap around and swallow what
// follows.
[[nodiscard]] inline bool counted_body_length(std::uint64_t content_length, std::uint64_t parsed,
                                              bool raw, std::uint64_t &length) noexcept {
    if (content_length < parsed) return false;
    length = content_length - parsed;
    if (length != 0 && !raw) --length;
    return true;
}

// The body under a content length begins, `length` bytes long.
inline void start_counted_body(mesk_parse_state &s, std::uint64_t length) noexcept {
    s.value_length = length;
    s.value_length_found = 1;
}

// The same, with the length derived from the record; false, changing nothing, when the
// content length is too small.
[[nodiscard]] inline bool begin_counted_body(mesk_parse_state &s, bool raw) noexcept {
    std::uint64_t length;
    if (!counted_body_length(s.content_length, s.content_parsed, raw, length)) return false;
    start_counted_body(s, length);
    return true;
}

// `bytes` of a counted body were handed out.
inline void body_piece(mesk_parse_state &s, std::uint64_t bytes) noexcept {
    entity_piece(s, bytes);
}

// Whether the "\n" that ends a body read under a content length is still due.
[[nodiscard]] inline bool body_newline_due(const mesk_parse_state &s, bool raw) noexcept {
    return s.content_length_found && s.value_length_found && s.value_length != 0 && !raw;
}

// That "\n" was taken (or found missing, when `taken` is false); it is not asked for again.
inline void body_newline(mesk_parse_state &s, bool taken) noexcept {
    clear_value(s);
    if (taken) ++s.content_parsed;
}

} // namespace mesk::packet
