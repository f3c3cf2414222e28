// Packet renderer: output, errors and what each error leaves in the buffer.
#include "mesk.h"

#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>

using namespace mesk_test;

namespace {

// At namespace scope because packets keep the address of their modifiers: worked_example returns
// its packet by value, and a local modifier would be gone by then.
const mesk_modifier target = modifier(':', "_target", "room", MESK_LENGTH_OMITTED);
const mesk_modifier nick = modifier(':', "_nick", "bob", MESK_LENGTH_REQUIRED);

mesk_packet worked_example() {
    mesk_packet p;
    mesk_packet_init(&p, &target, 1, &nick, 1, "_message", 8, "hello", 5, 0, MESK_LENGTH_UNDECIDED);
    return p;
}

// Renders into a buffer of `size` bytes filled with '#' and returns the code and the buffer.
std::pair<mesk_render_rc, std::string> render_into(const mesk_packet &p, size_t size) {
    // The filler does not occur in the texts rendered here, so any byte that was written shows up.
    std::string buffer(size, '#');
    const mesk_render_rc rc = mesk_render(&p, buffer.data(), buffer.size());
    return {rc, buffer};
}

TEST(Render, WorkedExampleAndBufferTooShort) {
    const mesk_packet p = worked_example();
    // The routing line takes 14 bytes, "28\n" takes 3 and the end mark 2. The content is 13 for
    // the nick line with its length, 9 for the method and 6 for the body, together 28, which makes
    // 47.
    const auto [ok, whole] = render_into(p, 47);
    EXPECT_EQ(ok, MESK_RENDER_OK);
    EXPECT_EQ(whole, ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n");

    const auto [short_rc, untouched] = render_into(p, 46);
    EXPECT_EQ(short_rc, MESK_RENDER_ERR_BUFFER);
    EXPECT_EQ(untouched, std::string(46, '#'));

    EXPECT_EQ(mesk_render(&p, nullptr, 0), MESK_RENDER_ERR_BUFFER);
}

TEST(Render, WritesNothingPastLength) {
    const mesk_packet p = worked_example();
    const auto [rc, buffer] = render_into(p, 60);
    EXPECT_EQ(rc, MESK_RENDER_OK);
    EXPECT_EQ(buffer.substr(47), std::string(13, '#'));
}

// There is no entity, method or body, so the end mark follows the routing line directly, without
// even an empty content-length line.
TEST(Render, RoutingModifierWithUndecidedFlagCarriesItsLength) {
    const mesk_modifier m = modifier(':', "_target", "room", MESK_LENGTH_UNDECIDED);
    mesk_packet p;
    mesk_packet_init(&p, &m, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, MESK_LENGTH_UNDECIDED);
    EXPECT_EQ(rendered(p), ":_target 4\troom\n|\n");
}

TEST(Render, Errors) {
    const mesk_modifier unnamed = modifier('+', "", "v", MESK_LENGTH_OMITTED);
    const mesk_modifier routing_bad[] = {target, unnamed};
    struct {
        const char *what;
        mesk_packet packet;
        mesk_render_rc rc;
        // Rendering does not undo what it wrote before an error, so each case lists the exact
        // prefix left behind.
        std::string_view written; // what the buffer holds before the untouched '#' bytes
    } cases[] = {
        {"routing name", {}, MESK_RENDER_ERR_NAME, ":_target\troom\n+"},
        {"entity name", {}, MESK_RENDER_ERR_NAME, "\n+"},
        {"body without method", {}, MESK_RENDER_ERR_METHOD, "\n:_nick\tbob\n"},
    };
    // The valid modifier comes first, to show that lines before the nameless one are already in
    // the buffer when it is met.
    mesk_packet_init(&cases[0].packet, routing_bad, 2, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                     MESK_LENGTH_UNDECIDED);
    mesk_packet_init(&cases[1].packet, nullptr, 0, &unnamed, 1, "_m", 2, nullptr, 0, 0,
                     MESK_LENGTH_UNDECIDED);
    // The entity line is valid and is written in full, so the missing method is reported only when
    // its turn comes after the entity.
    const mesk_modifier plain_nick = modifier(':', "_nick", "bob", MESK_LENGTH_OMITTED);
    mesk_packet_init(&cases[2].packet, nullptr, 0, &plain_nick, 1, nullptr, 0, "hi", 2, 0,
                     MESK_LENGTH_UNDECIDED);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Kept for the comparison at the end of the loop, which covers the record's own fields,
        // pointers included, but not the bytes they point to.
        const mesk_packet before = c.packet;
        // With exactly the packet's length available, the size check passes and the error under
        // test is reached.
        const auto [rc, buffer] = render_into(c.packet, c.packet.length);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
        EXPECT_EQ(buffer.substr(c.written.size()),
                  std::string(c.packet.length - c.written.size(), '#'));
        EXPECT_EQ(std::memcmp(&before, &c.packet, sizeof before), 0);
    }
}

TEST(Render, RawContentIsWrittenAsItIs) {
    const std::string_view raw = ":_nick\tbob\n_message\nhello\n";
    mesk_packet p;
    mesk_packet_init_raw(&p, &target, 1, raw.data(), raw.size(), MESK_LENGTH_UNDECIDED);
    // Stale assembled fields are ignored while raw content is set.
    p.method = str("_ignored");
    // Fields changed after init would normally make the record stale. Here the length stays 43,
    // that is 14 for the routing line, 1 for the empty length line, 26 raw bytes and 2 for the end
    // mark, and rendering succeeds.
    p.stateop = '=';
    EXPECT_EQ(p.length, 43u);
    EXPECT_EQ(rendered(p), ":_target\troom\n\n:_nick\tbob\n_message\nhello\n|\n");
}

// An empty value carries no length even when one is required, and a newline inside a value is
// copied as it is, with the length telling where the value ends.
TEST(RenderModifier, Examples) {
    const struct {
        mesk_modifier m;
        std::string_view line;
    } cases[] = {
        {modifier(':', "_nick", "bob", MESK_LENGTH_REQUIRED), ":_nick 3\tbob\n"},
        {modifier(':', "_nick", "bob", MESK_LENGTH_OMITTED), ":_nick\tbob\n"},
        {modifier(':', "_nick", "", MESK_LENGTH_REQUIRED), ":_nick\t\n"},
        {modifier('+', "_x", "0123456789", MESK_LENGTH_REQUIRED), "+_x 10\t0123456789\n"},
        {modifier('=', "_v", "a\nb", MESK_LENGTH_UNDECIDED), "=_v 3\ta\nb\n"},
        {modifier('-', "", "abc", MESK_LENGTH_REQUIRED), "-"},
    };
    for (const auto &c : cases) {
        // mesk_render_modifier is given no buffer size, so the caller must provide the room. The
        // longest line here takes 18 of the 32 bytes.
        std::string buffer(32, '#');
        const size_t written = mesk_render_modifier(&c.m, buffer.data());
        EXPECT_EQ(buffer.substr(0, written), c.line);
        EXPECT_EQ(buffer[written], '#');
        // A nameless modifier is cut off after its sigil, so the count written is not compared
        // with its computed length.
        if (c.m.name.length != 0) {
            EXPECT_EQ(written, mesk_modifier_length(&c.m));
        }
    }
}

// A value above 2^31 bytes: lengths are written with every digit. The value's bytes are
// untouched zero pages, so only the output buffer takes real memory.
TEST(Render, LengthsAbove32BitSignedRange) {
    if (sizeof(size_t) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    // 2147483653 no longer fits a signed 32-bit integer, and it has ten digits, which the sums
    // below rely on.
    const size_t big = 2147483648u + 5;
    void *source =
        mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(source, MAP_FAILED);
    // Filled by hand, since the value is a raw mapping and not a string: name, value, flag and
    // sigil.
    const mesk_modifier m{
        {2, "_v"}, {big, static_cast<const char *>(source)}, MESK_LENGTH_REQUIRED, ':'};
    mesk_packet p;
    mesk_packet_init(&p, nullptr, 0, &m, 1, "_m", 2, "hello", 5, 0, MESK_LENGTH_UNDECIDED);
    const size_t content = (big + 16) + 3 + 6;
    ASSERT_EQ(p.content_length, content);
    // The content length is itself a ten-digit number and is followed by a newline, hence 10 + 1;
    // the last 2 are the end mark.
    ASSERT_EQ(p.length, 10 + 1 + content + 2);

    const size_t out_size = p.length + 1;
    void *out = mmap(nullptr, out_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(out, MAP_FAILED);
    madvise(out, out_size, MADV_HUGEPAGE); // fewer page faults; a hint only
    char *buffer = static_cast<char *>(out);
    // A sentinel just behind the packet, inside the size passed to the renderer. The final
    // comparison expects to find it unchanged.
    buffer[p.length] = '#';
    ASSERT_EQ(mesk_render(&p, buffer, out_size), MESK_RENDER_OK);
    const std::string head = std::to_string(content) + "\n:_v " + std::to_string(big) + "\t";
    EXPECT_EQ(std::string(buffer, head.size()), head);
    // Skips the value's two gigabytes without comparing them. A length cut to 32 bits would
    // already show in the head or move the tail away from this position.
    const char *after_value = buffer + head.size() + big;
    EXPECT_EQ(std::string(after_value, 13), "\n_m\nhello\n|\n#");
    munmap(out, out_size);
    munmap(source, big);
}

} // namespace
