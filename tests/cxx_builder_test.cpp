// The C++ builders render exactly what the C API renders for the same records, report the
// C API's render errors as values, and refuse values that no length would frame.
#include "mesk.hpp"

#include "support/hostile_packet.hpp"
#include "support/random_packet.hpp"
#include "support/random_value.hpp"
#include "support/strings.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

using namespace mesk_test;

namespace {

// The cast is right only while the enumerators of mesk::length_mode have the same values as the C
// flags; the comparisons below depend on that.
mesk::length_mode mode_of(mesk_length_mode flag) {
    return static_cast<mesk::length_mode>(flag);
}

// The builder filled from the records of an assembled C packet.
mesk::packet_builder builder_of(const random_packet &rp) {
    // The flag of the packet itself is not passed on, so the builder decides about the content
    // length by its own default; only the modifiers bring their flags along.
    mesk::packet_builder b;
    for (const mesk_modifier &m : rp.routing)
        b.routing(m.oper, view(m.name), view(m.value), mode_of(m.flag));
    // Raw content is one piece that already holds what would be entity modifiers, method and body,
    // so those are set only in the other branch.
    if (rp.raw) {
        b.raw_content(view(rp.packet.content));
    } else {
        for (const mesk_modifier &m : rp.entity)
            b.entity(m.oper, view(m.name), view(m.value), mode_of(m.flag));
        b.state(rp.stateop).method(view(rp.packet.method)).body(view(rp.packet.body));
    }
    return b;
}

TEST(CxxPacketBuilder, RendersWhatTheCApiRenders) {
    packet_generator generator(20261230);
    random_packet rp;
    for (int round = 0; round < 400; ++round) {
        generator.next(rp);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string expected = rendered(rp.packet);
        const mesk::packet_builder b = builder_of(rp);
        // Checked before the rest because the buffers below are sized from `expected`, and a
        // caller of render() would size its buffer from size().
        ASSERT_EQ(b.size(), expected.size());

        std::string out = "prefix";
        // The streamed part runs only when the assertion fails. It then calls append_to() again to
        // name the error, which does no harm because the test returns right after.
        ASSERT_FALSE(b.append_to(out)) << b.append_to(out).name();
        ASSERT_EQ(out, "prefix" + expected);

        // Three spare bytes filled with '#' must still be there afterwards: render() adds no
        // terminator and writes nothing past `written`. The 99 shows that `written` is set by the
        // call and not added to.
        std::string buffer(expected.size() + 3, '#');
        std::size_t written = 99;
        ASSERT_FALSE(b.render(buffer.data(), buffer.size(), written));
        ASSERT_EQ(written, expected.size());
        ASSERT_EQ(buffer, expected + "###");

        // One byte short: the C API's buffer error, nothing written.
        std::string small(expected.size() - 1, '#');
        // `written` still holds the full size from the call above, so the 0 expected below proves
        // that a failed render resets it. The smallest packet is the two bytes "|\n", so size() -
        // 1 cannot wrap around.
        const mesk::error e = b.render(small.data(), small.size(), written);
        EXPECT_EQ(e.source, mesk::error_source::render);
        EXPECT_EQ(e.code, MESK_RENDER_ERR_BUFFER);
        EXPECT_STREQ(e.name(), "MESK_RENDER_ERR_BUFFER");
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(small, std::string(expected.size() - 1, '#'));

        // A copy renders the same bytes after the original is gone.
        mesk::packet_builder copy;
        {
            const mesk::packet_builder original = builder_of(rp);
            copy = original;
        }
        std::string again;
        ASSERT_FALSE(copy.append_to(again));
        ASSERT_EQ(again, expected);
    }
}

TEST(CxxPacketBuilder, WorkedExampleAndDecisions) {
    mesk::packet_builder b;
    // The 28 in the expected text counts ":_nick 3\tbob\n" (13), "_message\n" (9), "hello" (5) and
    // the newline before the closing bar (1). The undecided entity modifier gets its length
    // written, the undecided routing modifier does not.
    b.routing(':', "_target", "room").entity(':', "_nick", "bob").method("_message").body("hello");
    std::string out;
    ASSERT_FALSE(b.append_to(out));
    EXPECT_EQ(out, ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n");

    // An emptied builder still renders a packet: just the closing "|\n", hence 2 bytes.
    b.clear();
    EXPECT_EQ(b.size(), 2u);
    // The body holds a line with only a bar, which would end the packet early if no content length
    // were written. Here 20 is 11 for the modifier line, 3 for "_m\n", 5 for the body and 1 for
    // the newline after it.
    b.entity(':', "_nick", "bob", mesk::length_mode::omitted).method("_m").body("a\n|\nb");
    out.clear();
    ASSERT_FALSE(b.append_to(out));
    EXPECT_EQ(out, "20\n:_nick\tbob\n_m\na\n|\nb\n|\n");
    // The modifier and the method from above stay, and body() replaces the earlier body. With the
    // length omitted its line remains but is empty, which is the leading "\n" in the expected
    // text. The new body has no bar line, so it can go without a length.
    b.flag(mesk::length_mode::omitted).body("x");
    EXPECT_EQ(b.size(), std::strlen("\n:_nick\tbob\n_m\nx\n|\n"));
}

TEST(CxxPacketBuilder, ErrorsAreValues) {
    using lm = mesk::length_mode;
    struct failing {
        mesk::packet_builder builder;
        int code;
        const char *name;
        // Which part of the packet is at fault; for a modifier, `field` and `index` narrow it
        // down.
        int place;
        int field;
        // Position of the modifier within its own section, counted from 0. It stays 0 for the
        // method and the body, which have no position.
        std::size_t index;
        // Byte within the faulty text: 3 for the tab in "_ta\tget", 5 for the newline in
        // "_mess\nage". In these cases where() mentions the byte only when it is not 0.
        std::uint64_t offset;
        const char *where;
    };
    // Routing values are never given a length, so a newline in one is refused, and so is asking
    // for a length, even for a plain "room". For "b\n" with a required length it is the flag that
    // is reported, not the newline. Entity values may hold a newline unless their length is
    // omitted.
    const failing cases[] = {
        {mesk::packet_builder().entity(':', "", "v"), MESK_PACKET_CHECK_ERR_NAME,
         "MESK_PACKET_CHECK_ERR_NAME", MESK_PACKET_PLACE_ENTITY, MESK_PACKET_FIELD_NAME, 0, 0,
         "entity modifier 0, name"},
        {mesk::packet_builder().body("no method"), MESK_PACKET_CHECK_ERR_NO_METHOD,
         "MESK_PACKET_CHECK_ERR_NO_METHOD", MESK_PACKET_PLACE_BODY, MESK_PACKET_FIELD_NONE, 0, 0,
         "body"},
        {mesk::packet_builder().routing(':', "_a", "x").routing(':', "_a", "b\nc"),
         MESK_PACKET_CHECK_ERR_UNFRAMED, "MESK_PACKET_CHECK_ERR_UNFRAMED",
         MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_VALUE, 1, 1,
         "routing modifier 1, value, byte 1"},
        {mesk::packet_builder().routing(':', "_a", "b\n", lm::required),
         MESK_PACKET_CHECK_ERR_ROUTING_LENGTH, "MESK_PACKET_CHECK_ERR_ROUTING_LENGTH",
         MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_FLAG, 0, 0,
         "routing modifier 0, length flag"},
        {mesk::packet_builder().entity(':', "_a", "b\nc", lm::omitted),
         MESK_PACKET_CHECK_ERR_UNFRAMED, "MESK_PACKET_CHECK_ERR_UNFRAMED", MESK_PACKET_PLACE_ENTITY,
         MESK_PACKET_FIELD_VALUE, 0, 1, "entity modifier 0, value, byte 1"},
        // The four cases that once rendered bytes reading back as something else.
        {mesk::packet_builder().routing(':', "_ta\tget", "room"), MESK_PACKET_CHECK_ERR_NAME,
         "MESK_PACKET_CHECK_ERR_NAME", MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_NAME, 0, 3,
         "routing modifier 0, name, byte 3"},
        {mesk::packet_builder().method("_mess\nage").body("hi"), MESK_PACKET_CHECK_ERR_METHOD,
         "MESK_PACKET_CHECK_ERR_METHOD", MESK_PACKET_PLACE_METHOD, MESK_PACKET_FIELD_NONE, 0, 5,
         "method, byte 5"},
        {mesk::packet_builder().routing('x', "_a", "b"), MESK_PACKET_CHECK_ERR_GLYPH,
         "MESK_PACKET_CHECK_ERR_GLYPH", MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_OPER, 0, 0,
         "routing modifier 0, glyph"},
        {mesk::packet_builder().entity(':', "_a", "b").entity('\0', "_b", "c"),
         MESK_PACKET_CHECK_ERR_GLYPH, "MESK_PACKET_CHECK_ERR_GLYPH", MESK_PACKET_PLACE_ENTITY,
         MESK_PACKET_FIELD_OPER, 1, 0, "entity modifier 1, glyph"},
        {mesk::packet_builder().routing(':', "_target", "room", lm::required),
         MESK_PACKET_CHECK_ERR_ROUTING_LENGTH, "MESK_PACKET_CHECK_ERR_ROUTING_LENGTH",
         MESK_PACKET_PLACE_ROUTING, MESK_PACKET_FIELD_FLAG, 0, 0,
         "routing modifier 0, length flag"},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "kept";
        // A refused packet must leave the caller's string as it was, so `out` starts with text
        // whose loss or extension would show.
        const mesk::error e = c.builder.append_to(out);
        ASSERT_TRUE(e);
        // The source is `check`, not `render`: the packet is refused for what it holds, before the
        // size of an output buffer matters.
        EXPECT_EQ(e.source, mesk::error_source::check);
        EXPECT_EQ(e.code, c.code);
        EXPECT_STREQ(e.name(), c.name);
        EXPECT_EQ(e.place, c.place);
        EXPECT_EQ(e.field, c.field);
        EXPECT_EQ(e.index, c.index);
        EXPECT_EQ(e.offset, c.offset);
        EXPECT_EQ(e.where(), c.where);
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(c.builder.check(), e);
        // Larger than any packet in the table, so a buffer error cannot take the place of the
        // expected one.
        char buffer[64];
        std::size_t written = 1;
        EXPECT_EQ(c.builder.render(buffer, sizeof buffer, written), e);
        EXPECT_EQ(written, 0u);
    }
    // A newline in a value with its length written is framed.
    std::string out;
    // The same value was refused above with lm::omitted. Left undecided, it is written with its
    // length of 3, and the newline is then plain data.
    EXPECT_FALSE(mesk::packet_builder().entity(':', "_a", "b\nc").append_to(out));
    // A default-constructed error means success: it converts to false and still has a printable
    // name.
    EXPECT_FALSE(mesk::error());
    EXPECT_STREQ(mesk::error().name(), "(none)");
}

// A list or dictionary builder refuses a type that is not a name and a value or key without
// its length that holds its delimiter; a packet builder given it passes the refusal on.
// The packet as rendered; the rendering must succeed and be as long as size() says.
std::string rendered_by(const mesk::packet_builder &b) {
    std::string out;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string. After a failure the callers go on with whatever is in `out`.
    EXPECT_FALSE(b.append_to(out));
    EXPECT_EQ(out.size(), b.size());
    return out;
}

TEST(CxxPacketBuilder, RendersThePacketAsItStandsAfterEveryChange) {
    // A builder measured and rendered after each change renders what a builder given the same
    // changes without a rendering in between renders: no change is lost to what was assembled.
    const std::string long_value(100, 'v'); // beyond any short-string buffer
    // The order matters. Each step has to leave a packet that renders, so the method is set before
    // the body, as a body without a method is refused. Later steps replace a body, switch to raw
    // content over entity modifiers already set, and start again after clear().
    const std::function<void(mesk::packet_builder &)> changes[] = {
        [](mesk::packet_builder &b) { b.routing(':', "_target", "room"); },
        [&](mesk::packet_builder &b) { b.entity(':', "_nick", long_value); },
        [](mesk::packet_builder &b) { b.method("_message"); },
        [](mesk::packet_builder &b) { b.body("hello"); },
        [](mesk::packet_builder &b) { b.state('='); },
        [](mesk::packet_builder &b) { b.flag(mesk::length_mode::required); },
        [](mesk::packet_builder &b) { b.entity(':', "_list", mesk::list_builder().add("a")); },
        [](mesk::packet_builder &b) { b.body(std::string(300, 'b')); },
        [](mesk::packet_builder &b) { b.routing('!', "_from", "x"); },
        [](mesk::packet_builder &b) { b.raw_content("raw\n"); },
        [](mesk::packet_builder &b) { b.flag(mesk::length_mode::omitted); },
        [](mesk::packet_builder &b) { b.clear(); },
        [](mesk::packet_builder &b) { b.method("_again"); },
    };
    mesk::packet_builder kept;
    // `kept` lives through the whole loop and is measured, rendered and checked at each step,
    // while `fresh` gets changes 0 to i in one go. A change that failed to renew something `kept`
    // had assembled earlier would make the two differ.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("after change " + std::to_string(i));
        changes[i](kept);
        mesk::packet_builder fresh;
        for (std::size_t j = 0; j <= i; ++j)
            changes[j](fresh);
        EXPECT_EQ(kept.size(), fresh.size());
        EXPECT_EQ(rendered_by(kept), rendered_by(fresh));
        EXPECT_FALSE(kept.check());
        // The C record must follow the changes too: its length is compared with the fresh builder,
        // its routing count with the modifiers `kept` holds now.
        kept.with_record([&](const mesk_packet &record) {
            EXPECT_EQ(record.length, fresh.size());
            EXPECT_EQ(record.routing.count, kept.routing_modifiers().size());
        });
    }
}

TEST(CxxPacketBuilder, CopiesAndMovesRenderTheirOwnBytes) {
    // Built with short values (held inside the builder) and long ones (held apart), rendered,
    // then copied, assigned and moved, and the original changed and destroyed: each builder
    // renders from its own bytes, and one moved from renders what it is given next.
    for (const std::size_t n : {3, 200}) {
        SCOPED_TRACE(n);
        // Held by pointer so that it can be destroyed in the middle of the test while the copies
        // live on. A copy still pointing into it would then no longer render the expected bytes
        // reliably.
        auto original = std::make_unique<mesk::packet_builder>();
        original->routing(':', "_target", std::string(n, 'r'))
            .entity(':', "_nick", std::string(n, 'e'))
            .method("_message")
            .body(std::string(n, 'b'));
        const std::string expected = rendered_by(*original);
        mesk::packet_builder copied(*original);
        mesk::packet_builder assigned;
        // Given other content and measured before the assignment, so the target has something of
        // its own that must be replaced.
        assigned.method("_other");
        (void)assigned.size();
        assigned = *original;
        // Measured before it is moved, so that the move also has to deal with whatever the builder
        // assembled for size().
        mesk::packet_builder from(*original);
        (void)from.size();
        mesk::packet_builder moved(std::move(from));
        mesk::packet_builder move_assigned;
        (void)move_assigned.size();
        {
            // Lives only in this block, so the target of the move must not depend on it
            // afterwards.
            mesk::packet_builder source(*original);
            (void)source.size();
            move_assigned = std::move(source);
        }
        // Changed first and destroyed next: a copy sharing its text with the original would show
        // "changed" here. The following line makes sure the change really took effect.
        original->body("changed");
        EXPECT_NE(rendered_by(*original), expected);
        original.reset();
        for (const mesk::packet_builder *b : {&copied, &assigned, &moved, &move_assigned})
            EXPECT_EQ(rendered_by(*b), expected);
        // Moved from, it holds no modifiers (a vector moved from is empty), nor do its records.
        ASSERT_TRUE(from.routing_modifiers().empty());
        // A record left over from before the move would still count one routing modifier.
        from.with_record([](const mesk_packet &record) { EXPECT_EQ(record.routing.count, 0u); });
        // Strings that were moved from have unspecified contents, so clear() comes first to give
        // the builder a known state before it is used again.
        from.clear();
        from.method("_m");
        EXPECT_EQ(rendered_by(from), rendered_by(mesk::packet_builder().method("_m")));
    }
}

TEST(CxxValueBuilders, RefuseWhatWouldNotReadBack) {
    using lm = mesk::length_mode;
    struct failing {
        const char *what;
        // Held by value, since the builder that reported it is a temporary and gone by the time
        // the loop runs.
        mesk::error status;
        mesk::errc code;
        std::size_t index;
    };
    // `index` counts elements or entries from 0, so a bad second one gives 1, and a bad type of
    // the whole list or dictionary gives 0. A list value ends at the next bar, a key at "}" and a
    // dictionary value at the next "{". Each is refused only where the flag for that very text
    // omits the length: the fourth argument of the dictionary's add() is for the key, the fifth
    // for the value.
    const failing cases[] = {
        {"list type", mesk::list_builder("_li|st").add("a").status(), mesk::errc::bad_type, 0},
        {"element type", mesk::list_builder().add("a").add("b", "_t=x").status(),
         mesk::errc::bad_type, 1},
        {"bar without length", mesk::list_builder().add("a|b", "", lm::omitted).status(),
         mesk::errc::unframed_element, 0},
        {"dict type", mesk::dict_builder("{").status(), mesk::errc::bad_type, 0},
        {"key brace", mesk::dict_builder().add("k", "v").add("k}", "v", "", lm::omitted).status(),
         mesk::errc::unframed_element, 1},
        {"value brace",
         mesk::dict_builder().add("k", "v{", "", lm::undecided, lm::omitted).status(),
         mesk::errc::unframed_element, 0},
        {"value type", mesk::dict_builder().add("k", "v", "_t\n").status(), mesk::errc::bad_type,
         0},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.what);
        // The code is a plain int shared by the different sources, so it identifies an error only
        // together with its source.
        EXPECT_EQ(c.status.source, mesk::error_source::layer);
        EXPECT_EQ(c.status.code, static_cast<int>(c.code));
        EXPECT_EQ(c.status.index, c.index);
    }
    const mesk::list_builder bad = mesk::list_builder().add("a|b", "", lm::omitted);
    std::string out = "kept";
    EXPECT_EQ(bad.append_to(out), bad.status());
    EXPECT_EQ(out, "kept");
    // str() returns only text and cannot report an error, so a caller has to ask status() to learn
    // that the list was refused.
    EXPECT_EQ(bad.str(), "");
    EXPECT_STREQ(bad.status().name(), "MESK_ERRC_UNFRAMED_ELEMENT");
    // entity() returns the builder and not an error, so the refusal is kept until append_to(). It
    // arrives unchanged, still with the layer source and the index of the list element, not of the
    // modifier.
    const mesk::error passed_on =
        mesk::packet_builder().entity(':', "_list_x", bad).method("_m").append_to(out);
    EXPECT_EQ(passed_on, bad.status());
    EXPECT_EQ(out, "kept");
    // Undecided flags frame the same bytes with a length.
    EXPECT_EQ(mesk::list_builder().add("a|b").str(), "|3 a|b");
    EXPECT_FALSE(mesk::packet_builder()
                     .entity(':', "_list_x", mesk::list_builder().add("a|b"))
                     .append_to(out));
    // `out` still held "kept" from the refusals, and the packet is appended to it. The list text
    // is 6 bytes long, and 18 is the whole modifier line with its newline; with no method and no
    // body, nothing else is counted.
    EXPECT_EQ(out, "kept18\n:_list_x 6\t|3 a|b\n|\n");
}

// Random builder input, hostile bytes included: every packet is either refused or reads back
// as exactly what the builder was given.
TEST(CxxPacketBuilder, RefusesOrReadsBackIdentical) {
    hostile_generator generator(20261223);
    // Counted so that the test cannot pass by taking one branch only; at the end each must have
    // been taken more than 500 times in 5000 rounds.
    std::size_t accepted = 0, refused = 0;
    hostile_packet hp;
    for (int round = 0; round < 5000; ++round) {
        generator.next(hp);
        SCOPED_TRACE("round " + std::to_string(round));
        mesk::packet_builder b;
        for (const mesk_modifier &m : hp.routing)
            b.routing(m.oper, view(m.name), view(m.value), mode_of(m.flag));
        const mesk_packet &p = hp.packet;
        if (hp.raw) {
            b.raw_content(view(p.content));
        } else {
            for (const mesk_modifier &m : hp.entity)
                b.entity(m.oper, view(m.name), view(m.value), mode_of(m.flag));
            b.state(static_cast<char>(p.stateop)).method(view(p.method)).body(view(p.body));
        }
        // An undecided flag is not passed on, so such rounds also cover a builder whose flag was
        // never set.
        if (p.flag != MESK_LENGTH_UNDECIDED) b.flag(mode_of(p.flag));
        std::string wire;
        const mesk::error e = b.append_to(wire);
        if (e) {
            EXPECT_EQ(e.source, mesk::error_source::check) << e.name();
            EXPECT_TRUE(wire.empty());
            ++refused;
            continue;
        }
        ++accepted;
        mesk::reader_options options;
        // The reader has to be told to leave the content unparsed; it then delivers it in `body`,
        // which is where the raw comparison below looks for it.
        options.raw_content = hp.raw;
        mesk::packet_reader reader(options);
        reader.feed(wire);
        // Called before next() so that a packet whose framing promises more bytes than were
        // written ends in a truncation error and not in a wait for more input.
        reader.finish();
        const std::optional<mesk::packet> back = reader.next();
        ASSERT_TRUE(back) << reader.status().name();
        // Exactly one packet must come back. Text that closed the packet early would show here as
        // a second packet or in the status as an error.
        ASSERT_FALSE(reader.next());
        ASSERT_FALSE(reader.status()) << reader.status().name();
        // Flags are left out of the comparison: the builder may hold an undecided one, while a
        // packet that was read says whether a length was there.
        const auto same = [](const std::vector<mesk::modifier> &read,
                             const std::vector<mesk::modifier> &given) {
            if (read.size() != given.size()) return false;
            for (std::size_t i = 0; i < read.size(); ++i)
                if (read[i].oper != given[i].oper || read[i].name != given[i].name ||
                    read[i].value != given[i].value)
                    return false;
            return true;
        };
        EXPECT_TRUE(same(back->routing, b.routing_modifiers()));
        if (hp.raw) {
            EXPECT_EQ(back->body, view(p.content));
        } else {
            EXPECT_TRUE(same(back->entity, b.entity_modifiers()));
            EXPECT_EQ(back->state, static_cast<char>(p.stateop));
            EXPECT_EQ(back->method, view(p.method));
            EXPECT_EQ(back->body, view(p.body));
        }
        // And the packet read builds the same bytes again.
        std::string again;
        // The packet read carries its flags as they were on the wire, so the rebuilt one must make
        // the same choices about lengths.
        EXPECT_FALSE(mesk::packet_builder(*back).append_to(again));
        EXPECT_EQ(again, wire);
    }
    EXPECT_GT(accepted, 500u);
    EXPECT_GT(refused, 500u);
}

TEST(CxxValueBuilders, RenderWhatTheCApiRenders) {
    value_generator generator(20261231);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        random_list rl;
        generator.next(rl);
        mesk::list_builder lb(view(rl.list.type));
        for (const mesk_elem &e : rl.elems)
            lb.add(view(e.value), view(e.type),
                   e.flag == MESK_LENGTH_REQUIRED ? mesk::length_mode::required
                                                  : mesk::length_mode::undecided);
        // The C records had their flags decided by assembly; the builder starts from the
        // caller's choice, which assembly decides the same way.
        const std::string list = rendered(rl.list);
        EXPECT_EQ(lb.size(), list.size());
        EXPECT_EQ(lb.str(), list);

        random_dict rd;
        generator.next(rd);
        mesk::dict_builder db;
        // Set after construction, unlike the list's type above, so both ways of giving a type are
        // used.
        db.type(view(rd.dict.type));
        // Here the flags go over as they stand in the records, omitted ones included, so the
        // builder is held to them and does not decide again.
        for (const mesk_dict_entry &e : rd.entries)
            db.add(view(e.key.value), view(e.value.value), view(e.value.type), mode_of(e.key.flag),
                   mode_of(e.value.flag));
        const std::string dict = rendered(rd.dict);
        EXPECT_EQ(db.str(), dict);
        // Exactly as long as the text, which shows that render() needs no extra byte for a
        // terminator.
        std::string buffer(dict.size(), '\0');
        std::size_t written = 0;
        EXPECT_FALSE(db.render(buffer.data(), buffer.size(), written));
        EXPECT_EQ(written, dict.size());
        EXPECT_EQ(buffer, dict);
        // An empty text has no buffer one byte too short: size() - 1 would wrap around to the
        // largest size.
        if (!dict.empty()) {
            EXPECT_EQ(db.render(buffer.data(), buffer.size() - 1, written).code,
                      MESK_RENDER_ERR_BUFFER);
        }
    }
}

TEST(CxxValueBuilders, WorkedExamples) {
    // Each element starts with a bar, then its length if written, its type after "=", a space and
    // the value. The ten-byte value gets its length although it holds no bar, while "alice" and
    // "bob" go without.
    EXPECT_EQ(
        mesk::list_builder("_list_x").add("alice", "_nick").add("0123456789").add("bob").str(),
        "_list_x|=_nick alice|10 0123456789| bob");
    // A value built as a list serves as a modifier value.
    const std::string members = mesk::list_builder().add("a|b").add("c").str();
    std::string out;
    ASSERT_FALSE(mesk::packet_builder().entity(':', "_list_members", members).append_to(out));
    EXPECT_EQ(out, "27\n:_list_members 9\t|3 a|b| c\n|\n");
    // Keys stand in braces after a space, and the value's type and text follow the closing brace.
    // An empty value without a type leaves nothing after it, not even the space.
    EXPECT_EQ(mesk::dict_builder("_dict").add("nick", "bob", "_nick").add("x", "").str(),
              "_dict{ nick}=_nick bob{ x}");
}

} // namespace
