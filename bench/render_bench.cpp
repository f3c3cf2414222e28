// Packet writing throughput over the corpus: rendering prebuilt records, and assembly (the
// length decision and size computation) followed by rendering, packets written back to back.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"

#include <cstring>
#include <vector>

namespace mesk_bench {
namespace {

bool render_all(const packet_corpus &c, char *out) {
    for (const mesk_packet &p : c.packets) {
        if (mesk_render(&p, out, p.length) != MESK_RENDER_OK) return false;
        out += p.length;
    }
    return true;
}

bool assemble_and_render_all(const packet_corpus &c, char *out) {
    for (size_t i = 0; i < c.messages.size(); ++i) {
        mesk_packet p;
        c.assemble(i, p);
        if (mesk_render(&p, out, p.length) != MESK_RENDER_OK) return false;
        out += p.length;
    }
    return true;
}

template <class Write> void run(benchmark::State &state, Write write) {
    const packet_corpus &c = main_corpus();
    std::vector<char> out(c.mesk.size(), '\0');
    if (!write(c, out.data()) || std::memcmp(out.data(), c.mesk.data(), out.size()) != 0) {
        state.SkipWithError("the corpus does not render back");
        return;
    }
    allocation_watch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(c, out.data()));
        benchmark::ClobberMemory();
    }
    watch.report(state, c.mesk.size(), c.messages.size());
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("render/prebuilt",
                                 [](benchmark::State &state) { run(state, render_all); });
    benchmark::RegisterBenchmark(
        "render/assemble", [](benchmark::State &state) { run(state, assemble_and_render_all); });
    return true;
}();

} // namespace
} // namespace mesk_bench
