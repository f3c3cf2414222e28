// What every benchmark reports: bytes and items per second over its timed loop, and the
// allocations that loop made per iteration.
#pragma once

#include "alloc_count.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace mesk_bench {

// Counts the allocations from its construction, which comes right before the timed loop.
class allocation_watch {
  public:
    allocation_watch() noexcept : start_(mesk_bench_allocations()) {}

    // Call right after the timed loop: `bytes` and `items` are those of one iteration.
    void report(benchmark::State &state, size_t bytes, size_t items) const {
        const std::uint64_t made = mesk_bench_allocations() - start_;
        const auto iterations = static_cast<std::int64_t>(state.iterations());
        state.SetBytesProcessed(iterations * static_cast<std::int64_t>(bytes));
        state.SetItemsProcessed(iterations * static_cast<std::int64_t>(items));
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    }

  private:
    std::uint64_t start_;
};

} // namespace mesk_bench
