// The dissector's stream code (dissector/mesk_stream.c): one direction of a conversation framed
// into packets with every byte at hand, and again as TCP delivers it, in fuzzer-chosen segments
// with the plugin's wait-for-more loop, must give the same packets, items and fault. Every item
// lies inside its packet, a packet read again alone reads alike, the bytes a cut packet is said
// to need pass its true end by one byte at most (only when its content ends in "\n|"), and a
// filled template never writes past the room it is given and fits in the room it asks for.
//
// Input layout: a byte whose low five bits give the number of cut-control bytes that follow
// (see cut_points); then the stream.
#include <cstring>
#include <string_view>
#include <vector>

#include "../dissector/mesk_stream.h"
#include "support/check.hpp"
#include "support/fuzz_input.hpp"

using namespace mesk_test;

namespace {

struct reading {
    mesk_stream_result result{};
    std::vector<mesk_stream_item> items;
};

void collect(void *context, const mesk_stream_item *item) {
    static_cast<reading *>(context)->items.push_back(*item);
}

bool same_span(const mesk_stream_span &a, const mesk_stream_span &b) {
    return a.offset == b.offset && a.length == b.length;
}

bool same_items(const std::vector<mesk_stream_item> &a, const std::vector<mesk_stream_item> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].glyph != b[i].glyph || a[i].number != b[i].number ||
            !same_span(a[i].whole, b[i].whole) || !same_span(a[i].name, b[i].name) ||
            !same_span(a[i].value, b[i].value))
            return false;
    return true;
}

// The bytes in a buffer of their own size, so that a read past them faults.
reading read(std::string_view bytes) {
    const exact_buffer buffer(bytes);
    reading r;
    mesk_stream_read(buffer.data(), buffer.size(), collect, &r, &r.result);
    return r;
}

bool inside(const mesk_stream_span &span, size_t length) {
    return span.offset <= length && span.length <= length - span.offset;
}

void check_template(std::string_view packet, const std::vector<mesk_stream_item> &items) {
    for (const mesk_stream_item &item : items) {
        if (item.kind != MESK_STREAM_METHOD) continue;
        std::int32_t family = 0, flags = 0;
        const int id =
            mesk_method(packet.data() + item.name.offset, item.name.length, &family, &flags);
        size_t written = 0;
        exact_buffer small(8);
        int rc = mesk_stream_template(id, packet.data(), items.data(), items.size(), small.data(),
                                      small.size(), &written);
        MESK_CHECK(rc >= -1 && rc <= 1);
        if (rc == 1) MESK_CHECK(written <= small.size());
        if (rc == -1) {
            exact_buffer room(written);
            rc = mesk_stream_template(id, packet.data(), items.data(), items.size(), room.data(),
                                      room.size(), &written);
            MESK_CHECK(rc == 1 && written <= room.size());
        }
    }
}

// A packet read with all the stream's bytes from its start on.
reading check_read(std::string_view from) {
    reading r = read(from);
    const mesk_stream_result &result = r.result;
    switch (result.status) {
    case MESK_STREAM_PACKET: {
        MESK_CHECK(result.length > 0 && result.length <= from.size());
        for (const mesk_stream_item &item : r.items) {
            MESK_CHECK(item.kind >= MESK_STREAM_ROUTING && item.kind <= MESK_STREAM_BODY);
            MESK_CHECK(inside(item.whole, result.length) && inside(item.name, result.length) &&
                       inside(item.value, result.length));
        }
        const std::string_view packet = from.substr(0, result.length);
        const reading alone = read(packet);
        MESK_CHECK(alone.result.status == MESK_STREAM_PACKET &&
                   alone.result.length == result.length && same_items(alone.items, r.items));
        check_template(packet, r.items);
        break;
    }
    case MESK_STREAM_NEED_MORE:
        MESK_CHECK(result.code >= MESK_PART_NEW_PACKET && result.code <= MESK_PART_TERMINATOR);
        break;
    case MESK_STREAM_FAULT: MESK_CHECK(result.code < 0 && result.offset <= from.size()); break;
    default: MESK_CHECK(!"a status that is not listed");
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t setup = in.byte();
    const std::string_view control = in.bytes(setup & 31);
    const std::string_view stream = in.rest();

    {
        const exact_buffer buffer(stream);
        (void)mesk_stream_looks_like(buffer.data(), buffer.size());
    }

    // Framed with every byte at hand: the packets' starts and readings.
    std::vector<size_t> starts;
    std::vector<reading> framed;
    size_t offset = 0;
    while (offset < stream.size()) {
        starts.push_back(offset);
        framed.push_back(check_read(stream.substr(offset)));
        if (framed.back().result.status != MESK_STREAM_PACKET) break;
        offset += framed.back().result.length;
    }

    // As TCP delivers it: a packet is read once more bytes have come, from its start.
    std::vector<size_t> ends = cut_points(control, stream.size());
    ends.push_back(stream.size());
    size_t start = 0, packet = 0;
    bool stopped = false;
    for (const size_t end : ends) {
        while (!stopped && start < end) {
            const reading r = read(stream.substr(start, end - start));
            MESK_CHECK(packet < framed.size() && starts[packet] == start);
            const reading &whole = framed[packet];
            if (r.result.status == MESK_STREAM_PACKET) {
                MESK_CHECK(whole.result.status == MESK_STREAM_PACKET &&
                           whole.result.length == r.result.length &&
                           same_items(whole.items, r.items));
                start += r.result.length;
                ++packet;
                continue;
            }
            if (r.result.status == MESK_STREAM_FAULT) {
                MESK_CHECK(whole.result.status == MESK_STREAM_FAULT &&
                           whole.result.code == r.result.code &&
                           whole.result.offset == r.result.offset);
                stopped = true;
                break;
            }
            MESK_CHECK(r.result.status == MESK_STREAM_NEED_MORE);
            if (whole.result.status == MESK_STREAM_PACKET) {
                const size_t missing = whole.result.length - (end - start);
                MESK_CHECK(r.result.needed <= missing ||
                           (r.result.needed == missing + 1 &&
                            stream.substr(start + whole.result.length - 3, 2) == "\n|"));
            }
            if (end == stream.size()) {
                MESK_CHECK(whole.result.status == MESK_STREAM_NEED_MORE &&
                           whole.result.code == r.result.code);
                stopped = true;
            }
            break;
        }
    }
    MESK_CHECK(stopped || (start == stream.size() && packet == framed.size()));
    return 0;
}
