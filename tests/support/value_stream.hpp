// Runs a value parser's caller loop over input that arrives in pieces, and records what the
// caller ends up with: the items (types, elements, keys, path elements, operators, values) with
// pieces joined and provisional "at end" items replaced by what supersedes them.
#pragma once

#include "mesk.h"

#include "strings.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_test {

// What one call leaves for the caller, copied out at once.
struct call_event {
    std::int32_t code;
    std::int32_t part_before;
    std::string type;  // the type that belongs to the item (list, dict) or the operator's type
    std::string value; // the value, piece, key, name; for a list position its decimal
    char oper;
};

// One item as the caller assembles it.
struct item {
    std::string kind; // as the adapter names it, e.g. "element", "key", "end"
    std::string type;
    std::string value;
    bool operator==(const item &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const item &i) {
    return os << "{" << i.kind << " type=\"" << i.type << "\" value=\"" << i.value << "\"}";
}

// How an event changes the caller's list of items.
enum class effect {
    none,        // need more, end: nothing to record
    item,        // a complete item
    provisional, // an item reaching the end of the buffer; the next item replaces it
    first,       // the first piece of an item
    append,      // a further or last piece, appended to the item before
    error,       // recorded, and the loop stops
};

// Splits `input` at the given offsets (ascending, each at most input.size()).
inline std::vector<std::string_view> cut(std::string_view input, std::vector<size_t> at) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t end : at) {
        pieces.push_back(input.substr(start, end - start));
        start = end;
    }
    pieces.push_back(input.substr(start));
    return pieces;
}

inline std::vector<std::string_view> bytes_of(std::string_view input) {
    std::vector<size_t> at;
    for (size_t i = 1; i < input.size(); ++i)
        at.push_back(i);
    return cut(input, at);
}

// The caller's loop: call until an event that needs more input (then join the unparsed rest
// with the next piece, if any) or an error. `Parser` supplies the parser's calls and codes.
template <class Parser> std::vector<call_event> run(const std::vector<std::string_view> &pieces) {
    typename Parser::state state;
    Parser::init(state);
    // Each buffer is a heap block of exactly its size, so the sanitizer sees any over-read.
    std::unique_ptr<char[]> buffer;
    auto set_buffer = [&](std::string_view bytes) {
        buffer = std::make_unique<char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
        Parser::set(state, buffer.get(), bytes.size());
    };
    set_buffer(pieces.empty() ? std::string_view{} : pieces[0]);
    size_t next = 1;
    std::vector<call_event> events;
    std::string type; // the type last written by a call that writes types
    // The caller's records persist from call to call, as a parser's caller keeps them.
    mesk_string type_out{0, nullptr}, value_out{0, nullptr};
    char oper = 0;
    for (size_t guard = 0; guard < 100000; ++guard) {
        const std::int32_t part = state.part;
        const std::int32_t rc = Parser::call(state, type_out, value_out, oper);
        // A call that finds nothing left to read writes nothing: `type` may still point into
        // a buffer that is gone.
        if (rc > 0 && rc != Parser::end && Parser::writes_type(part))
            type = std::string(view(type_out));
        call_event e{rc, part, type, std::string(), oper};
        if (Parser::has_value(rc)) e.value = Parser::value_text(rc, value_out);
        events.push_back(e);
        if (rc < 0) break;
        if (!Parser::needs_input(rc)) continue;
        if (next == pieces.size()) break;
        // The rest and the new input become one buffer; earlier results were copied out.
        std::string joined(view(Parser::rest(state)));
        joined += pieces[next++];
        set_buffer(joined);
    }
    return events;
}

template <class Parser> std::vector<item> items(const std::vector<call_event> &events) {
    std::vector<item> out;
    bool provisional = false;
    for (const call_event &e : events) {
        const effect how = Parser::effect_of(e.code);
        item i{Parser::kind(e), e.type, e.value};
        switch (how) {
        case effect::none: break;
        case effect::error:
            out.push_back({"error " + std::to_string(e.code), "", ""});
            provisional = false;
            break;
        case effect::item:
        case effect::provisional:
        case effect::first:
            if (how == effect::first && e.value.empty()) i.kind += " (empty first piece)";
            if (provisional) out.pop_back();
            out.push_back(i);
            provisional = how == effect::provisional;
            break;
        case effect::append:
            if (e.value.empty()) {
                out.push_back({"empty piece", "", ""}); // pieces are never empty
            } else if (out.empty() || provisional) {
                out.push_back({"stray piece", "", e.value});
            } else {
                out.back().value += e.value;
            }
            provisional = false;
            break;
        }
    }
    // Input that ends inside the head of an item leaves the caller asking for more. A last
    // call that only finds nothing left to read (as after an empty last piece) changes nothing.
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
        if (e->code == Parser::end) continue;
        if (e->code == Parser::need_more) out.push_back({"cut short", "", ""});
        break;
    }
    return out;
}

template <class Parser> std::vector<item> read(const std::vector<std::string_view> &pieces) {
    return items<Parser>(run<Parser>(pieces));
}

// The parsers' calls and codes for the driver.
struct list_parser {
    static constexpr std::int32_t end = MESK_PARSE_LIST_END;
    static constexpr std::int32_t need_more = MESK_PARSE_LIST_NEED_MORE;
    using state = mesk_parse_list_state;
    static void init(state &s) { mesk_parse_list_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_list_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_list_remaining(&s); }
    static std::int32_t call(state &s, mesk_string &type, mesk_string &value, char &) {
        return mesk_parse_list(&s, &type, &value);
    }
    static bool writes_type(std::int32_t part) { return part <= MESK_LIST_PART_ELEMENT_TYPE; }
    static bool has_value(std::int32_t rc) {
        return rc >= MESK_PARSE_LIST_ELEMENT_FIRST && rc <= MESK_PARSE_LIST_ELEMENT_AT_END;
    }
    static std::string value_text(std::int32_t, const mesk_string &v) {
        return std::string(view(v));
    }
    static bool needs_input(std::int32_t rc) {
        return rc == MESK_PARSE_LIST_NEED_MORE || rc == MESK_PARSE_LIST_ELEMENT_AT_END ||
               rc == MESK_PARSE_LIST_END;
    }
    static effect effect_of(std::int32_t rc) {
        switch (rc) {
        case MESK_PARSE_LIST_TYPE:
        case MESK_PARSE_LIST_ELEMENT: return effect::item;
        case MESK_PARSE_LIST_ELEMENT_AT_END: return effect::provisional;
        case MESK_PARSE_LIST_ELEMENT_FIRST: return effect::first;
        case MESK_PARSE_LIST_ELEMENT_MORE:
        case MESK_PARSE_LIST_ELEMENT_LAST: return effect::append;
        default: return rc < 0 ? effect::error : effect::none;
        }
    }
    static std::string kind(const call_event &e) {
        return e.code == MESK_PARSE_LIST_TYPE ? "list type" : "element";
    }
};

struct dict_parser {
    static constexpr std::int32_t end = MESK_PARSE_DICT_END;
    static constexpr std::int32_t need_more = MESK_PARSE_DICT_NEED_MORE;
    using state = mesk_parse_dict_state;
    static void init(state &s) { mesk_parse_dict_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_dict_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_dict_remaining(&s); }
    static std::int32_t call(state &s, mesk_string &type, mesk_string &value, char &) {
        return mesk_parse_dict(&s, &type, &value);
    }
    static bool writes_type(std::int32_t part) { return part <= MESK_DICT_PART_VALUE_TYPE; }
    static bool has_value(std::int32_t rc) {
        return rc >= MESK_PARSE_DICT_KEY_FIRST && rc <= MESK_PARSE_DICT_VALUE_AT_END;
    }
    static std::string value_text(std::int32_t, const mesk_string &v) {
        return std::string(view(v));
    }
    static bool needs_input(std::int32_t rc) {
        return rc == MESK_PARSE_DICT_NEED_MORE || rc == MESK_PARSE_DICT_VALUE_AT_END ||
               rc == MESK_PARSE_DICT_END;
    }
    static effect effect_of(std::int32_t rc) {
        switch (rc) {
        case MESK_PARSE_DICT_TYPE:
        case MESK_PARSE_DICT_KEY:
        case MESK_PARSE_DICT_VALUE: return effect::item;
        case MESK_PARSE_DICT_VALUE_AT_END: return effect::provisional;
        case MESK_PARSE_DICT_KEY_FIRST:
        case MESK_PARSE_DICT_VALUE_FIRST: return effect::first;
        case MESK_PARSE_DICT_KEY_MORE:
        case MESK_PARSE_DICT_KEY_LAST:
        case MESK_PARSE_DICT_VALUE_MORE:
        case MESK_PARSE_DICT_VALUE_LAST: return effect::append;
        default: return rc < 0 ? effect::error : effect::none;
        }
    }
    static std::string kind(const call_event &e) {
        if (e.code == MESK_PARSE_DICT_TYPE) return "dict type";
        return e.code <= MESK_PARSE_DICT_KEY ? "key" : "value";
    }
};

// Path elements as the index parser and the update parser hand them out.
inline bool index_has_value(std::int32_t rc) {
    return rc >= MESK_PARSE_INDEX_LIST && rc <= MESK_PARSE_INDEX_DICT;
}

inline std::string index_value_text(std::int32_t rc, const mesk_string &v) {
    if (rc == MESK_PARSE_INDEX_LIST || rc == MESK_PARSE_INDEX_LIST_AT_END)
        return std::to_string(v.length) + (v.data == nullptr ? "" : " with data");
    return std::string(view(v));
}

inline effect index_effect(std::int32_t rc) {
    switch (rc) {
    case MESK_PARSE_INDEX_LIST:
    case MESK_PARSE_INDEX_STRUCT:
    case MESK_PARSE_INDEX_DICT: return effect::item;
    case MESK_PARSE_INDEX_LIST_AT_END:
    case MESK_PARSE_INDEX_STRUCT_AT_END: return effect::provisional;
    case MESK_PARSE_INDEX_DICT_FIRST: return effect::first;
    case MESK_PARSE_INDEX_DICT_MORE:
    case MESK_PARSE_INDEX_DICT_LAST: return effect::append;
    default: return rc < 0 ? effect::error : effect::none;
    }
}

inline std::string index_kind(std::int32_t rc) {
    switch (rc) {
    case MESK_PARSE_INDEX_LIST:
    case MESK_PARSE_INDEX_LIST_AT_END: return "position";
    case MESK_PARSE_INDEX_STRUCT:
    case MESK_PARSE_INDEX_STRUCT_AT_END: return "member";
    default: return "key";
    }
}

struct index_parser {
    static constexpr std::int32_t end = MESK_PARSE_INDEX_END;
    static constexpr std::int32_t need_more = MESK_PARSE_INDEX_NEED_MORE;
    using state = mesk_parse_index_state;
    static void init(state &s) { mesk_parse_index_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_index_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_index_remaining(&s); }
    static std::int32_t call(state &s, mesk_string &, mesk_string &value, char &) {
        return mesk_parse_index(&s, &value);
    }
    static bool writes_type(std::int32_t) { return false; }
    static bool has_value(std::int32_t rc) { return index_has_value(rc); }
    static std::string value_text(std::int32_t rc, const mesk_string &v) {
        return index_value_text(rc, v);
    }
    static bool needs_input(std::int32_t rc) {
        return rc == MESK_PARSE_INDEX_NEED_MORE || rc == MESK_PARSE_INDEX_LIST_AT_END ||
               rc == MESK_PARSE_INDEX_STRUCT_AT_END || rc == MESK_PARSE_INDEX_END;
    }
    static effect effect_of(std::int32_t rc) { return index_effect(rc); }
    static std::string kind(const call_event &e) { return index_kind(e.code); }
};

struct update_parser {
    static constexpr std::int32_t end = MESK_PARSE_UPDATE_END;
    static constexpr std::int32_t need_more = MESK_PARSE_UPDATE_NEED_MORE;
    using state = mesk_parse_update_state;
    static void init(state &s) { mesk_parse_index_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_index_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_index_remaining(&s); }
    static std::int32_t call(state &s, mesk_string &type, mesk_string &value, char &oper) {
        const std::int32_t rc = mesk_parse_update(&s, &oper, &value);
        // The operator's type arrives in `value`; no other event has a type.
        type = is_operator(rc) ? value : mesk_string{0, nullptr};
        return rc;
    }
    static bool is_operator(std::int32_t rc) {
        return rc == MESK_PARSE_UPDATE_OPERATOR || rc == MESK_PARSE_UPDATE_OPERATOR_AT_END;
    }
    static bool writes_type(std::int32_t) { return true; }
    static bool has_value(std::int32_t rc) {
        return index_has_value(rc) || is_operator(rc) ||
               (rc >= MESK_PARSE_UPDATE_VALUE_FIRST && rc <= MESK_PARSE_UPDATE_VALUE);
    }
    static std::string value_text(std::int32_t rc, const mesk_string &v) {
        return index_has_value(rc) ? index_value_text(rc, v) : std::string(view(v));
    }
    static bool needs_input(std::int32_t rc) {
        return rc == MESK_PARSE_UPDATE_NEED_MORE || rc == MESK_PARSE_UPDATE_OPERATOR_AT_END ||
               rc == MESK_PARSE_UPDATE_END;
    }
    static effect effect_of(std::int32_t rc) {
        switch (rc) {
        case MESK_PARSE_UPDATE_OPERATOR:
        case MESK_PARSE_UPDATE_VALUE: return effect::item;
        case MESK_PARSE_UPDATE_OPERATOR_AT_END: return effect::provisional;
        case MESK_PARSE_UPDATE_VALUE_FIRST: return effect::first;
        case MESK_PARSE_UPDATE_VALUE_MORE:
        case MESK_PARSE_UPDATE_VALUE_LAST: return effect::append;
        default: return index_effect(rc);
        }
    }
    static std::string kind(const call_event &e) {
        if (is_operator(e.code)) return std::string("operator ") + e.oper;
        if (e.code >= MESK_PARSE_UPDATE_VALUE_FIRST && e.code <= MESK_PARSE_UPDATE_VALUE)
            return "value";
        return index_kind(e.code);
    }
};

} // namespace mesk_test
