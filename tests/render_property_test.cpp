// Every assembled packet renders into exactly its computed length, and a buffer one byte
// short is refused untouched; pieces of every size around the copy widths are read and
// written exactly.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/implementations.hpp"
#include "support/random_packet.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

TEST(RenderProperty, ExactLengthAndShortBufferUntouched) {
    packet_generator generator(20261220);
    random_packet rp;
    for (int round = 0; round < 3000; ++round) {
        generator.next(rp);
        const mesk_packet &p = rp.packet;
        SCOPED_TRACE(round);
        // Rendering over two different fillers shows that every byte up to length was written
        // and none after it.
        std::string a(p.length + 8, '#'), b(p.length + 8, '\x01');
        ASSERT_EQ(mesk_render(&p, a.data(), a.size()), MESK_RENDER_OK);
        ASSERT_EQ(mesk_render(&p, b.data(), b.size()), MESK_RENDER_OK);
        ASSERT_EQ(a.substr(0, p.length), b.substr(0, p.length));
        ASSERT_EQ(a.substr(p.length), std::string(8, '#'));
        ASSERT_EQ(a.substr(a.size() - 10), std::string("|\n") + std::string(8, '#'));

        std::string short_buffer(p.length - 1, '#');
        ASSERT_EQ(mesk_render(&p, short_buffer.data(), short_buffer.size()),
                  MESK_RENDER_ERR_BUFFER);
        ASSERT_EQ(short_buffer, std::string(p.length - 1, '#'));
    }
}

} // namespace

namespace {

// The pieces one after the other (appending, which gcc 12 at -O3 does not mistake for an
// overlapping copy as it does some chains of operator+).
std::string join(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string &piece : pieces)
        out += piece;
    return out;
}

// Sizes on both sides of the renderers' move widths and of the point where long pieces go to
// memcpy.
std::vector<size_t> piece_sizes() {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 70; ++n)
        sizes.push_back(n);
    for (size_t n = 505; n <= 520; ++n)
        sizes.push_back(n);
    return sizes;
}

// Every source ends right before an inaccessible page and the output is exactly the
// packet's length before another, so a read past any piece or a write past the length faults.
TEST(RenderProperty, EveryPieceSizeAroundTheMoveWidths) {
    for (const size_t n : piece_sizes()) {
        SCOPED_TRACE(n);
        const std::string name(n == 0 ? 1 : n, 'n'), value(n, 'v'), body(n, 'b');
        const guarded_buffer routing_name(name), routing_value(value), entity_name(name),
            entity_value(value), method(name), body_bytes(body);
        const mesk_modifier routing[] = {{{routing_name.size(), routing_name.data()},
                                          {routing_value.size(), routing_value.data()},
                                          MESK_LENGTH_OMITTED,
                                          ':'}};
        const mesk_modifier entity[] = {{{entity_name.size(), entity_name.data()},
                                         {entity_value.size(), entity_value.data()},
                                         MESK_LENGTH_REQUIRED,
                                         '='}};
        mesk_packet p;
        mesk_packet_init(&p, routing, 1, entity, 1, method.data(), method.size(), body_bytes.data(),
                         body_bytes.size(), 0, MESK_LENGTH_REQUIRED);
        const std::string entity_line =
            join({"=", name, n != 0 ? join({" ", std::to_string(n)}) : "", "\t", value, "\n"});
        const std::string content =
            join({entity_line, name, "\n", n != 0 ? body + "\n" : std::string()});
        const std::string routing_line = join({":", name, "\t", value, "\n"});
        const std::string expected =
            join({routing_line, std::to_string(content.size()), "\n", content, "|\n"});
        ASSERT_EQ(p.length, expected.size());
        guarded_buffer out(std::string(p.length, '#'));
        ASSERT_EQ(mesk_render(&p, out.data(), out.size()), MESK_RENDER_OK);
        ASSERT_EQ(out.view(), expected);

        // The routing line given as bytes, also ending before an inaccessible page.
        const guarded_buffer head(routing_line);
        mesk_routed_packet r;
        mesk_routed_init(&r, head.data(), head.size(), entity, 1, method.data(), method.size(),
                         body_bytes.data(), body_bytes.size(), 0, MESK_LENGTH_REQUIRED);
        guarded_buffer routed_out(std::string(r.length, '#'));
        ASSERT_EQ(mesk_render_routed(&r, routed_out.data(), routed_out.size()), MESK_RENDER_OK);
        ASSERT_EQ(routed_out.view(), expected);
    }
}

TEST(RenderProperty, ValuePiecesOfEverySizeAroundTheMoveWidths) {
    for (const size_t n : piece_sizes()) {
        SCOPED_TRACE(n);
        const std::string x(n, 'x');
        const guarded_buffer type(x), value(x), key(x);
        const mesk_string t{type.size(), type.data()}, v{value.size(), value.data()},
            k{key.size(), key.data()};
        const std::string length = n != 0 ? std::to_string(n) : "";
        const std::string typed = n != 0 ? join({"=", x, ":", length, " ", x}) : "";

        mesk_elem elems[] = {{t, v, 0, MESK_LENGTH_REQUIRED},
                             {{0, nullptr}, v, 0, MESK_LENGTH_OMITTED}};
        mesk_list list;
        mesk_list_init(&list, elems, 2);
        list.type = t;
        mesk_list_length_set(&list);
        const std::string list_text = join({x, "|", typed, "|", n != 0 ? " " + x : ""});
        ASSERT_EQ(list.length, list_text.size());
        guarded_buffer list_out(std::string(list.length, '#'));
        ASSERT_EQ(mesk_render_list(&list, list_out.data(), list_out.size()), MESK_RENDER_OK);
        ASSERT_EQ(list_out.view(), list_text);

        mesk_dict_entry entries[] = {
            {{t, v, 0, MESK_LENGTH_REQUIRED}, {k, 0, MESK_LENGTH_REQUIRED}}};
        mesk_dict dict;
        mesk_dict_init(&dict, entries, 1);
        dict.type = t;
        mesk_dict_length_set(&dict);
        const std::string dict_text =
            join({x, "{", n != 0 ? join({length, " ", x}) : "", "}", typed});
        ASSERT_EQ(dict.length, dict_text.size());
        guarded_buffer dict_out(std::string(dict.length, '#'));
        ASSERT_EQ(mesk_render_dict(&dict, dict_out.data(), dict_out.size()), MESK_RENDER_OK);
        ASSERT_EQ(dict_out.view(), dict_text);
    }
}

} // namespace

namespace {

// Every implementation this processor runs writes the same bytes with the same result as the
// library's own call, for assembled packets and for packets changed after assembly, whose
// renders stop early: the copies of each are held against each other byte for byte.
TEST(RenderProperty, EveryImplementationWritesTheSameBytes) {
    std::vector<int> runnable;
    for (const implementation_entry &i : implementations())
        if (i.runs) runnable.push_back(i.index);
    packet_generator generator(20270102);
    random_packet rp;
    const std::string longer(300, 'z');
    for (int round = 0; round < 2000; ++round) {
        generator.next(rp);
        mesk_packet p = rp.packet;
        SCOPED_TRACE(round);
        if (round % 3 == 1 && p.body.length != 0) p.body = {longer.size(), longer.data()};
        if (round % 3 == 2) p.body.length /= 2;
        std::string expected(p.length, '#');
        const mesk_render_rc rc = mesk_render(&p, expected.data(), expected.size());
        for (const int i : runnable) {
            SCOPED_TRACE(implementations()[static_cast<size_t>(i)].name);
            guarded_buffer out(std::string(p.length, '#'));
            ASSERT_EQ(render_with(i, p, out.data(), out.size()), rc);
            ASSERT_EQ(out.view(), expected);
        }
    }
    for (const size_t n : piece_sizes()) {
        SCOPED_TRACE(n);
        const std::string x(n, 'x');
        const mesk_string t{x.size(), x.data()};
        mesk_elem elems[] = {{t, t, 0, MESK_LENGTH_REQUIRED},
                             {{0, nullptr}, t, 0, MESK_LENGTH_OMITTED}};
        mesk_list list;
        mesk_list_init(&list, elems, 2);
        mesk_dict_entry entries[] = {
            {{t, t, 0, MESK_LENGTH_REQUIRED}, {t, 0, MESK_LENGTH_REQUIRED}}};
        mesk_dict dict;
        mesk_dict_init(&dict, entries, 1);
        std::string list_text(list.length, '#'), dict_text(dict.length, '#');
        ASSERT_EQ(mesk_render_list(&list, list_text.data(), list_text.size()), MESK_RENDER_OK);
        ASSERT_EQ(mesk_render_dict(&dict, dict_text.data(), dict_text.size()), MESK_RENDER_OK);
        for (const int i : runnable) {
            guarded_buffer list_out(std::string(list.length, '#')),
                dict_out(std::string(dict.length, '#'));
            ASSERT_EQ(render_list_with(i, list, list_out.data(), list_out.size()), MESK_RENDER_OK);
            ASSERT_EQ(list_out.view(), list_text);
            ASSERT_EQ(render_dict_with(i, dict, dict_out.data(), dict_out.size()), MESK_RENDER_OK);
            ASSERT_EQ(dict_out.view(), dict_text);
        }
    }
}

} // namespace
