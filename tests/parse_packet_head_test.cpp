// A packet's head in one call: what it reads and where it leaves the record, as a table; when
// it declines, the record unchanged and the event calls going on from there. Every call here
// also goes through parse_head_both_ways, which checks it against the event calls and against
// every implementation. The streaming properties with head calls are in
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
    // A whole packet read again with a long one behind it reads the same; the fast paths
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

// A packet read whole and then the end of unterminated input: the head found there is empty,
// although the record still holds the finished packet's content length.
TEST(ParsePacketHead, TheEndOfUnterminatedInputHasAnEmptyHead) {
    for (const std::string wire : {":_t\tx\n3\n_m\n|\n", "7\n:_a\tb\n|\n", "3\n_m\n|\n"}) {
        SCOPED_TRACE(escaped(wire));
        const guarded_buffer buffer(wire);
        mesk_parse_state state;
        mesk_parse_state_init(&state, unterminated);
        mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
        char oper;
        mesk_string name{}, value{};
        int rc;
        while ((rc = parse_both_ways(state, oper, name, value)) != MESK_PARSE_PACKET_DONE)
            ASSERT_GT(rc, MESK_PARSE_NEED_MORE);
        ASSERT_EQ(state.content_length_found, 1);
        const mesk_parse_state before = state;
        const head_result r = read_head(state);
        ASSERT_EQ(r.rc, MESK_PARSE_HEAD_DONE);
        EXPECT_EQ(r.head.routing_count + r.head.entity_count, 0u);
        EXPECT_EQ(r.head.content_length_found, 0);
        EXPECT_EQ(r.head.content_length, 0u);
        EXPECT_EQ(r.head.method.length, 0u);
        EXPECT_EQ(state.part, before.part);
        EXPECT_EQ(state.cursor, before.cursor);
    }
}

// The harness runs every implementation this processor has; make sure that is every one its
// flags name, so that a wider one cannot go untested on a machine that has it, and that the
// library takes the first of them.
TEST(Implementations, EveryOneTheProcessorRunsIsRunAndTheFirstIsChosen) {
    const std::vector<implementation_entry> all = implementations();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().name, "portable");
    EXPECT_TRUE(all.back().runs);
    std::string flags = " ";
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line + ' ';
            break;
        }
    ASSERT_NE(flags, " ");
#endif
    const auto has = [&flags](const char *flag) {
        return flags.find(std::string(" ") + flag + " ") != std::string::npos;
    };
    bool chosen_seen = false;
    for (const implementation_entry &i : all) {
        SCOPED_TRACE(i.name);
        if (i.name == "sse2") {
            EXPECT_TRUE(i.runs);
        } else if (i.name == "avx2") {
            EXPECT_EQ(i.runs, has("avx2") && has("bmi2"));
        } else if (i.name == "avx512") {
            EXPECT_EQ(i.runs, has("avx512bw") && has("avx512vl") && has("avx2") && has("bmi2"));
        } else {
            EXPECT_EQ(i.name, "portable");
        }
        // The chosen one is the first that runs.
        if (!chosen_seen && i.runs) {
            EXPECT_TRUE(i.chosen);
            chosen_seen = true;
        } else {
            EXPECT_FALSE(i.chosen);
        }
    }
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
        for (size_t n : {1,  2,  3,  14, 15, 16, 17,  30,  31,  32,  33, 46,
                         47, 48, 62, 63, 64, 65, 125, 126, 127, 128, 129}) {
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
// values with and without their length, with and without bytes behind the packet. Every
// implementation, and the general reader, reads back what was built; the whole call is also
// checked against the event calls.
TEST(ParsePacketHead, BuiltHeadsReadBackAtEveryImplementation) {
    uint64_t seed = 7;
    const auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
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
        for (size_t i = next(5); i > 0; --i)
            routing.push_back(
                modifier(':', text(next(13), 'r', "_"), text(next(60), 'v'), MESK_LENGTH_OMITTED));
        for (size_t i = next(6); i > 0; --i)
            entity.push_back(modifier("=+-:"[next(4)], text(next(13), 'e', "_"),
                                      text(next(60), 'w'),
                                      next(2) ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED));
        const char stateop = "\0\0=?"[next(4)];
        const std::string &method = text(1 + next(30), 'm');
        const std::string &body = text(next(200), 'b');
        const bool length_written = next(2) != 0;
        mesk_packet packet;
        mesk_packet_init(&packet, routing.data(), routing.size(), entity.data(), entity.size(),
                         method.data(), method.size(), body.data(), body.size(), stateop,
                         length_written ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED);
        const std::string packet_bytes = rendered(packet);
        const std::string bytes = packet_bytes + std::string(300, '|');
        std::vector<int> readers{-1}; // the general reader
        for (const implementation_entry &i : implementations())
            if (i.runs) readers.push_back(i.index);
        for (const std::string *input : {&bytes, &packet_bytes}) {
            for (const int reader : readers) {
                SCOPED_TRACE("reader " + std::to_string(reader) + ": " + escaped(*input));
                std::vector<mesk_modifier> r(8), e(8);
                mesk_packet_head head{r.data(), r.size(),     0, e.data(), e.size(),
                                      0,        {0, nullptr}, 0, 0,        0};
                mesk_parse_state state;
                mesk_parse_state_init(&state, 0);
                mesk_parse_buffer_set(&state, input->data(), input->size());
                const int32_t rc = reader < 0 ? parse_head_general(&state, &head)
                                              : parse_head_with(reader, &state, &head);
                ASSERT_EQ(rc, MESK_PARSE_HEAD_DONE);
                ASSERT_EQ(head.routing_count, routing.size());
                ASSERT_EQ(head.entity_count, entity.size());
                for (size_t i = 0; i < routing.size(); ++i) {
                    EXPECT_EQ(view(r[i].name), view(routing[i].name));
                    EXPECT_EQ(view(r[i].value), view(routing[i].value));
                }
                for (size_t i = 0; i < entity.size(); ++i) {
                    EXPECT_EQ(e[i].oper, entity[i].oper);
                    EXPECT_EQ(view(e[i].name), view(entity[i].name));
                    EXPECT_EQ(view(e[i].value), view(entity[i].value));
                    // A length is written for a value that has bytes and may have one.
                    const bool counted =
                        entity[i].value.length != 0 && entity[i].flag != MESK_LENGTH_OMITTED;
                    EXPECT_EQ(e[i].flag, counted ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED);
                }
                EXPECT_EQ(head.stateop, stateop);
                EXPECT_EQ(view(head.method), method);
                EXPECT_EQ(head.content_length_found != 0, packet.flag == MESK_LENGTH_REQUIRED);
                if (head.content_length_found) {
                    EXPECT_EQ(head.content_length, packet.content_length);
                }
            }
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
