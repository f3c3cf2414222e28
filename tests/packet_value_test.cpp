// List, dictionary and packet-id assembly: length decisions and exact sizes.
#include "mesk.h"

#include "support/strings.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mesk_test;

namespace {

constexpr mesk_length_mode R = MESK_LENGTH_REQUIRED, O = MESK_LENGTH_OMITTED;

std::vector<mesk_elem> list_example() {
    // The elements start with undecided flags. Some values call for a length by holding "|" or by
    // having 10 bytes, and the others do not.
    return {elem("", "abc"),  elem("", "a|b"),   elem("", "0123456789"),
            elem("_t", "xy"), elem("_t", "x|y"), elem("_t", ""),
            elem("", "")};
}

TEST(ListAssembly, ExampleDecidesFlagsAndLengths) {
    std::vector<mesk_elem> elems = list_example();
    mesk_list list;
    // Init writes the decided flag and the length into the caller's own elements, so the array
    // must be writable.
    mesk_list_init(&list, elems.data(), elems.size());
    // An element's length leaves out its "|". For example " abc" is 4, "3 a|b" is 5 and "=_t:3
    // x|y" is 9.
    const size_t lengths[] = {4, 5, 13, 6, 9, 3, 0};
    const mesk_length_mode flags[] = {O, R, R, O, R, O, O};
    for (size_t i = 0; i < elems.size(); ++i) {
        EXPECT_EQ(elems[i].length, lengths[i]) << i;
        EXPECT_EQ(elems[i].flag, flags[i]) << i;
    }
    // The element lengths add up to 40, and seven "|" bring the total to 47.
    EXPECT_EQ(list.length, 47u);
    EXPECT_EQ(list.count, 7u);
    EXPECT_EQ(list.type.length, 0u);
}

TEST(ListAssembly, EmptyValueNeverCarriesItsLength) {
    mesk_elem elems[] = {elem("", "abc", R), elem("", "", R), elem("_t", "", R)};
    mesk_list list;
    mesk_list_init(&list, elems, 3);
    // Three bars, 5 for "3 abc", nothing for the empty element and 3 for "=_t" make 11.
    EXPECT_EQ(list.length, 11u);
    EXPECT_EQ(rendered(list), "|3 abc||=_t");
}

TEST(ListAssembly, TypeSetAfterInitAndKeptByLengthSet) {
    mesk_elem e = elem("", "abc");
    mesk_list list;
    mesk_list_init(&list, &e, 1);
    // Init leaves the type empty, so it has to be set afterwards and the list counted again: 7 for
    // the type, 1 for the bar and 4 for " abc".
    list.type = str("_list_x");
    EXPECT_EQ(mesk_list_length_set(&list), 12u);
    EXPECT_EQ(list.length, 12u);
    EXPECT_EQ(rendered(list), "_list_x| abc");

    mesk_list none;
    mesk_list_init(&none, nullptr, 0);
    EXPECT_EQ(none.length, 0u);
    none.type = str("_t");
    EXPECT_EQ(mesk_list_length_set(&none), 2u);
}

TEST(ListAssembly, LengthSetDecidesOnlyUndecidedFlags) {
    mesk_elem e = elem("", "a|b", O);
    mesk_list list;
    mesk_list_init(&list, &e, 1);
    EXPECT_EQ(e.flag, O); // kept without a test, though the value holds "|"
    e.value = str("0123456789");
    // Without this reset the earlier choice would stay, and the ten bytes would be written without
    // their length.
    e.flag = MESK_LENGTH_UNDECIDED;
    EXPECT_EQ(mesk_list_length_set(&list), 14u);
    EXPECT_EQ(e.flag, R);
}

TEST(ElemLength, DecisionAndSizes) {
    struct {
        std::string_view value;
        char end;
        mesk_length_mode expected;
    } checks[] = {{"", '|', O},   {"123456789", '|', O}, {"0123456789", '|', R}, {"a|", '|', R},
                  {"a|", '{', O}, {"{", '{', R},         {"k}", '}', R},         {"x", '\0', O}};
    // The second argument is the delimiter that would end the value. A bar forces a length in a
    // list, but not where "{" is the delimiter.
    for (const auto &c : checks) {
        const mesk_string v = str(c.value);
        EXPECT_EQ(mesk_elem_length_check(&v, c.end), c.expected) << c.value;
    }
    struct {
        mesk_elem e;
        size_t length;
    } sizes[] = {{elem("_t", "abc", R), 9}, {elem("_t", "abc", O), 7},
                 {elem("", "abc", R), 5},   {elem("", "abc", O), 4},
                 {elem("_t", "", R), 3},    {elem("", "", R), 0},
                 {elem("_t", "abc"), 9},    {elem("", std::string(10, 'x')), 13}};
    // Sizing does not decide anything: an undecided flag is counted as if the length were written.
    // So "abc" with type "_t" gives 9, although the check would omit its length.
    for (const auto &c : sizes)
        EXPECT_EQ(mesk_elem_length(&c.e), c.length) << view(c.e.type) << view(c.e.value);
}

TEST(DictKeyLength, Sizes) {
    const mesk_dict_entry with = entry("abc", "", "", R), without = entry("abc", "", "", O);
    const mesk_dict_entry empty = entry("", "", "", R), undecided = entry("abc", "", "");
    // The key forms are "3 abc" with 5 bytes and " abc" with 4. An empty key takes none, even when
    // its flag asks for a length.
    EXPECT_EQ(mesk_dict_key_length(&with.key), 5u);
    EXPECT_EQ(mesk_dict_key_length(&without.key), 4u);
    EXPECT_EQ(mesk_dict_key_length(&empty.key), 0u);
    EXPECT_EQ(mesk_dict_key_length(&undecided.key), 5u);
}

TEST(DictAssembly, ExampleDecidesFlagsAndLengths) {
    mesk_dict_entry entries[] = {entry("ka", "", "va"), entry("k}2", "_t", "v{2"),
                                 entry("", "", ""), entry("0123456789", "", "0123456789")};
    mesk_dict dict;
    mesk_dict_init(&dict, entries, 4);
    const size_t key_lengths[] = {3, 5, 0, 13}, value_lengths[] = {3, 9, 0, 13};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].key.length, key_lengths[i]) << i;
        EXPECT_EQ(entries[i].value.length, value_lengths[i]) << i;
    }
    EXPECT_EQ(entries[1].key.flag, R);
    EXPECT_EQ(entries[1].value.flag, R);
    EXPECT_EQ(entries[0].key.flag, O);
    // Keys add up to 21 and values to 25, and two delimiters for each of the four entries add 8.
    EXPECT_EQ(dict.length, 54u);

    // The delimiters differ: "|" does not force a length in a dictionary, "{" and "}" do.
    mesk_dict_entry bars = entry("a|", "", "b|");
    mesk_dict_init(&dict, &bars, 1);
    EXPECT_EQ(bars.key.flag, O);
    EXPECT_EQ(bars.value.flag, O);
    dict.type = str("_dict");
    // The terms are the type, the two delimiters, and " a|" and " b|" with 3 bytes each.
    EXPECT_EQ(mesk_dict_length_set(&dict), 5u + 2 + 3 + 3);
}

TEST(PacketId, FivePartsWithoutLengths) {
    mesk_elem elems[5] = {};
    mesk_list list;
    mesk_packet_id(&list, elems, "a", 1, "bb", 2, nullptr, 0, "dddd", 4, "e", 1);
    // Five bars and 2 + 3 + 0 + 5 + 2 bytes for the parts make 17; the null part leaves just its
    // bar.
    EXPECT_EQ(list.length, 17u);
    EXPECT_EQ(list.count, 5u);
    EXPECT_EQ(rendered(list), "| a| bb|| dddd| e");
    for (const mesk_elem &e : elems)
        EXPECT_EQ(e.flag, O);

    // A part holding "|" is still written without its length.
    mesk_packet_id(&list, elems, "a", 1, "bb", 2, nullptr, 0, "dddd", 4, "e|e", 3);
    EXPECT_EQ(rendered(list), "| a| bb|| dddd| e|e");
}

TEST(PacketId, EmptyPartKeepsTheCallersElement) {
    mesk_elem elems[5] = {};
    // An empty part does not clear its element, so what the caller left there is rendered, with
    // its type and length flag. Clear the array first if an empty part should come out empty.
    elems[2] = elem("_t", "xyz", R);
    mesk_list list;
    mesk_packet_id(&list, elems, "a", 1, "b", 1, nullptr, 0, "d", 1, "e", 1);
    EXPECT_EQ(rendered(list), "| a| b|=_t:3 xyz| d| e");
}

} // namespace
