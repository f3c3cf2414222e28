// The relay example's router in a cluster, against a directory that answers when told: a
// name is registered only once granted, and until then its connection's packets wait in
// order, as do those of senders whose target's claim is pending; a name held elsewhere is
// refused as a local one is; packets for names not held here go to the directory unchanged,
// and its failures come back to their senders; answers for a connection gone are refused even
// when its descriptor is reused. Also the bus frame packets travel in between nodes.
#include "../examples/relay.hpp"
#include "../examples/relay_bus_frame.hpp"
#include "relay_test_packets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct forwarded {
    relay::ticket from;
    std::string target, bytes;
};

// Records what the router asks; the test answers.
class fake_directory final : public relay::directory {
  public:
    void claim(relay::ticket t, std::string_view name) override {
        claims.push_back({t, std::string(name)});
    }
    void release(std::string_view name) override { releases.emplace_back(name); }
    bool forward(relay::ticket from, std::string_view target, std::string_view bytes) override {
        if (busy) return false;
        forwards.push_back({from, std::string(target), std::string(bytes)});
        return true;
    }
    bool busy = false;
    std::vector<std::pair<relay::ticket, std::string>> claims;
    std::vector<std::string> releases;
    std::vector<forwarded> forwards;
};

using relay_test::hello;
using relay_test::packet;

std::string message(std::string_view from, std::string_view to, std::string_view body) {
    return packet(mesk::packet_builder()
                      .routing(':', "_source", from)
                      .routing(':', "_target", to)
                      .method("_message")
                      .body(body));
}

std::vector<mesk::packet> packets_in(std::string_view bytes) {
    mesk::packet_reader reader;
    reader.feed(bytes);
    std::vector<mesk::packet> out;
    while (std::optional<mesk::packet> p = reader.next())
        out.push_back(*p);
    EXPECT_FALSE(reader.status());
    return out;
}

// Takes what is queued for `c`.
std::string take(relay::router &r, relay::connection c) {
    std::string out(r.queue(c).pending());
    r.queue(c).sent(out.size());
    return out;
}

struct RelayClusterRouter : ::testing::Test {
    fake_directory dir;
    relay::router router{relay::limits{}, &dir};

    // Opens `c` and registers `name` for it, granted.
    relay::ticket join(relay::connection c, std::string_view name) {
        router.open(c);
        EXPECT_TRUE(router.receive(c, hello(name)));
        EXPECT_FALSE(dir.claims.empty());
        const relay::ticket t = dir.claims.back().first;
        EXPECT_TRUE(router.claimed(t, name, relay::claim_answer::granted));
        return t;
    }
};

TEST_F(RelayClusterRouter, PacketsWaitInOrderUntilTheirSendersNameIsGranted) {
    join(2, "bob");
    const std::string to_bob = message("alice", "bob", "one"),
                      to_zed = message("alice", "zed", "two"),
                      again = message("alice", "bob", "three");
    const std::string stream = hello("alice") + to_bob + to_zed + again;
    for (std::size_t piece : {std::size_t(1), std::size_t(7), stream.size()}) {
        SCOPED_TRACE(piece);
        const relay::connection alice = 10 + relay::connection(piece);
        router.open(alice);
        const std::size_t claims = dir.claims.size();
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(router.receive(alice, std::string_view(stream).substr(at, piece)));
        ASSERT_EQ(dir.claims.size(), claims + 1);
        EXPECT_EQ(dir.claims.back().second, "alice");
        EXPECT_TRUE(router.queue(2).empty());
        EXPECT_TRUE(dir.forwards.empty());
        EXPECT_TRUE(router.queue(alice).empty()); // no answer yet
        ASSERT_TRUE(router.claimed(dir.claims.back().first, "alice", relay::claim_answer::granted));
        // Local and remote packets in the order they came, each unchanged.
        EXPECT_EQ(take(router, 2), to_bob + again);
        ASSERT_EQ(dir.forwards.size(), 1u);
        EXPECT_EQ(dir.forwards[0].target, "zed");
        EXPECT_EQ(dir.forwards[0].bytes, to_zed);
        EXPECT_EQ(dir.forwards[0].from.serial, dir.claims.back().first.serial);
        dir.forwards.clear();
        router.close(alice);
        ASSERT_FALSE(dir.releases.empty());
        EXPECT_EQ(dir.releases.back(), "alice");
    }
}

TEST_F(RelayClusterRouter, ANameRefusedByTheDirectoryIsAnsweredAndItsPacketsRefused) {
    join(2, "bob");
    const struct {
        relay::claim_answer answer;
        const char *method;
    } cases[] = {{relay::claim_answer::taken, "_failure_alias_unavailable"},
                 {relay::claim_answer::unreachable, "_failure"}};
    relay::connection c = 3;
    for (const auto &k : cases) {
        router.open(c);
        ASSERT_TRUE(router.receive(c, hello("alice") + message("alice", "bob", "x")));
        EXPECT_FALSE(router.claimed(dir.claims.back().first, "alice", k.answer));
        const std::vector<mesk::packet> got = packets_in(take(router, c));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].method, k.method);
        EXPECT_EQ(got[0].entity_value("_nick"), "alice");
        EXPECT_FALSE(got[0].routing_value("_target")); // it has no name
        EXPECT_EQ(got[1].method, "_failure");          // a packet from a nameless sender
        EXPECT_EQ(got[1].entity_value("_source_claimed"), "alice");
        EXPECT_TRUE(router.queue(2).empty());
        ++c;
    }
    // Not registered here: a packet for alice goes to the directory.
    ASSERT_TRUE(router.receive(2, message("bob", "alice", "y")));
    ASSERT_EQ(dir.forwards.size(), 1u);
    EXPECT_EQ(dir.forwards[0].target, "alice");
}

TEST_F(RelayClusterRouter, PacketsForATargetWhoseClaimIsPendingWaitWithTheirSendersLaterOnes) {
    join(2, "bob");
    join(3, "carol");
    router.open(1);
    ASSERT_TRUE(router.receive(1, hello("alice")));
    const relay::ticket alice = dir.claims.back().first;
    // A second connection asking for alice's pending name is refused at once.
    router.open(4);
    ASSERT_TRUE(router.receive(4, hello("alice")));
    EXPECT_EQ(packets_in(take(router, 4)).at(0).method, "_failure_alias_unavailable");
    const std::string first = message("bob", "alice", "1"), second = message("bob", "carol", "2");
    ASSERT_TRUE(router.receive(2, first + second));
    EXPECT_TRUE(router.queue(3).empty()); // behind the one for alice
    EXPECT_TRUE(dir.forwards.empty());
    ASSERT_TRUE(router.claimed(alice, "alice", relay::claim_answer::granted));
    EXPECT_EQ(take(router, 1), first);
    EXPECT_EQ(take(router, 3), second);
    // Had the claim failed, the packet would have gone to the directory in its turn.
    router.open(5);
    ASSERT_TRUE(router.receive(5, hello("dave")));
    ASSERT_TRUE(router.receive(2, message("bob", "dave", "3") + message("bob", "carol", "4")));
    router.claimed(dir.claims.back().first, "dave", relay::claim_answer::taken);
    ASSERT_EQ(dir.forwards.size(), 1u);
    EXPECT_EQ(dir.forwards[0].bytes, message("bob", "dave", "3"));
    EXPECT_EQ(take(router, 3), message("bob", "carol", "4"));
    // A claimant closed: those waiting for it go on.
    router.open(6);
    ASSERT_TRUE(router.receive(6, hello("erin")));
    ASSERT_TRUE(router.receive(2, message("bob", "erin", "5") + message("bob", "carol", "6")));
    EXPECT_TRUE(router.queue(3).empty());
    router.close(6);
    EXPECT_EQ(dir.forwards.back().target, "erin");
    EXPECT_EQ(take(router, 3), message("bob", "carol", "6"));
}

TEST_F(RelayClusterRouter, AnswersForAConnectionGoneAreRefusedEvenOnItsReusedDescriptor) {
    router.open(1);
    ASSERT_TRUE(router.receive(1, hello("alice")));
    const relay::ticket old = dir.claims.back().first;
    router.close(1);
    router.open(1); // the same descriptor, another connection
    ASSERT_TRUE(router.receive(1, hello("alice")));
    const relay::ticket now = dir.claims.back().first;
    EXPECT_NE(old.serial, now.serial);
    EXPECT_FALSE(router.claimed(old, "alice", relay::claim_answer::granted));
    router.undelivered(old, "zed", relay::forward_failure::nonexistent);
    router.revoked(old, "alice");
    EXPECT_TRUE(router.queue(1).empty());
    EXPECT_TRUE(router.claimed(now, "alice", relay::claim_answer::granted));
    // Registered under another name, the first is given up once the second is granted.
    ASSERT_TRUE(router.receive(1, hello("alicia")));
    EXPECT_TRUE(dir.releases.empty());
    EXPECT_TRUE(router.claimed(dir.claims.back().first, "alicia", relay::claim_answer::granted));
    EXPECT_EQ(dir.releases, std::vector<std::string>{"alice"});
}

TEST_F(RelayClusterRouter, FailuresFromTheDirectoryGoBackToTheSenderNamingTheTarget) {
    const relay::ticket bob = join(2, "bob");
    const struct {
        relay::forward_failure why;
        const char *method;
    } cases[] = {{relay::forward_failure::nonexistent, "_failure_alias_nonexistant"},
                 {relay::forward_failure::node_unreachable, "_failure"},
                 {relay::forward_failure::bus_unreachable, "_failure"}};
    for (const auto &k : cases) {
        router.undelivered(bob, "zed", k.why);
        const std::vector<mesk::packet> got = packets_in(take(router, 2));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, k.method);
        EXPECT_EQ(got[0].routing_value("_target"), "bob");
        EXPECT_EQ(got[0].entity_value("_nick"), "zed");
        EXPECT_NE(got[0].body.find("zed"), std::string::npos);
    }
}

TEST_F(RelayClusterRouter, PacketsTheDirectoryCannotTakeNowWaitWithTheirSendersLaterOnes) {
    join(2, "bob");
    join(3, "carol");
    join(4, "dave");
    dir.busy = true;
    const std::string far = message("bob", "zed", "1"), near = message("bob", "carol", "2");
    ASSERT_TRUE(router.receive(2, far + near));
    ASSERT_TRUE(router.receive(4, message("dave", "carol", "3"))); // another sender goes on
    EXPECT_EQ(take(router, 3), message("dave", "carol", "3"));
    EXPECT_TRUE(dir.forwards.empty());
    router.resume(); // still busy: nothing moves
    EXPECT_TRUE(dir.forwards.empty());
    dir.busy = false;
    router.resume();
    ASSERT_EQ(dir.forwards.size(), 1u);
    EXPECT_EQ(dir.forwards[0].bytes, far);
    EXPECT_EQ(take(router, 3), near);
}

TEST_F(RelayClusterRouter, TheBusDeliversOnlyToNamesHeldHereAndUnchecked) {
    join(2, "bob");
    // Another node's client: its name is no connection's here, and the packet goes as it came.
    const std::string from_afar = ":_source\tzed\n:_target\tbob\n19\n:_x 0\t\n_message\nhi\n|\n";
    EXPECT_TRUE(router.deliver("bob", from_afar));
    EXPECT_EQ(take(router, 2), from_afar);
    EXPECT_FALSE(router.deliver("carol", from_afar));
    // Nor can a client send what came from afar as its own.
    router.open(3);
    ASSERT_TRUE(router.receive(3, from_afar));
    EXPECT_EQ(packets_in(take(router, 3)).at(0).method, "_failure");
    EXPECT_TRUE(router.queue(2).empty());
}

TEST_F(RelayClusterRouter, ARevokedNameIsToldAndLost) {
    const relay::ticket bob = join(2, "bob");
    join(3, "carol");
    router.revoked(bob, "bob");
    const std::vector<mesk::packet> told = packets_in(take(router, 2));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].method, "_failure_alias_unavailable");
    EXPECT_EQ(told[0].routing_value("_target"), "bob");
    ASSERT_TRUE(router.receive(3, message("carol", "bob", "x")));
    ASSERT_EQ(dir.forwards.size(), 1u); // bob is held elsewhere now
    ASSERT_TRUE(router.receive(2, message("bob", "carol", "y")));
    EXPECT_EQ(packets_in(take(router, 2)).at(0).method, "_failure");
    EXPECT_TRUE(router.queue(3).empty());
}

TEST(RelayCluster, WhatAConnectionHoldsIsBoundedAndReadingResumesOnceRouted) {
    fake_directory dir;
    relay::limits limits;
    limits.max_held = 1200; // three of the packets below, not four
    relay::router router(limits, &dir);
    router.open(1);
    ASSERT_TRUE(router.receive(1, hello("alice")));
    const std::string one = message("alice", "zed", std::string(300, 'x'));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(router.held_full(1));
        ASSERT_TRUE(router.receive(1, one));
    }
    EXPECT_FALSE(router.held_full(1));
    ASSERT_TRUE(router.receive(1, one));
    EXPECT_TRUE(router.held_full(1));
    (void)router.take_touched();
    ASSERT_TRUE(router.claimed(dir.claims.back().first, "alice", relay::claim_answer::granted));
    EXPECT_FALSE(router.held_full(1));
    EXPECT_EQ(dir.forwards.size(), 4u);
    EXPECT_EQ(router.take_touched(), std::vector<relay::connection>{1}); // to read again
}

TEST(RelayCluster, BusFramesReadBackWhateverTheyCarry) {
    const std::string binary("a\0:1\n|", 6);
    const relay::bus_frame frames[] = {
        {"node1", "bob", ":_source\tzed\n:_target\tbob\n\n_message\nhi\n|\n"},
        {"", "", ""},
        {"12:x", binary, binary},
        {"n", "3:abc", "7:x"},
    };
    for (const relay::bus_frame &f : frames) {
        const std::string bytes = encode(f);
        const std::optional<relay::bus_frame> back = relay::decode(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->origin, f.origin);
        EXPECT_EQ(back->target, f.target);
        EXPECT_EQ(back->packet, f.packet);
        // Cut inside its origin or target, it is no frame.
        const std::size_t header = bytes.size() - f.packet.size();
        for (std::size_t cut = 0; cut + 1 < header; ++cut)
            EXPECT_FALSE(relay::decode(std::string_view(bytes).substr(0, cut))) << cut;
    }
    for (const char *bad : {"x:a1:b", "-1:a1:b", "5:ab", "2:ab", "2ab1:b", ":1:b"})
        EXPECT_FALSE(relay::decode(bad)) << bad;
}

} // namespace
