// Integer formatting.
#include "mesk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// A base outside 2 to 36 is treated as 10, as the last four rows show. INT32_MIN has its own rows
// because its magnitude does not fit in int32_t.
TEST(Itoa, Table) {
    const struct {
        int32_t value, base;
        const char *text;
    } cases[] = {
        {0, 10, "0"},
        {7, 10, "7"},
        {10, 10, "10"},
        {123, 10, "123"},
        {-123, 10, "-123"},
        {2147483647, 10, "2147483647"},
        {INT32_MIN, 10, "-2147483648"},
        {255, 16, "ff"},
        {255, 2, "11111111"},
        {35, 36, "z"},
        {-255, 16, "-ff"},
        {INT32_MIN, 2, "-10000000000000000000000000000000"},
        {INT32_MIN, 36, "-zik0zk"},
        {5, 0, "5"},
        {5, 1, "5"},
        {42, 37, "42"},
        {42, -16, "42"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[40];
        // The filler makes a write past the terminating zero visible. The longest text, INT32_MIN
        // in base 2, needs 33 characters and the zero.
        std::memset(buffer, '#', sizeof buffer);
        const int32_t count = mesk_itoa(c.value, buffer, c.base);
        EXPECT_EQ(count, static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
        // The zero stands at index count, so the byte after it must still be filler.
        EXPECT_EQ(buffer[count + 1], '#');
        EXPECT_EQ(mesk_itoa(c.value, nullptr, c.base), count);
        // The unprefixed name is the same function for callers that use it.
        char again[40];
        EXPECT_EQ(itoa(c.value, again, c.base), count);
        EXPECT_STREQ(again, c.text);
    }
}

TEST(Itoa, CountsWithoutBuffer) {
    // The minus sign is counted with the five digits.
    EXPECT_EQ(mesk_itoa(-12345, nullptr, 10), 6);
}

TEST(Itoa, AgreesWithStandardFormattingInBase10) {
    // The counter has 64 bits so that the last step can pass INT32_MAX without overflowing.
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 999983) {
        char buffer[16];
        const int32_t value = static_cast<int32_t>(v);
        const int32_t count = mesk_itoa(value, buffer, 10);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), std::to_string(value));
    }
}

} // namespace
