// List and dictionary renderers: write assembled values byte for byte at their final place,
// never past the value's length, with the copy of the implementation chosen for this processor.
#include "mesk.h"

#include "implementation.hpp"
#include "render_values.hpp"

namespace {

mesk_render_rc rendered(bool exact) noexcept {
    return exact ? MESK_RENDER_OK : MESK_RENDER_ERR_STALE;
}

} // namespace

extern "C" {

// A single element or key is a handful of pieces: the portable copy serves it.
mesk_render_rc mesk_render_elem(const mesk_elem *elem, char *buffer, size_t buffer_length) {
    if (elem->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    mesk::sink<mesk::narrow_copy> out(buffer, buffer + elem->length);
    return rendered(mesk::render::place_elem(out, *elem));
}

mesk_render_rc mesk_render_dict_key(const mesk_dict_key *key, char *buffer, size_t buffer_length) {
    if (key->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    mesk::sink<mesk::narrow_copy> out(buffer, buffer + key->length);
    return rendered(mesk::render::place_key(out, *key));
}

mesk_render_rc mesk_render_list(const mesk_list *list, char *buffer, size_t buffer_length) {
    if (list->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    return rendered(mesk::current().render_list(*list, buffer));
}

mesk_render_rc mesk_render_dict(const mesk_dict *dict, char *buffer, size_t buffer_length) {
    if (dict->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    return rendered(mesk::current().render_dict(*dict, buffer));
}

} // extern "C"
