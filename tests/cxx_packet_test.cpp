// The C++ packet reader: packets assembled by the C API read back as the same whole packets,
// with the bytes each came in, whether the stream is fed whole, cut in two at any byte or byte
// by byte; a packet builder made from a packet read gives its bytes back exactly; the limits
// hold for whole packets as they do for events.
#include "mesk.hpp"

#include "support/random_packet.hpp"
#include "support/stream_feeder.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

// What a packet holds, in a comparable form.
std::string shown(const mesk::packet &p) {
    std::string out;
    // Each value is preceded by its size, so a newline inside a value cannot make two different
    // packets look the same. The "#" marks a modifier that came with its length.
    const auto modifiers = [&out](const char *what, const std::vector<mesk::modifier> &header) {
        for (const mesk::modifier &m : header)
            out += std::string(what) + m.oper + m.name +
                   (m.flag == mesk::length_mode::required ? " #" : " ") +
                   std::to_string(m.value.size()) + "\t" + m.value + "\n";
    };
    modifiers("routing ", p.routing);
    // A state of 0 means that the packet carried no state operator, so the line is left out.
    if (p.state != 0) out += std::string("state ") + p.state + "\n";
    modifiers("entity ", p.entity);
    out += "method " + p.method + "\nbody " + p.body + "\n";
    out += p.raw ? "raw\n" : "";
    out += p.content_length == mesk::length_mode::required
               ? "length " + std::to_string(p.content_size) + "\n"
               : "";
    // The stream offsets are part of the text, so comparing two outcomes also compares where each
    // packet began and ended.
    return out + std::to_string(p.offset) + "-" + std::to_string(p.end);
}

// Each packet takes two entries, so packet i is described at 2 * i and has its bytes at 2 * i + 1.
struct outcome {
    std::vector<std::string> packets; // shown(), then the packet's bytes
    mesk::error status;
};

// Feeds the stream in the pieces given by cuts, the whole of it when there are none, and collects
// the packets and the final status.
outcome read(std::string_view stream, std::vector<std::size_t> cuts,
             const mesk::reader_options &options = {}) {
    stream_feeder feeder(stream, std::move(cuts));
    mesk::packet_reader reader(options);
    outcome out;
    // Runs after each piece, because new input discards what bytes() shows. The bytes are copied
    // into a string for the same reason.
    const auto drain = [&] {
        while (std::optional<mesk::packet> p = reader.next()) {
            out.packets.push_back(shown(*p));
            out.packets.push_back(std::string(reader.bytes()));
        }
    };
    while (feeder.next(0)) {
        reader.feed(std::string_view(feeder.data(), feeder.length()));
        drain();
    }
    // finish marks the end of input, so the last drain can turn an incomplete packet into an
    // error; the status is therefore read after it.
    reader.finish();
    drain();
    out.status = reader.status();
    return out;
}

struct corpus {
    std::string stream;
    std::vector<std::string> wires;
};

corpus make_corpus(packet_generator &generator, bool raw, std::size_t packets) {
    corpus c;
    random_packet rp;
    while (c.wires.size() < packets) {
        generator.next(rp);
        // A raw packet is kept only if the reader will be set to raw; ordinary packets serve both
        // settings. The size limit keeps five packets within 3000 bytes, which matters because the
        // split test reads the stream again for each cut.
        if ((rp.raw && !raw) || rp.packet.length > 600) continue;
        c.wires.push_back(rendered(rp.packet));
        c.stream += c.wires.back();
    }
    return c;
}

TEST(CxxPacketReader, SamePacketsWholeSplitAndByteByByteWithTheirBytes) {
    packet_generator generator(20261260);
    for (bool raw : {false, true}) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(raw ? "raw " : "") + "round " + std::to_string(round));
            const corpus c = make_corpus(generator, raw, 5);
            mesk::reader_options options;
            options.raw_content = raw;
            // Reading in one piece is the reference. It is checked against the C renderings first,
            // so the other ways of feeding need only equal it.
            const outcome whole = read(c.stream, {}, options);
            ASSERT_FALSE(whole.status) << whole.status.name() << " at " << whole.status.offset;
            ASSERT_EQ(whole.packets.size(), 2 * c.wires.size());
            for (std::size_t i = 0; i < c.wires.size(); ++i)
                ASSERT_EQ(whole.packets[2 * i + 1], c.wires[i]) << i;
            // Cuts run from 1 to size - 1, so neither piece is empty.
            for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
                const outcome two = read(c.stream, {cut}, options);
                ASSERT_FALSE(two.status) << "cut at " << cut << ": " << two.status.name();
                ASSERT_EQ(two.packets, whole.packets) << "cut at " << cut;
            }
            const outcome bytes =
                read(c.stream, stream_feeder::every_byte(c.stream.size()), options);
            ASSERT_FALSE(bytes.status) << bytes.status.name();
            ASSERT_EQ(bytes.packets, whole.packets);
        }
    }
}

TEST(CxxPacketReader, ABuilderMadeFromAPacketRebuildsItsBytes) {
    packet_generator generator(20261261);
    for (bool raw : {false, true}) {
        const corpus c = make_corpus(generator, raw, 300);
        mesk::reader_options options;
        options.raw_content = raw;
        mesk::packet_reader reader(options);
        reader.feed(c.stream);
        reader.finish();
        std::size_t i = 0;
        while (std::optional<mesk::packet> p = reader.next()) {
            // Guards the index below, should the reader return more packets than were written.
            ASSERT_LT(i, c.wires.size());
            SCOPED_TRACE(c.wires[i]);
            std::string again;
            ASSERT_FALSE(mesk::packet_builder(*p).append_to(again));
            EXPECT_EQ(again, c.wires[i]);
            EXPECT_EQ(reader.bytes(), c.wires[i]);
            ++i;
        }
        EXPECT_FALSE(reader.status()) << reader.status().name();
        // The loop also ends when the reader stops early, so the count has to show that all
        // packets came back.
        EXPECT_EQ(i, c.wires.size());
    }
}

TEST(CxxPacketReader, FieldsOfTheWorkedExample) {
    const std::string first =
        ":_target\troom\n:_source\tmesk://h/~bob\n28\n:_nick 3\tbob\n_message\nhello\n|\n";
    // The first newline is the empty length line: there is no routing header and no content
    // length. The state operator "=" follows on a line of its own.
    const std::string second = "\n=\n:_x\ty\n|\n";
    mesk::packet_reader reader;
    reader.feed(first + second);
    std::optional<mesk::packet> p = reader.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->routing_value("_source"), "mesk://h/~bob");
    // _nick stands in the entity header, and a lookup in the routing header does not reach it.
    EXPECT_EQ(p->routing_value("_nick"), std::nullopt);
    ASSERT_NE(p->find_entity("_nick"), nullptr);
    EXPECT_EQ(p->find_entity("_nick")->flag, mesk::length_mode::required);
    EXPECT_EQ(p->entity_value("_nick"), "bob");
    EXPECT_EQ(p->method, "_message");
    EXPECT_EQ(p->body, "hello");
    EXPECT_EQ(p->content_length, mesk::length_mode::required);
    EXPECT_EQ(p->content_size, 28u);
    EXPECT_EQ(p->offset, 0u);
    EXPECT_EQ(p->end, first.size());
    EXPECT_EQ(reader.bytes(), first);
    p = reader.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->state, '=');
    EXPECT_EQ(p->content_length, mesk::length_mode::omitted);
    EXPECT_EQ(p->entity_value("_x"), "y");
    // Offsets count from the start of the stream and not of the packet, so the second begins where
    // the first ended.
    EXPECT_EQ(p->offset, first.size());
    EXPECT_EQ(reader.bytes(), second);
    EXPECT_FALSE(reader.next());
    // With both packets taken and nothing left over, the reader is between packets.
    EXPECT_TRUE(reader.idle());
    reader.feed(":_a\tb\n");
    EXPECT_EQ(reader.bytes(), ""); // gone with new input
    EXPECT_FALSE(reader.next());
    reader.finish();
    EXPECT_FALSE(reader.next());
    // Where the parser stood when the input ended: on the "\n" after "b".
    EXPECT_EQ(reader.status(),
              mesk::layer_error(mesk::errc::truncated, first.size() + second.size() + 5));
}

// The status of reading `wire` with the limits, which must be the same fed whole and byte by
// byte.
mesk::error status_of(std::string_view wire, std::size_t max_value, std::size_t max_buffered) {
    mesk::reader_options options;
    options.max_value = max_value;
    options.max_buffered = max_buffered;
    const mesk::error whole = read(wire, {}, options).status;
    const mesk::error bytes = read(wire, stream_feeder::every_byte(wire.size()), options).status;
    // Errors compare with their offsets, so the feeding must change neither which limit is hit nor
    // where.
    EXPECT_EQ(whole, bytes) << whole.name() << " against " << bytes.name();
    return whole;
}

TEST(CxxPacketReader, LimitsTriggerExactlyPastThem) {
    // A packet before the one measured: offsets count from the stream's start.
    const std::string before = "|\n";
    std::string wire;
    ASSERT_FALSE(mesk::packet_builder()
                     .routing(':', "_a", std::string(20, 'r'))
                     .entity(':', "_b", std::string(30, 'e'))
                     .method("_m")
                     .body(std::string(25, 'b'))
                     .append_to(wire));
    const std::string stream = before + wire;
    const std::size_t size = wire.size();
    // Both limits are inclusive: the longest value is 30 bytes and the buffer limit is the exact
    // packet size.
    EXPECT_FALSE(status_of(stream, 30, size));
    // The buffer limit is reported at the start of the packet that exceeds it, byte 2, after the
    // leading "|\n".
    EXPECT_EQ(status_of(stream, 30, size - 1), mesk::layer_error(mesk::errc::buffer_limit, 2));
    const mesk::error value = status_of(stream, 29, size);
    EXPECT_EQ(value.code, static_cast<int>(mesk::errc::value_limit));
    // A value that is too long is reported at its own first byte instead.
    EXPECT_EQ(value.offset, stream.find(std::string(30, 'e')));
    // Many small routing lines cannot make a packet grow without bound either.
    std::string lines;
    // Forty lines of 6 bytes make 240, over the limit of 200 although each value is a single byte.
    // With the closing "|\n" the packet takes 242, which the last check allows exactly.
    for (int i = 0; i < 40; ++i)
        lines += ":_r\tx\n";
    EXPECT_EQ(status_of(before + lines + "|\n", 100, 200),
              mesk::layer_error(mesk::errc::buffer_limit, 2));
    EXPECT_FALSE(status_of(before + lines + "|\n", 100, lines.size() + 2));
}

TEST(CxxPacketReader, ErrorsStopItWithTheirStreamOffset) {
    const outcome bad = read("|\n:_a\tb\n:_c 3\td\n|\n", {});
    EXPECT_EQ(bad.status, (mesk::error{mesk::error_source::parse, MESK_PARSE_ERR_TAB, 11}));
    EXPECT_EQ(bad.packets.size(), 2u); // the first packet and its bytes
    // A copy goes on alone, on its own buffer.
    mesk::packet_reader original;
    // One whole packet and the start of another, so the copy is made while unread bytes are
    // waiting.
    original.feed(":_a\tb\n|\n:_c");
    ASSERT_TRUE(original.next());
    mesk::packet_reader copy = original;
    // Resetting the original must leave the copy its last packet's bytes and the waiting ":_c",
    // which the next feed completes.
    original.reset();
    EXPECT_EQ(copy.bytes(), ":_a\tb\n|\n");
    copy.feed("\td\n|\n");
    const std::optional<mesk::packet> p = copy.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->routing_value("_c"), "d");
    EXPECT_EQ(copy.bytes(), ":_c\td\n|\n");
}

} // namespace
