// The names and texts of every listed enumeration, walked through the header's own lists: each
// value must come back under its own spelling with a text of its own, and values outside a list
// with the fixed fallbacks.
#include "mesk.h"
#include "mesk.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using text_function = const char *(*)(int32_t);

// One entry of a header list, filled by ROW from a (value, name, text) triple. The enumerator
// becomes a plain int32_t, so rows of unrelated enumerations share one type and can go straight
// into the name and text functions.
struct row {
    int32_t value;
    std::string name;
    std::string text;
};

// Ties one enumeration's rows to the two functions that must reproduce them. Both take int32_t
// rather than the enum type, which lets the tests ask about values that no enumerator has.
struct listed {
    const char *enumeration;
    text_function name;
    text_function text; // the reason of a result code, the description of anything else
    std::vector<row> rows;
    // What text() must answer outside the list. It is also forbidden for a listed value, since
    // getting it there means the function does not know the row.
    const char *unknown_text;
};

// The fallbacks are spelled out here instead of being read from the library, so a change of
// wording there fails these tests.
const char unknown_reason[] = "unknown result code";
const char unknown_description[] = "unknown value";

// The trailing comma lets a list macro expand into a braced initialiser, and lets two lists follow
// each other directly, as the mesk_uniform_rc entry needs. The # keeps the name as spelled in the
// list, which is what the name functions are compared with.
#define ROW(value, name, text) {value, #name, text},

// mesk_uniform_rc_name serves both the scheme (the success result) and the failures, as
// mesk_parse_update_rc_name serves the index codes it passes on (checked below).
const listed lists[] = {
    {"mesk_render_rc",
     mesk_render_rc_name,
     mesk_render_rc_reason,
     {MESK_RENDER_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_rc",
     mesk_parse_rc_name,
     mesk_parse_rc_reason,
     {MESK_PARSE_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_head_rc",
     mesk_parse_head_rc_name,
     mesk_parse_head_rc_reason,
     {MESK_PARSE_HEAD_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_list_rc",
     mesk_parse_list_rc_name,
     mesk_parse_list_rc_reason,
     {MESK_PARSE_LIST_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_dict_rc",
     mesk_parse_dict_rc_name,
     mesk_parse_dict_rc_reason,
     {MESK_PARSE_DICT_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_index_rc",
     mesk_parse_index_rc_name,
     mesk_parse_index_rc_reason,
     {MESK_PARSE_INDEX_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_parse_update_rc",
     mesk_parse_update_rc_name,
     mesk_parse_update_rc_reason,
     {MESK_PARSE_UPDATE_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_inherits_rc",
     mesk_inherits_rc_name,
     mesk_inherits_rc_reason,
     {MESK_INHERITS_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_matches_rc",
     mesk_matches_rc_name,
     mesk_matches_rc_reason,
     {MESK_MATCHES_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_text_rc",
     mesk_text_rc_name,
     mesk_text_rc_reason,
     {MESK_TEXT_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_packet_check_rc",
     mesk_packet_check_rc_name,
     mesk_packet_check_rc_reason,
     {MESK_PACKET_CHECK_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_uniform_rc",
     mesk_uniform_rc_name,
     mesk_uniform_rc_reason,
     {MESK_SCHEME_MAP(ROW) MESK_UNIFORM_RC_MAP(ROW)},
     unknown_reason},
    {"mesk_part", mesk_part_name, mesk_part_description, {MESK_PART_MAP(ROW)}, unknown_description},
    {"mesk_packet_place",
     mesk_packet_place_name,
     mesk_packet_place_description,
     {MESK_PACKET_PLACE_MAP(ROW)},
     unknown_description},
    {"mesk_packet_field",
     mesk_packet_field_name,
     mesk_packet_field_description,
     {MESK_PACKET_FIELD_MAP(ROW)},
     unknown_description},
    {"mesk_error_source",
     mesk_error_source_name,
     mesk_error_source_description,
     {MESK_ERROR_SOURCE_MAP(ROW)},
     unknown_description},
};

// Kept out of the table above because the C functions do not name these codes: mesk_error_name()
// answers "(unknown)" for the layer's source. The names here come without the MESK_ERRC_ prefix
// and in lower case.
const std::vector<row> layer_rows = {MESK_ERRC_MAP(ROW)};
// Used to prove that the family table in BySourceTheFamilysTexts leaves no source out.
const std::vector<row> source_rows = {MESK_ERROR_SOURCE_MAP(ROW)};

#undef ROW

} // namespace

TEST(ResultCodes, EveryListedValueHasItsNameAndATextOfItsOwn) {
    for (const listed &list : lists) {
        SCOPED_TRACE(list.enumeration);
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE(list.rows.empty());
        // The sets start afresh for each enumeration, so values and texts must be unique within a
        // list but may recur in another. They have to: the update parser shares codes and texts
        // with the index parser.
        std::set<int32_t> values;
        std::set<std::string> names, texts; // to find repeats
        for (const row &r : list.rows) {
            // insert().second is false when the element was already there, which is how a repeat
            // shows.
            EXPECT_TRUE(values.insert(r.value).second) << r.name << " repeats a value";
            EXPECT_TRUE(names.insert(r.name).second) << r.name << " is listed twice";
            EXPECT_EQ(list.name(r.value), r.name);
            const std::string text = list.text(r.value);
            EXPECT_EQ(text, r.text) << r.name;
            EXPECT_NE(text, list.unknown_text) << r.name;
            // One line of plain text: no line breaks, no final full stop, not too long to
            // follow a name and an offset on a terminal line.
            ASSERT_FALSE(text.empty()) << r.name;
            EXPECT_EQ(text.find('\n'), std::string::npos) << r.name;
            // back() is undefined on an empty string, so the check for emptiness above has to be
            // an ASSERT, which leaves the test, and has to come first.
            EXPECT_NE(text.back(), '.') << r.name;
            EXPECT_LE(text.size(), 100u) << r.name;
            EXPECT_TRUE(texts.insert(text).second)
                << r.name << " repeats the text \"" << text << "\"";
        }
    }
}

// The enumerations' values are the wire's and the C++ layer's: these must never move.
TEST(ResultCodes, ListsKeepTheirValues) {
    // Checked while compiling, so a moved value stops the build before a test can run.
    static_assert(MESK_PART_NEW_PACKET == -1 && MESK_PART_TERMINATOR == 5);
    static_assert(MESK_PACKET_PLACE_CONTENT == 6 && MESK_PACKET_FIELD_FLAG == 4);
    static_assert(MESK_PARSE_UPDATE_ERR_LENGTH == -23 && MESK_PARSE_UPDATE_END == 27);
    // Four bytes is the size of the int32_t through which the name and text functions take these
    // values.
    static_assert(sizeof(mesk_error_source) == 4 && sizeof(mesk_part) == 4);
    const std::pair<mesk::error_source, mesk_error_source> sources[] = {
        {mesk::error_source::none, MESK_ERROR_SOURCE_NONE},
        {mesk::error_source::render, MESK_ERROR_SOURCE_RENDER},
        {mesk::error_source::parse, MESK_ERROR_SOURCE_PARSE},
        {mesk::error_source::parse_list, MESK_ERROR_SOURCE_PARSE_LIST},
        {mesk::error_source::parse_dict, MESK_ERROR_SOURCE_PARSE_DICT},
        {mesk::error_source::parse_index, MESK_ERROR_SOURCE_PARSE_INDEX},
        {mesk::error_source::parse_update, MESK_ERROR_SOURCE_PARSE_UPDATE},
        {mesk::error_source::uniform, MESK_ERROR_SOURCE_UNIFORM},
        {mesk::error_source::layer, MESK_ERROR_SOURCE_LAYER},
        {mesk::error_source::check, MESK_ERROR_SOURCE_CHECK},
    };
    // The array's order is part of the check: its position is the expected value in both
    // enumerations, from none = 0 through layer = 8 to check = 9. A new source belongs at the end,
    // with value 10, and the probe of 10 as an unknown source further down must then move.
    int32_t expected = 0;
    for (const auto &[source, c] : sources) {
        EXPECT_EQ(static_cast<int32_t>(source), expected);
        EXPECT_EQ(static_cast<int32_t>(c), expected);
        ++expected;
    }
}

TEST(ResultCodes, UpdateGivesTheIndexCodesItPassesOnTheirIndexTexts) {
    for (int32_t rc : {-5, -4, -3, 3, 5, 7, 8, 9, 10}) {
        EXPECT_STREQ(mesk_parse_update_rc_name(rc), mesk_parse_index_rc_name(rc)) << rc;
        EXPECT_STREQ(mesk_parse_update_rc_reason(rc), mesk_parse_index_rc_reason(rc)) << rc;
    }
    // Index codes the update parser never returns keep no name there.
    for (int32_t rc : {4, 6, 11}) {
        EXPECT_STREQ(mesk_parse_update_rc_name(rc), "(unknown)") << rc;
        EXPECT_STREQ(mesk_parse_update_rc_reason(rc), unknown_reason) << rc;
    }
}

TEST(ResultCodes, HeadGivesTheParseErrorsTheirParseTexts) {
    // Walks the integers from one end to the other, both included, so ERR_END must stay the lower
    // of the two. A number without an enumerator in between is compared as well, and both
    // functions must then give the same fallback.
    for (int32_t rc = MESK_PARSE_ERR_END; rc <= MESK_PARSE_ERR_PART; ++rc) {
        EXPECT_STREQ(mesk_parse_head_rc_name(rc), mesk_parse_rc_name(rc)) << rc;
        EXPECT_STREQ(mesk_parse_head_rc_reason(rc), mesk_parse_rc_reason(rc)) << rc;
    }
}

TEST(ResultCodes, ValuesOutsideAListGetTheFixedTexts) {
    for (const listed &list : lists) {
        // The two extremes would overflow careless arithmetic on the code, such as negating
        // INT32_MIN, while 9999 either way is merely far outside the lists.
        for (int32_t value : {INT32_MIN, -9999, 9999, INT32_MAX}) {
            EXPECT_STREQ(list.name(value), "(unknown)") << list.enumeration;
            EXPECT_STREQ(list.text(value), list.unknown_text) << list.enumeration;
        }
    }
    // Gaps inside a list.
    EXPECT_STREQ(mesk_parse_list_rc_name(-2), "(unknown)");
    EXPECT_STREQ(mesk_parse_list_rc_reason(-2), unknown_reason);
    EXPECT_STREQ(mesk_parse_rc_name(0), "(unknown)");
    EXPECT_STREQ(mesk_parse_rc_reason(0), unknown_reason);
    // One below the lowest part, as MESK_PART_NEW_PACKET is -1. The 7 on the next line is likewise
    // one above MESK_PACKET_PLACE_CONTENT, which is 6.
    EXPECT_STREQ(mesk_part_name(-2), "(unknown)");
    EXPECT_STREQ(mesk_packet_place_description(7), unknown_description);
}

// By error source, the texts of the family the source stands for, over every value of every
// family and the gaps around them.
TEST(ResultCodes, BySourceTheFamilysTexts) {
    struct family {
        mesk_error_source source;
        text_function name, reason;
    };
    const family families[] = {
        {MESK_ERROR_SOURCE_RENDER, mesk_render_rc_name, mesk_render_rc_reason},
        {MESK_ERROR_SOURCE_PARSE, mesk_parse_rc_name, mesk_parse_rc_reason},
        {MESK_ERROR_SOURCE_PARSE_LIST, mesk_parse_list_rc_name, mesk_parse_list_rc_reason},
        {MESK_ERROR_SOURCE_PARSE_DICT, mesk_parse_dict_rc_name, mesk_parse_dict_rc_reason},
        {MESK_ERROR_SOURCE_PARSE_INDEX, mesk_parse_index_rc_name, mesk_parse_index_rc_reason},
        {MESK_ERROR_SOURCE_PARSE_UPDATE, mesk_parse_update_rc_name, mesk_parse_update_rc_reason},
        {MESK_ERROR_SOURCE_UNIFORM, mesk_uniform_rc_name, mesk_uniform_rc_reason},
        {MESK_ERROR_SOURCE_CHECK, mesk_packet_check_rc_name, mesk_packet_check_rc_reason},
    };
    // Collects the sources that have a row above. Compared with the header's own list after the
    // loop, it makes a source added there without a family here fail.
    std::set<int32_t> covered;
    for (const family &f : families) {
        covered.insert(f.source);
        std::size_t known = 0;
        // Wide enough for the update parser's codes, which reach from -23 to 27, with unlisted
        // numbers around them, where the fallbacks must agree too.
        for (int32_t code = -30; code <= 30; ++code) {
            EXPECT_STREQ(mesk_error_name(f.source, code), f.name(code)) << f.source << " " << code;
            EXPECT_STREQ(mesk_error_reason(f.source, code), f.reason(code))
                << f.source << " " << code;
            // Adds 1 for a code that has a name. The std::string makes this a comparison of
            // characters, not of addresses.
            known += std::string(f.name(code)) != "(unknown)";
        }
        // Without at least three real names, the agreement above could be nothing but "(unknown)"
        // equal to "(unknown)".
        EXPECT_GT(known, 2u) << f.source;
    }
    // Every source but none and the layer's stands for a family of this API.
    for (const row &r : source_rows)
        EXPECT_EQ(covered.contains(r.value),
                  r.value != MESK_ERROR_SOURCE_NONE && r.value != MESK_ERROR_SOURCE_LAYER)
            << r.name;
    EXPECT_STREQ(mesk_error_name(MESK_ERROR_SOURCE_NONE, 0), "(none)");
    // Without a source the code does not count: even -3 reads as no error.
    EXPECT_STREQ(mesk_error_reason(MESK_ERROR_SOURCE_NONE, -3), "no error");
    // -1 and 10 lie just outside the sources 0 to 9. The layer is a valid source and -3 one of its
    // codes, yet the C functions must not name it, as only the C++ layer knows that list.
    for (int32_t source : {static_cast<int32_t>(MESK_ERROR_SOURCE_LAYER), -1, 10, INT32_MAX}) {
        EXPECT_STREQ(mesk_error_name(source, -3), "(unknown)") << source;
        EXPECT_STREQ(mesk_error_reason(source, -3), unknown_reason) << source;
    }
}

// The C++ layer's errors give the C API's texts for its families and the texts of its own list
// for the layer's codes.
TEST(ResultCodes, LayerErrorsCarryTheSameTexts) {
    struct family {
        mesk::error_source source;
        int32_t code;
        text_function name, reason;
    };
    // One code per family is enough here, because the C functions are checked in full above. The
    // parse_update row takes an index code on purpose of its enumeration: it must be named through
    // the update functions that pass it on.
    const family c_families[] = {
        {mesk::error_source::render, MESK_RENDER_ERR_NAME, mesk_render_rc_name,
         mesk_render_rc_reason},
        {mesk::error_source::parse, MESK_PARSE_ERR_TAB, mesk_parse_rc_name, mesk_parse_rc_reason},
        {mesk::error_source::parse_list, MESK_PARSE_LIST_ERR_TYPE, mesk_parse_list_rc_name,
         mesk_parse_list_rc_reason},
        {mesk::error_source::parse_dict, MESK_PARSE_DICT_ERR_KEY_LENGTH, mesk_parse_dict_rc_name,
         mesk_parse_dict_rc_reason},
        {mesk::error_source::parse_index, MESK_PARSE_INDEX_ERR_STRUCT, mesk_parse_index_rc_name,
         mesk_parse_index_rc_reason},
        {mesk::error_source::parse_update, MESK_PARSE_INDEX_ERR_LIST, mesk_parse_update_rc_name,
         mesk_parse_update_rc_reason},
        {mesk::error_source::uniform, MESK_UNIFORM_BAD_PORT, mesk_uniform_rc_name,
         mesk_uniform_rc_reason},
        {mesk::error_source::check, MESK_PACKET_CHECK_ERR_GLYPH, mesk_packet_check_rc_name,
         mesk_packet_check_rc_reason},
    };
    for (const family &f : c_families) {
        const mesk::error e{f.source, f.code, 0};
        EXPECT_STREQ(e.name(), f.name(f.code));
        EXPECT_STREQ(e.reason(), f.reason(f.code));
        // 9999 is in none of the families, so this shows that the fallback also comes through the
        // C++ type.
        const mesk::error unknown{f.source, 9999, 0};
        EXPECT_STREQ(unknown.reason(), unknown_reason);
    }
    // The layer's codes keep their values: a new one is appended with the next value down.
    ASSERT_EQ(layer_rows.size(), 9u);
    // Row 0 must be -1 and row 8 must be -9, so inserting or reordering rows fails even when each
    // code keeps a unique value.
    for (std::size_t i = 0; i < layer_rows.size(); ++i)
        EXPECT_EQ(layer_rows[i].value, -static_cast<int32_t>(i) - 1) << layer_rows[i].name;
    static_assert(static_cast<int32_t>(mesk::errc::digits_limit) == -8 &&
                  static_cast<int32_t>(mesk::errc::output_limit) == -9);
    std::set<std::string> layer_reasons;
    for (const row &r : layer_rows) {
        const mesk::error e = mesk::layer_error(static_cast<mesk::errc>(r.value));
        std::string capitals = r.name;
        // toupper() is undefined for a negative char, hence the step through unsigned char. It
        // returns int, hence the cast back.
        for (char &c : capitals)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For the row truncated this expects MESK_ERRC_TRUNCATED. The right side is a std::string,
        // so characters are compared.
        EXPECT_EQ(e.name(), "MESK_ERRC_" + capitals); // spelled as the C library's codes are
        EXPECT_EQ(e.reason(), r.text);
        EXPECT_NE(r.text, unknown_reason);
        EXPECT_TRUE(layer_reasons.insert(e.reason()).second) << e.name();
    }
    // A literal expectation, independent of the spelling derived in the loop above.
    EXPECT_STREQ(mesk::layer_error(mesk::errc::truncated).name(), "MESK_ERRC_TRUNCATED");
    EXPECT_STREQ(mesk::error{}.reason(), "no error");
    // An enum class has a fixed underlying type, so -99 is a valid value to cast even though no
    // enumerator has it.
    EXPECT_STREQ(mesk::layer_error(static_cast<mesk::errc>(-99)).reason(), unknown_reason);
}
