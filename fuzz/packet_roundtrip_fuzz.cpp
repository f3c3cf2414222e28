// Packet round trip: packets built from the input's bytes, assembled with an undecided content
// length, rendered back to back and parsed again, whole and in pieces, give back every routing
// and entity modifier, state operation, method and body (under the raw flag the content as
// written), each packet's end with its counters, and nothing else; on every call the general
// reader, run beside mesk_parse, agrees with it (see tests/support/packet_run.hpp).
//
// Input layout: a byte with the packet count (bits 0-1), the raw parse flag (bit 2) and the
// unterminated flag (bit 3); the cut control as a length byte and its bytes; then per packet a
// mode byte (bit 0 raw content, bits 1-2 the state operation, bit 3 a content length asked for
// instead of decided), the routing and entity counts, per modifier its glyph, flag, name and
// value, then method and body (or the raw content), each a length byte and its bytes.
#include "support/check.hpp"
#include "support/fuzz_input.hpp"
#include "support/packet_run.hpp"

#include <deque>

using namespace mesk_test;

namespace {

constexpr char glyphs[] = "!+-:=?@";
constexpr char name_chars[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct built_packet {
    std::vector<mesk_modifier> routing, entity;
    mesk_packet packet{};
    bool raw = false;
    char stateop = 0;
};

class builder {
  public:
    explicit builder(byte_reader &in) : in_(in) {}

    built_packet next() {
        built_packet b;
        const std::uint8_t mode = in_.byte();
        b.raw = mode & 1;
        b.stateop = "\0=?\0"[mode >> 1 & 3];
        const mesk_length_mode flag = mode & 8 ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED;
        const size_t routing_count = in_.below(5);
        const size_t entity_count = in_.below(6);
        for (size_t i = 0; i < routing_count; ++i)
            b.routing.push_back(modifier(false));
        if (b.raw) {
            const std::string &content = keep(in_.string());
            mesk_packet_init_raw(&b.packet, b.routing.data(), b.routing.size(), content.data(),
                                 content.size(), flag);
            return b;
        }
        for (size_t i = 0; i < entity_count; ++i)
            b.entity.push_back(modifier(true));
        const std::string &method = keep(name(in_.string(), false));
        const std::string &body = keep(method.empty() ? std::string() : std::string(in_.string()));
        mesk_packet_init(&b.packet, b.routing.data(), b.routing.size(), b.entity.data(),
                         b.entity.size(), method.data(), method.size(), body.data(), body.size(),
                         b.stateop, flag);
        return b;
    }

  private:
    const std::string &keep(std::string_view s) { return bytes_.emplace_back(s); }

    static std::string name(std::string_view bytes, bool non_empty) {
        std::string s;
        for (const char c : bytes)
            s += name_chars[static_cast<std::uint8_t>(c) % (sizeof name_chars - 1)];
        if (s.empty() && non_empty) s.push_back('_');
        return s;
    }

    // Routing values cannot hold "\n" and never carry a length; an entity value that holds "\n"
    // needs its length, whatever flag the input asks for.
    mesk_modifier modifier(bool entity) {
        mesk_modifier m{};
        m.oper = glyphs[in_.below(7)];
        const mesk_length_mode flags[] = {MESK_LENGTH_UNDECIDED, MESK_LENGTH_REQUIRED,
                                          MESK_LENGTH_OMITTED};
        m.flag = entity ? flags[in_.below(3)] : MESK_LENGTH_OMITTED;
        const std::string &n = keep(name(in_.string(), true));
        std::string value(in_.string());
        const bool newline = value.find('\n') != std::string::npos;
        if (!entity) {
            for (char &c : value)
                if (c == '\n') c = ' ';
        } else if (newline && m.flag == MESK_LENGTH_OMITTED) {
            m.flag = MESK_LENGTH_REQUIRED;
        }
        const std::string &v = keep(value);
        m.name = {n.size(), n.data()};
        m.value = {v.size(), v.data()};
        return m;
    }

    byte_reader &in_;
    std::deque<std::string> bytes_;
};

std::string text(const mesk_string &s) {
    return s.length == 0 ? std::string() : std::string(s.data, s.length);
}

parse_event event(int rc, char oper, const mesk_string &name, const mesk_string &value) {
    parse_event e;
    e.rc = rc;
    e.oper = oper;
    e.name = text(name);
    e.value = text(value);
    return e;
}

// What reading the rendered packet must give.
void expect(packet_run &out, const built_packet &b, std::string_view wire, bool raw) {
    const mesk_packet &p = b.packet;
    for (const mesk_modifier &m : b.routing)
        out.joined.push_back(event(MESK_PARSE_ROUTING_MODIFIER, m.oper, m.name, m.value));
    if (raw) {
        // The content as written, between the content-length line and the terminator line.
        if (p.content_length != 0)
            out.joined.push_back(
                event(MESK_PARSE_BODY, 0, {},
                      {p.content_length, wire.data() + wire.size() - 2 - p.content_length}));
    } else {
        if (b.stateop != 0)
            out.joined.push_back(
                event(b.stateop == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION,
                      b.stateop, {}, {}));
        for (const mesk_modifier &m : b.entity)
            out.joined.push_back(event(MESK_PARSE_ENTITY_MODIFIER, m.oper, m.name, m.value));
        if (p.method.length != 0) out.joined.push_back(event(MESK_PARSE_BODY, 0, p.method, p.body));
    }
    out.joined.push_back(event(MESK_PARSE_PACKET_DONE, 0, {}, {}));
    const bool counted = p.content_length != 0 && p.flag == MESK_LENGTH_REQUIRED;
    out.ends.push_back({counted, counted ? p.content_length : 0, counted ? p.content_length : 0,
                        p.routing.count != 0 ? p.routing_length - 1 : 0});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t setup = in.byte();
    const size_t count = 1 + (setup & 3) % 3;
    std::uint8_t flags = 0;
    if (setup & 4) flags |= MESK_PARSE_RAW_CONTENT;
    if (setup & 8) flags |= MESK_PARSE_UNTERMINATED;
    const std::string_view control = in.string();

    builder make(in);
    std::vector<built_packet> packets;
    std::vector<std::string> wires;
    std::string stream;
    for (size_t i = 0; i < count; ++i) {
        built_packet &b = packets.emplace_back(make.next());
        if (b.raw) flags |= MESK_PARSE_RAW_CONTENT; // raw content is read only so
        const mesk_packet &p = b.packet;
        MESK_CHECK(p.flag == MESK_LENGTH_REQUIRED || p.flag == MESK_LENGTH_OMITTED);
        exact_buffer wire(p.length);
        MESK_CHECK(mesk_render(&p, wire.data(), wire.size()) == MESK_RENDER_OK);
        wires.emplace_back(wire.view());
        stream += wire.view();
    }
    packet_run wanted;
    for (size_t i = 0; i < count; ++i)
        expect(wanted, packets[i], wires[i], flags & MESK_PARSE_RAW_CONTENT);
    wanted.last = flags & MESK_PARSE_UNTERMINATED ? MESK_PARSE_PACKET_DONE : MESK_PARSE_NEED_MORE;
    wanted.stop = stream.size();
    wanted.part = MESK_PART_NEW_PACKET;

    const packet_run whole = run_packet_parser(stream, {}, flags);
    MESK_CHECK(whole == wanted);
    MESK_CHECK(whole.pieces == 0); // read whole, nothing comes in pieces
    const packet_run cut = run_packet_parser(stream, cut_points(control, stream.size()), flags);
    MESK_CHECK(cut == wanted);
    return 0;
}
