// The physical limits, measured in the same run as the parsers: finding every line end of the
// packet corpus with memchr (no reader that looks at each line can be much faster), and
// copying the corpus with memcpy (no writer can be faster).
#include "bench.hpp"
#include "corpus.hpp"

#include <cstring>
#include <string>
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

[[maybe_unused]] const bool registered = [] {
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
