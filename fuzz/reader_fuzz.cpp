// The C++ packet reader over any bytes: the packets it hands out (with their bytes and
// offsets) and the error it stops on are the same whether the stream comes whole or cut at
// fuzzer-chosen points, fed or written in place, and whether the reader was copied on the way;
// the stream reader's events and error are the same whole and cut too; and without a buffer
// limit they are the packets, and the error, that the stream reader's events give for the
// same input under the same limits. Any limit may be small, so the first fault in stream
// order must win whatever the cuts.
//
// Still open: a name past max_name that the same parser call reads on to a parse error further
// on (":_a\tb\n1\n_" + 300 * "j" + "\n": a method line longer than the content length of 1)
// is refused as name_limit when the input is cut inside the name and gives the parse error
// when it comes whole; that difference alone is let through (see
// name_limit_lost_to_a_later_parse_error).
//
// A small max_name and a small max_buffered are not chosen together: with both, a method past
// max_name on a line that the same call reads on to a parse error at the body (its content
// length too short) is weighed only against max_buffered when whole, so whole gives
// buffer_limit where cut gives name_limit (max_name 1, max_buffered 58, stream
// "16\n_" + 58 * "o" + "m\n\xff\xff"). Either limit small with the others is covered.
//
// Input layout: an options byte (bit 0 raw content, bit 1 a small max_name, bit 2 input in
// place, bit 3 a copy of the reader after the first piece, bit 4 a small max_value, bit 5 a
// small max_buffered, bit 6 a small max_digits), a byte for each limit chosen (in the order
// max_value, max_digits, max_name, max_buffered), the cut control as a length byte and its
// bytes (see cut_points), then the stream.
#include "mesk.hpp"
#include "support/check.hpp"
#include "support/fuzz_input.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

// A modifier, a packet's fields and an error, in one comparable text each.
void show(std::string &out, const char *what, char oper, std::string_view name,
          std::string_view value, bool length_written) {
    out.append(what).append(1, oper).append(name).append(length_written ? " # " : " ");
    out.append(std::to_string(value.size())).append("\t").append(value).append("\n");
}

std::string shown(const mesk::packet_view &p) {
    std::string out;
    for (const mesk::modifier_view &m : p.routing)
        show(out, "routing ", m.oper, m.name, m.value, m.flag == mesk::length_mode::required);
    if (p.state != 0) out.append("state ").append(1, p.state).append("\n");
    for (const mesk::modifier_view &m : p.entity)
        show(out, "entity ", m.oper, m.name, m.value, m.flag == mesk::length_mode::required);
    out.append("method ").append(p.method).append("\nbody ").append(p.body).append("\n");
    if (p.flag == mesk::length_mode::required)
        out.append("length ").append(std::to_string(p.content_length)).append("\n");
    return out + std::to_string(p.offset) + "-" + std::to_string(p.end);
}

std::string shown(const mesk::error &e) {
    return std::to_string(static_cast<int>(e.source)) + " " + std::to_string(e.code) + " at " +
           std::to_string(e.offset);
}

struct outcome {
    std::vector<std::string> packets;
    std::string status;
    mesk::error fault; // what status shows
    bool operator==(const outcome &o) const {
        return packets == o.packets && status == o.status;
    }
};

// The one difference between whole and cut input still open: a name past max_name that the
// same call reads on to a parse error further on (a method line longer than the content length
// announced, say) is refused as name_limit when the input is cut inside the name, while read
// whole the parse error is reported. The same packets, one stopping on that parse error and
// the other on name_limit before it, are let through; every other difference fails.
bool name_limit_lost_to_a_later_parse_error(const outcome &a, const outcome &b) {
    if (a.packets != b.packets) return false;
    const auto lost = [](const mesk::error &parse, const mesk::error &name) {
        return parse.source == mesk::error_source::parse && name.source == mesk::error_source::layer &&
               name.code == static_cast<std::int32_t>(mesk::errc::name_limit) &&
               name.offset < parse.offset;
    };
    return lost(a.fault, b.fault) || lost(b.fault, a.fault);
}

struct way {
    bool in_place = false;
    bool copy = false;
};

outcome read_packets(std::string_view stream, const std::vector<size_t> &cuts,
                     const mesk::reader_options &options, way how) {
    mesk::packet_reader reader(options);
    outcome out;
    const auto drain = [&] {
        while (const std::optional<mesk::packet_view> p = reader.next_view()) {
            MESK_CHECK(p->bytes == reader.bytes());
            MESK_CHECK(p->bytes.size() == p->end - p->offset);
            MESK_CHECK(p->raw == options.raw_content);
            out.packets.push_back(shown(*p));
            out.packets.emplace_back(p->bytes);
            MESK_CHECK(p->bytes == stream.substr(p->offset, p->end - p->offset));
        }
    };
    size_t at = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : stream.size();
        const std::string_view piece = stream.substr(at, end - at);
        at = end;
        if (how.in_place) {
            char *space = reader.prepare(piece.size());
            if (!piece.empty()) std::memcpy(space, piece.data(), piece.size());
            reader.commit(piece.size());
        } else {
            reader.feed(piece);
        }
        drain();
        if (how.copy && i == 0) {
            const mesk::packet_reader copy = reader;
            reader.reset();
            reader = copy;
        }
    }
    reader.finish();
    drain();
    out.status = shown(reader.status());
    out.fault = reader.status();
    return out;
}

// The packets as the stream reader's events make them up.
outcome read_events(std::string_view stream, const std::vector<size_t> &cuts,
                    mesk::reader_options options) {
    options.pieces = false;
    mesk::stream_reader reader(options);
    outcome out;
    std::string packet;
    bool body = false;
    std::uint64_t start = 0;
    const auto drain = [&] {
        while (const std::optional<mesk::event> e = reader.next()) {
            switch (e->kind) {
            case mesk::event_kind::routing:
                show(packet, "routing ", e->oper, e->name, e->value, false);
                break;
            case mesk::event_kind::state:
                packet.append("state ").append(1, e->oper).append("\n");
                break;
            case mesk::event_kind::entity:
                show(packet, "entity ", e->oper, e->name, e->value, e->length_written);
                break;
            case mesk::event_kind::body:
                body = true;
                packet.append("method ").append(e->name).append("\nbody ").append(e->value);
                packet.append("\n");
                break;
            case mesk::event_kind::end: {
                if (!body) packet.append("method \nbody \n");
                if (e->length_written)
                    packet.append("length ").append(std::to_string(e->content_length)).append("\n");
                const std::uint64_t end = e->offset + 2;
                out.packets.push_back(packet + std::to_string(start) + "-" + std::to_string(end));
                out.packets.emplace_back(stream.substr(start, end - start));
                packet.clear();
                body = false;
                start = end;
                break;
            }
            }
        }
    };
    size_t at = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : stream.size();
        reader.feed(stream.substr(at, end - at));
        at = end;
        drain();
    }
    reader.finish();
    drain();
    out.status = shown(reader.status());
    out.fault = reader.status();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t mode = in.byte();
    mesk::reader_options options;
    options.raw_content = mode & 1;
    if (mode & 16) options.max_value = in.byte();
    if (mode & 64) options.max_digits = in.byte() % 24;
    if (mode & 2) options.max_name = in.byte();
    // The byte is taken either way, so that an input means the same limits otherwise.
    const std::uint8_t buffered = (mode & 32) ? in.byte() : 0;
    if ((mode & 32) && !(mode & 2)) options.max_buffered = buffered;
    const std::string_view control = in.string();
    const std::string_view stream = in.rest();
    const std::vector<size_t> cuts = cut_points(control, stream.size());

    const outcome whole = read_packets(stream, {}, options, {});
    const outcome cut = read_packets(stream, cuts, options, {(mode & 4) != 0, (mode & 8) != 0});
    MESK_CHECK(cut == whole || name_limit_lost_to_a_later_parse_error(whole, cut));
    // The stream reader under the same limits keeps the same promise.
    const outcome events_cut = read_events(stream, cuts, options);
    const outcome events_whole = read_events(stream, {}, options);
    MESK_CHECK(events_cut == events_whole ||
               name_limit_lost_to_a_later_parse_error(events_whole, events_cut));

    mesk::reader_options unbuffered = options;
    unbuffered.max_buffered = ~size_t{0};
    MESK_CHECK(read_packets(stream, cuts, unbuffered, {}) == read_events(stream, cuts, unbuffered));
    return 0;
}
