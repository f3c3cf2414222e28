// Byte strings written as text: quoted for people, or as JSON strings that keep every byte.
// Both take their bytes in pieces, so a value is written as it arrives and a UTF-8 sequence
// cut between two pieces comes out exactly as if it had come whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mesk_tool {

// Splits bytes into ASCII bytes, complete well-formed UTF-8 sequences and bytes that belong to
// no well-formed sequence (each reported on its own, so nothing is lost). Holds at most three
// bytes of a sequence that has not ended yet.
class utf8_splitter {
  public:
    template <class Sink> void feed(std::string_view bytes, Sink &&sink);
    // Reports the bytes of an unfinished sequence as bytes of no sequence.
    template <class Sink> void finish(Sink &&sink);

  private:
    template <class Sink> void flush_pending(Sink &sink);

    unsigned char pending_[4] = {};
    int have_ = 0;                        // bytes of the sequence held
    int need_ = 0;                        // continuation bytes still due
    unsigned char lo_ = 0x80, hi_ = 0xbf; // range of the next continuation byte
};

// A quoted string for the readable output: printable ASCII and well-formed UTF-8 as they are,
// "\n", "\t", "\r", "\"" and "\\" escaped, every other byte as "\xHH".
class quoted {
  public:
    explicit quoted(std::string &out) : out_(out) {}
    void begin() { out_ += '"'; }
    void piece(std::string_view bytes);
    void end();

  private:
    std::string &out_;
    utf8_splitter split_;
};

// A JSON string that keeps every byte: well-formed UTF-8 as it is, and each byte that is not
// part of well-formed UTF-8 as the escape pair "\udbff\udfHH" (the code point U+10FFHH, HH
// being the byte). Text that itself holds U+10FF80 to U+10FFFF is written byte by byte the same
// way, so every such code point reads back as one byte (see from_json_text).
class json_string {
  public:
    explicit json_string(std::string &out) : out_(out) {}
    void begin() { out_ += '"'; }
    void piece(std::string_view bytes);
    void end();

  private:
    std::string &out_;
    utf8_splitter split_;
};

// The whole of `bytes` as a quoted string or a JSON string.
std::string quote(std::string_view bytes);
std::string json_quote(std::string_view bytes);

// The bytes a JSON string written by json_string stands for: `text` is its UTF-8 content as a
// JSON parser hands it out, and every code point U+10FF80 to U+10FFFF becomes the one byte
// 0x80 to 0xFF.
std::string from_json_text(std::string_view text);

template <class Sink> void utf8_splitter::flush_pending(Sink &sink) {
    for (int i = 0; i < have_; ++i)
        sink.stray(pending_[i]);
    have_ = 0;
    need_ = 0;
    lo_ = 0x80;
    hi_ = 0xbf;
}

template <class Sink> void utf8_splitter::feed(std::string_view bytes, Sink &&sink) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (need_ != 0) {
            if (c < lo_ || c > hi_) {
                flush_pending(sink); // the byte is looked at again as a start
                continue;
            }
            pending_[have_++] = c;
            lo_ = 0x80;
            hi_ = 0xbf;
            ++i;
            if (--need_ == 0) {
                sink.sequence(std::string_view(reinterpret_cast<const char *>(pending_),
                                               static_cast<std::size_t>(have_)));
                have_ = 0;
            }
            continue;
        }
        if (c < 0x80) {
            // A run of ASCII goes out at once.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80)
                ++end;
            sink.ascii(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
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

template <class Sink> void utf8_splitter::finish(Sink &&sink) {
    flush_pending(sink);
}

} // namespace mesk_tool
