// The names and one-line texts of every listed enumeration: the result codes of each family
// (their reasons) and the parser parts, packet-check places and fields and error sources (their
// descriptions). Each table is built from the enumeration's own list in mesk.h, the list the
// typedef enum is built from, so a value cannot be added without its name and text.
#include "mesk.h"

#include <cstddef>
#include <cstdint>

namespace {

struct code_text {
    int32_t code;
    const char *name;
    const char *text;
};

// A row of the header's lists: the enumerator's name is spelled by the preprocessor.
#define ROW(value, name, text) {value, #name, text},

constexpr code_text render_codes[] = {MESK_RENDER_RC_MAP(ROW)};
constexpr code_text parse_codes[] = {MESK_PARSE_RC_MAP(ROW)};
// The head call's own results; its errors are those of the event calls.
constexpr code_text head_codes[] = {MESK_PARSE_HEAD_RC_MAP(ROW)};
constexpr code_text list_codes[] = {MESK_PARSE_LIST_RC_MAP(ROW)};
constexpr code_text dict_codes[] = {MESK_PARSE_DICT_RC_MAP(ROW)};
constexpr code_text index_codes[] = {MESK_PARSE_INDEX_RC_MAP(ROW)};
constexpr code_text update_codes[] = {MESK_PARSE_UPDATE_RC_MAP(ROW)};

// The index parser's codes that the update parser passes on for the path's elements.
constexpr int32_t update_index_codes[] = {
    MESK_PARSE_INDEX_ERR_KEY_LENGTH, MESK_PARSE_INDEX_ERR_STRUCT, MESK_PARSE_INDEX_ERR_LIST,
    MESK_PARSE_INDEX_LIST,           MESK_PARSE_INDEX_STRUCT,     MESK_PARSE_INDEX_DICT_FIRST,
    MESK_PARSE_INDEX_DICT_MORE,      MESK_PARSE_INDEX_DICT_LAST,  MESK_PARSE_INDEX_DICT,
};

constexpr code_text inherits_codes[] = {MESK_INHERITS_RC_MAP(ROW)};
constexpr code_text matches_codes[] = {MESK_MATCHES_RC_MAP(ROW)};
constexpr code_text text_codes[] = {MESK_TEXT_RC_MAP(ROW)};
// The parser's success result is the scheme's kind.
constexpr code_text uniform_codes[] = {MESK_SCHEME_MAP(ROW) MESK_UNIFORM_RC_MAP(ROW)};
constexpr code_text check_codes[] = {MESK_PACKET_CHECK_RC_MAP(ROW)};

constexpr code_text parts[] = {MESK_PART_MAP(ROW)};
constexpr code_text places[] = {MESK_PACKET_PLACE_MAP(ROW)};
constexpr code_text fields[] = {MESK_PACKET_FIELD_MAP(ROW)};
constexpr code_text sources[] = {MESK_ERROR_SOURCE_MAP(ROW)};

#undef ROW

constexpr code_text unknown_code = {0, "(unknown)", "unknown result code"};
constexpr code_text unknown_value = {0, "(unknown)", "unknown value"};

template <std::size_t N>
const code_text &find(const code_text (&table)[N], int32_t code,
                      const code_text &unknown = unknown_code) {
    for (const code_text &row : table)
        if (row.code == code) return row;
    return unknown;
}

const code_text &find_update(int32_t code) {
    const code_text &own = find(update_codes, code);
    if (&own != &unknown_code) return own;
    for (const int32_t passed_on : update_index_codes)
        if (passed_on == code) return find(index_codes, code);
    return unknown_code;
}

// Chooses the table by sign: negative codes are the errors shared with the event calls, while zero
// and above are the head call's own. A new head result with a negative value would have to go into
// parse_codes to be found.
const code_text &find_head(int32_t code) {
    return code < 0 ? find(parse_codes, code) : find(head_codes, code);
}

constexpr code_text no_error = {0, "(none)", "no error"};

// The row of `code` in the family an error source stands for. A layer above this API names its
// own codes, so they are unknown here.
const code_text &find_by_source(int32_t source, int32_t code) {
    switch (source) {
    case MESK_ERROR_SOURCE_NONE: return no_error;
    case MESK_ERROR_SOURCE_RENDER: return find(render_codes, code);
    case MESK_ERROR_SOURCE_PARSE: return find(parse_codes, code);
    case MESK_ERROR_SOURCE_PARSE_LIST: return find(list_codes, code);
    case MESK_ERROR_SOURCE_PARSE_DICT: return find(dict_codes, code);
    case MESK_ERROR_SOURCE_PARSE_INDEX: return find(index_codes, code);
    case MESK_ERROR_SOURCE_PARSE_UPDATE: return find_update(code);
    case MESK_ERROR_SOURCE_UNIFORM: return find(uniform_codes, code);
    case MESK_ERROR_SOURCE_CHECK: return find(check_codes, code);
    default: return unknown_code;
    }
}

} // namespace

// Each family's name and reason functions read the same row, found by `lookup` from `rc`.
#define FAMILY(family, lookup)                                                                     \
    const char *mesk_##family##_rc_name(int32_t rc) {                                              \
        return (lookup).name;                                                                      \
    }                                                                                              \
    const char *mesk_##family##_rc_reason(int32_t rc) {                                            \
        return (lookup).text;                                                                      \
    }

// The same for an enumeration that is not a result code: a name and a description.
#define DESCRIBED(enumeration, table)                                                              \
    const char *mesk_##enumeration##_name(int32_t value) {                                         \
        return find(table, value, unknown_value).name;                                             \
    }                                                                                              \
    const char *mesk_##enumeration##_description(int32_t value) {                                  \
        return find(table, value, unknown_value).text;                                             \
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

DESCRIBED(part, parts)
DESCRIBED(packet_place, places)
DESCRIBED(packet_field, fields)
DESCRIBED(error_source, sources)

const char *mesk_error_name(int32_t source, int32_t code) {
    return find_by_source(source, code).name;
}

const char *mesk_error_reason(int32_t source, int32_t code) {
    return find_by_source(source, code).text;
}

} // extern "C"

#undef DESCRIBED
#undef FAMILY
