// List, dictionary and packet-id assembly: length decisions and exact size computations.
#include "mesk.h"

#include "lengths.hpp"

#include <cstring>

namespace {

// A value goes without its length only when it has at most 9 bytes and does not contain `end`:
// "ab" may omit it, "a|b" may not when `end` is "|". An empty value skips the search, so its data
// pointer is not looked at.
[[nodiscard]] mesk_length_mode length_check(const mesk_string &value, char end) noexcept {
    // Values above 9 bytes always carry their length, so the search never passes 9 bytes.
    if (value.length > 9) return MESK_LENGTH_REQUIRED;
    if (value.length != 0 && std::memchr(value.data, end, value.length) != nullptr)
        return MESK_LENGTH_REQUIRED;
    return MESK_LENGTH_OMITTED;
}

// Decides an undecided flag for a value that `end` would otherwise end.
void decide(mesk_length_mode &flag, const mesk_string &value, char end) noexcept {
    // A flag that is already decided stays, also when the value changes later; set it back to
    // MESK_LENGTH_UNDECIDED to have the choice made again.
    if (flag == MESK_LENGTH_UNDECIDED) flag = length_check(value, end);
}

size_t elem_set(mesk_elem &elem) noexcept {
    decide(elem.flag, elem.value, '|');
    elem.length = mesk::elem_length(elem);
    return elem.length;
}

size_t list_set(mesk_list &list) noexcept {
    size_t length = list.type.length;
    // With a type of 3 bytes and elements of 4 and 6 this gives 3 + 5 + 7 = 15; without elements
    // the type's length alone remains.
    for (size_t i = 0; i < list.count; ++i)
        length += elem_set(list.elems[i]) + 1; // and its "|"
    list.length = length;
    return length;
}

size_t entry_set(mesk_dict_entry &entry) noexcept {
    // Each half is checked against the byte that ends it: a "{" in a key or a "}" in a value
    // forces no length.
    decide(entry.key.flag, entry.key.value, '}');
    decide(entry.value.flag, entry.value.value, '{');
    entry.key.length = mesk::dict_key_length(entry.key);
    entry.value.length = mesk::elem_length(entry.value);
    return entry.key.length + entry.value.length + 2; // and its braces
}

size_t dict_set(mesk_dict &dict) noexcept {
    size_t length = dict.type.length;
    for (size_t i = 0; i < dict.count; ++i)
        length += entry_set(dict.entries[i]);
    dict.length = length;
    return length;
}

} // namespace

extern "C" {

mesk_length_mode mesk_elem_length_check(const mesk_string *value, char end) {
    return length_check(*value, end);
}

size_t mesk_elem_length(const mesk_elem *elem) {
    return mesk::elem_length(*elem);
}

size_t mesk_dict_key_length(const mesk_dict_key *key) {
    return mesk::dict_key_length(*key);
}

// The list keeps the pointer to `elems`, whose flags and lengths are written here. Its type is
// empty afterwards, so a type set later needs mesk_list_length_set to be counted.
void mesk_list_init(mesk_list *list, mesk_elem *elems, size_t count) {
    *list = mesk_list{};
    list->elems = elems;
    list->count = count;
    list_set(*list);
}

size_t mesk_list_length_set(mesk_list *list) {
    return list_set(*list);
}

void mesk_dict_init(mesk_dict *dict, mesk_dict_entry *entries, size_t count) {
    *dict = mesk_dict{};
    dict->entries = entries;
    dict->count = count;
    dict_set(*dict);
}

size_t mesk_dict_length_set(mesk_dict *dict) {
    return dict_set(*dict);
}

void mesk_packet_id(mesk_list *list, mesk_elem *elems, const char *part0, size_t part0_length,
                    const char *part1, size_t part1_length, const char *part2, size_t part2_length,
                    const char *part3, size_t part3_length, const char *part4,
                    size_t part4_length) {
    const mesk_string parts[5] = {{part0_length, part0},
                                  {part1_length, part1},
                                  {part2_length, part2},
                                  {part3_length, part3},
                                  {part4_length, part4}};
    for (size_t i = 0; i < 5; ++i) {
        // An empty part leaves its element as the caller had it. The list still counts all five,
        // so that element must hold valid contents beforehand.
        if (parts[i].length == 0) continue;
        elems[i] = mesk_elem{};
        elems[i].value = parts[i];
        // Being decided already, this flag passes through decide unchanged, whatever the part
        // holds.
        elems[i].flag = MESK_LENGTH_OMITTED;
    }
    mesk_list_init(list, elems, 5);
}

} // extern "C"
