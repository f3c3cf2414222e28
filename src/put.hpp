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
    // Bytes past the piece that copy_with_room may write.
    static constexpr size_t overhang = 0;

    MESK_INLINE static void copy_with_room(char *out, const char *in, size_t n) noexcept {
        copy(out, nullptr, in, n);
    }

    MESK_INLINE static void copy(char *out, const char *, const char *in, size_t n) noexcept {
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
// Copies with one masked 32-byte load for any piece up to 32 bytes: the mask stops the load
// at the source's end, so no byte past it is read (nor can it fault), and no branch depends
// on the piece's size. The store writes all 32 bytes where the buffer has room for them; the
// bytes past the piece are overwritten by the pieces after it. Only within 32 bytes of the
// end is the store masked as well, so nothing past `end` is ever written.
struct wide_copy {
    [[nodiscard]] static bool available() noexcept {
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("bmi2");
    }

    static constexpr size_t overhang = 32;

    // The buffer has room for 32 bytes from `out` on, whatever n is.
    MESK_WIDE_TARGET static void copy_with_room(char *out, const char *in, size_t n) noexcept {
        if (n <= 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), load_piece(in, n));
        } else {
            copy_long(out, in, n);
        }
    }

    // Within 32 bytes of `end` the store is masked as well.
    MESK_WIDE_TARGET static void copy(char *out, const char *end, const char *in,
                                      size_t n) noexcept {
        if (n <= 32) {
            const __m256i piece = load_piece(in, n);
            if (end - out >= 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), piece);
            } else {
                _mm256_mask_storeu_epi8(out, _bzhi_u32(~0u, static_cast<unsigned>(n)), piece);
            }
        } else {
            copy_long(out, in, n);
        }
    }

  private:
    // The n bytes (at most 32) at `in`, zeros after them.
    MESK_WIDE_TARGET static __m256i load_piece(const char *in, size_t n) noexcept {
        // An empty piece may point anywhere, even nowhere; a load with an empty mask from an
        // unmapped address does not fault but costs a microcode assist, so it loads from a
        // block of constant zeros instead.
        static constexpr char nothing[32] = {};
        const char *const from = n != 0 ? in : nothing;
        return _mm256_maskz_loadu_epi8(_bzhi_u32(~0u, static_cast<unsigned>(n)), from);
    }

    // More than 32 bytes: 32-byte moves, the last one ending where the piece ends; long pieces
    // go to memcpy.
    MESK_WIDE_TARGET static void copy_long(char *out, const char *in, size_t n) noexcept {
        if (n > 512) {
            std::memcpy(out, in, n);
            return;
        }
        const char *const last = in + n - 32;
        char *const last_out = out + n - 32;
        for (; in < last; in += 32, out += 32)
            move32(out, in);
        move32(last_out, last);
    }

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
    [[nodiscard]] MESK_INLINE char *position() const noexcept { return out_; }
    [[nodiscard]] MESK_INLINE char *end() const noexcept { return end_; }

    // The writes below are made only where fits() said they have room.
    MESK_INLINE void bytes(const char *data, size_t n) noexcept {
        Copy::copy(out_, end_, data, n);
        out_ += n;
    }
    MESK_INLINE void bytes(const mesk_string &s) noexcept { bytes(s.data, s.length); }
    // Where fits() said there is room for the piece and Copy::overhang bytes more.
    MESK_INLINE void bytes_with_room(const mesk_string &s) noexcept {
        Copy::copy_with_room(out_, s.data, s.length);
        out_ += s.length;
    }
    MESK_INLINE void byte(char c) noexcept { *out_++ = c; }
    MESK_INLINE void decimal(std::uint64_t n) noexcept { out_ = write_decimal(out_, n); }
    MESK_INLINE void skip(size_t n) noexcept { out_ += n; }

  private:
    char *out_;
    char *const end_;
};

} // namespace mesk
