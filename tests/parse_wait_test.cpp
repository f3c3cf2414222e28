// What the packet parser waits for after asking for more input: the run in which the input
// ended and the bytes that can end it; looking for them among new bytes only; and a loop
// that calls the parser again only once they have come needs a number of calls that does not
// grow with an element's length, however the input is cut.
#include "mesk.h"

#include "support/packet_run.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

// Each input is read until the parser asks for more; then it waits as given.
struct waiting_case {
    std::string input;
    std::uint8_t flags;
    std::int32_t until;
    std::uint64_t run, scan; // from the cursor
};

TEST(ParseWait, SaysWhatThePendingElementWaitsFor) {
    constexpr std::int32_t byte = MESK_PARSE_WAIT_BYTE, name = MESK_PARSE_WAIT_NAME_END,
                           digits = MESK_PARSE_WAIT_DIGITS_END, line = MESK_PARSE_WAIT_NEWLINE,
                           end = MESK_PARSE_WAIT_TERMINATOR;
    const waiting_case cases[] = {
        {"", 0, byte, 0, 0},
        {":", 0, byte, 1, 1},
        {":_nam", 0, name, 1, 5},
        {":_a\t", 0, line, 4, 4},
        {":_a\tval", 0, line, 4, 7},
        {":_a\tb\n", 0, byte, 1, 1},       // back on the "\n" after the modifier
        {":_a\tb\n:_c\tdd", 0, line, 5, 7}, // from that "\n"
        {":_a\tb\n12", 0, digits, 0, 2},    // the length line, from its first digit
        {"00012", 0, digits, 0, 5},
        {"\n", 0, byte, 0, 0},
        {"\n=", 0, byte, 1, 1}, // a state operation or a modifier: one more byte decides
        {"\n:_e", 0, name, 1, 3},
        {"\n:_e ", 0, byte, 4, 4},
        {"\n:_e 12", 0, digits, 4, 6},
        {"5\n:_e 12", 0, digits, 4, 6},
        {"\n:_e 3\tab", 0, byte, 0, 0}, // a value with its length comes in pieces
        {"\n:_e\tab", 0, line, 4, 6},
        {"\n:_e\tab\n:_f\t", 0, line, 5, 5},
        {"\n_me", 0, name, 0, 3},
        {"\n_m\n", 0, byte, 3, 3},
        {"\n_m\n|", 0, byte, 4, 4}, // "|\n" would end an empty body
        {"\n_m\nab", 0, end, 3, 3},
        {"\n_m\nbody\n|", 0, end, 3, 7},
        {"9\n_m\nab", 0, byte, 0, 0}, // a body under a content length comes in pieces
        {"\nraw\n|", MESK_PARSE_RAW_CONTENT, end, 0, 3},
        {":_a\tb\n|", 0, byte, 1, 1},
    };
    for (const waiting_case &c : cases) {
        SCOPED_TRACE(escaped(c.input));
        mesk_parse_state state;
        mesk_parse_state_init(&state, c.flags);
        mesk_parse_buffer_set(&state, c.input.data(), c.input.size());
        char oper;
        mesk_string name_out, value;
        int rc;
        while ((rc = mesk_parse(&state, &oper, &name_out, &value)) > MESK_PARSE_NEED_MORE) {
        }
        ASSERT_EQ(rc, MESK_PARSE_NEED_MORE);
        const mesk_parse_wait w = mesk_parse_waiting(&state);
        EXPECT_EQ(w.until, c.until);
        EXPECT_EQ(w.run, c.run);
        EXPECT_EQ(w.scan, c.scan);
    }
}

TEST(ParseWait, FindsTheBytesThatEndTheRunAmongNewBytesOnly) {
    struct finding {
        std::int32_t until;
        std::uint64_t run, scan;
        std::string data;
        std::uint64_t found, scan_after;
    };
    const finding cases[] = {
        {MESK_PARSE_WAIT_BYTE, 3, 3, "abc", 3, 3},
        {MESK_PARSE_WAIT_BYTE, 3, 3, "abcd", 3, 3},
        {MESK_PARSE_WAIT_NAME_END, 1, 3, ":_ab_9", 6, 6},
        {MESK_PARSE_WAIT_NAME_END, 1, 3, ":_ab\t", 4, 4},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 2, "1234", 4, 4},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 2, "12x4", 2, 2},
        // The twentieth significant digit may overflow: the parser must see it; leading
        // zeros count for nothing, also when they were looked at before.
        {MESK_PARSE_WAIT_DIGITS_END, 0, 4, "18446744073709551616", 19, 19},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 25, "0000018446744073709551616", 25, 25},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 25, "00000184467440737095516160", 25, 25},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 0, "0000000000000000000000001x", 25, 25},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 19, "18446744073709551615", 19, 19},
        {MESK_PARSE_WAIT_DIGITS_END, 0, 20, "184467440737095516150", 20, 20},
        // A "\n" before the scan was looked at already and is not found again.
        {MESK_PARSE_WAIT_NEWLINE, 4, 6, ":_a\t\nbcd", 8, 8},
        {MESK_PARSE_WAIT_NEWLINE, 4, 6, ":_a\tbcd\n", 7, 7},
        // A terminator may straddle the old and the new bytes; its "\n" is found.
        {MESK_PARSE_WAIT_TERMINATOR, 3, 6, "_m\nabc\n|", 8, 6},
        {MESK_PARSE_WAIT_TERMINATOR, 3, 6, "_m\nabc\n|\n", 6, 6},
        {MESK_PARSE_WAIT_TERMINATOR, 3, 3, "_m\nab\n|\n", 5, 5},
        {MESK_PARSE_WAIT_TERMINATOR, 3, 3, "_m\na\n\n\n", 7, 5},
        {MESK_PARSE_WAIT_TERMINATOR, 3, 3, "_m\nab", 5, 3}, // never before the run
    };
    for (const finding &c : cases) {
        SCOPED_TRACE(escaped(c.data) + " until " + std::to_string(c.until));
        mesk_parse_wait w{c.run, c.scan, c.until};
        EXPECT_EQ(mesk_parse_wait_find(&w, c.data.data(), c.data.size()), c.found);
        EXPECT_EQ(w.scan, c.scan_after);
        EXPECT_EQ(w.run, c.run);
    }
}

// Every element kind without an announced length, `n` bytes long, in a packet of its own.
std::vector<std::string> long_elements(std::size_t n) {
    const std::string x(n, 'x'), digits(n, '0');
    return {
        ":_r\t" + x + "\n|\n",              // routing value
        ":_" + x + "\tv\n|\n",              // modifier name
        digits + "3\n_m\n|\n",              // content length
        "\n:_e\t" + x + "\n|\n",            // entity value
        "\n:_e " + digits + "1\tv\n|\n",    // value length
        "\n_" + x + "\n|\n",                // method
        "\n_m\n" + std::string(n, '\n') + "|\n", // body of newlines
    };
}

TEST(ParseWait, CallsDoNotGrowWithTheElement) {
    // Lengths 7 * 200 apart, so that 7-byte chunks fall alike on what follows the element.
    const std::vector<std::string> short_ones = long_elements(50), long_ones = long_elements(1450);
    for (std::size_t i = 0; i < short_ones.size(); ++i) {
        SCOPED_TRACE(escaped(short_ones[i]));
        for (std::size_t chunk : {1, 7}) {
            const auto calls = [chunk](const std::string &wire, bool waits) {
                std::vector<std::size_t> cuts;
                for (std::size_t at = chunk; at < wire.size(); at += chunk)
                    cuts.push_back(at);
                const packet_run run =
                    run_packet_parser(wire, cuts, 0, MESK_PART_ROUTING_HEADER, 0, waits);
                EXPECT_EQ(run.fault, "");
                EXPECT_EQ(run.events.back().rc, MESK_PARSE_PACKET_DONE);
                return run.calls;
            };
            const std::size_t few = calls(short_ones[i], true);
            EXPECT_EQ(calls(long_ones[i], true), few) << "chunk " << chunk;
            EXPECT_LT(few, 16u);
            // Called after every chunk, the parser reads the element again each time.
            EXPECT_GT(calls(long_ones[i], false), 1450 / chunk);
        }
    }
}

} // namespace
