// Reading decimal lengths: the parsers' one reader against a plain byte loop, for every byte
// that can stop the digits, at every digit count, with the buffer ending anywhere behind them.
#include "../src/parse_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

struct reference_read {
    mesk::decimal_read result;
    std::uint64_t value;
    std::uint64_t cursor;
};

reference_read byte_by_byte(const std::string &buffer, std::uint64_t from) {
    std::uint64_t value = 0, at = from;
    for (; at < buffer.size() && buffer[at] >= '0' && buffer[at] <= '9'; ++at) {
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<unsigned>(buffer[at] - '0'), &value))
            return {mesk::decimal_read::overflow, 0, at};
    }
    return {at < buffer.size() ? mesk::decimal_read::done : mesk::decimal_read::partial, value, at};
}

// The reader on `buffer` from `from`, checked against the loop; the value is compared where
// the read completed, the cursor always.
void expect_same_read(const std::string &buffer, std::uint64_t from) {
    mesk::input in{buffer.data(), buffer.size(), from};
    std::uint64_t value = 0;
    const mesk::decimal_read result = in.read_decimal(value);
    const reference_read expected = byte_by_byte(buffer, from);
    ASSERT_EQ(result, expected.result) << '"' << buffer << "\" from " << from;
    ASSERT_EQ(in.cursor, expected.cursor) << '"' << buffer << "\" from " << from;
    if (result == mesk::decimal_read::done) {
        ASSERT_EQ(value, expected.value) << '"' << buffer << '"';
    }
}

TEST(DecimalRead, EveryStopperAtEveryDigitCount) {
    const std::string digits = "90817263549081726354";
    for (size_t count = 0; count <= digits.size(); ++count) {
        for (int stopper = 0; stopper < 256; ++stopper) {
            // The stopper, then bytes that are digits (which must not be read on) or not.
            for (const char *tail :
                 {"", "7", "12345678", "\n|\n", "\xff\xff\xff\xff\xff\xff\xff"}) {
                // Appended rather than concatenated: gcc 12 at -O3 warns falsely
                // (-Wrestrict) on the chain of operator+.
                std::string buffer = "x";
                buffer.append(digits, 0, count);
                buffer.push_back(static_cast<char>(stopper));
                buffer.append(tail);
                for (size_t end = 1; end <= buffer.size(); ++end)
                    expect_same_read(buffer.substr(0, end), 1);
            }
        }
    }
}

TEST(DecimalRead, OverflowAndRandomRuns) {
    for (const char *text : {"18446744073709551615\n", "18446744073709551616\n",
                             "00000000000000000000018446744073709551615\t", "99999999999999999999",
                             "0000000\n", "00000000\n", "1844674407370955161\n"})
        expect_same_read(text, 0);
    std::mt19937_64 random(17);
    for (int i = 0; i < 200000; ++i) {
        std::string buffer;
        const size_t size = random() % 24;
        for (size_t k = 0; k < size; ++k)
            buffer += random() % 4 != 0 ? static_cast<char>('0' + random() % 10)
                                        : static_cast<char>(random());
        for (size_t from = 0; from <= buffer.size(); from += 1 + random() % 3)
            expect_same_read(buffer, from);
    }
}

} // namespace
