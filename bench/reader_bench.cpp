// The C++ packet reader over the main corpus: fed whole; in 64 KiB pieces read into a chunk of
// the caller's and joined by feed() (two copies of each byte); in 64 KiB pieces written
// straight into the space prepare() gives (one copy, the read() itself); and the join once
// more with owned packets from next(), for what the view saves. Each row reads the same
// packets and the same bytes, checked before timing.
#include "bench.hpp"
#include "corpus.hpp"

#include <mesk.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_bench {
namespace {

constexpr size_t piece = 65536;

struct reader_tally {
    size_t packets = 0, bytes = 0;
    bool failed = false;
};

void use(const mesk::packet_view &p, reader_tally &t) {
    ++t.packets;
    t.bytes += p.method.size() + p.body.size() + p.bytes.size() + p.routing.size();
}

void drain(mesk::packet_reader &reader, reader_tally &t) {
    while (const std::optional<mesk::packet_view> p = reader.next_view())
        use(*p, t);
}

void end(mesk::packet_reader &reader, reader_tally &t) {
    reader.finish();
    drain(reader, t);
    t.failed = static_cast<bool>(reader.status());
}

reader_tally read_whole(std::string_view stream) {
    reader_tally t;
    mesk::packet_reader reader;
    reader.feed(stream);
    drain(reader, t);
    end(reader, t);
    return t;
}

// The chunk stands for what read() fills; feed() copies it behind the unparsed rest.
reader_tally read_joined(std::string_view stream, std::vector<char> &chunk) {
    reader_tally t;
    mesk::packet_reader reader;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        std::memcpy(chunk.data(), stream.data() + at, n);
        benchmark::ClobberMemory();
        reader.feed(std::string_view(chunk.data(), n));
        drain(reader, t);
    }
    end(reader, t);
    return t;
}

// The memcpy stands for the read() that lands in the reader's own buffer.
reader_tally read_in_place(std::string_view stream) {
    reader_tally t;
    mesk::packet_reader reader;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        std::memcpy(reader.prepare(piece), stream.data() + at, n);
        benchmark::ClobberMemory();
        reader.commit(n);
        drain(reader, t);
    }
    end(reader, t);
    return t;
}

reader_tally read_owned(std::string_view stream, std::vector<char> &chunk) {
    reader_tally t;
    mesk::packet_reader reader;
    const auto owned = [&] {
        while (const std::optional<mesk::packet> p = reader.next()) {
            ++t.packets;
            t.bytes += p->method.size() + p->body.size() + reader.bytes().size() + p->routing.size();
        }
    };
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        std::memcpy(chunk.data(), stream.data() + at, n);
        benchmark::ClobberMemory();
        reader.feed(std::string_view(chunk.data(), n));
        owned();
    }
    reader.finish();
    owned();
    t.failed = static_cast<bool>(reader.status());
    return t;
}

template <class Run> void run(benchmark::State &state, Run read) {
    const packet_corpus &c = main_corpus();
    static const reader_tally expected = read_whole(main_corpus().mesk);
    const reader_tally check = read();
    if (check.failed || check.packets != c.messages.size() || check.bytes != expected.bytes) {
        state.SkipWithError("the corpus does not read back");
        return;
    }
    allocation_watch watch;
    for (auto _ : state) {
        const reader_tally t = read();
        benchmark::DoNotOptimize(t.packets);
        benchmark::DoNotOptimize(t.bytes);
    }
    watch.report(state, c.mesk.size(), c.messages.size());
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("reader/whole", [](benchmark::State &state) {
        run(state, [] { return read_whole(main_corpus().mesk); });
    });
    benchmark::RegisterBenchmark("reader/join", [](benchmark::State &state) {
        std::vector<char> chunk(piece);
        run(state, [&] { return read_joined(main_corpus().mesk, chunk); });
    });
    benchmark::RegisterBenchmark("reader/in_place", [](benchmark::State &state) {
        run(state, [] { return read_in_place(main_corpus().mesk); });
    });
    benchmark::RegisterBenchmark("reader/owned/join", [](benchmark::State &state) {
        std::vector<char> chunk(piece);
        run(state, [&] { return read_owned(main_corpus().mesk, chunk); });
    });
    return true;
}();

} // namespace
} // namespace mesk_bench
