// Packet parser throughput: the corpus in one buffer, in chunks joined by the caller, and
// under raw content; and whole over corpora of one body size each.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"
#include "library.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The library's implementations, through its internal objects (see CMakeLists.txt).
#include "implementation.hpp"

namespace mesk_bench {
namespace {

// What a reader does with the events: counts packets and sums the lengths handed out.
struct tally {
    size_t packets = 0;
    size_t bytes = 0;
    bool failed = false;
};

// Reads one event; false when the parser asks for more input or fails. `Lib` is the library
// as built or the earlier one (library.hpp).
template <class Lib = after> inline bool step(mesk_parse_state &s, tally &t) {
    char oper;
    mesk_string name{}, value{};
    const mesk_parse_rc rc = Lib::parse(&s, &oper, &name, &value);
    if (rc == MESK_PARSE_NEED_MORE) return false;
    if (rc == MESK_PARSE_PACKET_DONE) {
        ++t.packets;
    } else if (rc < 0) {
        t.failed = true;
        return false;
    } else {
        t.bytes += value.length;
    }
    return true;
}

// Reads events until the parser asks for more input; false on an error.
template <class Lib = after> inline bool drain(mesk_parse_state &s, tally &t) {
    while (step<Lib>(s, t)) {
    }
    return !t.failed;
}

template <class Lib = after> tally parse_whole(const std::string &bytes, uint8_t flags) {
    tally t;
    mesk_parse_state s;
    Lib::parse_state_init(&s, flags);
    Lib::parse_buffer_set(&s, bytes.data(), bytes.size());
    drain<Lib>(s, t);
    return t;
}

// The caller's loop of the manual: on each request for more, the unparsed rest moves to the
// front of the join buffer and the next chunk is copied behind it (standing in for the
// receive call that would write it there).
template <class Lib = after>
tally parse_joined(const std::string &bytes, size_t chunk, std::vector<char> &join) {
    tally t;
    mesk_parse_state s;
    Lib::parse_state_init(&s, 0);
    Lib::parse_buffer_set(&s, join.data(), 0);
    size_t offset = 0;
    while (drain<Lib>(s, t) && offset < bytes.size()) {
        const mesk_string rest = Lib::parse_remaining(&s);
        const size_t n = std::min(chunk, bytes.size() - offset);
        if (rest.length + n > join.size()) {
            t.failed = true;
            break;
        }
        std::memmove(join.data(), rest.data, rest.length);
        std::memcpy(join.data() + rest.length, bytes.data() + offset, n);
        offset += n;
        Lib::parse_buffer_set(&s, join.data(), rest.length + n);
    }
    return t;
}

// A join that copies little: each chunk stays in the buffer it arrived in (here the corpus),
// and only the unparsed rest is joined with the chunk's first bytes, enough to finish the
// element that was cut. Once the parser has passed the rest, it reads on in the chunk itself:
// between calls the state may be pointed at any buffer that holds the same unparsed bytes. An
// element longer than the bridge is joined with the whole chunk, as above.
tally parse_bridged(const std::string &bytes, size_t chunk, std::vector<char> &join) {
    constexpr size_t bridge = 256;
    tally t;
    mesk_parse_state s;
    mesk_parse_state_init(&s, 0);
    mesk_parse_buffer_set(&s, bytes.data(), 0);
    size_t offset = 0;
    while (drain(s, t) && offset < bytes.size()) {
        const mesk_string rest = mesk_parse_remaining(&s);
        const char *const next = bytes.data() + offset;
        const size_t n = std::min(chunk, bytes.size() - offset);
        offset += n;
        if (rest.length == 0) {
            mesk_parse_buffer_set(&s, next, n);
            continue;
        }
        if (rest.length + n > join.size()) {
            t.failed = true;
            break;
        }
        std::memmove(join.data(), rest.data, rest.length);
        size_t joined = std::min(bridge, n);
        std::memcpy(join.data() + rest.length, next, joined);
        mesk_parse_buffer_set(&s, join.data(), rest.length + joined);
        for (;;) {
            while (s.cursor < rest.length && step(s, t)) {
            }
            if (t.failed) return t;
            if (s.cursor >= rest.length) {
                const size_t at = static_cast<size_t>(s.cursor) - rest.length;
                mesk_parse_buffer_set(&s, next + at, n - at);
                break;
            }
            if (joined == n) break; // the element goes on into the next chunk
            std::memcpy(join.data() + rest.length + joined, next + joined, n - joined);
            joined = n;
            mesk_parse_buffer_set(&s, join.data(), rest.length + joined);
        }
    }
    return t;
}

// The same arrival in chunks with a receive buffer where each chunk lands right behind the
// unparsed rest, so nothing is copied: what chunking costs the parser alone.
tally parse_in_place(const std::string &bytes, size_t chunk) {
    tally t;
    mesk_parse_state s;
    mesk_parse_state_init(&s, 0);
    mesk_parse_buffer_set(&s, bytes.data(), 0);
    size_t offset = 0;
    while (drain(s, t) && offset < bytes.size()) {
        const mesk_string rest = mesk_parse_remaining(&s);
        const size_t n = std::min(chunk, bytes.size() - offset);
        offset += n;
        mesk_parse_buffer_set(&s, rest.data, rest.length + n);
    }
    return t;
}

// Events up to the end of the current packet (its body, or all of it where the head call
// declined); false when the parser asks for more input or fails.
template <class Parse> inline bool finish_packet(mesk_parse_state &s, tally &t, Parse parse) {
    for (;;) {
        char oper;
        mesk_string name{}, value{};
        const mesk_parse_rc rc = parse(&s, &oper, &name, &value);
        if (rc == MESK_PARSE_PACKET_DONE) {
            ++t.packets;
            return true;
        }
        if (rc == MESK_PARSE_NEED_MORE) return false;
        if (rc < 0) {
            t.failed = true;
            return false;
        }
        t.bytes += value.length;
    }
}

// A reader that takes each packet's head in one call and the body with the event calls.
template <class Head, class Parse>
tally parse_heads(const std::string &bytes, Head head_call, Parse parse) {
    tally t;
    mesk_parse_state s;
    mesk_parse_state_init(&s, 0);
    mesk_parse_buffer_set(&s, bytes.data(), bytes.size());
    mesk_modifier routing[16], entity[32];
    for (;;) {
        mesk_packet_head head{routing, 16, 0, entity, 32, 0, {0, nullptr}, 0, 0, 0};
        const int32_t rc = head_call(&s, &head);
        if (rc == MESK_PARSE_HEAD_DONE) {
            for (size_t i = 0; i < head.routing_count; ++i)
                t.bytes += routing[i].value.length;
            for (size_t i = 0; i < head.entity_count; ++i)
                t.bytes += entity[i].value.length;
        } else if (rc < 0) {
            t.failed = true;
            return t;
        }
        if (!finish_packet(s, t, parse)) return t;
    }
}

// The events read whole through one implementation of the library.
template <class Parse> tally parse_whole_with(const std::string &bytes, Parse parse) {
    tally t;
    mesk_parse_state s;
    mesk_parse_state_init(&s, 0);
    mesk_parse_buffer_set(&s, bytes.data(), bytes.size());
    while (finish_packet(s, t, parse)) {
    }
    return t;
}

constexpr size_t cached_packets = 1000;

// Times `parse`, which reads `packets` packets from `bytes` bytes, once its result is checked.
template <class Run>
void time_parse(benchmark::State &state, size_t bytes, size_t packets, Run parse) {
    allocation_watch watch;
    for (auto _ : state) {
        const tally t = parse();
        benchmark::DoNotOptimize(t.packets);
        benchmark::DoNotOptimize(t.bytes);
    }
    watch.report(state, bytes, packets);
}

// Checks that the corpus reads back, with the same value bytes as when read whole, then times.
template <class Run> void run(benchmark::State &state, const packet_corpus &c, Run parse) {
    const tally check = parse();
    static const size_t whole_bytes = parse_whole(main_corpus().mesk, 0).bytes;
    if (check.failed || check.packets != c.messages.size() ||
        (&c == &main_corpus() && check.bytes != whole_bytes &&
         check.bytes != parse_whole(c.mesk, MESK_PARSE_RAW_CONTENT).bytes)) {
        state.SkipWithError("the corpus does not read back");
        return;
    }
    time_parse(state, c.mesk.size(), c.messages.size(), parse);
}

[[maybe_unused]] const bool registered = [] {
    register_pair("parse/whole", []<class Lib>(benchmark::State &state, Lib) {
        const packet_corpus &c = main_corpus();
        run(state, c, [&] { return parse_whole<Lib>(c.mesk, 0); });
    });
    for (const size_t chunk : {size_t{4096}, size_t{65536}}) {
        const std::string name = "parse/chunk:" + std::to_string(chunk);
        register_pair(name + "/join", [chunk]<class Lib>(benchmark::State &state, Lib) {
            const packet_corpus &c = main_corpus();
            std::vector<char> join(chunk + 65536, '\0');
            run(state, c, [&] { return parse_joined<Lib>(c.mesk, chunk, join); });
        });
        benchmark::RegisterBenchmark((name + "/bridge").c_str(), [chunk](benchmark::State &state) {
            const packet_corpus &c = main_corpus();
            std::vector<char> join(chunk + 65536, '\0');
            run(state, c, [&] { return parse_bridged(c.mesk, chunk, join); });
        });
        benchmark::RegisterBenchmark(
            (name + "/in_place").c_str(), [chunk](benchmark::State &state) {
                const packet_corpus &c = main_corpus();
                run(state, c, [&] { return parse_in_place(c.mesk, chunk); });
            });
    }
    register_pair("parse/head/whole", []<class Lib>(benchmark::State &state, Lib) {
        const packet_corpus &c = main_corpus();
        run(state, c, [&] { return parse_heads(c.mesk, Lib::parse_head, Lib::parse); });
    });
    // The first packets alone, few enough to stay in the caches: the parser's own rate, not that
    // of the memory behind it.
    static const std::string cached = [] {
        const packet_corpus &c = main_corpus();
        size_t bytes = 0;
        for (size_t i = 0; i < cached_packets; ++i)
            bytes += c.packets[i].length;
        return c.mesk.substr(0, bytes);
    }();
    const auto run_cached = [](benchmark::State &state, auto parse) {
        static const size_t whole_bytes = parse_whole(cached, 0).bytes;
        const tally check = parse();
        if (check.failed || check.packets != cached_packets || check.bytes != whole_bytes) {
            state.SkipWithError("the packets do not read back");
            return;
        }
        time_parse(state, cached.size(), cached_packets, parse);
    };
    register_pair("parse/whole/cached", [run_cached]<class Lib>(benchmark::State &state, Lib) {
        run_cached(state, [] { return parse_whole<Lib>(cached, 0); });
    });
    benchmark::RegisterBenchmark("parse/chunk:4096/in_place/cached",
                                 [run_cached](benchmark::State &state) {
                                     run_cached(state, [] { return parse_in_place(cached, 4096); });
                                 });
    register_pair("parse/head/cached", [run_cached]<class Lib>(benchmark::State &state, Lib) {
        run_cached(state, [] { return parse_heads(cached, Lib::parse_head, Lib::parse); });
    });
    // Each implementation this processor runs, with the event calls and with the head call, over
    // the corpus and over the cached packets.
    const mesk::implementation_list all = mesk::implementations();
    for (std::size_t i = 0; i < all.count; ++i) {
        const mesk::implementation *impl = all.items[i];
        if (!impl->supported()) continue;
        const std::string name = std::string("parse/level:") + impl->name;
        const auto events = [impl](mesk_parse_state *s, char *o, mesk_string *n, mesk_string *v) {
            return mesk::parse_call(*impl, *s, o, n, v);
        };
        const auto heads = [impl](mesk_parse_state *s, mesk_packet_head *h) {
            return impl->parse_head(*s, *h);
        };
        benchmark::RegisterBenchmark((name + "/whole").c_str(), [events](benchmark::State &state) {
            const packet_corpus &c = main_corpus();
            run(state, c, [&] { return parse_whole_with(c.mesk, events); });
        });
        benchmark::RegisterBenchmark(
            (name + "/head").c_str(), [events, heads](benchmark::State &state) {
                const packet_corpus &c = main_corpus();
                run(state, c, [&] { return parse_heads(c.mesk, heads, events); });
            });
        benchmark::RegisterBenchmark(
            (name + "/whole/cached").c_str(), [events, run_cached](benchmark::State &state) {
                run_cached(state, [&] { return parse_whole_with(cached, events); });
            });
        benchmark::RegisterBenchmark(
            (name + "/head/cached").c_str(), [events, heads, run_cached](benchmark::State &state) {
                run_cached(state, [&] { return parse_heads(cached, heads, events); });
            });
    }
    benchmark::RegisterBenchmark("parse/raw_content", [](benchmark::State &state) {
        const packet_corpus &c = main_corpus();
        run(state, c, [&] { return parse_whole(c.mesk, MESK_PARSE_RAW_CONTENT); });
    });
    for (const size_t size : sweep_sizes) {
        const std::string name = "sweep/mesk/" + std::to_string(size);
        benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State &state) {
            const packet_corpus &c = sized_corpus(size);
            run(state, c, [&] { return parse_whole(c.mesk, 0); });
        });
    }
    return true;
}();

} // namespace
} // namespace mesk_bench
