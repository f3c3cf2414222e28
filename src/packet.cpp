// Packet assembly: length decisions and exact size computations.
#include "mesk.h"

#include "digits.hpp"
#include "framing.hpp"
#include "lengths.hpp"

namespace {

using mesk::digit_count;
using mesk::header_length;
using mesk::modifier_length;

using mesk::begins_with_terminator_line;

[[nodiscard]] bool contains_terminator_line(const mesk_string &s) noexcept {
    return mesk::find_terminator_line(s) != s.length;
}

// Whether the bytes end with "\n|", which with the "\n" written after them is a terminator.
[[nodiscard]] bool ends_with_newline_bar(const mesk_string &s) noexcept {
    return s.length >= 2 && s.data[s.length - 2] == '\n' && s.data[s.length - 1] == '|';
}

// The exported functions below are also called from inside this file; these inline forms keep
// those calls from going through the exported symbols, which the linker may interpose. They
// take the packet's pieces rather than the record, so that assembly computes in registers and
// stores each field of the caller's record once: a record cleared first and then written
// again, or read back while its stores are in flight, costs more than the assembly itself.
[[nodiscard, gnu::always_inline]] inline mesk_length_mode length_check(mesk_header entity,
                                                                       mesk_string body) noexcept {
    if ((body.length == 1 && body.data[0] == '|') || body.length > 9) return MESK_LENGTH_REQUIRED;
    for (size_t i = 0; i < entity.count; ++i) {
        if (entity.modifiers[i].flag != MESK_LENGTH_OMITTED) return MESK_LENGTH_REQUIRED;
    }
    // The body is framed by the method line's "\n" and its own: any terminator line these
    // complete would end the packet early for a reader without a content length.
    if (contains_terminator_line(body) || begins_with_terminator_line(body) ||
        ends_with_newline_bar(body))
        return MESK_LENGTH_REQUIRED;
    return MESK_LENGTH_OMITTED;
}

// The content length of assembled content: state operation, entity lines, method and body.
[[nodiscard, gnu::always_inline]] inline size_t assembled_length(mesk_header entity,
                                                                 mesk_string method,
                                                                 mesk_string body,
                                                                 int32_t stateop) noexcept {
    size_t content = stateop != 0 ? 2 : 0;
    content += header_length(entity);
    if (method.length != 0) content += method.length + 1;
    if (body.length != 0) content += body.length + 1;
    return content;
}

// Stores the computed fields from the routing lines' and the content's lengths.
size_t lengths_set(mesk_packet &p, size_t routing_length, size_t content_length,
                   mesk_length_mode flag) noexcept {
    size_t length = routing_length + content_length + 2;
    if (content_length != 0) {
        length += 1;
        if (flag != MESK_LENGTH_OMITTED) length += digit_count(content_length);
    }
    p.routing_length = routing_length;
    p.content_length = content_length;
    p.length = length;
    return length;
}

size_t length_set(mesk_packet &p) noexcept {
    const size_t content_length = p.content.length != 0
                                      ? p.content.length
                                      : assembled_length(p.entity, p.method, p.body, p.stateop);
    return lengths_set(p, header_length(p.routing), content_length, p.flag);
}

void init(mesk_packet &packet, const mesk_modifier *routing, size_t routing_count,
          const mesk_modifier *entity, size_t entity_count, const char *method,
          size_t method_length, const char *body, size_t body_length, char stateop,
          mesk_length_mode flag) noexcept {
    const mesk_header routing_header{routing_count, routing}, entity_header{entity_count, entity};
    const mesk_string method_string{method_length, method}, body_string{body_length, body};
    const int32_t op = static_cast<signed char>(stateop);
    if (flag == MESK_LENGTH_UNDECIDED) flag = length_check(entity_header, body_string);
    const size_t routing_length = header_length(routing_header);
    const size_t content_length = assembled_length(entity_header, method_string, body_string, op);
    packet.routing = routing_header;
    packet.entity = entity_header;
    packet.method = method_string;
    packet.body = body_string;
    packet.content = {0, nullptr};
    packet.stateop = op;
    packet.flag = flag;
    lengths_set(packet, routing_length, content_length, flag);
}

void init_raw(mesk_packet &packet, const mesk_modifier *routing, size_t routing_count,
              const char *content, size_t content_length, mesk_length_mode flag) noexcept {
    const mesk_header routing_header{routing_count, routing};
    const mesk_string raw{content_length, content};
    if (flag == MESK_LENGTH_UNDECIDED) {
        // A reader without a content length ends raw content at the first terminator line
        // after a "\n", or at one at its very start, so content ending elsewhere needs one.
        const bool framed = raw.length == 0 ||
                            (raw.data[raw.length - 1] == '\n' &&
                             !begins_with_terminator_line(raw) && !contains_terminator_line(raw));
        flag = framed ? MESK_LENGTH_OMITTED : MESK_LENGTH_REQUIRED;
    }
    const size_t routing_length = header_length(routing_header);
    packet.routing = routing_header;
    packet.entity = {0, nullptr};
    packet.method = {0, nullptr};
    packet.body = {0, nullptr};
    packet.content = raw;
    packet.stateop = 0;
    packet.flag = flag;
    lengths_set(packet, routing_length, content_length, flag);
}

size_t routed_length_set(mesk_routed_packet &p) noexcept {
    p.length = p.routing.length + length_set(p.packet);
    return p.length;
}

} // namespace

extern "C" {

size_t mesk_digit_count(uint64_t length) {
    return digit_count(length);
}

size_t mesk_modifier_length(const mesk_modifier *modifier) {
    return modifier_length(*modifier);
}

mesk_length_mode mesk_packet_length_check(const mesk_packet *packet) {
    return length_check(packet->entity, packet->body);
}

size_t mesk_packet_length_set(mesk_packet *packet) {
    return length_set(*packet);
}

void mesk_packet_init(mesk_packet *packet, const mesk_modifier *routing, size_t routing_count,
                      const mesk_modifier *entity, size_t entity_count, const char *method,
                      size_t method_length, const char *body, size_t body_length, char stateop,
                      mesk_length_mode flag) {
    init(*packet, routing, routing_count, entity, entity_count, method, method_length, body,
         body_length, stateop, flag);
}

void mesk_packet_init_raw(mesk_packet *packet, const mesk_modifier *routing, size_t routing_count,
                          const char *content, size_t content_length, mesk_length_mode flag) {
    init_raw(*packet, routing, routing_count, content, content_length, flag);
}

size_t mesk_header_length(const mesk_header *header) {
    return header_length(*header);
}

void mesk_routed_init(mesk_routed_packet *packet, const char *routing, size_t routing_length,
                      const mesk_modifier *entity, size_t entity_count, const char *method,
                      size_t method_length, const char *body, size_t body_length, char stateop,
                      mesk_length_mode flag) {
    packet->routing = {routing_length, routing};
    init(packet->packet, nullptr, 0, entity, entity_count, method, method_length, body, body_length,
         stateop, flag);
    packet->length = routing_length + packet->packet.length;
}

void mesk_routed_init_raw(mesk_routed_packet *packet, const char *routing, size_t routing_length,
                          const char *content, size_t content_length, mesk_length_mode flag) {
    packet->routing = {routing_length, routing};
    init_raw(packet->packet, nullptr, 0, content, content_length, flag);
    packet->length = routing_length + packet->packet.length;
}

size_t mesk_routed_length_set(mesk_routed_packet *packet) {
    return routed_length_set(*packet);
}

} // extern "C"
