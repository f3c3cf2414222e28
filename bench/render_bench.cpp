// Assembly and rendering throughput over a fixed set of pseudo-random packets.
#include "mesk.h"

#include "support/random_packet.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct packet_set {
    std::vector<mesk_test::random_packet> packets;
    size_t total_bytes = 0;
    size_t max_length = 0;

    packet_set() : packets(256) {
        mesk_test::packet_generator generator(7);
        for (auto &p : packets) {
            generator.next(p);
            total_bytes += p.packet.length;
            max_length = std::max(max_length, p.packet.length);
        }
    }
};

const packet_set &packets() {
    static const packet_set set;
    return set;
}

void BM_LengthSet(benchmark::State &state) {
    std::vector<mesk_packet> copies;
    for (const auto &p : packets().packets)
        copies.push_back(p.packet);
    for (auto _ : state) {
        for (auto &p : copies)
            benchmark::DoNotOptimize(mesk_packet_length_set(&p));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(copies.size()));
}
BENCHMARK(BM_LengthSet);

void BM_Render(benchmark::State &state) {
    std::string buffer(packets().max_length, '\0');
    for (auto _ : state) {
        for (const auto &p : packets().packets) {
            benchmark::DoNotOptimize(mesk_render(&p.packet, buffer.data(), buffer.size()));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packets().total_bytes));
}
BENCHMARK(BM_Render);

} // namespace
