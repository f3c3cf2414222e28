// Where an error stands in a stream, as people look for it: line and column besides the byte
// offset, and what is odd about the input as a whole (CRLF line ends, or not MESK at all).
#pragma once

#include <cstdint>
#include <cstring>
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
    void advance(std::string_view bytes) noexcept {
        const char *p = bytes.data();
        const char *const end = p + bytes.size();
        while (const void *newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            p = static_cast<const char *>(newline) + 1;
            ++line_;
            line_start_ = counted_ + static_cast<std::uint64_t>(p - bytes.data());
        }
        counted_ += bytes.size();
    }

    // Line and column of `offset` (at least counted()); `ahead` is the input from counted() on.
    place at(std::uint64_t offset, std::string_view ahead) const noexcept {
        line_counter to = *this;
        if (offset > counted_)
            to.advance(ahead.substr(0, static_cast<std::size_t>(offset - counted_)));
        return {to.line_, offset - to.line_start_ + 1};
    }

  private:
    std::uint64_t counted_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;
};

// The first bytes of a stream, kept to say what kind of input it is when it fails.
class input_sniff {
  public:
    void add(std::string_view bytes) {
        if (head_.size() < head_size) head_.append(bytes.substr(0, head_size - head_.size()));
    }

    // "; the input has CRLF line ends ..." and the like, or "" when nothing is odd.
    // `first_packet` tells whether the error lies in the stream's first packet.
    std::string hints(bool first_packet) const {
        std::string out;
        const std::size_t newline = head_.find('\n');
        if (newline != std::string::npos && newline > 0 && head_[newline - 1] == '\r')
            out += "; the input has CRLF line ends, where MESK ends lines with LF alone";
        // A stream begins with a routing modifier's glyph, an empty or a content-length line,
        // or "|".
        if (first_packet && !head_.empty() && (head_[0] == '\0' || !std::strchr(begins, head_[0])))
            out += "; the input does not look like MESK at all";
        return out;
    }

  private:
    static constexpr std::size_t head_size = 256;
    static constexpr const char *begins = "!+-:=?@0123456789\n|";
    std::string head_;
};

} // namespace mesk_tool
