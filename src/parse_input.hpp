// Reading steps shared by every incremental parser: a cursor over the caller's buffer that
// never passes its end, with names, decimals, delimiters and pieces of an announced length,
// and the record operations that set a buffer and return the unparsed rest.
#pragma once

#include "mesk.h"

#include "bytes.hpp"
#include "digits.hpp"
#include "scan.hpp"

#include <cstdint>
#include <cstring>

namespace mesk {

enum class decimal_read : std::uint8_t {
    done,     // digits read; the cursor is on the byte after them
    partial,  // the buffer ends among the digits
    overflow, // the value would pass 2^64 - 1; the cursor is on the digit that would
};

struct input {
    const char *data;
    std::uint64_t length;
    std::uint64_t cursor;

    [[nodiscard]] bool at_end() const noexcept { return cursor >= length; }
    [[nodiscard]] std::uint64_t unparsed() const noexcept { return length - cursor; }
    [[nodiscard]] char byte() const noexcept { return data[cursor]; }
    [[nodiscard]] const char *here() const noexcept { return data + cursor; }
    [[nodiscard]] char byte_at(std::uint64_t offset) const noexcept { return data[offset]; }

    [[nodiscard]] mesk_string span(std::uint64_t from, std::uint64_t to) const noexcept {
        return mesk_string{static_cast<size_t>(to - from), data + from};
    }

    // Steps over name characters; false when the buffer ends among them.
    [[nodiscard]] bool skip_name() noexcept {
        cursor = name_end(data, cursor, length);
        return cursor < length;
    }

    // Reads a decimal starting at the cursor (no digit there reads as 0).
    // Inlined: the packet parser's fast paths read their lengths with it too.
    [[nodiscard, gnu::always_inline]] decimal_read read_decimal(std::uint64_t &value) noexcept {
        value = 0;
        for (; cursor < length && is_digit(data[cursor]); ++cursor) {
            if (!decimal_push(value, static_cast<unsigned char>(data[cursor])))
                return decimal_read::overflow;
        }
        return cursor < length ? decimal_read::done : decimal_read::partial;
    }

    // Offset of the first `delimiter` at or after `from`, or `length` when the buffer holds none.
    [[nodiscard]] std::uint64_t find(char delimiter, std::uint64_t from) const noexcept {
        return find_byte(data, from, length, delimiter);
    }

    // Hands out the next piece of a value whose `rest` bytes are still due: all of them when
    // they are at hand, else everything up to the end of the buffer. The rest is compared with
    // the unparsed bytes, so no announced length can reach past the buffer.
    [[nodiscard]] mesk_string take(std::uint64_t rest) noexcept {
        const std::uint64_t n = rest <= unparsed() ? rest : unparsed();
        const mesk_string piece{static_cast<size_t>(n), data + cursor};
        cursor += n;
        return piece;
    }
};

// The record operations every parser offers: a new buffer with the cursor at its start, and
// the unparsed rest (a cursor set past the end by hand is clamped rather than wrapped).
template <class State> void buffer_set(State &state, const char *data, size_t length) noexcept {
    state.buffer = {length, data};
    state.cursor = 0;
}

template <class State> [[nodiscard]] mesk_string remaining(const State &state) noexcept {
    const std::uint64_t cursor =
        state.cursor < state.buffer.length ? state.cursor : state.buffer.length;
    return {static_cast<size_t>(state.buffer.length - cursor), state.buffer.data + cursor};
}

} // namespace mesk
