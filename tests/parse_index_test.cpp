// Index parser: the worked examples call by call, edge cases and errors with cursor and part,
// and the closing byte of a key that ends with the buffer.
#include "mesk.h"

#include "support/value_calls.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace mesk_test;

namespace {

using checker = call_checker<index_traits>;

// Short names for the expected part. Rows have the same five fields as for the other value
// parsers; the type is null throughout, since an index has only positions, field names and keys.
constexpr std::int32_t START = MESK_INDEX_PART_START, ELEM = MESK_INDEX_PART_ELEMENT,
                       LIST = MESK_INDEX_PART_LIST, STRUCT = MESK_INDEX_PART_STRUCT,
                       DLEN = MESK_INDEX_PART_DICT_LENGTH, DKEY = MESK_INDEX_PART_DICT_KEY;

// A key's "}" is consumed by the call that returns the key, so "alice" ends at 9, just after it,
// with the next element due. The final "10" has nothing behind it and might go on, so the cursor
// stays at 22 on its first digit, and a repeated call gives the same result instead of END.
TEST(ParseIndex, WorkedExample) {
    checker c("#2{alice}.nick{3 x}y}#10");
    c.expect_all({
        {MESK_PARSE_INDEX_LIST, nullptr, "2", 2, ELEM},
        {MESK_PARSE_INDEX_DICT, nullptr, "alice", 9, ELEM},
        {MESK_PARSE_INDEX_STRUCT, nullptr, "nick", 14, ELEM},
        {MESK_PARSE_INDEX_DICT, nullptr, "x}y", 21, ELEM},
        {MESK_PARSE_INDEX_LIST_AT_END, nullptr, "10", 22, LIST},
        {MESK_PARSE_INDEX_LIST_AT_END, nullptr, "10", 22, LIST},
    });
}

TEST(ParseIndex, WorkedExampleCutInsideKey) {
    const std::string_view input = "#2{5 alice}.nick";
    // Seven bytes end inside the key, after "al". Its length of 5 lets the parser hand out the two
    // bytes and record that three are due.
    checker c(input.substr(0, 7));
    c.expect_all({
        {MESK_PARSE_INDEX_LIST, nullptr, "2", 2, ELEM},
        {MESK_PARSE_INDEX_DICT_FIRST, nullptr, "al", 7, DKEY},
        {MESK_PARSE_INDEX_END, nullptr, nullptr, 7, DKEY},
    });
    // "ice" is the rest of the five bytes; the call also steps over "}" at 3, which leaves the
    // cursor at 4. The field name then starts at 5 and stays there, because it may still grow.
    c.next_buffer(input.substr(7));
    c.expect_all({
        {MESK_PARSE_INDEX_DICT_LAST, nullptr, "ice", 4, ELEM},
        {MESK_PARSE_INDEX_STRUCT_AT_END, nullptr, "nick", 5, STRUCT},
    });
}

TEST(ParseIndex, ClosingByteDueAfterKeyAtEndOfBuffer) {
    // The key ends with the buffer; its "}" arrives with the next input and is stepped over.
    checker c("{3 abc");
    // The key is whole by its count and is handed out at once, but the part stays DKEY instead of
    // ELEM: that is how the record keeps the closing byte as still due. A further call without
    // input gives END and changes nothing.
    c.expect_all({
        {MESK_PARSE_INDEX_DICT, nullptr, "abc", 6, DKEY},
        {MESK_PARSE_INDEX_END, nullptr, nullptr, 6, DKEY},
    });
    // The call steps over "}" at 0 and goes straight on to the next element, so the caller sees no
    // extra result for the closing byte.
    c.next_buffer("}.x");
    c.expect({MESK_PARSE_INDEX_STRUCT_AT_END, nullptr, "x", 2, STRUCT});

    // The same when the key came in pieces, and when the "}" is all there is.
    checker pieces("{4 ab");
    pieces.expect({MESK_PARSE_INDEX_DICT_FIRST, nullptr, "ab", 5, DKEY});
    pieces.next_buffer("cd");
    // Two and two make the four bytes, so this is the last piece although "}" has not come; the
    // part stays DKEY for it.
    pieces.expect({MESK_PARSE_INDEX_DICT_LAST, nullptr, "cd", 2, DKEY});
    pieces.next_buffer("}");
    // With only "}" to read, the call consumes it and reports END, now with the part at ELEM: the
    // index is complete here, unlike the END with part DKEY above.
    pieces.expect({MESK_PARSE_INDEX_END, nullptr, nullptr, 1, ELEM});
    pieces.next_buffer("#1.");
    pieces.expect({MESK_PARSE_INDEX_LIST, nullptr, "1", 2, ELEM});

    // An empty key is handed out only with its closing byte in the buffer.
    checker empty("{0 ");
    // The cursor is past the length at 3, so the next buffer starts with the closing byte and the
    // "0 " is not given again.
    empty.expect({MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 3, DKEY});
    empty.next_buffer("}{}");
    empty.expect({MESK_PARSE_INDEX_DICT, nullptr, "", 1, ELEM});
    empty.expect({MESK_PARSE_INDEX_DICT, nullptr, "", 3, ELEM});
}

// Binds the index traits for the tables below; the call inside is qualified because the plain name
// would find this function.
void run_cases(const std::vector<value_case> &cases) {
    mesk_test::run_cases<index_traits>(cases);
}

TEST(ParseIndex, EdgeCases) {
    // "#007" gives "7", so a position is compared by its number and not by its digits as written.
    // At the end of the input the cursor stays at 1 before the digits; with "." behind them it
    // moves to 4. In "{3 abcX#1" the byte after a counted key is stepped over whatever it is, and
    // "#" is read at 7. The largest 64-bit position, 18446744073709551615, is still accepted.
    run_cases({
        {"", {{MESK_PARSE_INDEX_END, nullptr, nullptr, 0, START}}},
        {"#", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 1, LIST}}},
        {".", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 1, STRUCT}}},
        {"{", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 1, DLEN}}},
        {"#007",
         {{MESK_PARSE_INDEX_LIST_AT_END, nullptr, "7", 1, LIST},
          {MESK_PARSE_INDEX_LIST_AT_END, nullptr, "7", 1, LIST}}},
        {"#007.",
         {{MESK_PARSE_INDEX_LIST, nullptr, "7", 4, ELEM},
          {MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 5, STRUCT}}},
        {".a_B9 ",
         {{MESK_PARSE_INDEX_STRUCT, nullptr, "a_B9", 5, ELEM},
          {MESK_PARSE_INDEX_ERR_ELEMENT, nullptr, nullptr, 5, ELEM}}},
        {"{}",
         {{MESK_PARSE_INDEX_DICT, nullptr, "", 2, ELEM},
          {MESK_PARSE_INDEX_END, nullptr, nullptr, 2, ELEM}}},
        // One leading " " of a key without a length is the writer's and is dropped.
        {"{ ab}.x",
         {{MESK_PARSE_INDEX_DICT, nullptr, "ab", 5, ELEM},
          {MESK_PARSE_INDEX_STRUCT_AT_END, nullptr, "x", 6, STRUCT}}},
        {"{  sp}", {{MESK_PARSE_INDEX_DICT, nullptr, " sp", 6, ELEM}}},
        {"{ 1a}", {{MESK_PARSE_INDEX_DICT, nullptr, "1a", 5, ELEM}}},
        {"{3 abcX#1",
         {{MESK_PARSE_INDEX_DICT, nullptr, "abc", 7, ELEM},
          {MESK_PARSE_INDEX_LIST_AT_END, nullptr, "1", 8, LIST}}},
        {"{3 ab",
         {{MESK_PARSE_INDEX_DICT_FIRST, nullptr, "ab", 5, DKEY},
          {MESK_PARSE_INDEX_END, nullptr, nullptr, 5, DKEY}}},
        {"{3", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 1, DLEN}}},
        {"{3 ", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 3, DKEY}}},
        {"{ab", {{MESK_PARSE_INDEX_NEED_MORE, nullptr, nullptr, 1, DKEY}}},
        {"{3 abc}{de}",
         {{MESK_PARSE_INDEX_DICT, nullptr, "abc", 7, ELEM},
          {MESK_PARSE_INDEX_DICT, nullptr, "de", 11, ELEM}}},
        {"#18446744073709551615.",
         {{MESK_PARSE_INDEX_LIST, nullptr, "18446744073709551615", 21, ELEM}}},
    });
}

TEST(ParseIndex, Errors) {
    // A "#" or "." must have at least one fitting byte behind it, and the error leaves the cursor
    // on the byte that does not fit, here 1. The part tells which kind of element failed. A
    // position or key length one past the 64-bit maximum stops on its twentieth digit, byte 20.
    run_cases({
        {"x", {{MESK_PARSE_INDEX_ERR_ELEMENT, nullptr, nullptr, 0, START}}},
        {"#x", {{MESK_PARSE_INDEX_ERR_LIST, nullptr, nullptr, 1, LIST}}},
        {".#", {{MESK_PARSE_INDEX_ERR_STRUCT, nullptr, nullptr, 1, STRUCT}}},
        {"{3x", {{MESK_PARSE_INDEX_ERR_KEY_LENGTH, nullptr, nullptr, 2, DLEN}}},
        {"{1a}", {{MESK_PARSE_INDEX_ERR_KEY_LENGTH, nullptr, nullptr, 2, DLEN}}},
        {"#18446744073709551616", {{MESK_PARSE_INDEX_ERR_LIST, nullptr, nullptr, 20, LIST}}},
        {"{18446744073709551616 k}",
         {{MESK_PARSE_INDEX_ERR_KEY_LENGTH, nullptr, nullptr, 20, DLEN}}},
    });
}

TEST(ParseIndex, ElementErrorChangesOnlyElementStartAndValue) {
    checker c(".ab x");
    c.expect({MESK_PARSE_INDEX_STRUCT, nullptr, "ab", 3, ELEM});
    // Nonzero values in the three value fields, so that a call which reset them would be noticed.
    c.state.value_length = 4;
    c.state.value_parsed = 2;
    c.state.value_length_found = 1;
    const mesk_parse_index_state before = c.state;
    // The space at 3 starts no element. The record's account of the last value must survive the
    // error, while the value handed to the caller is emptied: "ab" from the call before must not
    // look like a result of this one.
    c.expect({MESK_PARSE_INDEX_ERR_ELEMENT, nullptr, nullptr, 3, ELEM});
    EXPECT_EQ(c.state.value_length, before.value_length);
    EXPECT_EQ(c.state.value_parsed, before.value_parsed);
    EXPECT_EQ(c.state.value_length_found, before.value_length_found);
    EXPECT_EQ(c.value.length, 0u);
    EXPECT_EQ(c.value.data, nullptr);
}

TEST(ParseIndex, PositionHasNoData) {
    checker c("#42.");
    c.expect({MESK_PARSE_INDEX_LIST, nullptr, "42", 3, ELEM}); // value_text marks any data
}

TEST(ParseIndex, UnknownPartAndRecordOperations) {
    // One value past the six named parts and one negative; both must give the error with cursor
    // and part unchanged.
    for (std::int32_t part : {6, -1}) {
        checker c("#1");
        c.state.part = part;
        c.expect({MESK_PARSE_INDEX_ERR_PART, nullptr, nullptr, 0, part});
    }
    mesk_parse_index_state s;
    // A nonzero pattern, so that the checks after init cannot pass on memory that happened to be
    // zero.
    std::memset(&s, 0x5a, sizeof s);
    mesk_parse_index_state_init(&s);
    EXPECT_EQ(s.buffer.data, nullptr);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(s.part, START);
    const char bytes[] = "#1.a";
    // A part other than the start shows that setting a buffer keeps the place within the index, as
    // reading in pieces requires.
    s.part = MESK_INDEX_PART_STRUCT;
    mesk_parse_index_buffer_set(&s, bytes, 4);
    EXPECT_EQ(s.part, STRUCT);
    s.cursor = 2;
    // From cursor 2 the rest is ".a": two bytes, addressed within the caller's array and not
    // copied.
    EXPECT_EQ(mesk_parse_index_remaining(&s).data, bytes + 2);
    EXPECT_EQ(mesk_parse_index_remaining(&s).length, 2u);
}

} // namespace
