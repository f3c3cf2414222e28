// Packet parser: whatever the bytes, every call returns a documented code, hands out only
// strings inside the current buffer, keeps cursor and element start within it, and agrees in
// code, every record field and every output with the general reader run beside it (see
// tests/support/packet_run.hpp for all that is checked per call); the stream read whole and
// cut into pieces through the caller's join loop gives the same modifiers, state operations,
// methods, joined values and bodies, packet ends, and the same final code, cursor and part;
// and with the unterminated flag the whole stream reads as without it until the buffer's end.
//
// Input layout: the parse flags (the whole byte, so unknown bits are exercised too); a byte
// whose low three bits pick the part the record starts in and whose high five bits give the
// number of cut-control bytes that follow (see cut_points); then the stream.
#include "support/check.hpp"
#include "support/fuzz_input.hpp"
#include "support/packet_run.hpp"

using namespace mesk_test;

namespace {

// A part outside the enumeration is refused without any change, whatever else the record holds.
void check_bad_parts(std::string_view stream, std::uint8_t flags) {
    const exact_buffer buffer(stream);
    for (const std::int32_t bad : {MESK_PART_TERMINATOR + 1, MESK_PART_NEW_PACKET - 1, INT32_MIN}) {
        mesk_parse_state state;
        mesk_parse_state_init(&state, flags);
        mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
        state.part = bad;
        const mesk_parse_state before = state;
        char oper = 0;
        mesk_string name{}, value{};
        const int rc = mesk_parse(&state, &oper, &name, &value);
        const bool done_first = (flags & MESK_PARSE_UNTERMINATED) && buffer.size() <= 1;
        if (done_first) {
            MESK_CHECK(rc == MESK_PARSE_PACKET_DONE);
        } else if (buffer.size() == 0) {
            MESK_CHECK(rc == MESK_PARSE_NEED_MORE);
        } else {
            MESK_CHECK(rc == MESK_PARSE_ERR_PART);
        }
        check_parse_call(rc, before, state, oper, nullptr, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t setup = in.byte();
    static constexpr std::int32_t parts[] = {MESK_PART_ROUTING_HEADER, MESK_PART_ROUTING_HEADER,
                                             MESK_PART_NEW_PACKET,     MESK_PART_LENGTH_LINE,
                                             MESK_PART_ENTITY_HEADER,  MESK_PART_METHOD_LINE,
                                             MESK_PART_BODY,           MESK_PART_TERMINATOR};
    const std::int32_t part = parts[setup & 7];
    const std::string_view control = in.bytes(setup >> 3);
    const std::string_view stream = in.rest();

    // Without the unterminated flag, the stream read whole and in pieces reads alike.
    const std::uint8_t terminated = flags & ~MESK_PARSE_UNTERMINATED;
    const std::vector<size_t> cuts = cut_points(control, stream.size());
    const packet_run whole = run_packet_parser(stream, {}, terminated, part);
    const packet_run cut = run_packet_parser(stream, cuts, terminated, part);
    if (!(whole == cut)) {
        print_run("whole", whole);
        print_run("in pieces", cut);
        MESK_CHECK(whole == cut);
    }
    // Calling again only once a byte that can end the pending element has come reads alike.
    const packet_run waited = run_packet_parser(stream, cuts, terminated, part, true);
    if (!(whole == waited)) {
        print_run("whole", whole);
        print_run("waiting", waited);
        MESK_CHECK(whole == waited);
    }

    // With it, every buffer's end ends the packet, so pieces read differently from the whole
    // (and are only checked call by call); the whole reads as without the flag up to the first
    // call that finds at most one byte left, which reports the end of the packet instead.
    if (flags & MESK_PARSE_UNTERMINATED) {
        run_packet_parser(stream, cuts, flags, part);
        const packet_run open_end = run_packet_parser(stream, {}, flags, part);
        packet_run expected = whole;
        if (whole.tail_found) {
            expected.joined.resize(whole.tail_events);
            expected.ends.resize(whole.tail_ends);
            expected.last = MESK_PARSE_PACKET_DONE;
            expected.stop = whole.tail_stop;
            expected.part = whole.tail_part;
        }
        if (!(open_end == expected)) {
            print_run("unterminated", open_end);
            print_run("expected", expected);
            MESK_CHECK(open_end == expected);
        }
    }
    check_bad_parts(stream, flags);
    return 0;
}
