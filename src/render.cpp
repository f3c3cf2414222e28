// Packet renderer: writes assembled packets byte for byte at their final place, each piece
// once, never past the packet's length, with the copy of the implementation chosen for this
// processor.
#include "mesk.h"

#include "implementation.hpp"
#include "lengths.hpp"
#include "render_packet.hpp"

extern "C" {

size_t mesk_render_modifier(const mesk_modifier *modifier, char *buffer) {
    mesk::sink<mesk::narrow_copy> out(buffer, buffer + mesk::modifier_length(*modifier));
    mesk::render::put_modifier(out, *modifier);
    return static_cast<size_t>(out.position() - buffer);
}

mesk_render_rc mesk_render(const mesk_packet *packet, char *buffer, size_t buffer_length) {
    if (packet->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    return mesk::current().render(mesk_string{0, nullptr}, *packet, buffer, packet->length);
}

mesk_render_rc mesk_render_routed(const mesk_routed_packet *packet, char *buffer,
                                  size_t buffer_length) {
    if (packet->length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    return mesk::current().render(packet->routing, packet->packet, buffer, packet->length);
}

mesk_render_rc mesk_render_header(const mesk_header *header, char *buffer, size_t buffer_length) {
    const size_t length = mesk::header_length(*header);
    if (length > buffer_length) return MESK_RENDER_ERR_BUFFER;
    return mesk::current().render_header(*header, buffer, length);
}

} // extern "C"
