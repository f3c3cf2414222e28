// The library's implementations of this build, through its internal objects, which the test
// support library carries: each has a name, runs on this processor or not, and serves the
// event calls, the head call and the renderers as the library's own calls do through the one it
// chose. The general reader alone serves the parser's calls too, without any fast path.
#pragma once

#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mesk_test {

struct implementation_entry {
    std::string name;
    bool runs;   // this processor runs it
    bool chosen; // mesk_parse and mesk_parse_head take it
    int index;
};
std::vector<implementation_entry> implementations();
mesk_parse_rc parse_with(int implementation, mesk_parse_state *state, char *oper, mesk_string *name,
                         mesk_string *value);
std::int32_t parse_head_with(int implementation, mesk_parse_state *state, mesk_packet_head *head);
mesk_parse_rc parse_general(mesk_parse_state *state, char *oper, mesk_string *name,
                            mesk_string *value);
std::int32_t parse_head_general(mesk_parse_state *state, mesk_packet_head *head);

// The renderers of an implementation, with the checks of the library's calls: the record's
// length against the buffer's, and for a list or dictionary the stale record.
mesk_render_rc render_with(int implementation, const mesk_packet &packet, char *buffer,
                           std::size_t length);
mesk_render_rc render_list_with(int implementation, const mesk_list &list, char *buffer,
                                std::size_t length);
mesk_render_rc render_dict_with(int implementation, const mesk_dict &dict, char *buffer,
                                std::size_t length);

} // namespace mesk_test
