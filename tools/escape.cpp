#include "escape.hpp"

namespace mesk_tool {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string &out, unsigned char c) {
    out += hex_digits[c >> 4];
    out += hex_digits[c & 15];
}

// Appends an ASCII run with "\n", "\t", "\r", "\"" and "\\" escaped; every other control byte
// (and DEL when `del` is set) goes to `other`.
template <class Other>
void append_ascii(std::string &out, std::string_view run, bool del, Other other) {
    const auto *p = reinterpret_cast<const unsigned char *>(run.data());
    const auto *const end = p + run.size();
    while (p != end) {
        const unsigned char *plain = scan::skip_plain(p, end, del);
        out.append(reinterpret_cast<const char *>(p), static_cast<std::size_t>(plain - p));
        if (plain == end) break;
        switch (*plain) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: other(*plain); break;
        }
        p = plain + 1;
    }
}

unsigned char byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// Whether the four bytes from the start of `text` are U+10FF80 to U+10FFFF, the code points
// that stand for single bytes.
bool stands_for_a_byte(std::string_view text) {
    return byte(text, 0) == 0xf4 && byte(text, 1) == 0x8f && byte(text, 2) >= 0xbe;
}

// The splitter's pieces written in the readable or the json style of string_writer.
struct styled_sink {
    std::string &out;
    bool json;

    void ascii(std::string_view run) {
        append_ascii(out, run, !json, [this](unsigned char c) {
            out += json ? "\\u00" : "\\x";
            append_hex_byte(out, c);
        });
    }
    void sequence(std::string_view bytes) {
        // Byte by byte: in JSON U+10FF80 to U+10FFFF, which stand for single bytes; readable,
        // the C1 control characters, which would act on a terminal.
        const bool as_bytes = json ? bytes.size() == 4 && stands_for_a_byte(bytes)
                                   : byte(bytes, 0) == 0xc2 && byte(bytes, 1) < 0xa0;
        if (!as_bytes) {
            out.append(bytes);
            return;
        }
        for (const char c : bytes)
            stray(static_cast<unsigned char>(c));
    }
    void stray(unsigned char c) {
        out += json ? "\\udbff\\udf" : "\\x";
        append_hex_byte(out, c);
    }
};

} // namespace

void string_writer::piece(std::string_view bytes) {
    split_.feed(bytes, styled_sink{out_, style_ == json});
}

void string_writer::end() {
    split_.finish(styled_sink{out_, style_ == json});
    out_ += '"';
}

std::string quote(std::string_view bytes) {
    std::string out;
    string_writer writer(out, string_writer::readable);
    writer.begin();
    writer.piece(bytes);
    writer.end();
    return out;
}

std::string from_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // In well-formed UTF-8, 0xf4 only ever leads a four-byte sequence.
        if (i + 3 < text.size() && stands_for_a_byte(text.substr(i))) {
            out += static_cast<char>(0x80 + ((byte(text, i + 2) & 1) << 6) +
                                     (byte(text, i + 3) & 0x3f));
            i += 4;
            continue;
        }
        out += text[i++];
    }
    return out;
}

} // namespace mesk_tool
