// Streaming properties of the packet parser: assembled and rendered packets read back with
// the same modifiers, state operation, method and joined values whether the bytes come whole,
// cut in two at any byte, or one byte at a time; hostile bytes never make it hand out anything
// outside the buffer.
#include "mesk.h"

#include "support/packet_run.hpp"
#include "support/random_packet.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

constexpr uint8_t raw = MESK_PARSE_RAW_CONTENT;

// What reading the rendered packet must give. Under the raw flag the content, as rendered
// between the content-length line and the terminator line, is the body.
std::vector<parse_event> expected_events(const random_packet &rp, std::string_view wire,
                                         uint8_t flags) {
    std::vector<parse_event> out;
    const auto text = [](const mesk_string &s) { return std::string(view(s)); };
    for (const mesk_modifier &m : rp.routing)
        out.push_back({MESK_PARSE_ROUTING_MODIFIER, m.oper, text(m.name), text(m.value)});
    const mesk_packet &p = rp.packet;
    if (flags & raw) {
        if (p.content_length != 0) {
            const size_t start = wire.size() - 2 - p.content_length;
            out.push_back(
                {MESK_PARSE_BODY, 0, "", std::string(wire.substr(start, p.content_length))});
        }
    } else {
        if (rp.stateop != 0)
            out.push_back({rp.stateop == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION,
                           rp.stateop, "", ""});
        for (const mesk_modifier &m : rp.entity)
            out.push_back({MESK_PARSE_ENTITY_MODIFIER, m.oper, text(m.name), text(m.value)});
        if (p.method.length != 0) out.push_back({MESK_PARSE_BODY, 0, text(p.method), text(p.body)});
    }
    out.push_back({MESK_PARSE_PACKET_DONE, 0, "", ""});
    return out;
}

// Reads `wire` whole, cut in two at every byte and byte by byte, and compares the joined events
// with `expected`. Whole, the events must be exactly the expected ones, none in pieces.
void expect_reads_back(std::string_view wire, const std::vector<parse_event> &expected,
                       uint8_t flags) {
    stream_feeder feeder(wire, {});
    const packet_run whole = run_packet_parser(feeder, flags);
    ASSERT_EQ(whole.fault, "");
    ASSERT_EQ(whole.events, expected);
    ASSERT_EQ(whole.last, MESK_PARSE_NEED_MORE);
    ASSERT_EQ(whole.stop, wire.size());
    ASSERT_EQ(whole.part, MESK_PART_NEW_PACKET);

    const auto check = [&](std::vector<size_t> cuts, const char *how) {
        SCOPED_TRACE(how);
        // Calling again after every piece, and only once a byte that can end the pending
        // element has come.
        for (bool waits : {false, true}) {
            feeder.restart(cuts);
            const packet_run run = run_packet_parser(feeder, flags, MESK_PART_ROUTING_HEADER, waits);
            ASSERT_EQ(run.fault, "");
            ASSERT_EQ(run.joined, expected) << (waits ? "waiting" : "");
            ASSERT_EQ(run.last, MESK_PARSE_NEED_MORE);
            ASSERT_EQ(run.stop, wire.size());
        }
    };
    // Long packets are cut at every byte near their ends and at every fifth byte in between,
    // starting at an offset that varies with the length, to keep the rounds fast.
    const size_t near = wire.size() <= 600 ? wire.size() : 200;
    for (size_t cut = 1; cut < wire.size(); ++cut) {
        if (cut > near && cut < wire.size() - near && (cut + wire.size()) % 5 != 0) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        check({cut}, "in two");
        if (testing::Test::HasFatalFailure()) return;
    }
    check(stream_feeder::every_byte(wire.size()), "byte by byte");
}

void round_trip(uint64_t seed, int rounds, uint8_t flags) {
    packet_generator generator(seed);
    random_packet rp;
    for (int round = 0; round < rounds; ++round) {
        generator.next(rp);
        // Raw contents are meant for the raw flag; assembled packets are read both ways.
        if (rp.raw && !(flags & raw)) continue;
        const std::string wire = rendered(rp.packet);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + escaped(wire));
        expect_reads_back(wire, expected_events(rp, wire, flags), flags);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(ParsePacketStream, AssembledPacketsReadBack) {
    round_trip(20261221, 300, 0);
}

TEST(ParsePacketStream, RawFlagHandsOverTheContentByteForByte) {
    round_trip(20261222, 250, raw);
}

// Packets back to back in one stream are read one after the other, whatever the cuts.
TEST(ParsePacketStream, PacketsBackToBack) {
    packet_generator generator(20261223);
    for (uint8_t flags : {uint8_t{0}, raw}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<random_packet> packets(2 + generator.pick(3));
            std::string stream;
            std::vector<parse_event> expected;
            for (random_packet &rp : packets) {
                do {
                    generator.next(rp);
                } while ((rp.raw && !(flags & raw)) || rp.packet.length > 300);
                const std::string wire = rendered(rp.packet);
                const std::vector<parse_event> events = expected_events(rp, wire, flags);
                expected.insert(expected.end(), events.begin(), events.end());
                stream += wire;
            }
            SCOPED_TRACE(escaped(stream));
            expect_reads_back(stream, expected, flags);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Values and bodies that hold the protocol's delimiters where a length frames them, and
// bodies that only just do without one; every undecided flag must read back.
TEST(ParsePacketStream, DelimitersInsideValuesAndBodies) {
    const std::string values[] = {"",
                                  "|",
                                  "\n",
                                  "\n|\n",
                                  "|\n",
                                  "\n|",
                                  "a\n|\nb",
                                  "\t",
                                  " 3\t",
                                  "||",
                                  std::string(9, '|'),
                                  std::string(10, '\n')};
    const std::string bodies[] = {"",           "x",
                                  "|",          "\n",
                                  "\n|\n",      "|\n",
                                  "\n|",        "|\nx",
                                  "x\n|",       "a\n|\nb",
                                  "\n\n",       "123456789",
                                  "1234567890", std::string(5000, '\n') + "|"};
    const mesk_modifier target = modifier(':', "_target", "room", MESK_LENGTH_OMITTED);
    for (const std::string &value : values) {
        for (const std::string &body : bodies) {
            for (mesk_length_mode flag : {MESK_LENGTH_UNDECIDED, MESK_LENGTH_OMITTED}) {
                const bool newline = value.find('\n') != std::string::npos;
                if (flag == MESK_LENGTH_OMITTED && newline) continue; // needs its length
                random_packet rp;
                rp.routing = {target};
                rp.entity = {modifier('=', "_v", value, flag)};
                mesk_packet_init(&rp.packet, rp.routing.data(), 1, rp.entity.data(), 1, "_m", 2,
                                 body.data(), body.size(), 0, MESK_LENGTH_UNDECIDED);
                const std::string wire = rendered(rp.packet);
                SCOPED_TRACE(escaped(wire.size() < 200 ? wire : wire.substr(0, 200)));
                for (uint8_t flags : {uint8_t{0}, raw}) {
                    const packet_run whole = run_packet_parser(wire, {}, flags);
                    ASSERT_EQ(whole.fault, "");
                    ASSERT_EQ(whole.events, expected_events(rp, wire, flags));
                    if (wire.size() < 300) expect_reads_back(wire, whole.events, flags);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

// Bytes with the protocol's delimiters over-represented.
std::string hostile_bytes(std::mt19937_64 &rng, size_t size) {
    static constexpr char common[] = "\n\n\n|||\t  0123456789:=?!+-@_abcXYZ";
    std::string s(size, '\0');
    for (char &c : s) {
        const uint64_t r = rng();
        c = (r & 7) == 0 ? static_cast<char>(r >> 8) : common[(r >> 8) % (sizeof common - 1)];
    }
    return s;
}

std::string mutated(std::mt19937_64 &rng, std::string s) {
    const size_t mutations = 1 + rng() % 3;
    for (size_t i = 0; i < mutations && !s.empty(); ++i) {
        const size_t at = rng() % s.size();
        const std::string byte = hostile_bytes(rng, 1);
        switch (rng() % 4) {
        case 0: s[at] = byte[0]; break;
        case 1: s.insert(at, byte); break;
        case 2: s.erase(at, 1); break;
        default: s.resize(at); break;
        }
    }
    return s;
}

// Whatever the bytes, every call returns a documented code, hands out nothing outside the
// buffer and makes progress; and the same bytes read whole and in pieces end alike.
void expect_survives(std::string_view input, uint8_t flags, std::mt19937_64 &rng) {
    stream_feeder feeder(input, {});
    const packet_run whole = run_packet_parser(feeder, flags);
    ASSERT_EQ(whole.fault, "");
    std::vector<std::vector<size_t>> cuttings{stream_feeder::every_byte(input.size())};
    for (int i = 0; i < 4 && input.size() > 1; ++i)
        cuttings.push_back({1 + rng() % (input.size() - 1), 1 + rng() % (input.size() - 1)});
    for (auto &cuts : cuttings) {
        for (bool waits : {false, true}) {
            SCOPED_TRACE(waits ? "waiting" : "calling after every piece");
            feeder.restart(cuts);
            const packet_run run =
                run_packet_parser(feeder, flags, MESK_PART_ROUTING_HEADER, waits);
            ASSERT_EQ(run.fault, "");
            if (flags & MESK_PARSE_UNTERMINATED) continue; // there a buffer's end ends a packet
            ASSERT_EQ(run.joined, whole.joined);
            ASSERT_EQ(run.last, whole.last);
            ASSERT_EQ(run.stop, whole.stop);
            ASSERT_EQ(run.part, whole.part);
        }
    }
}

TEST(ParsePacketStream, HostileInput) {
    std::mt19937_64 rng(20261224);
    packet_generator generator(20261225);
    random_packet rp;
    for (int round = 0; round < 1500; ++round) {
        const uint8_t flags = static_cast<uint8_t>(round % 4);
        std::string input;
        if (round % 2 == 0) {
            input = hostile_bytes(rng, rng() % 48);
        } else {
            do {
                generator.next(rp);
            } while (rp.packet.length > 600);
            input = mutated(rng, rendered(rp.packet));
        }
        SCOPED_TRACE(escaped(input) + " flags " + std::to_string(flags));
        expect_survives(input, flags, rng);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Announced lengths far beyond the buffer are handed out only as far as the buffer goes.
TEST(ParsePacketStream, HugeAnnouncedLengthsStayInsideTheBuffer) {
    std::mt19937_64 rng(20261226);
    const std::string lengths[] = {"18446744073709551615", "18446744073709551614",
                                   "9223372036854775808", "4294967296", "99999"};
    for (const std::string &length : lengths) {
        const struct {
            std::string input;
            uint8_t flags;
        } cases[] = {
            {length + "\n_m\n" + hostile_bytes(rng, 40), 0},
            {"\n:_x " + length + "\t" + hostile_bytes(rng, 40), 0},
            {length + "\n" + hostile_bytes(rng, 40), raw},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(escaped(c.input));
            const packet_run run =
                run_packet_parser(c.input, stream_feeder::every_byte(c.input.size()), c.flags);
            ASSERT_EQ(run.fault, "");
            EXPECT_EQ(run.last, MESK_PARSE_NEED_MORE);
            EXPECT_EQ(run.stop, c.input.size()); // every byte handed out, none beyond
            const std::vector<parse_event> events = run.joined;
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].value, c.input.substr(c.input.size() - 40));
        }
    }
}

} // namespace
