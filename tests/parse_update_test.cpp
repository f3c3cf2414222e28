// Update parser: the worked examples call by call, edge cases and errors with cursor and part,
// values of length 0, and the separator due after a value that ends with the buffer.
#include "mesk.h"

#include "support/value_calls.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace mesk_test;

namespace {

using checker = call_checker<update_traits>;

// Path elements take their parts from the index enumeration, and the operator, length and value
// take theirs from the update one, yet one part field in the state holds both. The last two
// columns of each expected row are the cursor and the part as the call leaves them.
constexpr std::int32_t START = MESK_INDEX_PART_START, ELEM = MESK_INDEX_PART_ELEMENT,
                       STRUCT = MESK_INDEX_PART_STRUCT, DKEY = MESK_INDEX_PART_DICT_KEY,
                       OPER = MESK_UPDATE_PART_OPERATOR, VLEN = MESK_UPDATE_PART_VALUE_LENGTH,
                       VAL = MESK_UPDATE_PART_VALUE;

// The tests cut this string at fixed offsets, so changing a byte shifts their numbers: "alice"
// fills 20 to 24, its "\n" is at 25, ".count" starts at 26 and the whole is 43 bytes.
constexpr std::string_view worked = ".members#0 =_nick:5 alice\n.count +_amount 1";

TEST(ParseUpdate, WorkedExample) {
    checker c(worked);
    c.expect_all({
        {MESK_PARSE_INDEX_STRUCT, nullptr, "members", 8, ELEM},
        {MESK_PARSE_INDEX_LIST, nullptr, "0", 10, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_nick", "_nick", 18, VLEN},
    });
    // The rows have no column for the operator glyph, so it is checked here, before the second
    // operator replaces it.
    EXPECT_EQ(c.oper, '=');
    // "alice" ends at 25, and the same call steps over the "\n", giving cursor 26 and the element
    // part. "_amount" has no ":" after it, so its operator leads straight to the value part,
    // without the length part.
    c.expect_all({
        {MESK_PARSE_UPDATE_VALUE, nullptr, "alice", 26, ELEM},
        {MESK_PARSE_INDEX_STRUCT, nullptr, "count", 32, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_amount", "_amount", 42, VAL},
    });
    EXPECT_EQ(c.oper, '+');
    // A value without a length runs to the end of the buffer. No separator is due after it, so the
    // part is already back at the element.
    c.expect_all({
        {MESK_PARSE_UPDATE_VALUE, nullptr, "1", 43, ELEM},
        {MESK_PARSE_UPDATE_END, nullptr, nullptr, 43, ELEM},
    });
}

// The cut at 22 leaves two of the five announced bytes, so "al" comes as a first piece. The
// following call reports the end with the part still in the value, which is what lets the next
// buffer continue it.
TEST(ParseUpdate, WorkedExampleCutInsideValue) {
    checker c(worked.substr(0, 22));
    c.expect_all({
        {MESK_PARSE_INDEX_STRUCT, nullptr, "members", 8, ELEM},
        {MESK_PARSE_INDEX_LIST, nullptr, "0", 10, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_nick", "_nick", 18, VLEN},
        {MESK_PARSE_UPDATE_VALUE_FIRST, nullptr, "al", 22, VAL},
        {MESK_PARSE_UPDATE_END, nullptr, nullptr, 22, VAL},
    });
    // Cursors count from the start of the new buffer: "ice" and its "\n" take four bytes. The last
    // piece is known by the count kept in the state, as the length is not repeated in the input.
    c.next_buffer(worked.substr(22));
    c.expect_all({
        {MESK_PARSE_UPDATE_VALUE_LAST, nullptr, "ice", 4, ELEM},
        {MESK_PARSE_INDEX_STRUCT, nullptr, "count", 10, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_amount", "_amount", 20, VAL},
        {MESK_PARSE_UPDATE_VALUE, nullptr, "1", 21, ELEM},
        {MESK_PARSE_UPDATE_END, nullptr, nullptr, 21, ELEM},
    });
}

TEST(ParseUpdate, SeparatorDueAfterValueAtEndOfBuffer) {
    // The value ends with the buffer: the separator arrives with the next input.
    checker c(worked.substr(0, 25));
    // All five bytes are present, so the value is reported whole and not as a first piece. The
    // part stays in the value, unlike in the uncut example, because the "\n" is still to come.
    c.expect_all({
        {MESK_PARSE_INDEX_STRUCT, nullptr, "members", 8, ELEM},
        {MESK_PARSE_INDEX_LIST, nullptr, "0", 10, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_nick", "_nick", 18, VLEN},
        {MESK_PARSE_UPDATE_VALUE, nullptr, "alice", 25, VAL},
        {MESK_PARSE_UPDATE_END, nullptr, nullptr, 25, VAL},
    });
    c.next_buffer(worked.substr(25));
    // One call takes both the "\n" and ".count", hence cursor 7, with no separate result for the
    // separator.
    c.expect({MESK_PARSE_INDEX_STRUCT, nullptr, "count", 7, ELEM});

    // The separator alone in a buffer is stepped over too.
    checker alone(" =:2 ab");
    alone.expect({MESK_PARSE_UPDATE_OPERATOR, "", "", 3, VLEN});
    alone.expect({MESK_PARSE_UPDATE_VALUE, nullptr, "ab", 7, VAL});
    alone.next_buffer("\n");
    // The call finds no element to return but still consumes the "\n" and moves to the element
    // part. The next buffer therefore starts directly with a path element, without a second
    // separator.
    alone.expect({MESK_PARSE_UPDATE_END, nullptr, nullptr, 1, ELEM});
    alone.next_buffer(".x =_t:1 y");
    alone.expect({MESK_PARSE_INDEX_STRUCT, nullptr, "x", 2, ELEM});
}

TEST(ParseUpdate, ZeroLengthValueIsAValueAtOnce) {
    checker c(" =_t:0 \n#1 =_u:1 c");
    // A length of 0 still yields one value result, with empty text. Its call moves from 5 over
    // "0", the space and the "\n" to 8.
    c.expect_all({
        {MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
        {MESK_PARSE_UPDATE_VALUE, nullptr, "", 8, ELEM},
        {MESK_PARSE_INDEX_LIST, nullptr, "1", 10, ELEM},
        {MESK_PARSE_UPDATE_OPERATOR, "_u", "_u", 15, VLEN},
        {MESK_PARSE_UPDATE_VALUE, nullptr, "c", 18, VAL},
        {MESK_PARSE_UPDATE_END, nullptr, nullptr, 18, VAL},
    });
    // At the end of the buffer the separator is due.
    checker at_end(" =_t:0 ");
    at_end.expect({MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN});
    at_end.expect({MESK_PARSE_UPDATE_VALUE, nullptr, "", 7, VAL});
    // The value was already handed out, so this call must report the end and not a second empty
    // value, although the part is unchanged.
    at_end.expect({MESK_PARSE_UPDATE_END, nullptr, nullptr, 7, VAL});
    at_end.next_buffer("\n#1 =_u:1 c");
    at_end.expect({MESK_PARSE_INDEX_LIST, nullptr, "1", 3, ELEM});
}

TEST(ParseUpdate, KeyInPathClosedAcrossBuffers) {
    checker c("{3 abc");
    // The key is complete but its "}" is not there yet, so the part stays at the key. Had the
    // brace been present, the cursor would be one further and the part the element.
    c.expect({MESK_PARSE_INDEX_DICT, nullptr, "abc", 6, DKEY});
    c.expect({MESK_PARSE_UPDATE_END, nullptr, nullptr, 6, DKEY});
    c.next_buffer("} = v");
    // The leading "}" is consumed within this call, which goes on to the operator; the key is not
    // reported again.
    c.expect({MESK_PARSE_UPDATE_OPERATOR, "", "", 4, VAL});
    c.expect({MESK_PARSE_UPDATE_VALUE, nullptr, "v", 5, ELEM});
}

void run_cases(const std::vector<value_case> &cases) {
    // The qualified name reaches the shared template, which this function's own name hides from
    // ordinary unqualified lookup.
    mesk_test::run_cases<update_traits>(cases);
}

TEST(ParseUpdate, EdgeCases) {
    // Where a token might continue in the next buffer, the cursor stays at its start: ".a" stops
    // at 1 and " =_t:3" at 5, since more letters or digits could follow. " =_t" does hand out the
    // type, but with its own code and the cursor still at 1, so a repeated call gives the same
    // result. In "abcXrest" the value is complete at 11; the "X" is not skipped as a separator and
    // fails as a path element on the next call.
    run_cases({
        {"", {{MESK_PARSE_UPDATE_END, nullptr, nullptr, 0, START}}},
        {" =_t value",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VAL},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "value", 10, ELEM},
          {MESK_PARSE_UPDATE_END, nullptr, nullptr, 10, ELEM}}},
        {" = v",
         {{MESK_PARSE_UPDATE_OPERATOR, "", "", 3, VAL},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "v", 4, ELEM}}},
        {" =:2 ab",
         {{MESK_PARSE_UPDATE_OPERATOR, "", "", 3, VLEN},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "ab", 7, VAL},
          {MESK_PARSE_UPDATE_END, nullptr, nullptr, 7, VAL}}},
        {" =_t ",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VAL},
          {MESK_PARSE_UPDATE_END, nullptr, nullptr, 5, VAL}}},
        {" =_t",
         {{MESK_PARSE_UPDATE_OPERATOR_AT_END, "_t", "_t", 1, OPER},
          {MESK_PARSE_UPDATE_OPERATOR_AT_END, "_t", "_t", 1, OPER}}},
        {" =", {{MESK_PARSE_UPDATE_END, nullptr, nullptr, 1, OPER}}},
        {" ", {{MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 1, OPER}}},
        {".a", {{MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 1, STRUCT}}},
        {".a ",
         {{MESK_PARSE_INDEX_STRUCT, nullptr, "a", 2, ELEM},
          {MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 3, OPER}}},
        {" =_t:3",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 5, VLEN}}},
        {" =:3",
         {{MESK_PARSE_UPDATE_OPERATOR, "", "", 3, VLEN},
          {MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 3, VLEN}}},
        {" =_t:3 ",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_NEED_MORE, nullptr, nullptr, 7, VAL}}},
        {" =_t:3 abcXrest",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "abc", 11, ELEM},
          {MESK_PARSE_UPDATE_ERR_PATH, nullptr, nullptr, 11, ELEM}}},
        // The key's announced length does not carry over to the value.
        {"{3 abc} = v",
         {{MESK_PARSE_INDEX_DICT, nullptr, "abc", 7, ELEM},
          {MESK_PARSE_UPDATE_OPERATOR, "", "", 10, VAL},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "v", 11, ELEM}}},
        {"#1 =_t:2 ab\n#2 =_u:1 c",
         {{MESK_PARSE_INDEX_LIST, nullptr, "1", 2, ELEM},
          {MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 7, VLEN},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "ab", 12, ELEM},
          {MESK_PARSE_INDEX_LIST, nullptr, "2", 14, ELEM},
          {MESK_PARSE_UPDATE_OPERATOR, "_u", "_u", 19, VLEN},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "c", 22, VAL},
          {MESK_PARSE_UPDATE_END, nullptr, nullptr, 22, VAL}}},
        // A value without a length takes every byte that follows.
        {".a !_t x =_t:1 y\n",
         {{MESK_PARSE_INDEX_STRUCT, nullptr, "a", 2, ELEM},
          {MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 7, VAL},
          {MESK_PARSE_UPDATE_VALUE, nullptr, "x =_t:1 y\n", 17, ELEM}}},
    });
}

TEST(ParseUpdate, Errors) {
    // The cursor stops on the byte that cannot be accepted, and the part names the step that
    // refused it. For 18446744073709551616, one above the 64-bit maximum, the digits fill 5 to 24
    // and the cursor is 24, the last digit, where the number stops fitting.
    run_cases({
        {" x", {{MESK_PARSE_UPDATE_ERR_OPERATOR, nullptr, nullptr, 1, OPER}}},
        {".a=_t v",
         {{MESK_PARSE_INDEX_STRUCT, nullptr, "a", 2, ELEM},
          {MESK_PARSE_UPDATE_ERR_PATH, nullptr, nullptr, 2, ELEM}}},
        {"x", {{MESK_PARSE_UPDATE_ERR_PATH, nullptr, nullptr, 0, START}}},
        {" =_t;", {{MESK_PARSE_UPDATE_ERR_TYPE, nullptr, nullptr, 4, OPER}}},
        {" =_t:x",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_ERR_LENGTH, nullptr, nullptr, 5, VLEN}}},
        {" =_t:3x",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_ERR_LENGTH, nullptr, nullptr, 6, VLEN}}},
        {" =_t:18446744073709551616 v",
         {{MESK_PARSE_UPDATE_OPERATOR, "_t", "_t", 5, VLEN},
          {MESK_PARSE_UPDATE_ERR_LENGTH, nullptr, nullptr, 24, VLEN}}},
        // Errors inside a path element come from the index parser unchanged.
        {"#x =", {{MESK_PARSE_INDEX_ERR_LIST, nullptr, nullptr, 1, MESK_INDEX_PART_LIST}}},
        {". =", {{MESK_PARSE_INDEX_ERR_STRUCT, nullptr, nullptr, 1, STRUCT}}},
        {"{2x} =",
         {{MESK_PARSE_INDEX_ERR_KEY_LENGTH, nullptr, nullptr, 2, MESK_INDEX_PART_DICT_LENGTH}}},
    });
}

TEST(ParseUpdate, UnknownPart) {
    for (std::int32_t part : {6, 11, 15, -1}) {
        // This input parses without error from the start part, so the result below comes from the
        // part value alone.
        checker c(" = v");
        c.state.part = part;
        // The refused call consumes nothing and leaves the unknown part in place.
        c.expect({MESK_PARSE_UPDATE_ERR_PART, nullptr, nullptr, 0, part});
    }
}

TEST(ParseUpdate, LargestLengthIsAccepted) {
    checker c(" =:18446744073709551615 abc");
    c.expect({MESK_PARSE_UPDATE_OPERATOR, "", "", 3, VLEN});
    // Only three of the announced bytes are there, so they come as a first piece. The value starts
    // at 24, and 24 plus this length would wrap to 23 in 64 bits, so the length has to be compared
    // with the bytes left, not added to the cursor.
    c.expect({MESK_PARSE_UPDATE_VALUE_FIRST, nullptr, "abc", 27, VAL});
}

} // namespace
