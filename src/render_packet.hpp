// The packet renderer's pieces, written once for every way of copying: each implementation
// (levels/) instantiates the renderers with the copy it uses, and render.cpp the single-line
// writer with the portable copy.
#pragma once

#include "mesk.h"

#include "digits.hpp"
#include "lengths.hpp"
#include "put.hpp"

namespace mesk::render {

enum class line {
    written,
    unnamed,
    no_room
};

// The bytes of a modifier line beyond its name and value: glyph, tab, newline, and at most 21
// for " " and a value length.
inline constexpr size_t line_extra = 3 + 21;

template <class Copy>
MESK_INLINE void put_line(sink<Copy> &out, char oper, const mesk_string &name,
                          const mesk_string &value, bool with_length) noexcept {
    out.byte(oper);
    out.bytes(name);
    if (with_length) {
        out.byte(' ');
        out.decimal(value.length);
    }
    out.byte('\t');
    out.bytes(value);
    out.byte('\n');
}

// Whether a line with these pieces fits exactly in `room` bytes; out of line, so that the
// registers of the common case are not spent on it.
[[gnu::noinline, gnu::cold]] inline bool line_fits(size_t room, size_t name, size_t value,
                                                   bool with_length) noexcept {
    size_t need = name + value + 3;
    if (with_length) need += mesk::digit_count(value) + 1;
    return need <= room;
}

// Writes a modifier line; after an empty name only the glyph. The record is read into locals
// first: stores into the output may alias it otherwise, and every field would be loaded again
// after each byte written. Where the rest of the length has room for the longest line these
// pieces can make, one comparison covers the line; only near the end is it counted exactly.
template <class Copy>
MESK_INLINE line put_modifier(sink<Copy> &out, const mesk_modifier &m) noexcept {
    const mesk_string name = m.name;
    const mesk_string value = m.value;
    const char oper = m.oper;
    const bool with_length = value.length != 0 && m.flag != MESK_LENGTH_OMITTED;
    if (name.length == 0) {
        if (!out.fits(1)) return line::no_room;
        out.byte(oper);
        return line::unnamed;
    }
    if (!out.fits(name.length + value.length + line_extra)) [[unlikely]] {
        if (!line_fits(out.room(), name.length, value.length, with_length)) return line::no_room;
    }
    put_line(out, oper, name, value, with_length);
    return line::written;
}

template <class Copy>
MESK_INLINE line put_header(sink<Copy> &out, const mesk_header &header) noexcept {
    const mesk_modifier *const modifiers = header.modifiers;
    const size_t count = header.count;
    for (size_t i = 0; i < count; ++i) {
        const line written = put_modifier(out, modifiers[i]);
        if (written != line::written) return written;
    }
    return line::written;
}

// Writes the routing bytes given already rendered (none for a plain packet) and the packet
// into `length` bytes. A piece that does not fit in what is left, or pieces that leave part of
// the length unwritten, can only come from a record changed after assembly: writing stops
// there and the result says so (see mesk.h).
template <class Copy>
mesk_render_rc write_packet(const mesk_string &routing, const mesk_packet &p, char *buffer,
                            size_t length) noexcept {
    sink<Copy> out(buffer, buffer + length);
    if (routing.length != 0) {
        if (!out.fits(routing.length)) return MESK_RENDER_ERR_STALE;
        out.bytes(routing);
    }
    switch (put_header(out, p.routing)) {
    case line::written: break;
    case line::unnamed: return MESK_RENDER_ERR_NAME;
    case line::no_room: return MESK_RENDER_ERR_STALE;
    }

    const size_t content_length = p.content_length;
    if (content_length != 0) {
        const bool with_length = p.flag != MESK_LENGTH_OMITTED;
        // At most 20 digits and the newline; counted only near the end.
        if (!out.fits(21) && !out.fits(with_length ? mesk::digit_count(content_length) + 1 : 1))
            return MESK_RENDER_ERR_STALE;
        if (with_length) out.decimal(content_length);
        out.byte('\n');
    }

    const mesk_string method = p.method, body = p.body;
    if (p.content.length != 0) {
        if (!out.fits(p.content.length)) return MESK_RENDER_ERR_STALE;
        out.bytes(p.content);
    } else {
        if (p.stateop != 0) {
            if (!out.fits(2)) return MESK_RENDER_ERR_STALE;
            out.byte(static_cast<char>(p.stateop & 0xff));
            out.byte('\n');
        }
        switch (put_header(out, p.entity)) {
        case line::written: break;
        case line::unnamed: return MESK_RENDER_ERR_NAME;
        case line::no_room: return MESK_RENDER_ERR_STALE;
        }
        if (method.length == 0 && body.length != 0) return MESK_RENDER_ERR_METHOD;
        if (method.length != 0) {
            if (!out.fits(method.length + 1 + (body.length != 0 ? body.length + 1 : 0)))
                return MESK_RENDER_ERR_STALE;
            out.bytes(method);
            out.byte('\n');
            if (body.length != 0) {
                out.bytes(body);
                out.byte('\n');
            }
        }
    }

    if (!out.fits(2)) return MESK_RENDER_ERR_STALE;
    out.byte('|');
    out.byte('\n');
    return out.room() == 0 ? MESK_RENDER_OK : MESK_RENDER_ERR_STALE;
}

template <class Copy>
mesk_render_rc write_header(const mesk_header &header, char *buffer, size_t length) noexcept {
    sink<Copy> out(buffer, buffer + length);
    return put_header(out, header) == line::unnamed ? MESK_RENDER_ERR_NAME : MESK_RENDER_OK;
}

} // namespace mesk::render
