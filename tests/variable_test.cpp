// The exported variable, method and template tables, and method classification.
#include "mesk.h"

#include "../src/bytes.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

// One row of an exported table as a key and its number. The arrays below repeat the tables by
// hand, in order, so that a row moved, added or renumbered in the library shows up as a failure
// here.
struct expected_row {
    std::string_view key;
    int64_t id;
};

// Adds to the key and id the two values that mesk_method reports separately. The members key and
// id keep the names used in expected_row, because expect_rows reads both types through them.
struct expected_method {
    std::string_view key;
    int id, family, flags;
};

// Shorter keys come first here, such as "_source" before "_source_relay". This is the reverse of
// what inheritance needs, so this table is tested in exact mode only.
const expected_row rvar_rows[] = {
    {"_amount_fragments", MESK_RVAR_AMOUNT_FRAGMENTS},
    {"_context", MESK_RVAR_CONTEXT},
    {"_counter", MESK_RVAR_COUNTER},
    {"_fragment", MESK_RVAR_FRAGMENT},
    {"_source", MESK_RVAR_SOURCE},
    {"_source_relay", MESK_RVAR_SOURCE_RELAY},
    {"_tag", MESK_RVAR_TAG},
    {"_tag_relay", MESK_RVAR_TAG_RELAY},
    {"_target", MESK_RVAR_TARGET},
    {"_target_relay", MESK_RVAR_TARGET_RELAY},
};

// The numbers are not row positions: 3 is not used, so the third row, "_date", has 4.
const expected_row var_type_rows[] = {
    {"_amount", 1}, {"_color", 2},   {"_date", 4},     {"_degree", 5},   {"_dict", 6},
    {"_entity", 7}, {"_flag", 8},    {"_language", 9}, {"_list", 10},    {"_nick", 11},
    {"_page", 12},  {"_struct", 13}, {"_time", 14},    {"_uniform", 15},
};

// The order is part of the contract: "_echo_hello" stands before "_echo" so that the longer key is
// met first. The family is usually the id of the shorter key, 2 for the "_echo" rows, but
// "_notice_peer_connect" is a family of its own with 21 instead of 13.
const expected_method method_rows[] = {
    {"_data", MESK_METHOD_DATA, 1, 0},
    {"_echo_context_enter", MESK_METHOD_ECHO_CONTEXT_ENTER, 2, 7},
    {"_echo_context_leave", MESK_METHOD_ECHO_CONTEXT_LEAVE, 2, 7},
    {"_echo_hello", MESK_METHOD_ECHO_HELLO, 2, 7},
    {"_echo", MESK_METHOD_ECHO, 2, 7},
    {"_failure_alias_nonexistant", MESK_METHOD_FAILURE_ALIAS_NONEXISTANT, 7, 15},
    {"_failure_alias_unavailable", MESK_METHOD_FAILURE_ALIAS_UNAVAILABLE, 7, 15},
    {"_failure", MESK_METHOD_FAILURE, 7, 15},
    {"_info", MESK_METHOD_INFO, 10, 15},
    {"_message_action", MESK_METHOD_MESSAGE_ACTION, 11, 28},
    {"_message", MESK_METHOD_MESSAGE, 11, 28},
    {"_notice_alias_add", MESK_METHOD_NOTICE_ALIAS_ADD, 13, 13},
    {"_notice_alias_change", MESK_METHOD_NOTICE_ALIAS_CHANGE, 13, 13},
    {"_notice_alias_remove", MESK_METHOD_NOTICE_ALIAS_REMOVE, 13, 13},
    {"_notice_context_enter", MESK_METHOD_NOTICE_CONTEXT_ENTER, 13, 13},
    {"_notice_context_leave", MESK_METHOD_NOTICE_CONTEXT_LEAVE, 13, 13},
    {"_notice_friendship", MESK_METHOD_NOTICE_FRIENDSHIP, 13, 13},
    {"_notice_link", MESK_METHOD_NOTICE_LINK, 13, 13},
    {"_notice_peer_connect", MESK_METHOD_NOTICE_PEER_CONNECT, 21, 0},
    {"_notice_peer_disconnect", MESK_METHOD_NOTICE_PEER_DISCONNECT, 22, 0},
    {"_notice_set", MESK_METHOD_NOTICE_SET, 13, 13},
    {"_notice_unlink", MESK_METHOD_NOTICE_UNLINK, 13, 13},
    {"_notice", MESK_METHOD_NOTICE, 13, 13},
    {"_request_context_enter", MESK_METHOD_REQUEST_CONTEXT_ENTER, 25, 13},
    {"_request_context_leave", MESK_METHOD_REQUEST_CONTEXT_LEAVE, 25, 13},
    {"_request_frienship", MESK_METHOD_REQUEST_FRIENSHIP, 28, 0},
    {"_request", MESK_METHOD_REQUEST, 25, 13},
    {"_status_contexts_entered", MESK_METHOD_STATUS_CONTEXTS_ENTERED, 29, 15},
    {"_status_hello", MESK_METHOD_STATUS_HELLO, 29, 15},
    {"_status", MESK_METHOD_STATUS, 29, 15},
    {"_warning", MESK_METHOD_WARNING, 32, 15},
};

// Refers to a table without owning it, so that one loop can check tables of different sizes.
struct table_ref {
    const char *name;
    const mesk_map_entry *rows;
    uint64_t count;
};

const table_ref tables[] = {
    {"mesk_rvars", mesk_rvars, mesk_rvars_num},
    {"mesk_var_types", mesk_var_types, mesk_var_types_num},
    {"mesk_methods", mesk_methods, mesk_methods_num},
};

// Byte order with bytes compared as signed 8-bit numbers, the order the lookup assumes.
bool signed_less(std::string_view a, std::string_view b) {
    // The signedness of plain char depends on the platform, so the cast fixes it. A byte of 0x80
    // counts as -128 and sorts before every ASCII letter.
    const auto as_signed = [](char c) { return static_cast<signed char>(c); };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return as_signed(a[i]) < as_signed(b[i]);
    // With one key a prefix of the other, the shorter is less. Equal keys give false, which is
    // what lets the order check reject duplicates.
    return a.size() < b.size();
}

// Works for any row type with key and id. N is taken from the expected array, so the expected
// count need not be passed separately.
template <typename Row, size_t N>
void expect_rows(const mesk_map_entry *rows, uint64_t count, const Row (&expected)[N]) {
    // Must come before the loop: it returns on a mismatch, so rows past the end of a shorter table
    // are not read. It leaves this function only, and the caller goes on to its next table.
    ASSERT_EQ(count, N);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(view(rows[i].key), expected[i].key);
        EXPECT_EQ(rows[i].value, expected[i].id);
    }
}

TEST(Tables, RowsInOrder) {
    EXPECT_EQ(mesk_rvars_num, 10u);
    EXPECT_EQ(mesk_var_types_num, 14u);
    EXPECT_EQ(mesk_methods_num, 31u);
    expect_rows(mesk_rvars, mesk_rvars_num, rvar_rows);
    expect_rows(mesk_var_types, mesk_var_types_num, var_type_rows);
    expect_rows(mesk_methods, mesk_methods_num, method_rows);
}

// The rules that lookups rely on, checked on the exported tables themselves.
TEST(Tables, KeepTheLookupRules) {
    for (const table_ref &t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_LE(t.count, 255u);
        for (uint64_t i = 0; i < t.count; ++i) {
            const std::string_view key = view(t.rows[i].key);
            SCOPED_TRACE(std::string(key));
            // An unlisted keyword such as "_nothing" is classified as 0, so a row with that id
            // would look like a miss.
            EXPECT_NE(t.rows[i].value, 0);
            EXPECT_GE(key.size(), 2u);
            EXPECT_EQ(key.front(), '_');
            // Compares with all later rows, not just the next one, because keys of equal length
            // need not be neighbours.
            for (uint64_t j = i + 1; j < t.count; ++j) {
                const std::string_view later = view(t.rows[j].key);
                // The order rule holds among keys of one length only, which leaves room for longer
                // keys to stand before their families.
                if (later.size() != key.size()) continue;
                EXPECT_TRUE(signed_less(key, later)) << later << " must follow " << key;
            }
        }
    }
    // Methods list every key before each of its families.
    for (uint64_t i = 0; i < mesk_methods_num; ++i) {
        for (uint64_t j = 0; j < mesk_methods_num; ++j) {
            const mesk_string &family = mesk_methods[i].key, &key = mesk_methods[j].key;
            // A result of 0 means that the key inherits from the family; other results leave the
            // pair nothing to check. A row is not paired with itself, since j < i could not hold.
            if (i == j || mesk_inherits(family.data, family.length, key.data, key.length) != 0)
                continue;
            // For example, "_echo_hello" is row 3 and its family "_echo" is row 4.
            EXPECT_LT(j, i) << view(key) << " must stand before its family " << view(family);
        }
    }
}

// Every key finds its own row in exact mode; in the tables ordered for inheritance, in
// inheritance mode as well.
TEST(Tables, EveryKeyFindsItsRow) {
    for (const table_ref &t : tables) {
        for (uint64_t i = 0; i < t.count; ++i) {
            const mesk_string &key = t.rows[i].key;
            SCOPED_TRACE(std::string(t.name) + " " + std::string(view(key)));
            // The last argument selects the mode: 0 asks for an exact match, 1 allows inheritance.
            EXPECT_EQ(mesk_map_lookup(t.rows, t.count, key.data, key.length, 0), t.rows[i].value);
            // The table is recognised by its address. In inheritance mode a listed key must still
            // find its own row, not that of its family.
            if (t.rows != mesk_rvars) {
                EXPECT_EQ(mesk_map_lookup(t.rows, t.count, key.data, key.length, 1),
                          t.rows[i].value);
            }
        }
    }
}

// Gathers the return value and both outputs of mesk_method, so a test can compare them together.
struct classified {
    int id;
    int32_t family, flags;
};

classified classify(std::string_view keyword) {
    classified c{-1, -7, -7}; // the outputs must be overwritten
    // The length is passed along because a string_view need not be terminated.
    c.id = mesk_method(keyword.data(), keyword.size(), &c.family, &c.flags);
    return c;
}

// A listed keyword must yield its own id even if its family is listed as well: "_message_action"
// must not be reported as "_message".
TEST(Method, EveryListedKeyword) {
    for (const expected_method &m : method_rows) {
        SCOPED_TRACE(std::string(m.key));
        const classified c = classify(m.key);
        EXPECT_EQ(c.id, m.id);
        EXPECT_EQ(c.family, m.family);
        EXPECT_EQ(c.flags, m.flags);
    }
}

TEST(Method, UnlistedKeywords) {
    // A keyword takes the id, family and flags of the nearest listed key it extends by whole "_"
    // segments. "_echo_hello_again" gets id 5 from "_echo_hello" with family 2, and "_warning_x_y"
    // goes back two segments to 32. "_noticeboard" gets zeros, because its match with "_notice"
    // does not end at a "_".
    const struct {
        std::string_view keyword;
        int id, family, flags;
    } cases[] = {
        {"_message_private", 11, 11, 28},
        {"_status_hello_x", 31, 29, 15},
        {"_failure_alias", 7, 7, 15},
        {"_request_friendship", 25, 25, 13},
        {"_notice_foo", 13, 13, 13},
        {"_notice_peer", 13, 13, 13},
        {"_notice_peer_connect_now", 21, 21, 0},
        {"_data_raw", 1, 1, 0},
        {"_echo_hello_again", 5, 2, 7},
        {"_warning_x_y", 32, 32, 15},
        {"_nothing", 0, 0, 0},
        {"_noticeboard", 0, 0, 0},
        {"_", 0, 0, 0},
        {"", 0, 0, 0},
        {"message", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keyword));
        const classified got = classify(c.keyword);
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.family, c.family);
        EXPECT_EQ(got.flags, c.flags);
    }
}

TEST(Templates, Slots) {
    // Keyed by method id, which is also the index into mesk_templates. An id missing here states
    // that its slot must be empty.
    const std::map<int, std::string_view> filled = {
        {3, "You enter [_source]"},
        {4, "You leave [_source]"},
        {5, "Received hello of mesk://[_key_public]:g/"},
        {8, "[_nick] is not an alias"},
        {9, "[_nick] is already an alias for [_uniform]"},
        {14, "[_nick] is now an alias for [_uniform]"},
        {15, "[_nick_old] is now known as [_nick_new]"},
        {16, "[_nick] is no longer an alias for [_uniform]"},
        {17, "[_source] enters [_context]"},
        {18, "[_source] leaves [_context]"},
        {26, "[_source] asks for your permission to enter [_context]"},
        {31, "Your hello is [_hello]"},
    };
    // Ids run from 0 to 32, so 33 slots are needed. The assertion stops the test before the loop
    // could index past a shorter array.
    ASSERT_EQ(sizeof mesk_templates / sizeof mesk_templates[0], 33u);
    for (int id = 0; id <= 32; ++id) {
        SCOPED_TRACE(id);
        const mesk_string &slot = mesk_templates[id];
        const auto it = filled.find(id);
        if (it == filled.end()) {
            // An unused slot must have a null pointer as well as a zero length, not merely an
            // empty string.
            EXPECT_EQ(slot.length, 0u);
            EXPECT_EQ(slot.data, nullptr);
        } else {
            EXPECT_EQ(view(slot), it->second);
        }
    }
    // The 41 characters are those of the text alone, without a terminating zero.
    EXPECT_EQ(mesk_templates[MESK_METHOD_ECHO_HELLO].length, 41u);
}

// Each placeholder of a template, with "[" and "]" as delimiters.
std::vector<std::string_view> placeholders(std::string_view text) {
    // The results are views into text, so the text has to outlive them.
    std::vector<std::string_view> names;
    // For "[_nick] is" the brackets are at 0 and 6, which gives the five characters of "_nick";
    // the next search starts at 7.
    for (size_t open = text.find('['); open != std::string_view::npos;
         open = text.find('[', open + 1)) {
        const size_t close = text.find(']', open + 1);
        // An opening bracket that is not closed ends the scan and adds no name.
        if (close == std::string_view::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return names;
}

// Lookup callback for mesk_text: the first argument is the test's call counter, and each name gets
// the same one-letter value.
int answer_every_name(void *count, const char *, uint64_t, mesk_string *value) {
    ++*static_cast<int *>(count);
    *value = str("V");
    return 0;
}

// Every placeholder names a variable, and substitution replaces all of them.
TEST(Templates, PlaceholdersNameVariables) {
    for (int id = 0; id <= 32; ++id) {
        const std::string_view tmpl = view(mesk_templates[id]);
        // Empty slots have nothing to substitute; the Slots test covers them.
        if (tmpl.empty()) continue;
        SCOPED_TRACE(std::string(tmpl));
        const std::vector<std::string_view> names = placeholders(tmpl);
        EXPECT_FALSE(names.empty());
        for (std::string_view name : names) {
            // The name needs something after its leading "_".
            EXPECT_GE(name.size(), 2u) << name;
            EXPECT_EQ(name.front(), '_') << name;
            for (char c : name)
                EXPECT_TRUE(mesk::is_name_char(c)) << name;
        }
        // Large enough for every result, since each placeholder takes at least four characters and
        // shrinks to one.
        char out[128];
        int calls = 0;
        // Value initialisation clears the members that are not set below, including the counters
        // that mesk_text works with.
        mesk_text_state s{};
        s.tmpl = mesk_templates[id];
        s.buffer = {sizeof out, out};
        // The same delimiters that placeholders() searches for, so both sides find the same names.
        s.open_delim = str("[");
        s.close_delim = str("]");
        ASSERT_EQ(mesk_text(&s, answer_every_name, &calls), MESK_TEXT_COMPLETE);
        // One call per placeholder, so a name that is skipped or asked for twice is noticed.
        EXPECT_EQ(calls, static_cast<int>(names.size()));
        std::string expected(tmpl);
        for (std::string_view name : names) {
            const std::string placeholder = std::string("[").append(name).append("]");
            // Replacing the first occurrence each time also copes with a repeated name, because
            // earlier ones are already gone. "[_nick] is now an alias for [_uniform]" becomes "V
            // is now an alias for V".
            expected.replace(expected.find(placeholder), placeholder.size(), 1, 'V');
        }
        // The output is measured by s.written, so the comparison does not depend on a terminator
        // in the buffer.
        EXPECT_EQ(std::string_view(out, s.written), expected);
    }
}

} // namespace
