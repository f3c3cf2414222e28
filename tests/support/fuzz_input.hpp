// The fuzz targets' view of their input: the fuzzer's bytes as a sequence of choices, exactly
// sized heap buffers, and cut points for streaming; and a test whether a string lies inside a
// buffer.
#pragma once

#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace mesk_test {

// True when the `length` bytes at `data` lie inside [begin, begin + size). An empty range
// passes when it is null or points into the buffer or at its end.
inline bool inside(const char *data, size_t length, const char *begin, size_t size) {
    const auto p = reinterpret_cast<std::uintptr_t>(data);
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    if (length == 0 && data == nullptr) return true;
    return p >= b && p - b <= size && length <= size - (p - b);
}

inline bool inside(const mesk_string &s, const char *begin, size_t size) {
    return inside(s.data, s.length, begin, size);
}

inline bool inside(const mesk_string &s, std::string_view buffer) {
    return inside(s.data, s.length, buffer.data(), buffer.size());
}

// Hands out the fuzzer's bytes as choices, front to back; reads past the end give zeros and
// empty strings, so every input describes some case.
class byte_reader {
  public:
    byte_reader(const std::uint8_t *data, size_t size)
        : data_(reinterpret_cast<const char *>(data)), size_(size) {}

    size_t remaining() const { return size_ - position_; }

    std::uint8_t byte() {
        return position_ < size_ ? static_cast<std::uint8_t>(data_[position_++]) : 0;
    }

    // A number in [0, n) for n from 1 to 256.
    size_t below(size_t n) { return byte() % n; }

    // Up to `length` of the next bytes.
    std::string_view bytes(size_t length) {
        if (length > remaining()) length = remaining();
        const std::string_view s(data_ + position_, length);
        position_ += length;
        return s;
    }

    // A length byte, then that many bytes; the length 255 takes everything that is left.
    std::string_view string() {
        const std::uint8_t length = byte();
        return bytes(length == 255 ? remaining() : length);
    }

    std::string_view rest() { return bytes(remaining()); }

  private:
    const char *data_;
    size_t size_;
    size_t position_ = 0;
};

// Heap memory of exactly the size asked for, so that the sanitizer reports any access past it.
class exact_buffer {
  public:
    explicit exact_buffer(size_t size, char fill = '\0')
        : bytes_(std::make_unique<char[]>(size)), size_(size) {
        if (size != 0) std::memset(bytes_.get(), fill, size);
    }
    explicit exact_buffer(std::string_view bytes) : exact_buffer(bytes.size()) {
        if (!bytes.empty()) std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    }

    char *data() { return bytes_.get(); }
    const char *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// Increasing cut points strictly inside [0, length) derived from `control`: its first byte
// picks whole (no cut), every byte, or steps of 1 to 64 taken from the following bytes in turn.
inline std::vector<size_t> cut_points(std::string_view control, size_t length) {
    std::vector<size_t> cuts;
    if (control.empty() || length < 2) return cuts;
    const auto mode = static_cast<std::uint8_t>(control[0]) % 4;
    if (mode == 0) return cuts;
    if (mode == 1 || control.size() == 1) {
        for (size_t at = 1; at < length; ++at)
            cuts.push_back(at);
        return cuts;
    }
    size_t at = 0;
    for (size_t i = 1;; i = i + 1 < control.size() ? i + 1 : 1) {
        at += 1 + static_cast<std::uint8_t>(control[i]) % 64;
        if (at >= length) break;
        cuts.push_back(at);
    }
    return cuts;
}

} // namespace mesk_test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size);
