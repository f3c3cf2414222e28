// List parser: the worked examples call by call, edge cases and errors with cursor and part.
#include "mesk.h"

#include "support/value_calls.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace mesk_test;

namespace {

using checker = call_checker<list_traits>;

// Short names for the expected part. The three element parts tell how far into an element the
// cursor is: before its type or length, among the digits after ":", or in its value.
constexpr std::int32_t START = MESK_LIST_PART_START, TYPE = MESK_LIST_PART_TYPE,
                       DELIM = MESK_LIST_PART_DELIMITER, ETYPE = MESK_LIST_PART_ELEMENT_TYPE,
                       ELEN = MESK_LIST_PART_ELEMENT_LENGTH, EVAL = MESK_LIST_PART_ELEMENT_VALUE;

// After an element the cursor rests on the "|" that ends it (20, then 34), and the next call steps
// over it. "bob" has no length and no "|" behind it, so it is reported as AT_END with the cursor
// left on its first byte at 36; calling again gives the same, and the caller decides whether the
// list is over.
TEST(ParseList, WorkedExampleWhole) {
    checker c("_list_x|=_nick alice|10 0123456789| bob");
    c.expect_all({
        {MESK_PARSE_LIST_TYPE, "_list_x", nullptr, 7, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "_nick", "alice", 20, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "", "0123456789", 34, DELIM},
        {MESK_PARSE_LIST_ELEMENT_AT_END, "", "bob", 36, EVAL},
        {MESK_PARSE_LIST_ELEMENT_AT_END, "", "bob", 36, EVAL},
    });
}

// The same list with a length on the last element. The three counted bytes end at 40, so "bob" is
// known to be whole: it comes as a plain ELEMENT, is consumed, and the next call gives END.
TEST(ParseList, WorkedExampleWithLastLength) {
    checker c("_list_x|=_nick alice|10 0123456789|3 bob");
    c.expect_all({
        {MESK_PARSE_LIST_TYPE, "_list_x", nullptr, 7, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "_nick", "alice", 20, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "", "0123456789", 34, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "", "bob", 40, DELIM},
        {MESK_PARSE_LIST_END, nullptr, nullptr, 40, DELIM},
    });
}

TEST(ParseList, WorkedExampleInTwoPieces) {
    // The input stops after four of the ten counted bytes. They are handed out as a first piece,
    // and the END after it keeps part EVAL, which marks an element still open.
    checker c("_list_x|=_nick alice|10 0123");
    c.expect_all({
        {MESK_PARSE_LIST_TYPE, "_list_x", nullptr, 7, DELIM},
        {MESK_PARSE_LIST_ELEMENT, "_nick", "alice", 20, DELIM},
        {MESK_PARSE_LIST_ELEMENT_FIRST, "", "0123", 28, EVAL},
        {MESK_PARSE_LIST_END, nullptr, nullptr, 28, EVAL},
    });
    // The piece was consumed, so the caller has no bytes to carry over in front of the next
    // buffer.
    EXPECT_EQ(mesk_parse_list_remaining(&c.state).length, 0u);
    // The six bytes still due end at 6, on the "|". "bob" then starts at 8, counted within this
    // buffer.
    c.next_buffer("456789| bob");
    c.expect_all({
        {MESK_PARSE_LIST_ELEMENT_LAST, "", "456789", 6, DELIM},
        {MESK_PARSE_LIST_ELEMENT_AT_END, "", "bob", 8, EVAL},
    });
}

// Each input read whole: the codes in order, then the values, and where the last call left
// the cursor and part.
void run_cases(const std::vector<value_case> &cases) {
    // Binds the list traits; qualified, because the plain name would find this wrapper again.
    mesk_test::run_cases<list_traits>(cases);
}

TEST(ParseList, EdgeCases) {
    // A lone "|" holds one empty element, reported once and then followed by END, while "|=_t"
    // repeats its result because the type name may still grow and the cursor stays at 1. Digits
    // directly before "|" are a length without a value, so "|5|" is an empty element; "|12" at the
    // end needs more input, since its digits may go on. In "|=_t: abc|" the length after ":" is
    // left out and the value runs to the next "|".
    run_cases({
        {"", {{MESK_PARSE_LIST_END, "", nullptr, 0, START}}},
        {"_list_x",
         {{MESK_PARSE_LIST_END, "_list_x", nullptr, 0, TYPE},
          {MESK_PARSE_LIST_END, "_list_x", nullptr, 0, TYPE}}},
        {"|",
         {{MESK_PARSE_LIST_ELEMENT_AT_END, "", "", 1, ETYPE},
          {MESK_PARSE_LIST_END, nullptr, nullptr, 1, ETYPE}}},
        {"||",
         {{MESK_PARSE_LIST_ELEMENT, "", "", 1, DELIM},
          {MESK_PARSE_LIST_ELEMENT_AT_END, "", "", 2, ETYPE},
          {MESK_PARSE_LIST_END, nullptr, nullptr, 2, ETYPE}}},
        {"|=_t|", {{MESK_PARSE_LIST_ELEMENT, "_t", "", 4, DELIM}}},
        {"| a b c| d",
         {{MESK_PARSE_LIST_ELEMENT, "", "a b c", 7, DELIM},
          {MESK_PARSE_LIST_ELEMENT_AT_END, "", "d", 9, EVAL}}},
        {"|=_t: abc|", {{MESK_PARSE_LIST_ELEMENT, "_t", "abc", 9, DELIM}}},
        {"|007 abcdefg|", {{MESK_PARSE_LIST_ELEMENT, "", "abcdefg", 12, DELIM}}},
        {"|0 |", {{MESK_PARSE_LIST_ELEMENT, "", "", 3, DELIM}}},
        {"|5|", {{MESK_PARSE_LIST_ELEMENT, "", "", 2, DELIM}}},
        {"|12 ", {{MESK_PARSE_LIST_ELEMENT_AT_END, "", "", 4, EVAL}}},
        {"|12", {{MESK_PARSE_LIST_NEED_MORE, nullptr, nullptr, 1, ETYPE}}},
        {"|=", {{MESK_PARSE_LIST_NEED_MORE, nullptr, nullptr, 1, ETYPE}}},
        {"|=_t",
         {{MESK_PARSE_LIST_ELEMENT_AT_END, "_t", "", 1, ETYPE},
          {MESK_PARSE_LIST_ELEMENT_AT_END, "_t", "", 1, ETYPE}}},
        {"|=_t:", {{MESK_PARSE_LIST_ELEMENT_AT_END, "_t", "", 5, ELEN}}},
        {"|=_t ", {{MESK_PARSE_LIST_ELEMENT_AT_END, "_t", "", 5, EVAL}}},
        {"|=_t:3 ab",
         {{MESK_PARSE_LIST_ELEMENT_FIRST, "_t", "ab", 9, EVAL},
          {MESK_PARSE_LIST_END, nullptr, nullptr, 9, EVAL}}},
        // The largest length is accepted and its value handed out as far as the bytes go.
        {"|18446744073709551615 xy", {{MESK_PARSE_LIST_ELEMENT_FIRST, "", "xy", 24, EVAL}}},
    });
}

TEST(ParseList, ValueLengthStaysAfterEmptyElement) {
    // The record keeps the length that was written, even though no bytes followed it. Code that
    // wants the size of what was handed out has to use the value's own length, not value_length.
    checker c("|5|");
    c.expect({MESK_PARSE_LIST_ELEMENT, "", "", 2, DELIM});
    EXPECT_EQ(c.state.value_length, 5u);
}

TEST(ParseList, PiecesAfterLengthAtEnd) {
    checker c("|12 ");
    // A length and its space with no bytes behind them are reported as an empty element at the
    // end, since the list may stop here. The result is not final: the record keeps the count of
    // 12.
    c.expect({MESK_PARSE_LIST_ELEMENT_AT_END, "", "", 4, EVAL});
    c.next_buffer("0123");
    // The element goes on with FIRST, not MORE, because the earlier result handed out none of its
    // bytes. Four, four and four then make up the 12, and the last piece leaves the cursor on "|".
    c.expect({MESK_PARSE_LIST_ELEMENT_FIRST, "", "0123", 4, EVAL});
    c.next_buffer("4567");
    c.expect({MESK_PARSE_LIST_ELEMENT_MORE, "", "4567", 4, EVAL});
    c.next_buffer("89ab|");
    c.expect({MESK_PARSE_LIST_ELEMENT_LAST, "", "89ab", 4, DELIM});

    checker whole("|=_t:3 ab");
    whole.expect({MESK_PARSE_LIST_ELEMENT_FIRST, "_t", "ab", 9, EVAL});
    // `type` still points into the first buffer, which is gone: the call leaves it untouched.
    const mesk_string type = whole.type;
    whole.next_buffer("c|");
    whole.expect({MESK_PARSE_LIST_ELEMENT_LAST, nullptr, "c", 1, DELIM});
    // Only the address and length are compared; the bytes behind the old pointer must not be read
    // any more.
    EXPECT_EQ(whole.type.data, type.data);
    EXPECT_EQ(whole.type.length, 2u);
}

TEST(ParseList, TypeOfCutLengthComesFromEarlierCall) {
    // The type is read by the call that stops among the digits after its ":"; later calls
    // leave `type` as it is.
    checker c("|=_t:1");
    // The cursor stops at 5, on the digit and not after it: "1" may be the start of a longer
    // number, so it is not consumed.
    c.expect({MESK_PARSE_LIST_NEED_MORE, "_t", nullptr, 5, ELEN});
    const mesk_string type_before = c.type;
    // The unread "1" is given again in front of the new bytes, as the caller must do with whatever
    // remains. The length then reads as 12, the value covers bytes 3 to 14 and the cursor ends on
    // "|" at 15.
    c.next_buffer("12 0123456789ab|");
    c.expect({MESK_PARSE_LIST_ELEMENT, nullptr, "0123456789ab", 15, DELIM});
    EXPECT_EQ(c.type.data, type_before.data);
    EXPECT_EQ(c.type.length, 2u);
}

TEST(ParseList, Errors) {
    // The byte after "|" decides how an element is read: a space starts a value, "=" a type, a
    // digit a length, and "a" in "|abc" is refused. In "|3 abcd|x" the count wins over the "|"
    // further on: "abc" is handed out, and the next call fails on "d" at 6, where a "|" is due.
    // Twenty nines fail at byte 24, on the last nine, because nineteen of them still fit in 64
    // bits.
    run_cases({
        {"|abc", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 1, ETYPE}}},
        {"|12x", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 3, ETYPE}}},
        {"|=_t:3x", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 6, ELEN}}},
        {"|=_t:x", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 5, ELEN}}},
        {"|= abc", {{MESK_PARSE_LIST_ERR_TYPE, nullptr, nullptr, 2, ETYPE}}},
        {"|=:3 abc", {{MESK_PARSE_LIST_ERR_TYPE, nullptr, nullptr, 2, ETYPE}}},
        {"|=_t;x", {{MESK_PARSE_LIST_ERR_TYPE, nullptr, nullptr, 4, ETYPE}}},
        {"_t x",
         {{MESK_PARSE_LIST_TYPE, "_t", nullptr, 2, DELIM},
          {MESK_PARSE_LIST_ERR_DELIMITER, nullptr, nullptr, 2, DELIM}}},
        {" x", {{MESK_PARSE_LIST_ERR_DELIMITER, nullptr, nullptr, 0, DELIM}}},
        {"|3 abcd|x",
         {{MESK_PARSE_LIST_ELEMENT, "", "abc", 6, DELIM},
          {MESK_PARSE_LIST_ERR_DELIMITER, nullptr, nullptr, 6, DELIM}}},
        // A length past 2^64 - 1 is refused on the digit that would overflow.
        {"|18446744073709551616 x", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 20, ETYPE}}},
        {"|=_t:99999999999999999999 x", {{MESK_PARSE_LIST_ERR_LENGTH, nullptr, nullptr, 24, ELEN}}},
    });
}

TEST(ParseList, UnknownPartChangesOnlyElementStart) {
    // The first value past the six named parts, a negative one and one far outside, so that a
    // check of one bound alone would fail.
    for (std::int32_t part : {6, -1, 1000}) {
        checker c("| abc");
        c.state.cursor = 2;
        // Set apart from the cursor at 2, so that the change of element_start can be seen.
        c.state.element_start = 0;
        c.state.value_length = 7;
        c.state.part = part;
        // A copy from before the call, to show that the error leaves the value fields alone.
        const mesk_parse_list_state before = c.state;
        c.expect({MESK_PARSE_LIST_ERR_PART, nullptr, nullptr, 2, part});
        EXPECT_EQ(c.state.element_start, 2u);
        EXPECT_EQ(c.state.value_length, before.value_length);
        EXPECT_EQ(c.state.value_length_found, before.value_length_found);
    }
}

TEST(ParseList, RecordOperations) {
    mesk_parse_list_state s;
    // Fills every byte with a nonzero pattern, so that each zero checked below was written by
    // init.
    std::memset(&s, 0x5a, sizeof s);
    mesk_parse_list_state_init(&s);
    EXPECT_EQ(s.buffer.length, 0u);
    EXPECT_EQ(s.buffer.data, nullptr);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(s.part, START);
    EXPECT_EQ(s.value_length_found, 0);

    // Puts the record in the middle of a value, as after a piece at a buffer's end. Setting the
    // next buffer must return the cursor to 0 but keep the part and the length, or the rest of the
    // value would be read as a new element.
    s.part = MESK_LIST_PART_ELEMENT_VALUE;
    s.cursor = 3;
    s.value_length = 9;
    const char bytes[] = "abcdef";
    mesk_parse_list_buffer_set(&s, bytes, 6);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(s.value_length, 9u);
    EXPECT_EQ(s.part, EVAL);
    s.cursor = 4;
    // Six bytes less the four before the cursor leave "ef", addressed in the caller's buffer. This
    // is what has to be put in front of the next input.
    const mesk_string rest = mesk_parse_list_remaining(&s);
    EXPECT_EQ(rest.data, bytes + 4);
    EXPECT_EQ(rest.length, 2u);
}

} // namespace
