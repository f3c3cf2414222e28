/*
 * Turns byte offsets into lines and columns as a stream is read, with at() working on a copy so
 * that asking leaves the running count alone, and keeps the stream's first bytes for hints on odd
 * input.
 */
#include "position.hpp"

#include <cstring>

namespace mesk_tool {

void line_counter::advance(std::string_view bytes) noexcept {
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p != end) {
        const void *newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (newline == nullptr) break;
        p = static_cast<const char *>(newline) + 1;
        ++line_;
        // Offset of the byte after the newline: with 10 bytes counted and "ab\ncd" given, this
        // becomes 13, so offset 14 is column 2. counted_ must keep its old value until the loop is
        // done.
        line_start_ = counted_ + static_cast<std::uint64_t>(p - bytes.data());
    }
    counted_ += bytes.size();
}

line_counter::place line_counter::at(std::uint64_t offset, std::string_view ahead) const noexcept {
    line_counter to = *this;
    if (offset > counted_) to.advance(ahead.substr(0, static_cast<std::size_t>(offset - counted_)));
    return {to.line_, offset - to.line_start_ + 1};
}

namespace {

constexpr std::size_t head_size = 256;

// A stream begins with a routing modifier's glyph, an empty or a content-length line, or "|".
bool can_begin_a_stream(char c) {
    // strchr also matches the NUL that ends its string, so a zero byte has to be ruled out
    // separately.
    return std::strchr("!+-:=?@0123456789\n|", c) != nullptr && c != '\0';
}

} // namespace

void input_sniff::add(std::string_view bytes) {
    if (head_.size() < head_size) head_.append(bytes.substr(0, head_size - head_.size()));
}

std::string input_sniff::hints(bool first_packet) const {
    std::string out;
    const std::size_t newline = head_.find('\n');
    if (newline != std::string::npos && newline > 0 && head_[newline - 1] == '\r')
        out += "; the input has CRLF line ends, where MESK ends lines with LF alone";
    if (first_packet && !head_.empty() && !can_begin_a_stream(head_[0]))
        out += "; the input does not look like MESK at all";
    return out;
}

} // namespace mesk_tool
