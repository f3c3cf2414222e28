// Packet heads: whatever the bytes, a join loop that asks for each packet's head first
// (mesk_parse_head, checked call by call against the event calls of the general reader and
// against every implementation; see tests/support/packet_run.hpp) reads the same modifiers,
// state operations, methods, joined values and bodies, packet ends, final code, cursor and
// part as the event calls alone, whole and cut into pieces.
//
// Input layout: the parse flags; a byte whose low three bits give the size of the head's
// arrays less one and whose high five bits the number of cut-control bytes that follow (see
// cut_points); then the stream.
#include "support/check.hpp"
#include "support/fuzz_input.hpp"
#include "support/packet_run.hpp"

using namespace mesk_test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t setup = in.byte();
    const std::size_t head_size = 1 + (setup & 7);
    const std::string_view control = in.bytes(setup >> 3);
    const std::string_view stream = in.rest();
    const std::vector<size_t> cuts = cut_points(control, stream.size());

    const packet_run events = run_packet_parser(stream, {}, flags);
    const packet_run heads = run_packet_parser(stream, {}, flags, MESK_PART_ROUTING_HEADER,
                                               head_size);
    if (!(events == heads)) {
        print_run("event calls", events);
        print_run("head calls", heads);
        MESK_CHECK(events == heads);
    }
    // In pieces the unterminated flag ends a packet at every buffer's end, so that run is only
    // checked call by call.
    const packet_run cut = run_packet_parser(stream, cuts, flags, MESK_PART_ROUTING_HEADER,
                                             head_size);
    if (!(flags & MESK_PARSE_UNTERMINATED) && !(events == cut)) {
        print_run("event calls", events);
        print_run("head calls in pieces", cut);
        MESK_CHECK(events == cut);
    }
    return 0;
}
