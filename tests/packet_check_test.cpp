// The packet check against each of its rules, and against the reader itself: a packet passes
// exactly when its rendered bytes read back with the same modifiers, state operation, method
// and body (raw content read as raw content).
#include "mesk.h"

#include "support/hostile_packet.hpp"
#include "support/packet_run.hpp"
#include "support/random_packet.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

// The events a reader must give for the packet, values joined.
std::vector<parse_event> expected_events(const mesk_packet &p) {
    // Order matters, since reads_back_identical compares the whole vector: routing modifiers
    // first, then either raw content or the state operation, entity modifiers and method, and the
    // done event last.
    std::vector<parse_event> out;
    const auto text = [](const mesk_string &s) { return std::string(view(s)); };
    for (size_t i = 0; i < p.routing.count; ++i) {
        const mesk_modifier &m = p.routing.modifiers[i];
        out.push_back({MESK_PARSE_ROUTING_MODIFIER, m.oper, text(m.name), text(m.value)});
    }
    // A packet with raw content is read with MESK_PARSE_RAW_CONTENT, so its content must come back
    // as one body event with an empty name, whatever lines it holds.
    if (p.content.length != 0) {
        out.push_back({MESK_PARSE_BODY, 0, "", text(p.content)});
    } else {
        // Only "=" and "?" read back; any other value stands for an event no reader gives.
        if (p.stateop != 0)
            out.push_back({p.stateop == '='   ? MESK_PARSE_STATE_EQUALS
                           : p.stateop == '?' ? MESK_PARSE_STATE_QUESTION
                                              : 0,
                           static_cast<char>(p.stateop), "", ""});
        for (size_t i = 0; i < p.entity.count; ++i) {
            const mesk_modifier &m = p.entity.modifiers[i];
            out.push_back({MESK_PARSE_ENTITY_MODIFIER, m.oper, text(m.name), text(m.value)});
        }
        // The method name and the body share one event, so a method with an empty body still gives
        // one. A body without a method adds nothing here.
        if (p.method.length != 0) out.push_back({MESK_PARSE_BODY, 0, text(p.method), text(p.body)});
    }
    out.push_back({MESK_PARSE_PACKET_DONE, 0, "", ""});
    return out;
}

// Whether the packet renders and reads back whole, as exactly the packet given.
bool reads_back_identical(const mesk_packet &p, std::string &why) {
    // The buffer is sized from p.length alone, so the caller must have a current length in the
    // packet. After changing a field by hand, call mesk_packet_length_set first.
    std::string wire(p.length, '\0');
    if (mesk_render(&p, wire.data(), wire.size()) != MESK_RENDER_OK) {
        why = "render refused";
        return false;
    }
    // The reader's mode follows the same test on content.length as expected_events. If the two
    // differed, raw content would be expected as one body but read as separate modifiers and a
    // method.
    const packet_run run =
        run_packet_parser(wire, {}, p.content.length != 0 ? MESK_PARSE_RAW_CONTENT : 0);
    const std::vector<parse_event> &events = run.joined;
    // A fault reported by the run fails the test by itself, and the comparison below still goes
    // on.
    if (!run.fault.empty()) ADD_FAILURE() << run.fault;
    // The rendered bytes are stored even on success, because the caller may print them when the
    // check refused a packet that did read back.
    why = escaped(wire);
    // Equal events alone are not enough: the reader must also have used up every byte and be
    // waiting for another packet. With the body "ab\n|\nc" and no content length, the inner "|"
    // line ends the packet early, so the body read is "ab" and "c" is left over.
    return run.last == MESK_PARSE_NEED_MORE && run.stop == wire.size() &&
           events == expected_events(p);
}

// The property is tested in both directions. A packet the check accepts but the reader changes
// fails, and so does one the check refuses although it reads back whole.
TEST(PacketCheck, PassesExactlyWhenThePacketReadsBackIdentical) {
    hostile_generator generator(20261221);
    std::size_t passed = 0, refused = 0;
    hostile_packet hp;
    for (int round = 0; round < 20000; ++round) {
        generator.next(hp);
        mesk_packet_check_result where;
        const mesk_packet_check_rc rc = mesk_packet_check(&hp.packet, &where);
        std::string why;
        // The round trip is run for refused packets too; without that, a check that refuses too
        // much would go unnoticed.
        const bool identical = reads_back_identical(hp.packet, why);
        // The assertion stops at the first disagreement, and its message gives the round, the
        // reported place and either the rendered bytes or "render refused".
        ASSERT_EQ(rc == MESK_PACKET_CHECK_OK, identical)
            << "round " << round << ": " << mesk_packet_check_rc_name(rc) << " place "
            << where.place << " index " << where.index << " field " << where.field << ", " << why;
        // The code in the result record must match the return value on success as well as on
        // refusal.
        ASSERT_EQ(where.code, rc);
        (rc == MESK_PACKET_CHECK_OK ? passed : refused) += 1;
    }
    // Both outcomes must be common, or the property proves little.
    EXPECT_GT(passed, 2000u);
    EXPECT_GT(refused, 2000u);
    // Every packet the library assembles from sound parts passes.
    packet_generator sound(20261222);
    random_packet rp;
    for (int round = 0; round < 2000; ++round) {
        sound.next(rp);
        // The result pointer may be null when the caller wants only the code.
        ASSERT_EQ(mesk_packet_check(&rp.packet, nullptr), MESK_PACKET_CHECK_OK) << round;
    }
}

// One packet and the result it must give. An expected value of {} is all zeros, which stands for
// MESK_PACKET_CHECK_OK with no place and no field.
struct rule_case {
    const char *what;
    std::vector<mesk_modifier> routing, entity;
    // Both strings are measured with strlen, so a case can't hold a NUL byte in its method or
    // body.
    const char *method, *body;
    // This is an int, wider than the char mesk_packet_init takes, so that a case can hold a value
    // beyond one byte.
    int stateop;
    mesk_length_mode flag;
    mesk_packet_check_result expected;
};

constexpr mesk_length_mode undecided = MESK_LENGTH_UNDECIDED, omitted = MESK_LENGTH_OMITTED,
                           required = MESK_LENGTH_REQUIRED;

// Index counts modifiers within their own list, and offset counts bytes within the faulty field.
// In "_ta\tget" the tab is at offset 3; in "_mess\nage" the newline is at offset 5.
TEST(PacketCheck, EachRuleNamesTheFaultAndWhereItIs) {
    // Its value is written without a length, so it is valid in both lists. Placed before a faulty
    // modifier it moves the expected index: two of them in front of the "_" glyph make it 2.
    const mesk_modifier ok = modifier(':', "_a", "b", omitted);
    // For a body that would end the packet early, the offset is where the terminator starts. In
    // "ab\n|\nc" that is the newline at 2, but in "|\nx" it is 0, because the newline before the
    // bar belongs to the method line.
    const rule_case cases[] = {
        {"sound", {ok}, {ok}, "_m", "body", '=', undecided, {}},
        {"routing glyph",
         {ok, modifier('x', "_a", "b", omitted)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_GLYPH, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_OPER, 1, 0}},
        {"entity glyph",
         {},
         {modifier('\0', "_a", "b")},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_GLYPH, MESK_PACKET_PLACE_ENTITY, MESK_PACKET_FIELD_OPER, 0, 0}},
        {"glyph \"_\"",
         {},
         {ok, ok, modifier('_', "_a", "b")},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_GLYPH, MESK_PACKET_PLACE_ENTITY, MESK_PACKET_FIELD_OPER, 2, 0}},
        {"empty name",
         {modifier(':', "", "b", omitted)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_NAME, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_NAME, 0, 0}},
        {"tab in a name",
         {modifier(':', "_ta\tget", "room", omitted)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_NAME, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_NAME, 0, 3}},
        {"space in an entity name",
         {},
         {modifier(':', "_a b", "v", omitted)},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_NAME, MESK_PACKET_PLACE_ENTITY, MESK_PACKET_FIELD_NAME, 0, 2}},
        {"routing value length",
         {modifier(':', "_target", "room", required)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_ROUTING_LENGTH, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_FLAG,
          0, 0}},
        {"undecided routing flag",
         {modifier(':', "_target", "room", undecided)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_ROUTING_LENGTH, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_FLAG,
          0, 0}},
        {"empty routing value with a length flag",
         {modifier(':', "_target", "", required)},
         {},
         "",
         "",
         0,
         undecided,
         {}},
        {"newline in a routing value",
         {modifier(':', "_a", "b\nc", omitted)},
         {},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_UNFRAMED, MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_VALUE, 0,
          1}},
        {"newline in an entity value without its length",
         {},
         {ok, modifier(':', "_a", "bc\n", omitted)},
         "",
         "",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_UNFRAMED, MESK_PACKET_PLACE_ENTITY, MESK_PACKET_FIELD_VALUE, 1, 2}},
        {"newline in an entity value with its length",
         {},
         {modifier(':', "_a", "b\n|\nc", required)},
         "",
         "",
         0,
         undecided,
         {}},
        {"state operation",
         {},
         {},
         "_m",
         "",
         ':',
         undecided,
         {MESK_PACKET_CHECK_ERR_STATE, MESK_PACKET_PLACE_STATE, MESK_PACKET_FIELD_NONE, 0, 0}},
        {"state operation beyond a byte",
         {},
         {},
         "",
         "",
         0x100 + '?',
         undecided,
         {MESK_PACKET_CHECK_ERR_STATE, MESK_PACKET_PLACE_STATE, MESK_PACKET_FIELD_NONE, 0, 0}},
        {"newline in the method",
         {},
         {},
         "_mess\nage",
         "hi",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_METHOD, MESK_PACKET_PLACE_METHOD, MESK_PACKET_FIELD_NONE, 0, 5}},
        {"body without a method",
         {},
         {},
         "",
         "hi",
         0,
         undecided,
         {MESK_PACKET_CHECK_ERR_NO_METHOD, MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 0}},
        {"body \"|\" without a content length",
         {},
         {},
         "_m",
         "|",
         0,
         omitted,
         {MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 0}},
        {"body beginning \"|\\n\"",
         {},
         {},
         "_m",
         "|\nx",
         0,
         omitted,
         {MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 0}},
        {"body holding \"\\n|\\n\"",
         {},
         {},
         "_m",
         "ab\n|\nc",
         0,
         omitted,
         {MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 2}},
        {"body ending \"\\n|\"",
         {},
         {},
         "_m",
         "abc\n|",
         0,
         omitted,
         {MESK_PACKET_CHECK_ERR_CONTENT_END, MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 3}},
        {"the same body with its content length", {}, {}, "_m", "abc\n|", 0, required, {}},
    };
    for (const rule_case &c : cases) {
        SCOPED_TRACE(c.what);
        mesk_packet p;
        mesk_packet_init(&p, c.routing.data(), c.routing.size(), c.entity.data(), c.entity.size(),
                         c.method, std::strlen(c.method), c.body, std::strlen(c.body), 0, c.flag);
        // Set directly because the char parameter of mesk_packet_init can't carry 0x100 + '?'.
        p.stateop = c.stateop;
        // Init counted the packet without a state operation, which takes a line of its own, so the
        // lengths must be counted again before rendering.
        mesk_packet_length_set(&p);
        mesk_packet_check_result where;
        EXPECT_EQ(mesk_packet_check(&p, &where), c.expected.code);
        EXPECT_EQ(where.code, c.expected.code);
        EXPECT_EQ(where.place, c.expected.place);
        EXPECT_EQ(where.field, c.expected.field);
        EXPECT_EQ(where.index, c.expected.index);
        EXPECT_EQ(where.offset, c.expected.offset);
        std::string why;
        // Ties each rule to the reader: a case the table expects to be refused must also fail the
        // round trip, and an accepted one must survive it.
        EXPECT_EQ(reads_back_identical(p, why), c.expected.code == MESK_PACKET_CHECK_OK) << why;
    }
}

TEST(PacketCheck, RawContentWithoutItsLengthMustEndWhereAReaderEndsIt) {
    struct raw_case {
        const char *content;
        mesk_length_mode flag;
        mesk_packet_check_rc code;
        size_t offset;
    };
    // Content without a length must end in a newline, or the closing "|" does not start a line.
    // For "abc" the reported offset is 2, its last byte. The same bytes pass once the length is
    // written.
    const raw_case cases[] = {
        {":_a\tb\n_m\nx\n", omitted, MESK_PACKET_CHECK_OK, 0},
        {"|\nx\n", omitted, MESK_PACKET_CHECK_ERR_CONTENT_END, 0},
        {"ab\n|\nc\n", omitted, MESK_PACKET_CHECK_ERR_CONTENT_END, 2},
        {"abc", omitted, MESK_PACKET_CHECK_ERR_CONTENT_END, 2},
        {"abc", required, MESK_PACKET_CHECK_OK, 0},
        {"|\nab\n|\nc", undecided, MESK_PACKET_CHECK_OK, 0}, // the assembly decides a length
    };
    for (const raw_case &c : cases) {
        SCOPED_TRACE(escaped(c.content));
        const mesk_modifier routing = modifier(':', "_target", "room", omitted);
        mesk_packet p;
        mesk_packet_init_raw(&p, &routing, 1, c.content, std::strlen(c.content), c.flag);
        mesk_packet_check_result where;
        EXPECT_EQ(mesk_packet_check(&p, &where), c.code);
        EXPECT_EQ(where.offset, c.offset);
        EXPECT_EQ(where.place, c.code == MESK_PACKET_CHECK_OK ? MESK_PACKET_PLACE_NONE
                                                              : MESK_PACKET_PLACE_CONTENT);
        std::string why;
        EXPECT_EQ(reads_back_identical(p, why), c.code == MESK_PACKET_CHECK_OK) << why;
    }
}

TEST(PacketCheck, EveryCodeHasANameAndAReason) {
    // The loop relies on the codes being consecutive, with MESK_PACKET_CHECK_ERR_CONTENT_END the
    // lowest. A code added below it is not covered until the start of the loop moves.
    for (int32_t rc = MESK_PACKET_CHECK_ERR_CONTENT_END; rc <= MESK_PACKET_CHECK_OK; ++rc) {
        EXPECT_STRNE(mesk_packet_check_rc_name(rc), "(unknown)") << rc;
        EXPECT_STRNE(mesk_packet_check_rc_reason(rc), "unknown result code") << rc;
    }
    EXPECT_STREQ(mesk_packet_check_rc_name(MESK_PACKET_CHECK_ERR_METHOD),
                 "MESK_PACKET_CHECK_ERR_METHOD");
    // The values 1 and -9 lie on either side of the named range and must give the fallback texts,
    // not read outside a table.
    EXPECT_STREQ(mesk_packet_check_rc_name(1), "(unknown)");
    EXPECT_STREQ(mesk_packet_check_rc_reason(-9), "unknown result code");
}

} // namespace
