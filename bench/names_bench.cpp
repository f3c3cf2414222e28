// Method classification over a mix of listed and unlisted keywords, template substitution on
// the exported templates, and uniform parsing over the corpus' uniforms.
#include "mesk.h"

#include "bench.hpp"
#include "corpus.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_bench {
namespace {

// Listed keywords, unlisted members of listed families, and keywords of no listed family.
const char *const keywords[] = {
    "_message",
    "_message_public",
    "_message_private",
    "_message_action",
    "_notice_context_enter",
    "_notice_context_leave",
    "_notice_alias_add",
    "_notice_foo",
    "_status",
    "_status_presence_here",
    "_echo_hello",
    "_request_context_enter",
    "_warning",
    "_failure_alias_unavailable",
    "_data",
    "_info_server",
    "_chat",
    "_zzz",
    "_presence_update",
    "_x",
};

// Classifies 1024 keywords per iteration. Summing the result, family and flags of each call gives
// the loop one value that depends on them all.
void method_mix(benchmark::State &state) {
    std::vector<std::string_view> mix;
    size_t bytes = 0;
    // The stride 7 shares no factor with the 20 keywords, so the index runs 0, 7, 14, 1, 8 and so
    // on through all of them before it repeats. A table whose size is a multiple of 7 would leave
    // most entries out.
    for (size_t i = 0; i < 1024; ++i) {
        // A fixed stride through the keywords, so that no two neighbours repeat.
        mix.emplace_back(keywords[(i * 7) % std::size(keywords)]);
        bytes += mix.back().size();
    }
    allocation_watch watch;
    for (auto _ : state) {
        int sum = 0;
        for (const std::string_view k : mix) {
            int32_t family, flags;
            sum += mesk_method(k.data(), k.size(), &family, &flags) + family + flags;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Both figures describe one iteration, a single pass over the mix, not the whole run.
    watch.report(state, bytes, mix.size());
}

// Variable callback for mesk_text: a linear search by exact name that returns 0 on a hit and -1 on
// a miss, when `value` is left untouched. The result points into string literals, so it stays
// valid after the return.
int lookup(void *, const char *name, uint64_t length, mesk_string *value) {
    static const struct {
        std::string_view name, value;
    } vars[] = {
        {"_source", "mesk://example.org/~alice"},
        {"_context", "mesk://chat.example.net/@lobby"},
        {"_nick", "bob"},
        {"_uniform", "mesk://example.com/~bob"},
        {"_nick_old", "bobby"},
        {"_nick_new", "robert"},
        {"_hello", "e3b0c44298fc1c149afbf4c8996fb924"},
        {"_key_public", "k3y"},
    };
    const std::string_view wanted(name, length);
    for (const auto &v : vars) {
        if (v.name == wanted) {
            *value = {v.value.size(), v.value.data()};
            return 0;
        }
    }
    return -1;
}

void text_templates(benchmark::State &state) {
    std::vector<mesk_string> templates;
    for (const mesk_string &t : mesk_templates)
        if (t.length != 0) templates.push_back(t);
    char out[512];
    // Fills each template once and returns the total length written, or 0 as soon as one does not
    // complete. Each output overwrites the one before it in `out`.
    const auto fill = [&] {
        size_t written = 0;
        for (const mesk_string &t : templates) {
            // A fresh state for each template, so that `s.written` counts that template alone.
            mesk_text_state s{};
            s.tmpl = t;
            s.buffer = {sizeof out, out};
            s.open_delim = {1, "["};
            s.close_delim = {1, "]"};
            if (mesk_text(&s, lookup, nullptr) != MESK_TEXT_COMPLETE) return size_t{0};
            written += s.written;
        }
        return written;
    };
    const size_t written = fill();
    // Zero also covers an empty template list, which would leave nothing to time.
    if (written == 0) {
        state.SkipWithError("a template was not filled");
        return;
    }
    allocation_watch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fill());
        benchmark::ClobberMemory();
    }
    watch.report(state, written, templates.size());
}

void uniforms(benchmark::State &state) {
    const packet_corpus &c = main_corpus();
    std::vector<mesk_string> texts;
    size_t bytes = 0;
    for (const mesk_modifier &m : c.modifiers) {
        if (m.value.length > 7 && std::memcmp(m.value.data, "mesk://", 7) == 0) {
            texts.push_back(m.value);
            bytes += m.value.length;
        }
        // At most one text is added per modifier, so the equality test can't step over 4096.
        if (texts.size() == 4096) break;
    }
    mesk_uniform u;
    // Every text is parsed once before timing, so the timed loop needs no error check.
    for (const mesk_string &t : texts) {
        if (mesk_uniform_parse(&u, t.data, t.length) != 0) {
            state.SkipWithError("a uniform does not parse");
            return;
        }
    }
    allocation_watch watch;
    for (auto _ : state) {
        for (const mesk_string &t : texts) {
            benchmark::DoNotOptimize(mesk_uniform_parse(&u, t.data, t.length));
            benchmark::ClobberMemory();
        }
    }
    watch.report(state, bytes, texts.size());
}

// The initializer registers the benchmarks during static initialization; the bool only gives the
// lambda a place to run.
[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("names/method", method_mix);
    benchmark::RegisterBenchmark("names/text", text_templates);
    benchmark::RegisterBenchmark("names/uniform_parse", uniforms);
    return true;
}();

} // namespace
} // namespace mesk_bench
