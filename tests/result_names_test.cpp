// The result code names against the header itself: every enumerator of every result family
// must come back under its own spelling, so a code added to the header without its row fails.
#include "mesk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using name_function = const char *(*)(int32_t);

struct enumerator {
    std::string name;
    int32_t value;
};

// Every `typedef enum x { A = 1, ... } x;` of the header, by enum name.
std::map<std::string, std::vector<enumerator>> header_enums() {
    std::ifstream file(MESK_HEADER_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const std::regex block(R"(typedef enum (\w+) \{([^}]*)\} \1;)");
    const std::regex item(R"((MESK_\w+) = (-?\d+))");
    std::map<std::string, std::vector<enumerator>> enums;
    for (std::sregex_iterator b(header.begin(), header.end(), block), end; b != end; ++b) {
        const std::string body = (*b)[2];
        auto &items = enums[(*b)[1]];
        for (std::sregex_iterator i(body.begin(), body.end(), item); i != end; ++i)
            items.push_back({(*i)[1], static_cast<int32_t>(std::stol((*i)[2]))});
    }
    return enums;
}

const std::map<std::string, name_function> families = {
    {"mesk_render_rc", mesk_render_rc_name},
    {"mesk_parse_rc", mesk_parse_rc_name},
    {"mesk_parse_list_rc", mesk_parse_list_rc_name},
    {"mesk_parse_dict_rc", mesk_parse_dict_rc_name},
    {"mesk_parse_index_rc", mesk_parse_index_rc_name},
    {"mesk_parse_update_rc", mesk_parse_update_rc_name},
    {"mesk_inherits_rc", mesk_inherits_rc_name},
    {"mesk_matches_rc", mesk_matches_rc_name},
    {"mesk_text_rc", mesk_text_rc_name},
    {"mesk_packet_check_rc", mesk_packet_check_rc_name},
    {"mesk_uniform_rc", mesk_uniform_rc_name},
    {"mesk_scheme", mesk_uniform_rc_name},
};

} // namespace

TEST(ResultNames, EveryEnumeratorOfEveryFamilyHasItsOwnName) {
    const auto enums = header_enums();
    std::size_t checked = 0;
    for (const auto &[type, items] : enums) {
        if (type.ends_with("_rc")) {
            EXPECT_TRUE(families.contains(type)) << type << " has no names";
        }
        const auto family = families.find(type);
        if (family == families.end()) continue;
        EXPECT_FALSE(items.empty()) << type;
        for (const enumerator &e : items) {
            EXPECT_STREQ(family->second(e.value), e.name.c_str()) << type;
            ++checked;
        }
    }
    // The scan itself must have found the families, or the test above proves nothing.
    for (const auto &[type, function] : families)
        EXPECT_TRUE(enums.contains(type)) << type;
    EXPECT_GT(checked, 100u);
}

TEST(ResultNames, UpdateNamesTheIndexCodesItPassesOn) {
    for (int32_t rc : {-5, -4, -3, 3, 5, 7, 8, 9, 10})
        EXPECT_STREQ(mesk_parse_update_rc_name(rc), mesk_parse_index_rc_name(rc)) << rc;
    // Index codes the update parser never returns keep no name there.
    for (int32_t rc : {4, 6, 11})
        EXPECT_STREQ(mesk_parse_update_rc_name(rc), "(unknown)") << rc;
}

TEST(ResultNames, CodesOutsideAFamilyGetTheFixedText) {
    for (name_function f :
         {mesk_render_rc_name, mesk_parse_rc_name, mesk_parse_list_rc_name, mesk_parse_dict_rc_name,
          mesk_parse_index_rc_name, mesk_parse_update_rc_name, mesk_inherits_rc_name,
          mesk_matches_rc_name, mesk_text_rc_name, mesk_uniform_rc_name}) {
        for (int32_t rc : {INT32_MIN, -9999, 9999, INT32_MAX})
            EXPECT_STREQ(f(rc), "(unknown)");
    }
    EXPECT_STREQ(mesk_parse_list_rc_name(-2), "(unknown)"); // a gap inside the family
    EXPECT_STREQ(mesk_parse_rc_name(0), "(unknown)");
}
