// Packet writing throughput over the corpus, packets written back to back: rendering prebuilt
// records, assembly (the length decision and size computation) followed by rendering, and
// both with the routing header given as lines already rendered; a relay forwarding packets
// with their routing lines and content as received; and the same with every packet
// written into one buffer, as a sender that hands each packet to its socket before it writes
// the next does. Each runs against the library
// as built and as it was before (the "before/" rows); the earlier library has no way to take
// rendered routing lines, so its rows for those render the modifiers, the only way it had to
// write the same bytes.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"
#include "library.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mesk_bench {
namespace {

// Where the packets go: back to back into a buffer of the corpus' size, or each into the same
// buffer, which then stays in the first-level cache, so that only the records and their
// strings come from memory.
enum class into {
    run,
    one_buffer
};

template <into Into> void next(char *&out, size_t length) {
    if constexpr (Into == into::run) out += length;
}

// Each writes the first `count` packets of the corpus.
template <class Lib, into Into = into::run>
bool render_all(const packet_corpus &c, size_t count, char *out) {
    for (size_t i = 0; i < count; ++i) {
        const mesk_packet &p = c.packets[i];
        if (Lib::render(&p, out, p.length) != MESK_RENDER_OK) return false;
        next<Into>(out, p.length);
    }
    return true;
}

template <class Lib, into Into = into::run>
bool assemble_and_render_all(const packet_corpus &c, size_t count, char *out) {
    const mesk_modifier *const modifiers = c.modifiers.data();
    for (size_t i = 0; i < count; ++i) {
        const message &m = c.messages[i];
        mesk_packet p;
        Lib::packet_init(&p, modifiers + m.routing_first, m.routing_count,
                         modifiers + m.entity_first, m.entity_count, m.method.data, m.method.length,
                         m.body.data, m.body.length, 0, MESK_LENGTH_UNDECIDED);
        if (Lib::render(&p, out, p.length) != MESK_RENDER_OK) return false;
        next<Into>(out, p.length);
    }
    return true;
}

template <class Lib, into Into = into::run>
bool render_routed_all(const packet_corpus &c, size_t count, char *out) {
    for (size_t i = 0; i < count; ++i) {
        const mesk_routed_packet &p = c.routed[i];
        if (Lib::render_routed(&p, out, p.length) != MESK_RENDER_OK) return false;
        next<Into>(out, p.length);
    }
    return true;
}

template <class Lib>
bool assemble_and_render_routed_all(const packet_corpus &c, size_t count, char *out) {
    const mesk_modifier *const modifiers = c.modifiers.data();
    for (size_t i = 0; i < count; ++i) {
        const message &m = c.messages[i];
        mesk_routed_packet p;
        Lib::routed_init(&p, c.routing[i].data, c.routing[i].length, modifiers + m.entity_first,
                         m.entity_count, m.method.data, m.method.length, m.body.data, m.body.length,
                         0, MESK_LENGTH_UNDECIDED);
        if (Lib::render_routed(&p, out, p.length) != MESK_RENDER_OK) return false;
        out += p.length;
    }
    return true;
}

// A relay forwarding each packet: its routing lines and its content as they arrived, bytes
// taken from the received packet, written again as three runs (routing lines, length line,
// content). The records are prepared once, so that the rows time the writing alone.
template <class Lib> const auto &forwarded(const packet_corpus &c) {
    using record = mesk_routed_packet;
    static const std::vector<record> records = [&c] {
        std::vector<record> out(c.packets.size());
        size_t start = 0;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const mesk_packet &p = c.packets[i];
            size_t at = start + p.routing_length;
            while (c.mesk[at] >= '0' && c.mesk[at] <= '9')
                ++at;
            if (p.content_length != 0) ++at; // the length line's "\n"
            const char *const content = c.mesk.data() + at;
            Lib::routed_init_raw(&out[i], c.routing[i].data, c.routing[i].length, content,
                                 p.content_length, p.flag);
            start += p.length;
        }
        return out;
    }();
    return records;
}

template <class Lib> bool forward_all(const packet_corpus &c, size_t count, char *out) {
    const auto &records = forwarded<Lib>(c);
    for (size_t i = 0; i < count; ++i) {
        if (Lib::render_routed(&records[i], out, records[i].length) != MESK_RENDER_OK) return false;
        out += records[i].length;
    }
    return true;
}

// The corpus whole, or only its first packets, few enough that they and their records stay in
// the caches: there the rate is the renderer's own, not that of the memory behind it.
constexpr size_t cached_packets = 1000;

// Times `write` of the first `count` packets into `out` (`bytes` bytes in all), once its first
// write returned true and left `out` starting with `expected`.
template <class Write>
void time_writes(benchmark::State &state, Write write, const packet_corpus &c, size_t count,
                 char *out, std::string_view expected, size_t bytes) {
    if (!write(c, count, out) || std::memcmp(out, expected.data(), expected.size()) != 0) {
        state.SkipWithError("the corpus does not render back");
        return;
    }
    allocation_watch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(c, count, out));
        benchmark::ClobberMemory();
    }
    watch.report(state, bytes, count);
}

// Every packet into one buffer of the longest packet's size; the bytes of the run form were
// checked against the corpus, and the buffer must hold the last packet afterwards.
template <class Write> void run_one_buffer(benchmark::State &state, Write write) {
    const packet_corpus &c = main_corpus();
    const size_t count = c.packets.size();
    size_t longest = 0, bytes = 0;
    for (const mesk_packet &p : c.packets) {
        longest = std::max(longest, p.length);
        bytes += p.length;
    }
    std::vector<char> out(longest, '\0');
    const size_t last = c.packets.back().length;
    time_writes(state, write, c, count, out.data(), std::string_view(c.mesk).substr(bytes - last),
                bytes);
}

template <class Write> void run(benchmark::State &state, Write write, size_t count) {
    const packet_corpus &c = main_corpus();
    count = std::min(count, c.packets.size());
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i)
        bytes += c.packets[i].length;
    std::vector<char> out(bytes, '\0');
    time_writes(state, write, c, count, out.data(), std::string_view(c.mesk).substr(0, bytes),
                bytes);
}

[[maybe_unused]] const bool registered = [] {
    for (const auto &[suffix, count] : {std::pair{"", SIZE_MAX}, {"/cached", cached_packets}}) {
        const size_t n = count;
        register_pair(std::string("render/prebuilt") + suffix,
                      [n]<class Lib>(benchmark::State &s, Lib) { run(s, render_all<Lib>, n); });
        register_pair(
            std::string("render/assemble") + suffix,
            [n]<class Lib>(benchmark::State &s, Lib) { run(s, assemble_and_render_all<Lib>, n); });
        register_pair(
            std::string("render/routed") + suffix,
            [n]<class Lib>(benchmark::State &s, Lib) { run(s, render_routed_all<Lib>, n); });
        register_pair(std::string("render/routed_assemble") + suffix,
                      [n]<class Lib>(benchmark::State &s, Lib) {
                          run(s, assemble_and_render_routed_all<Lib>, n);
                      });
        register_pair(std::string("render/forward") + suffix,
                      [n]<class Lib>(benchmark::State &s, Lib) { run(s, forward_all<Lib>, n); });
    }
    register_pair("render/prebuilt/one_buffer", []<class Lib>(benchmark::State &s, Lib) {
        run_one_buffer(s, render_all<Lib, into::one_buffer>);
    });
    register_pair("render/assemble/one_buffer", []<class Lib>(benchmark::State &s, Lib) {
        run_one_buffer(s, assemble_and_render_all<Lib, into::one_buffer>);
    });
    register_pair("render/routed/one_buffer", []<class Lib>(benchmark::State &s, Lib) {
        run_one_buffer(s, render_routed_all<Lib, into::one_buffer>);
    });
    return true;
}();

} // namespace
} // namespace mesk_bench
