// Writing bytes into a renderer's buffer, each piece once at its final place and never past
// the end of the record's length.
#pragma once

#include "mesk.h"

#include "digits.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// MESK_NO_WIDE_COPY (the build option MESK_WIDE_COPY=OFF) keeps the portable copy alone, so
// that the tests prove it on machines that would choose the wide one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(MESK_NO_WIDE_COPY)
#include <immintrin.h>
#define MESK_WIDE_COPY 1
// The instructions the wide copy needs; functions that inline it carry the same target.
#define MESK_WIDE_TARGET __attribute__((target("avx512bw,avx512vl,bmi2")))
#else
#define MESK_WIDE_COPY 0
#endif

// For the functions that write a line piece by piece: kept inline, their write position
// stays in a register instead of memory that every byte stored could alias.
#if defined(__GNUC__) || defined(__clang__)
#define MESK_INLINE inline __attribute__((always_inline))
#else
#define MESK_INLINE inline
#endif

namespace mesk {

// Copies that read exactly the source's n bytes and write exactly n bytes at out. Pieces up
// to 32 bytes (names, most values) go as two fixed-size moves that overlap in the middle,
// which the compiler inlines, instead of a call.
struct narrow_copy {
    MESK_INLINE static void copy(char *out, const char *in, size_t n) noexcept {
        if (n > 32) {
            std::memcpy(out, in, n);
        } else if (n >= 16) {
            move_ends<16>(out, in, n);
        } else if (n >= 8) {
            move_ends<8>(out, in, n);
        } else if (n >= 4) {
            move_ends<4>(out, in, n);
        } else if (n != 0) {
            // 1 to 3 bytes: the first, the middle and the last, which may coincide.
            const char first = in[0], middle = in[n / 2], last = in[n - 1];
            out[0] = first;
            out[n / 2] = middle;
            out[n - 1] = last;
        }
    }

  private:
    template <size_t W>
    MESK_INLINE static void move_ends(char *out, const char *in, size_t n) noexcept {
        char head[W], tail[W];
        std::memcpy(head, in, W);
        std::memcpy(tail, in + n - W, W);
        std::memcpy(out, head, W);
        std::memcpy(out + n - W, tail, W);
    }
};

#if MESK_WIDE_COPY
// Copies any piece up to 32 bytes with one masked 32-byte load and one masked 32-byte store:
// the mask stops both at the piece's end, so no byte past the source is read (nor can it
// fault) and no byte past the piece is written, and no branch depends on the piece's size.
// Longer pieces go as 32-byte moves, the last one ending where the piece ends.
struct wide_copy {
    MESK_WIDE_TARGET static void copy(char *out, const char *in, size_t n) noexcept {
        if (n <= 32) {
            // An empty piece may point anywhere, even nowhere; a load with an empty mask from
            // an unmapped address does not fault but costs a microcode assist, so it loads
            // from a block of constant zeros instead.
            static constexpr char nothing[32] = {};
            const char *const from = n != 0 ? in : nothing;
            const __mmask32 mask = _bzhi_u32(~0u, static_cast<unsigned>(n));
            _mm256_mask_storeu_epi8(out, mask, _mm256_maskz_loadu_epi8(mask, from));
        } else if (n <= 512) {
            const char *const last = in + n - 32;
            char *const last_out = out + n - 32;
            for (; in < last; in += 32, out += 32)
                move32(out, in);
            move32(last_out, last);
        } else {
            std::memcpy(out, in, n);
        }
    }

  private:
    MESK_WIDE_TARGET static void move32(char *out, const char *in) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)));
    }
};
#endif

// A write position and the end of the bytes it may write. A renderer asks fits() before each
// line or piece, so nothing lands past `end` even for a record changed after assembly whose
// computed lengths no longer match its pieces.
template <class Copy> class sink {
  public:
    MESK_INLINE sink(char *begin, char *end) noexcept : out_(begin), end_(end) {}

    [[nodiscard]] MESK_INLINE bool fits(size_t n) const noexcept {
        return n <= static_cast<size_t>(end_ - out_);
    }
    [[nodiscard]] MESK_INLINE size_t room() const noexcept {
        return static_cast<size_t>(end_ - out_);
    }
    [[nodiscard]] MESK_INLINE char *position() const noexcept { return out_; }
    [[nodiscard]] MESK_INLINE char *end() const noexcept { return end_; }

    // The writes below are made only where fits() said they have room.
    MESK_INLINE void bytes(const char *data, size_t n) noexcept {
        Copy::copy(out_, data, n);
        out_ += n;
    }
    MESK_INLINE void bytes(const mesk_string &s) noexcept { bytes(s.data, s.length); }
    MESK_INLINE void byte(char c) noexcept { *out_++ = c; }
    MESK_INLINE void decimal(std::uint64_t n) noexcept { out_ = write_decimal(out_, n); }
    MESK_INLINE void skip(size_t n) noexcept { out_ += n; }

  private:
    char *out_;
    char *const end_;
};

} // namespace mesk
