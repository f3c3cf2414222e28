// What the C++ layer allocates where it promises to allocate nothing or little: the output
// queue renders built packets straight into its own storage, so once that storage has grown
// no append allocates; a template filled past its output limit holds no more than the limit.
//
// This binary replaces operator new and delete for the whole process, counting calls and the
// bytes asked for, so it is a binary of its own.
#include <mesk.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

struct allocations {
    std::size_t calls = 0;
    std::size_t bytes = 0;
    std::size_t largest = 0;
};

// Counted only while a `counting` scope is open; the tests run on one thread.
allocations counted;
bool counting_now = false;

class counting {
  public:
    counting() {
        counted = {};
        counting_now = true;
    }
    ~counting() { counting_now = false; }
    const allocations &so_far() const { return counted; }
};

void *allocate(std::size_t size) {
    if (counting_now) {
        ++counted.calls;
        counted.bytes += size;
        if (size > counted.largest) counted.largest = size;
    }
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void *operator new(std::size_t size) {
    return allocate(size);
}
void *operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A packet longer than any string keeps without allocating.
mesk::packet_builder chat_packet() {
    return mesk::packet_builder()
        .routing(':', "_source", "mesk://example.org/~alice")
        .routing(':', "_target", "mesk://example.org/@lobby")
        .entity(':', "_nick", "alice")
        .method("_message_public")
        .body(std::string(300, 'b'));
}

TEST(LayerAllocations, OutputQueueRendersPacketsInPlace) {
    const mesk::packet_builder packet = chat_packet();
    std::string rendered;
    ASSERT_FALSE(packet.append_to(rendered));
    ASSERT_EQ(rendered.size(), packet.size());
    constexpr int per_round = 16;
    mesk::output_queue queue;
    // Warm-up: the storage grows to hold a round of packets.
    for (int i = 0; i < per_round; ++i)
        ASSERT_FALSE(queue.append(packet));
    queue.sent(queue.size());

    std::string expected;
    for (int i = 0; i < per_round; ++i)
        expected += rendered;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const char *first = nullptr;
        const counting count;
        for (int i = 0; i < per_round; ++i) {
            ASSERT_FALSE(queue.append(packet));
            // Each packet lands right behind the ones before, in the same storage.
            if (first == nullptr) first = queue.pending().data();
            ASSERT_EQ(queue.pending().data(), first);
            ASSERT_EQ(queue.size(), (i + 1) * rendered.size());
        }
        EXPECT_EQ(count.so_far().calls, 0u) << count.so_far().bytes << " bytes";
        ASSERT_EQ(queue.pending(), expected);
        // Sent in two writes, the second taking what the first left.
        queue.sent(rendered.size() / 2 + round);
        queue.sent(queue.size());
        ASSERT_TRUE(queue.empty());
    }
}

TEST(LayerAllocations, OutputQueueForwardsBytesWithoutAllocating) {
    const std::string bytes(700, 'x');
    mesk::output_queue queue;
    // Nine appends, with a partial write leaving sent bytes before the pending ones.
    const auto round = [&] {
        for (int i = 0; i < 8; ++i)
            queue.append(bytes);
        queue.sent(3 * bytes.size() + 5);
        queue.append(bytes);
        queue.sent(queue.size());
    };
    round(); // the storage grows to what a round needs
    const counting count;
    for (int i = 0; i < 500; ++i)
        round();
    EXPECT_EQ(count.so_far().calls, 0u);
}

// "[_a]" 100,000 times with a 10 KB value would be 10^9 bytes: what is held stays within a
// small multiple of the 1 MiB limit.
TEST(LayerAllocations, TemplatePastItsLimitHoldsNoMoreThanTheLimit) {
    constexpr std::size_t limit = mesk::default_max_template_output;
    std::string tmpl;
    for (int i = 0; i < 100000; ++i)
        tmpl += "[_a]";
    const std::string value(10000, 'a');
    const auto values = [&](std::string_view) -> std::optional<std::string_view> {
        return std::string_view(value);
    };
    {
        std::string out;
        const counting count;
        EXPECT_TRUE(mesk::append_filled_template(out, tmpl, values));
        EXPECT_LE(count.so_far().largest, 2 * limit);
        EXPECT_LE(count.so_far().bytes, 4 * limit);
    }
    {
        const counting count;
        EXPECT_EQ(mesk::fill_template(tmpl, values), tmpl);
        // The text's storage as above, and the template given back.
        EXPECT_LE(count.so_far().largest, 2 * limit);
        EXPECT_LE(count.so_far().bytes, 4 * limit + tmpl.size() + 1);
    }
}

} // namespace
