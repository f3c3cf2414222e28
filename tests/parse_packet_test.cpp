// Packet parser: the worked example call by call, edge cases and errors as tables.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/packet_run.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

constexpr int32_t new_packet = MESK_PART_NEW_PACKET, routing = MESK_PART_ROUTING_HEADER,
                  length_line = MESK_PART_LENGTH_LINE, entity = MESK_PART_ENTITY_HEADER,
                  method = MESK_PART_METHOD_LINE, body = MESK_PART_BODY,
                  terminator = MESK_PART_TERMINATOR;
constexpr uint8_t raw = MESK_PARSE_RAW_CONTENT;

// One call and what it must leave: outputs given as nullptr must stay untouched.
struct expected_call {
    int rc;
    char oper;
    const char *name;
    const char *value;
    uint64_t cursor;
    int32_t part;
    uint64_t content_parsed;
};

void call_and_check(mesk_parse_state &state, const expected_call &want) {
    char oper = 0;
    const mesk_string untouched{SIZE_MAX, nullptr};
    mesk_string name = untouched, value = untouched;
    EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), want.rc);
    EXPECT_EQ(state.cursor, want.cursor);
    EXPECT_EQ(state.part, want.part);
    EXPECT_EQ(state.content_parsed, want.content_parsed);
    if (want.rc == MESK_PARSE_NEED_MORE || want.rc == MESK_PARSE_PACKET_DONE) return;
    EXPECT_EQ(oper, want.oper);
    if (want.name == nullptr) {
        EXPECT_EQ(name.data, nullptr) << "name written";
    } else {
        EXPECT_EQ(view(name), want.name);
    }
    if (want.value == nullptr) {
        EXPECT_EQ(value.data, nullptr) << "value written";
    } else {
        EXPECT_EQ(view(value), want.value);
    }
}

TEST(ParsePacket, WorkedExampleCutInTheMethod) {
    const guarded_buffer piece1(":_target\troom\n28\n:_nick 3\tbob\n_mess");
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, piece1.data(), piece1.size());

    call_and_check(state, {MESK_PARSE_ROUTING_MODIFIER, ':', "_target", "room", 13, routing, 0});
    EXPECT_EQ(state.routing_length, 13u);
    call_and_check(state, {MESK_PARSE_ENTITY_MODIFIER, ':', "_nick", "bob", 29, entity, 12});
    EXPECT_EQ(state.content_length, 28u);
    EXPECT_TRUE(state.content_length_found);
    EXPECT_EQ(state.routing_length, 13u);
    call_and_check(state, {MESK_PARSE_NEED_MORE, 0, nullptr, nullptr, 30, method, 13});
    EXPECT_EQ(view(mesk_parse_remaining(&state)), "_mess");

    const guarded_buffer joined_buffer(std::string(view(mesk_parse_remaining(&state))) +
                                       "age\nhello\n|\n");
    mesk_parse_buffer_set(&state, joined_buffer.data(), joined_buffer.size());
    call_and_check(state, {MESK_PARSE_BODY, 0, "_message", "hello", 14, terminator, 27});
    EXPECT_EQ(state.value_length, 5u);
    call_and_check(state, {MESK_PARSE_PACKET_DONE, 0, nullptr, nullptr, 17, new_packet, 28});
    call_and_check(state, {MESK_PARSE_NEED_MORE, 0, nullptr, nullptr, 17, new_packet, 28});
}

TEST(ParsePacket, WorkedExampleCutInTheAnnouncedValue) {
    const guarded_buffer piece1(":_target\troom\n28\n:_nick 3\tb");
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, piece1.data(), piece1.size());

    call_and_check(state, {MESK_PARSE_ROUTING_MODIFIER, ':', "_target", "room", 13, routing, 0});
    call_and_check(state, {MESK_PARSE_ENTITY_FIRST, ':', "_nick", "b", 27, entity, 10});
    EXPECT_EQ(state.value_length, 3u);
    EXPECT_EQ(state.value_parsed, 1u);
    call_and_check(state, {MESK_PARSE_NEED_MORE, 0, nullptr, nullptr, 27, entity, 10});
    EXPECT_EQ(mesk_parse_remaining(&state).length, 0u);

    const guarded_buffer piece2("ob\n_message\nhello\n|\n");
    mesk_parse_buffer_set(&state, piece2.data(), piece2.size());
    call_and_check(state, {MESK_PARSE_ENTITY_LAST, 0, nullptr, "ob", 2, entity, 12});
    call_and_check(state, {MESK_PARSE_BODY, 0, "_message", "hello", 17, terminator, 27});
    call_and_check(state, {MESK_PARSE_PACKET_DONE, 0, nullptr, nullptr, 20, new_packet, 28});
}

TEST(ParsePacket, StateOperationLeavesTheCursorOnItsNewline) {
    for (const char glyph : {'=', '?'}) {
        const std::string bytes = std::string("5\n") + glyph + "\n_m\n|\n";
        const guarded_buffer input(bytes);
        mesk_parse_state state;
        mesk_parse_state_init(&state, 0);
        mesk_parse_buffer_set(&state, input.data(), input.size());
        const int rc = glyph == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION;
        call_and_check(state, {rc, glyph, nullptr, nullptr, 3, entity, 1});
        call_and_check(state, {MESK_PARSE_BODY, 0, "_m", "", 7, terminator, 5});
        call_and_check(state, {MESK_PARSE_PACKET_DONE, 0, nullptr, nullptr, 9, new_packet, 5});
    }
}

// Reading `input` whole gives `events`; cut in two at any byte, and fed byte by byte, it gives
// the same joined events and ends with the same code at the same place.
struct event_case {
    std::string input;
    uint8_t flags;
    std::vector<parse_event> events;
};

void expect_same_in_pieces(std::string_view input, uint8_t flags, const packet_run &whole) {
    std::vector<std::vector<size_t>> cuttings{stream_feeder::every_byte(input.size())};
    for (size_t cut = 1; cut < input.size(); ++cut)
        cuttings.push_back({cut});
    for (const auto &cuts : cuttings) {
        const packet_run run = run_packet_parser(input, cuts, flags);
        SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : "byte by byte");
        ASSERT_EQ(run.fault, "");
        ASSERT_EQ(run.joined, whole.joined);
        ASSERT_EQ(run.last, whole.last);
        ASSERT_EQ(run.stop, whole.stop);
        ASSERT_EQ(run.part, whole.part);
    }
}

// The fast paths need a routing line before the content-length line, and up to sixty-four
// bytes ahead of an element to find it whole; the tables' inputs are shorter. So each case is
// read again behind a routing line that the fast paths take whole and, unless the input ends
// inside an element, with two packets of that line after it: the case's events follow the
// routing modifier, and an error stops at the same place, shifted by the line.
const std::string routing_line = ":_route\t" + std::string(24, 'r') + "\n";
const parse_event routing_event{MESK_PARSE_ROUTING_MODIFIER, ':', "_route", std::string(24, 'r')};
const std::string padding = routing_line + "|\n" + routing_line + "|\n";

void expect_same_behind_routing(std::string_view input, uint8_t flags, const packet_run &whole) {
    const bool at_packet_end = whole.last == MESK_PARSE_NEED_MORE && whole.part == new_packet &&
                               whole.stop == input.size();
    std::string stream = routing_line + std::string(input);
    std::vector<parse_event> events{routing_event};
    events.insert(events.end(), whole.events.begin(), whole.events.end());
    if (at_packet_end || whole.last < 0) stream += padding;
    if (at_packet_end) {
        for (int i = 0; i < 2; ++i) {
            events.push_back(routing_event);
            events.push_back({MESK_PARSE_PACKET_DONE, 0, "", ""});
        }
    }
    SCOPED_TRACE("behind a routing line: " + escaped(stream));
    const packet_run run = run_packet_parser(stream, {}, flags);
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(run.events, events);
    EXPECT_EQ(run.last, whole.last);
    EXPECT_EQ(run.stop, at_packet_end ? stream.size() : routing_line.size() + whole.stop);
    EXPECT_EQ(run.part, whole.part);
    expect_same_in_pieces(stream, flags, run);
}

TEST(ParsePacket, EdgeCases) {
    using E = parse_event;
    const E done{MESK_PARSE_PACKET_DONE, 0, "", ""};
    const std::string max = "18446744073709551615";
    const event_case cases[] = {
        {"|\n", 0, {done}},
        {"\n|\n", 0, {done}},
        {"0\n|\n", 0, {done}},
        {"0\n|\n", raw, {{MESK_PARSE_BODY, 0, "", ""}, done}},
        {"\n|\n", raw, {{MESK_PARSE_BODY, 0, "", ""}, done}},
        // Routing modifiers only; a routing value may hold tabs; two packets in one buffer.
        {":_a\tb\n!_c\t\td\t\n|\n|\n",
         0,
         {{2, ':', "_a", "b"}, {2, '!', "_c", "\td\t"}, done, done}},
        {"@_e\t\n|\n", 0, {{2, '@', "_e", ""}, done}},
        {"\n=\n|\n", 0, {{MESK_PARSE_STATE_EQUALS, '=', "", ""}, done}},
        {"\n?\n:_a\tb\n_m\n|\n",
         0,
         {{MESK_PARSE_STATE_QUESTION, '?', "", ""}, {8, ':', "_a", "b"}, {12, 0, "_m", ""}, done}},
        // A glyph other than "=" or "?" that begins a line is a modifier, not a state operation.
        {"\n=_a\tb\n|\n", 0, {{8, '=', "_a", "b"}, done}},
        {"\n:_x 0\t\n|\n", 0, {{8, ':', "_x", ""}, done}},
        {"\n:_v 5\ta\n|\nb\n_m\n|\n", 0, {{8, ':', "_v", "a\n|\nb"}, {12, 0, "_m", ""}, done}},
        {"9\n_m\nx\n|\ny\n|\n", 0, {{12, 0, "_m", "x\n|\ny"}, done}},
        // A method and its body under a content length, after an entity modifier.
        {"12\n:_a\tb\n_m\nhi\n|\n", 0, {{8, ':', "_a", "b"}, {12, 0, "_m", "hi"}, done}},
        {"14\n=\n:_a\tb\n_m\nhi\n|\n",
         0,
         {{MESK_PARSE_STATE_EQUALS, '=', "", ""}, {8, ':', "_a", "b"}, {12, 0, "_m", "hi"}, done}},
        // Without a content length the body ends at the first "\n" before "|\n".
        {"\n_m\nab\n|\n", 0, {{12, 0, "_m", "ab"}, done}},
        {"\n_m\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"\n_m\n\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"\n_m\na\n\n|\n", 0, {{12, 0, "_m", "a\n"}, done}},
        {"\n_m\n||\n|\n", 0, {{12, 0, "_m", "||"}, done}},
        {"\n_m\nab\n|x\n|\n", 0, {{12, 0, "_m", "ab\n|x"}, done}},
        // A content length that the method line uses up exactly: an empty body, no "\n" due.
        {"3\n_m\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"9\n:_x 2\tab\n|\n", 0, {{8, ':', "_x", "ab"}, done}},
        // Raw content is handed over byte for byte, its last "\n" included.
        {"6\na\n|\nb\n|\n", raw, {{12, 0, "", "a\n|\nb\n"}, done}},
        {"\n:_a\tb\n_m\nhi\n|\n", raw, {{12, 0, "", ":_a\tb\n_m\nhi\n"}, done}},
        {":_r\tv\n\nxy\n|\n", raw, {{2, ':', "_r", "v"}, {12, 0, "", "xy\n"}, done}},
        {"\n\n|\n", raw, {{12, 0, "", "\n"}, done}},
        {"3\nab\n|\n", raw, {{12, 0, "", "ab\n"}, done}},
        {"3\nabc|\n", raw, {{12, 0, "", "abc"}, done}},
        // The largest lengths that fit in 64 bits are taken and handed out as far as they go.
        {max + "\n_m\nabc", 0, {{9, 0, "_m", "abc"}}},
        {"\n:_x " + max + "\tab", 0, {{5, ':', "_x", "ab"}}},
    };
    for (const event_case &c : cases) {
        SCOPED_TRACE(escaped(c.input) + (c.flags & raw ? " raw" : ""));
        const packet_run whole = run_packet_parser(c.input, {}, c.flags);
        ASSERT_EQ(whole.fault, "");
        EXPECT_EQ(whole.events, c.events);
        EXPECT_EQ(whole.last, MESK_PARSE_NEED_MORE);
        expect_same_in_pieces(c.input, c.flags, whole);
        expect_same_behind_routing(c.input, c.flags, whole);
    }
}

} // namespace

namespace {

// Pieces arrive as the buffer ends: an empty first piece when the "\t" or the method line is
// the last thing in the buffer, and a first piece again when the body's bytes then come short.
TEST(ParsePacket, PiecesFollowTheBufferEnds) {
    using E = parse_event;
    const struct {
        std::string input;
        std::vector<size_t> cuts;
        std::vector<parse_event> events;
    } cases[] = {
        {"\n:_x 3\tabc\n|\n", {7}, {E{5, ':', "_x", ""}, E{7, 0, "", "abc"}, E{13, 0, "", ""}}},
        {"\n:_x 5\tabcde\n|\n",
         {7, 9, 11},
         {E{5, ':', "_x", ""}, E{6, 0, "", "ab"}, E{6, 0, "", "cd"}, E{7, 0, "", "e"},
          E{13, 0, "", ""}}},
        {"7\n_m\nabc\n|\n", {5}, {E{9, 0, "_m", ""}, E{12, 0, "", "abc"}, E{13, 0, "", ""}}},
        {"7\n_m\nabc\n|\n",
         {5, 6},
         {E{9, 0, "_m", ""}, E{9, 0, "", "a"}, E{11, 0, "", "bc"}, E{13, 0, "", ""}}},
        {"8\n_m\nabcd\n|\n",
         {6, 7, 8},
         {E{9, 0, "_m", "a"}, E{10, 0, "", "b"}, E{10, 0, "", "c"}, E{11, 0, "", "d"},
          E{13, 0, "", ""}}},
        // The "\n" after a counted body, taken at the end of a buffer, is not asked for again.
        {"7\n_m\nabc\n|\n", {10}, {E{12, 0, "_m", "abc"}, E{13, 0, "", ""}}},
        {"5\nabcd\n|\n", {3}, {E{9, 0, "", "a"}, E{11, 0, "", "bcd\n"}, E{13, 0, "", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(escaped(c.input));
        const bool raw_case = c.input[0] == '5';
        const packet_run run = run_packet_parser(c.input, c.cuts, raw_case ? raw : 0);
        ASSERT_EQ(run.fault, "");
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.last, MESK_PARSE_NEED_MORE);
        EXPECT_EQ(run.stop, c.input.size());
    }
}

// Where each error stops, as a stream offset, and the part it leaves; the same whole, cut in
// two anywhere and byte by byte.
TEST(ParsePacket, Errors) {
    const struct {
        std::string input;
        uint8_t flags;
        int rc;
        uint64_t cursor;
        int32_t part;
    } cases[] = {
        {"12x\n", 0, MESK_PARSE_ERR_LENGTH_LINE, 2, length_line},
        {"18446744073709551616\n", 0, MESK_PARSE_ERR_LENGTH_LINE, 19, length_line},
        {"184467440737095516150\n", 0, MESK_PARSE_ERR_LENGTH_LINE, 20, length_line},
        {":\t\n|\n", 0, MESK_PARSE_ERR_NAME, 1, routing},
        {":_a\tb\n+\xc3\xa9\t\n", 0, MESK_PARSE_ERR_NAME, 7, routing},
        {"\n:\n|\n", 0, MESK_PARSE_ERR_NAME, 2, entity},
        {"\n!\n|\n", 0, MESK_PARSE_ERR_NAME, 2, entity},
        {"\n=\n=\n|\n", 0, MESK_PARSE_ERR_NAME, 4, entity},
        {"\n:_a\tb\n?\n|\n", 0, MESK_PARSE_ERR_NAME, 8, entity},
        {":_a 3\tbcd\n|\n", 0, MESK_PARSE_ERR_TAB, 3, routing},
        {":_a|\n", 0, MESK_PARSE_ERR_TAB, 3, routing},
        {"\n:_a:b\n", 0, MESK_PARSE_ERR_TAB, 4, entity},
        {"\n:_a 3x\n", 0, MESK_PARSE_ERR_TAB, 6, entity},
        {"\n:_a x\t\n", 0, MESK_PARSE_ERR_VALUE_LENGTH, 5, entity},
        {"\n:_a \t\n", 0, MESK_PARSE_ERR_VALUE_LENGTH, 5, entity},
        {"\n:_a 18446744073709551616\tx", 0, MESK_PARSE_ERR_VALUE_LENGTH, 24, entity},
        {"\n:_a 1\txy\n", 0, MESK_PARSE_ERR_NEWLINE, 8, entity},
        {"\n=\n:_a 0\tx\n", 0, MESK_PARSE_ERR_NEWLINE, 9, entity},
        {"\n_m x\n|\n", 0, MESK_PARSE_ERR_METHOD, 3, method},
        {"\n_m\t\n", 0, MESK_PARSE_ERR_METHOD, 3, method},
        // Bytes after a packet that begin with no glyph, digit or "\n" end a packet at once.
        {"|\nxyz", 0, MESK_PARSE_ERR_END, 2, new_packet},
        {":_a\tb\nxy", 0, MESK_PARSE_ERR_END, 6, new_packet},
        {"\n:_a\tb\n|x", 0, MESK_PARSE_ERR_END, 7, new_packet},
        {"0\n\n|\n", 0, MESK_PARSE_ERR_END, 2, new_packet},
        // A counted body must be followed by its "\n".
        {"5\n_m\nax|\n", 0, MESK_PARSE_ERR_END, 6, terminator},
        // A content length leaving one byte after the method line: an empty body, and the
        // terminator line is due at once.
        {"4\n_m\n\n|\n", 0, MESK_PARSE_ERR_END, 5, new_packet},
        {"3\nabc\n|\n", raw, MESK_PARSE_ERR_END, 5, new_packet},
        // A content length below what the content already holds is refused at the body.
        {"2\n_m\nab\n|\n", 0, MESK_PARSE_ERR_END, 5, body},
        {"5\n:_a\tbcd\n_m\nx\n|\n", 0, MESK_PARSE_ERR_END, 13, body},
        {"0\n=\n_m\n|\n", 0, MESK_PARSE_ERR_END, 7, body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(escaped(c.input));
        const packet_run whole = run_packet_parser(c.input, {}, c.flags);
        ASSERT_EQ(whole.fault, "");
        EXPECT_EQ(whole.last, c.rc);
        EXPECT_EQ(whole.stop, c.cursor);
        EXPECT_EQ(whole.part, c.part);
        expect_same_in_pieces(c.input, c.flags, whole);
        expect_same_behind_routing(c.input, c.flags, whole);
    }
}

TEST(ParsePacket, ErrorsLeaveTheRecordAsDocumented) {
    // A content length too small for what was read is refused again by a further call; no
    // wrapped length ever reaches the record.
    const guarded_buffer input("2\n_m\nab\n|\n");
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, input.data(), input.size());
    char oper = 0;
    mesk_string name{}, value{};
    ASSERT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_ERR_END);
    EXPECT_EQ(state.cursor, 5u);
    EXPECT_EQ(state.value_length, 0u);
    EXPECT_FALSE(state.value_length_found);
    EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_ERR_END);
    EXPECT_EQ(state.cursor, 5u);

    // A part outside the enumeration changes nothing.
    for (int32_t part : {6, -2, INT32_MIN, INT32_MAX}) {
        mesk_parse_state_init(&state, 0);
        mesk_parse_buffer_set(&state, input.data(), input.size());
        state.cursor = 3;
        state.element_start = 3;
        state.part = part;
        const mesk_parse_state before = state;
        EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_ERR_PART);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
}

TEST(ParsePacket, Unterminated) {
    const uint8_t flags = MESK_PARSE_UNTERMINATED;
    const std::string_view modifiers = ":_a\tb\n:_c\td\n";
    const packet_run run = run_packet_parser(modifiers, {}, flags);
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(run.events, (std::vector<parse_event>{{2, ':', "_a", "b"}, {2, ':', "_c", "d"}}));
    EXPECT_EQ(run.last, MESK_PARSE_PACKET_DONE); // the buffer's end, with nothing read
    EXPECT_EQ(run.stop, 11u);

    // The end of the buffer ends the packet again on every call, and an empty buffer at once.
    const guarded_buffer input(modifiers);
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    char oper = 0;
    mesk_string name{}, value{};
    EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_PACKET_DONE);
    mesk_parse_buffer_set(&state, input.data(), input.size());
    state.cursor = 11;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_PACKET_DONE);
        EXPECT_EQ(state.cursor, 11u);
        EXPECT_EQ(state.part, routing);
    }

    // A last line without its "\n" leaves more than one byte: more input is needed.
    const packet_run open_line = run_packet_parser(":_a\tb", {}, flags);
    EXPECT_EQ(open_line.events.size(), 0u);
    EXPECT_EQ(open_line.last, MESK_PARSE_NEED_MORE);
    EXPECT_EQ(open_line.stop, 0u);
}

TEST(ParsePacket, CallerSideOperations) {
    mesk_parse_state state;
    std::memset(&state, 0xa5, sizeof state);
    mesk_parse_state_init(&state, MESK_PARSE_RAW_CONTENT | MESK_PARSE_UNTERMINATED);
    mesk_parse_state zero;
    std::memset(&zero, 0, sizeof zero);
    zero.flags = 3;
    EXPECT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
    EXPECT_EQ(mesk_parse_remaining(&state).length, 0u);

    const std::string_view bytes = "abcdef";
    state.content_parsed = 7;
    state.part = body;
    state.cursor = 4;
    mesk_parse_buffer_set(&state, bytes.data(), bytes.size());
    EXPECT_EQ(state.cursor, 0u);
    EXPECT_EQ(state.content_parsed, 7u);
    EXPECT_EQ(state.part, body);
    EXPECT_EQ(view(mesk_parse_remaining(&state)), "abcdef");
    state.cursor = 6;
    const mesk_string rest = mesk_parse_remaining(&state);
    EXPECT_EQ(rest.length, 0u);
    EXPECT_EQ(rest.data, bytes.data() + 6);
}

// A record may be set to another part by hand, for instance to read a buffer that holds only
// a packet's content.
TEST(ParsePacket, ResumesInThePartTheRecordHolds) {
    const guarded_buffer content(":_a\tb\n_m\nhi\n|\n");
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    state.part = entity;
    mesk_parse_buffer_set(&state, content.data(), content.size());
    char oper = 0;
    mesk_string name{}, value{};
    ASSERT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_ENTITY_MODIFIER);
    EXPECT_EQ(view(name), "_a");
    ASSERT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_BODY);
    EXPECT_EQ(view(name), "_m");
    EXPECT_EQ(view(value), "hi");
    EXPECT_EQ(mesk_parse(&state, &oper, &name, &value), MESK_PARSE_PACKET_DONE);
}

} // namespace
