// A stream of packets read from a file in chunks through mesk::stream_reader, its events
// handed on as the bytes arrive.
#pragma once

#include "input.hpp"

#include <mesk.hpp>

#include <cstdint>

namespace mesk_tool {

// What an event does not say by itself: the packet it belongs to, where it stands in it, and
// the parser's record (the content length).
struct event_place {
    std::uint64_t packet; // from 1
    std::uint64_t start;  // the packet's first byte
    std::uint64_t after;  // the first byte after the event: for an end event, the packet's end
    bool opens_packet;    // the packet's first event
    bool opens_content;   // the first event after a content-length line
    bool first;           // the first piece of its value (or the value whole)
    bool last;            // the last piece of its value (or the value whole)
    // An entity value's length, announced or (without one) that of the value, which then
    // comes whole.
    std::uint64_t value_length;
    const mesk_parse_state &parser;
};

// An output format of the stream's events; values of pieces mode come in pieces.
class event_sink {
  public:
    virtual ~event_sink() = default;
    virtual void on(const mesk::event & /*e*/, const event_place & /*at*/) {}
};

struct stream_options {
    std::size_t chunk = 65536;       // bytes read at a time
    std::size_t max_line = 8u << 20; // longest element that must be held whole
    bool raw = false;                // content unsplit, as the body
    bool progress = false;           // a progress line when standard error is a terminal
};

struct stream_totals {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
};

// Reads `input` to its end and hands every event to `sink`. Throws input_error naming the
// input, the packet, the byte offset with its line and column, and the parser's code when
// the stream is malformed, truncated or holds an element without a length longer than
// max_line; the outcome is the same whatever the chunk size.
stream_totals read_stream(input_file &input, event_sink &sink, const stream_options &options);

} // namespace mesk_tool
