// The packet parser's general reader, which reads every element of every packet, and the
// entry checks every call makes first. The fast paths of each level (levels/) hand it every
// call they do not serve; mesk_parse and mesk_parse_head reach it through the chosen level.
#pragma once

#include "mesk.h"

#include <cstdint>

namespace mesk::packet {

using parse_function = mesk_parse_rc (*)(mesk_parse_state &, char *, mesk_string *,
                                         mesk_string *) noexcept;
using head_function = std::int32_t (*)(mesk_parse_state &, mesk_packet_head &) noexcept;

// Returned by the head reading alone, never by an event call: the packet's head is over. The
// record is left as the call found it, but for the content length, which holds this packet's
// (or 0 where it has none); `name` holds the method when the packet has one.
// A value of the enumeration's range (codes -8 to 13 span -16 to 15) that no code takes.
inline constexpr mesk_parse_rc head_end = static_cast<mesk_parse_rc>(15);
#define MESK_NOT_HEAD_END(value, name, text) static_assert(value != 15, #name " is head_end");
MESK_PARSE_RC_MAP(MESK_NOT_HEAD_END)
#undef MESK_NOT_HEAD_END

// One event call of the general reader, the entry checks made.
[[gnu::visibility("hidden")]] mesk_parse_rc
read_general(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept;

// The same for the head call: where the call would go past the head (into the method line's
// body, the terminator, or raw content), it reads the method line, reports a fault in it as the
// event call does, and returns head_end instead, with the record as far as it read. The head
// call takes read_general_head below, which keeps the record as it was there.
[[gnu::visibility("hidden")]] mesk_parse_rc read_general_head_on(mesk_parse_state &s, char *oper,
                                                                 mesk_string *name,
                                                                 mesk_string *value) noexcept;

// Copies a record or a string field by field, each through a register. The calls write them one
// field at a time, and a load wider than the store that wrote its bytes waits until that store
// has left the processor: a plain struct copy, which compilers make of 16-byte moves, stalls
// on every record or string just written.
template <class T> [[gnu::always_inline]] inline T through_register(T value) noexcept {
    __asm__("" : "+r"(value));
    return value;
}
[[gnu::always_inline]] inline mesk_string fields_of(const mesk_string &s) noexcept {
    return {through_register(s.length), through_register(s.data)};
}
[[gnu::always_inline]] inline void copy_record(mesk_parse_state &to,
                                               const mesk_parse_state &from) noexcept {
    to.buffer.length = through_register(from.buffer.length);
    to.buffer.data = through_register(from.buffer.data);
    to.cursor = through_register(from.cursor);
    to.element_start = through_register(from.element_start);
    to.routing_length = through_register(from.routing_length);
    to.content_length = through_register(from.content_length);
    to.content_parsed = through_register(from.content_parsed);
    to.value_length = through_register(from.value_length);
    to.value_parsed = through_register(from.value_parsed);
    to.part = through_register(from.part);
    to.flags = through_register(from.flags);
    to.content_length_found = through_register(from.content_length_found);
    to.value_length_found = through_register(from.value_length_found);
}

// The general reader's head reading as the head call takes it. It reads on copies of the record
// and the outputs, so that their addresses never leave the head call, whose compiled loop can
// then hold them in registers; and the copy of the record is kept unless the head is over,
// where the record stays as the call found it but for this packet's content length.
[[gnu::always_inline]] inline mesk_parse_rc
read_general_head(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    mesk_parse_state copy;
    copy_record(copy, s);
    char copy_oper = *oper;
    mesk_string copy_name = *name, copy_value = *value;
    const mesk_parse_rc rc = read_general_head_on(copy, &copy_oper, &copy_name, &copy_value);
    if (rc != head_end) {
        copy_record(s, copy);
    } else {
        s.content_length = copy.content_length;
        s.content_length_found = copy.content_length_found;
    }
    *oper = copy_oper;
    *name = fields_of(copy_name);
    *value = fields_of(copy_value);
    return rc;
}

// The checks every call makes first, which need no part: true when they answer the call.
[[gnu::always_inline]] inline bool answered_on_entry(mesk_parse_state &s,
                                                     mesk_parse_rc &rc) noexcept {
    s.element_start = s.cursor;
    const std::uint64_t length = s.buffer.length;
    if ((s.flags & MESK_PARSE_UNTERMINATED) && (length == 0 || s.cursor >= length - 1)) {
        rc = MESK_PARSE_PACKET_DONE;
        return true;
    }
    if (s.cursor >= length) {
        rc = MESK_PARSE_NEED_MORE;
        return true;
    }
    return false;
}

} // namespace mesk::packet
