// List and dictionary values: parsing each value of the stream, and rendering it from its
// prebuilt record.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"
#include "library.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace mesk_bench {
namespace {

// Reads every value held whole in its buffer, stopping as the manual says; returns the bytes handed
// out, or SIZE_MAX when one does not read back.
size_t parse_lists(const value_corpus &c) {
    // Both lengths are summed so that the count depends on everything the parser hands out, and
    // the benchmark consumes that count.
    size_t bytes = 0;
    mesk_parse_list_state s;
    mesk_string type{}, value{};
    for (const mesk_string &text : c.list_out) {
        // The state is initialised again for each text, so nothing from one value carries into the
        // next.
        mesk_parse_list_state_init(&s);
        mesk_parse_list_buffer_set(&s, text.data, text.length);
        for (;;) {
            const mesk_parse_list_rc rc = mesk_parse_list(&s, &type, &value);
            if (rc == MESK_PARSE_LIST_END) break;
            // Each text is complete, so a request for more input is as much a failure as a
            // negative code.
            if (rc < 0 || rc == MESK_PARSE_LIST_NEED_MORE) return SIZE_MAX;
            bytes += type.length + value.length;
            // Tested after the sum, because this code comes with an element of its own that must
            // still be counted.
            if (rc == MESK_PARSE_LIST_ELEMENT_AT_END) break; // the last element
        }
    }
    return bytes;
}

// Same contract as parse_lists, SIZE_MAX included. Every piece a call returns is added alike,
// whichever code came with it.
size_t parse_dicts(const value_corpus &c) {
    size_t bytes = 0;
    mesk_parse_dict_state s;
    mesk_string type{}, value{};
    for (const mesk_string &text : c.dict_out) {
        mesk_parse_dict_state_init(&s);
        mesk_parse_dict_buffer_set(&s, text.data, text.length);
        for (;;) {
            const mesk_parse_dict_rc rc = mesk_parse_dict(&s, &type, &value);
            if (rc == MESK_PARSE_DICT_END) break;
            if (rc < 0 || rc == MESK_PARSE_DICT_NEED_MORE) return SIZE_MAX;
            bytes += type.length + value.length;
            if (rc == MESK_PARSE_DICT_VALUE_AT_END) break; // the last entry's value
        }
    }
    return bytes;
}

template <class Lib> bool render_lists(const value_corpus &c, char *out) {
    for (const mesk_list &l : c.lists) {
        // Each call gets exactly the record's own length as room. Lists of 5 and 7 bytes therefore
        // land at offsets 0 and 5, with nothing between them.
        if (Lib::render_list(&l, out, l.length) != MESK_RENDER_OK) return false;
        out += l.length;
    }
    return true;
}

template <class Lib> bool render_dicts(const value_corpus &c, char *out) {
    for (const mesk_dict &d : c.dicts) {
        if (Lib::render_dict(&d, out, d.length) != MESK_RENDER_OK) return false;
        out += d.length;
    }
    return true;
}

// One untimed pass comes first, so a failing parser is reported instead of being timed on its
// early return. `bytes` supplies only the size for the report.
template <class Parse>
void parse_run(benchmark::State &state, Parse parse, const std::string &bytes, size_t items) {
    const value_corpus &c = main_values();
    if (parse(c) == SIZE_MAX) {
        state.SkipWithError("a value does not read back");
        return;
    }
    allocation_watch watch;
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(c));
    watch.report(state, bytes.size(), items);
}

template <class Render>
void render_run(benchmark::State &state, Render render, const std::string &bytes, size_t items) {
    const value_corpus &c = main_values();
    std::vector<char> out(bytes.size(), '\0');
    // The values rendered back to back must equal the corpus text byte for byte before any timing
    // starts.
    if (!render(c, out.data()) || std::memcmp(out.data(), bytes.data(), bytes.size()) != 0) {
        state.SkipWithError("a value does not render back");
        return;
    }
    // Created after the buffer and the trial pass, so neither falls between the watch's
    // construction and its report.
    allocation_watch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render(c, out.data()));
        // Makes the compiler treat the written buffer as observed, since the bool alone would not
        // keep the stores.
        benchmark::ClobberMemory();
    }
    watch.report(state, bytes.size(), items);
}

// The initialiser registers the benchmarks as a side effect. The corpus is requested only inside
// their bodies.
[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("list/parse", [](benchmark::State &state) {
        parse_run(state, parse_lists, main_values().list_bytes, main_values().lists.size());
    });
    register_pair("list/render", []<class Lib>(benchmark::State &state, Lib) {
        render_run(state, render_lists<Lib>, main_values().list_bytes, main_values().lists.size());
    });
    benchmark::RegisterBenchmark("dict/parse", [](benchmark::State &state) {
        parse_run(state, parse_dicts, main_values().dict_bytes, main_values().dicts.size());
    });
    register_pair("dict/render", []<class Lib>(benchmark::State &state, Lib) {
        render_run(state, render_dicts<Lib>, main_values().dict_bytes, main_values().dicts.size());
    });
    return true;
}();

} // namespace
} // namespace mesk_bench
