// What the packet parser waits for after asking for more input: the run in which the input
// ended and the bytes that can end it; looking for them among new bytes only; and a loop
// that calls the parser again only once they have come needs a number of calls that does not
// grow with an element's length, however the input is cut. Also what a caller that limits
// runs needs: the least length a pending run has, the run a fault lies in, and where the
// content-length line stands with how many digits, the same wherever the stream is cut.
#include "mesk.h"

#include "support/packet_run.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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

// Reads `stream` as a receiving caller does, in two pieces cut at `cut`: each buffer is a copy
// of exactly the bytes at hand (so that a look past its end faults under the sanitizers), and
// after MESK_PARSE_NEED_MORE the rest from the cursor is joined with the new bytes. `on_call`
// sees each call: the record before and after it, its code and the stream offset of the
// buffer. Returns the code that ended the reading: an error, or NEED_MORE at the end.
template <class OnCall>
int read_in_two(std::string_view stream, std::size_t cut, std::uint8_t flags, OnCall &&on_call) {
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    std::vector<char> bytes;
    std::uint64_t base = 0;
    const auto set = [&](std::uint64_t from, std::size_t to) {
        bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(from),
                     stream.begin() + static_cast<std::ptrdiff_t>(to));
        mesk_parse_buffer_set(&state, bytes.data(), bytes.size());
        base = from;
    };
    set(0, cut);
    for (;;) {
        const mesk_parse_state before = state;
        char oper;
        mesk_string name, value;
        const int rc = mesk_parse(&state, &oper, &name, &value);
        on_call(before, state, rc, base);
        if (rc < 0) return rc;
        if (rc != MESK_PARSE_NEED_MORE) continue;
        if (base + bytes.size() == stream.size()) return rc;
        set(base + state.cursor, stream.size());
    }
}

// Where a stream's content-length lines stand and how many digits each is written with.
struct length_line {
    std::uint64_t at, digits;
    friend bool operator==(const length_line &, const length_line &) = default;
};

TEST(ParseWait, FindsTheContentLengthLineWhereverTheStreamIsCut) {
    struct sample {
        std::string stream;
        std::uint8_t flags;
        std::vector<length_line> lines;
    };
    const std::string zeros(27, '0');
    const sample samples[] = {
        {"9\n_m\nhello\n|\n", 0, {{0, 1}}},
        {":_t\tr\n0011\n_m\nabcdefg\n|\n", 0, {{6, 4}}},
        {":_t\tr\n:_u\ts\n13\n=\n_m\nabcdefg\n|\n", 0, {{12, 2}}},
        // Without a length, a packet has no line to find; leading zeros count as digits.
        {"\n_m\n|\n:_a\tb\n:_c\td\n" + zeros + "14\n_m\n0123456789\n|\n", 0, {{18, 29}}},
        {"5\n_m\nx\n|\n6\n_m\nxy\n|\n", 0, {{0, 1}, {9, 1}}},
        {"4\nabc\n|\n:_r\tv\n1\n\n|\n", MESK_PARSE_RAW_CONTENT, {{0, 1}, {14, 1}}},
    };
    for (const sample &s : samples) {
        for (std::size_t cut = 0; cut <= s.stream.size(); ++cut) {
            SCOPED_TRACE(escaped(s.stream) + " cut at " + std::to_string(cut));
            std::vector<length_line> found;
            bool seen = false; // this packet's line has been found
            const int last = read_in_two(s.stream, cut, s.flags,
                                         [&](const mesk_parse_state &before,
                                             const mesk_parse_state &after, int rc,
                                             std::uint64_t base) {
                std::uint64_t digits = 99;
                const std::uint64_t at = mesk_parse_length_line(&before, &digits);
                if (before.part == MESK_PART_NEW_PACKET) seen = false;
                const bool readable = before.part == MESK_PART_NEW_PACKET ||
                                      before.part == MESK_PART_ROUTING_HEADER ||
                                      before.part == MESK_PART_LENGTH_LINE;
                EXPECT_EQ(at == UINT64_MAX, !readable);
                if (!readable) {
                    EXPECT_EQ(digits, 0u);
                }
                EXPECT_EQ(mesk_parse_length_line(&before, nullptr), at);
                // The call that has read this packet's line (the record of the one before
                // stays until the next packet begins).
                if (seen || !after.content_length_found ||
                    (rc == MESK_PARSE_NEED_MORE && after.part == MESK_PART_NEW_PACKET))
                    return;
                seen = true;
                ASSERT_TRUE(readable);
                found.push_back({base + before.cursor + at, digits});
            });
            EXPECT_EQ(last, MESK_PARSE_NEED_MORE);
            EXPECT_EQ(found, s.lines);
        }
    }
}

TEST(ParseWait, ThePendingRunIsAsLongAsItsLeastLengthWhenItEndsAtOnce) {
    // Cut anywhere, a pending value or body is at least as long as its least length with the
    // rest of the stream, and exactly as long when the shortest ending follows at once.
    struct sample {
        std::string stream;
        std::uint8_t flags;
    };
    const sample samples[] = {
        {":_t\troom 12\n:_u\t\n\n:_e\tvalue\n_m\nbody\nof\n\n|x\n|\n", 0},
        {"\n_m\n\n\n|\n", 0},
        {"\n_m\na\n|b\n|\n", 0},
        {":_r\tv\n\nraw\n|x\ncontent\n\n|\n", MESK_PARSE_RAW_CONTENT},
        {"\n|\n", MESK_PARSE_RAW_CONTENT},
    };
    std::size_t checked[2] = {0, 0}; // value runs, body runs
    for (const sample &s : samples) {
        for (std::size_t cut = 0; cut <= s.stream.size(); ++cut) {
            SCOPED_TRACE(escaped(s.stream) + " cut at " + std::to_string(cut));
            const std::string prefix = s.stream.substr(0, cut);
            mesk_parse_state state;
            mesk_parse_state_init(&state, s.flags);
            mesk_parse_buffer_set(&state, prefix.data(), prefix.size());
            char oper;
            mesk_string name, value;
            int rc;
            while ((rc = mesk_parse(&state, &oper, &name, &value)) > MESK_PARSE_NEED_MORE) {
            }
            ASSERT_EQ(rc, MESK_PARSE_NEED_MORE);
            const mesk_parse_wait w = mesk_parse_waiting(&state);
            const std::string rest = prefix.substr(static_cast<std::size_t>(state.cursor));
            const std::uint64_t least =
                mesk_parse_wait_length(&w, rest.data(), rest.size(), s.flags);
            if (w.until != MESK_PARSE_WAIT_TERMINATOR) {
                EXPECT_EQ(least, rest.size() - w.run);
            }
            if (w.until != MESK_PARSE_WAIT_NEWLINE && w.until != MESK_PARSE_WAIT_TERMINATOR)
                continue;
            const bool body = w.until == MESK_PARSE_WAIT_TERMINATOR;
            ++checked[body ? 1 : 0];
            // The shortest ending: a "\n", or the terminator with what of it has come.
            std::string ending = body ? "\n|\n" : "\n";
            if (body && rest.size() - w.run >= 2 && rest.substr(rest.size() - 2) == "\n|")
                ending = "\n";
            else if (body && rest.back() == '\n')
                ending = "|\n";
            const auto value_read = [&](const std::string &bytes) {
                mesk_parse_state again = state;
                mesk_parse_buffer_set(&again, bytes.data(), bytes.size());
                int code;
                while ((code = mesk_parse(&again, &oper, &name, &value)) ==
                       MESK_PARSE_STATE_EQUALS) {
                }
                EXPECT_EQ(code, body ? MESK_PARSE_BODY
                                : again.part == MESK_PART_ROUTING_HEADER
                                    ? MESK_PARSE_ROUTING_MODIFIER
                                    : MESK_PARSE_ENTITY_MODIFIER);
                return static_cast<std::uint64_t>(value.length);
            };
            EXPECT_EQ(value_read(rest + ending), least);
            EXPECT_GE(value_read(rest + s.stream.substr(cut)), least);
        }
    }
    EXPECT_GT(checked[0], 10u);
    EXPECT_GT(checked[1], 10u);
}

TEST(ParseWait, NamesTheRunAFaultLiesInWhereverTheStreamIsCut) {
    constexpr std::int32_t byte = MESK_PARSE_WAIT_BYTE, name = MESK_PARSE_WAIT_NAME_END,
                           digits = MESK_PARSE_WAIT_DIGITS_END;
    struct fault {
        std::string stream;
        int rc;
        std::int32_t until;
        std::uint64_t run, length; // where the run begins in the stream, its bytes before the fault
    };
    const fault faults[] = {
        {":_name!x\n|\n", MESK_PARSE_ERR_TAB, name, 1, 5},
        {"\n:_e 2\tabX\n|\n", MESK_PARSE_ERR_NEWLINE, byte, 9, 0},
        {"\n:_e 123x\tv\n|\n", MESK_PARSE_ERR_TAB, digits, 5, 3},
        {"\n:_e 18446744073709551616\tv\n|\n", MESK_PARSE_ERR_VALUE_LENGTH, digits, 5, 19},
        {"\n_method!\n|\n", MESK_PARSE_ERR_METHOD, name, 1, 7},
        {":_t\tr\n0012x\n", MESK_PARSE_ERR_LENGTH_LINE, digits, 6, 4},
        {":_a\tb\nxy\n", MESK_PARSE_ERR_END, byte, 6, 0},
        {"\n:_e\tv\n:\n", MESK_PARSE_ERR_NAME, byte, 8, 0},
        // The byte after a body counted too short, which must be its "\n".
        {"3\n_m\nabcd\n|\n", MESK_PARSE_ERR_END, byte, 5, 0},
    };
    for (const fault &f : faults) {
        for (std::size_t cut = 0; cut <= f.stream.size(); ++cut) {
            SCOPED_TRACE(escaped(f.stream) + " cut at " + std::to_string(cut));
            mesk_parse_wait w{};
            std::uint64_t run = 0, length = 0;
            const int rc = read_in_two(f.stream, cut, 0,
                                       [&](const mesk_parse_state &, const mesk_parse_state &after,
                                           int code, std::uint64_t base) {
                if (code >= 0) return;
                w = mesk_parse_wait_fault(&after);
                run = base + after.element_start + w.run;
                const std::uint64_t before = after.cursor - after.element_start;
                length = before > w.run ? before - w.run : 0;
            });
            EXPECT_EQ(rc, f.rc);
            EXPECT_EQ(w.until, f.until);
            EXPECT_EQ(run, f.run);
            EXPECT_EQ(length, f.length);
        }
    }
}

} // namespace
