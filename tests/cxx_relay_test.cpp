// The relay example's router: packets go to the connection their "_target" registered, byte
// for byte, whatever pieces the streams arrive in; an unknown target is answered with a
// failure; a malformed stream closes its connection.
#include "../examples/relay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct delivered {
    relay::connection to;
    std::string bytes;
    friend bool operator==(const delivered &a, const delivered &b) {
        return a.to == b.to && a.bytes == b.bytes;
    }
};

// Sends each (connection, stream) in turn, in pieces of `piece` bytes; returns what went where.
std::vector<delivered> run(const std::vector<std::pair<relay::connection, std::string>> &input,
                           std::size_t piece) {
    relay::router router;
    std::vector<delivered> seen;
    for (const auto &[from, stream] : input) {
        router.open(from);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            std::vector<relay::delivery> out;
            EXPECT_TRUE(router.receive(from, std::string_view(stream).substr(at, piece), out));
            for (relay::delivery &d : out)
                seen.push_back({d.to, std::move(d.bytes)});
        }
    }
    return seen;
}

std::string packet(const mesk::packet_builder &b) {
    std::string out;
    EXPECT_FALSE(b.append_to(out));
    return out;
}

TEST(RelayExample, ForwardsPacketsUnchangedByTarget) {
    const std::string hello = packet(mesk::packet_builder().routing(':', "_source", "alice"));
    // A form this library would not write (a value length of 0): forwarded as it came.
    const std::string to_alice = ":_source\tbob\n:_target\talice\n19\n:_x 0\t\n_message\nhi\n|\n";
    const std::string to_carol = packet(mesk::packet_builder()
                                            .routing(':', "_source", "bob")
                                            .routing(':', "_target", "carol")
                                            .method("_message")
                                            .body("anyone?"));
    const std::vector<std::pair<relay::connection, std::string>> input = {{1, hello},
                                                                          {2, to_alice + to_carol}};
    const std::vector<delivered> whole = run(input, 1 << 20);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0], (delivered{1, to_alice}));
    EXPECT_EQ(whole[1].to, 2);
    mesk::packet_reader reader;
    reader.feed(whole[1].bytes);
    const std::optional<mesk::packet> failure = reader.next();
    ASSERT_TRUE(failure) << reader.status().name();
    EXPECT_EQ(failure->routing_value("_target"), "bob");
    EXPECT_EQ(failure->method, "_failure_alias_nonexistant");
    EXPECT_EQ(failure->body, "carol is not an alias");
    for (std::size_t piece : {1, 2, 7})
        EXPECT_EQ(run(input, piece), whole) << piece;
}

TEST(RelayExample, AMalformedStreamClosesItsConnection) {
    relay::router router;
    router.open(3);
    std::vector<relay::delivery> out;
    EXPECT_TRUE(router.receive(3, ":_source\tdan\n|\n", out));
    EXPECT_FALSE(router.receive(3, ":_a 3\tbcd\n|\n", out));
    EXPECT_TRUE(out.empty());
    router.close(3);
    router.open(4);
    EXPECT_TRUE(router.receive(4, ":_target\tdan\n|\n", out));
    ASSERT_EQ(out.size(), 1u); // dan left with connection 3: the failure goes back to 4
    EXPECT_EQ(out[0].to, 4);
}

} // namespace
