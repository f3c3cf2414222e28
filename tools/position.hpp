// Where an error stands in a stream, as people look for it: line and column besides the byte
// offset, and what is odd about the input as a whole (CRLF line ends, or not MESK at all).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mesk_tool {

// Counts lines over the input as a reader passes it, so that the line and column of any
// offset not yet passed can be told from the bytes still ahead.
class line_counter {
  public:
    struct place {
        std::uint64_t line;   // from 1
        std::uint64_t column; // from 1, in bytes
    };

    // The offset up to which lines are counted.
    std::uint64_t counted() const noexcept { return counted_; }
    // Counts `bytes`, the input from counted() on.
    void advance(std::string_view bytes) noexcept;
    // Line and column of `offset` (at least counted()); `ahead` is the input from counted() on.
    place at(std::uint64_t offset, std::string_view ahead) const noexcept;

  private:
    std::uint64_t counted_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;
};

// The first bytes of a stream, kept to say what kind of input it is when it fails.
class input_sniff {
  public:
    void add(std::string_view bytes);
    // "; the input has CRLF line ends ..." and the like, or "" when nothing is odd.
    // `first_packet` tells whether the error lies in the stream's first packet.
    std::string hints(bool first_packet) const;

  private:
    std::string head_;
};

} // namespace mesk_tool
