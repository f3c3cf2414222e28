// The C++ packet reader: packets assembled by the C API read back as the same whole packets,
// with the bytes each came in, whether the stream is fed whole, cut in two at any byte or byte
// by byte; a packet builder made from a packet read gives its bytes back exactly; the limits
// hold for whole packets as they do for events.
#include "mesk.hpp"

#include "support/random_packet.hpp"
#include "support/stream_feeder.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

// What a packet holds, in a comparable form: an owned packet and a view show alike.
template <class Packet> std::string shown(const Packet &p) {
    std::string out;
    const auto modifiers = [&out](const char *what, const auto &header) {
        for (const auto &m : header) {
            out.append(what).append(1, m.oper).append(m.name);
            out.append(m.flag == mesk::length_mode::required ? " #" : " ");
            out.append(std::to_string(m.value.size())).append("\t").append(m.value).append("\n");
        }
    };
    modifiers("routing ", p.routing);
    if (p.state != 0) out += std::string("state ") + p.state + "\n";
    modifiers("entity ", p.entity);
    out.append("method ").append(p.method).append("\nbody ").append(p.body).append("\n");
    out += p.raw ? "raw\n" : "";
    out += p.flag == mesk::length_mode::required
               ? "length " + std::to_string(p.content_length) + "\n"
               : "";
    return out + std::to_string(p.offset) + "-" + std::to_string(p.end);
}

// How the packets are read: owned with next(), as views with next_view() (input fed), or as
// views with the input written into the space prepare() gives.
enum class road { owned, view, in_place };
constexpr road roads[] = {road::owned, road::view, road::in_place};

const char *name_of(road r) {
    return r == road::owned ? "owned" : r == road::view ? "view" : "in place";
}

// Each packet takes two entries, so packet i is described at 2 * i and has its bytes at 2 * i + 1.
struct outcome {
    std::vector<std::string> packets; // shown(), then the packet's bytes
    mesk::error status;
};

outcome read(std::string_view stream, std::vector<std::size_t> cuts,
             const mesk::reader_options &options = {}, road r = road::owned) {
    stream_feeder feeder(stream, std::move(cuts));
    mesk::packet_reader reader(options);
    outcome out;
    const auto drain = [&] {
        if (r == road::owned) {
            while (std::optional<mesk::packet> p = reader.next()) {
                out.packets.push_back(shown(*p));
                out.packets.push_back(std::string(reader.bytes()));
            }
            return;
        }
        while (std::optional<mesk::packet_view> p = reader.next_view()) {
            const std::string view = shown(*p);
            EXPECT_EQ(shown(p->to_packet()), view);
            EXPECT_EQ(p->bytes, reader.bytes());
            out.packets.push_back(view);
            out.packets.push_back(std::string(p->bytes));
        }
    };
    while (feeder.next(0)) {
        const std::string_view chunk(feeder.data(), feeder.length());
        if (r == road::in_place) {
            std::memcpy(reader.prepare(chunk.size() + 7), chunk.data(), chunk.size());
            reader.commit(chunk.size());
        } else {
            reader.feed(chunk);
        }
        drain();
    }
    reader.finish();
    // With all input read, finish() itself tells of a stream cut inside a packet.
    const mesk::error at_finish = reader.status();
    drain();
    out.status = reader.status();
    EXPECT_EQ(at_finish, out.status) << at_finish.name() << " at finish, then " << out.status.name();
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
            const outcome whole = read(c.stream, {}, options);
            ASSERT_FALSE(whole.status) << whole.status.name() << " at " << whole.status.offset;
            ASSERT_EQ(whole.packets.size(), 2 * c.wires.size());
            for (std::size_t i = 0; i < c.wires.size(); ++i)
                ASSERT_EQ(whole.packets[2 * i + 1], c.wires[i]) << i;
            for (road r : roads) {
                SCOPED_TRACE(name_of(r));
                ASSERT_EQ(read(c.stream, {}, options, r).packets, whole.packets);
                for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
                    const outcome two = read(c.stream, {cut}, options, r);
                    ASSERT_FALSE(two.status) << "cut at " << cut << ": " << two.status.name();
                    ASSERT_EQ(two.packets, whole.packets) << "cut at " << cut;
                }
                const outcome bytes =
                    read(c.stream, stream_feeder::every_byte(c.stream.size()), options, r);
                ASSERT_FALSE(bytes.status) << bytes.status.name();
                ASSERT_EQ(bytes.packets, whole.packets);
            }
        }
    }
}

TEST(CxxPacketReader, FinishTellsOfAStreamCutInsideAPacket) {
    // Every prefix of a stream: whole packets read cleanly, any other cut is truncated, and
    // read() checks that status() tells so right after finish().
    const mesk::packet_builder packets[] = {
        mesk::packet_builder().routing(':', "_target", "room").method("_message").body("hi"),
        mesk::packet_builder()
            .routing(':', "_a", "b")
            .state('=')
            .entity(':', "_e", "xyz", mesk::length_mode::required)
            .method("_m")
            .body("hello"),
        mesk::packet_builder()};
    std::string stream;
    std::vector<std::size_t> ends = {0};
    for (const mesk::packet_builder &p : packets) {
        ASSERT_FALSE(p.append_to(stream));
        ends.push_back(stream.size());
    }
    for (std::size_t size = 0; size <= stream.size(); ++size) {
        const std::string_view prefix(stream.data(), size);
        const bool whole = std::find(ends.begin(), ends.end(), size) != ends.end();
        for (road r : roads) {
            SCOPED_TRACE(std::string(prefix) + " " + name_of(r));
            for (const std::vector<std::size_t> &cuts :
                 {std::vector<std::size_t>{}, stream_feeder::every_byte(size)}) {
                const outcome out = read(prefix, cuts, {}, r);
                if (whole) {
                    EXPECT_FALSE(out.status) << out.status.name();
                } else {
                    EXPECT_EQ(out.status.code, static_cast<int>(mesk::errc::truncated));
                    EXPECT_LE(out.status.offset, size);
                }
            }
        }
    }
}

TEST(CxxPacketReader, AViewPointsIntoTheReaderAndCopiesOnRequest) {
    mesk::packet_reader reader;
    const std::string first =
        ":_target\troom\n:_source\tmesk://h/~bob\n28\n:_nick 3\tbob\n_message\nhello\n|\n";
    // Fed in three pieces: the buffer moves between them, the view still reads right.
    reader.feed(first.substr(0, 10));
    EXPECT_FALSE(reader.next_view());
    reader.feed(first.substr(10, 30));
    EXPECT_FALSE(reader.next_view());
    reader.feed(first.substr(40) + "|\n");
    std::optional<mesk::packet_view> p = reader.next_view();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->routing.size(), 2u);
    EXPECT_EQ(p->routing[1].name, "_source");
    EXPECT_EQ(p->routing_value("_target"), "room");
    EXPECT_EQ(p->routing_value("_nick"), std::nullopt);
    ASSERT_EQ(p->entity.size(), 1u);
    EXPECT_EQ(p->find_entity("_nick")->flag, mesk::length_mode::required);
    EXPECT_EQ(p->entity_value("_nick"), "bob");
    EXPECT_EQ(p->method, "_message");
    EXPECT_EQ(p->body, "hello");
    EXPECT_EQ(p->bytes, first);
    EXPECT_EQ(p->end, first.size());
    // The texts lie in the bytes the packet came in: nothing was copied.
    for (std::string_view text : {p->routing[0].value, p->entity[0].name, p->body})
        EXPECT_TRUE(text.data() >= p->bytes.data() &&
                    text.data() + text.size() <= p->bytes.data() + p->bytes.size());
    const mesk::packet owned = p->to_packet();
    EXPECT_EQ(owned.routing_value("_source"), "mesk://h/~bob");
    EXPECT_EQ(owned.entity[0].flag, mesk::length_mode::required);
    EXPECT_EQ(owned.body, "hello");
    EXPECT_EQ(owned.offset, 0u);
    EXPECT_EQ(owned.end, first.size());
    // The next packet reuses the storage; the owned copy stays.
    p = reader.next_view();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->routing.empty());
    EXPECT_TRUE(p->entity.empty());
    EXPECT_EQ(p->bytes, "|\n");
    EXPECT_EQ(p->offset, first.size());
    EXPECT_EQ(owned.method, "_message");
    // Input written in place, with more space asked for than used.
    std::string third;
    ASSERT_FALSE(mesk::packet_builder().routing(':', "_x", "y").append_to(third));
    char *space = reader.prepare(4096);
    std::memcpy(space, third.data(), third.size());
    reader.commit(third.size());
    p = reader.next_view();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->routing_value("_x"), "y");
    EXPECT_FALSE(reader.next_view());
    reader.finish();
    EXPECT_FALSE(reader.status()) << reader.status().name();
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
    const std::string second = "\n=\n:_x\ty\n|\n";
    mesk::packet_reader reader;
    reader.feed(first + second);
    std::optional<mesk::packet> p = reader.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->routing_value("_source"), "mesk://h/~bob");
    EXPECT_EQ(p->routing_value("_nick"), std::nullopt);
    ASSERT_NE(p->find_entity("_nick"), nullptr);
    EXPECT_EQ(p->find_entity("_nick")->flag, mesk::length_mode::required);
    EXPECT_EQ(p->entity_value("_nick"), "bob");
    EXPECT_EQ(p->method, "_message");
    EXPECT_EQ(p->body, "hello");
    EXPECT_EQ(p->flag, mesk::length_mode::required);
    EXPECT_EQ(p->content_length, 28u);
    EXPECT_EQ(p->offset, 0u);
    EXPECT_EQ(p->end, first.size());
    EXPECT_EQ(reader.bytes(), first);
    p = reader.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->state, '=');
    EXPECT_EQ(p->flag, mesk::length_mode::omitted);
    EXPECT_EQ(p->entity_value("_x"), "y");
    EXPECT_EQ(p->offset, first.size());
    EXPECT_EQ(reader.bytes(), second);
    EXPECT_FALSE(reader.next());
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
    for (road r : roads) {
        const mesk::error bytes =
            read(wire, stream_feeder::every_byte(wire.size()), options, r).status;
        EXPECT_EQ(whole, bytes) << whole.name() << " against " << bytes.name() << " "
                                << name_of(r);
    }
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        const mesk::error two = read(wire, {cut}, options).status;
        EXPECT_EQ(whole, two) << whole.name() << " against " << two.name() << " cut at " << cut;
    }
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

TEST(CxxPacketReader, BufferLimitIsTheSameHoweverTheInputIsCut) {
    // A packet is held whole from its first byte: at most max_buffered bytes of it, whichever
    // element passes the limit and whatever max_value is.
    std::string wire;
    ASSERT_FALSE(mesk::packet_builder()
                     .routing(':', "_t", std::string(30, 'a'))
                     .entity(':', "_e", std::string(20, 'e'), mesk::length_mode::required)
                     .entity(':', "_f", "x")
                     .method("_m")
                     .body(std::string(25, 'b'))
                     .append_to(wire));
    const std::string stream = "|\n" + wire;
    for (std::size_t max_value : {std::size_t{19}, std::size_t{30}, std::size_t{1000000}}) {
        for (std::size_t max_buffered = 20; max_buffered <= wire.size() + 1; ++max_buffered) {
            SCOPED_TRACE(std::to_string(max_value) + " " + std::to_string(max_buffered));
            const mesk::error e = status_of(stream, max_value, max_buffered);
            if (max_value >= 30 && max_buffered >= wire.size())
                EXPECT_FALSE(e) << e.name();
            else if (max_value >= 30)
                EXPECT_EQ(e, mesk::layer_error(mesk::errc::buffer_limit, 2));
            else
                EXPECT_TRUE(e);
        }
    }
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
