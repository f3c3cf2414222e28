// Packets with a routing header given as rendered bytes: the same bytes, lengths and decisions
// as the packet given by its modifiers, and the header renderer's results.
#include "mesk.h"

#include "support/random_packet.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace mesk_test;

namespace {

// The first `count` routing modifiers of `p` rendered as bytes.
std::string header_bytes(const mesk_modifier *modifiers, size_t count) {
    // The string is sized by mesk_header_length, so the renderer gets exactly the room it asks
    // for. EXPECT rather than ASSERT is needed here because a fatal gtest assertion cannot be used
    // in a function that returns a value. A count of 0 gives an empty string.
    const mesk_header header{count, modifiers};
    std::string out(mesk_header_length(&header), '\0');
    EXPECT_EQ(mesk_render_header(&header, out.data(), out.size()), MESK_RENDER_OK);
    return out;
}

// `rp` assembled again with its first `given` routing lines as bytes and the rest as
// modifiers behind them.
mesk_routed_packet routed(const random_packet &rp, const std::string &head, size_t given) {
    // The result borrows from both arguments: its leftover modifiers point into rp.routing, so rp
    // must not be generated anew, nor head destroyed, while the result is in use.
    const mesk_packet &p = rp.packet;
    mesk_routed_packet r;
    if (rp.raw) {
        mesk_routed_init_raw(&r, head.data(), head.size(), p.content.data, p.content.length,
                             MESK_LENGTH_UNDECIDED);
    } else {
        mesk_routed_init(&r, head.data(), head.size(), p.entity.modifiers, p.entity.count,
                         p.method.data, p.method.length, p.body.data, p.body.length, rp.stateop,
                         MESK_LENGTH_UNDECIDED);
    }
    // The init calls know nothing of the leftover lines, so these are hung on the inner packet and
    // the lengths computed again. With 5 routing lines and given 2, the inner packet gets 3
    // modifiers starting at index 2. When all lines are given as bytes, the lengths from init
    // stand.
    if (given < rp.routing.size()) {
        r.packet.routing = {rp.routing.size() - given, rp.routing.data() + given};
        mesk_routed_length_set(&r);
    }
    return r;
}

// The fixed seed makes a failing round repeatable, and the two traces name the round and the split
// at which it failed.
TEST(RenderRouted, SameBytesAsTheModifierForm) {
    packet_generator generator(20261221);
    random_packet rp;
    for (int round = 0; round < 2000; ++round) {
        generator.next(rp);
        SCOPED_TRACE(round);
        const std::string expected = rendered(rp.packet);
        // No line, half of them and all of them as bytes. The values coincide for short headers:
        // one routing line gives 0, 0 and 1, and none gives 0 three times.
        for (size_t given : {size_t{0}, rp.routing.size() / 2, rp.routing.size()}) {
            SCOPED_TRACE(given);
            const std::string head = header_bytes(rp.routing.data(), given);
            const mesk_routed_packet r = routed(rp, head, given);
            ASSERT_EQ(r.length, rp.packet.length);
            // The flag was passed in as undecided, so equality shows that the choice about the
            // content length does not depend on how the routing lines were supplied.
            ASSERT_EQ(r.packet.flag, rp.packet.flag);
            ASSERT_EQ(r.packet.content_length, rp.packet.content_length);

            std::string out(r.length + 8, '#');
            ASSERT_EQ(mesk_render_routed(&r, out.data(), out.size()), MESK_RENDER_OK);
            ASSERT_EQ(out, expected + std::string(8, '#'));

            // The closing "|\n" makes every length at least 2, so the subtraction cannot wrap.
            std::string short_buffer(r.length - 1, '#');
            ASSERT_EQ(mesk_render_routed(&r, short_buffer.data(), short_buffer.size()),
                      MESK_RENDER_ERR_BUFFER);
            ASSERT_EQ(short_buffer, std::string(r.length - 1, '#'));
        }
    }
}

TEST(RenderRouted, TheInnerPacketStaysAPacketOfItsOwn) {
    const std::string head =
        ":_source\tmesk://example.org/~alice\n:_target\tmesk://example.org/@lobby\n";
    mesk_routed_packet r;
    mesk_routed_init(&r, head.data(), head.size(), nullptr, 0, "_message", 8, "hello", 5, 0,
                     MESK_LENGTH_UNDECIDED);
    // The inner packet has no routing lines of its own, so its text starts with the empty
    // content-length line: 1 + 9 + 6 + 2 = 18 bytes. The head's 70 bytes count only in r.length,
    // which is 88.
    EXPECT_EQ(rendered(r.packet), "\n_message\nhello\n|\n");
    EXPECT_EQ(r.length, head.size() + r.packet.length);
    std::string out(r.length, '\0');
    ASSERT_EQ(mesk_render_routed(&r, out.data(), out.size()), MESK_RENDER_OK);
    EXPECT_EQ(out, head + "\n_message\nhello\n|\n");

    // A relay adds a line of its own behind the forwarded ones.
    const mesk_modifier relay =
        modifier(':', "_source_relay", "mesk://relay.example.net", MESK_LENGTH_OMITTED);
    r.packet.routing = {1, &relay};
    // The call both stores and returns the new length. EXPECT_EQ takes its operands by reference,
    // so r.length is compared after the update: 88 + 40 for the relay line = 128.
    EXPECT_EQ(mesk_routed_length_set(&r), r.length);
    out.assign(r.length, '\0');
    ASSERT_EQ(mesk_render_routed(&r, out.data(), out.size()), MESK_RENDER_OK);
    EXPECT_EQ(out, head + ":_source_relay\tmesk://relay.example.net\n\n_message\nhello\n|\n");
}

// With a body long enough that the wide copy has room to write past its pieces: a refused
// packet still leaves every byte after the point where it stops as it was.
TEST(RenderRouted, Errors) {
    const std::string head = ":_source\tmesk://example.org/~alice\n:_target\troom\n";
    const std::string body(100, 'b');
    // The sigil is written before the empty name is noticed, which is why the expected texts for
    // the two name errors end in "+".
    const mesk_modifier unnamed = modifier('+', "", "v", MESK_LENGTH_OMITTED);
    struct {
        const char *what;
        mesk_routed_packet packet;
        mesk_render_rc rc;
        std::string written; // what the buffer holds before the untouched '#' bytes
    } cases[] = {
        {"routing name after the bytes", {}, MESK_RENDER_ERR_NAME, head + "+"},
        {"entity name", {}, MESK_RENDER_ERR_NAME, head + "\n+"},
        {"body without method", {}, MESK_RENDER_ERR_METHOD, head + "\n"},
    };
    // The packets hold pointers to head, body and unnamed, so they are filled in place here, and
    // those locals must outlive the loop below.
    mesk_routed_init(&cases[0].packet, head.data(), head.size(), nullptr, 0, "_m", 2, body.data(),
                     body.size(), 0, MESK_LENGTH_OMITTED);
    // Adding a routing modifier after init makes the stored length out of date. Without the next
    // call the test would meet a stale record instead of a name error.
    cases[0].packet.packet.routing = {1, &unnamed};
    mesk_routed_length_set(&cases[0].packet);
    mesk_routed_init(&cases[1].packet, head.data(), head.size(), &unnamed, 1, "_m", 2, body.data(),
                     body.size(), 0, MESK_LENGTH_OMITTED);
    // The entity part is empty and the method null, so the fault shows only after the head and the
    // content-length line are out.
    mesk_routed_init(&cases[2].packet, head.data(), head.size(), nullptr, 0, nullptr, 0,
                     body.data(), body.size(), 0, MESK_LENGTH_OMITTED);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is exactly as long as the packet claims, so the refusal cannot come from the
        // buffer check.
        std::string buffer(c.packet.length, '#');
        EXPECT_EQ(mesk_render_routed(&c.packet, buffer.data(), buffer.size()), c.rc);
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
        EXPECT_EQ(buffer.substr(c.written.size()),
                  std::string(c.packet.length - c.written.size(), '#'));

        // The same packet from modifiers: the same bytes.
        mesk_packet plain = c.packet.packet;
        const mesk_modifier lines[] = {
            modifier(':', "_source", "mesk://example.org/~alice", MESK_LENGTH_OMITTED),
            modifier(':', "_target", "room", MESK_LENGTH_OMITTED), unnamed};
        // The head's two lines become modifiers in front of whatever followed them. Only the first
        // case had a modifier of its own behind the bytes, so it takes all three entries; the
        // others take the first two.
        plain.routing = {plain.routing.count == 0 ? 2u : 3u, lines};
        mesk_packet_length_set(&plain);
        ASSERT_EQ(plain.length, c.packet.length);
        std::string from_modifiers(plain.length, '#');
        EXPECT_EQ(mesk_render(&plain, from_modifiers.data(), from_modifiers.size()), c.rc);
        // Both forms must stop at the same byte, not merely return the same code.
        EXPECT_EQ(from_modifiers, buffer);
    }
}

TEST(RenderHeader, LinesErrorsAndShortBuffer) {
    const mesk_modifier lines[] = {modifier(':', "_target", "room", MESK_LENGTH_OMITTED),
                                   modifier('=', "_x", "ab", MESK_LENGTH_UNDECIDED),
                                   modifier('+', "", "v", MESK_LENGTH_OMITTED)};
    const mesk_header two{2, lines};
    // The first line takes 14 bytes and the second 9, because the undecided flag makes it carry "
    // 2" for its value's length.
    ASSERT_EQ(mesk_header_length(&two), 23u);
    std::string out(26, '#');
    EXPECT_EQ(mesk_render_header(&two, out.data(), out.size()), MESK_RENDER_OK);
    EXPECT_EQ(out, ":_target\troom\n=_x 2\tab\n###");

    out.assign(22, '#');
    EXPECT_EQ(mesk_render_header(&two, out.data(), out.size()), MESK_RENDER_ERR_BUFFER);
    EXPECT_EQ(out, std::string(22, '#'));

    const mesk_header three{3, lines};
    // The expected text below is 25 bytes, so the length counts only 2 for the nameless line and
    // leaves out its value. Rendering stops after the sigil, which leaves one filler byte.
    out.assign(mesk_header_length(&three), '#');
    EXPECT_EQ(mesk_render_header(&three, out.data(), out.size()), MESK_RENDER_ERR_NAME);
    EXPECT_EQ(out, ":_target\troom\n=_x 2\tab\n+#");

    const mesk_header none{0, nullptr};
    EXPECT_EQ(mesk_header_length(&none), 0u);
    // A header without lines needs no room, so a null buffer of size 0 succeeds. A packet is never
    // empty, and mesk_render refuses the same arguments.
    EXPECT_EQ(mesk_render_header(&none, nullptr, 0), MESK_RENDER_OK);
}

} // namespace
