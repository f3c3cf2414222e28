// Code written against the former names still works: content_size reads the number, from
// owned packets and views alike, with and without a length written, and the builder's
// content_length() sets what flag() sets.
// This file is built with the deprecation warning allowed; the check that reading the old
// name warns is the content_size_deprecated test (tests/CMakeLists.txt).
#include "mesk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const std::string counted = ":_source\tmesk://h/~bob\n15\n_message\nhello\n|\n";
const std::string uncounted = ":_source\tmesk://h/~bob\n\n_message\nhello\n|\n";
const std::string empty = ":_source\tmesk://h/~bob\n|\n";

TEST(CxxContentSizeAlias, OldNameReadsTheNumber) {
    for (const std::string *wire : {&counted, &uncounted, &empty}) {
        SCOPED_TRACE(*wire);
        mesk::packet_reader views;
        views.feed(*wire);
        std::optional<mesk::packet_view> v = views.next_view();
        ASSERT_TRUE(v);
        EXPECT_EQ(v->content_size, v->content_length);
        const mesk::packet copy = v->to_packet();
        EXPECT_EQ(copy.content_size, v->content_length);

        mesk::packet_reader owned;
        owned.feed(*wire);
        std::optional<mesk::packet> p = owned.next();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->content_size, p->content_length);
        const mesk::packet moved = std::move(*p);
        EXPECT_EQ(moved.content_size, moved.content_length);
    }
}

TEST(CxxContentSizeAlias, NumberAndFlagAsWritten) {
    mesk::packet_reader reader;
    reader.feed(counted + uncounted + empty);
    const std::optional<mesk::packet> a = reader.next(), b = reader.next(), c = reader.next();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->flag, mesk::length_mode::required);
    EXPECT_EQ(a->content_size, 15u);
    EXPECT_EQ(b->flag, mesk::length_mode::omitted);
    EXPECT_EQ(b->content_size, 0u);
    EXPECT_EQ(c->flag, mesk::length_mode::omitted);
    EXPECT_EQ(c->content_size, 0u);
}

TEST(CxxContentSizeAlias, OldBuilderSetterSetsTheFlag) {
    for (const mesk::length_mode mode :
         {mesk::length_mode::required, mesk::length_mode::omitted, mesk::length_mode::undecided}) {
        mesk::packet_builder old_name, new_name;
        old_name.method("_message").body("hello").content_length(mode);
        new_name.method("_message").body("hello").flag(mode);
        std::string old_wire, new_wire;
        ASSERT_FALSE(old_name.append_to(old_wire));
        ASSERT_FALSE(new_name.append_to(new_wire));
        EXPECT_EQ(old_wire, new_wire);
    }
}

} // namespace
