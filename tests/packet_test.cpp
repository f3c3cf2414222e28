// Packet assembly: length decisions and exact sizes.
#include "mesk.h"

#include "../src/digits.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

// Its line takes 14 bytes: the glyph, 7 for the name, a tab, 4 for the value and a newline. The
// totals in the tests below build on that number.
const mesk_modifier target = modifier(':', "_target", "room", MESK_LENGTH_OMITTED);

struct example_case {
    mesk_length_mode nick_flag;
    std::string_view body;
    mesk_length_mode decided;
    // Counts the state operation, entity modifiers, method and body with their newlines, but
    // neither the length line before them nor the closing "|\n".
    size_t content_length;
    size_t length;
    std::string_view wire;
};

// In the first case the content is 13 + 9 + 6 = 28 bytes for the nick, method and body lines. The
// total is 14 for routing, 3 for "28\n", 28, and 2 for "|\n", which makes 47. Without lengths it
// is 14 + 1 + 26 + 2 = 43, since the length line stays as an empty line.
TEST(PacketAssembly, WorkedExample) {
    const example_case cases[] = {
        {MESK_LENGTH_REQUIRED, "hello", MESK_LENGTH_REQUIRED, 28, 47,
         ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n"},
        {MESK_LENGTH_OMITTED, "hello", MESK_LENGTH_OMITTED, 26, 43,
         ":_target\troom\n\n:_nick\tbob\n_message\nhello\n|\n"},
        {MESK_LENGTH_OMITTED, "hello world", MESK_LENGTH_REQUIRED, 32, 51,
         ":_target\troom\n32\n:_nick\tbob\n_message\nhello world\n|\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire);
        const mesk_modifier nick = modifier(':', "_nick", "bob", c.nick_flag);
        mesk_packet p;
        mesk_packet_init(&p, &target, 1, &nick, 1, "_message", 8, c.body.data(), c.body.size(), 0,
                         MESK_LENGTH_UNDECIDED);
        // The third case shows that the body can force a length on its own: "hello world" has 11
        // bytes, although the nick modifier omits its length.
        EXPECT_EQ(p.flag, c.decided);
        EXPECT_EQ(p.routing_length, 14u);
        EXPECT_EQ(p.content_length, c.content_length);
        EXPECT_EQ(p.length, c.length);
        EXPECT_EQ(rendered(p), c.wire);
    }
}

// Decisions on the body alone, with no entity modifiers.
TEST(PacketAssembly, ContentLengthDecisionByBody) {
    // Two things force a length: a body of 10 bytes or more, and a "|" that would stand alone on a
    // line. "||" and "x|" hold a bar but never form such a line, so they need none.
    const struct {
        std::string_view body;
        mesk_length_mode decided;
    } cases[] = {
        {"", MESK_LENGTH_OMITTED},
        {"|", MESK_LENGTH_REQUIRED},
        {"||", MESK_LENGTH_OMITTED},
        {"123456789", MESK_LENGTH_OMITTED},
        {"1234567890", MESK_LENGTH_REQUIRED},
        {"a\n|\nb", MESK_LENGTH_REQUIRED},
        {"\n|\n", MESK_LENGTH_REQUIRED},
        // The method line's "\n" before and the body's own "\n" after complete a terminator.
        {"|\nx", MESK_LENGTH_REQUIRED},
        {"|\n", MESK_LENGTH_REQUIRED},
        {"x\n|", MESK_LENGTH_REQUIRED},
        {"\n|", MESK_LENGTH_REQUIRED},
        {"|x", MESK_LENGTH_OMITTED},
        {"x|", MESK_LENGTH_OMITTED},
        {"\n", MESK_LENGTH_OMITTED},
        {"\n\n", MESK_LENGTH_OMITTED},
        {"x\n", MESK_LENGTH_OMITTED},
        {"\nx", MESK_LENGTH_OMITTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.body)));
        mesk_packet p;
        mesk_packet_init(&p, nullptr, 0, nullptr, 0, "_m", 2, c.body.data(), c.body.size(), 0,
                         MESK_LENGTH_UNDECIDED);
        // Asking again on the finished packet must give the same answer that init stored in the
        // flag.
        EXPECT_EQ(mesk_packet_length_check(&p), c.decided);
        EXPECT_EQ(p.flag, c.decided);
    }
}

TEST(PacketAssembly, EntityFlagsDecideEvenForEmptyValues) {
    // A length on an entity modifier calls for a content length too, and an undecided flag counts
    // as one. The empty body would otherwise leave the length out.
    for (mesk_length_mode flag : {MESK_LENGTH_UNDECIDED, MESK_LENGTH_REQUIRED}) {
        const mesk_modifier empty = modifier(':', "_x", "", flag);
        mesk_packet p;
        mesk_packet_init(&p, nullptr, 0, &empty, 1, "_m", 2, "", 0, 0, MESK_LENGTH_UNDECIDED);
        EXPECT_EQ(p.flag, MESK_LENGTH_REQUIRED);
        // The 8 is 5 bytes for ":_x\t\n" and 3 for "_m\n".
        EXPECT_EQ(rendered(p), "8\n:_x\t\n_m\n|\n"); // the modifier line itself carries no length
    }
}

TEST(PacketAssembly, GivenFlagsAreKept) {
    const std::string_view body = "a\n|\nb";
    mesk_packet p;
    // Left undecided, this body would get a length because of its "|" line. Init does not override
    // a flag the caller has chosen, so the caller answers for whether the packet can be read back.
    mesk_packet_init(&p, nullptr, 0, nullptr, 0, "_m", 2, body.data(), body.size(), 0,
                     MESK_LENGTH_OMITTED);
    EXPECT_EQ(p.flag, MESK_LENGTH_OMITTED);
    // The opposite choice is kept as well: "x" needs no length, yet the 5 bytes of "_m\nx\n" are
    // announced.
    mesk_packet_init(&p, nullptr, 0, nullptr, 0, "_m", 2, "x", 1, 0, MESK_LENGTH_REQUIRED);
    EXPECT_EQ(p.flag, MESK_LENGTH_REQUIRED);
    EXPECT_EQ(rendered(p), "5\n_m\nx\n|\n");
}

TEST(PacketAssembly, ShapesWithoutBody) {
    mesk_packet p;
    // With neither routing nor content there is no length line at all, even though the flag asks
    // for one. Only the terminator is left.
    mesk_packet_init(&p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, MESK_LENGTH_REQUIRED);
    EXPECT_EQ(p.length, 2u);
    EXPECT_EQ(rendered(p), "|\n");

    // Routing without content also drops the empty length line, so the total is just 14 + 2.
    mesk_packet_init(&p, &target, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, MESK_LENGTH_UNDECIDED);
    EXPECT_EQ(p.content_length, 0u);
    EXPECT_EQ(p.length, p.routing_length + 2);
    EXPECT_EQ(rendered(p), ":_target\troom\n|\n");

    // A state operation alone already counts as content. It brings the empty length line with it:
    // 14 + 1 + 2 + 2 = 19.
    mesk_packet_init(&p, &target, 1, nullptr, 0, nullptr, 0, nullptr, 0, '=',
                     MESK_LENGTH_UNDECIDED);
    EXPECT_EQ(p.flag, MESK_LENGTH_OMITTED);
    EXPECT_EQ(p.content_length, 2u);
    EXPECT_EQ(p.length, 19u);
    EXPECT_EQ(rendered(p), ":_target\troom\n\n=\n|\n");

    // A missing body leaves no empty line after the method. The newline at the start is the empty
    // length line, as there are no routing modifiers before it.
    mesk_packet_init(&p, nullptr, 0, nullptr, 0, "_m", 2, nullptr, 0, 0, MESK_LENGTH_UNDECIDED);
    EXPECT_EQ(rendered(p), "\n_m\n|\n");
}

TEST(PacketAssembly, StateOperationIsWidenedWithItsSign) {
    mesk_packet p;
    // The byte 0xe9 is 233 unsigned and 233 - 256 = -23 signed. The record holds the signed value,
    // while rendering writes the original byte back.
    mesk_packet_init(&p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, static_cast<char>(0xe9),
                     MESK_LENGTH_OMITTED);
    EXPECT_EQ(p.stateop, -23);
    EXPECT_EQ(rendered(p), "\n\xe9\n|\n");
}

// Raw content is counted and written as given, with no newline added. The 10-byte rule for bodies
// does not apply to it: the first case has 26 bytes and still goes without a length.
TEST(PacketAssembly, RawContentDecision) {
    const struct {
        std::string_view content;
        mesk_length_mode decided;
        std::string_view wire;
    } cases[] = {
        {":_nick\tbob\n_message\nhello\n", MESK_LENGTH_OMITTED,
         ":_target\troom\n\n:_nick\tbob\n_message\nhello\n|\n"},
        {"a\n|\nb\n", MESK_LENGTH_REQUIRED, ":_target\troom\n6\na\n|\nb\n|\n"},
        {"|\nx\n", MESK_LENGTH_REQUIRED, ":_target\troom\n4\n|\nx\n|\n"},
        // Without a final "\n" a reader could not find the end of the content by scanning.
        {"_m\nx", MESK_LENGTH_REQUIRED, ":_target\troom\n4\n_m\nx|\n"},
        {"\n", MESK_LENGTH_OMITTED, ":_target\troom\n\n\n|\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.content)));
        mesk_packet p;
        mesk_packet_init_raw(&p, &target, 1, c.content.data(), c.content.size(),
                             MESK_LENGTH_UNDECIDED);
        EXPECT_EQ(p.flag, c.decided);
        EXPECT_EQ(p.content_length, c.content.size());
        // For "_m\nx" this is 14 + 2 + 4 + 2 = 22, with the closing "|" directly after the "x".
        EXPECT_EQ(p.length, c.wire.size());
        EXPECT_EQ(rendered(p), c.wire);
    }
}

TEST(PacketAssembly, LengthSetAfterChange) {
    const mesk_modifier nick = modifier(':', "_nick", "bob", MESK_LENGTH_REQUIRED);
    mesk_packet p;
    mesk_packet_init(&p, &target, 1, &nick, 1, "_message", 8, "hello", 5, 0, MESK_LENGTH_UNDECIDED);
    // Changing a field leaves the stored lengths as they were, here still 47 in total, until
    // mesk_packet_length_set counts again.
    p.body = str("hello there, everyone");
    // The new body has 21 bytes, so the content is 13 + 9 + 22 = 44 and the total 14 + 3 + 44 + 2
    // = 63.
    EXPECT_EQ(mesk_packet_length_set(&p), 63u);
    EXPECT_EQ(rendered(p),
              ":_target\troom\n44\n:_nick 3\tbob\n_message\nhello there, everyone\n|\n");
}

// Assembly writes every field of the record, whatever the record held before: the same
// packet assembled into a record of zeros and into one of leftover bytes.
bool same_packet(const mesk_packet &a, const mesk_packet &b) {
    // Compares the pointers, not the bytes, so both records must refer to the very same memory of
    // the caller. That memory has to outlive the packet.
    const auto same_string = [](const mesk_string &x, const mesk_string &y) {
        return x.length == y.length && x.data == y.data;
    };
    // Fields are compared one by one because a memcmp would also see padding, which assembly need
    // not write. A field added to mesk_packet has to be added here too.
    return a.routing.count == b.routing.count && a.routing.modifiers == b.routing.modifiers &&
           a.entity.count == b.entity.count && a.entity.modifiers == b.entity.modifiers &&
           same_string(a.method, b.method) && same_string(a.body, b.body) &&
           same_string(a.content, b.content) && a.routing_length == b.routing_length &&
           a.content_length == b.content_length && a.length == b.length &&
           a.stateop == b.stateop && a.flag == b.flag;
}

TEST(PacketAssembly, EveryFieldIsWritten) {
    const mesk_modifier nick = modifier(':', "_nick", "bob", MESK_LENGTH_OMITTED);
    const std::string_view raw = ":_nick\tbob\n_message\nhello\n";
    // The unary plus turns each lambda into a plain function pointer. That gives them one common
    // type, which the deduced initializer list needs, and is why unused parameters stay in the
    // signatures. They can't capture, so nick and raw are passed in.
    const auto assemblies = {
        +[](mesk_packet *p, const mesk_modifier *m, std::string_view) {
            mesk_packet_init(p, &target, 1, m, 1, "_message", 8, "hello", 5, '=',
                             MESK_LENGTH_UNDECIDED);
        },
        +[](mesk_packet *p, const mesk_modifier *, std::string_view) {
            mesk_packet_init(p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                             MESK_LENGTH_OMITTED);
        },
        +[](mesk_packet *p, const mesk_modifier *, std::string_view content) {
            mesk_packet_init_raw(p, &target, 1, content.data(), content.size(),
                                 MESK_LENGTH_UNDECIDED);
        },
        +[](mesk_packet *p, const mesk_modifier *, std::string_view) {
            mesk_packet_init_raw(p, nullptr, 0, nullptr, 0, MESK_LENGTH_REQUIRED);
        },
    };
    for (const auto &assemble : assemblies) {
        mesk_packet clean, dirty;
        std::memset(&clean, 0, sizeof clean);
        // A field that assembly skipped would keep the 0xa5 bytes here and zeros in the other
        // record, and so show up as a difference.
        std::memset(&dirty, 0xa5, sizeof dirty);
        assemble(&clean, &nick, raw);
        assemble(&dirty, &nick, raw);
        EXPECT_TRUE(same_packet(clean, dirty));
    }
    mesk_routed_packet clean, dirty;
    std::memset(&clean, 0, sizeof clean);
    std::memset(&dirty, 0xa5, sizeof dirty);
    for (mesk_routed_packet *p : {&clean, &dirty})
        mesk_routed_init(p, "x", 1, &nick, 1, "_message", 8, "hello", 5, 0, MESK_LENGTH_UNDECIDED);
    EXPECT_TRUE(same_packet(clean.packet, dirty.packet));
    // The routed record has a total of its own beside the packet's, which same_packet does not
    // see.
    EXPECT_EQ(clean.length, dirty.length);
    for (mesk_routed_packet *p : {&clean, &dirty})
        mesk_routed_init_raw(p, "x", 1, raw.data(), raw.size(), MESK_LENGTH_UNDECIDED);
    EXPECT_TRUE(same_packet(clean.packet, dirty.packet));
    EXPECT_EQ(clean.length, dirty.length);
}

TEST(ModifierLength, Examples) {
    // With its length, ":_nick 3\tbob\n" takes 13 bytes and without it 11. An undecided flag is
    // counted as if the length were written. An empty value gets no length under either flag, so
    // both give 8.
    const struct {
        mesk_modifier m;
        size_t length;
    } cases[] = {
        {modifier(':', "_nick", "bob", MESK_LENGTH_REQUIRED), 13},
        {modifier(':', "_nick", "bob", MESK_LENGTH_UNDECIDED), 13},
        {modifier(':', "_nick", "bob", MESK_LENGTH_OMITTED), 11},
        {modifier(':', "_nick", "", MESK_LENGTH_REQUIRED), 8},
        {modifier(':', "_nick", "", MESK_LENGTH_OMITTED), 8},
        {modifier('+', "_x", "0123456789", MESK_LENGTH_REQUIRED), 18},
        {modifier(':', "_target", "room", MESK_LENGTH_UNDECIDED), 16},
        {modifier(':', "", "", MESK_LENGTH_REQUIRED), 2},
        {modifier(':', "", "abc", MESK_LENGTH_OMITTED), 2},
        {modifier(':', "", "abc", MESK_LENGTH_REQUIRED), 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mesk_modifier_length(&c.m), c.length);
}

TEST(ModifierLength, LengthsBeyond32Bits) {
    // Only lengths are counted: the value's bytes are never looked at.
    mesk_modifier m = modifier(':', "_x", "", MESK_LENGTH_REQUIRED);
    // The length is 2^32, which a 32-bit count would wrap to 0. The pointer leads to a few bytes
    // only, so this modifier must not be rendered.
    m.value = mesk_string{4294967296u, "never read"};
    // Besides the value there are 16 bytes: glyph, two for the name, a space, ten digits, tab and
    // newline.
    EXPECT_EQ(mesk_modifier_length(&m), 2 + 4294967296u + 3 + 10 + 1);

    mesk_packet p;
    mesk_packet_init(&p, nullptr, 0, &m, 1, "_m", 2, nullptr, 0, 0, MESK_LENGTH_UNDECIDED);
    // The modifier line is the value plus 16, and "_m\n" adds 3. The sum still has ten digits,
    // hence the 10 + 1 for the length line below.
    const size_t content = 4294967296u + 16 + 3;
    EXPECT_EQ(p.content_length, content);
    EXPECT_EQ(p.length, content + 10 + 1 + 2);
}

TEST(DigitCount, ExactForEveryMagnitude) {
    EXPECT_EQ(mesk::digit_count(0), 1u);
    EXPECT_EQ(mesk::digit_count(9), 1u);
    EXPECT_EQ(mesk::digit_count(999999999999999999u), 18u);
    EXPECT_EQ(mesk::digit_count(UINT64_MAX), 20u);
    std::uint64_t power = 1;
    // Each round tests both ends of one digit count, such as 100 and 999 for three. It must stop
    // at 19: the power is then 10^19, which still fits in 64 bits, while 10^20 would not.
    for (size_t digits = 1; digits <= 19; ++digits) {
        EXPECT_EQ(mesk::digit_count(power), digits);
        EXPECT_EQ(mesk::digit_count(power * 10 - 1), digits);
        EXPECT_EQ(std::to_string(power * 10 - 1).size(), digits);
        power *= 10;
    }
    EXPECT_EQ(mesk::digit_count(power), 20u); // 10^19
    EXPECT_EQ(mesk_digit_count(power), 20u);
    EXPECT_EQ(mesk_digit_count(999999999999999999u), 18u);
    EXPECT_EQ(mesk_digit_count(0), 1u);
}

TEST(DigitCount, WriteDecimalMatchesStandardFormatting) {
    for (std::uint64_t n :
         {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{10}, std::uint64_t{2147483648u},
          std::uint64_t{999999999999999999u}, std::uint64_t{UINT64_MAX}}) {
        // The largest 64-bit value has 20 digits, so 21 bytes leave one spare.
        char out[21] = {};
        const char *end = mesk::write_decimal(out, n);
        // The text is taken up to the returned end pointer, so the test does not depend on a
        // terminating NUL.
        EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), std::to_string(n));
    }
}

} // namespace
