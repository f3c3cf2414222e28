// The head call (mesk_parse_head): the event calls of the head's elements, one after the other
// on a copy of the record, each element put into the caller's arrays as it comes, until the
// general reader's head reading says that the head is over, leaving the record as the last
// element's call left it. The record is written once: on success so, on a fault as the failing
// call left it; otherwise the caller's record is not touched.
#pragma once

#include "mesk.h"

#include "packet_reader.hpp"

#include <cstdint>

namespace mesk::packet {

// `element` reads the next element of a head (an event call, or head_end where the head is
// over), the entry checks made.
template <parse_function element>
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
    mesk_parse_state s; // the record the calls read on
    copy_record(s, state);
    for (;;) {
        char oper = 0;
        mesk_string name{0, nullptr}, value{0, nullptr};
        // What the call that finds the head over changes of the record: the element's start,
        // on entry, and for head_end this packet's content length.
        const std::uint64_t element_start = s.element_start, content_length = s.content_length;
        const std::uint8_t content_length_found = s.content_length_found;
        mesk_parse_rc rc;
        if (!answered_on_entry(s, rc)) rc = element(s, &oper, &name, &value);
        switch (static_cast<std::int32_t>(rc)) { // head_end is no enumerator
        case MESK_PARSE_ROUTING_MODIFIER:
            if (head.routing_count == head.routing_size) return MESK_PARSE_HEAD_FULL;
            head.routing[head.routing_count++] = {fields_of(name), fields_of(value),
                                                  MESK_LENGTH_OMITTED, oper};
            break;
        case MESK_PARSE_ENTITY_MODIFIER:
            if (head.entity_count == head.entity_size) return MESK_PARSE_HEAD_FULL;
            head.entity[head.entity_count++] = {
                fields_of(name), fields_of(value),
                s.value_length_found ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED, oper};
            break;
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS: head.stateop = oper; break;
        case MESK_PARSE_ENTITY_FIRST: return MESK_PARSE_HEAD_VALUE_CUT;
        case MESK_PARSE_NEED_MORE: return MESK_PARSE_HEAD_NEED_MORE;
        case MESK_PARSE_PACKET_DONE:
            // The end of unterminated input. A packet not begun yet has no content length: the
            // record still holds the previous packet's.
            if (s.part != MESK_PART_NEW_PACKET) {
                head.content_length = s.content_length;
                head.content_length_found = s.content_length_found;
            }
            s.element_start = element_start;
            copy_record(state, s);
            return MESK_PARSE_HEAD_DONE;
        case static_cast<std::int32_t>(head_end):
            head.method = fields_of(name);
            head.content_length = s.content_length;
            head.content_length_found = s.content_length_found;
            s.element_start = element_start;
            s.content_length = content_length;
            s.content_length_found = content_length_found;
            copy_record(state, s);
            return MESK_PARSE_HEAD_DONE;
        default:
            if (rc < 0) {
                copy_record(state, s); // where the event calls stop on the fault
                return rc;
            }
            return MESK_PARSE_HEAD_NOT_AT_HEAD; // a piece of a value: never a head's element
        }
    }
}

} // namespace mesk::packet
