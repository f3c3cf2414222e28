// The result codes against the header itself: every enumerator of every result family must
// come back under its own spelling and with a reason of its own, so a code added to the header
// without its row fails.
#include "mesk.h"
#include "mesk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using name_function = const char *(*)(int32_t);

// Both functions take a plain int32_t, not the enum, so the tests can also pass numbers that no
// enumerator has.
struct family_texts {
    name_function name;
    name_function reason;
};

struct enumerator {
    std::string name;
    int32_t value;
};

// Every `typedef enum x { A = 1, ... } x;` of the header, by enum name.
std::map<std::string, std::vector<enumerator>> header_enums() {
    // If the file cannot be opened the text is empty and so is the map; the checks at the end of
    // the first test then fail, so it cannot pass without having compared anything.
    std::ifstream file(MESK_HEADER_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    // The \1 demands that the name after the closing brace repeats the tag, and the body runs to
    // the first '}'. An enum laid out differently, or with a '}' in a comment, is not found.
    const std::regex block(R"(typedef enum (\w+) \{([^}]*)\} \1;)");
    // Only enumerators with an explicit decimal value are seen: `MESK_A = -3` gives the name
    // MESK_A and the value -3, while a bare `MESK_A` is skipped.
    const std::regex item(R"((MESK_\w+) = (-?\d+))");
    std::map<std::string, std::vector<enumerator>> enums;
    for (std::sregex_iterator b(header.begin(), header.end(), block), end; b != end; ++b) {
        // The inner iterator keeps pointing into the string it searches, so the body needs a named
        // copy that outlives the loop.
        const std::string body = (*b)[2];
        // Indexing creates the entry even when no enumerator matches, which lets the test report a
        // family that came out empty.
        auto &items = enums[(*b)[1]];
        for (std::sregex_iterator i(body.begin(), body.end(), item); i != end; ++i)
            items.push_back({(*i)[1], static_cast<int32_t>(std::stol((*i)[2]))});
    }
    return enums;
}

// Adding a result family to the header means adding a row here. mesk_scheme shares the functions
// of mesk_uniform_rc; since its name lacks the _rc ending, only this row gets it checked.
const std::map<std::string, family_texts> families = {
    {"mesk_render_rc", {mesk_render_rc_name, mesk_render_rc_reason}},
    {"mesk_parse_rc", {mesk_parse_rc_name, mesk_parse_rc_reason}},
    {"mesk_parse_list_rc", {mesk_parse_list_rc_name, mesk_parse_list_rc_reason}},
    {"mesk_parse_dict_rc", {mesk_parse_dict_rc_name, mesk_parse_dict_rc_reason}},
    {"mesk_parse_index_rc", {mesk_parse_index_rc_name, mesk_parse_index_rc_reason}},
    {"mesk_parse_update_rc", {mesk_parse_update_rc_name, mesk_parse_update_rc_reason}},
    {"mesk_inherits_rc", {mesk_inherits_rc_name, mesk_inherits_rc_reason}},
    {"mesk_matches_rc", {mesk_matches_rc_name, mesk_matches_rc_reason}},
    {"mesk_text_rc", {mesk_text_rc_name, mesk_text_rc_reason}},
    {"mesk_packet_check_rc", {mesk_packet_check_rc_name, mesk_packet_check_rc_reason}},
    {"mesk_uniform_rc", {mesk_uniform_rc_name, mesk_uniform_rc_reason}},
    {"mesk_scheme", {mesk_uniform_rc_name, mesk_uniform_rc_reason}},
};

const char unknown_reason[] = "unknown result code";

} // namespace

// Walks the enums scanned from the header and looks up each one's functions in the table, then
// walks the table to confirm that each row was found in the header. Either side missing an entry
// is a failure.
TEST(ResultCodes, EveryEnumeratorOfEveryFamilyHasItsNameAndAReasonOfItsOwn) {
    const auto enums = header_enums();
    std::size_t checked = 0;
    std::map<std::string, std::set<std::string>> reasons; // by family, to find repeats
    for (const auto &[type, items] : enums) {
        // An enum without the _rc ending may lack a row and is then skipped; one with the ending
        // fails here first.
        if (type.ends_with("_rc")) {
            EXPECT_TRUE(families.contains(type)) << type << " has no names or reasons";
        }
        const auto family = families.find(type);
        if (family == families.end()) continue;
        EXPECT_FALSE(items.empty()) << type;
        for (const enumerator &e : items) {
            EXPECT_STREQ(family->second.name(e.value), e.name.c_str()) << type;
            const std::string reason = family->second.reason(e.value);
            EXPECT_NE(reason, unknown_reason) << e.name;
            // One line of plain text: no line breaks, no final full stop, not too long to
            // follow a name and an offset on a terminal line.
            ASSERT_FALSE(reason.empty()) << e.name;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << e.name;
            // back() needs a non-empty string, which is why the emptiness check above is an ASSERT
            // that leaves the test.
            EXPECT_NE(reason.back(), '.') << e.name;
            EXPECT_LE(reason.size(), 100u) << e.name;
            // insert() reports false when the family already has this text. The sets are kept per
            // family, so two families may share a reason.
            EXPECT_TRUE(reasons[type].insert(reason).second)
                << e.name << " repeats the reason \"" << reason << "\"";
            ++checked;
        }
    }
    // The scan itself must have found the families, or the test above proves nothing.
    for (const auto &[type, functions] : families)
        EXPECT_TRUE(enums.contains(type)) << type;
    // A floor on the total catches an enumerator pattern that still matches something in each
    // family but misses much of the header.
    EXPECT_GT(checked, 100u);
}

TEST(ResultCodes, UpdateGivesTheIndexCodesItPassesOnTheirIndexTexts) {
    // These numbers must read the same through both parsers' functions, so a caller sees one text
    // for a code whichever parser returned it.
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

TEST(ResultCodes, CodesOutsideAFamilyGetTheFixedTexts) {
    for (const auto &[type, f] : families) {
        // The extremes matter as well as the merely large values: a lookup that used the code as
        // an unchecked index, or negated it, would go wrong at INT32_MIN.
        for (int32_t rc : {INT32_MIN, -9999, 9999, INT32_MAX}) {
            EXPECT_STREQ(f.name(rc), "(unknown)") << type;
            EXPECT_STREQ(f.reason(rc), unknown_reason) << type;
        }
    }
    // Gaps inside a family.
    EXPECT_STREQ(mesk_parse_list_rc_name(-2), "(unknown)");
    EXPECT_STREQ(mesk_parse_list_rc_reason(-2), unknown_reason);
    EXPECT_STREQ(mesk_parse_rc_name(0), "(unknown)");
    EXPECT_STREQ(mesk_parse_rc_reason(0), unknown_reason);
}

// The C++ layer's errors give the C API's texts for its families and texts of their own for
// the layer's codes.
TEST(ResultCodes, LayerErrorsCarryTheSameTexts) {
    struct family {
        mesk::error_source source;
        int32_t code;
        name_function name, reason;
    };
    // Each row pairs an error source with the C functions that should serve it; an error sent to
    // the wrong family's functions would give different texts. The parse_update row uses an index
    // code on purpose, to cover the codes passed on.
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
        // 9999 is in none of these families, so the fixed text has to come through the C++ layer
        // as well.
        const mesk::error unknown{f.source, 9999, 0};
        EXPECT_STREQ(unknown.reason(), unknown_reason);
    }
    std::set<std::string> layer_reasons;
    // This list is written by hand, unlike the header scan, so a new layer code is tested only
    // once it is added here.
    for (mesk::errc code : {mesk::errc::value_limit, mesk::errc::buffer_limit,
                            mesk::errc::truncated, mesk::errc::unframed_value,
                            mesk::errc::bad_type, mesk::errc::unframed_element,
                            mesk::errc::name_limit, mesk::errc::digits_limit}) {
        const mesk::error e = mesk::layer_error(code);
        EXPECT_STRNE(e.name(), "(unknown)");
        EXPECT_STRNE(e.reason(), unknown_reason) << e.name();
        // One set for the whole loop, so two layer codes with the same reason fail.
        EXPECT_TRUE(layer_reasons.insert(e.reason()).second) << e.name();
    }
    // A default-constructed error means that nothing failed, and its text must differ from the one
    // for an unrecognized code.
    EXPECT_STREQ(mesk::error{}.reason(), "no error");
    EXPECT_STREQ(mesk::layer_error(static_cast<mesk::errc>(-99)).reason(), unknown_reason);
}
