// Code written against the former name of a packet's content length, content_size, still
// reads the number, from owned packets and views alike, with and without a length written.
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

} // namespace
