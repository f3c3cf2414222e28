// A stream of packets read from a file in chunks through mesk::stream_reader and reported,
// piece by piece as the bytes arrive, to an event handler.
#pragma once

#include "input.hpp"

#include <cstdint>
#include <string_view>

namespace mesk_tool {

// What a packet is made of, in stream order. Strings are valid during the call only.
class packet_events {
  public:
    virtual ~packet_events() = default;
    virtual void packet_begin(std::uint64_t /*number*/, std::uint64_t /*offset*/) {}
    virtual void routing(char /*oper*/, std::string_view /*name*/, std::string_view /*value*/) {}
    // Once per packet that has a content-length line followed by content, before the content;
    // `written` tells whether the line holds the length.
    virtual void content(bool /*written*/, std::uint64_t /*length*/) {}
    virtual void state(char /*oper*/) {}
    // An entity modifier; `counted` when its value length is written. `length` is the value's
    // length, announced or (without one) that of the value, which then comes in one piece.
    virtual void entity_begin(char /*oper*/, std::string_view /*name*/, bool /*counted*/,
                              std::uint64_t /*length*/) {}
    virtual void entity_piece(std::string_view /*bytes*/) {}
    virtual void entity_end() {}
    virtual void method(std::string_view /*name*/) {}
    // The body (or, when reading raw, the whole content), in pieces; body_end follows.
    virtual void body_piece(std::string_view /*bytes*/) {}
    virtual void body_end() {}
    virtual void packet_end(std::uint64_t /*end_offset*/) {}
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

// Reads `input` to its end and reports every packet to `events`. Throws input_error naming
// the input, the packet, the byte offset with its line and column, and the parser's code when
// the stream is malformed, truncated or holds an element without a length longer than
// max_line; the outcome is the same whatever the chunk size.
stream_totals read_stream(input_file &input, packet_events &events, const stream_options &options);

} // namespace mesk_tool
