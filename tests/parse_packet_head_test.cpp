// A packet's head in one call: what it reads and where it leaves the record, as a table; when
// it declines, the record unchanged and the event calls going on from there. Every call here
// also goes through parse_head_both_ways, which checks it against the event calls and against
// every scanning level. The streaming properties with head calls are in
// parse_packet_stream_test.cpp and the fuzz target packet_head.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/packet_run.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

constexpr uint8_t raw = MESK_PARSE_RAW_CONTENT, unterminated = MESK_PARSE_UNTERMINATED;
constexpr mesk_length_mode omitted = MESK_LENGTH_OMITTED, required = MESK_LENGTH_REQUIRED;

struct modifier_text {
    char oper;
    std::string name, value;
    mesk_length_mode flag;

    friend bool operator==(const modifier_text &, const modifier_text &) = default;
};

std::ostream &operator<<(std::ostream &os, const modifier_text &m) {
    return os << m.oper << m.name << ' ' << escaped(m.value) << ' ' << m.flag;
}

struct head_case {
    std::string input;
    uint8_t flags = 0;
    int32_t rc = 0;
    std::vector<modifier_text> routing = {};
    char stateop = 0;
    std::vector<modifier_text> entity = {};
    std::string method = {};
    uint64_t content_length = 0;
    bool content_length_found = false;
    int next = 0; // what mesk_parse returns after it (after DONE)
};

struct head_result {
    int32_t rc;
    std::vector<modifier_text> routing, entity;
    mesk_packet_head head;
    mesk_parse_state state;
};

head_result read_head(mesk_parse_state &state, size_t size = 8) {
    std::vector<mesk_modifier> routing(size), entity(size);
    head_result r{};
    r.head = {routing.data(), size, 0, entity.data(), size, 0, {0, nullptr}, 0, 0, 0};
    r.rc = parse_head_both_ways(state, r.head);
    const auto text = [](const mesk_modifier &m) {
        return modifier_text{m.oper, std::string(view(m.name)), std::string(view(m.value)), m.flag};
    };
    if (r.rc == MESK_PARSE_HEAD_DONE) {
        for (size_t i = 0; i < r.head.routing_count; ++i)
            r.routing.push_back(text(routing[i]));
        for (size_t i = 0; i < r.head.entity_count; ++i)
            r.entity.push_back(text(entity[i]));
    }
    r.head.routing = r.head.entity = nullptr;
    r.state = state;
    return r;
}

TEST(ParsePacketHead, ReadsTheHeadAndLeavesTheBodyToTheEventCalls) {
    const head_case cases[] = {
        {":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n",
         0,
         MESK_PARSE_HEAD_DONE,
         {{':', "_target", "room", omitted}},
         0,
         {{':', "_nick", "bob", required}},
         "_message",
         28,
         true,
         MESK_PARSE_BODY},
        {"|\n", 0, MESK_PARSE_HEAD_DONE, {}, 0, {}, "", 0, false, MESK_PARSE_PACKET_DONE},
        {":_a\tb\n+_c\td\te\n|\n",
         0,
         MESK_PARSE_HEAD_DONE,
         {{':', "_a", "b", omitted}, {'+', "_c", "d\te", omitted}},
         0,
         {},
         "",
         0,
         false,
         MESK_PARSE_PACKET_DONE},
        {"\n=\n-_x\ty\n:_l 0\t\n_m\nbody\n|\n",
         0,
         MESK_PARSE_HEAD_DONE,
         {},
         '=',
         {{'-', "_x", "y", omitted}, {':', "_l", "", required}},
         "_m",
         0,
         false,
         MESK_PARSE_BODY},
        {"\n?\n_m\n\n|\n", 0, MESK_PARSE_HEAD_DONE, {}, '?', {}, "_m", 0, false, MESK_PARSE_BODY},
        // The length line is the head's last line: looked at, read by the next call.
        {":_a\tb\n12\n_m\n1234567\n|\n",
         0,
         MESK_PARSE_HEAD_DONE,
         {{':', "_a", "b", omitted}},
         0,
         {},
         "_m",
         12,
         true,
         MESK_PARSE_BODY},
        {"0\n|\n", 0, MESK_PARSE_HEAD_DONE, {}, 0, {}, "", 0, true, MESK_PARSE_PACKET_DONE},
        // A whole method line ends the head even where the body is still to come.
        {"\n:_a\tb\n_m\nbody without its end",
         0,
         MESK_PARSE_HEAD_DONE,
         {},
         0,
         {{':', "_a", "b", omitted}},
         "_m",
         0,
         false,
         MESK_PARSE_NEED_MORE},
        {":_a\tb\n5\nhello\n|\n",
         raw,
         MESK_PARSE_HEAD_DONE,
         {{':', "_a", "b", omitted}},
         0,
         {},
         "",
         5,
         true,
         MESK_PARSE_BODY},
        {":_a\tb\n:_c\td\n",
         unterminated,
         MESK_PARSE_HEAD_DONE,
         {{':', "_a", "b", omitted}, {':', "_c", "d", omitted}},
         0,
         {},
         "",
         0,
         false,
         MESK_PARSE_PACKET_DONE},
        // Not whole: nothing consumed.
        {":_a\tb\n:_c\td", 0, MESK_PARSE_HEAD_NEED_MORE},
        {":_a\tb\n12", 0, MESK_PARSE_HEAD_NEED_MORE},
        {"\n:_a\tb\n_mess", 0, MESK_PARSE_HEAD_NEED_MORE},
        {"\n:_v 10\tabc", 0, MESK_PARSE_HEAD_VALUE_CUT},
        {"\n:_v 18446744073709551615\tabc\n_m\n|\n", 0, MESK_PARSE_HEAD_VALUE_CUT},
        // The errors of the event calls, where they find them.
        {":_a 3\tbcd\n|\n", 0, MESK_PARSE_ERR_TAB},
        {":_a\tb\n:\tc\n|\n", 0, MESK_PARSE_ERR_NAME},
        {":_a\tb\n\n:_x\ty\n_m x\n|\n", 0, MESK_PARSE_ERR_METHOD},
        {"\n:_x\ty\n_m x\n|\n", 0, MESK_PARSE_ERR_METHOD},
        {"18446744073709551616\n_m\n|\n", 0, MESK_PARSE_ERR_LENGTH_LINE},
        {"12x\n_m\n|\n", 0, MESK_PARSE_ERR_LENGTH_LINE},
        {"\n=\n=\n|\n", 0, MESK_PARSE_ERR_NAME},
        {"\n:_x 1y\tz\n|\n", 0, MESK_PARSE_ERR_TAB},
    };
    // A whole packet read again with a long one behind it reads the same; the scanning levels
    // then reach whole blocks of bytes at every line, as in a stream.
    const std::string behind = ":_after\t" + std::string(100, 'x') + "\n|\n";
    std::vector<head_case> runs(std::begin(cases), std::end(cases));
    for (const head_case &c : cases) {
        const bool whole = c.input.ends_with("|\n") && !(c.flags & unterminated);
        if (whole && (c.rc == MESK_PARSE_HEAD_DONE || c.rc < 0)) {
            runs.push_back(c);
            runs.back().input += behind;
        }
    }
    for (const head_case &c : runs) {
        SCOPED_TRACE(escaped(c.input) + " flags " + std::to_string(c.flags));
        const guarded_buffer buffer(c.input);
        mesk_parse_state state;
        mesk_parse_state_init(&state, c.flags);
        mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
        const mesk_parse_state before = state;
        const head_result r = read_head(state);
        ASSERT_EQ(r.rc, c.rc);
        if (r.rc != MESK_PARSE_HEAD_DONE) {
            if (r.rc > 0) {
                EXPECT_EQ(state.cursor, before.cursor);
            }
            continue;
        }
        EXPECT_EQ(r.routing, c.routing);
        EXPECT_EQ(r.head.stateop, c.stateop);
        EXPECT_EQ(r.entity, c.entity);
        EXPECT_EQ(view(r.head.method), c.method);
        EXPECT_EQ(r.head.content_length, c.content_length);
        EXPECT_EQ(r.head.content_length_found, c.content_length_found);
        char oper;
        mesk_string name{}, value{};
        EXPECT_EQ(parse_both_ways(state, oper, name, value), c.next);
        if (c.next == MESK_PARSE_BODY && !c.method.empty()) {
            EXPECT_EQ(view(name), c.method);
        }
    }
}

// A head read in pieces: the head call declines until the head is whole, and then reads it
// exactly as it reads the whole buffer.
TEST(ParsePacketHead, DeclinesUntilTheHeadIsWhole) {
    const std::string wire = ":_source\tmesk://example.org/~alice\n:_target\tmesk://example.org/"
                             "@room\n67\n:_nick 5\talice\n=_list_members\t|bob|carol\n_message\n"
                             "hello, everyone\n|\n";
    const size_t head_end = wire.find("_message");
    const size_t counted = wire.find("\talice") + 1; // a value with its length
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const guarded_buffer buffer(wire.substr(0, cut));
        mesk_parse_state state;
        mesk_parse_state_init(&state, 0);
        mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
        const head_result r = read_head(state);
        if (cut >= counted && cut < counted + 5) {
            ASSERT_EQ(r.rc, MESK_PARSE_HEAD_VALUE_CUT);
            EXPECT_EQ(state.cursor, 0u);
        } else if (cut <= head_end + 8) { // the method line with its "\n" is not yet whole
            ASSERT_EQ(r.rc, MESK_PARSE_HEAD_NEED_MORE);
            EXPECT_EQ(state.cursor, 0u);
            EXPECT_EQ(state.part, MESK_PART_ROUTING_HEADER);
        } else {
            ASSERT_EQ(r.rc, MESK_PARSE_HEAD_DONE);
            EXPECT_EQ(r.routing.size(), 2u);
            EXPECT_EQ(r.entity.size(), 2u);
            EXPECT_EQ(view(r.head.method), "_message");
            EXPECT_EQ(state.cursor, head_end - 1); // on the "\n" before the method line
        }
    }
}

TEST(ParsePacketHead, ArraysTooSmallDeclineAndTheEventCallsGoOn) {
    const std::string wire = ":_a\tb\n:_c\td\n\n:_e\tf\n:_g\th\n_m\nx\n|\n";
    const guarded_buffer buffer(wire);
    for (size_t size = 0; size <= 2; ++size) {
        SCOPED_TRACE(size);
        mesk_parse_state state;
        mesk_parse_state_init(&state, 0);
        mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
        const mesk_parse_state before = state;
        const head_result r = read_head(state, size);
        if (size < 2) {
            EXPECT_EQ(r.rc, MESK_PARSE_HEAD_FULL);
            EXPECT_EQ(state.cursor, before.cursor);
            EXPECT_EQ(state.part, before.part);
            // The event calls read the packet from the unchanged record.
            const packet_run run = run_packet_parser(wire, {});
            EXPECT_EQ(run.joined.size(), 6u);
        } else {
            EXPECT_EQ(r.rc, MESK_PARSE_HEAD_DONE);
        }
    }
}

TEST(ParsePacketHead, RefusesWhereNoHeadIsLeft) {
    const std::string wire = "5\n_m\nabc\n|\n";
    const guarded_buffer buffer(wire);
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
    char oper;
    mesk_string name{}, value{};
    ASSERT_EQ(parse_both_ways(state, oper, name, value), MESK_PARSE_BODY);
    EXPECT_EQ(read_head(state).rc, MESK_PARSE_HEAD_NOT_AT_HEAD); // at the terminator
    state.part = MESK_PART_BODY;
    EXPECT_EQ(read_head(state).rc, MESK_PARSE_HEAD_NOT_AT_HEAD);
    state.part = 6;
    EXPECT_EQ(read_head(state).rc, MESK_PARSE_ERR_PART);
}

TEST(ParsePacketHead, ResultNamesPassOnTheEventCallsErrors) {
    EXPECT_STREQ(mesk_parse_head_rc_name(MESK_PARSE_HEAD_DONE), "MESK_PARSE_HEAD_DONE");
    EXPECT_STREQ(mesk_parse_head_rc_name(MESK_PARSE_ERR_TAB), "MESK_PARSE_ERR_TAB");
    EXPECT_STREQ(mesk_parse_head_rc_reason(MESK_PARSE_ERR_TAB),
                 mesk_parse_rc_reason(MESK_PARSE_ERR_TAB));
}

// The harness runs every level this processor has; make sure that is every level its flags
// name, so that a wider level cannot go untested on a machine that has it.
TEST(ScanLevels, EveryLevelTheProcessorNamesIsRun) {
    const int levels = mesk_test_scan_levels();
    EXPECT_TRUE(levels & 1); // the portable level runs everywhere
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line + ' ';
            break;
        }
    ASSERT_FALSE(flags.empty());
    EXPECT_TRUE(levels & 2);
    EXPECT_EQ((levels & 4) != 0, flags.find(" avx2 ") != std::string::npos);
    EXPECT_EQ((levels & 8) != 0, flags.find(" avx512bw ") != std::string::npos);
#endif
}

// Every byte after names and inside values of every length up to past one block, in routing,
// entity and method lines, near the buffer's end and far from it: the harness compares each
// call at every level with the general reader, so a class mask or a block edge that is off by
// one at any level fails here.
TEST(ScanLevels, NamesAndValuesEndAtTheSameByteAtEveryLevel) {
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        // Lengths that put the byte at each edge of a 16-, 32- and 64-byte vector, and of the
        // 64 bytes searched behind a line's first 64.
        for (size_t n :
             {1, 2, 3, 14, 15, 16, 17, 30, 31, 32, 33, 46, 47, 48, 62, 63, 64, 65, 125, 126, 127,
              128, 129}) {
            // Appended rather than "_" + string: gcc 12 at -O3 warns falsely (-Wrestrict) on
            // prepending a literal to a temporary of a length it cannot bound.
            std::string name = "_";
            name.append(n - 1, static_cast<char>('a' + n % 26));
            const std::string value = std::string(n, 'v') + byte + "w";
            const std::string inputs[] = {
                ":" + name + byte + "\tx\n|\n",
                ":_a\t" + value + "\n|\n",
                "5\n:" + name + byte + "\t" + value + "\n_m\nabcd\n|\n",
                "\n:_a\tb\n:" + name + byte + "\tx\n|\n",
                "20\n:_a\tb\n" + name + byte + "\n1234567\n|\n",
            };
            for (const std::string &input : inputs) {
                for (const std::string &padding : {std::string(), std::string(80, '|')}) {
                    const std::string stream = input + padding;
                    const packet_run run =
                        run_packet_parser(stream, {}, 0, MESK_PART_ROUTING_HEADER, 8);
                    ASSERT_EQ(run.fault, "") << escaped(stream);
                }
            }
        }
    }
}

} // namespace

namespace {

// Heads built by the library: lines whose ends fall on every side of a vector and of a 64-byte
// block (lines of up to 128 bytes and names of up to 13 bytes, which covers the common ones),
// values with and without their length. With bytes behind the packet the one-pass reader
// serves them all where it has vectors; at the buffer's end it may leave the head to the other
// reader, and either way the call is checked against the event calls.
TEST(ParsePacketHead, OnePassReaderServesBuiltHeads) {
    uint64_t seed = 7;
    const auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    const int levels = mesk_test_scan_levels();
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> texts;
        texts.reserve(32);
        const auto text = [&](size_t n, char fill, const char *prefix = "") -> const std::string & {
            std::string t = prefix + std::string(n, fill);
            for (char &c : t)
                if (next(5) == 0) c = static_cast<char>('a' + next(26));
            texts.push_back(t);
            return texts.back();
        };
        std::vector<mesk_modifier> routing, entity;
        for (size_t i = 1 + next(4); i > 0; --i)
            routing.push_back(
                modifier(':', text(next(13), 'r', "_"), text(next(60), 'v'), MESK_LENGTH_OMITTED));
        for (size_t i = next(6); i > 0; --i)
            entity.push_back(modifier("=+-:"[next(4)], text(next(13), 'e', "_"),
                                      text(next(60), 'w'),
                                      next(2) ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED));
        const std::string &method = text(1 + next(30), 'm');
        const std::string &body = text(next(200), 'b');
        mesk_packet packet;
        mesk_packet_init(&packet, routing.data(), routing.size(), entity.data(), entity.size(),
                         method.data(), method.size(), body.data(), body.size(), 0,
                         next(2) ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED);
        const std::string packet_bytes = rendered(packet);
        const std::string bytes = packet_bytes + std::string(300, '|');
        // Every level with vectors; the portable level leaves every head to the other reader.
        for (int level = 1; levels >> level != 0; ++level) {
            if (!(levels & 1 << level)) continue;
            std::vector<mesk_modifier> r(8), e(8);
            mesk_packet_head head{r.data(), r.size(),     0, e.data(), e.size(),
                                  0,        {0, nullptr}, 0, 0,        0};
            mesk_parse_state state;
            mesk_parse_state_init(&state, 0);
            mesk_parse_buffer_set(&state, bytes.data(), bytes.size());
            ASSERT_EQ(mesk_test_parse_head_one_pass(level, &state, &head), MESK_PARSE_HEAD_DONE)
                << "level " << level << ": " << escaped(bytes);
            EXPECT_EQ(head.routing_count, routing.size());
            EXPECT_EQ(head.entity_count, entity.size());
            EXPECT_EQ(view(head.method), method);
        }
        // And the whole call against the event calls and the other reader, at every level.
        for (const std::string *input : {&bytes, &packet_bytes}) {
            std::vector<mesk_modifier> r(8), e(8);
            mesk_packet_head head{r.data(), r.size(),     0, e.data(), e.size(),
                                  0,        {0, nullptr}, 0, 0,        0};
            mesk_parse_state state;
            mesk_parse_state_init(&state, 0);
            mesk_parse_buffer_set(&state, input->data(), input->size());
            EXPECT_EQ(parse_head_both_ways(state, head), MESK_PARSE_HEAD_DONE);
        }
    }
}

} // namespace
