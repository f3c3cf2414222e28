// What a hostile peer costs the stream reader: one long element of each kind that has no
// announced length, fed in pieces of 1 byte, 7 bytes, 4 KiB and 64 KiB. The figure is CPU time
// per input byte, which must not grow with the element's length; and the cost of one 1-byte
// feed while 4 MiB of such an element are pending. The limits are set above the element, so
// that the whole element is read rather than refused.
#include <mesk.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// One packet whose element of the given kind is `length` bytes long.
struct attack {
    const char *name;
    std::string (*packet)(std::size_t length);
    std::size_t pending_from; // bytes before the element: fed first when timing one feed
};

const attack attacks[] = {
    // Routing value: a line that ends only at its "\n".
    {"routing_value",
     [](std::size_t n) { return ":_r\t" + std::string(n, 'x') + "\n|\n"; }, 4},
    // Entity value without its length.
    {"entity_value",
     [](std::size_t n) { return "\n:_e\t" + std::string(n, 'x') + "\n|\n"; }, 5},
    // Body without a content length, all newlines: each one a stop for the scan.
    {"body_newlines",
     [](std::size_t n) { return "\n_m\n" + std::string(n, '\n') + "|\n"; }, 4},
    // Method name.
    {"method_name",
     [](std::size_t n) { return "\n_" + std::string(n, 'm') + "\n|\n"; }, 2},
    // Modifier name.
    {"modifier_name",
     [](std::size_t n) { return ":_" + std::string(n, 'n') + "\tv\n|\n"; }, 2},
    // Content length with leading zeros.
    {"length_zeros",
     [](std::size_t n) { return std::string(n, '0') + "3\n_m\n|\n"; }, 0},
};

mesk::reader_options generous(std::size_t length) {
    mesk::reader_options options;
    options.max_value = options.max_buffered = 4 * length + (1u << 20);
    options.max_name = options.max_digits = options.max_value;
    return options;
}

// Drains the reader; false when it stopped on an error.
bool drain(mesk::stream_reader &reader, std::size_t &events) {
    while (reader.next())
        ++events;
    return !reader.status();
}

// The whole packet fed in pieces of `chunk` bytes, read to its end.
void whole_element(benchmark::State &state, const attack &a) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto chunk = static_cast<std::size_t>(state.range(1));
    const std::string wire = a.packet(length);
    const std::string_view in(wire);
    for (auto _ : state) {
        mesk::stream_reader reader(generous(length));
        std::size_t events = 0;
        for (std::size_t at = 0; at < in.size(); at += chunk) {
            reader.feed(in.substr(at, chunk));
            if (!drain(reader, events)) break;
        }
        reader.finish();
        if (!drain(reader, events) || events == 0) {
            state.SkipWithError(reader.status() ? reader.status().name() : "no events");
            break;
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.counters["cpu_per_byte"] = benchmark::Counter(
        static_cast<double>(wire.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One 1-byte feed (and the call that follows it) with 4 MiB of the element pending, averaged
// over 4 Mi feeds, so that the buffer's growth is spread over them.
void one_byte_feed(benchmark::State &state, const attack &a) {
    constexpr std::size_t pending = std::size_t{4} << 20;
    const std::string wire = a.packet(pending + (16u << 20));
    const std::string_view in(wire);
    mesk::stream_reader reader(generous(wire.size()));
    std::size_t events = 0;
    reader.feed(in.substr(0, a.pending_from + pending));
    drain(reader, events);
    std::size_t at = a.pending_from + pending;
    for (auto _ : state) {
        reader.feed(in.substr(at++, 1));
        benchmark::DoNotOptimize(reader.next());
        if (at == wire.size() - 8) {
            state.SkipWithError("ran out of element");
            break;
        }
    }
    if (reader.status()) state.SkipWithError(reader.status().name());
}

const bool registered = [] {
    for (const attack &a : attacks) {
        auto *b = benchmark::RegisterBenchmark((std::string("hostile/") + a.name).c_str(),
                                               whole_element, a);
        // A quarter MiB besides 1 to 8 MiB: the longest that byte-wise feeds of a reader that
        // scans the element again on every feed finish in seconds.
        for (std::int64_t kib : {256, 1024, 2048, 4096, 8192})
            for (std::int64_t chunk : {1, 7, 4096, 65536})
                b->Args({kib << 10, chunk});
        b->ArgNames({"length", "chunk"})->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark((std::string("hostile_one_byte/") + a.name).c_str(),
                                     one_byte_feed, a)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(std::int64_t{1} << 22);
    }
    return true;
}();

} // namespace
