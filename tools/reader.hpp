// Reading a stream of packets in fixed-size chunks through the parser's join loop, turning the
// parser's events into calls on an event handler, and the errors the tool reports.
#pragma once

#include "mesk.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_tool {

// Input that is not what it should be: a malformed or truncated stream, bad JSON, a bad
// uniform. The message is one line, without the program name.
class input_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written.
class io_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where bytes come from: read up to `length` bytes, 0 only at the end.
class byte_source {
  public:
    virtual ~byte_source() = default;
    virtual std::size_t read(char *buffer, std::size_t length) = 0;
};

class file_source : public byte_source {
  public:
    // "-" is standard input. Throws io_error when the file cannot be opened.
    explicit file_source(const std::string &path);
    ~file_source() override;
    file_source(const file_source &) = delete;
    file_source &operator=(const file_source &) = delete;
    std::size_t read(char *buffer, std::size_t length) override;
    const std::string &name() const { return name_; }

  private:
    std::FILE *file_;
    std::string name_;
};

class memory_source : public byte_source {
  public:
    explicit memory_source(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char *buffer, std::size_t length) override;

  private:
    std::string_view bytes_;
};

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

struct reader_options {
    std::size_t chunk = 65536;       // bytes read at a time
    std::size_t max_line = 8u << 20; // longest element that must be held whole
    std::uint8_t flags = 0;          // mesk_parse_flag bits
    std::string name = "-";          // the input's name in messages
};

struct stream_totals {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
};

// Reads `source` to its end and reports every packet to `events`. Throws input_error naming
// the packet, the stream offset and the parser's code when the stream is malformed, truncated
// or holds an element without a length longer than max_line.
stream_totals read_packets(byte_source &source, packet_events &events,
                           const reader_options &options);

} // namespace mesk_tool
