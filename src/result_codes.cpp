// The result codes of every family, one table each: a row holds the code, its name and a one-line
// reason. The name is the enumerator spelled by the preprocessor, so it cannot differ from the
// constant it stands for; a test checks that every enumerator in the header has its row.
#include "mesk.h"

#include <cstddef>
#include <cstdint>

namespace {

// One row of a result table. Rows from unrelated enumerations share this type because the code is
// held as a plain int32_t, the type the public functions take. Both texts point at string
// literals, which live as long as the program, so the lookups can give the pointers straight to a
// caller, who must not free them.
struct code_text {
    // Identifies a row within its own table alone: the lookup is told which table to search, so
    // two families may use the same number without clashing.
    int32_t code;
    const char *name;
    const char *reason;
};

// The # operator takes the argument's spelling, so ROW(MESK_RENDER_OK, "written whole") yields the
// code's value, "MESK_RENDER_OK" and "written whole". A reason split over several lines is still
// one macro argument, because adjacent literals join without a comma; a comma between them would
// break the row.
#define ROW(code, reason)                                                                          \
    { static_cast<int32_t>(code), #code, reason }

// Shared by the packet, header, list, dictionary, element and key renderers, though an empty name
// or a missing method is reported just for packets and headers. The short-buffer error is returned
// before a byte is written; the name, method and stale errors can come after part of the output is
// already in the buffer.
constexpr code_text render_codes[] = {
    ROW(MESK_RENDER_OK, "written whole"),
    ROW(MESK_RENDER_ERR_BUFFER, "the buffer is shorter than the record's length"),
    ROW(MESK_RENDER_ERR_NAME, "a modifier has an empty name"),
    ROW(MESK_RENDER_ERR_METHOD, "a body needs a method"),
    ROW(MESK_RENDER_ERR_STALE,
        "the record changed after assembly: its pieces no longer fill its computed length"),
};

// Serves two families: the event calls read the whole table, while the head call reaches its
// negative codes through find_head. Rewording an error here therefore changes the text of both.
constexpr code_text parse_codes[] = {
    ROW(MESK_PARSE_ERR_END, "no terminator line where the packet must end, or a content length "
                            "that does not fit the content"),
    ROW(MESK_PARSE_ERR_METHOD, "the method name is not followed by a newline"),
    ROW(MESK_PARSE_ERR_NEWLINE, "a modifier or state operation line is not ended by a newline"),
    ROW(MESK_PARSE_ERR_VALUE_LENGTH, "bad or oversized value length after a modifier name"),
    ROW(MESK_PARSE_ERR_TAB, "a modifier name or its length is not followed by a tab"),
    ROW(MESK_PARSE_ERR_NAME, "a glyph without a name, or a bad state operation"),
    ROW(MESK_PARSE_ERR_LENGTH_LINE, "bad or oversized content-length line"),
    ROW(MESK_PARSE_ERR_PART, "the parser's part holds no part of a packet"),
    ROW(MESK_PARSE_NEED_MORE, "the buffer ends inside an element; more input is needed"),
    ROW(MESK_PARSE_ROUTING_MODIFIER, "a routing modifier"),
    ROW(MESK_PARSE_STATE_QUESTION, "the state operation \"?\""),
    ROW(MESK_PARSE_STATE_EQUALS, "the state operation \"=\""),
    ROW(MESK_PARSE_ENTITY_FIRST, "the first piece of an entity value with a length"),
    ROW(MESK_PARSE_ENTITY_MORE, "a further piece of an entity value, not the last"),
    ROW(MESK_PARSE_ENTITY_LAST, "the last piece of an entity value"),
    ROW(MESK_PARSE_ENTITY_MODIFIER, "an entity modifier read whole"),
    ROW(MESK_PARSE_BODY_FIRST, "the first piece of the body"),
    ROW(MESK_PARSE_BODY_MORE, "a further piece of the body, not the last"),
    ROW(MESK_PARSE_BODY_LAST, "the last piece of the body"),
    ROW(MESK_PARSE_BODY, "the whole body"),
    ROW(MESK_PARSE_PACKET_DONE, "the packet is complete"),
};

// The head call's own results; its errors are those of the event calls.
constexpr code_text head_codes[] = {
    ROW(MESK_PARSE_HEAD_NEED_MORE,
        "the buffer ends inside the packet's head; more input is needed"),
    ROW(MESK_PARSE_HEAD_VALUE_CUT, "an entity value with a length runs past the buffer's end"),
    ROW(MESK_PARSE_HEAD_FULL, "the head holds more modifiers than the caller's arrays"),
    ROW(MESK_PARSE_HEAD_NOT_AT_HEAD, "the parser stands in a value, a body or a terminator"),
    ROW(MESK_PARSE_HEAD_DONE, "the packet's head was read whole"),
};

// The delimiters named in the reasons follow the written form: a typed element with a length is
// rendered as "|=num:2 42", one without a type as "|2 42", and one whose length is omitted as "|
// 42". "So far" marks a result that further input may still extend.
constexpr code_text list_codes[] = {
    ROW(MESK_PARSE_LIST_ERR_LENGTH,
        "an element's length is too large or not followed by \" \" or \"|\""),
    ROW(MESK_PARSE_LIST_ERR_TYPE, "an element's \"=\" has no type name, or the type is not ended "
                                  "by \":\", \" \" or \"|\""),
    ROW(MESK_PARSE_LIST_ERR_DELIMITER, "an element must begin with \"|\""),
    ROW(MESK_PARSE_LIST_ERR_PART, "the parser's part holds no part of a list"),
    ROW(MESK_PARSE_LIST_NEED_MORE, "the buffer ends inside an element's type or length; more "
                                   "input is needed"),
    ROW(MESK_PARSE_LIST_TYPE, "the list's type"),
    ROW(MESK_PARSE_LIST_ELEMENT_FIRST, "the first piece of an element value with a length"),
    ROW(MESK_PARSE_LIST_ELEMENT_MORE, "a further piece of an element value, not the last"),
    ROW(MESK_PARSE_LIST_ELEMENT_LAST, "the last piece of an element value"),
    ROW(MESK_PARSE_LIST_ELEMENT, "a whole element"),
    ROW(MESK_PARSE_LIST_ELEMENT_AT_END, "an element that reaches the end of the buffer, so far"),
    ROW(MESK_PARSE_LIST_END, "nothing left to read"),
};

// Keys and values have separate length errors because an entry can carry two lengths: in "{2
// ab}=num:1 7" the 2 belongs to the key and the 1 to the value. A value's type or length may be
// followed by "{", which opens the next entry, where a list has "|".
constexpr code_text dict_codes[] = {
    ROW(MESK_PARSE_DICT_ERR_VALUE_LENGTH,
        "a value's length is too large or not followed by \" \" or \"{\""),
    ROW(MESK_PARSE_DICT_ERR_VALUE_TYPE, "a value's \"=\" has no type name, or the type is not "
                                        "ended by \":\", \" \" or \"{\""),
    ROW(MESK_PARSE_DICT_ERR_KEY_LENGTH, "a key length is too large or not followed by \" \""),
    ROW(MESK_PARSE_DICT_ERR_DELIMITER, "an entry must begin with \"{\""),
    ROW(MESK_PARSE_DICT_ERR_PART, "the parser's part holds no part of a dictionary"),
    ROW(MESK_PARSE_DICT_NEED_MORE, "the buffer ends inside an entry's head or a key without a "
                                   "length; more input is needed"),
    ROW(MESK_PARSE_DICT_TYPE, "the dictionary's type"),
    ROW(MESK_PARSE_DICT_KEY_FIRST, "the first piece of a key with a length"),
    ROW(MESK_PARSE_DICT_KEY_MORE, "a further piece of a key, not the last"),
    ROW(MESK_PARSE_DICT_KEY_LAST, "the last piece of a key"),
    ROW(MESK_PARSE_DICT_KEY, "a whole key"),
    ROW(MESK_PARSE_DICT_VALUE_FIRST, "the first piece of an entry value with a length"),
    ROW(MESK_PARSE_DICT_VALUE_MORE, "a further piece of an entry value, not the last"),
    ROW(MESK_PARSE_DICT_VALUE_LAST, "the last piece of an entry value"),
    ROW(MESK_PARSE_DICT_VALUE, "a whole entry value"),
    ROW(MESK_PARSE_DICT_VALUE_AT_END, "an entry value that reaches the end of the buffer, so far"),
    ROW(MESK_PARSE_DICT_END, "nothing left to read"),
};

// Also read by find_update for the path elements inside an update, so a reason changed here shows
// up in that family too.
constexpr code_text index_codes[] = {
    ROW(MESK_PARSE_INDEX_ERR_KEY_LENGTH, "a key length is too large or not followed by \" \""),
    ROW(MESK_PARSE_INDEX_ERR_STRUCT, "\".\" is not followed by a name character"),
    ROW(MESK_PARSE_INDEX_ERR_LIST, "\"#\" is not followed by a digit, or the position is too "
                                   "large"),
    ROW(MESK_PARSE_INDEX_ERR_ELEMENT, "the byte begins no path element"),
    ROW(MESK_PARSE_INDEX_ERR_PART, "the parser's part holds no part of an index path"),
    ROW(MESK_PARSE_INDEX_NEED_MORE, "the buffer ends inside a path element; more input is "
                                    "needed"),
    ROW(MESK_PARSE_INDEX_LIST, "a list position"),
    ROW(MESK_PARSE_INDEX_LIST_AT_END, "a list position that reaches the end of the buffer, so "
                                      "far"),
    ROW(MESK_PARSE_INDEX_STRUCT, "a member name"),
    ROW(MESK_PARSE_INDEX_STRUCT_AT_END, "a member name that reaches the end of the buffer, so "
                                        "far"),
    ROW(MESK_PARSE_INDEX_DICT_FIRST, "the first piece of a dictionary key with a length"),
    ROW(MESK_PARSE_INDEX_DICT_MORE, "a further piece of a dictionary key, not the last"),
    ROW(MESK_PARSE_INDEX_DICT_LAST, "the last piece of a dictionary key"),
    ROW(MESK_PARSE_INDEX_DICT, "a whole dictionary key"),
    ROW(MESK_PARSE_INDEX_END, "nothing left to read"),
};

// Holds the codes the update parser produces itself. Its need-more row also covers four index
// results that mesk_parse_update turns into it: need more, list at end, struct at end and end. A
// length error comes one call after the operator: for "=num:x" the first call hands out "=" and
// "num" and stops after the ":", and the next finds no digits.
constexpr code_text update_codes[] = {
    ROW(MESK_PARSE_UPDATE_ERR_LENGTH, "the type's \":\" is not followed by digits and \" \", or "
                                      "the length is too large"),
    ROW(MESK_PARSE_UPDATE_ERR_TYPE, "the type is not followed by \" \" or \":\""),
    ROW(MESK_PARSE_UPDATE_ERR_OPERATOR, "the byte after the path's \" \" is not a glyph"),
    ROW(MESK_PARSE_UPDATE_ERR_PATH, "the path is not followed by \" \""),
    ROW(MESK_PARSE_UPDATE_ERR_PART, "the parser's part holds no part of an update"),
    ROW(MESK_PARSE_UPDATE_NEED_MORE, "the buffer ends inside the path, the operator or the "
                                     "length; more input is needed"),
    ROW(MESK_PARSE_UPDATE_OPERATOR, "the operator and the type"),
    ROW(MESK_PARSE_UPDATE_OPERATOR_AT_END, "a type that reaches the end of the buffer, so far"),
    ROW(MESK_PARSE_UPDATE_VALUE_FIRST, "the first piece of a value with a length"),
    ROW(MESK_PARSE_UPDATE_VALUE_MORE, "a further piece of a value, not the last"),
    ROW(MESK_PARSE_UPDATE_VALUE_LAST, "the last piece of a value"),
    ROW(MESK_PARSE_UPDATE_VALUE, "a whole value"),
    ROW(MESK_PARSE_UPDATE_END, "nothing left to read"),
};

// The index parser's codes that the update parser passes on for the path's elements.
constexpr int32_t update_index_codes[] = {
    MESK_PARSE_INDEX_ERR_KEY_LENGTH, MESK_PARSE_INDEX_ERR_STRUCT, MESK_PARSE_INDEX_ERR_LIST,
    MESK_PARSE_INDEX_LIST,           MESK_PARSE_INDEX_STRUCT,     MESK_PARSE_INDEX_DICT_FIRST,
    MESK_PARSE_INDEX_DICT_MORE,      MESK_PARSE_INDEX_DICT_LAST,  MESK_PARSE_INDEX_DICT,
};

// Three rows tell apart the ways a valid keyword can fail. With the family "_a", "_a_b" is a yes,
// while "_ab" has the right beginning but no boundary after it.
constexpr code_text inherits_codes[] = {
    ROW(MESK_INHERITS_YES, "the keyword is the family or continues it with \"_\""),
    ROW(MESK_INHERITS_NO, "the keyword does not begin with the family"),
    ROW(MESK_INHERITS_INVALID, "a keyword is empty or does not begin with \"_\""),
    ROW(MESK_INHERITS_LONGER, "the family is longer than the keyword"),
    ROW(MESK_INHERITS_NO_BOUNDARY, "the keyword begins with the family, but not followed by "
                                   "\"_\""),
};

// Which negative row applies depends on the lengths: a longer pattern and an unequal one of the
// same length have their own codes, so the plain no is left for a shorter pattern.
constexpr code_text matches_codes[] = {
    ROW(MESK_MATCHES_YES, "the keywords are equal, or the pattern's parts occur in order"),
    ROW(MESK_MATCHES_NO, "a part of the shorter pattern does not occur in order"),
    ROW(MESK_MATCHES_INVALID, "a keyword is empty or does not begin with \"_\""),
    ROW(MESK_MATCHES_LONGER, "the pattern is longer than the keyword"),
    ROW(MESK_MATCHES_UNEQUAL, "the keywords have the same length but differ"),
};

// The first two rows both mean there is nothing more to do, but after the first the buffer holds
// no output, so a caller must not read the result from it.
constexpr code_text text_codes[] = {
    ROW(MESK_TEXT_NO_SUBST, "nothing to substitute; nothing written"),
    ROW(MESK_TEXT_COMPLETE, "the whole template is written"),
    ROW(MESK_TEXT_INCOMPLETE, "the buffer is full; more room is needed"),
};

// The parser's success result is the scheme's kind.
constexpr code_text uniform_codes[] = {
    ROW(MESK_SCHEME_MESK, "a well-formed uniform"),
    ROW(MESK_UNIFORM_BAD_SCHEME, "the scheme is not \"mesk:\""),
    ROW(MESK_UNIFORM_BAD_HOST, "the host is empty or holds a byte a host cannot hold"),
    ROW(MESK_UNIFORM_BAD_PORT, "after the host's \":\" comes neither a digit, \"-\" nor \"g\""),
    ROW(MESK_UNIFORM_BAD_TRANSPORT, "a misplaced or second transport letter, or a stray byte"),
    ROW(MESK_UNIFORM_BAD_RESOURCE, "the resource holds a byte it cannot hold"),
    ROW(MESK_UNIFORM_BAD_CHANNEL, "the channel holds a byte it cannot hold"),
    ROW(MESK_UNIFORM_BAD_SLASHES, "the scheme's \":\" is not followed by \"//\""),
};

// These conditions go further than the renderer's own: it refuses an empty name but copies any
// other name unexamined. The routing row matters because the renderer writes a length for every
// non-empty value unless the flag is MESK_LENGTH_OMITTED, so a routing modifier with a value needs
// that flag.
constexpr code_text check_codes[] = {
    ROW(MESK_PACKET_CHECK_OK, "the packet reads back exactly as given"),
    ROW(MESK_PACKET_CHECK_ERR_GLYPH, "a modifier's glyph is not one of \"!+-:=?@\""),
    ROW(MESK_PACKET_CHECK_ERR_NAME,
        "a modifier name is empty or holds a byte that is not a letter, digit or \"_\""),
    ROW(MESK_PACKET_CHECK_ERR_ROUTING_LENGTH,
        "a routing modifier would be written with a value length, which readers refuse"),
    ROW(MESK_PACKET_CHECK_ERR_UNFRAMED, "a value written without its length holds a newline"),
    ROW(MESK_PACKET_CHECK_ERR_STATE, "the state operation is neither \"=\" nor \"?\""),
    ROW(MESK_PACKET_CHECK_ERR_METHOD,
        "the method holds a byte that is not a letter, digit or \"_\""),
    ROW(MESK_PACKET_CHECK_ERR_NO_METHOD, "a body is given without a method"),
    ROW(MESK_PACKET_CHECK_ERR_CONTENT_END,
        "without a content length a reader would end the body or content elsewhere"),
};

#undef ROW

// Recognised by its address, not by its code: the 0 is a filler that is never compared, and a
// table row whose code is 0 is still found normally.
constexpr code_text unknown = {0, "(unknown)", "unknown result code"};

// Takes the array by reference so that its size is deduced and the loop covers exactly the rows
// present; adding a row needs no count to be updated. The result always refers to a static row,
// never to nothing, so callers can read its fields without a check.
template <std::size_t N> const code_text &find(const code_text (&table)[N], int32_t code) {
    // The row must be bound by reference: a copy would leave the returned reference pointing at a
    // dead local. If two rows had the same code, the earlier one would win.
    for (const code_text &row : table)
        if (row.code == code) return row;
    return unknown;
}

// Looks among the update parser's own codes first, then among the index codes it passes on.
const code_text &find_update(int32_t code) {
    // Kept as a reference, since the next test compares addresses and a copy would never equal the
    // sentinel.
    const code_text &own = find(update_codes, code);
    if (&own != &unknown) return own;
    // The list acts as a gate before index_codes is searched. Without it, an index code that the
    // update parser converts, such as MESK_PARSE_INDEX_STRUCT_AT_END, would be named as if an
    // update call could return it.
    for (const int32_t passed_on : update_index_codes)
        if (passed_on == code) return find(index_codes, code);
    return unknown;
}

// Chooses the table by sign: negative codes are the errors shared with the event calls, while zero
// and above are the head call's own. A new head result with a negative value would have to go into
// parse_codes to be found.
const code_text &find_head(int32_t code) {
    return code < 0 ? find(parse_codes, code) : find(head_codes, code);
}

} // namespace

// Each family's name and reason functions read the same row, found by `lookup` from `rc`.
#define FAMILY(family, lookup)                                                                     \
    const char *mesk_##family##_rc_name(int32_t rc) {                                              \
        return (lookup).name;                                                                      \
    }                                                                                              \
    const char *mesk_##family##_rc_reason(int32_t rc) {                                            \
        return (lookup).reason;                                                                    \
    }

extern "C" {

// Defines mesk_render_rc_name and mesk_render_rc_reason. The rc in the second argument is pasted
// into both bodies as text and there names the function's own parameter, so a lookup must use
// exactly that name. A code outside the family gives "(unknown)" and its reason, not a null
// pointer.
FAMILY(render, find(render_codes, rc))
FAMILY(parse, find(parse_codes, rc))
FAMILY(parse_head, find_head(rc))
FAMILY(parse_list, find(list_codes, rc))
FAMILY(parse_dict, find(dict_codes, rc))
FAMILY(parse_index, find(index_codes, rc))
FAMILY(parse_update, find_update(rc))
FAMILY(inherits, find(inherits_codes, rc))
FAMILY(matches, find(matches_codes, rc))
FAMILY(text, find(text_codes, rc))
FAMILY(uniform, find(uniform_codes, rc))
FAMILY(packet_check, find(check_codes, rc))

} // extern "C"

#undef FAMILY
