// Packet parser: the worked example call by call, edge cases and errors as tables.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/packet_parse_driver.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

// Reading `input` whole gives `events`; cut in two at any byte, and fed byte by byte, it gives
// the same joined events and ends with the same code at the same place.
struct event_case {
    std::string input;
    uint8_t flags;
    std::vector<parse_event> events;
};

void expect_same_in_pieces(std::string_view input, uint8_t flags, const parse_run &whole) {
    std::vector<std::vector<size_t>> cuttings{stream_feeder::every_byte(input.size())};
    for (size_t cut = 1; cut < input.size(); ++cut)
        cuttings.push_back({cut});
    for (const auto &cuts : cuttings) {
        const parse_run run = run_parser(input, cuts, flags);
        SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : "byte by byte");
        ASSERT_EQ(run.fault, "");
        ASSERT_EQ(joined(run.events), joined(whole.events));
        ASSERT_EQ(run.last, whole.last);
        ASSERT_EQ(run.stop, whole.stop);
        ASSERT_EQ(run.part, whole.part);
    }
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
        // Without a content length the body ends at the first "\n" before "|\n".
        {"\n_m\nab\n|\n", 0, {{12, 0, "_m", "ab"}, done}},
        {"\n_m\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"\n_m\n\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"\n_m\na\n\n|\n", 0, {{12, 0, "_m", "a\n"}, done}},
        {"\n_m\n||\n|\n", 0, {{12, 0, "_m", "||"}, done}},
        // A content length that the method line uses up exactly: an empty body, no "\n" due.
        {"3\n_m\n|\n", 0, {{12, 0, "_m", ""}, done}},
        {"9\n:_x 2\tab\n|\n", 0, {{8, ':', "_x", "ab"}, done}},
        // Raw content is handed over byte for byte, its last "\n" included.
        {"6\na\n|\nb\n|\n", raw, {{12, 0, "", "a\n|\nb\n"}, done}},
        {"\n:_a\tb\n_m\nhi\n|\n", raw, {{12, 0, "", ":_a\tb\n_m\nhi\n"}, done}},
        {":_r\tv\n\nxy\n|\n", raw, {{2, ':', "_r", "v"}, {12, 0, "", "xy\n"}, done}},
        {"\n\n|\n", raw, {{12, 0, "", "\n"}, done}},
        {"3\nab\n|\n", raw, {{12, 0, "", "ab\n"}, done}},
        // The largest lengths that fit in 64 bits are taken and handed out as far as they go.
        {max + "\n_m\nabc", 0, {{9, 0, "_m", "abc"}}},
        {"\n:_x " + max + "\tab", 0, {{5, ':', "_x", "ab"}}},
    };
    for (const event_case &c : cases) {
        SCOPED_TRACE(escaped(c.input) + (c.flags & raw ? " raw" : ""));
        const parse_run whole = run_parser(c.input, {}, c.flags);
        ASSERT_EQ(whole.fault, "");
        EXPECT_EQ(whole.events, c.events);
        EXPECT_EQ(whole.last, MESK_PARSE_NEED_MORE);
        expect_same_in_pieces(c.input, c.flags, whole);
    }
}

} // namespace
