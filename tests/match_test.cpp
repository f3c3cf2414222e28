// Keyword lookup, inheritance and part-wise matching.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

struct table_ref {
    const char *name;
    const mesk_map_entry *rows;
    uint64_t count;
};

const table_ref rvars{"rvars", mesk_rvars, mesk_rvars_num};
const table_ref var_types{"var_types", mesk_var_types, mesk_var_types_num};
const table_ref methods{"methods", mesk_methods, mesk_methods_num};

// Looks the keyword up with its bytes placed right before an inaccessible page.
int64_t lookup(const mesk_map_entry *rows, uint64_t count, std::string_view keyword, int inherit) {
    const guarded_buffer kw(keyword);
    return mesk_map_lookup(rows, count, kw.data(), kw.size(), inherit);
}

int64_t lookup(const table_ref &t, std::string_view keyword, int inherit) {
    return lookup(t.rows, t.count, keyword, inherit);
}

TEST(MapLookup, ProtocolTables) {
    const struct {
        const table_ref &table;
        std::string_view keyword;
        int64_t exact, inherited;
    } cases[] = {
        {methods, "_echo", 2, 2},
        {methods, "_echo_foo", 0, 2},
        {methods, "_echo_x", 0, 2},
        {methods, "_echo_hello", 5, 5},
        {methods, "_echo_hello_x", 0, 5},
        {methods, "_echohello", 0, 0},
        {methods, "_notice_context_enter_x", 0, 17},
        {methods, "_message_private", 0, 11},
        // A sibling that sorts above the keyword ends neither mode's search early for the
        // family row: "_notice_set" stands before "_notice".
        {methods, "_notice_foo", 0, 13},
        {methods, "_notice_zap", 0, 13},
        {methods, "_notice_update", 0, 13},
        {methods, "_notice_peer_connect_x", 0, 21},
        {methods, "_request_friendship", 0, 25},
        {methods, "_zzz", 0, 0},
        {methods, "_a", 0, 0},
        {rvars, "_source_relay", 6, 5},
        {rvars, "_source", 5, 5},
        {rvars, "_target_relay_x", 0, 9},
        {rvars, "_tag_relay", 8, 7},
        {var_types, "_nick_old", 0, 11},
        {var_types, "_amount_fragments", 0, 1},
        {var_types, "_uniform", 15, 15},
        {var_types, "_nickname", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table.name) + " " + std::string(c.keyword));
        EXPECT_EQ(lookup(c.table, c.keyword, 0), c.exact);
        EXPECT_EQ(lookup(c.table, c.keyword, 1), c.inherited);
        EXPECT_EQ(lookup(c.table, c.keyword, -5), c.inherited) << "any nonzero flag inherits";
    }
}

TEST(MapLookup, MalformedKeywordsFindNothing) {
    const mesk_map_entry with_empty_key[] = {{str(""), 9}, {str("_echo"), 2}};
    for (std::string_view keyword : {"", "_", "x_echo", "x", "echo"}) {
        for (int inherit : {0, 1}) {
            SCOPED_TRACE(std::string(keyword) + (inherit ? " inherit" : " exact"));
            for (const table_ref &t : {rvars, var_types, methods})
                EXPECT_EQ(lookup(t, keyword, inherit), 0);
            EXPECT_EQ(lookup(with_empty_key, 2, keyword, inherit), 0);
        }
    }
    EXPECT_EQ(mesk_map_lookup(nullptr, 0, "_echo", 5, 1), 0);
    EXPECT_EQ(mesk_map_lookup(mesk_methods, 0, "_echo", 5, 1), 0);
}

TEST(MapLookup, EmptyKeyIsFamilyOfEveryKeyword) {
    const mesk_map_entry rows[] = {{str("_echo_hello"), 5}, {str(""), 9}, {str("_echo"), 2}};
    EXPECT_EQ(lookup(rows, 3, "_echo_hello", 1), 5);
    EXPECT_EQ(lookup(rows, 3, "_ab", 1), 9);
    EXPECT_EQ(lookup(rows, 3, "_echo", 1), 9) << "the first matching row wins";
    EXPECT_EQ(lookup(rows, 3, "_ab", 0), 0);
    EXPECT_EQ(lookup(rows, 3, "_echo", 0), 2);
}

// Rows of one length are ordered by signed bytes: 0x80 sorts before "a". An unsigned
// comparison would make the exact search stop at the first row.
TEST(MapLookup, SignedByteOrder) {
    const mesk_map_entry rows[] = {{str("_\x80"), 1}, {str("_a"), 2}, {str("_\x7f"), 3}};
    for (int inherit : {0, 1}) {
        EXPECT_EQ(lookup(rows, 3, "_\x80", inherit), 1);
        EXPECT_EQ(lookup(rows, 3, "_a", inherit), 2);
        EXPECT_EQ(lookup(rows, 3, "_\x7f", inherit), 3);
        EXPECT_EQ(lookup(rows, 3, "_b", inherit), 0);
    }
}

// The exact search stops at the first row of the keyword's length that sorts above it;
// inheritance lookups keep going, so a row out of order is still found.
TEST(MapLookup, EarlyStopOnlyInExactMode) {
    const mesk_map_entry rows[] = {{str("_b"), 1}, {str("_a"), 2}};
    EXPECT_EQ(lookup(rows, 2, "_a", 0), 0);
    EXPECT_EQ(lookup(rows, 2, "_a", 1), 2);
    EXPECT_EQ(lookup(rows, 2, "_b", 0), 1);
}

// The row index is wide enough for any count: rows past 255 are reached and a miss ends.
TEST(MapLookup, MoreThan255Rows) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "_k%03d", i);
        keys.emplace_back(key);
    }
    std::vector<mesk_map_entry> rows;
    for (size_t i = 0; i < keys.size(); ++i)
        rows.push_back({str(keys[i]), static_cast<int64_t>(i + 1)});
    for (int inherit : {0, 1}) {
        EXPECT_EQ(lookup(rows.data(), rows.size(), "_k280", inherit), 281);
        EXPECT_EQ(lookup(rows.data(), rows.size(), "_k299_x", inherit), inherit ? 300 : 0);
        EXPECT_EQ(lookup(rows.data(), rows.size(), "_k999", inherit), 0);
        EXPECT_EQ(lookup(rows.data(), rows.size(), "_zzzz", inherit), 0);
    }
}

mesk_inherits_rc inherits(std::string_view family, std::string_view keyword) {
    const guarded_buffer f(family), k(keyword);
    return mesk_inherits(f.data(), f.size(), k.data(), k.size());
}

mesk_matches_rc matches(std::string_view pattern, std::string_view keyword) {
    const guarded_buffer p(pattern), k(keyword);
    return mesk_matches(p.data(), p.size(), k.data(), k.size());
}

using namespace std::string_view_literals;

TEST(Inherits, Table) {
    const struct {
        std::string_view family, keyword;
        mesk_inherits_rc rc;
    } cases[] = {
        {"_notice", "_notice_context", MESK_INHERITS_YES},
        {"_notice", "_notice", MESK_INHERITS_YES},
        {"_notice", "_notice_", MESK_INHERITS_YES},
        {"_", "_x", MESK_INHERITS_NO_BOUNDARY},
        {"_", "__x", MESK_INHERITS_YES},
        {"_notice", "_noticeboard", MESK_INHERITS_NO_BOUNDARY},
        {"_notice", "_message", MESK_INHERITS_NO},
        {"_notice", "_notica_x", MESK_INHERITS_NO},
        {"_notice_x", "_notice", MESK_INHERITS_LONGER},
        {"notice", "_notice", MESK_INHERITS_INVALID},
        {"_notice", "notice_x", MESK_INHERITS_INVALID},
        {"", "_notice", MESK_INHERITS_INVALID},
        {"_notice", "", MESK_INHERITS_INVALID},
        {"", "", MESK_INHERITS_INVALID},
        // A zero byte in both ends the comparison, as strncmp compares.
        {"_a\0x"sv, "_a\0y_z"sv, MESK_INHERITS_YES},
        {"_a\0x"sv, "_a\0yz"sv, MESK_INHERITS_NO_BOUNDARY},
        {"_a\0x"sv, "_abcd"sv, MESK_INHERITS_NO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.family)) + " / " +
                     testing::PrintToString(std::string(c.keyword)));
        EXPECT_EQ(inherits(c.family, c.keyword), c.rc);
    }
}

TEST(Matches, Table) {
    const struct {
        std::string_view pattern, keyword;
        mesk_matches_rc rc;
    } cases[] = {
        {"_failure_delivery", "_failure_unsuccessful_delivery_death", MESK_MATCHES_YES},
        {"_x", "_failure_x", MESK_MATCHES_YES},
        {"_b_a", "_a_b_c", MESK_MATCHES_NO},
        {"_b_a", "_a_b", MESK_MATCHES_UNEQUAL},
        {"_a_b", "_a_b", MESK_MATCHES_YES},
        {"_", "_abc", MESK_MATCHES_YES},
        {"_", "_", MESK_MATCHES_YES},
        {"_a_", "_x_a_y", MESK_MATCHES_YES},
        {"_a__b", "_a__b_c", MESK_MATCHES_YES},
        {"_a__b", "_a_b_cc", MESK_MATCHES_NO}, // the empty part is not there
        {"__a", "_x__a", MESK_MATCHES_YES},    // the empty part between "x" and "a"
        {"_a", "_ab_c", MESK_MATCHES_NO},      // parts compare whole, not as prefixes
        {"_ab", "_a_b_c", MESK_MATCHES_NO},
        {"_a_a", "_a_b_c", MESK_MATCHES_NO}, // each part of the keyword serves once
        {"_a_a", "_a_b_a", MESK_MATCHES_YES},
        {"_c", "_a_b_c", MESK_MATCHES_YES}, // the last part, ended by the end
        {"_abc", "_a", MESK_MATCHES_LONGER},
        {"abc", "_abcd", MESK_MATCHES_INVALID},
        {"_abc", "abcd", MESK_MATCHES_INVALID},
        {"", "_abcd", MESK_MATCHES_INVALID},
        {"_a", "", MESK_MATCHES_INVALID},
        // A zero byte where a part would begin ends that keyword.
        {"_a_\0q"sv, "_x_a_yy"sv, MESK_MATCHES_YES},
        {"_a_d"sv, "_a_\0_d"sv, MESK_MATCHES_NO},
        {"_a_d"sv, "_a_b\0_d"sv, MESK_MATCHES_YES}, // inside a part it is a byte like any
        {"_a\0b"sv, "_a\0c"sv, MESK_MATCHES_YES},   // same length: compared as by strncmp
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pattern)) + " / " +
                     testing::PrintToString(std::string(c.keyword)));
        EXPECT_EQ(matches(c.pattern, c.keyword), c.rc);
    }
}

// The pattern's length ends it, whatever bytes follow it in memory.
TEST(Matches, StopsAtThePatternLength) {
    const std::string_view memory = "_x_a_b_zz";
    for (size_t length = 1; length <= 4; ++length) {
        const std::string_view pattern = memory.substr(0, length);
        SCOPED_TRACE(std::string(pattern));
        for (std::string_view keyword : {"_q_x_a_y", "_a_x_a", "_x_q_r_s"}) {
            const mesk_matches_rc alone = matches(pattern, keyword);
            EXPECT_EQ(mesk_matches(memory.data(), length, keyword.data(), keyword.size()), alone);
        }
    }
    EXPECT_EQ(matches("_x_a", "_q_x_a_y"), MESK_MATCHES_YES);
    EXPECT_EQ(mesk_matches(memory.data(), 4, "_q_x_a_y", 8), MESK_MATCHES_YES);
}

} // namespace
