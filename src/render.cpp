// Packet renderer: writes assembled packets byte for byte at their final place.
#include "mesk.h"

#include "digits.hpp"
#include "put.hpp"

namespace {

using mesk::put;

// Writes a modifier line; returns nullptr after writing the glyph alone when the name is empty.
// The record is read into locals first: stores into the output may alias it otherwise, and
// every field would be loaded again after each byte written.
char *put_modifier(char *out, const mesk_modifier &m) noexcept {
    const mesk_string name = m.name;
    const mesk_string value = m.value;
    const bool with_length = value.length != 0 && m.flag != MESK_LENGTH_OMITTED;
    out = put(out, m.oper);
    if (name.length == 0) return nullptr;
    out = put(out, name);
    if (with_length) {
        out = put(out, ' ');
        out = mesk::write_decimal(out, value.length);
    }
    out = put(out, '\t');
    out = put(out, value);
    return put(out, '\n');
}

char *put_header(char *out, const mesk_header &header) noexcept {
    const mesk_modifier *const modifiers = header.modifiers;
    const size_t count = header.count;
    for (size_t i = 0; i < count && out != nullptr; ++i)
        out = put_modifier(out, modifiers[i]);
    return out;
}

} // namespace

extern "C" {

size_t mesk_render_modifier(const mesk_modifier *modifier, char *buffer) {
    const char *end = put_modifier(buffer, *modifier);
    return end == nullptr ? 1 : static_cast<size_t>(end - buffer);
}

mesk_render_rc mesk_render(const mesk_packet *packet, char *buffer, size_t buffer_length) {
    const mesk_packet &p = *packet;
    if (p.length > buffer_length) return MESK_RENDER_ERR_BUFFER;

    char *out = put_header(buffer, p.routing);
    if (out == nullptr) return MESK_RENDER_ERR_NAME;

    if (p.content_length != 0) {
        if (p.flag != MESK_LENGTH_OMITTED) out = mesk::write_decimal(out, p.content_length);
        out = put(out, '\n');
    }

    if (p.content.length != 0) {
        out = put(out, p.content);
    } else {
        if (p.stateop != 0) {
            out = put(out, static_cast<char>(p.stateop & 0xff));
            out = put(out, '\n');
        }
        out = put_header(out, p.entity);
        if (out == nullptr) return MESK_RENDER_ERR_NAME;
        if (p.method.length != 0) {
            out = put(out, p.method);
            out = put(out, '\n');
            if (p.body.length != 0) {
                out = put(out, p.body);
                out = put(out, '\n');
            }
        } else if (p.body.length != 0) {
            return MESK_RENDER_ERR_METHOD;
        }
    }

    out = put(out, '|');
    put(out, '\n');
    return MESK_RENDER_OK;
}

} // extern "C"
