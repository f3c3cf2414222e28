// The C++ value views read back what the C writers wrote and report faults as values; method
// classification and uniforms as value types.
#include "mesk.hpp"

#include "support/random_value.hpp"
#include "support/strings.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#if __cplusplus >= 202002L
#include <algorithm>
#include <ranges>
#endif

using namespace mesk_test;

// The views are input ranges whose end is an iterator too, so the standard algorithms of
// either kind take them.
static_assert(std::is_same_v<std::iterator_traits<mesk::list_view::iterator>::iterator_category,
                             std::input_iterator_tag>);
#if __cplusplus >= 202002L
static_assert(std::input_iterator<mesk::list_view::iterator>);
static_assert(std::ranges::input_range<mesk::list_view>);
// A common range has one type for begin() and end(), which std::distance further down relies on,
// since both of its arguments must deduce to the same iterator type.
static_assert(std::ranges::common_range<mesk::list_view>);
static_assert(std::ranges::input_range<mesk::dict_view>);
static_assert(std::ranges::input_range<mesk::index_view>);
static_assert(std::ranges::input_range<mesk::update_view>);
// dict_view's end is an iterator as well, so this pins down separately that end_sentinel can still
// be compared with its iterators.
static_assert(std::sentinel_for<mesk::end_sentinel, mesk::dict_view::iterator>);
#endif

namespace {

TEST(CxxListView, ReadsBackWhatTheWriterWrote) {
    value_generator generator(20261250);
    for (int round = 0; round < 400; ++round) {
        random_list rl;
        generator.next(rl);
        const std::string text = rendered(rl.list);
        // Puts the rendered text into the message of a failing check, so the round that broke can
        // be looked at without running the generator again.
        SCOPED_TRACE(text);
        mesk::list_view list(text);
        EXPECT_EQ(list.type(), view(rl.list.type));
        std::size_t i = 0;
        for (const mesk::list_element &e : list) {
            // Stops the test before rl.elems is indexed past its end if the view yields more
            // elements than were written. Yielding too few is caught by the count check after the
            // loop.
            ASSERT_LT(i, rl.elems.size());
            EXPECT_EQ(e.type, view(rl.elems[i].type));
            EXPECT_EQ(e.value, view(rl.elems[i].value));
            ++i;
        }
        EXPECT_EQ(i, rl.elems.size());
        // The status is read only after the walk, because faults are found while iterating. It
        // converts to true on a fault, so false here means the text was read through to its end.
        EXPECT_FALSE(list.status()) << list.status().name();
    }
}

TEST(CxxDictView, ReadsBackWhatTheWriterWrote) {
    value_generator generator(20261251);
    for (int round = 0; round < 400; ++round) {
        random_dict rd;
        generator.next(rd);
        const std::string text = rendered(rd.dict);
        SCOPED_TRACE(text);
        mesk::dict_view dict(text);
        EXPECT_EQ(dict.type(), view(rd.dict.type));
        std::size_t i = 0;
        for (const mesk::dict_entry &e : dict) {
            ASSERT_LT(i, rd.entries.size());
            // Only the key's value is compared; the view's entry offers a type for the value, and
            // that is checked on the next line.
            EXPECT_EQ(e.key, view(rd.entries[i].key.value));
            EXPECT_EQ(e.type, view(rd.entries[i].value.type));
            EXPECT_EQ(e.value, view(rd.entries[i].value.value));
            ++i;
        }
        EXPECT_EQ(i, rd.entries.size());
        EXPECT_FALSE(dict.status()) << dict.status().name();
    }
}

// The items of a view as text, with the status at the end, for table-driven cases.
template <class View, class Show> std::vector<std::string> items(std::string_view text, Show show) {
    View v(text);
    std::vector<std::string> out;
    for (const auto &item : v)
        out.push_back(show(item));
    // A fault becomes the last string, after the items that were read before it, so one comparison
    // checks the items, the error name and the byte offset. This has to follow the loop, since it
    // is the walk that sets the status.
    if (v.status())
        out.push_back(std::string(v.status().name()) + " at " + std::to_string(v.status().offset));
    return out;
}

// An element without a type starts with the equals sign: " bob" shows as "=bob", and an empty
// untyped element as "=" alone.
std::string show_element(const mesk::list_element &e) {
    return std::string(e.type) + "=" + std::string(e.value);
}

std::string show_entry(const mesk::dict_entry &e) {
    return std::string(e.key) + ":" + std::string(e.type) + "=" + std::string(e.value);
}

std::string show_path(const std::vector<mesk::path_element> &path) {
    std::string out;
    for (const mesk::path_element &p : path) {
        // A position carries its number in index, while members and keys carry text. Keys are
        // shown without their written length, so "{3 x}y}" comes out as "{x}y}".
        switch (p.kind) {
        case mesk::path_element::position: out.append("#").append(std::to_string(p.index)); break;
        case mesk::path_element::member: out.append(".").append(p.text); break;
        case mesk::path_element::key: out.append("{").append(p.text).append("}"); break;
        }
    }
    return out;
}

using strings = std::vector<std::string>;

TEST(CxxValueViews, ListCases) {
    const auto list = [](std::string_view t) { return items<mesk::list_view>(t, show_element); };
    // The three ways to write an element: a type after "=", a decimal length followed by a space
    // and that many bytes, or a space and then the bytes up to the next bar.
    EXPECT_EQ(list("_list_x|=_nick alice|10 0123456789| bob"),
              (strings{"_nick=alice", "=0123456789", "=bob"}));
    EXPECT_EQ(list(""), strings{});
    // A type with no bar behind it is an empty list, not a truncated one, so there is neither an
    // item nor a fault.
    EXPECT_EQ(list("_only_type"), strings{});
    EXPECT_EQ(mesk::list_view("_only_type").type(), "_only_type");
    // Each bar opens an element, so two bars give two empty elements rather than one element
    // between two separators.
    EXPECT_EQ(list("||"), (strings{"=", "="}));
    EXPECT_EQ(list("|abc"), (strings{"MESK_PARSE_LIST_ERR_LENGTH at 1"}));
    // The second bar is byte 3, the length byte 4, and "abc" fills bytes 6 to 8. Byte 9 is "d"
    // where a bar or the end must come. The element "abc" was complete by then, so it is still
    // delivered before the fault.
    EXPECT_EQ(list("| a|3 abcd"), (strings{"=a", "=abc", "MESK_PARSE_LIST_ERR_DELIMITER at 9"}));
    // Five bytes are announced but only two follow, so the cut element is not delivered, and the
    // offset is the end of the text, 8. An announced length of 0, as in "|0 ", is complete with
    // nothing behind it.
    EXPECT_EQ(list("| a|5 ab"), (strings{"=a", "MESK_ERRC_TRUNCATED at 8"}));
    EXPECT_EQ(list("|12 "), (strings{"MESK_ERRC_TRUNCATED at 4"}));
    EXPECT_EQ(list("|0 "), (strings{"="}));
    // Here the offset is that of the "=" and not the end of the text, which would be 2.
    EXPECT_EQ(list("|="), (strings{"MESK_ERRC_TRUNCATED at 1"}));
}

TEST(CxxValueViews, DictCases) {
    const auto dict = [](std::string_view t) { return items<mesk::dict_view>(t, show_entry); };
    // Keys and values are framed separately: a key may have a length, as "4 nick", or a leading
    // space, as " x", and a value may have a type, a length after the colon, both or neither. An
    // entry with nothing behind its brace has an empty value.
    EXPECT_EQ(dict("_dict{4 nick}=_nick bob{5 color}=_color:3 red{ x}"),
              (strings{"nick:_nick=bob", "color:_color=red", "x:="}));
    EXPECT_EQ(mesk::dict_view("_dict{k}v").type(), "_dict");
    EXPECT_EQ(dict("{a}{b}"), (strings{"a:=", "b:="}));
    EXPECT_EQ(dict("{k} v"), (strings{"k:=v"}));
    // The closing brace counts towards the nine announced bytes, so the key runs out at the end of
    // the text, offset 5, instead of ending at the brace.
    EXPECT_EQ(dict("{9 k}"), (strings{"MESK_ERRC_TRUNCATED at 5"}));
    EXPECT_EQ(dict("{k}5 ab"), (strings{"MESK_ERRC_TRUNCATED at 7"}));
    EXPECT_EQ(dict("{k}5 "), (strings{"MESK_ERRC_TRUNCATED at 5"}));
    EXPECT_EQ(dict("{k}0 "), (strings{"k:="}));
    // After the type only an opening brace or the end of the text will do; the space at byte 2 is
    // neither.
    EXPECT_EQ(dict("_t x"), (strings{"MESK_PARSE_DICT_ERR_DELIMITER at 2"}));
    EXPECT_EQ(dict("_t"), strings{});
}

TEST(CxxValueViews, IndexCases) {
    const auto path = [](std::string_view t) {
        return items<mesk::index_view>(t,
                                       [](const mesk::path_element &p) { return show_path({p}); });
    };
    // The length 3 makes the key "x}y", whose inner brace would otherwise end it. Several digits
    // after "#" make one index, as in "#10".
    EXPECT_EQ(path("#2{alice}.nick{3 x}y}#10"),
              (strings{"#2", "{alice}", ".nick", "{x}y}", "#10"}));
    EXPECT_EQ(path(""), strings{});
    EXPECT_EQ(path(".a"), strings{".a"});
    EXPECT_EQ(path("#x"), (strings{"MESK_PARSE_INDEX_ERR_LIST at 1"}));
    EXPECT_EQ(path(".a?"), (strings{".a", "MESK_PARSE_INDEX_ERR_ELEMENT at 2"}));
    EXPECT_EQ(path("{5 ab"), (strings{"MESK_ERRC_TRUNCATED at 5"}));
    // Without a length the key needs its closing brace. When that is absent the fault is placed
    // where the key begins, at 1, while a key cut short of its written length is reported at the
    // end of the text, as in the case above.
    EXPECT_EQ(path("{ab"), (strings{"MESK_ERRC_TRUNCATED at 1"}));
}

TEST(CxxValueViews, UpdateCases) {
    const auto updates = [](std::string_view t) {
        return items<mesk::update_view>(t, [](const mesk::update &u) {
            return show_path(u.path) + " " + u.oper + std::string(u.type) + " " +
                   std::string(u.value);
        });
    };
    // The written length 5 ends "alice", and a newline then separates the next update; the next
    // check has a space in that place.
    EXPECT_EQ(updates(".members#0 =_nick:5 alice\n.count +_amount 1"),
              (strings{".members#0 =_nick alice", ".count +_amount 1"}));
    // In "=_u:0  .c" the first space ends the length and the second separates the updates, with
    // the empty value between them.
    EXPECT_EQ(updates(".a =_t:1 x .b =_u:0  .c =_v y"),
              (strings{".a =_t x", ".b =_u ", ".c =_v y"}));
    // An empty path is accepted and leaves only the space that the helper puts before the
    // operator. The two checks below drop first the value, then the type too, and still give an
    // item without a fault.
    EXPECT_EQ(updates(" =_t "), (strings{" =_t "}));
    EXPECT_EQ(updates(".a =_t"), (strings{".a =_t "}));
    EXPECT_EQ(updates(".a ="), (strings{".a = "}));
    // Byte 3 is "x" where the operator belongs. The path before it was read, but no item comes
    // out, because an update is delivered only when it is whole.
    EXPECT_EQ(updates(".a x"), (strings{"MESK_PARSE_UPDATE_ERR_OPERATOR at 3"}));
    EXPECT_EQ(updates(".a =_t:9 ab"), (strings{"MESK_ERRC_TRUNCATED at 11"}));
    EXPECT_EQ(updates(".a"), (strings{"MESK_ERRC_TRUNCATED at 1"}));
}

TEST(CxxValueViews, StandardAlgorithmsWalkThem) {
    const std::string text = "_list_x|=_nick alice|10 0123456789| bob|3 a|b";
    mesk::list_view counted(text);
    // The fourth element is "a|b": its length of 3 covers the bar, so the count is 4 and not 5.
    EXPECT_EQ(std::distance(counted.begin(), counted.end()), 4);
    mesk::list_view bad("| a|3 abcd");
    // The distance counts only the items delivered before the fault, so it looks like that of a
    // good list of two. The status has to be asked afterwards to tell the two apart.
    EXPECT_EQ(std::distance(bad.begin(), bad.end()), 2);
    EXPECT_EQ(bad.status().code, MESK_PARSE_LIST_ERR_DELIMITER);
#if __cplusplus >= 202002L
    mesk::list_view view(text);
    EXPECT_EQ(
        std::ranges::count_if(view, [](const mesk::list_element &e) { return e.length_written; }),
        2);
    mesk::dict_view dict("{ a} x{3 b}c}=_t:2 yz");
    const auto found =
        std::ranges::find_if(dict, [](const mesk::dict_entry &e) { return e.type == "_t"; });
    // Must be an ASSERT, since the iterator is dereferenced right below and that is not allowed at
    // the end.
    ASSERT_NE(found, dict.end());
    EXPECT_EQ(found->key, "b}c");
    EXPECT_TRUE(found->key_length_written);
    EXPECT_EQ(found->value, "yz");
#endif
}

// The checked form gives the items and the error together.
TEST(CxxCheckedParse, ItemsComeWithTheError) {
    const mesk::parsed<mesk::list_element> list = mesk::parse_list("_list_x| a|3 abcd");
    EXPECT_EQ(list.type, "_list_x");
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[1].value, "abc");
    EXPECT_TRUE(list.items[1].length_written);
    EXPECT_FALSE(list.items[0].length_written);
    EXPECT_FALSE(list.ok());
    // The same fault as at byte 9 of "| a|3 abcd", moved on by the seven bytes of "_list_x":
    // offsets count from the start of the whole text, type included.
    EXPECT_EQ(list.status,
              (mesk::error{mesk::error_source::parse_list, MESK_PARSE_LIST_ERR_DELIMITER, 16}));
    EXPECT_TRUE(mesk::parse_list("|0 ").ok());

    const mesk::parsed<mesk::dict_entry> dict = mesk::parse_dict("_d{ k} v{k2}5 ab");
    EXPECT_EQ(dict.type, "_d");
    ASSERT_EQ(dict.items.size(), 1u);
    EXPECT_EQ(dict.items[0].key, "k");
    EXPECT_EQ(dict.items[0].value, "v");
    // The key "k2" was read, but its value has two of five bytes. The entry is left out entirely,
    // and 16 is the length of the text.
    EXPECT_EQ(dict.status, mesk::layer_error(mesk::errc::truncated, 16));

    const mesk::parsed<mesk::path_element> path = mesk::parse_index("#2{alice}.nick");
    EXPECT_TRUE(path.ok());
    ASSERT_EQ(path.items.size(), 3u);
    EXPECT_EQ(path.items[1].text, "alice");
    const mesk::parsed<mesk::update> updates = mesk::parse_updates(".a =_t:1 x .b x");
    ASSERT_EQ(updates.items.size(), 1u);
    EXPECT_EQ(updates.items[0].value, "x");
    EXPECT_EQ(updates.status.code, MESK_PARSE_UPDATE_ERR_OPERATOR);
}

// Items carry whether a length was written, so a value read re-encodes byte for byte.
TEST(CxxCheckedParse, ItemsReadReEncodeByteForByte) {
    value_generator generator(20261252);
    for (int round = 0; round < 400; ++round) {
        random_list rl;
        generator.next(rl);
        const std::string list = rendered(rl.list);
        const mesk::parsed<mesk::list_element> read = mesk::parse_list(list);
        // A failed parse still returns the items it got, so without this check the rebuilt text
        // would merely differ, hiding the actual error.
        ASSERT_TRUE(read.ok()) << read.status.name();
        mesk::list_builder lb(read.type);
        for (const mesk::list_element &e : read.items)
            lb.add(e);
        // "|3 bob" and "| bob" hold the same value, so equal bytes are possible only because add()
        // follows the element's length_written.
        EXPECT_EQ(lb.str(), list);

        random_dict rd;
        generator.next(rd);
        const std::string dict = rendered(rd.dict);
        const mesk::parsed<mesk::dict_entry> entries = mesk::parse_dict(dict);
        ASSERT_TRUE(entries.ok()) << entries.status.name();
        mesk::dict_builder db(entries.type);
        for (const mesk::dict_entry &e : entries.items)
            db.add(e);
        EXPECT_EQ(db.str(), dict);
    }
}

TEST(CxxKeywords, TablesBothWays) {
    // A variable type is found through its leading words, so "_list_members" counts as "_list". A
    // name that has no match gives 0.
    EXPECT_EQ(mesk::var_type_of("_list_members"), MESK_VAR_TYPE_LIST);
    EXPECT_EQ(mesk::var_type_of("_nothing"), 0);
    EXPECT_EQ(mesk::rvar_of("_target"), MESK_RVAR_TARGET);
    EXPECT_EQ(mesk::rvar_of("_target_x"), 0); // routing variables are looked up exactly
    // The last argument allows falling back to a shorter listed name: with true, "_notice_foo"
    // finds "_notice"; with false only an exact entry counts and the result is 0.
    EXPECT_EQ(mesk::lookup(mesk::keyword_table::methods, "_notice_foo", true), MESK_METHOD_NOTICE);
    EXPECT_EQ(mesk::lookup(mesk::keyword_table::methods, "_notice_foo", false), 0);
    EXPECT_EQ(mesk::keyword_of(mesk::keyword_table::var_types, MESK_VAR_TYPE_DICT), "_dict");
    EXPECT_EQ(mesk::keyword_of(mesk::keyword_table::methods, MESK_METHOD_MESSAGE), "_message");
    EXPECT_EQ(mesk::keyword_of(mesk::keyword_table::rvars, 99), "");
}

TEST(CxxTemplates, FillsPlaceholdersAndGrowsForLongValues) {
    const std::string long_value(5000, 'v');
    const auto values = [&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "_nick") return std::string_view("bob");
        if (name == "_long") return std::string_view(long_value);
        // No value means the placeholder stays in the output as it was written, brackets included,
        // as "[_x]" does below. Empty brackets are kept too.
        return std::nullopt;
    };
    EXPECT_EQ(mesk::fill_template("[_nick] says [_x] and []", values), "bob says [_x] and []");
    EXPECT_EQ(mesk::fill_template("a[_long]b", values), "a" + long_value + "b");
    EXPECT_EQ(mesk::fill_template("no placeholders", values), "no placeholders");
    EXPECT_EQ(mesk::fill_template("<<_nick>>", values, "<<", ">>"), "bob");
    const std::string_view tmpl =
        mesk::method_info::of("_failure_alias_nonexistant").message_template();
    EXPECT_EQ(mesk::fill_template(tmpl, values), "bob is not an alias");
    // What the lookup throws comes out of the call, not through the C library.
    EXPECT_THROW(mesk::fill_template("[_a]",
                                     [](std::string_view) -> std::optional<std::string_view> {
                                         throw std::runtime_error("lookup failed");
                                     }),
                 std::runtime_error);
}

// Output limits: a text of up to `limit` bytes is filled whatever its pieces, one byte more
// is refused at the template byte of the piece that would pass the limit, with `out` as it was.
TEST(CxxTemplates, OutputUpToTheLimitAndNotOneBytePast) {
    constexpr std::size_t big = mesk::default_max_template_output;
    static_assert(big == std::size_t{1} << 20, "the default limit is 1 MiB");
    struct limit_case {
        const char *what;
        std::string tmpl;
        std::size_t value_size; // of "_v"; "_w" is "ww", "_x" has no value
        std::size_t limit;
        std::optional<std::string> expected; // none: refused
        // Rows that fit carry 0 here, which is not compared.
        std::uint64_t offset;                // of the refusal
    };
    const auto v = [](std::size_t n) { return std::string(n, 'v'); };
    const auto times = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // In "text after one past", "ab" and 97 bytes make 99, and "cd" would make 101, so the refusal
    // is at byte 6, where "cd" starts. In "many values one past", the dot and 49 values make 99,
    // and the 50th placeholder, at 1 + 49 * 4 = 197, would make 101. Unfilled placeholders count
    // as plain text and run together: 26 of them, 104 bytes, are refused at 0, not at the last
    // one.
    const limit_case cases[] = {
        {"value under", "[_v]", 99, 100, v(99), 0},
        {"value at", "[_v]", 100, 100, v(100), 0},
        {"value one past", "[_v]", 101, 100, std::nullopt, 0},
        {"text around at", "ab[_v]cd", 96, 100, "ab" + v(96) + "cd", 0},
        {"text after one past", "ab[_v]cd", 97, 100, std::nullopt, 6},
        {"value after text past", "ab[_v]cd", 99, 100, std::nullopt, 2},
        {"no placeholder at", times("t", 100), 0, 100, times("t", 100), 0},
        {"no placeholder one past", times("t", 101), 0, 100, std::nullopt, 0},
        {"unfilled at", times("[_x]", 25), 0, 100, times("[_x]", 25), 0},
        {"unfilled past", times("[_x]", 26), 0, 100, std::nullopt, 0},
        {"many values at", times("[_w]", 50), 0, 100, times("ww", 50), 0},
        {"many values one past", "." + times("[_w]", 50), 0, 100, std::nullopt, 197},
        {"empty at a limit of 0", "", 0, 0, "", 0},
        {"a byte past a limit of 0", "[_w]", 0, 0, std::nullopt, 0},
        {"default limit, grown, at", "a[_v]b", big - 2, big, "a" + v(big - 2) + "b", 0},
        {"default limit, grown, one past", "a[_v]b", big - 1, big, std::nullopt, 5},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string value = v(c.value_size);
        const auto values = [&](std::string_view name) -> std::optional<std::string_view> {
            if (name == "_v") return std::string_view(value);
            if (name == "_w") return std::string_view("ww");
            return std::nullopt;
        };
        // Starting with text in the string shows both that filling appends and that a refusal
        // restores what was there.
        std::string out = "kept";
        const mesk::error e = mesk::append_filled_template(out, c.tmpl, values, "[", "]", c.limit);
        if (c.expected) {
            EXPECT_FALSE(e) << e.name();
            EXPECT_EQ(out, "kept" + *c.expected);
            // The limit applies to what the call adds, not to the whole string, so the 4 bytes of
            // "kept" are taken off: "value at" ends with 104 bytes under a limit of 100.
            EXPECT_LE(out.size() - 4, c.limit);
            EXPECT_EQ(mesk::fill_template(c.tmpl, values, "[", "]", c.limit), *c.expected);
        } else {
            EXPECT_EQ(e, mesk::layer_error(mesk::errc::output_limit, c.offset));
            EXPECT_STREQ(e.name(), "MESK_ERRC_OUTPUT_LIMIT");
            EXPECT_EQ(out, "kept");
            // The plain form gives the template as it is.
            EXPECT_EQ(mesk::fill_template(c.tmpl, values, "[", "]", c.limit), c.tmpl);
        }
    }
}

// "[_a]" 100,000 times with a 10 KB value would be 10^9 bytes: filling stops at the default
// limit, having asked for the value about as often as it fits, and holds no more than that.
TEST(CxxTemplates, HugeExpansionStopsAtTheLimit) {
    constexpr std::size_t limit = mesk::default_max_template_output;
    constexpr std::size_t value_size = 10000;
    std::string tmpl;
    for (int i = 0; i < 100000; ++i)
        tmpl += "[_a]";
    const std::string value(value_size, 'a');
    std::size_t asked = 0;
    const auto values = [&](std::string_view) -> std::optional<std::string_view> {
        ++asked;
        return std::string_view(value);
    };
    std::string out;
    const mesk::error e = mesk::append_filled_template(out, tmpl, values);
    // 104 values fit in 1 MiB; the 105th placeholder, at byte 416, would pass it.
    EXPECT_EQ(e, mesk::layer_error(mesk::errc::output_limit, 4 * (limit / value_size)));
    EXPECT_TRUE(out.empty());
    // The string is empty after the refusal but may keep the storage it grew to, so the capacity
    // is what shows how much was held.
    EXPECT_LE(out.capacity(), 2 * limit);
    // Each value once, and again for each time the buffer grew (a handful of times).
    EXPECT_GE(asked, limit / value_size + 1);
    EXPECT_LE(asked, limit / value_size + 10);
    // fill_template looks the values up anew, so the counter restarts to hold this call to the
    // same bound.
    asked = 0;
    EXPECT_EQ(mesk::fill_template(tmpl, values), tmpl);
    EXPECT_LE(asked, limit / value_size + 10);
}

TEST(CxxPacketId, FivePartsAndTheBarRefused) {
    std::string out = ">";
    EXPECT_FALSE(mesk::append_packet_id(out, "a", "bb", "", "dddd", "e"));
    // Each part is written as a bar, a space and its bytes, but an empty part is a bar alone,
    // which is why two bars meet before "dddd".
    EXPECT_EQ(out, ">| a| bb|| dddd| e");
    const mesk::error bad = mesk::append_packet_id(out, "a", "b", "c", "d", "e|e");
    EXPECT_EQ(bad.code, static_cast<int>(mesk::errc::unframed_element));
    // The index counts from 0, so 4 is the fifth part. Parts are written without lengths, and a
    // bar inside one would read as the start of another element. The four good parts before it are
    // not left in the output either, as the next check shows.
    EXPECT_EQ(bad.index, 4u);
    EXPECT_EQ(out, ">| a| bb|| dddd| e");
}

TEST(CxxMethods, ClassificationAndTemplates) {
    const mesk::method_info m = mesk::method_info::of("_message_private");
    EXPECT_EQ(m.id, MESK_METHOD_MESSAGE);
    EXPECT_EQ(m.family, 11);
    EXPECT_EQ(m.flags, 28);
    EXPECT_TRUE(m.listed());
    // "_status_hello_x" resolves to the longer entry "_status_hello", whose id, family and flags
    // it takes over.
    EXPECT_EQ(mesk::method_info::of("_status_hello_x"),
              (mesk::method_info{MESK_METHOD_STATUS_HELLO, 29, 15}));
    const mesk::method_info none = mesk::method_info::of("_nothing");
    EXPECT_FALSE(none.listed());
    // An unlisted method equals a default-constructed method_info, so callers can test listed()
    // and need no error path; its template is empty.
    EXPECT_EQ(none, mesk::method_info{});
    EXPECT_TRUE(none.message_template().empty());
    EXPECT_EQ(mesk::method_info::of("_echo_hello").message_template().size(), 41u);
    EXPECT_TRUE(mesk::inherits("_notice", "_notice_context_enter"));
    // Sharing the leading letters is not enough: the longer name must go on with an underscore
    // after "_notice", and "_noticed" does not.
    EXPECT_FALSE(mesk::inherits("_notice", "_noticed"));
    // matches() is looser than inherits(): "unsuccessful" may stand between the words asked for
    // and "death" may follow them, but every word of the pattern must occur, so "_failure_x"
    // fails.
    EXPECT_TRUE(mesk::matches("_failure_delivery", "_failure_unsuccessful_delivery_death"));
    EXPECT_FALSE(mesk::matches("_failure_x", "_failure_unsuccessful_delivery_death"));
}

TEST(CxxUniform, PartsAndErrors) {
    const std::string text = "mesk://example:99d/~alice#news";
    const mesk::uniform u = mesk::uniform::parse(text);
    ASSERT_TRUE(u.ok());
    EXPECT_FALSE(u.status());
    EXPECT_EQ(u.host(), "example");
    // The port holds only the digits; the letter behind them is the transport. address() keeps the
    // two together as "99d".
    EXPECT_EQ(u.port(), "99");
    EXPECT_EQ(u.transport(), "d");
    EXPECT_EQ(u.resource(), "~alice");
    EXPECT_EQ(u.channel(), "news");
    EXPECT_EQ(u.address(), "example:99d");
    // The longer parts nest: base() stops before the slash, location() adds the resource but not
    // the channel, and path() is everything from the slash on.
    EXPECT_EQ(u.base(), "mesk://example:99d");
    EXPECT_EQ(u.location(), "mesk://example:99d/~alice");
    EXPECT_EQ(u.path(), "/~alice#news");
    // resource_name() drops the leading "~" that resource() keeps.
    EXPECT_EQ(u.resource_name(), "alice");
    EXPECT_EQ(u.whole(), text);

    const mesk::uniform bad = mesk::uniform::parse("mesk://host:x");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.status().code, MESK_UNIFORM_BAD_PORT);
    EXPECT_STREQ(bad.status().name(), "MESK_UNIFORM_BAD_PORT");
}

} // namespace
