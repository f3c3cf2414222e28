// The value parsers' items as the tests write them (a kind by name, the type it belongs to,
// the value), from the harness' driver (value_run.hpp), and the same input read whole, cut
// in two at every byte and one byte at a time.
#pragma once

#include "support/value_run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mesk_test {

struct item {
    std::string kind; // "list type", "element", "dict type", "key", "value", "position",
                      // "member", "operator" and its glyph; "error" and its code; "cut short"
    std::string type;
    std::string value;
    bool operator==(const item &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const item &i) {
    return os << "{" << i.kind << " type=\"" << i.type << "\" value=\"" << i.value << "\"}";
}

template <class P> item describe(const value_item &i) {
    if constexpr (std::is_same_v<P, list_traits>) {
        return {i.kind == MESK_PARSE_LIST_TYPE ? "list type" : "element", i.label, i.value};
    } else if constexpr (std::is_same_v<P, dict_traits>) {
        const char *kind = i.kind == MESK_PARSE_DICT_TYPE  ? "dict type"
                           : i.kind == MESK_PARSE_DICT_KEY ? "key"
                                                           : "value";
        return {kind, i.label, i.value};
    } else {
        // An operator's type is its value; path elements and values have no type.
        if (i.kind == MESK_PARSE_UPDATE_OPERATOR && std::is_same_v<P, update_traits>)
            return {"operator " + i.label, i.value, i.value};
        if (i.kind == MESK_PARSE_UPDATE_VALUE && std::is_same_v<P, update_traits>)
            return {"value", "", i.value};
        const char *kind = i.kind == MESK_PARSE_INDEX_LIST     ? "position"
                           : i.kind == MESK_PARSE_INDEX_STRUCT ? "member"
                                                               : "key";
        return {kind, "", i.value};
    }
}

// The items of a run; an error or input that ends inside the head of an item is the last.
template <class P> std::vector<item> items_of(const value_run &run) {
    std::vector<item> out;
    for (const value_item &i : run.items)
        out.push_back(describe<P>(i));
    if (run.code < 0) out.push_back({"error " + std::to_string(run.code), "", ""});
    if (P::role_of(run.code) == role::need_more) out.push_back({"cut short", "", ""});
    return out;
}

// The items of `input` read whole, after checking that cut in two at every byte up to
// `last_cut`, and (when `bytewise`) fed one byte at a time, it reads the same: the same items,
// the same stop, cursor and part.
template <class P>
std::vector<item> read_every_way(std::string_view input, std::size_t last_cut = SIZE_MAX,
                                 bool bytewise = true) {
    const value_run whole = run_value_parser<P>(input, {});
    EXPECT_EQ(whole.fault, "");
    for (std::size_t at = 1; at < input.size() && at <= last_cut; ++at) {
        SCOPED_TRACE("cut at " + std::to_string(at) + " of \"" + std::string(input) + "\"");
        compare_readings(whole, run_value_parser<P>(input, {at}));
        if (::testing::Test::HasFailure()) return items_of<P>(whole);
    }
    if (bytewise) {
        SCOPED_TRACE("byte by byte: \"" + std::string(input) + "\"");
        compare_readings(whole,
                         run_value_parser<P>(input, stream_feeder::every_byte(input.size())));
    }
    return items_of<P>(whole);
}

} // namespace mesk_test
