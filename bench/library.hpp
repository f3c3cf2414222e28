// The library as built ("after") and, when the build found it, the library as it was at an
// earlier commit ("before", see CMakeLists.txt), linked into one program. A benchmark written
// once against `Lib::` runs against each, so both rows come from the same run and their ratio
// is the gain. Records and enumerations are those of mesk.h for both: their layouts and
// values never change.
//
// To compare another call: declare its before_ symbol below, add it to both tables, and
// register the benchmark with register_pair.
#pragma once

#include "mesk.h"

#include <benchmark/benchmark.h>

#include <string>

#if MESK_BENCH_BEFORE
extern "C" {
mesk_render_rc before_mesk_render(const mesk_packet *packet, char *buffer, size_t buffer_length);
void before_mesk_packet_init(mesk_packet *packet, const mesk_modifier *routing,
                             size_t routing_count, const mesk_modifier *entity, size_t entity_count,
                             const char *method, size_t method_length, const char *body,
                             size_t body_length, char stateop, mesk_length_mode flag);
void before_mesk_packet_init_raw(mesk_packet *packet, const mesk_modifier *routing,
                                 size_t routing_count, const char *content, size_t content_length,
                                 mesk_length_mode flag);
mesk_render_rc before_mesk_render_list(const mesk_list *list, char *buffer, size_t buffer_length);
mesk_render_rc before_mesk_render_dict(const mesk_dict *dict, char *buffer, size_t buffer_length);
mesk_parse_rc before_mesk_parse(mesk_parse_state *state, char *oper, mesk_string *name,
                                mesk_string *value);
void before_mesk_parse_state_init(mesk_parse_state *state, uint8_t flags);
void before_mesk_parse_buffer_set(mesk_parse_state *state, const char *data, size_t length);
mesk_string before_mesk_parse_remaining(const mesk_parse_state *state);
int32_t before_mesk_parse_head(mesk_parse_state *state, mesk_packet_head *head);
mesk_render_rc before_mesk_render_routed(const mesk_routed_packet *packet, char *buffer,
                                         size_t buffer_length);
void before_mesk_routed_init(mesk_routed_packet *packet, const char *routing, size_t routing_length,
                             const mesk_modifier *entity, size_t entity_count, const char *method,
                             size_t method_length, const char *body, size_t body_length,
                             char stateop, mesk_length_mode flag);
void before_mesk_routed_init_raw(mesk_routed_packet *packet, const char *routing,
                                 size_t routing_length, const char *content, size_t content_length,
                                 mesk_length_mode flag);
}
#endif

namespace mesk_bench {

struct after {
    static constexpr bool is_before = false;
    static constexpr auto render = &mesk_render;
    static constexpr auto packet_init = &mesk_packet_init;
    static constexpr auto packet_init_raw = &mesk_packet_init_raw;
    static constexpr auto render_list = &mesk_render_list;
    static constexpr auto render_dict = &mesk_render_dict;
    static constexpr auto parse = &mesk_parse;
    static constexpr auto parse_state_init = &mesk_parse_state_init;
    static constexpr auto parse_buffer_set = &mesk_parse_buffer_set;
    static constexpr auto parse_remaining = &mesk_parse_remaining;
    static constexpr auto parse_head = &mesk_parse_head;
    static constexpr auto render_routed = &mesk_render_routed;
    static constexpr auto routed_init = &mesk_routed_init;
    static constexpr auto routed_init_raw = &mesk_routed_init_raw;
};

#if MESK_BENCH_BEFORE
struct before {
    static constexpr bool is_before = true;
    static constexpr auto render = &before_mesk_render;
    static constexpr auto packet_init = &before_mesk_packet_init;
    static constexpr auto packet_init_raw = &before_mesk_packet_init_raw;
    static constexpr auto render_list = &before_mesk_render_list;
    static constexpr auto render_dict = &before_mesk_render_dict;
    static constexpr auto parse = &before_mesk_parse;
    static constexpr auto parse_state_init = &before_mesk_parse_state_init;
    static constexpr auto parse_buffer_set = &before_mesk_parse_buffer_set;
    static constexpr auto parse_remaining = &before_mesk_parse_remaining;
    static constexpr auto parse_head = &before_mesk_parse_head;
    static constexpr auto render_routed = &before_mesk_render_routed;
    static constexpr auto routed_init = &before_mesk_routed_init;
    static constexpr auto routed_init_raw = &before_mesk_routed_init_raw;
};
#endif

// Registers `name` running `run(state, after{})` and, with the earlier library linked in,
// "before/" + name running `run(state, before{})`. The rows stay side by side in the output.
template <class Run> void register_pair(const std::string &name, Run run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State &s) { run(s, after{}); });
#if MESK_BENCH_BEFORE
    benchmark::RegisterBenchmark(("before/" + name).c_str(),
                                 [run](benchmark::State &s) { run(s, before{}); });
#endif
}

} // namespace mesk_bench
