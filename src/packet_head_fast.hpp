// A packet's head in one pass, for one scanning level: included by parse_packet.cpp after
// packet_fast.hpp in each level's namespace (no include guard, for that reason).
//
// It serves the head a well-formed packet has at its start: routing modifiers, the
// content-length line, an optional state operation, entity modifiers, each found whole with the
// level's line masks (each asking for the bytes ahead, as the event calls' lines do), then the
// method line, which is only looked at. Cursor and counters live
// in a local copy of the record that the record steps change as the event calls would; the
// record and the counts are written once, at the end. Anything else (a record inside a head,
// raw or unterminated input, a line cut by the buffer's end, a fault, arrays too small, a
// packet without routing modifiers or without content) is left to the element-by-element
// head reader, which starts from the unchanged record: this returns 0 then.

// Sets `head` and returns MESK_PARSE_HEAD_DONE when the whole head lies in the buffer; else
// returns 0, having changed neither the record nor the head's counts.
MESK_LEVEL [[gnu::noinline]] int32_t whole_head(mesk_parse_state &state,
                                                mesk_packet_head &head) noexcept {
    namespace steps = mesk::packet;
    // A packet's start: after the previous packet, or a record fresh from its init.
    const bool fresh = state.part == MESK_PART_ROUTING_HEADER && state.routing_length == 0 &&
                       state.content_parsed == 0 && state.content_length_found == 0 &&
                       state.value_length == 0 && state.value_parsed == 0 &&
                       state.value_length_found == 0;
    if ((state.part != MESK_PART_NEW_PACKET && !fresh) ||
        (state.flags & (MESK_PARSE_RAW_CONTENT | MESK_PARSE_UNTERMINATED)) != 0)
        return 0;
    const char *const data = state.buffer.data;
    const uint64_t length = state.buffer.length;
    uint64_t cursor = state.cursor;
    if (cursor >= length || !is_glyph(data[cursor])) return 0;

    // The record as the event calls leave it after the last element read so far.
    mesk_parse_state s = state;
    if (state.part == MESK_PART_NEW_PACKET) steps::begin_packet(s);
    uint64_t element_start = cursor; // where the call that read the last element began
    int32_t part = MESK_PART_ROUTING_HEADER;
    modifier_line m{};

    // Routing modifiers: the first at the packet's start, each next after the "\n" of the one
    // before; a line without a glyph is the content-length line.
    size_t routing = 0;
    uint64_t at = cursor;
    for (;;) {
        m.at = at;
        prefetch_ahead(data, length, at);
        if (routing == head.routing_size || !find_modifier(data, length, m)) return 0;
        head.routing[routing++] = modifier_of(data, m);
        modifier_read(s, m);
        steps::routing_modifier(s, m.value_stop - element_start);
        cursor = m.value_stop; // on the line's "\n"
        at = cursor + 1;
        if (at >= length) return 0;
        if (!is_glyph(data[at])) break;
        element_start = cursor;
    }

    // The content-length line: digits, or empty. Without a glyph behind it, the method line
    // follows and the call that reads the length line goes past the head.
    uint64_t content_length = 0;
    const bool digits = is_digit(data[at]);
    if (digits) {
        mesk::input in{data, length, at};
        if (in.read_decimal(content_length) != mesk::decimal_read::done || in.byte() != '\n')
            return 0;
        at = in.cursor;
    } else if (data[at] != '\n') {
        return 0; // no content: the terminator line
    }
    ++at;
    if (at >= length) return 0;
    uint64_t method_at = at;
    char stateop = 0;
    size_t entity = 0;
    if (is_glyph(data[at])) {
        if (digits) steps::content_length_line(s, content_length);
        element_start = at;
        part = MESK_PART_ENTITY_HEADER;
        if (length - at < 2) return 0;
        if (data[at + 1] == '\n') {
            // The first line of the content is a state operation: one glyph alone.
            stateop = data[at];
            if (stateop != '=' && stateop != '?') return 0;
            steps::state_operation(s);
            cursor = at + 1;
            at = cursor + 1;
        }
        // Entity modifiers, each from the "\n" that ends the line before it (the first one
        // directly after the content-length line, unless a state operation stood there).
        bool first = stateop == 0;
        for (;;) {
            if (!first) {
                if (at >= length) return 0;
                if (!is_glyph(data[at])) break;
                element_start = cursor;
            }
            m.at = at;
            prefetch_ahead(data, length, at);
            if (entity == head.entity_size || !find_entity_modifier(data, length, m)) return 0;
            head.entity[entity++] = modifier_of(data, m);
            modifier_read(s, m);
            steps::content_read(s, m.value_stop - element_start);
            cursor = m.value_stop;
            if (cursor >= length || data[cursor] != '\n') return 0;
            at = cursor + 1;
            first = false;
        }
        method_at = at;
    }

    // The method line, looked at: a name ended by "\n" (none means no body; the general reader
    // decides what follows then).
    const uint64_t method_stop = find_method(data, length, method_at);
    if (method_stop == method_at || data[method_stop] != '\n') return 0;

    head.routing_count = routing;
    head.entity_count = entity;
    head.method = {static_cast<size_t>(method_stop - method_at), data + method_at};
    head.content_length = content_length;
    head.content_length_found = digits ? 1 : 0;
    head.stateop = stateop;
    s.cursor = cursor;
    s.element_start = element_start;
    s.part = part;
    state = s;
    return MESK_PARSE_HEAD_DONE;
}
