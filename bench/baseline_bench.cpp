// The physical limits, measured in the same run as the parsers: finding every line end of the
// packet corpus with memchr (no reader that looks at each line can be much faster), framing
// its packets by their routing lines and content lengths alone (no reader can be faster), and
// copying the corpus with memcpy (no writer can be faster).
#include "bench.hpp"
#include "corpus.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_bench {
namespace {

size_t count_lines(const std::string &bytes) {
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    size_t lines = 0;
    while ((p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
           nullptr) {
        ++lines;
        ++p;
    }
    return lines;
}

void memchr_lines(benchmark::State &state, const packet_corpus &c) {
    if (count_lines(c.mesk) != c.lines) {
        state.SkipWithError("line count differs");
        return;
    }
    allocation_watch watch;
    for (auto _ : state)
        benchmark::DoNotOptimize(count_lines(c.mesk));
    watch.report(state, c.mesk.size(), c.messages.size());
}

// The least a reader of this format does with a packet whose content has a length: it finds
// the end of each routing line (memchr), reads the length and steps over the content by it,
// reading none of it. No reader can do less; over a corpus larger than the caches the rate
// is that of the jumps from one packet's head to the next, which the processor cannot foresee.
size_t frame_packets(std::string_view bytes) {
    size_t packets = 0;
    const char *p = bytes.data(), *const end = p + bytes.size();
    while (p < end) {
        while (p < end && (*p == ':' || *p == '=' || *p == '+' || *p == '-' || *p == '!' ||
                           *p == '?' || *p == '@')) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (p == nullptr) return 0;
            ++p;
        }
        size_t length = 0;
        while (p < end && *p >= '0' && *p <= '9')
            length = length * 10 + static_cast<size_t>(*p++ - '0');
        if (p == end || *p != '\n' || length > static_cast<size_t>(end - p) - 1) return 0;
        p += 1 + length;
        if (end - p < 2 || p[0] != '|' || p[1] != '\n') return 0;
        p += 2;
        ++packets;
    }
    return packets;
}

void frame(benchmark::State &state, std::string_view bytes, size_t packets) {
    if (frame_packets(bytes) != packets) {
        state.SkipWithError("packet count differs");
        return;
    }
    allocation_watch watch;
    for (auto _ : state)
        benchmark::DoNotOptimize(frame_packets(bytes));
    watch.report(state, bytes.size(), packets);
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("baseline/frame", [](benchmark::State &state) {
        const packet_corpus &c = main_corpus();
        frame(state, c.mesk, c.messages.size());
    });
    benchmark::RegisterBenchmark("baseline/frame/cached", [](benchmark::State &state) {
        const packet_corpus &c = main_corpus();
        size_t bytes = 0;
        for (size_t i = 0; i < 1000; ++i)
            bytes += c.packets[i].length;
        frame(state, std::string_view(c.mesk).substr(0, bytes), 1000);
    });
    benchmark::RegisterBenchmark("baseline/memchr_lines", [](benchmark::State &state) {
        memchr_lines(state, main_corpus());
    });
    benchmark::RegisterBenchmark("baseline/memcpy", [](benchmark::State &state) {
        const packet_corpus &c = main_corpus();
        std::vector<char> out(c.mesk.size(), '\0');
        allocation_watch watch;
        for (auto _ : state) {
            std::memcpy(out.data(), c.mesk.data(), c.mesk.size());
            benchmark::ClobberMemory();
        }
        watch.report(state, c.mesk.size(), c.messages.size());
    });
    for (const size_t size : sweep_sizes) {
        const std::string name = "sweep/memchr_lines/" + std::to_string(size);
        benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State &state) {
            memchr_lines(state, sized_corpus(size));
        });
    }
    return true;
}();

} // namespace
} // namespace mesk_bench
