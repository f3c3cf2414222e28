// Packet parser: incremental, resumable, zero-copy reading of packet streams. Each call goes
// to the chosen implementation's handler for the record's part (levels/), which reads what it
// can serve and hands the rest to the general reader (packet_reader.cpp).
#include "mesk.h"

#include "implementation.hpp"
#include "parse_input.hpp"

#include <cstdint>

extern "C" {

mesk_parse_rc mesk_parse(mesk_parse_state *state, char *oper, mesk_string *name,
                         mesk_string *value) {
    return mesk::parse_call(mesk::current(), *state, oper, name, value);
}

int32_t mesk_parse_head(mesk_parse_state *state, mesk_packet_head *head) {
    return mesk::current().parse_head(*state, *head);
}

void mesk_parse_state_init(mesk_parse_state *state, uint8_t flags) {
    *state = mesk_parse_state{};
    state->flags = flags;
}

void mesk_parse_buffer_set(mesk_parse_state *state, const char *data, size_t length) {
    mesk::buffer_set(*state, data, length);
}

mesk_string mesk_parse_remaining(const mesk_parse_state *state) {
    return mesk::remaining(*state);
}

} // extern "C"
