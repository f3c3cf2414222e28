// Byte search.
#include "mesk.h"

#include "support/guarded_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Marks a search with no match. A real offset is zero or more, so -1 cannot be mistaken for one.
constexpr std::ptrdiff_t none = -1;

// An empty needle is expected to find nothing, even in an empty haystack, where std::string::find
// would report 0.
TEST(Memmem, Table) {
    const struct {
        std::string_view haystack, needle;
        std::ptrdiff_t found;
    } cases[] = {
        {std::string_view("abc\n|\nd", 7), "\n|\n", 3},
        {"", "a", none},
        {"", "", none},
        {"abc", "", none},
        {"ab", "abc", none},
        {"abcabc", "c", 2},
        {"aab", "ab", 1},
        {"abab", "bab", 1},
        {"abc", "abc", 0},
        {"abc", "abd", none},
        {"abc", "z", none},
        {std::string_view("a\0b\0c", 5), std::string_view("\0c", 2), 3},
        {"xxxxxxxxy", "xy", 7},
    };
    for (const auto &c : cases) {
        // The haystack ends at an inaccessible page, so reading past it would fault.
        const mesk_test::guarded_buffer hay(c.haystack);
        const char *hit = mesk_memmem(hay.data(), hay.size(), c.needle.data(), c.needle.size());
        SCOPED_TRACE(testing::PrintToString(std::string(c.haystack)) + " / " +
                     testing::PrintToString(std::string(c.needle)));
        // The null test comes first, so the subtraction is done only on a pointer into the
        // haystack.
        EXPECT_EQ(hit == nullptr ? none : hit - hay.data(), c.found);
    }
}

// Every needle drawn from a haystack is found at its first occurrence, as std::string finds it.
TEST(Memmem, AgreesWithStringFind) {
    const std::string haystack = "abaababaabaaabbbabab\n|\n|\n\n|";
    for (size_t start = 0; start < haystack.size(); ++start) {
        // Lengths start at 1 because the two searches differ on an empty needle: the table above
        // expects no match, while find returns the start position.
        for (size_t length = 1; start + length <= haystack.size(); ++length) {
            const std::string needle = haystack.substr(start, length);
            const char *hit = mesk_memmem(haystack.data(), haystack.size(), needle.data(), length);
            // This has to be an ASSERT: it leaves the test on a null hit, before the next line
            // subtracts from it.
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(static_cast<size_t>(hit - haystack.data()), haystack.find(needle));
        }
    }
}

} // namespace
