// The packet parser driven through a receiving caller's join loop over a stream cut into
// pieces. After every call the driver checks what a caller relies on (documented codes only,
// nothing outside the buffer, outputs that fit the code), runs the general reader on a copy of
// the record as it was before the call and demands the very same code, record and outputs,
// and records the events twice: as handed out, and normalised, with values and bodies handed
// out in pieces joined, so that the same stream read whole and in pieces gives equal runs.
#pragma once

#include "mesk.h"

#include "support/implementations.hpp"
#include "support/join_loop.hpp"
#include "support/stream_feeder.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_test {

struct parse_event {
    int rc = 0;
    char oper = 0;    // for modifiers and state operations, else 0
    std::string name; // when the call wrote it, else empty
    std::string value;

    friend bool operator==(const parse_event &, const parse_event &) = default;
};

// The bytes with "\n", "\t", quotes and unprintable bytes escaped, for failure messages.
std::string escaped(std::string_view bytes);

std::ostream &operator<<(std::ostream &os, const parse_event &e);

struct packet_run {
    std::vector<parse_event> events; // every event (code > 1), pieces as handed out
    // Normalised: a modifier (2 or 8, an entity value begun with 5 joined into one 8), a state
    // operation (3, 4), a body with the method it came with (12, pieces joined), a packet's
    // end (13); and for every end the record's content_length_found, content_length,
    // content_parsed (0 without a content length, where it is not defined) and routing_length.
    std::vector<parse_event> joined;
    std::vector<std::array<std::uint64_t, 4>> ends;
    int last = 0;           // an error, NEED_MORE at the end of the input, or an unterminated end
    std::uint64_t stop = 0; // stream offset of the cursor at the end
    std::int32_t part = 0;  // part at the end
    std::size_t pieces = 0; // events that handed out part of a value or body (codes 5-7, 9-11)
    // The first call on the last piece that began with at most one byte of the stream left,
    // where an unterminated reading ends: the normalised events before it, its cursor and part.
    bool tail_found = false;
    std::size_t tail_events = 0;
    std::size_t tail_ends = 0;
    std::uint64_t tail_stop = 0;
    std::int32_t tail_part = 0;
    std::string fault;     // the first broken promise; empty when none
    std::size_t calls = 0; // calls of mesk_parse

    // Equal normalised events, ends and final state.
    friend bool operator==(const packet_run &a, const packet_run &b) {
        return a.joined == b.joined && a.ends == b.ends && a.last == b.last && a.stop == b.stop &&
               a.part == b.part;
    }
};

void print_run(const char *what, const packet_run &run);

bool documented_parse_code(int rc);

// Checks one call's outcome against the parser's promises; `name` and `value` are null when
// the call did not write them.
void check_parse_call(int rc, const mesk_parse_state &before, const mesk_parse_state &after,
                      char oper, const mesk_string *name, const mesk_string *value);

// Reads the feeder's stream with the caller's loop: call until the parser asks for more (or,
// unterminated, reports the end of the buffer without reading anything), then join the
// unparsed rest with the next piece. The record starts in `part`. With `head_size` above 0,
// each packet's head is first asked for with mesk_parse_head (arrays of that many modifiers)
// and its modifiers recorded as the events they stand for; the event calls take over where it
// declines, and for the body. The events are then the same as without it. With `waits` (and
// no head calls), pieces are joined until mesk_parse_wait_find() finds a byte that can end the
// pending element.
packet_run run_packet_parser(stream_feeder &feeder, std::uint8_t flags = 0,
                             std::int32_t part = MESK_PART_ROUTING_HEADER,
                             std::size_t head_size = 0, bool waits = false);

packet_run run_packet_parser(std::string_view stream, const std::vector<std::size_t> &cuts,
                             std::uint8_t flags = 0, std::int32_t part = MESK_PART_ROUTING_HEADER,
                             std::size_t head_size = 0, bool waits = false);

// One call of mesk_parse, with the general reader run on a copy of the record as it was, and
// the fast paths of every implementation this processor runs on further copies, all compared
// in every field and output.
mesk_parse_rc parse_both_ways(mesk_parse_state &state, char &oper, mesk_string &name,
                              mesk_string &value);

// One call of mesk_parse_head, checked against the event calls of the general reader made from
// the record as it was (the same elements and outputs, then the record where they leave it; or,
// where it declines, an unchanged record and the reason found by the event calls), and against
// mesk_parse_head of every implementation.
std::int32_t parse_head_both_ways(mesk_parse_state &state, mesk_packet_head &head);

} // namespace mesk_test
