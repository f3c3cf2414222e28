// The list and dictionary renderers' pieces, written once for every way of copying: each
// implementation (levels/) instantiates the renderers with the copy it uses, and
// render_value.cpp the single element and key writers with the portable copy.
#pragma once

#include "mesk.h"

#include "digits.hpp"
#include "lengths.hpp"
#include "put.hpp"

namespace mesk::render {

template <class Copy> void put_elem(sink<Copy> &out, const mesk_elem &e) noexcept {
    const mesk_string type = e.type, value = e.value;
    if (type.length != 0) {
        out.byte('=');
        out.bytes(type);
    }
    if (value.length != 0) {
        if (e.flag != MESK_LENGTH_OMITTED) {
            if (type.length != 0) out.byte(':');
            out.decimal(value.length);
        }
        out.byte(' ');
        out.bytes(value);
    }
}

template <class Copy> void put_key(sink<Copy> &out, const mesk_dict_key &k) noexcept {
    const mesk_string key = k.value;
    if (key.length == 0) return;
    if (k.flag != MESK_LENGTH_OMITTED) out.decimal(key.length);
    out.byte(' ');
    out.bytes(key);
}

// The bytes of an element's or a key's text beyond its type, value or key: at most "=", ":",
// 20 digits and " ".
inline constexpr size_t text_extra = 23;

// Elements and keys are placed by their computed lengths, each text written only where both
// that length and the text's true length fit in what is left; a record changed after
// assembly thus stays inside the value's length (see mesk.h). Returns false when the record
// is stale: the computed length does not fit, or the text does not fill it exactly.
template <class Copy> bool place_elem(sink<Copy> &out, const mesk_elem &e) noexcept {
    if (!out.fits(e.length)) return false;
    bool exact = false;
    if (out.fits(e.type.length + e.value.length + text_extra) || out.fits(mesk::elem_length(e))) {
        sink<Copy> text(out.position(), out.end());
        put_elem(text, e);
        exact = text.position() == out.position() + e.length;
    }
    out.skip(e.length);
    return exact;
}

template <class Copy> bool place_key(sink<Copy> &out, const mesk_dict_key &k) noexcept {
    if (!out.fits(k.length)) return false;
    bool exact = false;
    if (out.fits(k.value.length + text_extra) || out.fits(mesk::dict_key_length(k))) {
        sink<Copy> text(out.position(), out.end());
        put_key(text, k);
        exact = text.position() == out.position() + k.length;
    }
    out.skip(k.length);
    return exact;
}

template <class Copy> bool place_byte(sink<Copy> &out, char c) noexcept {
    if (!out.fits(1)) return false;
    out.byte(c);
    return true;
}

// True when the value's pieces fill its length exactly, false when the record is stale.
template <class Copy> bool write_list(const mesk_list &list, char *buffer) noexcept {
    sink<Copy> out(buffer, buffer + list.length);
    if (!out.fits(list.type.length)) return false;
    out.bytes(list.type);
    const mesk_elem *const elems = list.elems;
    const size_t count = list.count;
    for (size_t i = 0; i < count; ++i) {
        if (!place_byte(out, '|') || !place_elem(out, elems[i])) return false;
    }
    return out.room() == 0;
}

template <class Copy> bool write_dict(const mesk_dict &dict, char *buffer) noexcept {
    sink<Copy> out(buffer, buffer + dict.length);
    if (!out.fits(dict.type.length)) return false;
    out.bytes(dict.type);
    const mesk_dict_entry *const entries = dict.entries;
    const size_t count = dict.count;
    for (size_t i = 0; i < count; ++i) {
        const mesk_dict_entry &entry = entries[i];
        if (!place_byte(out, '{') || !place_key(out, entry.key) || !place_byte(out, '}') ||
            !place_elem(out, entry.value))
            return false;
    }
    return out.room() == 0;
}

} // namespace mesk::render
