// List and dictionary renderers: write assembled values byte for byte at their final place.
#include "mesk.h"

#include "digits.hpp"
#include "lengths.hpp"
#include "put.hpp"

namespace {

using mesk::put;

char *put_elem(char *out, const mesk_elem &e) noexcept {
    if (e.type.length != 0) {
        out = put(out, '=');
        out = put(out, e.type);
    }
    if (e.value.length != 0) {
        if (e.flag != MESK_LENGTH_OMITTED) {
            if (e.type.length != 0) out = put(out, ':');
            out = mesk::write_decimal(out, e.value.length);
        }
        out = put(out, ' ');
        out = put(out, e.value);
    }
    return out;
}

char *put_key(char *out, const mesk_dict_key &k) noexcept {
    if (k.value.length == 0) return out;
    if (k.flag != MESK_LENGTH_OMITTED) out = mesk::write_decimal(out, k.value.length);
    out = put(out, ' ');
    return put(out, k.value);
}

// Writes into a buffer at positions counted by the records' computed lengths. A piece is
// written only where it fits, so a record changed after assembly cannot make the renderer
// write past the end of the buffer; the result is then garbage, but inside the buffer.
class writer {
  public:
    writer(char *buffer, size_t length) noexcept : buffer_(buffer), length_(length) {}

    void byte(char c) noexcept {
        if (room() >= 1) put(buffer_ + position_, c);
        ++position_;
    }
    void bytes(const mesk_string &s) noexcept {
        if (s.length <= room()) put(buffer_ + position_, s);
        position_ += s.length;
    }
    void elem(const mesk_elem &e) noexcept {
        if (e.length <= room() && mesk::elem_length(e) <= room()) put_elem(buffer_ + position_, e);
        position_ += e.length;
    }
    void key(const mesk_dict_key &k) noexcept {
        if (k.length <= room() && mesk::dict_key_length(k) <= room())
            put_key(buffer_ + position_, k);
        position_ += k.length;
    }

  private:
    size_t room() const noexcept { return position_ < length_ ? length_ - position_ : 0; }

    char *buffer_;
    size_t length_;
    size_t position_ = 0;
};

} // namespace

extern "C" {

mesk_render_rc mesk_render_elem(const mesk_elem *elem, char *buffer, size_t buffer_length) {
    if (elem->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    writer(buffer, buffer_length).elem(*elem);
    return MESK_RENDER_OK;
}

mesk_render_rc mesk_render_dict_key(const mesk_dict_key *key, char *buffer, size_t buffer_length) {
    if (key->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    writer(buffer, buffer_length).key(*key);
    return MESK_RENDER_OK;
}

mesk_render_rc mesk_render_list(const mesk_list *list, char *buffer, size_t buffer_length) {
    if (list->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    writer out(buffer, buffer_length);
    out.bytes(list->type);
    for (size_t i = 0; i < list->count; ++i) {
        out.byte('|');
        out.elem(list->elems[i]);
    }
    return MESK_RENDER_OK;
}

mesk_render_rc mesk_render_dict(const mesk_dict *dict, char *buffer, size_t buffer_length) {
    if (dict->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    writer out(buffer, buffer_length);
    out.bytes(dict->type);
    for (size_t i = 0; i < dict->count; ++i) {
        const mesk_dict_entry &entry = dict->entries[i];
        out.byte('{');
        out.key(entry.key);
        out.byte('}');
        out.elem(entry.value);
    }
    return MESK_RENDER_OK;
}

} // extern "C"
