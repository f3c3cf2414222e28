// Dictionary parser: the worked examples call by call, edge cases and errors with cursor and
// part. Keys written without a length read back without the writer's leading " ".
#include "mesk.h"

#include "support/value_calls.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace mesk_test;

namespace {

using checker = call_checker<dict_traits>;

// Short names for the last field of an expected row. A row gives the return code, the type, the
// key or value, the cursor and the part after the call, with null where it names no text. Cursor
// and part are compared on every row because the next call goes on from both.
constexpr std::int32_t START = MESK_DICT_PART_START, TYPE = MESK_DICT_PART_TYPE,
                       DELIM = MESK_DICT_PART_DELIMITER, KLEN = MESK_DICT_PART_KEY_LENGTH,
                       KEY = MESK_DICT_PART_KEY, KEND = MESK_DICT_PART_KEY_END,
                       VTYPE = MESK_DICT_PART_VALUE_TYPE, VLEN = MESK_DICT_PART_VALUE_LENGTH,
                       VAL = MESK_DICT_PART_VALUE;

// After a key the cursor rests on its "}" (byte 12 for "nick"), and after a value on the next "{"
// (byte 23 after "bob"); the following call steps over that byte. The last "}" is byte 48, so the
// call after it moves to 49, finds no input left and reports an empty value at the end before END.
TEST(ParseDict, WorkedExampleWhole) {
    checker c("_dict{4 nick}=_nick bob{5 color}=_color:3 red{ x}");
    c.expect_all({
        {MESK_PARSE_DICT_TYPE, "_dict", nullptr, 5, DELIM},
        {MESK_PARSE_DICT_KEY, "", "nick", 12, KEND},
        {MESK_PARSE_DICT_VALUE, "_nick", "bob", 23, DELIM},
        {MESK_PARSE_DICT_KEY, "", "color", 31, KEND},
        {MESK_PARSE_DICT_VALUE, "_color", "red", 45, DELIM},
        {MESK_PARSE_DICT_KEY, "", "x", 48, KEND}, // written " x": the writer's space is dropped
        {MESK_PARSE_DICT_VALUE_AT_END, "", "", 49, VTYPE},
        {MESK_PARSE_DICT_END, nullptr, nullptr, 49, VTYPE},
    });
}

TEST(ParseDict, WorkedExampleCutInsideKey) {
    const std::string_view input = "_dict{4 nick}=_nick bob{5 color}=_color:3 red{ x}";
    // The cut falls after "col", bytes 26 to 28 of the whole input. The key carries its length, so
    // these three of its five bytes are handed out at once. The END that follows keeps part KEY,
    // which tells a key still open from a dictionary that is complete.
    checker c(input.substr(0, 29));
    c.expect_all({
        {MESK_PARSE_DICT_TYPE, "_dict", nullptr, 5, DELIM},
        {MESK_PARSE_DICT_KEY, "", "nick", 12, KEND},
        {MESK_PARSE_DICT_VALUE, "_nick", "bob", 23, DELIM},
        {MESK_PARSE_DICT_KEY_FIRST, "", "col", 29, KEY},
        {MESK_PARSE_DICT_END, nullptr, nullptr, 29, KEY},
    });
    // Cursors now count from the start of the new buffer, so each is its place in the whole
    // example less 29: the "}" after "color" goes from 31 to 2, the "{" after "red" from 45 to 16,
    // and the end from 49 to 20.
    c.next_buffer(input.substr(29));
    c.expect_all({
        {MESK_PARSE_DICT_KEY_LAST, nullptr, "or", 2, KEND},
        {MESK_PARSE_DICT_VALUE, "_color", "red", 16, DELIM},
        {MESK_PARSE_DICT_KEY, "", "x", 19, KEND},
        {MESK_PARSE_DICT_VALUE_AT_END, "", "", 20, VTYPE},
        {MESK_PARSE_DICT_END, nullptr, nullptr, 20, VTYPE},
    });
}

// A length lets a key hold "}" and a value hold "{": "k}2" and "v{2" are taken by count, not
// searched for a delimiter. The last value ends with the input at 54, yet comes as VALUE and not
// VALUE_AT_END, because its ten counted bytes show that it is whole.
TEST(ParseDict, ExampleOfTheWriter) {
    checker c("{ ka} va{3 k}2}=_t:3 v{2{}{10 0123456789}10 0123456789");
    c.expect_all({
        {MESK_PARSE_DICT_KEY, "", "ka", 4, KEND},
        {MESK_PARSE_DICT_VALUE, "", "va", 8, DELIM},
        {MESK_PARSE_DICT_KEY, "", "k}2", 14, KEND},
        {MESK_PARSE_DICT_VALUE, "_t", "v{2", 24, DELIM},
        {MESK_PARSE_DICT_KEY, "", "", 25, KEND},
        {MESK_PARSE_DICT_VALUE, "", "", 26, DELIM},
        {MESK_PARSE_DICT_KEY, "", "0123456789", 40, KEND},
        {MESK_PARSE_DICT_VALUE, "", "0123456789", 54, DELIM},
        {MESK_PARSE_DICT_END, nullptr, nullptr, 54, DELIM},
    });
}

// Binds the dictionary traits, and its parameter type lets the tests pass a braced table directly.
void run_cases(const std::vector<value_case> &cases) {
    // The qualified name is needed: inside this namespace a plain run_cases finds this wrapper and
    // not the shared template.
    mesk_test::run_cases<dict_traits>(cases);
}

// Covers what happens when the input stops early. Bytes that could still grow, such as a type
// name, the digits of a length or a value without a length, stay unconsumed with the cursor at
// their start, so they can be read again together with what follows.
TEST(ParseDict, EdgeCases) {
    // In "{3" the cursor stays at 1, before the digit, since "{35 " could still follow; in "{3 "
    // the length is settled and the cursor moves to 3. "{ab" hands out nothing, because a key
    // without a length needs its "}" to be known whole, while "{3 ab" gives "ab" as a first piece.
    // In "{ka} va" forms the value at the end leaves the cursor on its first byte, not after it.
    run_cases({
        {"", {{MESK_PARSE_DICT_END, "", nullptr, 0, START}}},
        {"_dict", {{MESK_PARSE_DICT_END, "_dict", nullptr, 0, TYPE}}},
        {"{}",
         {{MESK_PARSE_DICT_KEY, "", "", 1, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "", "", 2, VTYPE},
          {MESK_PARSE_DICT_END, nullptr, nullptr, 2, VTYPE}}},
        // One leading " " is the writer's; a second one belongs to the key.
        {"{ ka} va",
         {{MESK_PARSE_DICT_KEY, "", "ka", 4, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "", "va", 6, VAL}}},
        {"{  ka}", {{MESK_PARSE_DICT_KEY, "", " ka", 5, KEND}}},
        {"{ }", {{MESK_PARSE_DICT_KEY, "", "", 2, KEND}}},
        {"{ 1abc}", {{MESK_PARSE_DICT_KEY, "", "1abc", 6, KEND}}},
        {"{ka} va{",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE, "", "va", 7, DELIM},
          {MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 8, KLEN}}},
        // A key with a length takes the byte after it as "}" unseen.
        {"{3 kabX v",
         {{MESK_PARSE_DICT_KEY, "", "kab", 6, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "", "v", 8, VAL}}},
        {"{ka}=_t{",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE, "_t", "", 7, DELIM},
          {MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 8, KLEN}}},
        {"{ka}5{",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND}, {MESK_PARSE_DICT_VALUE, "", "", 5, DELIM}}},
        {"{ka}5 ",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "", "", 6, VAL}}},
        {"{ka}=_t:2 ab",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE, "_t", "ab", 12, DELIM},
          {MESK_PARSE_DICT_END, nullptr, nullptr, 12, DELIM}}},
        {"{ka}=_t",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "_t", "", 4, VTYPE}}},
        {"{ka}=",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 4, VTYPE}}},
        {"{ka}=_t:",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "_t", "", 8, VLEN}}},
        {"{ka}=_t:1",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_NEED_MORE, "_t", nullptr, 8, VLEN}}},
        // A value without a length may hold "}".
        {"{3 abc} v}",
         {{MESK_PARSE_DICT_KEY, "", "abc", 6, KEND},
          {MESK_PARSE_DICT_VALUE_AT_END, "", "v}", 8, VAL}}},
        {"{", {{MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 1, KLEN}}},
        {"{3", {{MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 1, KLEN}}},
        {"{3 ", {{MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 3, KEY}}},
        {"{ab", {{MESK_PARSE_DICT_NEED_MORE, nullptr, nullptr, 1, KEY}}},
        {"{3 ab",
         {{MESK_PARSE_DICT_KEY_FIRST, "", "ab", 5, KEY},
          {MESK_PARSE_DICT_END, nullptr, nullptr, 5, KEY}}},
        {"{3 abc",
         {{MESK_PARSE_DICT_KEY, "", "abc", 6, KEND},
          {MESK_PARSE_DICT_END, nullptr, nullptr, 6, KEND}}},
    });
}

// FIRST, MORE and LAST follow from the count of bytes still due: the key's 12 arrive as 4, 4 and
// 4, and the value's 4 as 2 and 2. The type comes with the first piece of a value only.
TEST(ParseDict, KeyAndValuePiecesAcrossBuffers) {
    checker c("{12 0123");
    c.expect({MESK_PARSE_DICT_KEY_FIRST, "", "0123", 8, KEY});
    c.next_buffer("4567");
    c.expect({MESK_PARSE_DICT_KEY_MORE, nullptr, "4567", 4, KEY});
    // One buffer may finish a key and open a value. "89ab" completes the 12 bytes and leaves the
    // cursor on "}" at 4; the next call reads "=_t:4 " and hands out "wx", which reaches the end
    // at 13.
    c.next_buffer("89ab}=_t:4 wx");
    c.expect({MESK_PARSE_DICT_KEY_LAST, nullptr, "89ab", 4, KEND});
    c.expect({MESK_PARSE_DICT_VALUE_FIRST, "_t", "wx", 13, VAL});
    c.next_buffer("yz{");
    c.expect({MESK_PARSE_DICT_VALUE_LAST, nullptr, "yz", 2, DELIM});
}

TEST(ParseDict, Errors) {
    // The cursor of an error is on the byte that was refused: in "{3x}" the "x" at 2. A leading
    // digit makes "1abc" a length, so it fails at "a"; the writer's space avoids this. In the
    // overflow rows the first 19 digits still fit, and the twentieth is refused: byte 20 after
    // "{", 21 after "{}" and 25 after "{}=_t:".
    run_cases({
        {"{3x}", {{MESK_PARSE_DICT_ERR_KEY_LENGTH, nullptr, nullptr, 2, KLEN}}},
        {"{1abc}", {{MESK_PARSE_DICT_ERR_KEY_LENGTH, nullptr, nullptr, 2, KLEN}}},
        {"{ka}x",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_LENGTH, nullptr, nullptr, 4, VTYPE}}},
        {"{ka}=_t:3x",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_LENGTH, nullptr, nullptr, 9, VLEN}}},
        {"{ka}= v",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_TYPE, nullptr, nullptr, 5, VTYPE}}},
        {"{ka}=_t|",
         {{MESK_PARSE_DICT_KEY, "", "ka", 3, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_TYPE, nullptr, nullptr, 7, VTYPE}}},
        {"_d x",
         {{MESK_PARSE_DICT_TYPE, "_d", nullptr, 2, DELIM},
          {MESK_PARSE_DICT_ERR_DELIMITER, nullptr, nullptr, 2, DELIM}}},
        // Lengths past 2^64 - 1, refused on the digit that would overflow.
        {"{18446744073709551616 k}",
         {{MESK_PARSE_DICT_ERR_KEY_LENGTH, nullptr, nullptr, 20, KLEN}}},
        {"{}18446744073709551616 v",
         {{MESK_PARSE_DICT_KEY, "", "", 1, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_LENGTH, nullptr, nullptr, 21, VTYPE}}},
        {"{}=_t:18446744073709551616 v",
         {{MESK_PARSE_DICT_KEY, "", "", 1, KEND},
          {MESK_PARSE_DICT_ERR_VALUE_LENGTH, nullptr, nullptr, 25, VLEN}}},
    });
}

TEST(ParseDict, UnknownPartChangesOnlyElementStart) {
    // Values on both sides of the valid parts: the part is a signed number in a record the caller
    // can write, so a negative one has to be refused as well.
    for (std::int32_t part : {9, -1}) {
        checker c("{}");
        // A cursor other than 0 lets the last check show that element_start takes the cursor's
        // value even when the call fails.
        c.state.cursor = 1;
        c.state.part = part;
        // The cursor and the bad part stay as they were, so the error would come back on a
        // repeated call.
        c.expect({MESK_PARSE_DICT_ERR_PART, nullptr, nullptr, 1, part});
        EXPECT_EQ(c.state.element_start, 1u);
    }
}

TEST(ParseDict, RecordOperations) {
    mesk_parse_dict_state s;
    // Fills the record with a nonzero pattern first, so that the zeros and the null pointer
    // checked below must come from the init call and not from fresh memory.
    std::memset(&s, 0x5a, sizeof s);
    mesk_parse_dict_state_init(&s);
    EXPECT_EQ(s.buffer.data, nullptr);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(s.part, START);
    // Leaves the start part before the buffer is set: setting a buffer must keep the part, or a
    // key or value cut at a buffer's end could not go on in the next one.
    s.part = MESK_DICT_PART_VALUE;
    const char bytes[] = "{ab}";
    // Four bytes, without the terminating zero of the array.
    mesk_parse_dict_buffer_set(&s, bytes, 4);
    EXPECT_EQ(s.part, VAL);
    s.cursor = 1;
    // The rest runs from the cursor to the end of the buffer, here 4 - 1 = 3 bytes. It points into
    // the caller's own bytes, so it is valid only as long as they are.
    const mesk_string rest = mesk_parse_dict_remaining(&s);
    EXPECT_EQ(rest.data, bytes + 1);
    EXPECT_EQ(rest.length, 3u);
}

} // namespace
