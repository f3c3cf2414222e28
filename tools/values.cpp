/*
 * Turns the bytes of a list or dictionary value into structures that own their strings, and such
 * structures back into bytes, through the library's parser and renderer. Reading gives the parser
 * the whole value once, then handles its events in a loop until an end or an error. Rendering
 * builds library records that only point into the caller's structure, asks for the length, and
 * renders into a string of that size. Each element's flag carries whether a length was found from
 * reading to rendering.
 */
#include "values.hpp"

#include <stdexcept>

namespace mesk_tool {
namespace {

// An empty string may come with a null `data`, as the readers' initial values do, so the pointer
// is not used when the length is 0.
std::string copy(const mesk_string &s) {
    return s.length == 0 ? std::string() : std::string(s.data, s.length);
}

// The result borrows the characters: `s` must outlive it and stay unchanged while it is in use.
mesk_string as_mesk(const std::string &s) {
    return {s.size(), s.data()};
}

mesk_length_mode read_flag(std::uint8_t found) {
    return found != 0 ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED;
}

// Borrows from `e` as well, so pass an element that lives until rendering is done, not a
// temporary.
mesk_elem as_elem(const element &e) {
    mesk_elem out{};
    out.type = as_mesk(e.type);
    out.value = as_mesk(e.value);
    out.flag = e.flag;
    return out;
}

} // namespace

// Elements are appended to `out` without clearing it, so callers should start with an empty one.
// After an error it still holds what was read before the failure.
std::optional<value_error> read_list(std::string_view bytes, list_value &out) {
    mesk_parse_list_state state;
    mesk_parse_list_state_init(&state);
    mesk_parse_list_buffer_set(&state, bytes.data(), bytes.size());
    mesk_string type{0, nullptr};
    mesk_string value{0, nullptr};
    bool in_pieces = false; // an element with a length was handed out in part
    for (;;) {
        // `type` and `value` are overwritten by the parser's events, hence the copies made in the
        // cases below.
        const mesk_parse_list_rc rc = mesk_parse_list(&state, &type, &value);
        switch (rc) {
        case MESK_PARSE_LIST_TYPE: out.type = copy(type); break;
        case MESK_PARSE_LIST_ELEMENT:
        case MESK_PARSE_LIST_ELEMENT_AT_END:
            out.elems.push_back({copy(type), copy(value), read_flag(state.value_length_found)});
            if (rc == MESK_PARSE_LIST_ELEMENT_AT_END) return std::nullopt; // the last one
            break;
        case MESK_PARSE_LIST_ELEMENT_FIRST:
        case MESK_PARSE_LIST_ELEMENT_MORE:
        case MESK_PARSE_LIST_ELEMENT_LAST:
            // Held whole, an element comes in pieces only when the value ends inside it.
            in_pieces = rc != MESK_PARSE_LIST_ELEMENT_LAST;
            // The first piece creates the element and later pieces extend it, so `back()` relies
            // on a first piece having come before. The flag is fixed here because only an element
            // with a length comes in pieces.
            if (rc == MESK_PARSE_LIST_ELEMENT_FIRST)
                out.elems.push_back({copy(type), copy(value), MESK_LENGTH_REQUIRED});
            else
                out.elems.back().value += copy(value);
            break;
        // Reaching the end is a success only when no element is still waiting for its last piece.
        case MESK_PARSE_LIST_END:
            if (in_pieces)
                return value_error{mesk_parse_list_rc_name(rc), state.cursor,
                                   "the last element is shorter than its length"};
            // A list that is only a type has no type event.
            if (state.part == MESK_LIST_PART_TYPE) out.type = copy(type);
            return std::nullopt;
        // The buffer already held the entire value and no more bytes will follow, so a request for
        // more means the value is cut short.
        case MESK_PARSE_LIST_NEED_MORE:
            return value_error{mesk_parse_list_rc_name(rc), state.cursor,
                               "the value ends inside an element"};
        default:
            return value_error{mesk_parse_list_rc_name(rc), state.cursor,
                               mesk_parse_list_rc_reason(rc)};
        }
    }
}

// Works as `read_list` does, with one more thing to track: a key and its value arrive as separate
// events, and `key_open` tells whether the newest entry still lacks its value.
std::optional<value_error> read_dict(std::string_view bytes, dict_value &out) {
    mesk_parse_dict_state state;
    mesk_parse_dict_state_init(&state);
    mesk_parse_dict_buffer_set(&state, bytes.data(), bytes.size());
    mesk_string type{0, nullptr};
    mesk_string value{0, nullptr};
    bool in_pieces = false;
    bool key_open = false; // a key was read and its value not yet
    for (;;) {
        const mesk_parse_dict_rc rc = mesk_parse_dict(&state, &type, &value);
        switch (rc) {
        case MESK_PARSE_DICT_TYPE: out.type = copy(type); break;
        case MESK_PARSE_DICT_KEY:
        case MESK_PARSE_DICT_KEY_FIRST:
            // The parser delivers the key's bytes through `value`. The entry is pushed at once
            // with an empty value, which a later event fills in.
            out.entries.push_back({copy(value), read_flag(state.value_length_found), {}});
            in_pieces = rc == MESK_PARSE_DICT_KEY_FIRST;
            key_open = true;
            break;
        case MESK_PARSE_DICT_KEY_MORE:
        case MESK_PARSE_DICT_KEY_LAST:
            out.entries.back().key += copy(value);
            in_pieces = rc == MESK_PARSE_DICT_KEY_MORE;
            break;
        case MESK_PARSE_DICT_VALUE:
        case MESK_PARSE_DICT_VALUE_AT_END:
        case MESK_PARSE_DICT_VALUE_FIRST:
            // The type is taken here only; the later pieces of a value add to its bytes and leave
            // type and flag alone.
            out.entries.back().value = {copy(type), copy(value),
                                        read_flag(state.value_length_found)};
            key_open = false;
            in_pieces = rc == MESK_PARSE_DICT_VALUE_FIRST;
            // This event is both the last value and the end, so no separate end event is awaited.
            if (rc == MESK_PARSE_DICT_VALUE_AT_END) return std::nullopt;
            break;
        case MESK_PARSE_DICT_VALUE_MORE:
        case MESK_PARSE_DICT_VALUE_LAST:
            out.entries.back().value.value += copy(value);
            in_pieces = rc == MESK_PARSE_DICT_VALUE_MORE;
            break;
        case MESK_PARSE_DICT_END:
            if (in_pieces)
                return value_error{mesk_parse_dict_rc_name(rc), state.cursor,
                                   "the last key or value is shorter than its length"};
            // An end after a key is accepted only if the parser stood at the value's type; at any
            // other point the entry is incomplete.
            if (key_open && state.part != MESK_DICT_PART_VALUE_TYPE)
                return value_error{mesk_parse_dict_rc_name(rc), state.cursor,
                                   "the value ends inside an entry"};
            if (state.part == MESK_DICT_PART_TYPE) out.type = copy(type);
            // No value event came for this last entry, so its flag is set here; its value stays
            // empty.
            if (key_open) out.entries.back().value.flag = MESK_LENGTH_OMITTED;
            return std::nullopt;
        case MESK_PARSE_DICT_NEED_MORE:
            return value_error{mesk_parse_dict_rc_name(rc), state.cursor,
                               "the value ends inside an entry"};
        default:
            return value_error{mesk_parse_dict_rc_name(rc), state.cursor,
                               mesk_parse_dict_rc_reason(rc)};
        }
    }
}

std::string render_list(const list_value &list) {
    // `record` points into this vector, and its elements point into `list`, so both must stay in
    // place until rendering is done.
    std::vector<mesk_elem> elems;
    elems.reserve(list.elems.size());
    for (const element &e : list.elems)
        elems.push_back(as_elem(e));
    mesk_list record;
    mesk_list_init(&record, elems.data(), elems.size());
    record.type = as_mesk(list.type);
    // The type has to be set before this call, since it counts towards the length. The zero bytes
    // are only room for the renderer to write into.
    std::string out(mesk_list_length_set(&record), '\0');
    // The buffer has exactly the computed length, so a refusal is a fault in the program rather
    // than bad input, and is thrown instead of being returned as a `value_error`.
    if (mesk_render_list(&record, out.data(), out.size()) != MESK_RENDER_OK)
        throw std::logic_error("list rendering refused its computed length");
    return out;
}

std::string render_dict(const dict_value &dict) {
    std::vector<mesk_dict_entry> entries;
    entries.reserve(dict.entries.size());
    for (const dict_entry &e : dict.entries) {
        // Zeroed first because only the key's value and flag are assigned below; its other fields
        // keep their zeros.
        mesk_dict_entry record{};
        record.value = as_elem(e.value);
        record.key.value = as_mesk(e.key);
        record.key.flag = e.key_flag;
        entries.push_back(record);
    }
    mesk_dict record;
    mesk_dict_init(&record, entries.data(), entries.size());
    record.type = as_mesk(dict.type);
    // Sized as in `render_list`: after entries and type are in the record, and before rendering.
    std::string out(mesk_dict_length_set(&record), '\0');
    if (mesk_render_dict(&record, out.data(), out.size()) != MESK_RENDER_OK)
        throw std::logic_error("dictionary rendering refused its computed length");
    return out;
}

} // namespace mesk_tool
