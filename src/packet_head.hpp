// A packet's head in one call, element by element, for every head the one-pass reader
// (packet_head_fast.hpp) leaves: the event calls of the routing header, the content-length line,
// the state operation and the entity header, made one after the other on a copy of the record
// through the parser's own entry, and kept only once the head is known to be whole. Before
// each call a look at the next line tells whether that call would still read the head, or
// would read the method and the body (or end the packet), where the head stops.
#pragma once

#include "mesk.h"

#include "bytes.hpp"
#include "parse_input.hpp"

#include <cstdint>

namespace mesk::packet {

enum class head_step : std::uint8_t {
    event,     // the next call reads an element of the head, or fails
    end,       // the head is over; what the calls would read next was looked at
    need_more, // the buffer ends before the head does
};

// What the look at the head's end found: the method, and the content-length line where the
// calls have not read it yet.
struct head_end {
    mesk_string method{0, nullptr};
    std::uint64_t content_length = 0;
    bool length_line_seen = false; // the length line was looked at, not read
    bool content_length_found = false;
};

// The method line at `at`, where the entity header is over.
[[nodiscard]] inline head_step method_ahead(const mesk::input &in, std::uint64_t at,
                                            head_end &end) noexcept {
    const std::uint64_t stop = name_end(in.data, at, in.length);
    if (stop >= in.length) return head_step::need_more;
    if (stop == at) return head_step::end;                 // no method: the terminator follows
    if (in.byte_at(stop) != '\n') return head_step::event; // the call reports the fault
    end.method = in.span(at, stop);
    return head_step::end;
}

// The content-length line at `at`, and what follows it when it is the head's last line.
[[nodiscard]] inline head_step length_line_ahead(const mesk::input &line, bool raw,
                                                 head_end &end) noexcept {
    mesk::input in = line;
    std::uint64_t content_length = 0;
    const bool digits = is_digit(in.byte());
    if (digits) {
        switch (in.read_decimal(content_length)) {
        case decimal_read::overflow: return head_step::event;
        case decimal_read::partial: return head_step::need_more;
        case decimal_read::done: break;
        }
        if (in.byte() != '\n') return head_step::event;
    } else if (in.byte() != '\n') {
        end.length_line_seen = true; // no content
        return head_step::end;
    }
    const std::uint64_t next = in.cursor + 1;
    if (!raw) {
        if (next >= in.length) return head_step::need_more;
        if (is_glyph(in.byte_at(next))) return head_step::event; // a state or entity line
    }
    end.length_line_seen = true;
    end.content_length = content_length;
    end.content_length_found = digits;
    return raw ? head_step::end : method_ahead(in, next, end);
}

// Whether the next call on `s` reads an element of the head.
[[nodiscard]] inline head_step next_head_step(const mesk_parse_state &s, head_end &end) noexcept {
    const mesk::input in{s.buffer.data, s.buffer.length, s.cursor};
    if ((s.flags & MESK_PARSE_UNTERMINATED) && in.unparsed() <= 1) return head_step::end;
    if (in.at_end()) return head_step::need_more;
    const bool raw = (s.flags & MESK_PARSE_RAW_CONTENT) != 0;
    std::uint64_t at = in.cursor;
    switch (s.part) {
    case MESK_PART_NEW_PACKET:
    case MESK_PART_ROUTING_HEADER:
        if (s.part == MESK_PART_ROUTING_HEADER && s.routing_length != 0) {
            if (in.byte() != '\n') return head_step::event;
            if (++at >= in.length) return head_step::need_more;
        }
        if (is_glyph(in.byte_at(at))) return head_step::event;
        return length_line_ahead({in.data, in.length, at}, raw, end);
    case MESK_PART_LENGTH_LINE: return length_line_ahead(in, raw, end);
    case MESK_PART_ENTITY_HEADER:
        if (s.content_parsed != 0) {
            if (in.byte() != '\n') return head_step::event;
            if (++at >= in.length) return head_step::need_more;
        }
        if (is_glyph(in.byte_at(at))) return head_step::event;
        return method_ahead(in, at, end);
    case MESK_PART_METHOD_LINE: return method_ahead(in, at, end);
    default: return head_step::event; // a part the call refuses
    }
}

using parse_function = mesk_parse_rc (*)(mesk_parse_state &, char *, mesk_string *,
                                         mesk_string *) noexcept;

// The head's end as `s`, the record before the call that went past the head, and `after`, the
// record after it, tell: the method that call read, if any, and the content length.
inline void end_head(mesk_packet_head &head, const mesk_parse_state &s,
                     const mesk_parse_state &after, const mesk_string *method) noexcept {
    if (method != nullptr) head.method = *method;
    const bool fresh = s.part == MESK_PART_NEW_PACKET && after.cursor == s.cursor;
    head.content_length = fresh ? 0 : after.content_length;
    head.content_length_found = fresh ? 0 : after.content_length_found;
}

// Whether the next call surely reads a modifier or state operation line: the line it reads
// begins with a glyph, and something follows it. Such a call never goes past the head.
[[nodiscard]] inline bool glyph_line_next(const mesk_parse_state &s) noexcept {
    const std::uint64_t at = s.cursor, length = s.buffer.length;
    const char *const data = s.buffer.data;
    if (at + 2 >= length) return false;
    bool after_newline;
    switch (s.part) {
    case MESK_PART_NEW_PACKET: after_newline = false; break;
    case MESK_PART_ROUTING_HEADER: after_newline = s.routing_length != 0; break;
    case MESK_PART_ENTITY_HEADER:
        if (s.value_parsed < s.value_length) return false;
        after_newline = s.content_parsed != 0;
        break;
    default: return false;
    }
    return after_newline ? data[at] == '\n' && is_glyph(data[at + 1]) : is_glyph(data[at]);
}

// Fills `head` from the record's position up to the head's end; see mesk_parse_head. Each
// element is read by the event call itself, on the record; a call that may go past the head
// (on a line that begins with no glyph) is made on a copy and undone where it did (it returns
// the body with the method, ends the packet, or finds the packet's end wrong), and where it
// asks for more input a look at the rest tells whether the head was whole. Declining, the
// record is put back as it was.
template <parse_function parse>
[[nodiscard]] std::int32_t read_head(mesk_parse_state &state, mesk_packet_head &head) noexcept {
    head.routing_count = 0;
    head.entity_count = 0;
    head.method = {0, nullptr};
    head.content_length = 0;
    head.content_length_found = 0;
    head.stateop = 0;
    if (state.part == MESK_PART_BODY || state.part == MESK_PART_TERMINATOR ||
        (state.part == MESK_PART_ENTITY_HEADER && state.value_parsed < state.value_length))
        return MESK_PARSE_HEAD_NOT_AT_HEAD;
    const mesk_parse_state original = state;
    mesk_parse_state &s = state;
    const auto decline = [&](std::int32_t rc) {
        state = original;
        return rc;
    };
    mesk_parse_state before;
    for (;;) {
        const bool sure = glyph_line_next(s);
        if (!sure) before = s;
        char oper = 0;
        const mesk_string unset{0, nullptr};
        mesk_string name = unset, value = unset;
        const mesk_parse_rc rc = parse(s, &oper, &name, &value);
        switch (rc) {
        case MESK_PARSE_ROUTING_MODIFIER:
            if (head.routing_count == head.routing_size) return decline(MESK_PARSE_HEAD_FULL);
            head.routing[head.routing_count++] = {name, value, MESK_LENGTH_OMITTED, oper};
            break;
        case MESK_PARSE_ENTITY_MODIFIER:
            if (head.entity_count == head.entity_size) return decline(MESK_PARSE_HEAD_FULL);
            head.entity[head.entity_count++] = {
                name, value, s.value_length_found ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED,
                oper};
            break;
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS: head.stateop = oper; break;
        case MESK_PARSE_ENTITY_FIRST: return decline(MESK_PARSE_HEAD_VALUE_CUT);
        case MESK_PARSE_BODY:
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_PACKET_DONE:
        case MESK_PARSE_ERR_END: {
            // Past the head: the body with the method, the packet's end, or a fault there.
            if (sure) return decline(MESK_PARSE_HEAD_NOT_AT_HEAD); // never: a glyph line
            if (name.data != nullptr) head.method = name;
            const bool fresh = before.part == MESK_PART_NEW_PACKET && s.cursor == before.cursor;
            head.content_length = fresh ? 0 : s.content_length;
            head.content_length_found = fresh ? 0 : s.content_length_found;
            state = before;
            return MESK_PARSE_HEAD_DONE;
        }
        case MESK_PARSE_NEED_MORE: {
            head_end end;
            if (sure || next_head_step(before, end) != head_step::end)
                return decline(MESK_PARSE_HEAD_NEED_MORE);
            head.method = end.method;
            if (end.length_line_seen) {
                head.content_length = end.content_length;
                head.content_length_found = end.content_length_found;
            } else if (before.part != MESK_PART_NEW_PACKET) {
                head.content_length = before.content_length;
                head.content_length_found = before.content_length_found;
            }
            state = before;
            return MESK_PARSE_HEAD_DONE;
        }
        default:
            if (rc < 0) return rc; // the record stands where the event calls stop on the fault
            return decline(MESK_PARSE_HEAD_NOT_AT_HEAD); // pieces of a value or body
        }
    }
}

} // namespace mesk::packet
