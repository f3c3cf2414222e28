// The packet reader's taught loop allocates nothing per packet once warm: a chat-like stream
// of thousands of packets is read with next_view() as the README shows it (a list value parsed
// with a view, the method, body and bytes used), fed in 64 KiB pieces, in pieces of odd sizes,
// byte runs of one, and received in place with prepare() and commit(). After the first
// packets have grown the buffer and the modifier storage, every call of an allocation function
// is counted: a handful in all is allowed for buffer growth, none per packet. The same stream
// read with next(), which builds owned packets, must allocate per packet, which shows that the
// counting sees the layer's allocations. A binary of its own, as it replaces the allocation
// functions for the whole process.
#include "mesk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/count_allocations.hpp"

namespace {

constexpr std::size_t packets = 20000;
constexpr std::size_t warm_up = 1000;
constexpr long handful = 4;

// Packets of the sizes a chat carries: names, a member list, bodies of 0 to a few KiB, and a
// state line or content length now and then. A fixed generator, so every run reads the same.
std::string chat_stream(std::vector<std::size_t> &ends) {
    std::uint32_t seed = 20270102;
    const auto random = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    std::string stream;
    for (std::size_t i = 0; i < packets; ++i) {
        mesk::list_builder members;
        for (std::uint32_t m = 0, n = 1 + random(4); m < n; ++m)
            members.add("member" + std::to_string(random(1000)));
        mesk::packet_builder b;
        b.routing(':', "_target", "mesk://h/@room" + std::to_string(random(50)))
            .routing(':', "_source", "mesk://h/~user" + std::to_string(random(500)));
        if (random(10) == 0) b.state('=');
        b.entity(':', "_list_members", members);
        if (random(3) == 0) b.entity(':', "_nick", "nick" + std::to_string(i), mesk::length_mode::required);
        const std::uint32_t size = random(8) == 0 ? random(4096) : random(200);
        b.method("_message").body(std::string(size, static_cast<char>('a' + i % 26)));
        if (const mesk::error e = b.append_to(stream)) {
            std::printf("FAIL: building packet %zu: %s\n", i, e.name());
            std::exit(1);
        }
        ends.push_back(stream.size());
    }
    return stream;
}

// What the loop uses, summed so that nothing is optimised away and the reading is checked.
struct totals {
    std::size_t packets = 0, members = 0, bytes = 0, body = 0;
    mesk::error status, list_status;
};

void use(const mesk::packet_view &p, totals &t) {
    mesk::list_view members(p.entity_value("_list_members").value_or(""));
    for (const mesk::list_element &m : members)
        t.members += m.value.size() != 0;
    if (members.status()) t.list_status = members.status();
    t.body += p.method.size() + p.body.size();
    t.bytes += p.bytes.size();
    ++t.packets;
}

enum class feeding { feed, in_place };

struct run_result {
    totals t;
    long calls = 0; // after warm-up
};

// Reads the stream in pieces of the given sizes (repeated), counting from the first piece that
// begins after the warm-up packets' end.
run_result run(std::string_view stream, std::size_t warm_end, const std::vector<std::size_t> &sizes,
               feeding how, bool owned) {
    run_result r;
    mesk::packet_reader reader;
    bool counting_now = false;
    const auto drain = [&] {
        if (owned) {
            while (std::optional<mesk::packet> p = reader.next()) {
                r.t.body += p->method.size() + p->body.size();
                r.t.bytes += reader.bytes().size();
                ++r.t.packets;
            }
        } else {
            while (std::optional<mesk::packet_view> p = reader.next_view())
                use(*p, r.t);
        }
    };
    std::size_t at = 0;
    for (std::size_t piece = 0; at < stream.size(); ++piece) {
        if (!counting_now && at >= warm_end) {
            counting_now = true;
            start();
        }
        const std::size_t n = std::min(sizes[piece % sizes.size()], stream.size() - at);
        if (how == feeding::in_place) {
            std::memcpy(reader.prepare(n), stream.data() + at, n);
            reader.commit(n);
        } else {
            reader.feed(stream.substr(at, n));
        }
        at += n;
        drain();
    }
    reader.finish();
    drain();
    stop();
    r.calls = c_calls.load() + new_calls.load();
    r.t.status = reader.status();
    return r;
}

} // namespace

int main() {
    install_counting();
    std::vector<std::size_t> ends;
    const std::string stream = chat_stream(ends);
    const std::size_t warm_end = ends[warm_up - 1];
    const std::size_t expected_bytes = stream.size();
    const std::size_t counted = packets - warm_up;
    int failures = 0;

    struct road {
        const char *name;
        std::vector<std::size_t> sizes;
        feeding how;
    };
    const road roads[] = {
        {"64 KiB pieces", {65536}, feeding::feed},
        {"odd pieces", {4093, 1, 777, 65521, 13, 30011}, feeding::feed},
        {"64 KiB in place", {65536}, feeding::in_place},
        {"odd pieces in place", {4093, 1, 777, 65521, 13, 30011}, feeding::in_place},
    };
    for (const road &r : roads) {
        const run_result view = run(stream, warm_end, r.sizes, r.how, false);
        const bool read_all = !view.t.status && !view.t.list_status && view.t.packets == packets &&
                              view.t.bytes == expected_bytes && view.t.members >= packets;
        const bool clean = view.calls <= handful;
        std::printf("%s %s: %zu packets, %ld allocation calls after %zu warm-up packets "
                    "(%.4f per packet)\n",
                    read_all && clean ? "ok  " : "FAIL", r.name, view.t.packets, view.calls,
                    warm_up, static_cast<double>(view.calls) / static_cast<double>(counted));
        if (!read_all)
            std::printf("     read %zu packets, %zu bytes, status %s, list status %s\n",
                        view.t.packets, view.t.bytes, view.t.status.name(),
                        view.t.list_status.name());
        if (!read_all || !clean) ++failures;
    }

    // The owned packets allocate for their strings and vectors, so the counting sees the layer.
    const run_result owned = run(stream, warm_end, {65536}, feeding::feed, true);
    const bool seen = !owned.t.status && owned.t.packets == packets &&
                      owned.calls >= static_cast<long>(counted);
    std::printf("%s next() with owned packets: %ld allocation calls after warm-up (%.2f per "
                "packet)\n",
                seen ? "ok  " : "FAIL", owned.calls,
                static_cast<double>(owned.calls) / static_cast<double>(counted));
    if (!seen) ++failures;
    return failures == 0 ? 0 : 1;
}
