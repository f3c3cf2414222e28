// Packet check: whether an assembled packet reads back exactly as given, and where it would not.
// The rules mirror what the renderer writes and what the packet parser accepts; the check reads
// only the bytes a rule needs and writes nothing but the caller's result record.
#include "mesk.h"

#include "bytes.hpp"
#include "framing.hpp"
#include "scan.hpp"

namespace {

struct fault {
    mesk_packet_check_rc code = MESK_PACKET_CHECK_OK;
    mesk_packet_place place = MESK_PACKET_PLACE_NONE;
    mesk_packet_field field = MESK_PACKET_FIELD_NONE;
    size_t index = 0;
    size_t offset = 0;

    explicit operator bool() const noexcept { return code != MESK_PACKET_CHECK_OK; }
};

[[nodiscard]] constexpr fault at(mesk_packet_check_rc code, mesk_packet_place place,
                                 size_t offset = 0) noexcept {
    return {code, place, MESK_PACKET_FIELD_NONE, 0, offset};
}

// Offset of the first byte of `s` that is not a name character, or s.length when there is none.
[[nodiscard]] size_t name_end(const mesk_string &s) noexcept {
    return static_cast<size_t>(mesk::name_end(s.data, 0, s.length));
}

using mesk::begins_with_terminator_line;
using mesk::find_terminator_line;

// A modifier line reads back as written when its glyph and name are what a reader expects and
// its value is framed: by its length, or by the "\n" that ends the line.
[[nodiscard]] fault check_modifier(const mesk_modifier &m, bool routing) noexcept {
    fault f;
    f.place = routing ? MESK_PACKET_PLACE_ROUTING : MESK_PACKET_PLACE_ENTITY;
    if (!mesk::is_glyph(m.oper)) {
        f.code = MESK_PACKET_CHECK_ERR_GLYPH;
        f.field = MESK_PACKET_FIELD_OPER;
        return f;
    }
    const size_t name_ok = name_end(m.name);
    if (m.name.length == 0 || name_ok != m.name.length) {
        f.code = MESK_PACKET_CHECK_ERR_NAME;
        f.field = MESK_PACKET_FIELD_NAME;
        f.offset = name_ok == m.name.length ? 0 : name_ok;
        return f;
    }
    // The renderer writes a value length for any non-empty value whose flag is not OMITTED.
    const bool length_written = m.value.length != 0 && m.flag != MESK_LENGTH_OMITTED;
    if (routing && length_written) {
        f.code = MESK_PACKET_CHECK_ERR_ROUTING_LENGTH;
        f.field = MESK_PACKET_FIELD_FLAG;
        return f;
    }
    if (!length_written) {
        const size_t newline =
            static_cast<size_t>(mesk::find_byte(m.value.data, 0, m.value.length, '\n'));
        if (newline != m.value.length) {
            f.code = MESK_PACKET_CHECK_ERR_UNFRAMED;
            f.field = MESK_PACKET_FIELD_VALUE;
            f.offset = newline;
            return f;
        }
    }
    return {};
}

[[nodiscard]] fault check_header(const mesk_header &header, bool routing) noexcept {
    for (size_t i = 0; i < header.count; ++i) {
        fault f = check_modifier(header.modifiers[i], routing);
        if (f) {
            f.index = i;
            return f;
        }
    }
    return {};
}

// Without a content length a reader ends the body at the first "\n|\n" around it: the method
// line's "\n" before it and its own "\n" after it take part.
[[nodiscard]] fault check_unframed_body(const mesk_string &body) noexcept {
    const size_t n = body.length;
    if (n == 0) return {};
    if ((n == 1 && body.data[0] == '|') || begins_with_terminator_line(body))
        return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, 0);
    const size_t inside = find_terminator_line(body);
    if (inside != n) return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, inside);
    if (n >= 2 && body.data[n - 2] == '\n' && body.data[n - 1] == '|')
        return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, n - 2);
    return {};
}

// Raw content without a content length ends at its first "\n" followed by the terminator line
// (or at a terminator line at its start), that "\n" included.
[[nodiscard]] fault check_unframed_content(const mesk_string &content) noexcept {
    const size_t n = content.length;
    if (begins_with_terminator_line(content))
        return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_CONTENT, 0);
    const size_t inside = find_terminator_line(content);
    if (inside != n)
        return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_CONTENT, inside);
    if (content.data[n - 1] != '\n')
        return at(MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_CONTENT, n - 1);
    return {};
}

[[nodiscard]] fault check_packet(const mesk_packet &p) noexcept {
    // The renderer writes the content length unless the flag is OMITTED.
    const bool content_length_written = p.flag != MESK_LENGTH_OMITTED;
    if (fault f = check_header(p.routing, true)) return f;
    if (p.content.length != 0)
        return content_length_written ? fault{} : check_unframed_content(p.content);
    if (p.stateop != 0 && p.stateop != '=' && p.stateop != '?')
        return at(MESK_PACKET_CHECK_ERR_STATE, MESK_PACKET_PLACE_STATE);
    if (fault f = check_header(p.entity, false)) return f;
    const size_t method_ok = name_end(p.method);
    if (method_ok != p.method.length)
        return at(MESK_PACKET_CHECK_ERR_METHOD, MESK_PACKET_PLACE_METHOD, method_ok);
    if (p.method.length == 0 && p.body.length != 0)
        return at(MESK_PACKET_CHECK_ERR_NO_METHOD, MESK_PACKET_PLACE_BODY);
    return content_length_written ? fault{} : check_unframed_body(p.body);
}

} // namespace

extern "C" {

mesk_packet_check_rc mesk_packet_check(const mesk_packet *packet,
                                       mesk_packet_check_result *result) {
    const fault f = check_packet(*packet);
    if (result != nullptr) *result = {f.code, f.place, f.field, f.index, f.offset};
    return f.code;
}

} // extern "C"
