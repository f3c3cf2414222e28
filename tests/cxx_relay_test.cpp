// The relay example's router: packets go to the queue of the connection their "_target"
// registered, byte for byte, whatever pieces the streams arrive in; an unknown or taken name
// is answered with a failure; a malformed stream is answered with its code and offset; a
// connection whose queue passes the limit is marked overfull and costs the others nothing.
#include "../examples/relay.hpp"
#include "relay_test_packets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using queued = std::map<relay::connection, std::string>;

// Sends each (connection, stream) in turn, in pieces of `piece` bytes; returns what is queued
// for each connection.
queued run(const std::vector<std::pair<relay::connection, std::string>> &input, std::size_t piece) {
    relay::router router;
    queued seen;
    for (const auto &[from, stream] : input) {
        router.open(from);
        for (std::size_t at = 0; at < stream.size(); at += piece)
            EXPECT_TRUE(router.receive(from, std::string_view(stream).substr(at, piece)));
    }
    for (const auto &[c, stream] : input) {
        seen[c] = std::string(router.queue(c).pending());
        router.queue(c).sent(seen[c].size());
    }
    return seen;
}

using relay_test::hello;
using relay_test::packet;

std::optional<mesk::packet> only_packet(std::string_view bytes) {
    mesk::packet_reader reader;
    reader.feed(bytes);
    std::optional<mesk::packet> p = reader.next();
    EXPECT_TRUE(p) << reader.status().name();
    EXPECT_FALSE(reader.next());
    return p;
}

TEST(RelayExample, ForwardsPacketsUnchangedByTarget) {
    // A form this library would not write (a value length of 0): forwarded as it came.
    const std::string to_alice = ":_source\tbob\n:_target\talice\n19\n:_x 0\t\n_message\nhi\n|\n";
    const std::string to_carol = packet(mesk::packet_builder()
                                            .routing(':', "_source", "bob")
                                            .routing(':', "_target", "carol")
                                            .method("_message")
                                            .body("anyone?"));
    const std::vector<std::pair<relay::connection, std::string>> input = {
        {1, hello("alice")}, {2, hello("bob") + to_alice + to_carol}};
    const queued whole = run(input, 1 << 20);
    EXPECT_EQ(whole.at(1), to_alice);
    const std::optional<mesk::packet> failure = only_packet(whole.at(2));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->routing_value("_target"), "bob");
    EXPECT_EQ(failure->method, "_failure_alias_nonexistant");
    EXPECT_EQ(failure->body, "carol is not an alias");
    for (std::size_t piece : {1, 2, 7})
        EXPECT_EQ(run(input, piece), whole) << piece;
}

TEST(RelayExample, ANameTakenByAnotherConnectionIsRefused) {
    relay::router router;
    router.open(1);
    router.open(2);
    EXPECT_TRUE(router.receive(1, hello("alice")));
    EXPECT_TRUE(router.receive(2, hello("alice")));
    const std::optional<mesk::packet> refusal = only_packet(router.queue(2).pending());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->method, "_failure_alias_unavailable");
    EXPECT_EQ(refusal->entity_value("_nick"), "alice");
    EXPECT_EQ(refusal->entity_value("_uniform"), "mesk://localhost/~alice");
    EXPECT_EQ(refusal->body, "alice is already an alias for mesk://localhost/~alice");
    // The claimant has no name yet, so the refusal names no target; nothing went to alice.
    EXPECT_FALSE(refusal->routing_value("_target"));
    EXPECT_TRUE(router.queue(1).empty());
    router.queue(2).sent(router.queue(2).size());
    // One with a name of its own is answered under that name.
    EXPECT_TRUE(router.receive(2, hello("bob") + hello("alice")));
    const std::optional<mesk::packet> named = only_packet(router.queue(2).pending());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->routing_value("_target"), "bob");
    EXPECT_TRUE(router.queue(1).empty());
    // Packets for alice still go to connection 1.
    router.open(3);
    const std::string to_alice = packet(mesk::packet_builder()
                                            .routing(':', "_source", "carol")
                                            .routing(':', "_target", "alice")
                                            .method("_message")
                                            .body("x"));
    EXPECT_TRUE(router.receive(3, hello("carol") + to_alice));
    EXPECT_EQ(router.queue(1).pending(), to_alice);
}

TEST(RelayExample, OnlyPacketsFromTheSendersOwnNameAreForwarded) {
    relay::router router;
    for (relay::connection c : {1, 2, 3})
        router.open(c);
    ASSERT_TRUE(router.receive(1, hello("alice")));
    ASSERT_TRUE(router.receive(2, hello("bob")));
    const auto to_alice = [](std::optional<std::string_view> source) {
        mesk::packet_builder b;
        if (source) b.routing(':', "_source", *source);
        return packet(b.routing(':', "_target", "alice").method("_message").body("x"));
    };
    // Another's name, no name, and a connection that never said who it is.
    const std::pair<relay::connection, std::optional<std::string_view>> spoofs[] = {
        {2, "alice"}, {2, "carol"}, {2, std::nullopt}, {3, "bob"}};
    for (const auto &[from, source] : spoofs) {
        EXPECT_TRUE(router.receive(from, to_alice(source)));
        const std::optional<mesk::packet> refusal = only_packet(router.queue(from).pending());
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->method, "_failure");
        router.queue(from).sent(router.queue(from).pending().size());
    }
    EXPECT_TRUE(router.queue(1).pending().empty());
    EXPECT_TRUE(router.receive(2, to_alice("bob")));
    EXPECT_EQ(router.queue(1).pending(), to_alice("bob"));
}

TEST(RelayExample, AMalformedStreamIsAnsweredWithItsCodeAndOffsetAndForgotten) {
    struct fault {
        std::string stream;
        bool ends; // the stream ends there (the peer closed)
        mesk::reader_options limits;
    };
    mesk::reader_options small;
    small.max_value = 16;
    const std::vector<fault> faults = {
        {hello("dan") + ":_a 3\tbcd\n|\n", false, {}},
        {hello("dan") + "GET / HTTP/1.1\r\n", false, {}},
        {hello("dan") + "\n:_big 1152921504606846976\tab", false, {}},
        {hello("dan") + "\n_message\n" + std::string(40, 'x') + "\n|\n", false, small},
        {hello("dan") + ":_target\tdan\n\n_mess", true, {}},
    };
    for (const fault &f : faults) {
        relay::limits limits;
        limits.reader = f.limits;
        relay::router router(limits);
        router.open(3);
        mesk::packet_reader reader(f.limits);
        reader.feed(f.stream);
        if (f.ends) reader.finish();
        while (reader.next()) {
        }
        ASSERT_TRUE(reader.status()) << f.stream;
        EXPECT_FALSE(f.ends ? router.receive(3, f.stream) && router.finish(3)
                            : router.receive(3, f.stream))
            << f.stream;
        const std::optional<mesk::packet> failure = only_packet(router.queue(3).pending());
        ASSERT_TRUE(failure) << f.stream;
        EXPECT_EQ(failure->method, "_failure_malformed");
        EXPECT_EQ(failure->entity_value("_code"), reader.status().name());
        EXPECT_EQ(failure->entity_value("_offset"), std::to_string(reader.status().offset));
        EXPECT_NE(failure->body.find(reader.status().reason()), std::string::npos);
        // The connection takes no more input, and its name is free again.
        EXPECT_FALSE(router.receive(3, hello("dan")));
        router.open(4);
        EXPECT_TRUE(router.receive(4, hello("dan")));
        EXPECT_TRUE(router.queue(4).empty()) << f.stream;
    }
}

TEST(RelayExample, AQueuePastItsLimitMarksItsConnectionAndNoOther) {
    relay::limits limits;
    limits.max_queued = 1000;
    relay::router router(limits);
    router.open(1);
    router.open(2);
    router.open(3);
    EXPECT_TRUE(router.receive(1, hello("sink")));
    EXPECT_TRUE(router.receive(2, hello("writer")));
    EXPECT_TRUE(router.receive(3, hello("reader")));
    const auto to = [](std::string_view target) {
        return packet(mesk::packet_builder()
                          .routing(':', "_source", "writer")
                          .routing(':', "_target", target)
                          .method("_message")
                          .body(std::string(300, 'z')));
    };
    std::size_t sent = 0;
    while (!router.overfull(1)) {
        ASSERT_LT(sent, 10u);
        EXPECT_TRUE(router.receive(2, to("sink") + to("reader")));
        router.queue(3).sent(router.queue(3).size()); // this one reads
        ++sent;
    }
    EXPECT_EQ(sent, 3u); // the third packet of about 350 bytes takes the queue past 1000
    EXPECT_TRUE(router.queue(1).empty());
    EXPECT_FALSE(router.overfull(2));
    EXPECT_FALSE(router.overfull(3));
    EXPECT_TRUE(router.queue(2).empty()); // the sender is told nothing
    EXPECT_TRUE(router.receive(2, to("sink") + to("reader")));
    EXPECT_TRUE(router.queue(1).empty());
    EXPECT_EQ(router.queue(3).pending(), to("reader"));
}

// Each reply the router writes is addressed to the connection that caused it, by the name it
// registered, and no placeholder of its method's template is left in its body.
TEST(RelayExample, EveryReplyGoesToItsCauseWithItsTextFilled) {
    const auto to = [](std::optional<std::string_view> source, std::string_view target) {
        mesk::packet_builder b;
        if (source) b.routing(':', "_source", *source);
        return packet(b.routing(':', "_target", target).method("_message").body("x"));
    };
    struct cause {
        std::string stream;
        const char *method;
    };
    const std::vector<cause> causes = {
        {hello("bob") + hello("alice"), "_failure_alias_unavailable"},
        {hello("bob") + to("bob", "nobody"), "_failure_alias_nonexistant"},
        {hello("bob") + to("alice", "alice"), "_failure"},
        {hello("bob") + ":_a 3\tbcd\n|\n", "_failure_malformed"},
    };
    for (const cause &c : causes) {
        relay::router router;
        router.open(1);
        router.open(2);
        ASSERT_TRUE(router.receive(1, hello("alice")));
        (void)router.receive(2, c.stream);
        EXPECT_TRUE(router.queue(1).empty()) << c.method;
        const std::optional<mesk::packet> reply = only_packet(router.queue(2).pending());
        ASSERT_TRUE(reply) << c.method;
        EXPECT_EQ(reply->method, c.method);
        EXPECT_EQ(reply->routing_value("_target"), "bob") << c.method;
        EXPECT_FALSE(reply->body.empty()) << c.method;
        EXPECT_EQ(reply->body.find("[_"), std::string::npos) << reply->body;
    }
}

} // namespace
