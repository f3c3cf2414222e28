// The output queue: whatever the sizes of the appends and of the partial writes, the bytes
// sent are the bytes appended, in order; a refused packet appends nothing.
#include <mesk.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(OutputQueue, PartialWritesSendEveryByteOnceInOrder) {
    std::mt19937 random(7);
    for (std::size_t most_per_write : {1, 3, 100, 5000}) {
        mesk::output_queue queue;
        std::string appended, written;
        for (int round = 0; round < 2000; ++round) {
            std::string bytes(random() % 300, '\0');
            for (char &c : bytes)
                c = static_cast<char>(random());
            queue.append(bytes);
            appended += bytes;
            ASSERT_EQ(queue.size(), appended.size() - written.size());
            // A write takes some of the pending bytes, sometimes none.
            const std::size_t n = random() % (most_per_write + 1);
            const std::string_view pending = queue.pending();
            const std::size_t taken = n < pending.size() ? n : pending.size();
            written.append(pending.substr(0, taken));
            queue.sent(taken);
        }
        while (!queue.empty()) {
            written.append(queue.pending().substr(0, most_per_write));
            queue.sent(most_per_write);
        }
        EXPECT_EQ(written, appended) << most_per_write;
        EXPECT_TRUE(queue.pending().empty());
    }
}

TEST(OutputQueue, BuiltPacketsAreQueuedAndRefusedOnesAreNot) {
    mesk::output_queue queue;
    queue.append("ab");
    queue.sent(1);
    const mesk::packet_builder hello =
        mesk::packet_builder().routing(':', "_source", "alice").method("_message").body("hi |\n");
    EXPECT_FALSE(queue.append(hello));
    std::string expected = "b";
    EXPECT_FALSE(hello.append_to(expected));
    EXPECT_EQ(queue.pending(), expected);
    // A routing value with a newline cannot be written as given.
    const mesk::error refused = queue.append(mesk::packet_builder().routing(':', "_x", "a\nb"));
    EXPECT_TRUE(refused);
    EXPECT_EQ(queue.pending(), expected);
    // A count past the end sends what there is and no more.
    queue.sent(expected.size() + 10);
    EXPECT_TRUE(queue.empty());
    queue.append("c");
    EXPECT_EQ(queue.pending(), "c");
}

// A copy holds the pending bytes only; a queue moved from is empty and takes appends again.
TEST(OutputQueue, CopiesAndMovesKeepThePendingBytes) {
    mesk::output_queue queue;
    queue.append("sent-");
    queue.append("pending");
    queue.sent(5);
    mesk::output_queue copy = queue;
    EXPECT_EQ(copy.pending(), "pending");
    copy.append("+");
    EXPECT_EQ(copy.pending(), "pending+");
    EXPECT_EQ(queue.pending(), "pending");
    mesk::output_queue moved = std::move(copy);
    EXPECT_EQ(moved.pending(), "pending+");
    EXPECT_TRUE(copy.empty());
    copy.append("again");
    EXPECT_EQ(copy.pending(), "again");
    copy = moved;
    EXPECT_EQ(copy.pending(), "pending+");
    moved = std::move(queue);
    EXPECT_EQ(moved.pending(), "pending");
    const mesk::output_queue &same = copy;
    copy = same; // assigned to itself, it keeps its bytes
    EXPECT_EQ(copy.pending(), "pending+");
}

// Built packets of every size, among forwarded bytes and partial writes, are queued exactly as
// append_to() renders them, and take exactly size() bytes.
TEST(OutputQueue, BuiltPacketsTakeTheirSizeAmongOtherBytes) {
    mesk::output_queue queue;
    std::string expected, written;
    for (std::size_t body = 0; body < 5000; body += 37) {
        const mesk::packet_builder packet = mesk::packet_builder()
                                                .routing(':', "_target", "room")
                                                .method("_message")
                                                .body(std::string(body, 'b'));
        const std::size_t before = queue.size();
        ASSERT_FALSE(queue.append(packet));
        ASSERT_EQ(queue.size() - before, packet.size());
        ASSERT_FALSE(packet.append_to(expected));
        queue.append("|fwd|");
        expected += "|fwd|";
        const std::size_t taken = body % queue.size();
        written.append(queue.pending().substr(0, taken));
        queue.sent(taken);
    }
    written.append(queue.pending());
    EXPECT_EQ(written, expected);
}

} // namespace
