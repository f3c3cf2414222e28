// Packet assembly and rendering: packets built from the input's bytes render exactly their
// computed length, match the wire format written out plainly, write nothing past the buffer,
// and leave a buffer one byte short untouched. The same packet with its first routing lines
// given as rendered bytes renders the same bytes and results.
//
// Input layout: a mode byte (bit 0 raw content, bits 1 and 2 the content-length flag, bit 3 a
// state operation, bits 4 to 7 how many routing lines are given rendered), the state
// operation byte, the routing and entity counts, then per
// modifier its glyph, its flag and length-prefixed name and value, then the method, the body
// and the raw content, each a length byte and its bytes (255: the rest of the input).
#include "support/check.hpp"
#include "support/fuzz_input.hpp"

#include <string>
#include <string_view>
#include <vector>

using mesk_test::byte_reader;
using mesk_test::exact_buffer;

namespace {

mesk_length_mode length_mode(std::uint8_t bits) {
    return static_cast<mesk_length_mode>(bits % 3);
}

mesk_string str(std::string_view s) {
    return {s.size(), s.data()};
}

std::string_view view(const mesk_string &s) {
    return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
}

std::vector<mesk_modifier> modifiers(byte_reader &in, size_t count) {
    std::vector<mesk_modifier> out(count);
    for (mesk_modifier &m : out) {
        m.oper = static_cast<char>(in.byte());
        m.flag = length_mode(in.byte());
        m.name = str(in.string());
        m.value = str(in.string());
    }
    return out;
}

// The packet as the wire format spells it, from the decided record; empty when a modifier
// has no name or a body has no method, which the renderer refuses.
bool spell_header(std::string &out, const mesk_header &header) {
    for (size_t i = 0; i < header.count; ++i) {
        const mesk_modifier &m = header.modifiers[i];
        if (m.name.length == 0) return false;
        out += m.oper;
        out += view(m.name);
        if (m.value.length != 0 && m.flag != MESK_LENGTH_OMITTED)
            out += ' ' + std::to_string(m.value.length);
        out += '\t';
        out += view(m.value);
        out += '\n';
    }
    return true;
}

std::string spell(const mesk_packet &p, mesk_render_rc &rc) {
    std::string out;
    rc = MESK_RENDER_ERR_NAME;
    if (!spell_header(out, p.routing)) return {};
    if (p.content_length != 0) {
        if (p.flag != MESK_LENGTH_OMITTED) out += std::to_string(p.content_length);
        out += '\n';
    }
    if (p.content.length != 0) {
        out += view(p.content);
    } else {
        if (p.stateop != 0) {
            out += static_cast<char>(p.stateop & 0xff);
            out += '\n';
        }
        if (!spell_header(out, p.entity)) return {};
        if (p.method.length == 0 && p.body.length != 0) {
            rc = MESK_RENDER_ERR_METHOD;
            return {};
        }
        if (p.method.length != 0) out.append(view(p.method)).append("\n");
        if (p.body.length != 0) out.append(view(p.body)).append("\n");
    }
    rc = MESK_RENDER_OK;
    return out + "|\n";
}

void check_modifier_lines(const mesk_header &header) {
    for (size_t i = 0; i < header.count; ++i) {
        const mesk_modifier &m = header.modifiers[i];
        const size_t length = mesk_modifier_length(&m);
        exact_buffer line(length, '#');
        const size_t written = mesk_render_modifier(&m, line.data());
        if (m.name.length == 0) {
            MESK_CHECK(written < 2); // the glyph alone
        } else {
            MESK_CHECK(written == length && line.data()[length - 1] == '\n');
        }
    }
}

// The packet again with its first routing lines given as bytes rendered by
// mesk_render_header (from a buffer of exactly their size), the rest as modifiers behind
// them: the same length, result and bytes as `packet` rendered from its modifiers.
void check_routed(const mesk_packet &packet, size_t given, mesk_render_rc rc,
                  std::string_view rendered) {
    const mesk_header head{given, packet.routing.modifiers};
    const size_t head_length = mesk_header_length(&head);
    exact_buffer head_bytes(head_length, '#');
    MESK_CHECK(mesk_render_header(&head, head_bytes.data(), head_bytes.size()) == MESK_RENDER_OK);
    if (head_length != 0) {
        exact_buffer short_head(head_length - 1, '#');
        MESK_CHECK(mesk_render_header(&head, short_head.data(), short_head.size()) ==
                   MESK_RENDER_ERR_BUFFER);
    }

    mesk_routed_packet routed;
    if (packet.content.length != 0) {
        mesk_routed_init_raw(&routed, head_bytes.data(), head_length, packet.content.data,
                             packet.content.length, packet.flag);
    } else {
        mesk_routed_init(&routed, head_bytes.data(), head_length, packet.entity.modifiers,
                         packet.entity.count, packet.method.data, packet.method.length,
                         packet.body.data, packet.body.length,
                         static_cast<char>(packet.stateop), packet.flag);
    }
    routed.packet.routing = {packet.routing.count - given, packet.routing.modifiers + given};
    MESK_CHECK(mesk_routed_length_set(&routed) == packet.length);
    MESK_CHECK(routed.length == packet.length && routed.packet.flag == packet.flag);

    exact_buffer out(routed.length, '#');
    MESK_CHECK(mesk_render_routed(&routed, out.data(), out.size()) == rc);
    MESK_CHECK(out.view() == rendered);
    exact_buffer short_buffer(routed.length - 1, '#');
    MESK_CHECK(mesk_render_routed(&routed, short_buffer.data(), short_buffer.size()) ==
               MESK_RENDER_ERR_BUFFER);
    MESK_CHECK(short_buffer.view() == std::string(routed.length - 1, '#'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t mode = in.byte();
    const char stateop = static_cast<char>(in.byte());
    const size_t routing_count = in.below(5);
    const size_t entity_count = in.below(6);
    const std::vector<mesk_modifier> routing = modifiers(in, routing_count);
    const std::vector<mesk_modifier> entity = modifiers(in, entity_count);
    const std::string_view method = in.string();
    const std::string_view body = in.string();
    const std::string_view content = in.string();
    const mesk_length_mode flag = length_mode(mode >> 1 & 3);

    mesk_packet packet;
    if (mode & 1) {
        mesk_packet_init_raw(&packet, routing.data(), routing.size(), content.data(),
                             content.size(), flag);
    } else {
        mesk_packet_init(&packet, routing.data(), routing.size(), entity.data(), entity.size(),
                         method.data(), method.size(), body.data(), body.size(),
                         mode & 8 ? stateop : '\0', flag);
    }
    MESK_CHECK(packet.flag == MESK_LENGTH_REQUIRED || packet.flag == MESK_LENGTH_OMITTED);
    MESK_CHECK(flag == MESK_LENGTH_UNDECIDED || packet.flag == flag);
    MESK_CHECK(packet.length >= 2);
    const mesk_length_mode check = mesk_packet_length_check(&packet);
    MESK_CHECK(check == MESK_LENGTH_REQUIRED || check == MESK_LENGTH_OMITTED);
    if (!(mode & 1) && flag == MESK_LENGTH_UNDECIDED) MESK_CHECK(packet.flag == check);

    // Recomputing the lengths of an unchanged record changes nothing.
    mesk_packet again = packet;
    MESK_CHECK(mesk_packet_length_set(&again) == packet.length);
    MESK_CHECK(again.routing_length == packet.routing_length &&
               again.content_length == packet.content_length);

    mesk_render_rc expected_rc;
    const std::string expected = spell(packet, expected_rc);

    // The exactly sized buffer: any write past it is reported by the sanitizer.
    exact_buffer exact(packet.length, '#');
    const mesk_render_rc rc = mesk_render(&packet, exact.data(), exact.size());
    MESK_CHECK(rc == expected_rc);
    if (rc == MESK_RENDER_OK) {
        MESK_CHECK(expected.size() == packet.length);
        MESK_CHECK(exact.view() == expected);
    }

    // Two different fillers past the end show that nothing there is written.
    for (const char filler : {'#', '\x01'}) {
        exact_buffer wide(packet.length + 16, filler);
        MESK_CHECK(mesk_render(&packet, wide.data(), wide.size()) == rc);
        MESK_CHECK(wide.view().substr(packet.length) == std::string(16, filler));
        if (rc == MESK_RENDER_OK) MESK_CHECK(wide.view().substr(0, packet.length) == expected);
    }

    // One byte short: refused, untouched.
    exact_buffer short_buffer(packet.length - 1, '#');
    MESK_CHECK(mesk_render(&packet, short_buffer.data(), short_buffer.size()) ==
               MESK_RENDER_ERR_BUFFER);
    MESK_CHECK(short_buffer.view() == std::string(packet.length - 1, '#'));

    // Lines up to the first without a name can be given rendered.
    size_t given = (mode >> 4) % (packet.routing.count + 1);
    for (size_t i = 0; i < given; ++i) {
        if (packet.routing.modifiers[i].name.length == 0) given = i;
    }
    check_routed(packet, given, rc, exact.view());

    check_modifier_lines(packet.routing);
    if (packet.content.length == 0) check_modifier_lines(packet.entity);
    return 0;
}
