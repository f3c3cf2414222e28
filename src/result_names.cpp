// Names of the result codes, one table per family. Each row's name is its enumerator spelled
// by the preprocessor, so a name cannot differ from the constant it stands for; a test checks
// that every enumerator in the header has its row.
#include "mesk.h"

#include <cstddef>
#include <cstdint>

namespace {

// Turns a numeric result code into the spelling of its constant, for callers that want readable
// text. Each family has its own constant array of code and name pairs, and each exported function
// hands its family's array to one shared lookup, which scans the rows in order and falls back to a
// fixed text when nothing matches. The functions keep no mutable state and need no set-up or call
// order. The returned text lives as long as the program, so callers must not free it.
struct code_name {
    // Held as int32_t, the parameter type of the exported functions, so the lookup compares two
    // values of the same type whatever type the enumeration has.
    int32_t code;
    const char *name;
};

// The # operator takes its argument unexpanded, so ROW(MESK_RENDER_OK) pairs the constant's value
// with the text "MESK_RENDER_OK". Passing a number or a variable would store that spelling
// instead, so the rows name the enumerators directly.
#define ROW(code)                                                                                  \
    { static_cast<int32_t>(code), #code }

// A new row needs no change elsewhere, because the lookup deduces each table's length from its
// array type.
constexpr code_name render_names[] = {
    ROW(MESK_RENDER_OK),
    ROW(MESK_RENDER_ERR_BUFFER),
    ROW(MESK_RENDER_ERR_NAME),
    ROW(MESK_RENDER_ERR_METHOD),
};

constexpr code_name parse_names[] = {
    ROW(MESK_PARSE_ERR_END),          ROW(MESK_PARSE_ERR_METHOD),     ROW(MESK_PARSE_ERR_NEWLINE),
    ROW(MESK_PARSE_ERR_VALUE_LENGTH), ROW(MESK_PARSE_ERR_TAB),        ROW(MESK_PARSE_ERR_NAME),
    ROW(MESK_PARSE_ERR_LENGTH_LINE),  ROW(MESK_PARSE_ERR_PART),       ROW(MESK_PARSE_NEED_MORE),
    ROW(MESK_PARSE_ROUTING_MODIFIER), ROW(MESK_PARSE_STATE_QUESTION), ROW(MESK_PARSE_STATE_EQUALS),
    ROW(MESK_PARSE_ENTITY_FIRST),     ROW(MESK_PARSE_ENTITY_MORE),    ROW(MESK_PARSE_ENTITY_LAST),
    ROW(MESK_PARSE_ENTITY_MODIFIER),  ROW(MESK_PARSE_BODY_FIRST),     ROW(MESK_PARSE_BODY_MORE),
    ROW(MESK_PARSE_BODY_LAST),        ROW(MESK_PARSE_BODY),           ROW(MESK_PARSE_PACKET_DONE),
};

constexpr code_name list_names[] = {
    ROW(MESK_PARSE_LIST_ERR_LENGTH),     ROW(MESK_PARSE_LIST_ERR_TYPE),
    ROW(MESK_PARSE_LIST_ERR_DELIMITER),  ROW(MESK_PARSE_LIST_ERR_PART),
    ROW(MESK_PARSE_LIST_NEED_MORE),      ROW(MESK_PARSE_LIST_TYPE),
    ROW(MESK_PARSE_LIST_ELEMENT_FIRST),  ROW(MESK_PARSE_LIST_ELEMENT_MORE),
    ROW(MESK_PARSE_LIST_ELEMENT_LAST),   ROW(MESK_PARSE_LIST_ELEMENT),
    ROW(MESK_PARSE_LIST_ELEMENT_AT_END), ROW(MESK_PARSE_LIST_END),
};

constexpr code_name dict_names[] = {
    ROW(MESK_PARSE_DICT_ERR_VALUE_LENGTH),
    ROW(MESK_PARSE_DICT_ERR_VALUE_TYPE),
    ROW(MESK_PARSE_DICT_ERR_KEY_LENGTH),
    ROW(MESK_PARSE_DICT_ERR_DELIMITER),
    ROW(MESK_PARSE_DICT_ERR_PART),
    ROW(MESK_PARSE_DICT_NEED_MORE),
    ROW(MESK_PARSE_DICT_TYPE),
    ROW(MESK_PARSE_DICT_KEY_FIRST),
    ROW(MESK_PARSE_DICT_KEY_MORE),
    ROW(MESK_PARSE_DICT_KEY_LAST),
    ROW(MESK_PARSE_DICT_KEY),
    ROW(MESK_PARSE_DICT_VALUE_FIRST),
    ROW(MESK_PARSE_DICT_VALUE_MORE),
    ROW(MESK_PARSE_DICT_VALUE_LAST),
    ROW(MESK_PARSE_DICT_VALUE),
    ROW(MESK_PARSE_DICT_VALUE_AT_END),
    ROW(MESK_PARSE_DICT_END),
};

constexpr code_name index_names[] = {
    ROW(MESK_PARSE_INDEX_ERR_KEY_LENGTH),
    ROW(MESK_PARSE_INDEX_ERR_STRUCT),
    ROW(MESK_PARSE_INDEX_ERR_LIST),
    ROW(MESK_PARSE_INDEX_ERR_ELEMENT),
    ROW(MESK_PARSE_INDEX_ERR_PART),
    ROW(MESK_PARSE_INDEX_NEED_MORE),
    ROW(MESK_PARSE_INDEX_LIST),
    ROW(MESK_PARSE_INDEX_LIST_AT_END),
    ROW(MESK_PARSE_INDEX_STRUCT),
    ROW(MESK_PARSE_INDEX_STRUCT_AT_END),
    ROW(MESK_PARSE_INDEX_DICT_FIRST),
    ROW(MESK_PARSE_INDEX_DICT_MORE),
    ROW(MESK_PARSE_INDEX_DICT_LAST),
    ROW(MESK_PARSE_INDEX_DICT),
    ROW(MESK_PARSE_INDEX_END),
};

// The update parser's own codes followed by the index codes it passes on for path elements.
constexpr code_name update_names[] = {
    ROW(MESK_PARSE_UPDATE_ERR_LENGTH),   ROW(MESK_PARSE_UPDATE_ERR_TYPE),
    ROW(MESK_PARSE_UPDATE_ERR_OPERATOR), ROW(MESK_PARSE_UPDATE_ERR_PATH),
    ROW(MESK_PARSE_UPDATE_ERR_PART),     ROW(MESK_PARSE_UPDATE_NEED_MORE),
    ROW(MESK_PARSE_UPDATE_OPERATOR),     ROW(MESK_PARSE_UPDATE_OPERATOR_AT_END),
    ROW(MESK_PARSE_UPDATE_VALUE_FIRST),  ROW(MESK_PARSE_UPDATE_VALUE_MORE),
    ROW(MESK_PARSE_UPDATE_VALUE_LAST),   ROW(MESK_PARSE_UPDATE_VALUE),
    ROW(MESK_PARSE_UPDATE_END),          ROW(MESK_PARSE_INDEX_ERR_KEY_LENGTH),
    ROW(MESK_PARSE_INDEX_ERR_STRUCT),    ROW(MESK_PARSE_INDEX_ERR_LIST),
    ROW(MESK_PARSE_INDEX_LIST),          ROW(MESK_PARSE_INDEX_STRUCT),
    ROW(MESK_PARSE_INDEX_DICT_FIRST),    ROW(MESK_PARSE_INDEX_DICT_MORE),
    ROW(MESK_PARSE_INDEX_DICT_LAST),     ROW(MESK_PARSE_INDEX_DICT),
};

// This table and matches_names both have rows ending in YES, NO, INVALID and LONGER, under
// different prefixes. A code must therefore go to the function of the family that produced it,
// since a lookup searches one table only.
constexpr code_name inherits_names[] = {
    ROW(MESK_INHERITS_YES),    ROW(MESK_INHERITS_NO),          ROW(MESK_INHERITS_INVALID),
    ROW(MESK_INHERITS_LONGER), ROW(MESK_INHERITS_NO_BOUNDARY),
};

constexpr code_name matches_names[] = {
    ROW(MESK_MATCHES_YES),    ROW(MESK_MATCHES_NO),      ROW(MESK_MATCHES_INVALID),
    ROW(MESK_MATCHES_LONGER), ROW(MESK_MATCHES_UNEQUAL),
};

constexpr code_name text_names[] = {
    ROW(MESK_TEXT_NO_SUBST),
    ROW(MESK_TEXT_COMPLETE),
    ROW(MESK_TEXT_INCOMPLETE),
};

// The parser's success result is the scheme's kind.
constexpr code_name uniform_names[] = {
    ROW(MESK_SCHEME_MESK),         ROW(MESK_UNIFORM_BAD_SCHEME),    ROW(MESK_UNIFORM_BAD_HOST),
    ROW(MESK_UNIFORM_BAD_PORT),    ROW(MESK_UNIFORM_BAD_TRANSPORT), ROW(MESK_UNIFORM_BAD_RESOURCE),
    ROW(MESK_UNIFORM_BAD_CHANNEL), ROW(MESK_UNIFORM_BAD_SLASHES),
};

#undef ROW

// The parentheses keep this text distinct from every row's name, as no C identifier can contain
// them. Static storage keeps the pointer valid after the lookup returns.
constexpr const char unknown_name[] = "(unknown)";

// Taking the array by reference lets the compiler deduce N and keeps the loop inside the table; a
// plain pointer would not compile here.
template <std::size_t N> const char *name_of(const code_name (&table)[N], int32_t code) {
    // The first match wins, so if two rows of one table had equal codes, the later name would
    // never be returned.
    for (const code_name &row : table)
        if (row.code == code) return row.name;
    // Reached for any value without a row, negative or out of range included, so the result is
    // never null and can be printed unchecked.
    return unknown_name;
}

} // namespace

extern "C" {

// Takes a plain int32_t rather than an enumeration, so any value may be passed.
const char *mesk_render_rc_name(int32_t rc) {
    return name_of(render_names, rc);
}
const char *mesk_parse_rc_name(int32_t rc) {
    return name_of(parse_names, rc);
}
const char *mesk_parse_list_rc_name(int32_t rc) {
    return name_of(list_names, rc);
}
const char *mesk_parse_dict_rc_name(int32_t rc) {
    return name_of(dict_names, rc);
}
const char *mesk_parse_index_rc_name(int32_t rc) {
    return name_of(index_names, rc);
}
// In this table the update rows come before the index rows, so an update name would win if the two
// shared a number. Only some index codes have rows here: MESK_PARSE_INDEX_LIST does, while
// MESK_PARSE_INDEX_END does not and needs mesk_parse_index_rc_name.
const char *mesk_parse_update_rc_name(int32_t rc) {
    return name_of(update_names, rc);
}
const char *mesk_inherits_rc_name(int32_t rc) {
    return name_of(inherits_names, rc);
}
const char *mesk_matches_rc_name(int32_t rc) {
    return name_of(matches_names, rc);
}
const char *mesk_text_rc_name(int32_t rc) {
    return name_of(text_names, rc);
}
// Success is named after the scheme, so MESK_SCHEME_MESK gives "MESK_SCHEME_MESK" rather than a
// general word for success.
const char *mesk_uniform_rc_name(int32_t rc) {
    return name_of(uniform_names, rc);
}

} // extern "C"
