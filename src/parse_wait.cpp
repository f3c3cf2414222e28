// What a packet parser that asked for more input waits for, so that a caller calls it again
// only once a byte that can end the pending element has arrived, looking at each new byte once.
#include "mesk.h"

#include "bytes.hpp"
#include "scan.hpp"

#include <cstdint>
#include <cstring>

static_assert(sizeof(mesk_parse_wait_for) == 4, "enumerations are 32-bit");

namespace {

using mesk::is_digit;
using mesk::is_glyph;

// Walks the pending bytes from the cursor as the parser read them, up to the run in which the
// buffer ends. Only the short parts of an element are walked (glyph, name, length digits):
// a value or body that has begun runs to the end of the buffer, since the parser found no end.
class pending_walk {
  public:
    explicit pending_walk(const mesk_parse_state &s) noexcept
        : s_(s), data_(s.buffer.data),
          length_(s.buffer.length), from_(s.cursor < s.buffer.length ? s.cursor : s.buffer.length) {
    }

    [[nodiscard]] mesk_parse_wait run() const noexcept {
        uint64_t p = from_;
        switch (s_.part) {
        case MESK_PART_NEW_PACKET:
        case MESK_PART_ROUTING_HEADER:
            if (s_.part == MESK_PART_ROUTING_HEADER && s_.routing_length != 0 && !step(p, '\n'))
                return byte();
            if (p < length_ && is_glyph(data_[p])) return modifier(p, false);
            return length_line(p);
        case MESK_PART_LENGTH_LINE: return length_line(p);
        case MESK_PART_ENTITY_HEADER:
            if (s_.value_parsed < s_.value_length) return byte();
            if (s_.content_parsed != 0 && !step(p, '\n')) return byte();
            if (p >= length_) return byte();
            if (!is_glyph(data_[p])) return method(p);
            // A glyph alone on the first line is a state operation, decided by one more byte.
            if (s_.content_parsed == 0 && (length_ - p < 2 || data_[p + 1] == '\n'))
                return byte();
            return modifier(p, true);
        case MESK_PART_METHOD_LINE: return method(p);
        case MESK_PART_BODY: return s_.content_length_found ? byte() : body(p);
        default: return byte();
        }
    }

  private:
    // Steps over `expected` at p; false when it is not there (or the buffer ends before it).
    bool step(uint64_t &p, char expected) const noexcept {
        if (p >= length_ || data_[p] != expected) return false;
        ++p;
        return true;
    }

    [[nodiscard]] mesk_parse_wait wait(mesk_parse_wait_for until, uint64_t run,
                                       uint64_t scan) const noexcept {
        return mesk_parse_wait{run - from_, scan - from_, until};
    }

    // Nothing long is pending: any further byte may let the parser get further.
    [[nodiscard]] mesk_parse_wait byte() const noexcept {
        return wait(MESK_PARSE_WAIT_BYTE, length_, length_);
    }

    [[nodiscard]] mesk_parse_wait modifier(uint64_t p, bool entity) const noexcept {
        const uint64_t name = ++p;
        if (name >= length_) return byte();
        p = mesk::name_end(data_, name, length_);
        if (p == length_) return wait(MESK_PARSE_WAIT_NAME_END, name, length_);
        if (entity && data_[p] == ' ') {
            const uint64_t digits = ++p;
            while (p < length_ && is_digit(data_[p]))
                ++p;
            if (p == length_ && p > digits) return wait(MESK_PARSE_WAIT_DIGITS_END, digits, p);
            return byte(); // a value with its length is handed out in pieces
        }
        if (data_[p] != '\t') return byte();
        return wait(MESK_PARSE_WAIT_NEWLINE, p + 1, length_);
    }

    [[nodiscard]] mesk_parse_wait length_line(uint64_t p) const noexcept {
        if (p >= length_ || !is_digit(data_[p])) return byte();
        const uint64_t digits = p;
        while (p < length_ && is_digit(data_[p]))
            ++p;
        if (p < length_) return byte();
        return wait(MESK_PARSE_WAIT_DIGITS_END, digits, length_);
    }

    [[nodiscard]] mesk_parse_wait method(uint64_t p) const noexcept {
        const uint64_t name = p;
        p = mesk::name_end(data_, name, length_);
        if (p == length_) return wait(MESK_PARSE_WAIT_NAME_END, name, length_);
        if (p == name || data_[p] != '\n' || s_.content_length_found) return byte();
        return body(p + 1);
    }

    // A body without a content length ends at "\n|\n", or at once with "|\n" at its start:
    // with fewer than two bytes of it at hand, either may still come.
    [[nodiscard]] mesk_parse_wait body(uint64_t start) const noexcept {
        if (start >= length_ || length_ - start < 2) return byte();
        const uint64_t scan = length_ - start > 2 ? length_ - 2 : start;
        return wait(MESK_PARSE_WAIT_TERMINATOR, start, scan);
    }

    const mesk_parse_state &s_;
    const char *data_;
    uint64_t length_;
    uint64_t from_;
};

// The most significant digits a length can have: 2^64 - 1 has twenty.
constexpr uint64_t max_significant_digits = 20;

// Offset of the first byte after the digits from `from` on, or of the digit with which the
// run's value reaches twenty significant digits: there the parser may find an overflow before
// the digits end. Leading zeros count for nothing, so a run of them is scanned once. Every
// earlier look stopped short of twenty significant digits, or the parser has been called on
// exactly twenty, so all digits more than twenty before `from` are zeros: the significant
// ones are found by looking back at most twenty bytes.
uint64_t find_digits_end(const char *data, uint64_t run, uint64_t from, uint64_t length) noexcept {
    const uint64_t window = from - run > max_significant_digits ? from - max_significant_digits : run;
    uint64_t significant = 0;
    for (uint64_t p = window; p < from; ++p)
        if (significant != 0 || data[p] != '0') ++significant;
    for (uint64_t at = from; at < length; ++at) {
        if (!is_digit(data[at])) return at;
        if (significant != 0 || data[at] != '0') ++significant;
        if (significant >= max_significant_digits) return at;
    }
    return length;
}

// Offset of the first "\n|\n" that begins at or after `from`, or `length`.
uint64_t find_terminator(const char *data, uint64_t from, uint64_t length) noexcept {
    while (length - from >= 3) {
        const uint64_t at = mesk::find_byte(data, from, length - 2, '\n');
        if (at >= length - 2) break;
        if (data[at + 1] == '|' && data[at + 2] == '\n') return at;
        from = at + 1;
    }
    return length;
}

// Digits from `at` on, up to the buffer's end.
uint64_t count_digits(const char *data, uint64_t at, uint64_t length) noexcept {
    uint64_t p = at;
    while (p < length && is_digit(data[p]))
        ++p;
    return p - at;
}

} // namespace

extern "C" {

mesk_parse_wait mesk_parse_waiting(const mesk_parse_state *state) {
    return pending_walk(*state).run();
}

uint64_t mesk_parse_wait_find(mesk_parse_wait *wait, const char *data, size_t length) {
    const uint64_t from = wait->scan < length ? wait->scan : length;
    uint64_t at = length;
    switch (wait->until) {
    case MESK_PARSE_WAIT_NAME_END: at = mesk::name_end(data, from, length); break;
    case MESK_PARSE_WAIT_DIGITS_END:
        at = find_digits_end(data, wait->run < from ? wait->run : from, from, length);
        break;
    case MESK_PARSE_WAIT_NEWLINE: at = mesk::find_byte(data, from, length, '\n'); break;
    case MESK_PARSE_WAIT_TERMINATOR:
        at = find_terminator(data, from, length);
        if (at == length) {
            // A terminator may begin in the last two bytes and end in input still to come.
            const uint64_t keep = length >= 2 ? length - 2 : 0;
            wait->scan = keep > wait->run ? keep : wait->run;
            if (wait->scan < from) wait->scan = from;
            return length;
        }
        break;
    default: at = from; break; // any byte
    }
    wait->scan = at;
    return at;
}

uint64_t mesk_parse_wait_length(const mesk_parse_wait *wait, const char *data, size_t length,
                                uint8_t flags) {
    const uint64_t run = wait->run;
    if (length < run) return 0;
    if (wait->until != MESK_PARSE_WAIT_TERMINATOR) return length - run;
    // The terminator "\n|\n" may still begin at a "\n" or "\n|" that ends the bytes at hand.
    uint64_t terminator = length;
    if (length > run && data[length - 1] == '\n') terminator = length - 1;
    if (length - run >= 2 && data[length - 2] == '\n' && data[length - 1] == '|')
        terminator = length - 2;
    return terminator - run + ((flags & MESK_PARSE_RAW_CONTENT) != 0 ? 1 : 0);
}

mesk_parse_wait mesk_parse_wait_fault(const mesk_parse_state *state) {
    // The element read again from its start, in a buffer that ends at the fault.
    mesk_parse_state upto = *state;
    upto.buffer.length = static_cast<size_t>(state->cursor);
    upto.cursor = state->element_start;
    return pending_walk(upto).run();
}

uint64_t mesk_parse_length_line(const mesk_parse_state *state, uint64_t *digits) {
    uint64_t at = UINT64_MAX;
    switch (state->part) {
    case MESK_PART_NEW_PACKET:
    case MESK_PART_LENGTH_LINE: at = 0; break;
    // The cursor stands on the "\n" that ends the previous routing modifier, if any.
    case MESK_PART_ROUTING_HEADER: at = state->routing_length != 0 ? 1 : 0; break;
    default: break;
    }
    if (digits != nullptr)
        *digits = at == UINT64_MAX ? 0
                                   : count_digits(state->buffer.data, state->cursor + at,
                                                  state->buffer.length);
    return at;
}

} // extern "C"
