// The value parsers (list, dictionary, index path, update) driven through the caller's loop
// over input cut into pieces: after every call the promises a caller relies on are checked,
// and the items are recorded as the caller assembles them, with pieces joined and provisional
// "at end" items replaced by what supersedes them, so that input read whole and in pieces
// gives equal runs. A parser is described by a traits struct (see list_traits and the others).
#pragma once

#include "support/check.hpp"
#include "support/fuzz_input.hpp"
#include "support/join_loop.hpp"
#include "support/stream_feeder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_test {

// What a code means to the caller's loop.
enum class role {
    error,       // negative: stop
    need_more,   // the field was cut short; join more input when there is some
    end,         // nothing left to read; join more input when there is some
    item,        // a whole item
    provisional, // an item that reaches the end of the buffer; join more input when there is some
    first,       // the first piece of an item
    piece,       // a further piece
    last,        // the last piece
};

struct value_item {
    int kind = 0;      // the code of the whole item of this kind
    std::string label; // the item's type, or an operator's glyph and type
    std::string value; // value, key, name; a list position in decimal
    bool provisional = false;

    friend bool operator==(const value_item &, const value_item &) = default;
};

struct value_run {
    std::vector<value_item> items;
    int last = 0;           // the code the loop stopped at (see stop_code)
    int code = 0;           // the last call's code as it was returned
    std::uint64_t stop = 0; // stream offset of the cursor then
    std::int32_t part = 0;
    size_t pieces = 0; // events that handed out a piece
    // Update parser only: the number of items before the first value without a length, which
    // takes whatever its buffer holds and so cannot be compared across cuttings.
    std::optional<size_t> unbounded;
    std::string fault; // the first broken promise; empty when none

    friend bool operator==(const value_run &a, const value_run &b) {
        return a.items == b.items && a.last == b.last && a.stop == b.stop && a.part == b.part;
    }
};

inline void print_value_run(const char *what, const value_run &run) {
    std::fprintf(stderr, "%s: last %d, stop %llu, part %d\n", what, run.last,
                 static_cast<unsigned long long>(run.stop), run.part);
    for (const value_item &i : run.items)
        std::fprintf(stderr, "  %d%s [%zu] \"%.*s\" [%zu] \"%.*s\"\n", i.kind,
                     i.provisional ? " (provisional)" : "", i.label.size(),
                     static_cast<int>(i.label.size()), i.label.data(), i.value.size(),
                     static_cast<int>(i.value.size()), i.value.data());
}

// The records a call may write; a sentinel marks the ones it left alone.
struct value_outputs {
    static inline const char dummy = 0;
    static constexpr mesk_string untouched() { return {SIZE_MAX, &dummy}; }
    static bool written(const mesk_string &s) {
        return !(s.length == SIZE_MAX && s.data == &dummy);
    }

    mesk_string type = untouched();
    mesk_string value = untouched();
    char oper = 0;
};

// Reads `stream` cut at `cuts` through the caller's loop of parser `P`, starting in `part`.
template <class P>
value_run run_value_parser(std::string_view stream, const std::vector<size_t> &cuts,
                           std::int32_t part = 0) {
    value_run run;
    stream_feeder feeder(stream, cuts);
    const unsigned long failures_before = failures();

    typename P::state state;
    P::init(state);
    MESK_CHECK(state.cursor == 0 && state.element_start == 0 && state.buffer.length == 0 &&
               state.part == 0 && state.value_length == 0 && state.value_parsed == 0 &&
               state.value_length_found == 0);
    state.part = part;

    std::string type;  // the type last written, copied out as the caller must
    bool open = false; // an item handed out in pieces is open
    bool provisional = false;
    int last_rc = 0;
    const auto step = [&](typename P::state &state) {
        if (failures() != failures_before) return after_call::stop;
        const typename P::state before = state;
        value_outputs out;
        const int rc = P::call(state, out);
        last_rc = rc;
        const char *const begin = feeder.data();
        const size_t length = feeder.length();

        // The promises of every call.
        MESK_CHECK(P::documented(rc));
        MESK_CHECK(state.buffer.data == before.buffer.data &&
                   state.buffer.length == before.buffer.length);
        MESK_CHECK(state.cursor <= length && state.element_start <= state.cursor);
        const std::int32_t part_before = before.part;
        const std::int32_t part_after = state.part;
        if (!P::valid_part(part_before)) {
            // Refused, or the buffer's end answers first; nothing changes.
            MESK_CHECK(rc == P::err_part || rc == P::end);
            MESK_CHECK(state.cursor == before.cursor && part_after == part_before &&
                       state.value_length == before.value_length &&
                       state.value_parsed == before.value_parsed &&
                       state.value_length_found == before.value_length_found);
            MESK_CHECK(!value_outputs::written(out.type) && !value_outputs::written(out.value));
            return after_call::stop;
        }
        MESK_CHECK(rc != P::err_part);
        MESK_CHECK(P::valid_part(part_after));
        if (before.cursor >= length) MESK_CHECK(rc == P::end && state.cursor == before.cursor);
        if (value_outputs::written(out.type)) {
            MESK_CHECK(P::writes_type(part_before));
            MESK_CHECK(inside(out.type, begin, length));
            type.assign(out.type.data, out.type.length);
        }
        // Strings handed out lie in the buffer. A list position has no data; after other codes
        // the record is meaningless (it may hold a position), but a pointer set there still
        // points into the buffer.
        const role r = P::role_of(rc);
        const bool event =
            r != role::error && r != role::need_more && r != role::end && P::has_value(rc);
        if (P::is_position(rc)) {
            MESK_CHECK(out.value.data == nullptr || out.value.data == &value_outputs::dummy);
        } else if (event) {
            MESK_CHECK(value_outputs::written(out.value) && inside(out.value, begin, length));
        } else if (out.value.data != &value_outputs::dummy && out.value.data != nullptr) {
            MESK_CHECK(inside(out.value, begin, length));
        }
        if (r == role::item && !P::has_value(rc)) MESK_CHECK(value_outputs::written(out.type));

        if (r == role::first || r == role::piece) MESK_CHECK(state.cursor == length);
        if (r == role::first || r == role::piece || r == role::last) {
            MESK_CHECK(value_outputs::written(out.value) && out.value.length != 0);
            const char *end = out.value.data + out.value.length;
            MESK_CHECK(end == begin + state.cursor || (P::steps_after_value && r == role::last &&
                                                       end + 1 == begin + state.cursor));
            ++run.pieces;
        }

        switch (r) {
        case role::item:
        case role::provisional:
        case role::first: {
            MESK_CHECK(!open);
            value_item item;
            item.kind = P::kind(rc);
            item.label = P::label(rc, type, out);
            item.value = P::text(rc, out.value);
            item.provisional = r == role::provisional;
            if (provisional) {
                // The item handed out at the end of the buffer comes again, further on.
                MESK_CHECK(run.items.back().kind == item.kind);
                run.items.pop_back();
            }
            run.items.push_back(std::move(item));
            provisional = r == role::provisional;
            open = r == role::first;
            break;
        }
        case role::piece:
        case role::last:
            MESK_CHECK(open && !provisional);
            run.items.back().value += P::text(rc, out.value);
            open = r == role::piece;
            break;
        default: break;
        }
        if (P::tracks_unbounded && !run.unbounded && P::unbounded(rc, before))
            run.unbounded = run.items.size() - 1;
        if (r == role::error || (r == role::need_more && feeder.used_up())) {
            // An item handed out at the end of an earlier buffer is not superseded when the
            // input turns out to end inside its head or to go wrong there: read whole, that
            // input gives no item either.
            if (provisional) run.items.pop_back();
            return after_call::stop;
        }
        if (r != role::need_more && r != role::end && r != role::provisional)
            return after_call::call_again;
        return after_call::join;
    };
    const auto rest = [](const typename P::state &s) {
        const mesk_string r = P::rest(s);
        MESK_CHECK(r.data == s.buffer.data + s.cursor && r.length == s.buffer.length - s.cursor);
        return r;
    };
    const auto set = [](typename P::state &s, const char *data, size_t length) {
        const typename P::state kept = s;
        P::set(s, data, length);
        MESK_CHECK(s.cursor == 0 && s.buffer.data == data && s.buffer.length == length &&
                   s.part == kept.part && s.value_length == kept.value_length &&
                   s.value_parsed == kept.value_parsed);
    };
    join_loop(feeder, state, step, rest, set);
    if (failures() != failures_before) run.fault = last_failure();
    run.code = last_rc;
    run.last = P::stop_code(last_rc);
    run.stop = feeder.offset() + state.cursor;
    run.part = state.part;
    return run;
}

// The parsers' calls and codes.
struct list_traits {
    using state = mesk_parse_list_state;
    static constexpr int end = MESK_PARSE_LIST_END;
    static constexpr int err_part = MESK_PARSE_LIST_ERR_PART;
    static constexpr bool steps_after_value = false;
    static constexpr bool tracks_unbounded = false;
    static int stop_code(int rc) { return rc; }
    static void init(state &s) { mesk_parse_list_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_list_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_list_remaining(&s); }
    static int call(state &s, value_outputs &o) { return mesk_parse_list(&s, &o.type, &o.value); }
    static bool documented(int rc) {
        return rc == MESK_PARSE_LIST_ERR_LENGTH || rc == MESK_PARSE_LIST_ERR_TYPE ||
               rc == MESK_PARSE_LIST_ERR_DELIMITER || rc == MESK_PARSE_LIST_ERR_PART ||
               (rc >= MESK_PARSE_LIST_NEED_MORE && rc <= MESK_PARSE_LIST_END);
    }
    static bool valid_part(std::int32_t p) {
        return p >= MESK_LIST_PART_START && p <= MESK_LIST_PART_ELEMENT_VALUE;
    }
    static bool writes_type(std::int32_t p) { return p <= MESK_LIST_PART_ELEMENT_TYPE; }
    static bool is_position(int) { return false; }
    static bool unbounded(int, const state &) { return false; }
    static bool has_value(int rc) { return rc != MESK_PARSE_LIST_TYPE; }
    static role role_of(int rc) {
        switch (rc) {
        case MESK_PARSE_LIST_NEED_MORE: return role::need_more;
        case MESK_PARSE_LIST_END: return role::end;
        case MESK_PARSE_LIST_TYPE:
        case MESK_PARSE_LIST_ELEMENT: return role::item;
        case MESK_PARSE_LIST_ELEMENT_AT_END: return role::provisional;
        case MESK_PARSE_LIST_ELEMENT_FIRST: return role::first;
        case MESK_PARSE_LIST_ELEMENT_MORE: return role::piece;
        case MESK_PARSE_LIST_ELEMENT_LAST: return role::last;
        default: return role::error;
        }
    }
    static int kind(int rc) {
        return rc == MESK_PARSE_LIST_TYPE ? MESK_PARSE_LIST_TYPE : MESK_PARSE_LIST_ELEMENT;
    }
    static std::string label(int, const std::string &type, const value_outputs &) { return type; }
    static std::string text(int rc, const mesk_string &v) {
        if (rc == MESK_PARSE_LIST_TYPE || v.length == 0) return {};
        return std::string(v.data, v.length);
    }
};

struct dict_traits {
    using state = mesk_parse_dict_state;
    static constexpr int end = MESK_PARSE_DICT_END;
    static constexpr int err_part = MESK_PARSE_DICT_ERR_PART;
    static constexpr bool steps_after_value = false;
    static constexpr bool tracks_unbounded = false;
    static int stop_code(int rc) { return rc; }
    static void init(state &s) { mesk_parse_dict_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_dict_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_dict_remaining(&s); }
    static int call(state &s, value_outputs &o) { return mesk_parse_dict(&s, &o.type, &o.value); }
    static bool documented(int rc) {
        return rc == MESK_PARSE_DICT_ERR_VALUE_LENGTH || rc == MESK_PARSE_DICT_ERR_VALUE_TYPE ||
               rc == MESK_PARSE_DICT_ERR_KEY_LENGTH || rc == MESK_PARSE_DICT_ERR_DELIMITER ||
               rc == MESK_PARSE_DICT_ERR_PART ||
               (rc >= MESK_PARSE_DICT_NEED_MORE && rc <= MESK_PARSE_DICT_END);
    }
    static bool valid_part(std::int32_t p) {
        return p >= MESK_DICT_PART_START && p <= MESK_DICT_PART_VALUE;
    }
    static bool writes_type(std::int32_t p) { return p <= MESK_DICT_PART_VALUE_TYPE; }
    static bool is_position(int) { return false; }
    static bool unbounded(int, const state &) { return false; }
    static bool has_value(int rc) { return rc != MESK_PARSE_DICT_TYPE; }
    static role role_of(int rc) {
        switch (rc) {
        case MESK_PARSE_DICT_NEED_MORE: return role::need_more;
        case MESK_PARSE_DICT_END: return role::end;
        case MESK_PARSE_DICT_TYPE:
        case MESK_PARSE_DICT_KEY:
        case MESK_PARSE_DICT_VALUE: return role::item;
        case MESK_PARSE_DICT_VALUE_AT_END: return role::provisional;
        case MESK_PARSE_DICT_KEY_FIRST:
        case MESK_PARSE_DICT_VALUE_FIRST: return role::first;
        case MESK_PARSE_DICT_KEY_MORE:
        case MESK_PARSE_DICT_VALUE_MORE: return role::piece;
        case MESK_PARSE_DICT_KEY_LAST:
        case MESK_PARSE_DICT_VALUE_LAST: return role::last;
        default: return role::error;
        }
    }
    static int kind(int rc) {
        if (rc == MESK_PARSE_DICT_TYPE) return rc;
        return rc <= MESK_PARSE_DICT_KEY ? MESK_PARSE_DICT_KEY : MESK_PARSE_DICT_VALUE;
    }
    // Keys have no type; a value's type is the one last written.
    static std::string label(int rc, const std::string &type, const value_outputs &) {
        return kind(rc) == MESK_PARSE_DICT_KEY ? std::string() : type;
    }
    static std::string text(int rc, const mesk_string &v) {
        if (rc == MESK_PARSE_DICT_TYPE || v.length == 0) return {};
        return std::string(v.data, v.length);
    }
};

// Path elements, as the index parser hands them out and the update parser passes them on.
struct path_codes {
    static bool has_value(int) { return true; }
    static bool is_position(int rc) {
        return rc == MESK_PARSE_INDEX_LIST || rc == MESK_PARSE_INDEX_LIST_AT_END;
    }
    static role role_of(int rc) {
        switch (rc) {
        case MESK_PARSE_INDEX_NEED_MORE: return role::need_more;
        case MESK_PARSE_INDEX_END: return role::end;
        case MESK_PARSE_INDEX_LIST:
        case MESK_PARSE_INDEX_STRUCT:
        case MESK_PARSE_INDEX_DICT: return role::item;
        case MESK_PARSE_INDEX_LIST_AT_END:
        case MESK_PARSE_INDEX_STRUCT_AT_END: return role::provisional;
        case MESK_PARSE_INDEX_DICT_FIRST: return role::first;
        case MESK_PARSE_INDEX_DICT_MORE: return role::piece;
        case MESK_PARSE_INDEX_DICT_LAST: return role::last;
        default: return role::error;
        }
    }
    static int kind(int rc) {
        switch (rc) {
        case MESK_PARSE_INDEX_LIST:
        case MESK_PARSE_INDEX_LIST_AT_END: return MESK_PARSE_INDEX_LIST;
        case MESK_PARSE_INDEX_STRUCT:
        case MESK_PARSE_INDEX_STRUCT_AT_END: return MESK_PARSE_INDEX_STRUCT;
        default: return MESK_PARSE_INDEX_DICT;
        }
    }
    static std::string text(int rc, const mesk_string &v) {
        if (is_position(rc)) return std::to_string(v.length);
        return v.length == 0 ? std::string() : std::string(v.data, v.length);
    }
};

struct index_traits : path_codes {
    using state = mesk_parse_index_state;
    static constexpr int end = MESK_PARSE_INDEX_END;
    static constexpr int err_part = MESK_PARSE_INDEX_ERR_PART;
    static constexpr bool steps_after_value = true; // the byte taken as a key's "}"
    static constexpr bool tracks_unbounded = false;
    static int stop_code(int rc) { return rc; }
    static void init(state &s) { mesk_parse_index_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_index_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_index_remaining(&s); }
    static int call(state &s, value_outputs &o) { return mesk_parse_index(&s, &o.value); }
    static bool documented(int rc) {
        return (rc >= MESK_PARSE_INDEX_ERR_KEY_LENGTH && rc <= MESK_PARSE_INDEX_ERR_PART) ||
               rc == MESK_PARSE_INDEX_NEED_MORE ||
               (rc >= MESK_PARSE_INDEX_LIST && rc <= MESK_PARSE_INDEX_END);
    }
    static bool valid_part(std::int32_t p) {
        return p >= MESK_INDEX_PART_START && p <= MESK_INDEX_PART_DICT_KEY;
    }
    static bool writes_type(std::int32_t) { return false; }
    static bool unbounded(int, const state &) { return false; }
    static std::string label(int, const std::string &, const value_outputs &) { return {}; }
};

struct update_traits : path_codes {
    using state = mesk_parse_update_state;
    static constexpr int end = MESK_PARSE_UPDATE_END;
    static constexpr int err_part = MESK_PARSE_UPDATE_ERR_PART;
    static constexpr bool steps_after_value = true; // the separator after a value
    static constexpr bool tracks_unbounded = true;
    // A path that ends with the end of the input ends in END when its last element ended
    // before the buffer did, and in NEED_MORE when the call that finished it (stepping over a
    // key's closing byte that was due) found the buffer used up: both stop the caller for want
    // of input, with the same items, cursor and part.
    static int stop_code(int rc) {
        return rc == MESK_PARSE_UPDATE_END ? MESK_PARSE_UPDATE_NEED_MORE : rc;
    }
    static void init(state &s) { mesk_parse_index_state_init(&s); }
    static void set(state &s, const char *d, size_t n) { mesk_parse_index_buffer_set(&s, d, n); }
    static mesk_string rest(const state &s) { return mesk_parse_index_remaining(&s); }
    static int call(state &s, value_outputs &o) { return mesk_parse_update(&s, &o.oper, &o.value); }
    static bool documented(int rc) {
        switch (rc) {
        case MESK_PARSE_UPDATE_ERR_LENGTH:
        case MESK_PARSE_UPDATE_ERR_TYPE:
        case MESK_PARSE_UPDATE_ERR_OPERATOR:
        case MESK_PARSE_INDEX_ERR_KEY_LENGTH:
        case MESK_PARSE_INDEX_ERR_STRUCT:
        case MESK_PARSE_INDEX_ERR_LIST:
        case MESK_PARSE_UPDATE_ERR_PATH:
        case MESK_PARSE_UPDATE_ERR_PART:
        case MESK_PARSE_UPDATE_NEED_MORE:
        case MESK_PARSE_INDEX_LIST:
        case MESK_PARSE_INDEX_STRUCT:
        case MESK_PARSE_INDEX_DICT_FIRST:
        case MESK_PARSE_INDEX_DICT_MORE:
        case MESK_PARSE_INDEX_DICT_LAST:
        case MESK_PARSE_INDEX_DICT: return true;
        default: return rc >= MESK_PARSE_UPDATE_OPERATOR && rc <= MESK_PARSE_UPDATE_END;
        }
    }
    static bool valid_part(std::int32_t p) {
        return (p >= MESK_INDEX_PART_START && p <= MESK_INDEX_PART_DICT_KEY) ||
               (p >= MESK_UPDATE_PART_OPERATOR && p <= MESK_UPDATE_PART_VALUE);
    }
    static bool writes_type(std::int32_t) { return false; }
    // A value read in part 14 without an announced length: the rest of the buffer.
    static bool unbounded(int rc, const state &before) {
        return rc == MESK_PARSE_UPDATE_VALUE && before.part == MESK_UPDATE_PART_VALUE &&
               !before.value_length_found;
    }
    static role role_of(int rc) {
        switch (rc) {
        case MESK_PARSE_UPDATE_NEED_MORE: return role::need_more;
        case MESK_PARSE_UPDATE_END: return role::end;
        case MESK_PARSE_UPDATE_OPERATOR:
        case MESK_PARSE_UPDATE_VALUE: return role::item;
        case MESK_PARSE_UPDATE_OPERATOR_AT_END: return role::provisional;
        case MESK_PARSE_UPDATE_VALUE_FIRST: return role::first;
        case MESK_PARSE_UPDATE_VALUE_MORE: return role::piece;
        case MESK_PARSE_UPDATE_VALUE_LAST: return role::last;
        default: return path_codes::role_of(rc);
        }
    }
    static int kind(int rc) {
        if (rc == MESK_PARSE_UPDATE_OPERATOR || rc == MESK_PARSE_UPDATE_OPERATOR_AT_END)
            return MESK_PARSE_UPDATE_OPERATOR;
        if (rc >= MESK_PARSE_UPDATE_VALUE_FIRST && rc <= MESK_PARSE_UPDATE_VALUE)
            return MESK_PARSE_UPDATE_VALUE;
        return path_codes::kind(rc);
    }
    static std::string label(int rc, const std::string &, const value_outputs &o) {
        return kind(rc) == MESK_PARSE_UPDATE_OPERATOR ? std::string(1, o.oper) : std::string();
    }
};

} // namespace mesk_test

namespace mesk_test {

// The same input read whole and in pieces: the same items, stop, cursor and part. A value
// without a length takes what its buffer holds, so up to it the runs agree, and in pieces it
// is the start of the value read whole.
inline void compare_readings(const value_run &whole, const value_run &cut) {
    if (!whole.unbounded) {
        if (!(whole == cut)) {
            print_value_run("whole", whole);
            print_value_run("in pieces", cut);
            MESK_CHECK(whole == cut);
        }
        return;
    }
    const size_t agreed = *whole.unbounded;
    MESK_CHECK(cut.unbounded == whole.unbounded);
    for (size_t i = 0; i < agreed && i < cut.items.size(); ++i)
        MESK_CHECK(cut.items[i] == whole.items[i]);
    if (whole.items.size() > agreed && cut.items.size() > agreed) {
        const value_item &a = whole.items[agreed], &b = cut.items[agreed];
        MESK_CHECK(a.kind == b.kind && a.value.compare(0, b.value.size(), b.value) == 0);
    }
}

// The body of the list, dictionary, index and update targets. Input layout: a byte whose low
// three bits pick the part the record starts in (from `parts`) and whose high five bits give
// the number of cut-control bytes that follow (see cut_points); then the input proper.
template <class P>
void check_value_parser(const std::uint8_t *data, size_t size, const std::int32_t (&parts)[8]) {
    byte_reader in(data, size);
    const std::uint8_t setup = in.byte();
    const std::int32_t part = parts[setup & 7];
    const std::string_view control = in.bytes(setup >> 3);
    const std::string_view stream = in.rest();

    compare_readings(run_value_parser<P>(stream, {}, part),
                     run_value_parser<P>(stream, cut_points(control, stream.size()), part));
}

} // namespace mesk_test
