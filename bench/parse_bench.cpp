// Packet parser throughput over pseudo-random packets rendered back to back, read whole and in
// network-sized pieces with the caller's join loop.
#include "mesk.h"

#include "support/random_packet.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string &stream() {
    static const std::string bytes = [] {
        std::string out;
        mesk_test::packet_generator generator(11);
        mesk_test::random_packet p;
        // Raw content need not follow the assembled grammar, so it is left out here.
        for (int i = 0; i < 512; ++i) {
            do
                generator.next(p);
            while (p.raw);
            std::string one(p.packet.length, '\0');
            mesk_render(&p.packet, one.data(), one.size());
            out += one;
        }
        return out;
    }();
    return bytes;
}

// Reads the whole stream arriving in pieces of `piece` bytes; returns the packets read.
size_t read_stream(const std::string &bytes, size_t piece, uint8_t flags, std::string &join) {
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    size_t offset = 0, packets = 0;
    join.clear();
    mesk_parse_buffer_set(&state, join.data(), 0);
    char oper;
    mesk_string name{}, value{};
    for (;;) {
        const mesk_parse_rc rc = mesk_parse(&state, &oper, &name, &value);
        if (rc == MESK_PARSE_PACKET_DONE) {
            ++packets;
        } else if (rc == MESK_PARSE_NEED_MORE) {
            if (offset == bytes.size()) return packets;
            const mesk_string rest = mesk_parse_remaining(&state);
            const size_t n = std::min(piece, bytes.size() - offset);
            std::memmove(join.data(), rest.data, rest.length);
            join.resize(rest.length);
            join.append(bytes, offset, n);
            offset += n;
            mesk_parse_buffer_set(&state, join.data(), join.size());
        } else if (rc < 0) {
            return packets;
        }
    }
}

void BM_Parse(benchmark::State &state) {
    const std::string &bytes = stream();
    std::string join;
    join.reserve(bytes.size() * 2);
    const size_t piece = static_cast<size_t>(state.range(0));
    const uint8_t flags = static_cast<uint8_t>(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(read_stream(bytes, piece, flags, join));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Parse)
    ->ArgNames({"piece", "flags"})
    ->Args({1 << 30, 0})
    ->Args({1500, 0})
    ->Args({1 << 30, MESK_PARSE_RAW_CONTENT});

} // namespace
