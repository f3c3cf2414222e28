// Byte strings written as text: quoted for people, or as JSON strings that keep every byte.
// Both take their bytes in pieces, so a value is written as it arrives and a UTF-8 sequence
// cut between two pieces comes out exactly as if it had come whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mesk_tool {

// Word-at-a-time scans over the hot path: long values are mostly plain ASCII.
namespace scan {

inline std::uint64_t word(const unsigned char *p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;

// Nonzero when some byte of the word is zero.
inline std::uint64_t has_zero(std::uint64_t w) {
    return (w - ones) & ~w & highs;
}
inline std::uint64_t has_byte(std::uint64_t w, unsigned char c) {
    return has_zero(w ^ (ones * c));
}

// The first byte at or after `p` that is not ASCII, or `end`.
inline const unsigned char *skip_ascii(const unsigned char *p, const unsigned char *end) {
    while (end - p >= 8 && (word(p) & highs) == 0)
        p += 8;
    while (p != end && *p < 0x80)
        ++p;
    return p;
}

// The first byte at or after `p` in an ASCII run that needs an escape: a control byte, the
// quote, the backslash, and DEL when `del` is set.
inline const unsigned char *skip_plain(const unsigned char *p, const unsigned char *end, bool del) {
    while (end - p >= 8) {
        const std::uint64_t w = word(p);
        // Bytes below 0x20 (the run holds no byte of 0x80 or more).
        if (((w - ones * 0x20) & ~w & highs) != 0 || has_byte(w, '"') || has_byte(w, '\\') ||
            (del && has_byte(w, 0x7f)))
            break;
        p += 8;
    }
    while (p != end && *p >= 0x20 && *p != '"' && *p != '\\' && !(del && *p == 0x7f))
        ++p;
    return p;
}

} // namespace scan

// Splits bytes into ASCII bytes, complete well-formed UTF-8 sequences and bytes that belong to
// no well-formed sequence (each reported on its own, so nothing is lost). Holds at most three
// bytes of a sequence that has not ended yet.
class utf8_splitter {
  public:
    template <class Sink> void feed(std::string_view bytes, Sink &&sink) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *const end = p + bytes.size();
        while (p != end) {
            const unsigned char c = *p;
            if (need_ != 0) {
                if (c < lo_ || c > hi_) {
                    flush_pending(sink); // the byte is looked at again as a start
                    continue;
                }
                pending_[have_++] = c;
                lo_ = 0x80;
                hi_ = 0xbf;
                ++p;
                if (--need_ == 0) {
                    sink.sequence(std::string_view(reinterpret_cast<const char *>(pending_),
                                                   static_cast<std::size_t>(have_)));
                    have_ = 0;
                }
                continue;
            }
            if (c < 0x80) {
                // A run of ASCII goes out at once.
                const unsigned char *run_end = scan::skip_ascii(p + 1, end);
                sink.ascii(std::string_view(reinterpret_cast<const char *>(p),
                                            static_cast<std::size_t>(run_end - p)));
                p = run_end;
                continue;
            }
            ++p;
            if (c >= 0xc2 && c <= 0xdf) {
                need_ = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                need_ = 2;
                if (c == 0xe0) lo_ = 0xa0; // no overlong forms
                if (c == 0xed) hi_ = 0x9f; // no surrogates
            } else if (c >= 0xf0 && c <= 0xf4) {
                need_ = 3;
                if (c == 0xf0) lo_ = 0x90;
                if (c == 0xf4) hi_ = 0x8f; // nothing past U+10FFFF
            } else {
                sink.stray(c);
                continue;
            }
            pending_[0] = c;
            have_ = 1;
        }
    }

    // Reports the bytes of an unfinished sequence as bytes of no sequence.
    template <class Sink> void finish(Sink &&sink) { flush_pending(sink); }

  private:
    template <class Sink> void flush_pending(Sink &sink) {
        for (int i = 0; i < have_; ++i)
            sink.stray(pending_[i]);
        have_ = 0;
        need_ = 0;
        lo_ = 0x80;
        hi_ = 0xbf;
    }

    unsigned char pending_[4] = {};
    int have_ = 0;                        // bytes of the sequence held
    int need_ = 0;                        // continuation bytes still due
    unsigned char lo_ = 0x80, hi_ = 0xbf; // range of the next continuation byte
};

// A string written in pieces as it arrives, in one of two styles:
// - readable: printable ASCII and well-formed UTF-8 as they are, "\n", "\t", "\r", "\"" and "\\"
//   escaped, every other byte as "\xHH";
// - json: a JSON string that keeps every byte: well-formed UTF-8 as it is, and each byte that is
//   not part of well-formed UTF-8 as the escape pair "\udbff\udfHH" (the code point U+10FFHH, HH
//   being the byte). Text that itself holds U+10FF80 to U+10FFFF is written byte by byte the
//   same way, so every such code point reads back as one byte (see from_json_text).
class string_writer {
  public:
    enum style {
        readable,
        json
    };

    string_writer(std::string &out, style kind) : out_(out), style_(kind) {}
    void begin() { out_ += '"'; }
    void piece(std::string_view bytes);
    void end();

  private:
    std::string &out_;
    style style_;
    utf8_splitter split_;
};

// The whole of `bytes` as a quoted string.
std::string quote(std::string_view bytes);

// The bytes a JSON string written in the json style stands for: `text` is its UTF-8 content as a
// JSON parser hands it out, and every code point U+10FF80 to U+10FFFF becomes the one byte
// 0x80 to 0xFF.
std::string from_json_text(std::string_view text);

} // namespace mesk_tool
