// Packet writing throughput over the corpus, packets written back to back: rendering prebuilt
// records, assembly (the length decision and size computation) followed by rendering, and
// both with the routing header given as lines already rendered. Each runs against the library
// as built and as it was before (the "before/" rows); the earlier library has no way to take
// rendered routing lines, so its rows for those render the modifiers, the only way it had to
// write the same bytes.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"
#include "library.hpp"

#include <cstring>
#include <vector>

namespace mesk_bench {
namespace {

template <class Lib> bool render_all(const packet_corpus &c, char *out) {
    for (const mesk_packet &p : c.packets) {
        if (Lib::render(&p, out, p.length) != MESK_RENDER_OK) return false;
        out += p.length;
    }
    return true;
}

template <class Lib> bool assemble_and_render_all(const packet_corpus &c, char *out) {
    const mesk_modifier *const modifiers = c.modifiers.data();
    for (const message &m : c.messages) {
        mesk_packet p;
        Lib::packet_init(&p, modifiers + m.routing_first, m.routing_count,
                         modifiers + m.entity_first, m.entity_count, m.method.data, m.method.length,
                         m.body.data, m.body.length, 0, MESK_LENGTH_UNDECIDED);
        if (Lib::render(&p, out, p.length) != MESK_RENDER_OK) return false;
        out += p.length;
    }
    return true;
}

template <class Lib> bool render_routed_all(const packet_corpus &c, char *out) {
    if constexpr (Lib::is_before) {
        return render_all<Lib>(c, out);
    } else {
        for (const mesk_routed_packet &p : c.routed) {
            if (mesk_render_routed(&p, out, p.length) != MESK_RENDER_OK) return false;
            out += p.length;
        }
        return true;
    }
}

template <class Lib> bool assemble_and_render_routed_all(const packet_corpus &c, char *out) {
    if constexpr (Lib::is_before) {
        return assemble_and_render_all<Lib>(c, out);
    } else {
        const mesk_modifier *const modifiers = c.modifiers.data();
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const message &m = c.messages[i];
            mesk_routed_packet p;
            mesk_routed_init(&p, c.routing[i].data, c.routing[i].length, modifiers + m.entity_first,
                             m.entity_count, m.method.data, m.method.length, m.body.data,
                             m.body.length, 0, MESK_LENGTH_UNDECIDED);
            if (mesk_render_routed(&p, out, p.length) != MESK_RENDER_OK) return false;
            out += p.length;
        }
        return true;
    }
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
    register_pair("render/prebuilt",
                  []<class Lib>(benchmark::State &s, Lib) { run(s, render_all<Lib>); });
    register_pair("render/assemble", []<class Lib>(benchmark::State &s, Lib) {
        run(s, assemble_and_render_all<Lib>);
    });
    register_pair("render/routed",
                  []<class Lib>(benchmark::State &s, Lib) { run(s, render_routed_all<Lib>); });
    register_pair("render/routed_assemble", []<class Lib>(benchmark::State &s, Lib) {
        run(s, assemble_and_render_routed_all<Lib>);
    });
    return true;
}();

} // namespace
} // namespace mesk_bench
